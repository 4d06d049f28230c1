// Renders the preview with the drawing overlay (a selected path layer with its
// anchors, a hovering four-anchor draft, a brush stroke in progress) into
// <build>/gallery/ in both themes at the default and a large interface scale.
#include "app/features/editor/presentation/canvas/canvas_fixture.h"
#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_theme.h"
#include "features/editor/presentation/canvas/preview_view.h"
#include "features/editor/presentation/drawing/drawing_surface.h"
#include "features/editor/presentation/drawing/drawing_toolbar.h"
#include "support/gallery_shot.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>

namespace tessaro::test {
namespace {

using namespace canvas_testing;
using tk::input::PointerEvent;
using tk::input::PointerKind;
using tk::input::PointerPhase;

// Renders the drawing overlay and the toolbars without an editor page and hands the images to the
// gallery check. Both tests loop over two themes and two scales, giving four images each, and
// build their widgets anew in each round because theme and scale are read from process-wide state.
// The overlay test feeds pointer events through the canvas into an attached surface; the toolbar
// test has no surface and sets the shared draft length, tool and view directly. Both put the
// shared state back at the end.
QString drawingGalleryDir() {
    const QString dir = QCoreApplication::applicationDirPath() + "/../gallery";
    QDir().mkpath(dir);
    return dir;
}

LayerPtr galleryPath() {
    ImageLayer::Fields f;
    ShapeSpec s;
    s.kind = "path";
    s.fill = 0xFF30D158;
    s.points = std::make_shared<const std::vector<PathPoint>>(std::vector<PathPoint>{
        {0, 1, {}, {}}, {0.5, 0, QPointF(0.2, 0), QPointF(0.8, 0)}, {1, 1, {}, {}}});
    s.closed = true;
    s.aspect = 0.8;
    f.shape = s;
    f.x = 0.5;
    f.y = 0.7;
    f.scale = 0.5;
    // Without entry or exit animation the layer looks the same at whatever time is rendered.
    f.anim = TextAnim{.inId = "none", .outId = "none"};
    return ImageLayer::make(common("path", 0, 5000, 1), std::move(f));
}

TEST(DrawingGallery, OverlayInBothThemesAndScales) {
    for (bool light : {false, true}) {
        for (double scale : {0.85, 1.105}) {
            KvTheme::setLight(light);
            KvScale::set(scale);
            const QString tag = QString("%1_%2").arg(light ? "light" : "dark").arg(scale, 0, 'f', 3);
            // Declared before the view and the surface, which hold on to the clock, so it is
            // destroyed after them.
            tk::FakeScheduler clock;
            tk::SchedulerOverride current(clock);
            KvTheme::DarkScope dark;  // the editor draws dark whatever the theme
            ProjectPtr p = project({text("title", "Draw here", 0.5, 0.2, 0), galleryPath()});
            Recorder rec;
            PreviewView view(clock);
            view.resize(KvScale::ipx(380), KvScale::ipx(560));
            view.setAutoFillBackground(true);
            QPalette pal = view.palette();
            pal.setColor(QPalette::Window, KvColors::timelineBg());
            view.setPalette(pal);
            view.setProject(p);
            // Captures the project and the recorder by reference. Both are declared before the
            // view and so outlive it.
            view.setCanvasProps([&](std::int64_t ms) {
                LayerCanvasProps props = rec.props(p, "path", {}, ms);
                props.tool = CanvasTool::pen;
                return props;
            });
            view.setFrameSource([] { return PreviewFrameSource{.position = 1'000'000}; });
            // Declared after the view, so it goes away before the canvas it is attached to.
            DrawingSurface surface(clock);
            surface.attach(view.canvas());
            view.show();
            view.grab();  // lays the canvas out
            // Only valid after the grab above: before the layout the canvas has no final rectangle
            // to take a scale from.
            const double k = view.canvas().logic().scale();
            // Takes frame fractions, goes through output pixels to canvas pixels and adds the
            // canvas corner.
            auto send = [&](PointerPhase ph, QPointF frac) {
                PointerEvent e;
                e.phase = ph;
                e.kind = PointerKind::mouse;
                e.buttons = ph == PointerPhase::hover ? Qt::NoButton : Qt::LeftButton;
                e.position = view.canvas().rect().topLeft() + QPointF(frac.x() * 1080 * k, frac.y() * 1920 * k);
                view.canvas().pointer(e);
            };
            // Down and up at the same point set one corner anchor. No point repeats the first one,
            // so the path does not close.
            for (QPointF f : {QPointF(0.15, 0.32), QPointF(0.45, 0.28), QPointF(0.7, 0.4), QPointF(0.55, 0.5)}) {
                send(PointerPhase::down, f);
                send(PointerPhase::up, f);
            }
            // Leaves the pointer away from the anchors, so the picture includes the hovering
            // state; the count below shows that it added nothing.
            send(PointerPhase::hover, {0.3, 0.5});
            ASSERT_EQ(surface.tool().state().draftPts.size(), 4u);
            ASSERT_TRUE(tessaro_test::galleryMatches(view.grab().toImage(), drawingGalleryDir() + "/drawing_overlay_" + tag + ".png"));
        }
    }
    // Later tests in the same process expect the dark theme and scale 1.
    KvTheme::setLight(false);
    KvScale::set(1);
}

// The pen's bar with a three-anchor draft over the brush's bar with its colour card.
TEST(DrawingGallery, ToolbarsInBothThemesAndScales) {
    for (bool light : {false, true}) {
        for (double scale : {0.85, 1.105}) {
            KvTheme::setLight(light);
            KvScale::set(scale);
            const QString tag = QString("%1_%2").arg(light ? "light" : "dark").arg(scale, 0, 'f', 3);
            tk::FakeScheduler clock;
            tk::SchedulerOverride current(clock);
            brushSettingsNotifier().setValue(BrushSettings{}.copyWith({.opacity = 0.8}));
            // No pen is running here, so the draft of three anchors exists only as this number,
            // which the pen's bar reads.
            drawingDraftLength().setValue(3);
            DrawingTools::activate(CanvasTool::pen);
            DrawingTools::view = CanvasView{2.5, -80, -60};
            QWidget host;
            host.resize(KvScale::ipx(560), KvScale::ipx(520));
            host.setAutoFillBackground(true);
            QPalette pal = host.palette();
            pal.setColor(QPalette::Window, KvColors::bg());
            host.setPalette(pal);
            // Declared after the host, so these stack widgets are destroyed first and the host
            // never tries to delete them as its children.
            QWidget top(&host), bottom(&host);
            top.setGeometry(0, 0, host.width(), KvScale::ipx(90));
            bottom.setGeometry(0, KvScale::ipx(90), host.width(), host.height() - KvScale::ipx(90));
            // The toolbars are heap objects owned by their parents, which delete them at the end
            // of the round.
            auto* pen = new DrawingToolbar(CanvasTool::pen, {}, &top);
            auto* brush = new DrawingToolbar(CanvasTool::brush, {0xFF0A84FF, 0xFFFF375F, 0xFF30D158}, &bottom);
            host.show();
            pen->place();
            // The colour card is opened before the bar is placed and the host is grabbed, so that
            // it is in the picture.
            brush->toggleColors();
            brush->place();
            ASSERT_NE(pen->control("draw-finish"), nullptr);
            ASSERT_NE(brush->colorPicker(), nullptr);
            ASSERT_TRUE(tessaro_test::galleryMatches(host.grab().toImage(), drawingGalleryDir() + "/drawing_toolbar_" + tag + ".png"));
            // Ends the round on the select tool, so the next one activates the pen from the same
            // state.
            DrawingTools::activate(CanvasTool::select);
        }
    }
    drawingDraftLength().setValue(0);
    brushSettingsNotifier().setValue(BrushSettings{});
    KvTheme::setLight(false);
    KvScale::set(1);
}

}  // namespace
}  // namespace tessaro::test
