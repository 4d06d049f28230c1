#pragma once

#include <string_view>

#include "image/image.h"

namespace kalvio {

enum class BlendMode {
    sourceOver,
    multiply,
    screen,
    overlay,
    add,
    darken,
    lighten,
    softLight,
    hardLight,
    difference,
    colorDodge,
    exclusion,
    hue,
    saturation,
    color,
    luminosity,
};

// The mode of a layer's blend name, compared exactly ("multiply", "soft_light",
// …); any other name, "normal" among them, is source-over.
BlendMode blendModeNamed(std::string_view name);

// `top` blended onto `bottom` (both premultiplied linear light), with the
// compositing formulas of the W3C / PDF blend modes; "add" sums the components.
// The result has `bottom`'s size; a `top` of another size lies with its origin
// at `bottom`'s origin.
Image blendImages(const Image& top, const Image& bottom, BlendMode mode);

}  // namespace kalvio
