// The overlay painters on QImages: anchor squares and knobs, the first-anchor
// highlight, and the draft's preview width.
#include "features/editor/presentation/drawing/drawing_painters.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>

namespace tessaro::test {
namespace {

QImage blank(int w = 120, int h = 120) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::black);
    return img;
}

// Width of the run of non-black pixels through (x, y) along a column.
int runHeight(const QImage& img, int x, int y) {
    auto lit = [&](int yy) { return yy >= 0 && yy < img.height() && qGray(img.pixel(x, yy)) > 10; };
    int top = y, bottom = y;
    while (lit(top - 1)) --top;
    while (lit(bottom + 1)) ++bottom;
    return lit(y) ? bottom - top + 1 : 0;
}

int runWidth(const QImage& img, int x, int y) {
    int w = 0;
    for (int xx = x; xx < img.width() && qGray(img.pixel(xx, y)) > 200; ++xx) ++w;
    for (int xx = x - 1; xx >= 0 && qGray(img.pixel(xx, y)) > 200; --xx) ++w;
    return w;
}

TEST(PenAnchors, SquareSizesKnobsAndHighlight) {
    for (bool coarse : {false, true}) {
        QImage img = blank();
        QPainter p(&img);
        paintPenAnchors(p, {PathPoint{60.5, 60.5, {}, {}}}, coarse);
        p.end();
        // The white core of the square, inside its hairline outline.
        const int side = runWidth(img, 60, 60);
        EXPECT_GE(side, coarse ? 9 : 6) << coarse;
        EXPECT_LE(side, coarse ? 11 : 8) << coarse;
    }
    {
        // Out-handle 0.5 px from its anchor: a line but no knob; in-handle 30 px away: a knob.
        QImage img = blank();
        QPainter p(&img);
        paintPenAnchors(p, {PathPoint{60, 60, QPointF(30, 60), QPointF(60.5, 60)}}, false);
        p.end();
        EXPECT_GT(qGray(img.pixel(30, 60)), 200);   // knob centre
        EXPECT_GT(qGray(img.pixel(45, 60)), 100);   // handle line
        EXPECT_LT(qGray(img.pixel(60, 70)), 10);
    }
    {
        QImage img = blank();
        QPainter p(&img);
        paintPenAnchors(p, {PathPoint{30, 30, {}, {}}, PathPoint{90, 90, {}, {}}}, false, 1, true);
        p.end();
        EXPECT_EQ(img.pixel(30, 30), 0xFFFFD60Au);  // the first anchor, to close on
        EXPECT_EQ(img.pixel(90, 90), 0xFF0A84FFu);  // the selected one
    }
}

TEST(DrawPainterPaint, DraftPreviewWidthFollowsScaleWithAFloor) {
    struct Case {
        double penStroke, scale;
        int minPx, maxPx;
    };
    const Case cases[] = {{2, 0.5, 1, 3}, {0.1, 1, 1, 3}, {20, 0.5, 9, 11}};
    for (const auto& c : cases) {
        DrawPainter d;
        d.settings.color = 0xFFFFFFFF;
        d.settings.penStroke = c.penStroke;
        d.scale = c.scale;
        d.draftPts = {PathPoint{10, 60.5, {}, {}}, PathPoint{110, 60.5, {}, {}}};
        QImage img = blank();
        QPainter p(&img);
        d.paint(p, img.size());
        p.end();
        const int h = runHeight(img, 60, 60);
        EXPECT_GE(h, c.minPx) << c.penStroke << " " << c.scale;
        EXPECT_LE(h, c.maxPx) << c.penStroke << " " << c.scale;
    }
}

TEST(DrawPainterPaint, BrushPreviewCoversTheStroke) {
    DrawPainter d;
    d.frame = QSizeF(120, 120);
    d.scale = 1;
    d.settings.color = 0xFFFF0000;
    d.settings.width = 0.1;  // 12 px at full pressure
    d.brushPts = {{0.2, 0.5, 1}, {0.8, 0.5, 1}};
    QImage img = blank();
    QPainter p(&img);
    d.paint(p, img.size());
    p.end();
    EXPECT_EQ(qRed(img.pixel(60, 60)), 255);
    EXPECT_EQ(qRed(img.pixel(60, 75)), 0);
}

TEST(DrawPainterPaint, CachedBrushPreviewMatchesTheWholeStroke) {
    // A long stroke grown point by point through the cached picture ends up as the whole
    // stroke drawn at once, half-transparent colour included (no darker seams).
    std::vector<std::vector<double>> pts;
    for (int i = 0; i < 300; ++i) pts.push_back({0.1 + 0.8 * i / 299.0, 0.5 + 0.3 * std::sin(i * 0.05), 1});
    DrawPainter d;
    d.frame = QSizeF(120, 120);
    d.settings.color = 0x80FF0000;
    d.settings.width = 0.05;
    BrushPreview preview;
    QImage grown = blank(), whole = blank();
    for (std::size_t n = 1; n <= pts.size(); n += 7) {
        d.brushPts.assign(pts.begin(), pts.begin() + n);
        d.preview = &preview;
        grown = blank();
        QPainter p(&grown);
        d.paint(p, grown.size());
    }
    d.brushPts = pts;
    {
        grown = blank();
        QPainter p(&grown);
        d.paint(p, grown.size());
    }
    d.preview = nullptr;
    {
        QPainter p(&whole);
        d.paint(p, whole.size());
    }
    int differing = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 120; ++x)
            if (std::abs(qRed(grown.pixel(x, y)) - qRed(whole.pixel(x, y))) > 24) ++differing;
    EXPECT_LT(differing, 30);
    EXPECT_NEAR(qRed(grown.pixel(44, 25)), 128, 8);  // on the stroke, i = 100
}

}  // namespace
}  // namespace tessaro::test
