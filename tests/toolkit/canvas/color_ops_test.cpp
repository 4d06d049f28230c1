/*
 * Checks colour operations that change an image in place: a colour matrix, and a smaller matrix
 * followed by lookup tables. Pixels are stored premultiplied while both operations work on plain
 * colour levels, so expected values include dividing by alpha, the operation itself, and
 * multiplying by alpha again.
 */
#include "toolkit/canvas/color_ops.h"

#include <gtest/gtest.h>

namespace {

tk::ColorMatrix20 identity() {
    // Four rows of five: each row gives one output channel from red, green, blue, alpha and an
    // offset in levels of 0 to 255. The diagonal therefore sits at 0, 6, 12 and 18.
    tk::ColorMatrix20 m{};
    m[0] = m[6] = m[12] = m[18] = 1;
    return m;
}

// Builds a one-row image; the values are stored as given, so callers must pass colours already
// multiplied by alpha.
QImage pixels(std::initializer_list<QRgb> premultiplied) {
    QImage img(static_cast<int>(premultiplied.size()), 1, QImage::Format_ARGB32_Premultiplied);
    int x = 0;
    for (QRgb p : premultiplied) img.setPixel(x++, 0, p);
    return img;
}

TEST(ColorMatrixOp, WorksOnUnpremultipliedLevels) {
    QImage img = pixels({qRgba(10, 20, 30, 255), qRgba(100, 50, 0, 128), qRgba(0, 0, 0, 0)});
    const QImage before = img;
    tk::applyColorMatrix(img, identity());
    EXPECT_EQ(img, before);

    tk::ColorMatrix20 invert{-1, 0, 0, 0, 255, 0, -1, 0, 0, 255, 0, 0, -1, 0, 255, 0, 0, 0, 1, 0};
    tk::applyColorMatrix(img, invert);
    // Each channel becomes 255 minus its level: 10, 20, 30 turn into 245, 235, 225.
    EXPECT_EQ(img.pixel(0, 0), qRgba(245, 235, 225, 255));
    // half-transparent: the level 199 of (100 at alpha 128) inverts to 56, stored as 28
    EXPECT_EQ(qRed(img.pixel(1, 0)), 28);
    EXPECT_EQ(qAlpha(img.pixel(1, 0)), 128);
    EXPECT_EQ(img.pixel(2, 0), qRgba(0, 0, 0, 0));

    // the alpha row scales coverage; colour levels stay
    tk::ColorMatrix20 half = identity();
    half[18] = 0.5;
    QImage opaque = pixels({qRgba(200, 100, 50, 255)});
    tk::applyColorMatrix(opaque, half);
    // Alpha 255 * 0.5 rounds to 128. The level stays 200 but is stored as 200 * 128 / 255, about
    // 100.
    EXPECT_EQ(opaque.pixel(0, 0), qRgba(100, 50, 25, 128));

    // other formats are converted, out-of-range results clamped
    QImage rgb(1, 1, QImage::Format_RGB32);
    rgb.fill(qRgb(200, 200, 200));
    tk::ColorMatrix20 twice = identity();
    twice[0] = twice[6] = twice[12] = 2;
    tk::applyColorMatrix(rgb, twice);
    EXPECT_EQ(rgb.format(), QImage::Format_ARGB32_Premultiplied);
    // 200 * 2 = 400 is cut to 255 and must not wrap round.
    EXPECT_EQ(rgb.pixel(0, 0), qRgba(255, 255, 255, 255));
}

TEST(ColorMatrixOp, LargeImagesGiveTheSameResultInBands) {
    QImage big(1000, 300, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < big.height(); ++y) {
        // The colour depends on the position, so a band written to the wrong rows would be
        // noticed.
        for (int x = 0; x < big.width(); ++x) big.setPixel(x, y, qRgba(x % 256, y % 256, (x + y) % 256, 255));
    }
    // Red takes the blue level and blue the red one, while green and alpha pass through.
    tk::ColorMatrix20 swap{0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    const QImage before = big;
    tk::applyColorMatrix(big, swap);
    for (int y : {0, 131, 299}) {
        for (int x : {0, 500, 999}) {
            const QRgb p = before.pixel(x, y);
            EXPECT_EQ(big.pixel(x, y), qRgba(qBlue(p), qGreen(p), qRed(p), 255)) << x << "," << y;
        }
    }
    EXPECT_EQ(before.pixel(999, 299), qRgba(999 % 256, 299 % 256, (999 + 299) % 256, 255));  // the copy is untouched
}

TEST(ToneTableOp, MatrixRowsThenTables) {
    QImage tables(256, 1, QImage::Format_RGBA8888);
    // Each channel of the strip is its own table: red is inverted, green halved and blue left
    // alone.
    for (int i = 0; i < 256; ++i) tables.setPixel(i, 0, qRgba(255 - i, i / 2, i, 255));

    // Three rows of four: the weights for red, green and blue, then an offset. There is no alpha
    // row, and coverage is kept.
    const std::array<float, 12> identityRows{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    QImage img = pixels({qRgba(40, 100, 200, 255), qRgba(64, 64, 64, 128)});
    tk::applyToneTables(img, identityRows, tables);
    EXPECT_EQ(img.pixel(0, 0), qRgba(215, 50, 200, 255));
    // level 128 at half coverage: red 127, green 64, blue 128, premultiplied
    EXPECT_EQ(img.pixel(1, 0), qRgba(64, 32, 64, 128));

    // rows: red takes the blue level, offsets in 0..1 units
    const std::array<float, 12> rows{0, 0, 1, 0, 0, 1, 0, 0.5f, 0, 0, 1, 0};
    QImage two = pixels({qRgba(10, 20, 30, 255)});
    tk::applyToneTables(two, rows, tables);
    // Red looks up blue's 30 and gets 255 - 30 = 225. Green's offset of 0.5 adds about 128 levels
    // before the lookup, so 148 is halved to 74.
    EXPECT_EQ(two.pixel(0, 0), qRgba(225, (20 + 128) / 2, 30, 255));
}

}  // namespace
