/*
 * Checks how an image is counted into histogram bins and how bins are painted as a silhouette.
 * Large images are sampled with a stride that caps the count at 65536, and the painted height
 * follows the square root of a bin's share of the highest bin.
 */
#include "features/effects/presentation/grade_histogram.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <numeric>

using namespace tessaro;

namespace {

std::int64_t total(const GradeHistogram::Bins& b) { return std::accumulate(b.begin(), b.end(), std::int64_t{0}); }

TEST(GradeHistogram, StrideBoundsTheSamples) {
    const struct {
        std::int64_t pixels, stride;
    } strides[] = {{1, 1}, {65536, 1}, {65537, 2}, {257 * 256, 2}, {3840 * 2160, 127}, {0, 1}};
    // The stride is pixels / 65536 rounded up, and at least 1: 8294400 / 65536 = 126.6 gives 127.
    for (const auto& s : strides) EXPECT_EQ(GradeHistogram::strideFor(s.pixels), s.stride) << s.pixels;

    QImage full(256, 256, QImage::Format_RGB32);
    full.fill(Qt::black);
    EXPECT_EQ(total(GradeHistogram::of(full)->luma), 65536);
    QImage over(257, 256, QImage::Format_RGB32);
    over.fill(Qt::black);
    // 257 x 256 = 65792 pixels at stride 2 leave 32896 samples.
    EXPECT_EQ(total(GradeHistogram::of(over)->r), 32896);
    EXPECT_FALSE(GradeHistogram::of(QImage()));
}

TEST(GradeHistogram, ChannelsAndLuma) {
    QImage img(5, 1, QImage::Format_ARGB32);
    img.setPixel(0, 0, qRgba(255, 255, 255, 255));
    img.setPixel(1, 0, qRgba(0, 0, 0, 255));
    img.setPixel(2, 0, qRgba(255, 0, 0, 255));
    img.setPixel(3, 0, qRgba(10, 200, 30, 0));  // alpha is ignored
    img.setPixel(4, 0, qRgba(0, 14, 76, 255));  // luma exactly 15.5 rounds up
    const GradeHistogram h = *GradeHistogram::of(img);
    EXPECT_EQ(h.luma[255], 1);
    EXPECT_EQ(h.luma[0], 1);
    EXPECT_EQ(h.luma[54], 1);  // 0.2126 x 255 = 54.2
    EXPECT_EQ(h.luma[147], 1);  // (21260 + 1430400 + 21660) / 10000 = 147.3
    EXPECT_EQ(h.luma[16], 1);
    // The white pixel and the red one.
    EXPECT_EQ(h.r[255], 2);
    EXPECT_EQ(h["g"][200], 1);
    // Comparing addresses shows that "rgb" hands out the luma bins themselves, not a copy.
    EXPECT_EQ(&h["rgb"], &h.luma);
    EXPECT_EQ(&h["b"], &h.b);
}

TEST(PaintHistogram, SilhouetteHeights) {
    QImage canvas(11, 10, QImage::Format_ARGB32_Premultiplied);
    const auto paint = [&](const std::vector<std::int64_t>& bins) {
        canvas.fill(Qt::transparent);
        QPainter p(&canvas);
        paintHistogram(p, QRectF(0, 0, 11, 10), bins, Qt::red);
    };
    // Counts the pixels of a column that are more than half opaque, which gives the silhouette's
    // height there.
    const auto filledRows = [&](int x) {
        int n = 0;
        for (int y = 0; y < 10; ++y) n += qAlpha(canvas.pixel(x, y)) > 128;
        return n;
    };
    paint({100, 25, 0});
    EXPECT_EQ(filledRows(0), 10);
    EXPECT_EQ(filledRows(5), 5);  // sqrt(25 / 100) of the height
    // The highest bin is 0 here, so there is no scale to draw against and nothing may be painted.
    paint({0, 0, 0});
    for (int x = 0; x < 11; ++x) EXPECT_EQ(filledRows(x), 0);
    paint({});
    EXPECT_EQ(filledRows(3), 0);
    paint({7});  // a single bin spans the width
    EXPECT_EQ(filledRows(0), 10);
    EXPECT_EQ(filledRows(10), 10);
}

}  // namespace
