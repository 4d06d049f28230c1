// Pinch, trackpad zoom and pan, and the three-finger tap of the drawing
// viewport, on a fake clock.
#include "features/editor/application/drawing_tool.h"
#include "features/editor/application/drawing_viewport_logic.h"
#include "toolkit/async/fake_scheduler.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tessaro::test {
namespace {

using tk::input::PointerEvent;
using tk::input::PointerKind;
using tk::input::PointerPhase;
using tk::input::TouchpadEvent;
using tk::input::TouchpadPhase;

// The view, the active tool and penDragging live outside the rig and outlast it, so the
// constructor sets all three before each scenario. The clock is declared ahead of the viewport
// logic because the logic is built from it.
struct ViewRig {
    tk::FakeScheduler clock;
    DrawingViewportLogic vp{clock};
    int taps = 0;

    ViewRig() {
        DrawingTools::activate(CanvasTool::pen);
        DrawingTools::resetView();
        penDragging = false;
        vp.setSize(QSizeF(400, 300));
        vp.onThreeFingerTap = [this] { ++taps; };
    }
    ~ViewRig() { DrawingTools::activate(CanvasTool::select); }
    void touch(PointerPhase ph, int id, QPointF p, PointerKind k = PointerKind::touch) {
        PointerEvent e;
        e.id = id;
        e.kind = k;
        e.phase = ph;
        e.position = p;
        vp.pointer(e);
    }
};

TEST(DrawingViewport, PinchClampsScaleAndPan) {
    {
        ViewRig r;
        r.touch(PointerPhase::down, 1, {190, 150});
        r.touch(PointerPhase::down, 2, {210, 150});
        r.touch(PointerPhase::move, 2, {390, 150});  // 200 / 20 = 10×
        // The fingers ask for ten times, but the zoom stops at its upper limit of 8.
        EXPECT_EQ(DrawingTools::view.zoom, 8);
    }
    {
        ViewRig r;
        DrawingTools::view = CanvasView{2, -100, -50};
        r.touch(PointerPhase::down, 1, {100, 100});
        r.touch(PointerPhase::down, 2, {300, 100});
        // The finger distance falls from 200 to 50, so the zoom would be 2 × 0.25 = 0.5. The view
        // then returns to identity, with the old pan dropped too.
        r.touch(PointerPhase::move, 2, {150, 100});  // pinch in below 1
        EXPECT_EQ(DrawingTools::view, CanvasView{});
    }
    {
        ViewRig r;  // zoomed 2× the pan stays where the content covers the viewport
        DrawingTools::view = CanvasView{2, -200, -150};
        r.touch(PointerPhase::down, 1, {100, 100});
        r.touch(PointerPhase::down, 2, {200, 100});
        // The fingers move one event at a time, so between these two events they are far more than
        // 100 apart and the zoom is pushed up. Once the second finger follows, the distance is 100
        // again and the zoom must be back at exactly 2, whatever was clamped in between.
        r.touch(PointerPhase::move, 1, {1100, 1000});
        r.touch(PointerPhase::move, 2, {1200, 1000});
        EXPECT_EQ(DrawingTools::view.zoom, 2);
        EXPECT_EQ(DrawingTools::view.dx, 0);
        EXPECT_EQ(DrawingTools::view.dy, 0);
        r.touch(PointerPhase::move, 1, {-1000, -1000});
        r.touch(PointerPhase::move, 2, {-900, -1000});
        // At zoom 2 the content measures 800 × 600 over a 400 × 300 viewport, so dx may run from
        // -400 to 0 and dy from -300 to 0.
        EXPECT_EQ(DrawingTools::view.dx, -400);
        EXPECT_EQ(DrawingTools::view.dy, -300);
    }
    {
        ViewRig r;  // no pinch while a pen drag is moving
        penDragging = true;
        r.touch(PointerPhase::down, 1, {190, 150});
        r.touch(PointerPhase::down, 2, {210, 150});
        r.touch(PointerPhase::move, 2, {390, 150});
        EXPECT_TRUE(isIdentityView(DrawingTools::view));
        // The rig's destructor leaves this flag alone, so it is cleared here for tests that run
        // later without a rig.
        penDragging = false;
    }
}

TEST(DrawingViewport, ThreeFingerTapWindowAndSlop) {
    struct Case {
        int holdMs;
        double drift;
        int taps;
    };
    // The pairs sit on both sides of each limit: 699 ms counts and 700 does not, a drift of 30
    // counts and 31 does not.
    for (const Case c : {Case{699, 0, 1}, Case{700, 0, 0}, Case{100, 31, 0}, Case{100, 30, 1}}) {
        ViewRig r;
        r.touch(PointerPhase::down, 1, {100, 100});
        r.touch(PointerPhase::down, 2, {150, 100});
        r.touch(PointerPhase::down, 3, {200, 100});
        r.clock.advance(tk::Millis{c.holdMs});
        // The drift appears only in the first finger's release, with no move event before it, so
        // the release position itself has to be checked.
        r.touch(PointerPhase::up, 1, {100, 100 + c.drift});
        r.touch(PointerPhase::up, 2, {150, 100});
        r.touch(PointerPhase::up, 3, {200, 100});
        EXPECT_EQ(r.taps, c.taps) << c.holdMs << " " << c.drift;
    }
}

TEST(DrawingViewport, TrackpadZoomsAboutPointerMouseNever) {
    ViewRig r;
    // A mouse pointer is never a pinch.
    r.touch(PointerPhase::down, 0, {10, 10}, PointerKind::mouse);
    r.touch(PointerPhase::down, 1, {50, 10}, PointerKind::mouse);
    // As touches, this would stretch the distance from 40 to 290 and zoom in.
    r.touch(PointerPhase::move, 1, {300, 10}, PointerKind::mouse);
    EXPECT_TRUE(isIdentityView(DrawingTools::view));

    auto pad = [&](TouchpadPhase ph, QPointF at, QPointF pan, double scale, bool active = true) {
        TouchpadEvent e;
        e.phase = ph;
        e.position = at;
        e.pan = pan;
        e.scale = scale;
        r.vp.touchpad(e, active);
    };
    pad(TouchpadPhase::begin, {100, 100}, {}, 1);
    // Each update's scale is a factor on top of the previous ones, not a total since the gesture
    // began.
    pad(TouchpadPhase::update, {100, 100}, {}, 1.5);
    pad(TouchpadPhase::update, {100, 100}, {}, 4.0 / 3);  // ∏ = 2
    EXPECT_NEAR(DrawingTools::view.zoom, 2, 1e-12);
    // The content point under the pointer stays there: 100 = dx + 2·100.
    EXPECT_NEAR(DrawingTools::view.dx, -100, 1e-9);
    // A NaN scale leaves the zoom alone and does not end the gesture: the next update still pans,
    // from -100 to -70.
    pad(TouchpadPhase::update, {100, 100}, {}, NAN);
    EXPECT_NEAR(DrawingTools::view.zoom, 2, 1e-12);
    pad(TouchpadPhase::update, {100, 100}, {30, 0}, 1);  // content follows the fingers
    EXPECT_NEAR(DrawingTools::view.dx, -70, 1e-9);
    pad(TouchpadPhase::end, {100, 100}, {}, 1);
    EXPECT_FALSE(r.vp.pinching());

    // Inactive, the touchpad does nothing.
    const CanvasView before = DrawingTools::view;
    pad(TouchpadPhase::begin, {100, 100}, {}, 1, false);
    // The zoom is 2 here, so a factor of 3 would give 6, below the limit of 8. An unchanged view
    // therefore can't be the work of the clamp.
    pad(TouchpadPhase::update, {100, 100}, {}, 3, false);
    EXPECT_EQ(DrawingTools::view, before);
}

TEST(DrawingViewport, OpacityThenPickedColourKeepsPickedAlpha) {
    // The order matters: the picked colour brings its own alpha byte, FF, which replaces the half
    // opacity set just before.
    const BrushSettings b = BrushSettings{}.copyWith({.opacity = 0.5}).copyWith({.color = 0xFF00FF00u});
    EXPECT_EQ(b.color, 0xFF00FF00u);
    // Alpha is one byte and can't hold exactly one half: 128 / 255 is about 0.502, hence the wide
    // tolerance.
    EXPECT_NEAR(brushOpacity(BrushSettings{}.copyWith({.opacity = 0.5})), 0.5, 0.003);
}

}  // namespace
}  // namespace tessaro::test

// The widget side: real touch events sent to a watched widget reach the logic unconsumed.
#include "features/editor/presentation/drawing/drawing_viewport.h"

#include <QPointingDevice>
#include <QTest>
#include <QWidget>

namespace tessaro::test {
namespace {

// Like the preview: takes touch sequences so Qt keeps sending them.
class TouchTaker : public QWidget {
protected:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::TouchBegin || e->type() == QEvent::TouchUpdate || e->type() == QEvent::TouchEnd) {
            e->accept();
            return true;
        }
        return QWidget::event(e);
    }
};

TEST(DrawingViewportWidget, ThreeFingerTouchTapUndoesOnce) {
    tk::FakeScheduler clock;
    DrawingTools::activate(CanvasTool::brush);
    TouchTaker w;
    w.setAttribute(Qt::WA_AcceptTouchEvents);
    w.resize(400, 300);
    // Declared after the widget, so it is destroyed first, while the widget it watches still
    // exists.
    DrawingViewport vp(&w, clock);
    int taps = 0;
    vp.onThreeFingerTap = [&] { ++taps; };
    w.show();
    // One device for the run: Qt keeps devices registered, and none is ever deleted.
    static QPointingDevice* const screen = QTest::createTouchDevice();
    // Each statement sends one touch event, when its temporary sequence is destroyed at the
    // semicolon. Fingers already down are listed as stationary so that they stay part of the
    // touch.
    QTest::touchEvent(&w, screen).press(0, {100, 100});
    QTest::touchEvent(&w, screen).stationary(0).press(1, {150, 100});
    QTest::touchEvent(&w, screen).stationary(0).stationary(1).press(2, {200, 100});
    clock.advance(tk::Millis{100});
    // All three fingers lift in a single event, 100 ms after the last press and so well inside the
    // 700 ms window; that must still count as one tap.
    QTest::touchEvent(&w, screen).release(0, {100, 100}).release(1, {150, 100}).release(2, {200, 100});
    EXPECT_EQ(taps, 1);
    DrawingTools::activate(CanvasTool::select);
}

}  // namespace
}  // namespace tessaro::test
