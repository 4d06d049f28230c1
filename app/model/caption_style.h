// The look of burnt-in and previewed captions: the built-in styles, the brand
// kit and per-project overrides on top of them, and which words of a block are
// drawn as keywords.
#pragma once

#include "model/json.h"
#include "model/brand_spec.h"
#include "model/caption.h"
#include "model/color_hex.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro {

enum class CaptionPosition { top, middle, bottom };
inline constexpr std::array<json::EnumName<CaptionPosition>, 3> kCaptionPositionNames{{
    {"top", CaptionPosition::top}, {"middle", CaptionPosition::middle}, {"bottom", CaptionPosition::bottom}}};

enum class CaptionAnimation { none, pop, karaoke, bounce, typewriter, box, underline, dim, marker, glow };
inline constexpr std::array<json::EnumName<CaptionAnimation>, 10> kCaptionAnimationNames{{
    {"none", CaptionAnimation::none},
    {"pop", CaptionAnimation::pop},
    {"karaoke", CaptionAnimation::karaoke},
    {"bounce", CaptionAnimation::bounce},
    {"typewriter", CaptionAnimation::typewriter},
    {"box", CaptionAnimation::box},
    {"underline", CaptionAnimation::underline},
    {"dim", CaptionAnimation::dim},
    {"marker", CaptionAnimation::marker},
    {"glow", CaptionAnimation::glow}}};

enum class CaptionAppear { none, pop, fade, slide, typewriter, words };
inline constexpr std::array<json::EnumName<CaptionAppear>, 6> kCaptionAppearNames{{
    {"none", CaptionAppear::none},
    {"pop", CaptionAppear::pop},
    {"fade", CaptionAppear::fade},
    {"slide", CaptionAppear::slide},
    {"typewriter", CaptionAppear::typewriter},
    {"words", CaptionAppear::words}}};

// "CaptionAnimation.karaoke" and the like.
std::string toString(CaptionAnimation v);
std::string toString(CaptionAppear v);
std::string toString(CaptionPosition v);
std::string toString(CaptionSplitMode v);

struct CaptionStyle;
// Styles are shared immutable nodes: the built-ins are the same object on
// every look-up, and an override that changes nothing hands back its input.
using CaptionStylePtr = std::shared_ptr<const CaptionStyle>;

struct CaptionOffset {
    double dx = 0, dy = 0;
    bool operator==(const CaptionOffset&) const = default;
};

// Sizes are reference pixels of a frame 360 units wide.
struct CaptionStyle {
    static constexpr std::string_view kDefaultFamily = "Poppins";

    std::string id;
    std::string name;
    int weight = 700;  // 100..900
    double fontSize = 30;
    bool uppercase = false;
    Argb textColor = 0xFFFFFFFF;
    Argb highlightColor = 0xFFFFFFFF;
    std::optional<Argb> highlightBackground{};
    Argb strokeColor = 0xFF000000;
    double strokeWidth = 0;
    bool shadow = true;
    CaptionAnimation animation = CaptionAnimation::none;
    std::optional<std::string> fontFamily{};  // absent: Poppins
    double letterSpacing = 0;
    std::optional<Argb> keywordColor{};
    std::optional<Argb> background{};
    double backgroundRadius = 10;
    std::optional<Argb> glow{};
    std::optional<std::vector<Argb>> gradient{};  // used with two colours or more
    Argb shadowColor = 0x80000000;
    CaptionOffset shadowOffset{};
    double shadowBlur = 8;
    CaptionAppear appear = CaptionAppear::none;
    bool autoKeywords = false;

    std::string family() const { return fontFamily ? *fontFamily : std::string(kDefaultFamily); }
    bool hasGradient() const { return gradient && gradient->size() >= 2; }

    struct Patch {
        std::optional<Argb> textColor{}, highlightColor{}, highlightBackground{};
        bool clearHighlightBackground = false;
        std::optional<Argb> strokeColor{};
        std::optional<double> strokeWidth{};
        std::optional<Argb> keywordColor{};
        std::optional<CaptionAnimation> animation{};
        std::optional<Argb> background{};
        bool clearBackground = false;
        std::optional<CaptionAppear> appear{};
    };
    // A clear flag wins over a value given with it; other fields are kept.
    CaptionStyle copyWith(const Patch& p) const;

    // The built-in styles in table order.
    static const std::vector<CaptionStylePtr>& builtIns();
    // The built-in style with this id, else the catalog's style for it (when a
    // look-up is installed), else "pop". Never fails.
    static CaptionStylePtr byId(std::string_view id);
    // Installed by the content catalog; an empty function removes it.
    using CatalogLookup = std::function<CaptionStylePtr(std::string_view id)>;
    static void setCatalogLookup(CatalogLookup lookup);

    // The brand kit's colours; the very style when there is no applied kit.
    static CaptionStylePtr withBrand(const CaptionStylePtr& style, const std::optional<BrandSpec>& brand);

    struct Overrides {
        std::optional<CaptionAnimation> animation{};
        std::optional<CaptionAppear> appear{};
        std::optional<Argb> background{};
        bool clearBackground = false;
        std::optional<Argb> highlight{};  // recolours keywords as well
        std::optional<double> strokeWidth{};
        std::optional<Argb> textColor{};
    };
    // The very style when nothing is overridden.
    static CaptionStylePtr withOverrides(const CaptionStylePtr& style, const Overrides& o);

    bool operator==(const CaptionStyle&) const = default;
};

// One flag per word of the line: true where the word is drawn as a keyword.
std::vector<bool> captionKeywordFlags(const CaptionLine& line, const CaptionStyle& style);

}  // namespace tessaro
