// The drawing tool plugged into a real layer canvas: pointer events through
// the canvas reach the pen, edits of the selected path layer come back as
// one checkpoint and finite shapes, and the overlay paints over the cached
// layer picture without re-rendering the layers.
#include "app/features/editor/presentation/canvas/canvas_fixture.h"
#include "features/editor/presentation/canvas/layer_canvas.h"
#include "features/editor/presentation/drawing/drawing_surface.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>

namespace tessaro::test {
namespace {

using namespace canvas_testing;
using tk::input::PointerEvent;
using tk::input::PointerKind;
using tk::input::PointerPhase;

LayerPtr pathLayer(bool locked = false) {
    ImageLayer::Fields f;
    ShapeSpec s;
    s.kind = "path";
    s.points = std::make_shared<const std::vector<PathPoint>>(
        std::vector<PathPoint>{{0, 0, {}, {}}, {1, 0, {}, {}}, {1, 1, {}, {}}});
    s.closed = true;
    f.shape = s;
    f.x = 0.5;
    f.y = 0.5;
    f.scale = 0.4;
    f.anim = TextAnim{.inId = "none", .outId = "none"};
    return ImageLayer::make(common("P", 0, 5000, 0, locked ? Json{{"locked", true}} : Json::object()), std::move(f));
}

struct SurfaceRig {
    tk::FakeScheduler clock;
    tk::SchedulerOverride over{clock};
    LayerCanvas canvas{clock};
    DrawingSurface surface{clock};
    std::vector<ShapeSpec> changed;
    std::vector<ShapeSpec> added;
    int checkpoints = 0;

    explicit SurfaceRig(LayerPtr layer) {
        canvas.setRect(QRectF(0, 0, 540, 960));
        surface.attach(canvas);
        LayerCanvasProps p;
        p.project = project({layer});
        p.selectedLayer = "P";
        p.timeMs = 1000;
        p.tool = CanvasTool::pen;
        p.onCheckpoint = [this] { ++checkpoints; };
        p.onShapeChanged = [this](const LayerId&, const ShapeSpec& s) { changed.push_back(s); };
        p.onAddShape = [this](const ShapeSpec& s, double, double, double) { added.push_back(s); };
        canvas.setProps(p);
    }
    void send(PointerPhase ph, QPointF at) {
        PointerEvent e;
        e.phase = ph;
        e.kind = PointerKind::mouse;
        e.position = at;
        e.buttons = Qt::LeftButton;
        canvas.pointer(e);
    }
};

TEST(DrawingSurface, CanvasPointersDriveThePenOnTheSelectedPath) {
    SurfaceRig r(pathLayer());
    const auto pts = r.surface.tool().screenPts(PenTarget::layer);
    ASSERT_EQ(pts.size(), 3u);
    const QPointF a = pts[1].p();
    r.send(PointerPhase::down, a);
    r.send(PointerPhase::move, a + QPointF(20, 0));
    r.send(PointerPhase::move, a + QPointF(40, 0));
    r.send(PointerPhase::up, a + QPointF(40, 0));
    EXPECT_EQ(r.checkpoints, 1);
    ASSERT_EQ(r.changed.size(), 2u);
    EXPECT_GT((*r.changed.back().points)[1].x, 1.0);
    EXPECT_TRUE(r.added.empty());

    // Clicks on empty canvas draw a draft; the overlay paints over the cached layers.
    r.send(PointerPhase::down, {40, 40});
    r.send(PointerPhase::up, {40, 40});
    EXPECT_EQ(r.surface.tool().state().draftPts.size(), 1u);
    QImage img(540, 960, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::black);
    {
        QPainter p(&img);
        r.canvas.paint(p);
        r.canvas.paint(p);
    }
    EXPECT_EQ(r.canvas.layerPaints(), 1);
    EXPECT_EQ(img.pixel(40, 40), 0xFF0A84FFu);  // the selected draft anchor
}

TEST(DrawingSurface, LockedPathIsNotEditable) {
    SurfaceRig r(pathLayer(true));
    EXPECT_TRUE(r.surface.tool().screenPts(PenTarget::layer).empty());
}

}  // namespace
}  // namespace tessaro::test
