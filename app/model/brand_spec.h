// A project's brand kit: logo, palette, the colours and font that captions
// and text layers take while the kit is applied.
#pragma once

#include "model/json.h"
#include "model/color_hex.h"

#include <optional>
#include <string>
#include <vector>

namespace tessaro {

struct BrandSpec {
    std::optional<std::string> logo{};
    std::optional<std::string> logoPath{};
    std::vector<Argb> palette{};
    Argb text = 0xFFFFFFFF;
    Argb textBg = 0xFF000000;
    Argb stroke = 0xFF000000;
    Argb shadow = 0xFF000000;
    Argb accent = 0xFFFFFFFF;
    Argb caption = 0xFFFFFFFF;
    double contrast = 21;
    std::string font = "Poppins";
    std::vector<std::string> fontAlternatives{};
    bool applied = false;
    Json extra = Json::object();

    struct Patch {
        std::optional<Argb> text{}, textBg{}, stroke{}, accent{}, caption{};
        std::optional<double> contrast{};
        std::optional<std::string> font{};
        std::optional<std::vector<std::string>> fontAlternatives{};
        std::optional<std::string> logoPath{};
        std::optional<bool> applied{};
    };
    // logo, palette, shadow and extra are always kept.
    BrandSpec copyWith(const Patch& p) const;

    bool isEmpty() const { return palette.empty() && !logoPath && !logo; }

    // Nothing unless a non-empty object; inside it, a value of the wrong type
    // fails the read.
    static std::optional<BrandSpec> fromJson(const Json& value);
    Json toJson() const;

    bool operator==(const BrandSpec&) const = default;
};

}  // namespace tessaro
