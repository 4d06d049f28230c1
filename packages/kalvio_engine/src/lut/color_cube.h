#pragma once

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
    // interpolated trilinearly; writes rgb in place.
    void lookup(float* rgb) const;

    // Reads a .cube text: LUT_3D_SIZE N and exactly N^3 data lines of three
    // numbers. Comments, TITLE, DOMAIN_* and lines of another count are
    // skipped. None when the table is incomplete or N < 2.
    static std::optional<ColorCube> parse(std::string_view text);
    // The file at `path` read as UTF-8 and parsed; none when unreadable.
    static std::optional<ColorCube> readFile(const std::string& path);
};

// The cube applied to a premultiplied linear frame in sRGB-encoded space and
// mixed with the input by `amount` (1: the table's output alone).
void applyCube(cv::Mat& frame, const ColorCube& cube, float amount = 1.f);

}  // namespace kalvio
