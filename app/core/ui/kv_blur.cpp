#include "core/ui/kv_blur.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tessaro {
namespace {

// Widths of three boxes whose repeated application matches a Gaussian of sigma.
std::array<int, 3> boxSizes(double sigma) {
    const double ideal = std::sqrt(12 * sigma * sigma / 3 + 1);
    int wl = static_cast<int>(std::floor(ideal));
    if (wl % 2 == 0) --wl;
    const int wu = wl + 2;
    const double mIdeal = (12 * sigma * sigma - 3.0 * wl * wl - 4.0 * 3 * wl - 3 * 3) / (-4.0 * wl - 4);
    const int m = static_cast<int>(std::lround(mIdeal));
    std::array<int, 3> sizes{};
    for (int i = 0; i < 3; ++i) sizes[i] = i < m ? wl : wu;
    return sizes;
}

int reflect(int i, int n) {
    if (n == 1) return 0;
    const int period = 2 * n;
    i %= period;
    if (i < 0) i += period;
    return i < n ? i : period - 1 - i;
}

// One box pass over `lines` lines of `len` pixels; stride between pixels in a line.
void boxPass(const std::uint32_t* src, std::uint32_t* dst, int lines, int len, int lineStride, int pixStride, int radius,
             KvBlurEdge edge) {
    const int window = 2 * radius + 1;
    const float inv = 1.0f / static_cast<float>(window);
    std::vector<std::uint32_t> row(static_cast<std::size_t>(len + 2 * radius + 1) * 4);
    for (int line = 0; line < lines; ++line) {
        const std::uint32_t* s = src + static_cast<std::ptrdiff_t>(line) * lineStride;
        std::uint32_t* d = dst + static_cast<std::ptrdiff_t>(line) * lineStride;
        // Unpack the line with its edges (mirrored or transparent) once.
        for (int i = -radius; i < len + radius + 1; ++i) {
            std::uint32_t px = 0;
            if (i >= 0 && i < len) px = s[static_cast<std::ptrdiff_t>(i) * pixStride];
            else if (edge == KvBlurEdge::mirror) px = s[static_cast<std::ptrdiff_t>(reflect(i, len)) * pixStride];
            std::uint32_t* o = &row[static_cast<std::size_t>(i + radius) * 4];
            o[0] = px & 0xFF;
            o[1] = (px >> 8) & 0xFF;
            o[2] = (px >> 16) & 0xFF;
            o[3] = px >> 24;
        }
        std::uint32_t sum[4] = {0, 0, 0, 0};
        for (int i = 0; i < window; ++i) {
            for (int ch = 0; ch < 4; ++ch) sum[ch] += row[static_cast<std::size_t>(i) * 4 + ch];
        }
        for (int i = 0; i < len; ++i) {
            std::uint32_t out = 0;
            for (int ch = 0; ch < 4; ++ch) {
                out |= static_cast<std::uint32_t>(static_cast<float>(sum[ch]) * inv + 0.5f) << (8 * ch);
            }
            d[static_cast<std::ptrdiff_t>(i) * pixStride] = out;
            const std::uint32_t* add = &row[static_cast<std::size_t>(i + window) * 4];
            const std::uint32_t* sub = &row[static_cast<std::size_t>(i) * 4];
            for (int ch = 0; ch < 4; ++ch) sum[ch] += add[ch] - sub[ch];
        }
    }
}

}  // namespace

void kvGaussianBlur(QImage& image, double sigma, KvBlurEdge edge) {
    if (image.isNull() || !(sigma > 0.3)) return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied) {
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    const int w = image.width(), h = image.height();
    // Past a few times the picture's size the result no longer changes, but the box buffers
    // would keep growing with the radius.
    sigma = std::min(sigma, 2.0 * std::max(w, h));
    const int stride = static_cast<int>(image.bytesPerLine() / 4);
    auto* data = reinterpret_cast<std::uint32_t*>(image.bits());
    std::vector<std::uint32_t> tmp(static_cast<std::size_t>(stride) * h);
    for (int size : boxSizes(sigma)) {
        const int r = (size - 1) / 2;
        if (r <= 0) continue;
        boxPass(data, tmp.data(), h, w, stride, 1, r, edge);
        boxPass(tmp.data(), data, w, h, 1, stride, r, edge);
    }
}

}  // namespace tessaro
