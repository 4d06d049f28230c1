// The built-in text presets (named looks for a text layer: style, animation and
// a few layer fields) and the font weights the application's fonts offer.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/text_animations.h"
#include "model/text_style.h"

namespace tessaro {

// What applying a preset puts on a text layer: the style and the animation
// replace the layer's own whole; each layer field set here replaces the layer's,
// every other field of the layer stays as it was.
struct TextPresetLook {
    TextStyleSpec style;
    TextAnim anim;
    std::optional<std::string> role{};
    std::optional<double> x{}, y{}, rot{};
    std::optional<bool> brand{};  // "useBrand"
    std::optional<std::string> text{};
};

class TextPreset {
public:
    using Builder = std::function<TextPresetLook(std::string_view layerText)>;
    TextPreset(std::string id, std::string labelFr, std::string labelEn, std::string sample, Builder build)
        : id(std::move(id)),
          labelFr(std::move(labelFr)),
          labelEn(std::move(labelEn)),
          sample(std::move(sample)),
          build_(std::move(build)) {}

    std::string id;
    std::string labelFr;
    std::string labelEn;
    // When it equals its own upper-case form, new layers from the preset start in capitals.
    std::string sample;

    const std::string& label(std::string_view lang) const { return lang == "fr" ? labelFr : labelEn; }
    // The look for a layer whose text is `layerText`; automatic keywords are taken from that
    // text anew on every call.
    TextPresetLook lookFor(std::string_view layerText) const { return build_(layerText); }

private:
    Builder build_;
};

// The 36 presets in catalogue order; built once on first use.
const std::vector<TextPreset>& kTextPresets();
// The first preset with that id, or null.
const TextPreset* textPresetById(std::string_view id);

// The weights offered for a font family (exact, case-sensitive name), ascending; [400] for others.
std::vector<int> weightsFor(std::string_view family);

}  // namespace tessaro
