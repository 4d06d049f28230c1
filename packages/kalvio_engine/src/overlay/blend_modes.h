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
// The same into `bottom` itself, over `box` only (storage rows, top-down):
// pixels of `top` outside it must be fully transparent.
void blendImagesInPlace(const Image& top, const cv::Rect& box, Image& bottom, BlendMode mode);
// One premultiplied pixel `s` blended onto `d` in place.
void blendPixel(BlendMode mode, const float* s, float* d);
// The rectangle (storage rows, top-down) of the pixels whose alpha is above zero.
cv::Rect opaqueBox(const Image& image);

}  // namespace kalvio
