#pragma once

#include "toolkit/async/scheduler.h"

#include <QEvent>
#include <QPointF>
#include <Qt>
#include <optional>
#include <vector>

class QEvent;
class QPointingDevice;

// Pointer input of the dense views (timeline, preview canvas) as plain values, so the
// recognizers and the views' gesture logic can be driven by tables in tests. Qt has no gesture
// arena for mouse, touch, stylus and touchpad together; this layer is it.
namespace tk::input {

enum class PointerKind { touch, mouse, stylus, invertedStylus, trackpad, unknown };

// Which kind a device is: TouchScreen → touch, Mouse → mouse, TouchPad → trackpad, a stylus
// (or airbrush) → stylus, its eraser end → invertedStylus; no device or anything else → unknown.
PointerKind pointerKindOf(const QPointingDevice* device);
const char* pointerKindName(PointerKind k);

enum class PointerPhase { down, move, up, cancel, hover };

struct PointerEvent {
    int id = 0;  // stable per pointer while it is down; the mouse is 0
    PointerKind kind = PointerKind::mouse;
    PointerPhase phase = PointerPhase::down;
    QPointF position;        // local to the widget that received it
    QPointF globalPosition;  // screen
    // Buttons held during the event; on up, the button that was released.
    Qt::MouseButtons buttons = Qt::NoButton;
    double pressure = 1.0;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    Millis time{0};  // Scheduler clock

    bool secondary() const { return buttons.testFlag(Qt::RightButton) && !buttons.testFlag(Qt::LeftButton); }
};

// A discrete scroll (a mouse wheel, or a device that reports no phases). `delta` is the scroll
// offset change: +y scrolls down (content moves up), +x scrolls right.
struct ScrollSignal {
    QPointF position;
    QPointF delta;
    PointerKind kind = PointerKind::mouse;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    Millis time{0};
};

enum class TouchpadPhase { begin, update, end };

// A two-finger touchpad gesture: phased wheel events of a TouchPad device and the native zoom
// and rotate gestures. `pan` follows the fingers (the content moves with them), whatever the
// system's scroll direction; `scale` multiplies the zoom since the last event (1 = none).
struct TouchpadEvent {
    TouchpadPhase phase = TouchpadPhase::update;
    QPointF position;
    QPointF pan;
    double scale = 1.0;
    double rotation = 0.0;  // degrees since the last event
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    Millis time{0};
};

struct AdaptedInput {
    std::vector<PointerEvent> pointers;
    std::optional<ScrollSignal> scroll;
    std::optional<TouchpadEvent> touchpad;
    bool empty() const { return pointers.empty() && !scroll && !touchpad; }
};

// The events the adapter turns into pointers (mouse, touch, tablet), and those it turns into
// scrolls and touchpad gestures (wheel, native gesture). A dense view routes them all to its
// gesture code and accepts them: a tablet event taken is not sent again as a mouse copy, and
// touch arrives only when its beginning was accepted.
bool isPointerInput(QEvent::Type type);
bool isScrollInput(QEvent::Type type);

// Scroll offset change of a wheel event without phases: the pixel delta when the device gives
// one, else 50 px per notch. Both come from Qt positive for "scroll up/left", so both are negated.
QPointF wheelScrollDelta(QPoint pixelDelta, QPoint angleDelta);

// Turns Qt's events into the values above. One adapter per widget: it remembers the touchpad
// gesture in progress. What the widget must do for the events to arrive: set
// Qt::WA_AcceptTouchEvents for touch, accept QTabletEvent (else Qt also sends a mouse copy),
// enable mouse tracking for hover, and accept TouchBegin.
// Mouse events that Qt made from touch are dropped: the touch events carry them. Momentum wheel
// events (the system's own fling after the fingers lift) are dropped: the views fling themselves.
class PointerEventAdapter {
public:
    AdaptedInput adapt(const QEvent* event);

    // The keys held now, as the window system reports them (Alt-drag and similar may be taken by
    // the window manager, so event modifiers alone can lag).
    static Qt::KeyboardModifiers heldModifiers();

private:
    bool touchpadActive_ = false;
    Qt::MouseButtons mouseButtons_ = Qt::NoButton;
};

}  // namespace tk::input
