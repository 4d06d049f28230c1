/*
 * Checks how grading tables become 256 x 1 images, how the shader's uniforms are packed and how a
 * graded image is drawn. Preparation is asynchronous: a table's image is missing until its future
 * completes, and until then drawing uses a colour matrix instead. Finished images stay in a
 * bounded cache keyed by table, so the order of requests decides which one is dropped.
 */
#include "features/effects/render/lut_shader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>

#include <gtest/gtest.h>

using namespace tessaro;

namespace {

// Runs the event loop until the future completes, or gives up after 10 s and returns false so that
// a stuck preparation fails the test instead of hanging it.
template <class T>
bool settle(const tk::Future<T>& f) {
    QElapsedTimer t;
    t.start();
    while (!f.isCompleted() && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return f.isCompleted();
}

// Differs from the identity in red entry 0 alone, which is enough to give each k its own cache
// key.
GradeLut shifted(int k) {
    GradeLut l = GradeLut::identity();
    l.r[0] = static_cast<std::uint8_t>(k);
    return l;
}

GradeLut inverting() {
    GradeLut l;
    for (int i = 0; i < 256; ++i) l.r[i] = l.g[i] = l.b[i] = static_cast<std::uint8_t>(255 - i);
    return l;
}

TEST(LutShader, TableImagesArePreparedOnceAndEvictedOldestFirst) {
    LutShader shader;
    int repaints = 0;
    shader.setOnImageReady([&] { ++repaints; });
    EXPECT_NE(shader.program(), nullptr);
    EXPECT_TRUE(shader.ensureLoaded().isCompleted());

    // two requests before the first completes share one preparation
    auto a = shader.prepare(shifted(1));
    auto b = shader.prepare(shifted(1));
    EXPECT_FALSE(shader.image(shifted(1)));
    ASSERT_TRUE(settle(a));
    ASSERT_TRUE(settle(b));
    EXPECT_EQ(shader.preparationsStarted(), 1);
    ASSERT_TRUE(a.result());
    const QImage img = *a.result();
    EXPECT_EQ(img.size(), QSize(256, 1));
    // Pixel x holds entry x of the three tables, so the changed red entry shows at x = 0 and the
    // rest stays grey.
    EXPECT_EQ(img.pixel(0, 0), qRgba(1, 0, 0, 255));
    EXPECT_EQ(img.pixel(200, 0), qRgba(200, 200, 200, 255));
    EXPECT_EQ(repaints, 1);
    EXPECT_TRUE(shader.image(shifted(1)));
    EXPECT_TRUE(shader.prepare(shifted(1)).isCompleted());  // a cached image completes at once

    // Sixteen more tables make seventeen, one more than the cache holds, so the first is pushed
    // out.
    for (int k = 2; k <= 17; ++k) ASSERT_TRUE(settle(shader.prepare(shifted(k))));
    const auto keys = shader.cachedKeys();
    ASSERT_EQ(keys.size(), LutShader::kMaxImages);
    EXPECT_EQ(keys.front(), shifted(2).key());
    EXPECT_EQ(keys.back(), shifted(17).key());
    EXPECT_FALSE(shader.image(shifted(1)));  // evicted: asking starts a new preparation
    // Seventeen tables so far, plus the one that the lookup of the evicted table has just started.
    EXPECT_EQ(shader.preparationsStarted(), 18);
}

TEST(LutShader, UniformsFollowTheContract) {
    LutShader shader;
    ColorMatrix m = identityMatrix();
    m[1] = 0.25;
    m[4] = 51;
    m[14] = -25.5;
    const auto p = LutShader::shader(*shader.program(), QRectF(1, 2, 30, 40), QImage(), QImage(), m,
                                     QRectF(0, 0.5, 1, 0.5));
    // The target rectangle, the source rectangle as fractions, then three matrix rows of red,
    // green, blue and offset. The alpha terms are left out and offsets are divided by 255: 51
    // becomes 0.2 and -25.5 becomes -0.1.
    const std::array<float, 20> want{1, 2, 30, 40, 0, 0.5f, 1, 0.5f, 1, 0.25f, 0, 0.2f,
                                     0, 1, 0, 0, 0, 0, 1, -0.1f};
    for (int i = 0; i < 20; ++i) EXPECT_FLOAT_EQ(p.uniforms[i], want[i]) << i;
}

TEST(LutShader, FirstPaintFallsBackToTheMatrixThenUsesTheTables) {
    LutShader shader;
    QImage src(4, 2, QImage::Format_ARGB32_Premultiplied);
    src.fill(qRgba(200, 200, 200, 255));
    // The two rows differ, so a draw that took the wrong half of the source would show in the
    // result.
    for (int x = 0; x < 4; ++x) src.setPixel(x, 1, qRgba(10, 20, 30, 255));
    const auto lut = std::make_shared<const GradeLut>(inverting());

    QImage canvas(4, 1, QImage::Format_ARGB32_Premultiplied);
    const auto draw = [&] {
        canvas.fill(Qt::transparent);
        QPainter p(&canvas);
        // the lower half of the source only
        return drawGradedImage(p, QRectF(0, 0, 4, 1), src, QRectF(0, 0.5, 1, 0.5), identityMatrix(), lut, shader);
    };
    // the inverting table's linear fit is itself exact
    EXPECT_FALSE(draw());
    // 255 minus the lower row's 10, 20 and 30.
    EXPECT_EQ(canvas.pixel(0, 0), qRgba(245, 235, 225, 255));

    ASSERT_TRUE(settle(shader.prepare(*lut)));
    // The result tells whether the tables were used: false before their image is ready, true now,
    // with the same colours either way.
    EXPECT_TRUE(draw());
    EXPECT_EQ(canvas.pixel(3, 0), qRgba(245, 235, 225, 255));

    // without tables only the matrix applies
    QPainter p(&canvas);
    ColorMatrix dim = identityMatrix();
    // Rows are five wide, so 0, 6 and 12 are the red, green and blue diagonal; the upper row's 200
    // becomes 100.
    dim[0] = dim[6] = dim[12] = 0.5;
    EXPECT_FALSE(drawGradedImage(p, QRectF(0, 0, 4, 1), src, QRectF(0, 0, 1, 0.5), dim, nullptr, shader));
    p.end();
    EXPECT_EQ(canvas.pixel(1, 0), qRgba(100, 100, 100, 255));
}

}  // namespace
