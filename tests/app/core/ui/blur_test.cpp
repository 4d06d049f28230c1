#include "core/ui/kv_blur.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tessaro {
namespace {

TEST(KvBlurTest, EdgesMirrorOrFadeAndSigmaMatches) {
    QImage flat(100, 80, QImage::Format_ARGB32_Premultiplied);
    flat.fill(QColor(200, 100, 50));
    QImage mirrored = flat;
    kvGaussianBlur(mirrored, 6, KvBlurEdge::mirror);
    EXPECT_EQ(mirrored.pixelColor(0, 0), QColor(200, 100, 50)) << "mirroring keeps a flat image flat";
    QImage faded = flat;
    kvGaussianBlur(faded, 6, KvBlurEdge::transparent);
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
    EXPECT_NEAR(std::sqrt(variance / total), 10, 0.6);
    EXPECT_GT(qAlpha(line.pixel(100, 50)), qAlpha(line.pixel(110, 50)));
}

}  // namespace
}  // namespace tessaro
