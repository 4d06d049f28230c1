// The drawing widgets: the floating toolbar driven with real clicks and
// drags, and a stylus on the preview through QTabletEvents under a zoomed
// view.
#include "app/features/editor/presentation/canvas/canvas_fixture.h"
#include "core/ui/kv_slider.h"
#include "features/editor/application/drawing_tool.h"
#include "features/editor/presentation/canvas/preview_view.h"
#include "features/editor/presentation/drawing/drawing_surface.h"
#include "features/editor/presentation/drawing/drawing_toolbar.h"
#include "core/ui/color_picker.h"

#include <gtest/gtest.h>

#include <QPointingDevice>
#include <QTabletEvent>
#include <QTest>

namespace tessaro::test {
namespace {

using namespace canvas_testing;

struct ToolbarRig {
    tk::FakeScheduler clock;
    tk::SchedulerOverride over{clock};
    QWidget host;
    DrawingToolbar* bar = nullptr;

    explicit ToolbarRig(CanvasTool tool) {
        brushSettingsNotifier().setValue(BrushSettings{});
        drawingDraftLength().setValue(0);
        DrawingTools::activate(tool);
        DrawingTools::resetView();
        host.resize(600, 500);
        bar = new DrawingToolbar(tool, {0xFF112233, 0xFF445566}, &host);
        host.show();
        bar->place();
    }
    ~ToolbarRig() {
        DrawingTools::activate(CanvasTool::select);
        brushSettingsNotifier().setValue(BrushSettings{});
        drawingDraftLength().setValue(0);
    }
    static void dragSlider(QWidget* w, double from, double to) {
        auto* s = static_cast<KvSlider*>(w);
        const QRect strip = s->stripRect();
        auto at = [&](double f) { return QPoint(strip.left() + int(f * strip.width()), strip.center().y()); };
        QTest::mousePress(s, Qt::LeftButton, {}, at(from));
        QMouseEvent move(QEvent::MouseMove, QPointF(at(to)), s->mapToGlobal(QPointF(at(to))), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(s, &move);
    }
};

TEST(DrawingToolbarWidget, RowFollowsToolDraftAndViewInPlace) {
    ToolbarRig r(CanvasTool::pen);
    using Keys = std::vector<std::string>;
    EXPECT_EQ(r.bar->shownKeys(), (Keys{"draw-size", "draw-color", "draw-opacity"}));
    QWidget* size = r.bar->control("draw-size");
    ASSERT_NE(size, nullptr);

    // The path buttons come with the draft, each through its own command.
    drawingDraftLength().setValue(3);
    EXPECT_EQ(r.bar->shownKeys(),
              (Keys{"draw-size", "draw-color", "draw-opacity", "draw-close", "draw-cancel", "draw-finish"}));
    std::vector<PenCommand> sent;
    auto sub = DrawingTools::commands().listen([&](const PenCommand& c) { sent.push_back(c); });
    for (const char* key : {"draw-close", "draw-cancel", "draw-finish"}) {
        QWidget* w = r.bar->control(key);
        ASSERT_NE(w, nullptr) << key;
        ASSERT_TRUE(w->isVisible()) << key;
        QTest::mouseClick(w, Qt::LeftButton);
    }
    r.clock.flushMicrotasks();
    QCoreApplication::processEvents();
    EXPECT_EQ(sent, (std::vector<PenCommand>{PenCommand::close, PenCommand::cancel, PenCommand::finish}));

    // Dragging the size slider writes the pen stroke at once and keeps the same slider.
    ToolbarRig::dragSlider(size, 0, 0.5);
    const double stroke = brushSettingsNotifier().value().penStroke;
    EXPECT_GT(stroke, 20);
    EXPECT_LT(stroke, 40);
    EXPECT_EQ(r.bar->control("draw-size"), size);
    QTest::mouseRelease(size, Qt::LeftButton);

    // The brush shows its own size range and the smoothing; the zoom label resets the view.
    r.bar->setTool(CanvasTool::brush);
    DrawingTools::view = CanvasView{2, -100, -50};
    r.bar->refresh();
    EXPECT_EQ(r.bar->shownKeys(), (Keys{"draw-size", "draw-color", "draw-opacity", "draw-smoothing", "draw-zoom"}));
    EXPECT_NEAR(static_cast<KvSlider*>(r.bar->control("draw-size"))->value(), 0.02 * 1080, 1e-9);
    QTest::mouseClick(r.bar->control("draw-zoom"), Qt::LeftButton);
    EXPECT_EQ(DrawingTools::view, CanvasView{});
    EXPECT_EQ(r.bar->control("draw-zoom"), nullptr);
    // Centred at the top, 8 px down.
    EXPECT_EQ(r.bar->y(), 8);
    EXPECT_NEAR(r.bar->x() + r.bar->width() / 2.0, 300, 1);
}

TEST(DrawingToolbarWidget, ColourCardPickReplacesTheOpacity) {
    ToolbarRig r(CanvasTool::brush);
    EXPECT_EQ(r.bar->colorPicker(), nullptr);
    QTest::mouseClick(r.bar->control("draw-color"), Qt::LeftButton);
    ASSERT_TRUE(r.bar->colorsShown());
    KvColorPicker* picker = r.bar->colorPicker();
    ASSERT_NE(picker, nullptr);
    // The project's palette is offered as swatches.
    const auto& shown = picker->shownSwatches();
    EXPECT_NE(std::find(shown.begin(), shown.end(), Argb(0xFF445566)), shown.end());

    ToolbarRig::dragSlider(r.bar->control("draw-opacity"), 0.95, 0.5);
    QTest::mouseRelease(r.bar->control("draw-opacity"), Qt::LeftButton);
    const Argb half = brushSettingsNotifier().value().color;
    EXPECT_LT(qAlpha(half), 200);
    EXPECT_EQ(half & 0x00FFFFFFu, 0x00FFD60Au);
    picker->choose(0xFF00FF00);
    EXPECT_EQ(brushSettingsNotifier().value().color, 0xFF00FF00u);

    QTest::mouseClick(r.bar->control("draw-color"), Qt::LeftButton);
    EXPECT_FALSE(r.bar->colorsShown());
    EXPECT_EQ(r.bar->colorPicker(), nullptr);
}

// A stylus through QTabletEvents on a preview zoomed 2x and panned: points land where the
// pen touched the zoomed picture, each carries its smoothed pressure, and each is taken once.
TEST(DrawingStylus, TabletEventsUnderAZoomedView) {
    tk::FakeScheduler clock;
    tk::SchedulerOverride over(clock);
    DrawingTools::activate(CanvasTool::brush);
    ProjectPtr p = project({});
    Recorder rec;
    std::vector<ShapeSpec> added;
    BrushSettings brush;
    brush.smoothing = 0.5;
    PreviewView view(clock);
    view.resize(540, 960);
    view.setProject(p);
    view.setCanvasProps([&](std::int64_t ms) {
        LayerCanvasProps props = rec.props(p, {}, {}, ms);
        props.tool = CanvasTool::brush;
        props.brush = brush;
        props.onAddShape = [&](const ShapeSpec& s, double, double, double) { added.push_back(s); };
        return props;
    });
    view.setFrameSource([] { return PreviewFrameSource{.position = 1'000'000}; });
    DrawingSurface surface(clock);
    surface.attach(view.canvas());
    view.show();
    const QRectF box = view.boxRect();
    ASSERT_GT(box.height(), 300);
    // Canvas point c shows at (-100, -50) + 2c.
    view.setViewTransform(QTransform(2, 0, 0, 2, -100, -50));

    QPointingDevice stylus("test stylus", 4242, QInputDevice::DeviceType::Stylus, QPointingDevice::PointerType::Pen,
                           QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 3);
    const double pressures[] = {0.3, 0.5, 0.7, 0.9, 1.0};
    const int n = int(std::size(pressures));
    int accepted = 0;
    for (int i = 0; i < n; ++i) {
        const QEvent::Type type = i == 0 ? QEvent::TabletPress : i == n - 1 ? QEvent::TabletRelease : QEvent::TabletMove;
        // Canvas x from 100 to 180, y 200: far enough apart that every point is kept.
        const QPointF canvasAt = box.topLeft() + QPointF(100 + 20 * i, 200);
        const QPointF at = QPointF(-100, -50) + 2 * canvasAt;
        QTabletEvent e(type, &stylus, at, view.mapToGlobal(at), pressures[i], 0, 0, 0, 0, 0, Qt::NoModifier,
                       type == QEvent::TabletMove ? Qt::NoButton : Qt::LeftButton,
                       type == QEvent::TabletRelease ? Qt::NoButton : Qt::LeftButton);
        QApplication::sendEvent(&view, &e);
        accepted += e.isAccepted();
        if (i == 0) {
            // Frame fractions of the point under the pen on the unzoomed canvas.
            const auto& live = surface.tool().state().brushPts;
            const QSizeF out = view.canvas().logic()._out();
            const double k = view.canvas().logic().scale();
            ASSERT_EQ(live.size(), 1u);
            EXPECT_NEAR(live[0][0], 100 / k / out.width(), 1e-9);
            EXPECT_NEAR(live[0][1], 200 / k / out.height(), 1e-9);
        }
    }
    EXPECT_EQ(accepted, n);  // taken, so Qt sends no mouse copies
    ASSERT_EQ(added.size(), 1u);
    const auto& pts = *added[0].brush;
    ASSERT_EQ(int(pts.size()), n);
    const double alpha = 1 - 0.85 * brush.smoothing;
    double expect = pressures[0];
    EXPECT_NEAR(pts[0][2], expect, 1e-12);
    for (int i = 1; i < n; ++i) {
        expect += (pressures[i] - expect) * alpha;
        EXPECT_NEAR(pts[i][2], expect, 1e-12) << i;
    }
    DrawingTools::activate(CanvasTool::select);
}

}  // namespace
}  // namespace tessaro::test
