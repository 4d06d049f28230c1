#pragma once

#include <array>
#include <optional>
#include <vector>

#include "image/image.h"
#include "lut/color_cube.h"
#include "toolkit/channels/encodable_value.h"

namespace kalvio {

// A colour grade as App sends it ("m", "lut" {"r","g","b"}, "sharpen"), read
// once and applied to frames: matrix, then tone cube (both on sRGB-encoded
// values), then sharpening or softening. Immutable; `apply` may run on any
// thread.
class ColorGradeFx {
public:
    static constexpr int kCubeSize = 32;

    // None when the value holds nothing to apply.
    static std::optional<ColorGradeFx> fromSpec(const tk::EncodableValue& grade);
    // The 32-point cube of three 256-entry tone tables (output levels 0..255).
    static std::vector<float> cubeData(const std::array<float, 256>& r, const std::array<float, 256>& g,
                                       const std::array<float, 256>& b);

    // Grades `image` in place; `scale` is the image's pixel width / 1080.
    void apply(Image& image, double scale) const;
    // The graded copy of `picture`, which stays untouched. Its memory is
    // reused by a later call on the same thread once nothing else holds it.
    Image graded(const Image& picture, double scale) const;

    // True when the grade changes each pixel on its own (no sharpening or
    // softening) and keeps opaque pixels opaque: it can then run on a frame
    // row by row, through encodedPixel().
    bool pointwise() const;
    // Matrix, then tone cube, on one pixel's unpremultiplied sRGB-encoded
    // colour c[0..2] and alpha c[3]: what apply() does to every pixel.
    void encodedPixel(float* c) const {
        if (matrix_) {
            float o[4];
            for (int r = 0; r < 4; ++r) {
                const float* row = k_.data() + r * 5;
                o[r] = row[0] * c[0] + row[1] * c[1] + row[2] * c[2] + row[3] * c[3] + row[4];
            }
            c[0] = o[0], c[1] = o[1], c[2] = o[2], c[3] = o[3] < 0.f ? 0.f : (o[3] > 1.f ? 1.f : o[3]);
        }
        if (cube_) cube_->lookup(c);
    }

    const std::optional<ColorMatrix>& matrix() const { return matrix_; }
    // The matrix as encodedPixel() applies it: rows of five, offsets in 0..1 units.
    const std::array<float, 20>& matrixFloats() const { return k_; }
    const std::optional<ColorCube>& cube() const { return cube_; }
    double sharpen() const { return sharpen_; }

private:
    std::optional<ColorMatrix> matrix_;
    std::array<float, 20> k_{};  // the matrix in float, offsets in 0..1 units
    std::optional<ColorCube> cube_;
    double sharpen_ = 0;
};

// True when every entry is within 0.0005 of the identity matrix.
bool isNearIdentity(const ColorMatrix& m);

}  // namespace kalvio
