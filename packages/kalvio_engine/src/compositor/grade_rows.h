#pragma once

namespace kalvio {

class ColorGradeFx;

// A grade that works pixel by pixel (ColorGradeFx::pointwise()) over rows of
// opaque pixels held as sRGB-encoded R, G, B planes of n values: each value is
// what encodedPixel() makes of it, by the same arithmetic in the same order,
// clamped to 0..1. The rows of the export and of the preview both grade
// through it; whatever they do next clamps anyway.
void gradeRows(const ColorGradeFx& fx, float* R, float* G, float* B, int n);

}  // namespace kalvio
