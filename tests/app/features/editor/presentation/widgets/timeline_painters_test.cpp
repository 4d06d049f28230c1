/*
 * Runs the timeline painters on in-memory images and reads single pixels back, with no widget or
 * window involved. The tests fill a black canvas, let a painter draw through a QPainter, end it
 * and then sort pixels into loose colour bands, which tolerates small shade and antialiasing
 * differences.
 */
#include "features/editor/presentation/widgets/timeline_painters.h"

#include "core/theme/kv_theme.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

using namespace tessaro;

namespace {

QImage canvas(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::black);
    return img;
}

// The green limits overlap those of orange: (210, 125, 50) passes both, so passing one does not
// rule out the other.
bool yellowish(QRgb c) { return qRed(c) > 150 && qGreen(c) > 120 && qBlue(c) < 80; }
bool orange(QRgb c) { return qRed(c) > 200 && qGreen(c) > 60 && qGreen(c) < 130 && qBlue(c) < 60; }

}  // namespace

TEST(TimelinePainters, RulerTicksMarkersAndEnd) {
    KvTheme::DarkScope dark;
    EXPECT_EQ(TimeRulerPainter::steps(100), (std::pair<int, int>{1, 1}));
    EXPECT_EQ(TimeRulerPainter::steps(10), (std::pair<int, int>{10, 2}));
    EXPECT_EQ(TimeRulerPainter::steps(4), (std::pair<int, int>{60, 12}));

    auto img = canvas(600, 22);
    QPainter p(&img);
    // Canvas x is content x plus originX: the marker at 300 shows at 250, the end at 500 shows at
    // 450, and second 1 (100 px) at 50.
    TimeRulerPainter ruler{.originX = -50, .pixelsPerSecond = 100, .endX = 500, .markerXs = {300}};
    ruler.paint(p, QSizeF(600, 22));
    p.end();
    // A major tick at 1 s (x 50) near the bottom, none between ticks.
    EXPECT_GT(qRed(img.pixel(50, 19)), 40);
    EXPECT_EQ(qRed(img.pixel(75, 19)), 0);
    EXPECT_TRUE(yellowish(img.pixel(250, 15))) << "marker triangle";
    EXPECT_TRUE(orange(img.pixel(450, 10))) << "composition end";
    EXPECT_TRUE(orange(img.pixel(450, 21)));
    EXPECT_FALSE(ruler.needsRepaint(ruler));
    auto moved = ruler;
    moved.originX = -60;
    EXPECT_TRUE(moved.needsRepaint(ruler));
}

TEST(TimelinePainters, PlayheadHeadAndLine) {
    auto img = canvas(14, 200);
    QPainter p(&img);
    PlayheadPainter{.highlighted = true, .rulerH = 22}.paint(p, QSizeF(14, 200));
    p.end();
    EXPECT_TRUE(yellowish(img.pixel(7, 8))) << "head";
    EXPECT_TRUE(yellowish(img.pixel(7, 150))) << "line";
    EXPECT_EQ(qRed(img.pixel(1, 150)), 0);
}

TEST(TimelinePainters, KeyAtTheLayerEndSitsAtTheRightEdge) {
    // The key time counts from the layer's start: 2000 equals 3000 - 1000, so the key falls on the
    // bar's right edge.
    const auto layer = Layer::fromJson(Json{{"id", "t"}, {"type", "text"}, {"s", 1000}, {"e", 3000},
                                            {"kf", Json::array({Json{{"t", 2000}}})}});
    auto img = canvas(200, 22);
    QPainter p(&img);
    LayerBar{.item = {layer, 0, 0, "text"}}.paint(p, QSizeF(200, 22));
    p.end();
    EXPECT_TRUE(yellowish(img.pixel(195, 17))) << std::hex << img.pixel(195, 17) << " " << img.pixel(196, 16);
    EXPECT_FALSE(yellowish(img.pixel(100, 17)));
}

TEST(TimelinePainters, DisabledTileIsHatchedAndScrollbarThumb) {
    auto img = canvas(200, 56);
    QPainter p(&img);
    SegmentTile{.segment = Segment::make({.src = "a", .end = fromMs(2000), .enabled = false})}.paint(
        p, QSizeF(200, 56));
    p.end();
    int reddish = 0;
    // Counts red-tinted pixels along the middle row instead of testing fixed ones, so the hatch
    // may shift.
    for (int x = 10; x < 190; ++x) reddish += qRed(img.pixel(x, 28)) > qGreen(img.pixel(x, 28)) + 20 ? 1 : 0;
    EXPECT_GT(reddish, 10);

    auto bar = canvas(400, 7);
    QPainter q(&bar);
    // 1 % of 400 px would be a 4 px thumb; the expected 18 px one spans 382 to 400, so 385 hits it
    // and 360 misses.
    ScrollbarPainter{.position = 1, .visible = 0.01, .active = true}.paint(q, QSizeF(400, 7));
    q.end();
    EXPECT_GT(qRed(bar.pixel(385, 3)), 100) << "an 18 px thumb at the end";
    EXPECT_LT(qRed(bar.pixel(360, 3)), 100);
}
