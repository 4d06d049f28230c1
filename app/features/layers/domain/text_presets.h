// The built-in text presets (named looks for a text layer: style, animation and
// a few layer fields) and the font weights the application's fonts offer.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "features/layers/domain/text_animations.h"
#include "features/layers/domain/text_style.h"

namespace tessaro {

// What applying a preset puts on a text layer: the style and the animation
// replace the layer's own whole; each layer field set here replaces the layer's,
// every other field of the layer stays as it was.
struct TextPresetLook {
    TextStyleSpec style;
    TextAnim anim;
    std::optional<std::string> role{};
    std::optional<double> x{}, y{}, rot{};
    std::optional<bool> brand;  // "useBrand"
    std::optional<std::string> text{};
};

struct TextPreset {
    std::string id;
    std::string labelFr;
    std::string labelEn;
    std::string sample;

    const std::string& label(std::string_view lang) const { return lang == "fr" ? labelFr : labelEn; }
    // The look for a layer whose text is `layerText`; automatic keywords are taken from that text.
    TextPresetLook lookFor(std::string_view layerText) const;

    // Builds the look; kept private to the catalogue.
    std::function<TextPresetLook(std::string_view)> build;
};

// The 36 presets in catalogue order; built once on first use.
const std::vector<TextPreset>& kTextPresets();
// The first preset with that id, or null.
const TextPreset* textPresetById(std::string_view id);

// The weights offered for a font family (exact, case-sensitive name), ascending; [400] for others.
std::vector<int> weightsFor(std::string_view family);

}  // namespace tessaro
