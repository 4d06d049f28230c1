/*
 * Checks a colour wheel's painted disc, its mouse handling and its rendered look. The first test
 * samples pixels of the disc image and compares their strongest and weakest channels with the push
 * that the same puck position yields. The second drives a live widget through a drag and a
 * double-click, while the change callback keeps the latest value and the checkpoint callback
 * counts edits. The scale is global state, so the tests that set it put the default back at the
 * end.
 */
#include "features/effects/presentation/color_wheel.h"

#include "core/theme/kv_scale.h"
#include "support/gallery_shot.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace tessaro;

namespace {

// Index of the largest or smallest channel, 0 for red to 2 for blue; on a tie the first index
// wins.
int argOf(const std::array<double, 3>& v, bool max) {
    return static_cast<int>((max ? std::max_element(v.begin(), v.end()) : std::min_element(v.begin(), v.end())) -
                            v.begin());
}

TEST(ColorWheelDisc, HueUnderThePuckMatchesTheColourPush) {
    const double radius = 100;
    const QImage disc = colorWheelDisc(radius, QColor(0x0A, 0x0A, 0x0A), 1).toImage();
    const QPointF c(disc.width() / 2.0, disc.height() / 2.0);
    for (int k = 0; k < 12; ++k) {
        const double deg = 15 + 30 * k;  // clockwise on screen, off the primaries so no channel ties
        const double a = deg * std::numbers::pi / 180;
        // A reach of 0.9 keeps the sample inside the rim, clear of the disc's edge pixels.
        const WheelValue v{0.9 * std::cos(a), 0.9 * std::sin(a), 0};
        const QColor px = disc.pixelColor((c + QPointF(v.x * radius, v.y * radius)).toPoint());
        const std::array<double, 3> seen{px.redF(), px.greenF(), px.blueF()};
        EXPECT_EQ(argOf(seen, true), argOf(v.rgb(), true)) << deg;
        EXPECT_EQ(argOf(seen, false), argOf(v.rgb(), false)) << deg;
    }
}

TEST(ColorWheelWidget, DragPastTheRimAndDoubleClick) {
    KvScale::set(1.0);
    int checkpoints = 0;
    WheelValue last;
    ColorWheel wheel({WheelValue{0, 0, 0.25}, "Gain", "Luminance", [&](const WheelValue& v, bool) { last = v; },
                      [&] { ++checkpoints; }});
    wheel.resize(124, 200);
    wheel.show();
    (void)QTest::qWaitForWindowExposed(&wheel);
    auto* disc = wheel.disc();
    const int side = disc->width();
    ASSERT_GT(side, 10);
    const QPoint centre(side / 2, side / 2);
    QTest::mousePress(disc, Qt::LeftButton, {}, centre);
    QTest::mouseMove(disc, centre + QPoint(side / 4, 0));
    // Two whole widths from the centre is far past the rim, so x must stop at 1 while the
    // untouched luminance stays 0.25.
    QTest::mouseMove(disc, centre + QPoint(side * 2, 0));
    QTest::mouseRelease(disc, Qt::LeftButton, {}, centre + QPoint(side * 2, 0));
    EXPECT_EQ(checkpoints, 1);
    EXPECT_NEAR(last.x, 1, 1e-9);
    EXPECT_NEAR(last.y, 0, 0.02);
    EXPECT_EQ(last.lum, 0.25);

    // As Qt delivers a double-click: a click, then a press with its double-click event, a release.
    QTest::mouseClick(disc, Qt::LeftButton, {}, centre + QPoint(5, 5));
    QTest::mouseDClick(disc, Qt::LeftButton, {}, centre + QPoint(5, 5));
    QTest::mouseRelease(disc, Qt::LeftButton, {}, centre + QPoint(5, 5));
    // The whole double-click adds one checkpoint to the drag's one, and it recentres the puck but
    // keeps the luminance.
    EXPECT_EQ(checkpoints, 2);
    EXPECT_EQ(last, (WheelValue{0, 0, 0.25}));
    KvScale::set(KvScale::defaultFactor);
}

TEST(GradeGallery, RendersAWheel) {
    const QString dir = QCoreApplication::applicationDirPath() + "/../gallery";
    QDir().mkpath(dir);
    for (const double scale : {0.85, 1.105}) {
        for (const bool dark : {true, false}) {
            KvScale::set(scale);
            ColorWheel wheel({WheelValue{0.5, -0.4, 0.1}, "Gain", "Luminance", {}, {}, dark});
            wheel.resize(static_cast<int>(110 * scale), static_cast<int>(170 * scale));
            wheel.show();
            QImage img(wheel.size(), QImage::Format_ARGB32);
            img.fill(dark ? QColor(0x0A, 0x0A, 0x0A) : QColor(0xF2, 0xF2, 0xF4));
            // DrawChildren leaves out the window background, so the fill colour shows behind the
            // wheel.
            wheel.render(&img, {}, {}, QWidget::DrawChildren);
            EXPECT_TRUE(tessaro_test::galleryMatches(img, dir + QStringLiteral("/grade_wheel_widget_%1_%2.png")
                                           .arg(dark ? "dark" : "light")
                                           .arg(scale, 0, 'f', 3)));
        }
    }
    KvScale::set(KvScale::defaultFactor);
}

}  // namespace
