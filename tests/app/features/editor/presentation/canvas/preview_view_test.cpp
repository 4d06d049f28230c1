// The preview box: its ratio and spring, the caption line it shows, and the
// layer picture that repaints only when what it draws changed.
#include "canvas_fixture.h"
#include "features/editor/presentation/canvas/preview_view.h"
#include "features/layers/render/layer_image_cache.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace tessaro {
namespace {

using namespace canvas_testing;

ProjectPtr sized(std::int64_t w, std::int64_t h, LayerList layers = {}) {
    EditSettings settings = EditSettings().withSize(w, h, 1080);
    return Project::make({.id = "p", .name = "Box", .settings = settings, .layers = std::move(layers)});
}

TEST(PreviewView, RatioClampsAndSprings) {
    tk::FakeScheduler clock;
    PreviewView view(clock);
    view.resize(800, 800);
    struct Case {
        std::int64_t w, h;
        double shown;
    };
    for (Case c : {Case{5000, 1000, 3.0}, Case{1000, 10000, 0.3}}) {
        PreviewView v(clock);
        v.resize(800, 800);
        v.setProject(sized(c.w, c.h));
        const QRectF box = v.boxRect();
        EXPECT_NEAR(box.width() / box.height(), c.shown, 1e-9);
        EXPECT_NEAR(box.center().x(), 400, 1e-9);
        EXPECT_NEAR(box.center().y(), 400, 1e-9);
    }
    // The first project shows at once; a new ratio springs there over 380 ms.
    view.setProject(sized(1920, 1080));
    EXPECT_NEAR(view.shownRatio(), 16.0 / 9, 1e-9);
    view.setProject(sized(1080, 1920));
    EXPECT_NEAR(view.shownRatio(), 16.0 / 9, 1e-9);
    clock.advance(tk::Millis{190});
    const double mid = view.shownRatio();
    EXPECT_LT(mid, 16.0 / 9);
    EXPECT_GT(mid, 9.0 / 16 - 0.2);
    clock.advance(tk::Millis{190});
    EXPECT_NEAR(view.shownRatio(), 9.0 / 16, 1e-9);
}

// The background's drift leaves the preview's opaque box alone: there it paints the same pixels
// whatever lies under it, at rest and zoomed in.
TEST(PreviewView, OpaqueBoxIsPaintedTheSameOverAnyBackground) {
    tk::FakeScheduler clock;
    PreviewView view(clock);
    view.resize(640, 400);
    view.setProject(sized(1920, 1080));
    for (const QTransform& zoom : {QTransform(), QTransform::fromTranslate(30, 20).scale(1.2, 1.2)}) {
        view.setViewTransform(zoom);
        const QRegion box = view.opaqueBox();
        ASSERT_FALSE(box.isEmpty());
        EXPECT_TRUE(QRegion(view.rect()).contains(box.boundingRect()));
        QImage over[2];
        const QColor under[2] = {QColor(250, 20, 20), QColor(20, 250, 250)};
        for (int i = 0; i < 2; ++i) {
            over[i] = QImage(view.size(), QImage::Format_ARGB32_Premultiplied);
            over[i].fill(under[i]);
            view.render(&over[i], QPoint(), QRegion(), QWidget::DrawChildren);
        }
        EXPECT_NE(over[0], over[1]) << "the glow and the corners show what lies under";
        for (const QRect& r : box) {
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x) ASSERT_EQ(over[0].pixel(x, y), over[1].pixel(x, y)) << x << "," << y;
        }
        // Two pixels further out, the antialiased edge already shows the background.
        const QRect outer = box.boundingRect().adjusted(-3, -3, 3, 3) & view.rect();
        bool differs = false;
        for (int x = outer.left(); x <= outer.right(); ++x) differs |= over[0].pixel(x, outer.top()) != over[1].pixel(x, outer.top());
        EXPECT_TRUE(differs || outer.top() == 0);
    }
}

TEST(CaptionOverlay, ShownSpanAndRepaintRule) {
    auto word = [](std::string src, Micros s, Micros e) {
        return makeCaptionWord({.sourceId = std::move(src), .text = "hello", .start = s, .end = e});
    };
    const std::vector<CaptionLine> lines{CaptionLine({word("a", 1'000'000, 1'500'000), word("a", 1'500'000, 2'000'000)})};
    const CaptionSettings on;
    CaptionSettings off;
    off.enabled = false;
    const std::optional<BrandSpec> brand;
    struct Case {
        std::optional<std::string> source;
        Micros at;
        const CaptionSettings* settings;
        bool shown;
    };
    const Case cases[] = {
        {"a", 1'000'000, &on, true},   {"a", 1'999'999, &on, true},
        {"a", 2'000'000, &on, false},  // exactly at the shown end
        {std::nullopt, 1'200'000, &on, false}, {"b", 1'200'000, &on, false}, {"a", 1'200'000, &off, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CaptionOverlay::build(lines, c.source, c.at, *c.settings, brand).has_value(), c.shown) << c.at;

    const auto painter = *CaptionOverlay::build(lines, std::string("a"), 1'200'000, on, brand);
    // A zero-height box paints nothing and does not fail.
    QImage img(200, 10, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    painter.paint(p, QSizeF(200, 0));
    p.end();
    EXPECT_EQ(img, [] {
        QImage e(200, 10, QImage::Format_ARGB32_Premultiplied);
        e.fill(Qt::transparent);
        return e;
    }());
    EXPECT_FALSE(painter.shouldRepaint(painter));
    CaptionOverlayPainter later = painter;
    later.position += 1;
    EXPECT_TRUE(later.shouldRepaint(painter));
    CaptionOverlayPainter otherSettings = painter;
    otherSettings.settings = &off;
    EXPECT_TRUE(otherSettings.shouldRepaint(painter));
}

TEST(LayerCanvasPicture, SelectionRepaintsWithoutTheRenderer) {
    tk::FakeScheduler clock;
    Recorder rec;
    LayerCanvas canvas(clock);
    canvas.setRect(QRectF(0, 0, 270, 480));
    ProjectPtr p = project({shape("a", 0.3, 0.3, 0.2), text("t", "Hello", 0.5, 0.7)});
    canvas.setProps(rec.props(p, "a"));
    QImage target(270, 480, QImage::Format_ARGB32_Premultiplied);
    auto paint = [&] {
        target.fill(Qt::black);
        QPainter q(&target);
        canvas.paint(q);
    };
    paint();
    EXPECT_EQ(canvas.layerPaints(), 1);
    // A new selection, hover and guides: frames change, the layer picture does not.
    canvas.setProps(rec.props(p, "t"));
    canvas.logic().pointerHover({135, 336}, CanvasPointerKind::mouse);
    paint();
    EXPECT_EQ(canvas.layerPaints(), 1);
    // A picture finishing loading bumps the cache: the layers repaint.
    int asked = 0;
    canvas.onRepaint = [&] { ++asked; };
    LayerImageCache::instance().bump();
    EXPECT_EQ(asked, 1);
    paint();
    EXPECT_EQ(canvas.layerPaints(), 2);
    // An edit of a layer repaints them too.
    canvas.setProps(rec.props(project({shape("a", 0.35, 0.3, 0.2), text("t", "Hello", 0.5, 0.7)}), "t"));
    paint();
    EXPECT_EQ(canvas.layerPaints(), 3);
    // The primary frame shows where the layer is.
    const auto rects = canvas.keyedRects();
    ASSERT_TRUE(rects.count("canvas-frame"));
    EXPECT_TRUE(rects.at("canvas-frame").contains(QPointF(135, 336)));
}

}  // namespace
}  // namespace tessaro
