/*
 * Builds Qt mouse, touch, wheel and native gesture events by hand and checks what
 * PointerEventAdapter makes of them. Its result can carry pointers, a scroll signal or a touchpad
 * gesture, and it is empty when the event is to be ignored. The adapter remembers held presses and
 * open touchpad gestures between calls, so the order of events within a test matters. Device type
 * and pointer type decide the kind of pointer.
 */
#include "toolkit/async/fake_scheduler.h"
#include "toolkit/input/pointer_event.h"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QTouchEvent>
#include <QWheelEvent>

using namespace std::chrono_literals;
using tk::input::PointerKind;
using tk::input::PointerPhase;
using tk::input::TouchpadPhase;

namespace {

// Makes a device that lives until the program ends, because events keep only a raw pointer to it.
// The vector holds unique_ptrs, so when it grows the devices themselves stay where they are and
// pointers returned earlier remain valid.
QPointingDevice* device(QInputDevice::DeviceType type,
                        QPointingDevice::PointerType pointer = QPointingDevice::PointerType::Generic) {
    static std::vector<std::unique_ptr<QPointingDevice>> keep;
    // The size is read before the push, so system ids run 100, 101, 102 and no two devices share
    // one.
    keep.push_back(std::make_unique<QPointingDevice>("test", 100 + static_cast<qint64>(keep.size()), type, pointer,
                                                     QInputDevice::Capability::Position, 10, 3));
    return keep.back().get();
}

TEST(PointerEventAdapterTest, DeviceTypesMapToPointerKinds) {
    using DT = QInputDevice::DeviceType;
    using PT = QPointingDevice::PointerType;
    EXPECT_EQ(tk::input::pointerKindOf(device(DT::Mouse)), PointerKind::mouse);
    EXPECT_EQ(tk::input::pointerKindOf(device(DT::TouchScreen, PT::Finger)), PointerKind::touch);
    EXPECT_EQ(tk::input::pointerKindOf(device(DT::TouchPad, PT::Finger)), PointerKind::trackpad);
    EXPECT_EQ(tk::input::pointerKindOf(device(DT::Stylus, PT::Pen)), PointerKind::stylus);
    // Pen and eraser have the same device type; only the pointer type tells them apart.
    EXPECT_EQ(tk::input::pointerKindOf(device(DT::Stylus, PT::Eraser)), PointerKind::invertedStylus);
    EXPECT_EQ(tk::input::pointerKindOf(device(DT::Puck, PT::Cursor)), PointerKind::unknown);
    EXPECT_EQ(tk::input::pointerKindOf(nullptr), PointerKind::unknown);
}

TEST(PointerEventAdapterTest, MousePressMoveReleaseAndDropsTouchCopies) {
    // Starting at 1000 ms shows that the time is taken from the scheduler, as the Qt event carries
    // no timestamp of its own here.
    tk::FakeScheduler s(1000ms);
    tk::SchedulerOverride o(s);
    tk::input::PointerEventAdapter a;
    auto* mouse = device(QInputDevice::DeviceType::Mouse);
    // The three points are the local, scene and global positions. The first button is the one that
    // caused the event, and the second argument is the set held after it.
    QMouseEvent press(QEvent::MouseButtonPress, {10, 20}, {10, 20}, {110, 220}, Qt::LeftButton, Qt::LeftButton,
                      Qt::ShiftModifier, mouse);
    auto in = a.adapt(&press);
    ASSERT_EQ(in.pointers.size(), 1u);
    EXPECT_EQ(in.pointers[0].phase, PointerPhase::down);
    EXPECT_EQ(in.pointers[0].kind, PointerKind::mouse);
    EXPECT_EQ(in.pointers[0].globalPosition, QPointF(110, 220));
    EXPECT_EQ(in.pointers[0].modifiers, Qt::ShiftModifier);
    EXPECT_EQ(in.pointers[0].time, 1000ms);
    // A right click during the left press adds nothing, and its release does not end the press.
    QMouseEvent right(QEvent::MouseButtonPress, {10, 20}, {10, 20}, {110, 220}, Qt::RightButton,
                      Qt::LeftButton | Qt::RightButton, Qt::NoModifier, mouse);
    EXPECT_TRUE(a.adapt(&right).empty());
    QMouseEvent rightUp(QEvent::MouseButtonRelease, {10, 20}, {10, 20}, {110, 220}, Qt::RightButton,
                        Qt::LeftButton, Qt::NoModifier, mouse);
    EXPECT_TRUE(a.adapt(&rightUp).empty());
    QMouseEvent move(QEvent::MouseMove, {15, 20}, {15, 20}, {115, 220}, Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier, mouse);
    EXPECT_EQ(a.adapt(&move).pointers.at(0).phase, PointerPhase::move);
    QMouseEvent up(QEvent::MouseButtonRelease, {15, 20}, {15, 20}, {115, 220}, Qt::LeftButton, Qt::NoButton,
                   Qt::NoModifier, mouse);
    EXPECT_EQ(a.adapt(&up).pointers.at(0).phase, PointerPhase::up);
    // The same event object is sent again, and its buttons still name the left one. It becomes a
    // hover because the adapter goes by the release it has seen, not by the buttons in the event.
    EXPECT_EQ(a.adapt(&move).pointers.at(0).phase, PointerPhase::hover);  // no press held any more

    // Qt can synthesize mouse events from touches. Such a copy names the touch screen as its
    // device and is dropped, or one touch would be counted as two pointers.
    auto* touch = device(QInputDevice::DeviceType::TouchScreen, QPointingDevice::PointerType::Finger);
    QMouseEvent copy(QEvent::MouseButtonPress, {10, 20}, {10, 20}, {110, 220}, Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier, touch);
    EXPECT_TRUE(a.adapt(&copy).empty());
}

TEST(PointerEventAdapterTest, TouchPointsBecomeSeparatePointers) {
    tk::FakeScheduler s;
    tk::SchedulerOverride o(s);
    tk::input::PointerEventAdapter a;
    auto* touch = device(QInputDevice::DeviceType::TouchScreen, QPointingDevice::PointerType::Finger);
    // Three points give two pointers: the stationary one has nothing to report, so pointers[1] is
    // the released point with id 2.
    QList<QEventPoint> points{QEventPoint(0, QEventPoint::Pressed, {10, 10}, {10, 10}),
                              QEventPoint(1, QEventPoint::Stationary, {50, 10}, {50, 10}),
                              QEventPoint(2, QEventPoint::Released, {90, 10}, {90, 10})};
    QTouchEvent e(QEvent::TouchUpdate, touch, Qt::NoModifier, points);
    auto in = a.adapt(&e);
    ASSERT_EQ(in.pointers.size(), 2u);
    EXPECT_EQ(in.pointers[0].phase, PointerPhase::down);
    EXPECT_EQ(in.pointers[0].kind, PointerKind::touch);
    EXPECT_EQ(in.pointers[1].phase, PointerPhase::up);
    EXPECT_NE(in.pointers[0].id, in.pointers[1].id);
    EXPECT_NE(in.pointers[0].id, 0);  // 0 belongs to the mouse
    // The point's own state is Updated, yet the result is a cancel: the event type takes
    // precedence.
    QTouchEvent cancel(QEvent::TouchCancel, touch, Qt::NoModifier,
                       QList<QEventPoint>{QEventPoint(0, QEventPoint::Updated, {10, 10}, {10, 10})});
    EXPECT_EQ(a.adapt(&cancel).pointers.at(0).phase, PointerPhase::cancel);
}

TEST(PointerEventAdapterTest, WheelWithoutPhaseIsAScrollSignal) {
    struct Case {
        QPoint pixel, angle;
        QPointF delta;
    };
    // Qt reports 120 angle units for a usual wheel notch, which becomes 50 px with the sign turned
    // round: -120 gives 50, 240 gives -100 and -60 gives 25. In the last case the angle alone
    // would give 50, but the pixel delta of -7 gives 7.
    const std::vector<Case> cases = {
        {{0, 0}, {0, -120}, {0, 50}},    // one notch towards the user scrolls down 50 px
        {{0, 0}, {0, 240}, {0, -100}},
        {{0, 0}, {-60, 0}, {25, 0}},
        {{0, -7}, {0, -120}, {0, 7}},    // pixel delta wins
    };
    tk::FakeScheduler s;
    tk::SchedulerOverride o(s);
    tk::input::PointerEventAdapter a;
    auto* mouse = device(QInputDevice::DeviceType::Mouse);
    for (const Case& c : cases) {
        QWheelEvent w({5, 6}, {5, 6}, c.pixel, c.angle, Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false,
                      Qt::MouseEventNotSynthesized, mouse);
        auto in = a.adapt(&w);
        ASSERT_TRUE(in.scroll.has_value());
        EXPECT_EQ(in.scroll->delta, c.delta) << c.angle.y();
        EXPECT_EQ(in.scroll->modifiers, Qt::ControlModifier);
        EXPECT_FALSE(in.touchpad.has_value());
    }
}

TEST(PointerEventAdapterTest, PhasedTouchpadWheelIsAGestureFollowingTheFingers) {
    tk::FakeScheduler s;
    tk::SchedulerOverride o(s);
    auto* pad = device(QInputDevice::DeviceType::TouchPad, QPointingDevice::PointerType::Finger);
    for (bool inverted : {false, true}) {
        // A fresh adapter for each direction, so no gesture is left open from the previous round.
        tk::input::PointerEventAdapter a;
        auto wheel = [&](Qt::ScrollPhase ph, QPoint px) {
            // The same value serves as pixel and angle delta, since only the pixel delta matters
            // for the expected pan.
            QWheelEvent w({5, 6}, {5, 6}, px, px, Qt::NoButton, Qt::NoModifier, ph, inverted,
                          Qt::MouseEventNotSynthesized, pad);
            return a.adapt(&w);
        };
        EXPECT_EQ(wheel(Qt::ScrollBegin, {0, 0}).touchpad->phase, TouchpadPhase::begin);
        auto up = wheel(Qt::ScrollUpdate, {3, -4});
        ASSERT_TRUE(up.touchpad.has_value());
        EXPECT_EQ(up.touchpad->phase, TouchpadPhase::update);
        // An inverted event already moves with the fingers and is passed on unchanged; otherwise
        // both signs are flipped, so (3, -4) becomes (-3, 4).
        EXPECT_EQ(up.touchpad->pan, inverted ? QPointF(3, -4) : QPointF(-3, 4));
        EXPECT_TRUE(wheel(Qt::ScrollMomentum, {3, 3}).empty());  // the views fling themselves
        EXPECT_EQ(wheel(Qt::ScrollEnd, {0, 0}).touchpad->phase, TouchpadPhase::end);
        // The first end closed the gesture, so a repeated one yields nothing and listeners don't
        // finish twice.
        EXPECT_TRUE(wheel(Qt::ScrollEnd, {0, 0}).empty());  // no second end
    }
}

TEST(PointerEventAdapterTest, NativeZoomGivesTouchpadScale) {
    tk::FakeScheduler s;
    tk::SchedulerOverride o(s);
    tk::input::PointerEventAdapter a;
    auto* pad = device(QInputDevice::DeviceType::TouchPad, QPointingDevice::PointerType::Finger);
    QNativeGestureEvent begin(Qt::BeginNativeGesture, pad, 2, {1, 1}, {1, 1}, {1, 1}, 0, {});
    QNativeGestureEvent zoom(Qt::ZoomNativeGesture, pad, 2, {1, 1}, {1, 1}, {1, 1}, 0.25, {});
    QNativeGestureEvent end(Qt::EndNativeGesture, pad, 2, {1, 1}, {1, 1}, {1, 1}, 0, {});
    EXPECT_EQ(a.adapt(&begin).touchpad->phase, TouchpadPhase::begin);
    auto z = a.adapt(&zoom);
    EXPECT_EQ(z.touchpad->phase, TouchpadPhase::update);
    // Qt gives the zoom as an increment, and the adapter turns it into a factor: 1 + 0.25 = 1.25.
    EXPECT_DOUBLE_EQ(z.touchpad->scale, 1.25);
    EXPECT_EQ(a.adapt(&end).touchpad->phase, TouchpadPhase::end);
}

}  // namespace
