// The look of a text layer: font, fills, background box, outline, shadow,
// alignment and spacing, emphasised keywords and wrap width, with the JSON
// form stored under a text layer's "style" key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/json.h"
#include "model/color_hex.h"
#include "model/gradient.h"
#include "model/keywords.h"

namespace tessaro {

// The closed set of outline positions, shared with shape strokes.
struct TextStrokePos {
    static constexpr std::string_view outside = "outside";
    static constexpr std::string_view center = "center";
    static constexpr std::string_view inside = "inside";
    // Only the three names, case-sensitive; anything else (a non-string too) is not valid.
    static bool valid(const Json& value);
    static bool valid(std::string_view value);
};

enum class TextBgKind { none, solid, rounded, gradient };
enum class TextAlign { left, center, right };

struct TextBg {
    TextBgKind kind = TextBgKind::none;
    Argb color = 0xCC000000;
    Argb color2 = 0xFF555555;
    double radius = 22;
    double pad = 26;

    static TextBg fromJson(const Json& value);
    Json toJson() const;
    struct Patch {
        std::optional<TextBgKind> kind{};
        std::optional<Argb> color{}, color2{};
        std::optional<double> radius{}, pad{};
    };
    TextBg copyWith(const Patch& p) const;
};

struct TextStroke {
    Argb color = 0xFF000000;
    double width = 0;
    std::string position = "outside";
    std::optional<GradientSpec> gradient{};

    static TextStroke fromJson(const Json& value);
    Json toJson() const;
    struct Patch {
        std::optional<Argb> color{};
        std::optional<double> width{};
        std::optional<std::string> position{};
        std::optional<GradientSpec> gradient{};
        bool clearGradient = false;
    };
    TextStroke copyWith(const Patch& p) const;
    // 0..1: the colour's alpha, or the largest stop alpha of the gradient.
    double opacity() const;
};

struct TextShadow {
    bool enabled = false;
    Argb color = 0x99000000;
    double blur = 0;
    double dx = 0;
    double dy = 0;

    static TextShadow fromJson(const Json& value);
    Json toJson() const;
    struct Patch {
        std::optional<bool> enabled{};
        std::optional<Argb> color{};
        std::optional<double> blur{}, dx{}, dy{};
    };
    TextShadow copyWith(const Patch& p) const;
};

struct TextStyleSpec {
    std::string font = "Poppins";
    std::int64_t weight = 800;
    double size = 96;
    Argb color = 0xFFFFFFFF;
    Argb highlight = 0xFFFFD60A;
    TextBg bg;
    TextStroke stroke;
    TextShadow shadow;
    TextAlign align = TextAlign::center;
    double lineHeight = 1.1;
    double letterSpacing = 0;
    bool uppercase = false;
    bool italic = false;
    KeywordList keywords;
    std::optional<Argb> fill2;
    double gradAngle = 90;
    std::optional<GradientSpec> gradient;
    double maxWidth = 0.88;

    // An absent (null) value gives the default style; wrong types throw FormatError.
    static TextStyleSpec fromJson(const Json& value);
    Json toJson() const;

    struct Patch {
        std::optional<std::string> font{};
        std::optional<std::int64_t> weight{};
        std::optional<double> size{};
        std::optional<Argb> color{}, highlight{};
        std::optional<TextBg> bg{};
        std::optional<TextStroke> stroke{};
        std::optional<TextShadow> shadow{};
        std::optional<TextAlign> align{};
        std::optional<double> lineHeight{}, letterSpacing{};
        std::optional<bool> uppercase{}, italic{};
        std::optional<KeywordList> keywords{};
        std::optional<Argb> fill2{};
        std::optional<double> gradAngle{};
        std::optional<GradientSpec> gradient{};
        std::optional<double> maxWidth{};
        bool clearGradient = false;
    };
    TextStyleSpec copyWith(const Patch& p) const;

    // The explicit gradient, else the older two-colour fill, else none.
    std::optional<GradientSpec> fillGradient() const;
};

}  // namespace tessaro
