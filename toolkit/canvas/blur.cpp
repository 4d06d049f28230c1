/*
 * Blurs an image with a separable Gaussian in floating point. gaussianBlur unpacks the pixels into
 * a float buffer, runs pass along the rows into a second buffer and down the columns back into the
 * first, then rounds and packs the result. Rounding to bytes happens once, at the end. kernelFor
 * takes its radius from blurMargin, so the margin callers are told and the reach of the blur
 * agree.
 */
#include "toolkit/canvas/blur.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tessaro {
namespace {

std::vector<float> kernelFor(double sigma) {
    // A sigma of 1 gives r = 3 and seven weights with the centre at k[3]. sigma must be above 0,
    // as gaussianBlur ensures, or the exponent would divide by zero.
    const int r = blurMargin(sigma);
    std::vector<float> k(2 * r + 1);
    double sum = 0;
    for (int i = -r; i <= r; ++i) {
        const double v = std::exp(-(i * i) / (2 * sigma * sigma));
        k[i + r] = float(v);
        sum += v;
    }
    // Scaled to a sum of 1, so a flat area away from the edges keeps its level.
    for (float& v : k) v = float(v / sum);
    return k;
}

// One pass along rows (or columns, through the strides) of four-channel pixels.
void pass(const float* src, float* dst, int count, int length, std::ptrdiff_t lineStride, std::ptrdiff_t step,
          const std::vector<float>& k) {
    const int r = int(k.size() / 2);
    for (int line = 0; line < count; ++line) {
        const float* s = src + line * lineStride;
        float* d = dst + line * lineStride;
        for (int i = 0; i < length; ++i) {
            float acc[4] = {0, 0, 0, 0};
            // Samples beyond either end are left out and the weights are not scaled up again,
            // which equals reading transparent pixels there. src and dst must be different
            // buffers, as later pixels still need their unblurred neighbours.
            const int lo = std::max(0, i - r), hi = std::min(length - 1, i + r);
            for (int j = lo; j <= hi; ++j) {
                const float w = k[j - i + r];
                const float* p = s + j * step;
                acc[0] += w * p[0];
                acc[1] += w * p[1];
                acc[2] += w * p[2];
                acc[3] += w * p[3];
            }
            float* q = d + i * step;
            q[0] = acc[0];
            q[1] = acc[1];
            q[2] = acc[2];
            q[3] = acc[3];
        }
    }
}

}  // namespace

int blurMargin(double sigma) {
    // Written as a negation so that NaN gives 0 too.
    if (!(sigma > 0)) return 0;
    return int(std::ceil(3 * sigma));
}

void gaussianBlur(QImage& image, double sigma) {
    if (!(sigma > 0) || image.isNull()) return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = image.width(), h = image.height();
    const auto k = kernelFor(sigma);
    std::vector<float> a(std::size_t(w) * h * 4), b(a.size());
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
        float* o = a.data() + std::size_t(y) * w * 4;
        for (int x = 0; x < w; ++x) {
            const std::uint32_t p = row[x];
            o[x * 4 + 0] = float((p >> 24) & 0xFF);
            o[x * 4 + 1] = float((p >> 16) & 0xFF);
            o[x * 4 + 2] = float((p >> 8) & 0xFF);
            o[x * 4 + 3] = float(p & 0xFF);
        }
    }
    // For rows, lines lie w * 4 floats apart and pixels 4 apart. For columns the two strides
    // change places, with w lines of h pixels.
    pass(a.data(), b.data(), h, w, std::ptrdiff_t(w) * 4, 4, k);
    pass(b.data(), a.data(), w, h, 4, std::ptrdiff_t(w) * 4, k);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        const float* o = a.data() + std::size_t(y) * w * 4;
        for (int x = 0; x < w; ++x) {
            auto c = [&](int i) { return std::uint32_t(std::clamp(std::lround(o[x * 4 + i]), 0L, 255L)); };
            const std::uint32_t al = c(0);
            // Rounding can push a colour channel past alpha; keep the pixel premultiplied.
            row[x] = (al << 24) | (std::min(c(1), al) << 16) | (std::min(c(2), al) << 8) | std::min(c(3), al);
        }
    }
}

}  // namespace tessaro
