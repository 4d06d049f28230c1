// Colour operations on 8-bit images for everything the program draws itself:
// a 4x5 colour matrix and the tone-table pass (matrix, then per-channel
// tables). Both work on unpremultiplied levels and leave the image in
// ARGB32_Premultiplied, converting it first when it is in another format.
#pragma once

#include <QImage>

#include <array>
#include <cstdint>

namespace tk {

// Row-major 4x5: rows red, green, blue, alpha; columns the factors of
// r, g, b, a and an offset, all on the 0..255 scale.
using ColorMatrix20 = std::array<double, 20>;

void applyColorMatrix(QImage& image, const ColorMatrix20& m);

// The tone-table pass: the three colour rows of a matrix (three factors and
// an offset in 0..1 units each), then each channel replaced by its entry in
// `tables` (a 256 x 1 image whose pixel i holds the red, green and blue
// outputs for level i). Alpha is kept.
void applyToneTables(QImage& image, const std::array<float, 12>& rows, const QImage& tables);

}  // namespace tk
