/*
 * Checks kvGaussianBlur in two ways: against a slow reference blur kept here, and against
 * properties that need no reference. The reference turns sigma into three odd box widths and, for
 * each width above one, runs a horizontal pass into a scratch buffer and a vertical pass back into
 * the image. The comparison gives both blurs copies of one seeded noise picture and allows a
 * difference of one level per byte. The second test looks at flat colour, fading at the border and
 * the measured spread of a line.
 */
#include "core/ui/kv_blur.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

namespace tessaro {
namespace {

// The blur as it was first written (three scalar box passes per axis), kept as the
// reference the faster passes must reproduce.
namespace reference {

// Picks three odd widths whose summed variance comes near sigma squared, a box of width w having
// variance (w * w - 1) / 12. For sigma 2, ideal is about 4.12, floored to 4 and lowered to the odd
// 3; mIdeal is 1.5 and rounds to 2, so the sizes are 3, 3 and 5.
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

// Folds an index back into 0..n-1 with the border pixel repeated: for n = 5, -1 gives 0, 5 gives 4
// and 6 gives 3. The modulo lets it fold more than once when the radius is larger than the line.
int reflect(int i, int n) {
    if (n == 1) return 0;
    const int period = 2 * n;
    i %= period;
    if (i < 0) i += period;
    return i < n ? i : period - 1 - i;
}

void boxPass(const std::uint32_t* src, std::uint32_t* dst, int lines, int len, int lineStride, int pixStride, int radius,
             KvBlurEdge edge) {
    const int window = 2 * radius + 1;
    const float inv = 1.0f / static_cast<float>(window);
    // Holds one entry beyond the padded line, because the last slide of the window reads entry len
    // + 2 * radius.
    std::vector<std::uint32_t> row(static_cast<std::size_t>(len + 2 * radius + 1) * 4);
    for (int line = 0; line < lines; ++line) {
        const std::uint32_t* s = src + static_cast<std::ptrdiff_t>(line) * lineStride;
        std::uint32_t* d = dst + static_cast<std::ptrdiff_t>(line) * lineStride;
        for (int i = -radius; i < len + radius + 1; ++i) {
            std::uint32_t px = 0;
            if (i >= 0 && i < len) px = s[static_cast<std::ptrdiff_t>(i) * pixStride];
            else if (edge == KvBlurEdge::mirror) px = s[static_cast<std::ptrdiff_t>(reflect(i, len)) * pixStride];
            std::uint32_t* o = &row[static_cast<std::size_t>(i + radius) * 4];
            for (int ch = 0; ch < 4; ++ch) o[ch] = (px >> (8 * ch)) & 0xFF;
        }
        std::uint32_t sum[4] = {0, 0, 0, 0};
        for (int i = 0; i < window; ++i)
            for (int ch = 0; ch < 4; ++ch) sum[ch] += row[static_cast<std::size_t>(i) * 4 + ch];
        for (int i = 0; i < len; ++i) {
            std::uint32_t out = 0;
            for (int ch = 0; ch < 4; ++ch)
                out |= static_cast<std::uint32_t>(static_cast<float>(sum[ch]) * inv + 0.5f) << (8 * ch);
            d[static_cast<std::ptrdiff_t>(i) * pixStride] = out;
            const std::uint32_t* add = &row[static_cast<std::size_t>(i + window) * 4];
            const std::uint32_t* sub = &row[static_cast<std::size_t>(i) * 4];
            // The difference may wrap below zero, but the unsigned addition wraps back, so the
            // running sum stays exact.
            for (int ch = 0; ch < 4; ++ch) sum[ch] += add[ch] - sub[ch];
        }
    }
}

void blur(QImage& image, double sigma, KvBlurEdge edge) {
    const int w = image.width(), h = image.height();
    sigma = std::min(sigma, 2.0 * std::max(w, h));
    const int stride = static_cast<int>(image.bytesPerLine() / 4);
    auto* data = reinterpret_cast<std::uint32_t*>(image.bits());
    std::vector<std::uint32_t> tmp(static_cast<std::size_t>(stride) * h);
    for (int size : boxSizes(sigma)) {
        const int r = (size - 1) / 2;
        if (r <= 0) continue;
        boxPass(data, tmp.data(), h, w, stride, 1, r, edge);
        // Swapping the strides makes the columns the lines. Each pair of passes ends in data, so
        // the result is in the image however many sizes were skipped.
        boxPass(tmp.data(), data, w, h, 1, stride, r, edge);
    }
}

}  // namespace reference

// Premultiplied noise over a few hard shapes: edges, flat areas and every level.
QImage testPicture(int w, int h, unsigned seed) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y) {
        auto* p = reinterpret_cast<std::uint32_t*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const std::uint32_t a = (x / 7 + y / 5) % 3 == 0 ? 255 : rng() % 256;
            // Keeps each colour at or below alpha, as the premultiplied format requires.
            const auto c = [&] { return a ? rng() % (a + 1) : 0; };
            p[x] = (a << 24) | (c() << 16) | (c() << 8) | c();
        }
    }
    return img;
}

TEST(KvBlurTest, FastPassesMatchTheScalarBoxesWithinOneLevel) {
    struct Size {
        int w, h;
    };
    const Size sizes[] = {{61, 37}, {1, 9}, {9, 1}, {3, 3}, {200, 113}};
    // Sigma 0.31 gives boxes 1, 1 and 1, so the reference leaves the picture unchanged. Sigma 400
    // is clamped to 6 on the 3x3 picture, where radii of 5 and 6 still reach past the whole line.
    const double sigmas[] = {0.31, 0.8, 1, 2, 2.5, 3.96, 6, 7.5, 12, 24, 60, 400};
    for (auto edge : {KvBlurEdge::mirror, KvBlurEdge::transparent}) {
        for (const Size& sz : sizes) {
            for (double sigma : sigmas) {
                const QImage src = testPicture(sz.w, sz.h, static_cast<unsigned>(sz.w * 131 + sz.h));
                QImage expected = src.copy(), actual = src.copy();
                reference::blur(expected, sigma, edge);
                kvGaussianBlur(actual, sigma, edge);
                int worst = 0;
                for (int y = 0; y < sz.h; ++y) {
                    const auto* a = expected.constScanLine(y);
                    const auto* b = actual.constScanLine(y);
                    for (int i = 0; i < sz.w * 4; ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
                }
                EXPECT_LE(worst, 1) << (edge == KvBlurEdge::mirror ? "mirror" : "transparent") << " " << sz.w << "x"
                                    << sz.h << " sigma " << sigma;
            }
        }
    }
}

TEST(KvBlurTest, EdgesMirrorOrFadeAndSigmaMatches) {
    QImage flat(100, 80, QImage::Format_ARGB32_Premultiplied);
    flat.fill(QColor(200, 100, 50));
    QImage mirrored = flat;
    kvGaussianBlur(mirrored, 6, KvBlurEdge::mirror);
    EXPECT_EQ(mirrored.pixelColor(0, 0), QColor(200, 100, 50)) << "mirroring keeps a flat image flat";
    QImage faded = flat;
    kvGaussianBlur(faded, 6, KvBlurEdge::transparent);
    // At the corner roughly a quarter of the weight falls inside the picture, while the centre
    // lies about 40 pixels from the nearest border, well beyond three sigma.
    EXPECT_LT(faded.pixelColor(0, 0).alpha(), 128);
    EXPECT_EQ(faded.pixelColor(50, 40).alpha(), 255);

    // One bright column spreads with the asked-for standard deviation.
    QImage line(201, 101, QImage::Format_ARGB32_Premultiplied);
    line.fill(Qt::transparent);
    for (int y = 0; y < 101; ++y) line.setPixelColor(100, y, QColor(255, 255, 255, 255));
    kvGaussianBlur(line, 10, KvBlurEdge::transparent);
    double total = 0, variance = 0;
    for (int x = 0; x < 201; ++x) {
        const double a = qAlpha(line.pixel(x, 50));
        total += a;
        variance += a * (x - 100) * (x - 100);
    }
    // Boxes for sigma 10 are 19, 19 and 21 wide, a deviation of about 9.83, so the tolerance has
    // to cover that gap and the rounding to whole levels.
    EXPECT_NEAR(std::sqrt(variance / total), 10, 0.6);
    EXPECT_GT(qAlpha(line.pixel(100, 50)), qAlpha(line.pixel(110, 50)));
}

}  // namespace
}  // namespace tessaro
