/*
 * Checks in-place image filters: Gaussian blur, dilation, tinting, masking and the blend modes
 * that mix all colour channels together. The blurs are compared with slow reference loops written
 * here for clarity, which apply the definition directly to seeded noise. Small tolerances cover
 * rounding and the three box passes that approximate a wide Gaussian. The remaining tests use tiny
 * images whose results can be worked out by hand.
 */
#include "toolkit/canvas/image_filters.h"

#include <QPainter>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

// Makes a repeatable picture for a given seed.
QImage noise(int w, int h, unsigned seed) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Alpha is drawn first and limits the colours, because a premultiplied channel may not
            // exceed its alpha.
            const int a = static_cast<int>(rng() % 256);
            img.setPixel(x, y, qRgba(rng() % (a + 1), rng() % (a + 1), rng() % (a + 1), a));
        }
    return img;
}

// Plain 2-D Gaussian with transparent surroundings, per channel.
int referenceBlur(const QImage& img, int x, int y, int channel, double sigma) {
    // Three sigmas hold nearly all the weight; sigma 2.5 gives a radius of 8.
    const int r = static_cast<int>(std::ceil(3 * sigma));
    double sum = 0, total = 0;
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) {
            const double w = std::exp(-(dx * dx + dy * dy) / (2 * sigma * sigma));
            // The weight is counted before the bounds check, so samples outside the image act as
            // transparent and darken the edge instead of being left out of the average.
            total += w;
            const int xx = x + dx, yy = y + dy;
            if (xx < 0 || yy < 0 || xx >= img.width() || yy >= img.height()) continue;
            // A QRgb is laid out as 0xAARRGGBB, so channel 0 is blue and channel 3 alpha.
            sum += w * ((img.pixel(xx, yy) >> (channel * 8)) & 255);
        }
    return static_cast<int>(std::lround(sum / total));
}

TEST(ImageFilters, GaussianBlurMatchesAPlainLoop) {
    // Exact kernel for small sigma; three box passes above it.
    struct Case {
        double sigma;
        int tolerance;
    } cases[] = {{0.8, 1}, {2.5, 1}, {6, 2}, {14, 2}};
    const QImage src = noise(48, 40, 7);
    for (const auto& c : cases) {
        QImage img = src;
        tk::gaussianBlur(img, c.sigma);
        int worst = 0;
        // Only every third pixel in each direction is compared, since the reference is costly:
        // sigma 14 has radius 42 and reads 85 * 85 = 7225 samples for one value.
        for (int y = 0; y < src.height(); y += 3)
            for (int x = 0; x < src.width(); x += 3)
                for (int ch = 0; ch < 4; ++ch)
                    worst = std::max(worst, std::abs(referenceBlur(src, x, y, ch, c.sigma) -
                                                     static_cast<int>((img.pixel(x, y) >> (ch * 8)) & 255)));
        EXPECT_LE(worst, c.tolerance) << c.sigma;
    }
}

// Plain 2-D Gaussian with separate sigmas (an axis under 0.05 untouched) and either edge mode.
int referenceBlur2(const QImage& img, int x, int y, int channel, double sx, double sy, tk::BlurEdge edge) {
    // A radius of 0 switches the axis off, leaving the single offset 0 in its loop.
    const int rx = sx > 0.05 ? static_cast<int>(std::ceil(3 * sx)) : 0;
    const int ry = sy > 0.05 ? static_cast<int>(std::ceil(3 * sy)) : 0;
    double sum = 0, total = 0;
    for (int dy = -ry; dy <= ry; ++dy)
        for (int dx = -rx; dx <= rx; ++dx) {
            // The radius tests also avoid 0 / 0: with a sigma of 0 the plain term would be NaN and
            // spoil the whole sum.
            const double w = std::exp(-(rx ? dx * dx / (2 * sx * sx) : 0) - (ry ? dy * dy / (2 * sy * sy) : 0));
            total += w;
            int xx = x + dx, yy = y + dy;
            // Clamping reads the nearest border pixel for each sample outside. In the other mode
            // such a sample adds its weight but no colour.
            if (edge == tk::BlurEdge::clamp) {
                xx = std::clamp(xx, 0, img.width() - 1);
                yy = std::clamp(yy, 0, img.height() - 1);
            } else if (xx < 0 || yy < 0 || xx >= img.width() || yy >= img.height()) {
                continue;
            }
            sum += w * ((img.pixel(xx, yy) >> (channel * 8)) & 255);
        }
    return static_cast<int>(std::lround(sum / total));
}

TEST(ImageFilters, BlurMatchesAPlainLoopInEitherEdgeMode) {
    // Every pixel, both edge modes, equal and separate sigmas: within one level where the
    // kernel is exact, two where three boxes stand in for it.
    struct Case {
        double sx, sy;
        int tolerance;
    } cases[] = {{0.5, 0.5, 1}, {1, 1, 1}, {2, 2, 1}, {3, 3, 1},     {2.5, 0, 1},
                 {0, 1.5, 1},   {0.7, 2.8, 1}, {4, 4, 2}, {9, 9, 2}, {2, 6, 2}};
    const QImage src = noise(37, 29, 11);
    for (auto edge : {tk::BlurEdge::transparent, tk::BlurEdge::clamp}) {
        for (const auto& c : cases) {
            // Every case starts from the untouched noise, so errors do not add up from one blur to
            // the next.
            QImage img = src;
            tk::gaussianBlur(img, c.sx, c.sy, edge);
            int worst = 0;
            for (int y = 0; y < src.height(); ++y)
                for (int x = 0; x < src.width(); ++x)
                    for (int ch = 0; ch < 4; ++ch)
                        worst = std::max(worst, std::abs(referenceBlur2(src, x, y, ch, c.sx, c.sy, edge) -
                                                         static_cast<int>((img.pixel(x, y) >> (ch * 8)) & 255)));
            EXPECT_LE(worst, c.tolerance) << c.sx << " x " << c.sy << (edge == tk::BlurEdge::clamp ? " clamp" : "");
        }
    }
}

// The wide blur's row passes as first written, one byte lane at a time: three boxes in
// succession over each row padded with transparency (clamped edges repeat the edge pixels
// further than the kernel reaches first), each rounded with the same fixed-point reciprocal.
QImage referenceBoxRows(const QImage& src, double sigma, tk::BlurEdge edge) {
    // Finds three odd box widths whose combined variance comes close to sigma squared. For sigma 6
    // the ideal width is sqrt(145), about 12.04, which is lowered to the odd 11.
    const double ideal = std::sqrt(12.0 * sigma * sigma / 3 + 1);
    int wl = static_cast<int>(std::floor(ideal));
    if (wl % 2 == 0) --wl;
    // Tells how many of the three boxes take the smaller width. For sigma 6 it is -72 / -48 = 1.5,
    // rounded to 2, so the widths are 11, 11, 13 and the radii 5, 5, 6.
    const int m = static_cast<int>(std::lround((12.0 * sigma * sigma - 3 * wl * wl - 12.0 * wl - 9.0) / (-4.0 * wl - 4)));
    int radii[3];
    for (int i = 0; i < 3; ++i) radii[i] = ((i < m ? wl : wl + 2) - 1) / 2;
    // The margin holds repeated edge pixels. For sigma 6 it is 18 + 2 = 20 on each side, more than
    // the 16 pixels the three radii reach together, so the transparent padding cannot touch the
    // picture.
    const int w = src.width(), margin = edge == tk::BlurEdge::clamp ? static_cast<int>(std::ceil(3 * sigma)) + 2 : 0;
    // Each pass spreads the row by its radius, so padding by the sum of the radii keeps the full
    // spread inside the array.
    const int pad = radii[0] + radii[1] + radii[2], len = w + 2 * margin + 2 * pad;
    QImage out = src.copy();
    for (int y = 0; y < src.height(); ++y) {
        for (int c = 0; c < 4; ++c) {
            std::vector<std::uint32_t> a(len, 0), b(len);
            for (int i = 0; i < w + 2 * margin; ++i)
                a[pad + i] = src.constScanLine(y)[std::clamp(i - margin, 0, w - 1) * 4 + c];
            for (int r : radii) {
                if (r <= 0) continue;
                // A 24-bit fixed-point reciprocal of the box width, rounded down; width 13 gives
                // 1290555.
                const std::uint32_t inv = (1u << 24) / static_cast<std::uint32_t>(2 * r + 1);
                for (int i = 0; i < len; ++i) {
                    std::uint32_t sum = 0;
                    // Positions beyond the array count as zero, and the divisor stays the full
                    // width.
                    for (int j = i - r; j <= i + r; ++j) sum += j >= 0 && j < len ? a[j] : 0;
                    // Adding half of 2^24 before the shift rounds to the nearest level. The sum is
                    // at most 255 * width, so the product stays within 255 * 2^24 and even with
                    // the added half fits in 32 bits.
                    b[i] = (sum * inv + (1u << 23)) >> 24;
                }
                // The output of one box is the input of the next; the old input becomes scratch
                // space and is overwritten in full.
                std::swap(a, b);
            }
            // Only the original columns are copied back, past both the padding and the margin.
            for (int x = 0; x < w; ++x) out.scanLine(y)[x * 4 + c] = static_cast<std::uint8_t>(a[pad + margin + x]);
        }
    }
    return out;
}

TEST(ImageFilters, WideRowBlurKeepsTheBytesOfTheBoxPasses) {
    struct Size {
        int w, h;
    };
    // Odd heights leave a row without a partner; narrow images are all edge.
    const Size sizes[] = {{57, 9}, {1, 4}, {5, 3}, {130, 1}};
    for (auto edge : {tk::BlurEdge::transparent, tk::BlurEdge::clamp}) {
        for (const Size& sz : sizes) {
            // Sigma 30 reaches far beyond the narrow images, so nearly all samples there come from
            // outside the picture.
            for (double sigma : {3.2, 4.0, 6.0, 9.0, 30.0}) {
                const QImage src = noise(sz.w, sz.h, static_cast<unsigned>(sz.w * 7 + sz.h));
                QImage img = src.copy();
                // A vertical sigma of 0 leaves the columns alone, so the result depends on the row
                // passes only.
                tk::gaussianBlur(img, sigma, 0, edge);
                const QImage expected = referenceBoxRows(src, sigma, edge);
                int worst = 0;
                for (int y = 0; y < sz.h; ++y)
                    for (int i = 0; i < sz.w * 4; ++i)
                        worst = std::max(worst, std::abs(int(img.constScanLine(y)[i]) - int(expected.constScanLine(y)[i])));
                EXPECT_LE(worst, 1) << (edge == tk::BlurEdge::clamp ? "clamp " : "transparent ") << sz.w << "x" << sz.h
                                    << " sigma " << sigma;
            }
        }
    }
}

TEST(ImageFilters, BlurKeepsPremultipliedOrderAndFadesAtEdges) {
    QImage img(21, 21, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    tk::gaussianBlur(img, 2);
    for (int x = 0; x < 21; ++x) {
        const QRgb p = img.pixel(x, 10);
        // Channels rounded separately could end above alpha, which would be an invalid
        // premultiplied colour.
        EXPECT_LE(qRed(p), qAlpha(p));
    }
    // At the first column about 40 percent of the weight falls outside, which brings alpha down to
    // roughly 153.
    EXPECT_LT(qAlpha(img.pixel(0, 10)), 200);  // transparent beyond the edge
    // The centre is 10 pixels from every side and the kernel reaches only 6, so it stays fully
    // opaque.
    EXPECT_EQ(qAlpha(img.pixel(10, 10)), 255);
    // Single-channel images are blurred as well. One lit pixel must spread equally along both
    // axes.
    QImage a8(9, 9, QImage::Format_Alpha8);
    a8.fill(0);
    a8.scanLine(4)[4] = 255;
    tk::gaussianBlur(a8, 1);
    EXPECT_GT(a8.scanLine(4)[5], 0);
    EXPECT_EQ(a8.scanLine(4)[5], a8.scanLine(5)[4]);
}

TEST(ImageFilters, TwoSigmaBlurWithClampedEdges) {
    // Clamped edges keep a flat picture flat right up to its border, at any sigma.
    for (double sigma : {1.5, 8.0}) {
        QImage flat(30, 20, QImage::Format_ARGB32_Premultiplied);
        flat.fill(QColor(200, 100, 50));
        tk::gaussianBlur(flat, sigma, sigma, tk::BlurEdge::clamp);
        EXPECT_EQ(flat.pixelColor(0, 0), QColor(200, 100, 50)) << sigma;
        EXPECT_EQ(flat.pixelColor(29, 19), QColor(200, 100, 50)) << sigma;
    }
    // A horizontal-only blur leaves columns alone: a horizontal stripe stays sharp...
    QImage stripe(24, 24, QImage::Format_ARGB32_Premultiplied);
    stripe.fill(Qt::black);
    for (int x = 0; x < 24; ++x) stripe.setPixel(x, 12, qRgb(255, 255, 255));
    QImage h = stripe;
    // A sigma of 0.001 is small enough to count as no blur on that axis, so the rows next to the
    // stripe stay black.
    tk::gaussianBlur(h, 4, 0.001, tk::BlurEdge::clamp);
    EXPECT_EQ(qRed(h.pixel(5, 11)), 0);
    EXPECT_EQ(qRed(h.pixel(5, 12)), 255);
    // ...and the vertical one spreads it.
    QImage v = stripe;
    tk::gaussianBlur(v, 0, 2, tk::BlurEdge::clamp);
    EXPECT_GT(qRed(v.pixel(5, 11)), 0);
    // Equal sigmas with transparent edges are the one-sigma blur exactly.
    const QImage src = noise(40, 30, 3);
    for (double sigma : {1.2, 5.0}) {
        QImage a = src, b = src;
        tk::gaussianBlur(a, sigma);
        tk::gaussianBlur(b, sigma, sigma, tk::BlurEdge::transparent);
        // Exact equality is required here, with no tolerance, so both overloads must give the same
        // bytes.
        EXPECT_EQ(a, b) << sigma;
    }
}

TEST(ImageFilters, DilateTakesTheMaximumOfTheSquare) {
    QImage img(11, 11, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    img.setPixel(5, 5, qRgba(10, 20, 30, 200));
    // Radius 2 gives a 5 x 5 square covering 3 to 7 on both axes. The corner (3, 7) is therefore
    // filled, which a round shape would miss, while (2, 5) lies three columns away and stays
    // empty.
    tk::dilate(img, 2);
    EXPECT_EQ(img.pixel(3, 7), qRgba(10, 20, 30, 200));
    EXPECT_EQ(qAlpha(img.pixel(2, 5)), 0);
}

TEST(ImageFilters, TintAndMaskWorkThroughAlpha) {
    QImage img(2, 1, QImage::Format_ARGB32_Premultiplied);
    img.setPixel(0, 0, qRgba(10, 10, 10, 128));
    img.setPixel(1, 0, qRgba(0, 0, 0, 0));
    // The tint is opaque red in ARGB order. It replaces the colour but keeps the coverage, so
    // alpha 128 gives a premultiplied red of 128.
    tk::tintThroughAlpha(img, 0xFFFF0000);
    EXPECT_EQ(img.pixel(0, 0), qRgba(128, 0, 0, 128));
    EXPECT_EQ(qAlpha(img.pixel(1, 0)), 0);
    QImage mask(2, 1, QImage::Format_Alpha8);
    mask.scanLine(0)[0] = 255;
    mask.scanLine(0)[1] = 0;
    QImage full(2, 1, QImage::Format_ARGB32_Premultiplied);
    full.fill(Qt::white);
    QImage inv = full;
    // Without inversion the image stays where the mask is 255 and vanishes where it is 0; with the
    // flag set the two swap.
    tk::multiplyByMask(full, mask, false);
    tk::multiplyByMask(inv, mask, true);
    EXPECT_EQ(qAlpha(full.pixel(0, 0)), 255);
    EXPECT_EQ(qAlpha(full.pixel(1, 0)), 0);
    EXPECT_EQ(qAlpha(inv.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(inv.pixel(1, 0)), 255);
}

TEST(ImageFilters, NonSeparableModesFollowTheCompositingFormulas) {
    // Blends one pixel over another and returns the result; the first image is the backdrop and is
    // changed in place.
    const auto blend = [](QRgb below, QRgb above, tk::NonSeparableMode m, double opacity = 1) {
        QImage dst(1, 1, QImage::Format_ARGB32_Premultiplied);
        dst.setPixel(0, 0, below);
        QImage src(1, 1, QImage::Format_ARGB32_Premultiplied);
        src.setPixel(0, 0, above);
        tk::blendNonSeparable(dst, src, {0, 0}, m, opacity);
        return QColor::fromRgba(dst.pixel(0, 0));
    };
    const QRgb grey = qRgb(128, 128, 128), red = qRgb(255, 0, 0);
    // Luminosity of grey onto red: red's hue at grey's luminosity.
    const QColor lum = blend(red, grey, tk::NonSeparableMode::luminosity);
    // The weights are those of the luminosity formula. Raising red to grey's luminosity pushes its
    // red channel past the maximum, and clipping towards the luminosity gives about 255, 74, 74,
    // which still weighs out at 128.
    EXPECT_NEAR(0.3 * lum.red() + 0.59 * lum.green() + 0.11 * lum.blue(), 128, 2);
    EXPECT_GT(lum.red(), lum.green());
    // Saturation of grey (none) makes red grey at its own luminosity (0.3).
    const QColor sat = blend(red, grey, tk::NonSeparableMode::saturation);
    // Pure red has a luminosity of 0.3 * 255 = 76.5, so the grey left after removing the
    // saturation is about 77.
    EXPECT_NEAR(sat.red(), 77, 1);
    EXPECT_EQ(sat.red(), sat.blue());
    // Hue of a grey source keeps nothing of the hue: grey at red's luminosity.
    EXPECT_EQ(blend(red, grey, tk::NonSeparableMode::hue), sat);
    // Over transparent the source shows as it is; a zero opacity changes nothing.
    EXPECT_EQ(blend(qRgba(0, 0, 0, 0), red, tk::NonSeparableMode::color), QColor(Qt::red));
    EXPECT_EQ(blend(grey, red, tk::NonSeparableMode::color, 0), QColor(grey));
}

}  // namespace
