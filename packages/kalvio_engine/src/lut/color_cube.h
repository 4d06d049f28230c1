#pragma once

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <opencv2/core.hpp>

namespace kalvio {

// A 3D colour table over sRGB-encoded values: size^3 entries of red, green,
// blue, alpha floats, red index fastest, then green, then blue.
struct ColorCube {
    int size = 0;
    std::vector<float> data;

    // The table's output for an encoded colour (components clamped to 0..1),
    // interpolated trilinearly; writes rgb in place. Needs size >= 2.
    void lookup(float* rgb) const;

    // Reads a .cube text: LUT_3D_SIZE N and exactly N^3 data lines of three
    // numbers. Comments, TITLE, DOMAIN_* and lines of another count are
    // skipped. None when the table is incomplete or N < 2.
    static std::optional<ColorCube> parse(std::string_view text);
    // The file at `path` read as UTF-8 and parsed; none when unreadable.
    static std::optional<ColorCube> readFile(const std::string& path);
};

inline void ColorCube::lookup(float* rgb) const {
    // Each entry is four floats: interpolate whole entries as SIMD lanes.
    using v4 = float __attribute__((vector_size(16)));
    const int n = size;
    const float scale = static_cast<float>(n - 1);
    int i0[3];
    float f[3];
    for (int c = 0; c < 3; ++c) {
        float v = rgb[c];
        // Written so that NaN falls to 0 rather than becoming an index.
        v = v > 0.f ? (v < 1.f ? v : 1.f) : 0.f;
        const float x = v * scale;
        const int i = static_cast<int>(x);
        i0[c] = i < n - 2 ? i : n - 2;
        f[c] = x - static_cast<float>(i0[c]);
    }
    const size_t sr = 4, sg = 4 * static_cast<size_t>(n), sb = sg * static_cast<size_t>(n);
    const float* base = data.data() + i0[0] * sr + i0[1] * sg + i0[2] * sb;
    auto at = [](const float* p) {
        v4 v;
        std::memcpy(&v, p, sizeof v);
        return v;
    };
    const v4 c000 = at(base), c100 = at(base + sr), c010 = at(base + sg), c110 = at(base + sg + sr);
    const v4 c001 = at(base + sb), c101 = at(base + sb + sr), c011 = at(base + sb + sg), c111 = at(base + sb + sg + sr);
    const v4 x00 = c000 + (c100 - c000) * f[0], x10 = c010 + (c110 - c010) * f[0];
    const v4 x01 = c001 + (c101 - c001) * f[0], x11 = c011 + (c111 - c011) * f[0];
    const v4 y0 = x00 + (x10 - x00) * f[1], y1 = x01 + (x11 - x01) * f[1];
    const v4 r = y0 + (y1 - y0) * f[2];
    rgb[0] = r[0], rgb[1] = r[1], rgb[2] = r[2];
}

// The cube applied to a premultiplied linear frame in sRGB-encoded space and
// mixed with the input by `amount` (1: the table's output alone).
void applyCube(cv::Mat& frame, const ColorCube& cube, float amount = 1.f);

}  // namespace kalvio
