/*
 * Translates Qt mouse, touch, tablet, wheel and native gesture events into the toolkit's own
 * pointer, scroll and touchpad records. adapt() fills one kind of record per event, or none when
 * the event adds nothing. Two things are remembered between calls: the mouse buttons held and
 * whether a touchpad gesture is open. One adapter must therefore see presses, releases and gesture
 * phases in the order they happen. Wheel events and native gestures share the touchpad flag, so
 * both can feed the same gesture.
 */
#include "toolkit/input/pointer_event.h"

#include "toolkit/input/gesture_constants.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QTouchEvent>
#include <QWheelEvent>

namespace tk::input {

PointerKind pointerKindOf(const QPointingDevice* device) {
    // Unknown is not an error: the mouse, touch, tablet and wheel branches of adapt() each replace
    // it with the usual kind for their event.
    if (!device) return PointerKind::unknown;
    switch (device->type()) {
    case QInputDevice::DeviceType::Mouse:
        return PointerKind::mouse;
    case QInputDevice::DeviceType::TouchScreen:
        return PointerKind::touch;
    case QInputDevice::DeviceType::TouchPad:
        return PointerKind::trackpad;
    case QInputDevice::DeviceType::Stylus:
    case QInputDevice::DeviceType::Airbrush:
        // Both ends of a pen share one device type; only the pointer type tells the eraser from
        // the tip.
        return device->pointerType() == QPointingDevice::PointerType::Eraser ? PointerKind::invertedStylus
                                                                             : PointerKind::stylus;
    default:
        return PointerKind::unknown;
    }
}

const char* pointerKindName(PointerKind k) {
    switch (k) {
    case PointerKind::touch: return "touch";
    case PointerKind::mouse: return "mouse";
    case PointerKind::stylus: return "stylus";
    case PointerKind::invertedStylus: return "invertedStylus";
    case PointerKind::trackpad: return "trackpad";
    case PointerKind::unknown: return "unknown";
    }
    // Reached only by a value outside the enumerators. With no default case, the compiler can warn
    // when a new kind is not handled.
    return "unknown";
}

// Pixel deltas win when present, as they are already in pixels. Otherwise 120 units make one notch
// of 50 px, and the sign is turned: an angle delta of -120 gives +50, and -60 gives +25.
QPointF wheelScrollDelta(QPoint pixelDelta, QPoint angleDelta) {
    if (!pixelDelta.isNull()) return QPointF(-pixelDelta.x(), -pixelDelta.y());
    return QPointF(-angleDelta.x() / 120.0 * kWheelNotchPixels, -angleDelta.y() / 120.0 * kWheelNotchPixels);
}

Qt::KeyboardModifiers PointerEventAdapter::heldModifiers() {
    // Asks the platform for the keys held right now, rather than the state as of the last event Qt
    // delivered.
    return QGuiApplication::queryKeyboardModifiers();
}

// Names the event types adapt() may turn into pointers. Passing this test does not promise one: a
// mouse event from a touch device, for example, yields nothing.
bool isPointerInput(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
        return true;
    default:
        return false;
    }
}

bool isScrollInput(QEvent::Type type) { return type == QEvent::Wheel || type == QEvent::NativeGesture; }

AdaptedInput PointerEventAdapter::adapt(const QEvent* event) {
    AdaptedInput out;
    if (!event) return out;
    // The scheduler's clock is used instead of the event's timestamp, so the times match those of
    // the gesture timers. All points of one touch event share this value.
    const Millis now = Scheduler::current().now();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
        const auto* e = static_cast<const QMouseEvent*>(event);
        const PointerKind kind = pointerKindOf(e->pointingDevice());
        // Touch arrives as touch events; the mouse copy Qt makes of it would double every gesture.
        if (kind == PointerKind::touch) return out;
        PointerEvent p;
        p.id = 0;
        p.kind = kind == PointerKind::unknown ? PointerKind::mouse : kind;
        p.position = e->position();
        p.globalPosition = e->globalPosition();
        p.modifiers = e->modifiers();
        p.time = now;
        if (event->type() == QEvent::MouseMove) {
            // The button state splits one Qt event type in two: a move with no button held is a
            // hover.
            p.phase = e->buttons() == Qt::NoButton ? PointerPhase::hover : PointerPhase::move;
            p.buttons = e->buttons();
            if (p.phase == PointerPhase::move && mouseButtons_ == Qt::NoButton) {
                // A press we never saw (it went to another widget): treat the move as hover.
                p.phase = PointerPhase::hover;
            }
        } else if (event->type() == QEvent::MouseButtonRelease) {
            // A release whose press was not recorded here has no pointer to end.
            if (!mouseButtons_.testFlag(e->button())) return out;
            // Only the release of the button that started the press ends the pointer.
            mouseButtons_.setFlag(e->button(), false);
            // The pointer stays down until every recorded button is up. With left and then right
            // pressed, releasing left emits nothing; releasing right emits the up.
            if (mouseButtons_ != Qt::NoButton) return out;
            p.phase = PointerPhase::up;
            // Reports the button just released, because no button is held any more at this point.
            p.buttons = e->button();
        } else {
            // A double click is a second press: the recognizers time double taps themselves.
            if (mouseButtons_ != Qt::NoButton) {
                mouseButtons_ |= e->button();
                return out;  // another button during a press adds nothing
            }
            // Recorded so that later moves count as moves and not as hovers, and so that the
            // matching release is recognised.
            mouseButtons_ = e->button();
            p.phase = PointerPhase::down;
            p.buttons = e->button();
        }
        out.pointers.push_back(p);
        return out;
    }
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
        const auto* e = static_cast<const QTouchEvent*>(event);
        const PointerKind kind = pointerKindOf(e->pointingDevice());
        for (const QEventPoint& pt : e->points()) {
            PointerEvent p;
            p.id = pt.id() + 1;  // 0 is the mouse
            p.kind = kind == PointerKind::unknown ? PointerKind::touch : kind;
            p.position = pt.position();
            p.globalPosition = pt.globalPosition();
            // A pressure of zero, as from a screen that does not measure it, counts as full
            // pressure.
            p.pressure = pt.pressure() > 0 ? pt.pressure() : 1.0;
            p.modifiers = e->modifiers();
            p.time = now;
            // Fingers have no buttons; they are reported as the left one, so a touch reads as a
            // primary press.
            p.buttons = Qt::LeftButton;
            if (event->type() == QEvent::TouchCancel) {
                // A cancel applies to each point the event lists, whatever state that point is in.
                p.phase = PointerPhase::cancel;
            } else {
                switch (pt.state()) {
                case QEventPoint::Pressed: p.phase = PointerPhase::down; break;
                case QEventPoint::Released: p.phase = PointerPhase::up; break;
                case QEventPoint::Updated: p.phase = PointerPhase::move; break;
                // This continues the loop over the points, so the push below is skipped as well.
                default: continue;  // stationary points carry nothing new
                }
            }
            out.pointers.push_back(p);
        }
        return out;
    }
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease: {
        const auto* e = static_cast<const QTabletEvent*>(event);
        PointerEvent p;
        p.id = 1000;  // one stylus at a time; kept apart from mouse and touch ids
        p.kind = pointerKindOf(e->pointingDevice());
        // A tablet event from an unrecognised device is still a pen.
        if (p.kind == PointerKind::unknown) p.kind = PointerKind::stylus;
        p.position = e->position();
        p.globalPosition = e->globalPosition();
        p.pressure = e->pressure();
        p.modifiers = e->modifiers();
        p.time = now;
        if (event->type() == QEvent::TabletPress) {
            p.phase = PointerPhase::down;
            // Some presses name no button; they become the left one, so that a down always carries
            // a button. The release below does the same.
            p.buttons = e->button() == Qt::NoButton ? Qt::LeftButton : e->button();
        } else if (event->type() == QEvent::TabletRelease) {
            p.phase = PointerPhase::up;
            p.buttons = e->button() == Qt::NoButton ? Qt::LeftButton : e->button();
        } else {
            // A pen near the surface but not touching sends moves without buttons, which count as
            // hover.
            p.phase = e->buttons() == Qt::NoButton ? PointerPhase::hover : PointerPhase::move;
            p.buttons = e->buttons();
        }
        out.pointers.push_back(p);
        return out;
    }
    case QEvent::Wheel: {
        const auto* e = static_cast<const QWheelEvent*>(event);
        const PointerKind kind = pointerKindOf(e->pointingDevice());
        const Qt::ScrollPhase phase = e->phase();
        // Momentum events follow after the fingers have lifted, so they become neither a scroll
        // nor a touchpad movement.
        if (phase == Qt::ScrollMomentum) return out;
        // Ordinary wheels send no phase. Events that have a phase but do not come from a trackpad
        // are treated as plain scrolling too.
        if (phase == Qt::NoScrollPhase || kind != PointerKind::trackpad) {
            if (phase == Qt::ScrollBegin || phase == Qt::ScrollEnd) {
                // A begin or end without movement would be an empty scroll; one that does carry a
                // delta is kept.
                if (e->pixelDelta().isNull() && e->angleDelta().isNull()) return out;
            }
            ScrollSignal s;
            s.position = e->position();
            s.delta = wheelScrollDelta(e->pixelDelta(), e->angleDelta());
            s.kind = kind == PointerKind::unknown ? PointerKind::mouse : kind;
            s.modifiers = e->modifiers();
            s.time = now;
            out.scroll = s;
            return out;
        }
        TouchpadEvent t;
        t.position = e->position();
        t.modifiers = e->modifiers();
        t.time = now;
        // Qt reports the scroll direction; the fingers went the other way unless the system
        // already inverted the deltas (natural scrolling).
        const QPointF raw = !e->pixelDelta().isNull()
                                ? QPointF(e->pixelDelta())
                                : QPointF(e->angleDelta()) / 120.0 * kWheelNotchPixels;
        // A pixel delta of (0, 10) becomes a pan of (0, -10), or stays (0, 10) when the system has
        // inverted it. The pan is set for all phases, so a begin or end can carry movement too.
        t.pan = e->inverted() ? raw : -raw;
        if (phase == Qt::ScrollBegin) {
            t.phase = TouchpadPhase::begin;
            touchpadActive_ = true;
        } else if (phase == Qt::ScrollEnd) {
            // An end with no gesture open is dropped, so each end has a begin before it.
            if (!touchpadActive_) return out;
            t.phase = TouchpadPhase::end;
            touchpadActive_ = false;
        } else {
            if (!touchpadActive_) {
                // Some stacks send no begin: open the gesture with this event's movement.
                touchpadActive_ = true;
                // The flag is set before returning, so the next event becomes an update.
                t.phase = TouchpadPhase::begin;
                out.touchpad = t;
                return out;
            }
            t.phase = TouchpadPhase::update;
        }
        out.touchpad = t;
        return out;
    }
    case QEvent::NativeGesture: {
        const auto* e = static_cast<const QNativeGestureEvent*>(event);
        TouchpadEvent t;
        t.position = e->position();
        t.modifiers = e->modifiers();
        t.time = now;
        switch (e->gestureType()) {
        case Qt::BeginNativeGesture:
            // A gesture already opened by wheel events simply goes on; a second begin would split
            // it.
            if (touchpadActive_) return out;
            touchpadActive_ = true;
            t.phase = TouchpadPhase::begin;
            break;
        case Qt::EndNativeGesture:
            if (!touchpadActive_) return out;
            // This closes the gesture for wheel events as well: a later wheel end is dropped, and
            // a later wheel update opens a new gesture.
            touchpadActive_ = false;
            t.phase = TouchpadPhase::end;
            break;
        case Qt::ZoomNativeGesture:
            // If no begin came first, this event opens the gesture and still delivers its own
            // change. Rotate and pan below work the same way.
            t.phase = touchpadActive_ ? TouchpadPhase::update : TouchpadPhase::begin;
            touchpadActive_ = true;
            // Qt gives the change since the previous event, so 0.05 becomes a factor of 1.05 and
            // -0.05 one of 0.95. It is a step, not the total scale of the gesture.
            t.scale = 1.0 + e->value();
            break;
        case Qt::RotateNativeGesture:
            t.phase = touchpadActive_ ? TouchpadPhase::update : TouchpadPhase::begin;
            touchpadActive_ = true;
            t.rotation = e->value();
            break;
        case Qt::PanNativeGesture:
            t.phase = touchpadActive_ ? TouchpadPhase::update : TouchpadPhase::begin;
            touchpadActive_ = true;
            t.pan = e->delta();
            break;
        default:
            // Other gesture types, such as smart zoom and swipe, yield nothing and leave the open
            // gesture as it is.
            return out;
        }
        out.touchpad = t;
        return out;
    }
    default:
        return out;
    }
}

}  // namespace tk::input
