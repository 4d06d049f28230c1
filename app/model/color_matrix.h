// 4x5 colour matrices (row-major; rows red, green, blue, alpha; columns the
// factors of r, g, b, a and an offset on the 0..255 scale) and the mapping of
// layer blend names to canvas blend modes.
#pragma once

#include <array>
#include <string_view>

#include "model/look.h"

namespace tessaro {

using ColorMatrix = std::array<double, 20>;


ColorMatrix identityMatrix();
// a x b: applying the product applies b first, then a.
ColorMatrix _mul(const ColorMatrix& a, const ColorMatrix& b);
ColorMatrix _scale(double r, double g, double b);
ColorMatrix _offset(double r, double g, double b);
ColorMatrix saturationMatrix(double s);
ColorMatrix hueMatrix(double radians);
ColorMatrix adjustMatrix(const ColorAdjust& adjust);
// f of the way from identity to m; f is not clamped.
ColorMatrix lerpMatrix(const ColorMatrix& m, double f);

// The W3C compositing blend modes plus the additive Porter-Duff "plus".
enum class BlendMode {
    srcOver,
    screen,
    multiply,
    overlay,
    plus,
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

// Names are matched exactly; anything unknown is source-over.
BlendMode blendModeOf(std::string_view name);

}  // namespace tessaro
