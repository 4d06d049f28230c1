#pragma once

#include "toolkit/async/scheduler.h"
#include "toolkit/input/pointer_event.h"
#include "toolkit/input/velocity.h"

#include <QPointF>
#include <functional>
#include <map>

namespace tk::input {

struct TapDetails {
    QPointF position;
    QPointF globalPosition;
    PointerKind kind = PointerKind::mouse;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

struct ScaleStartDetails {
    QPointF focalPoint;        // local; where the pointers are now
    QPointF globalFocalPoint;
    QPointF downPosition;      // local; where the first pointer went down
    int pointerCount = 1;
    PointerKind kind = PointerKind::mouse;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

struct ScaleUpdateDetails {
    QPointF focalPoint;
    QPointF focalDelta;   // since the previous update
    // Ratios of the pointers' spread to the spread when the gesture started (1 with one pointer).
    // A pointer joining or leaving re-bases them, so they stay continuous.
    double scale = 1.0;
    double horizontalScale = 1.0;
    double verticalScale = 1.0;
    double rotation = 0.0;  // radians since the start, first two pointers
    int pointerCount = 1;
};

struct ScaleEndDetails {
    QPointF velocity;       // px/s of the focal point at release, limited to the fling maximum
    int pointerCount = 1;   // most pointers that took part
};

// Callbacks; leave any empty to not compete for it (no long press without onLongPressStart).
struct GestureHandlers {
    std::function<void(const TapDetails&)> onTapUp;
    std::function<void(const TapDetails&)> onSecondaryTapUp;
    std::function<void(const TapDetails&)> onLongPressStart;
    std::function<void(const ScaleStartDetails&)> onScaleStart;
    std::function<void(const ScaleUpdateDetails&)> onScaleUpdate;
    std::function<void(const ScaleEndDetails&)> onScaleEnd;
};

// The gesture arena of one dense view: tap, secondary tap, long press and scale (pan with one
// pointer, pinch with more) compete for every press; the first to claim it wins:
//  - a tap is lost once the pointer strays past the tap slop (18 px; 1 px for mouse and trackpad),
//    when a second pointer arrives, or when the long press fires;
//  - the long press fires after 500 ms on the Scheduler while the tap is still possible;
//  - the scale is accepted once the focal point travels the pan slop (36 px; 2 px precise) or the
//    spread changes by the scale slop, or at once when a second pointer arrives and moves.
//    Its start is followed at once by an update for the same move.
// A secondary (right-button) press only ever makes a secondary tap. Pointers joining or leaving a
// running scale do not end it; it ends when the last pointer lifts.
class GestureDetector {
public:
    explicit GestureDetector(GestureHandlers handlers);
    ~GestureDetector();
    GestureDetector(const GestureDetector&) = delete;
    GestureDetector& operator=(const GestureDetector&) = delete;

    void setHandlers(GestureHandlers handlers) { h_ = std::move(handlers); }
    void handle(const PointerEvent& e);
    // Drops whatever is in progress; a running scale gets its end (without velocity).
    void cancel();

    bool active() const { return !pointers_.empty(); }
    bool scaling() const { return state_ == State::started; }
    int pointerCount() const { return static_cast<int>(pointers_.size()); }

private:
    enum class State { idle, possible, started, longPressed, secondary, rejected };
    struct Pointer {
        QPointF position;
        QPointF global;
    };
    void onDown(const PointerEvent& e);
    void onMove(const PointerEvent& e);
    void onUp(const PointerEvent& e, bool cancelled);
    void onLongPressTimer();
    void rebase();
    QPointF focal() const;
    QPointF globalFocal() const;
    double span(int axis) const;  // 0 both, 1 horizontal, 2 vertical
    double angle() const;
    void startScale();
    void sendUpdate(QPointF previousFocal);

    GestureHandlers h_;
    State state_ = State::idle;
    bool tapPossible_ = false;
    std::map<int, Pointer> pointers_;
    PointerKind kind_ = PointerKind::mouse;
    Qt::KeyboardModifiers modifiers_ = Qt::NoModifier;
    QPointF downAt_, downGlobal_;
    QPointF initialFocal_;
    double baseSpan_ = 0, baseSpanX_ = 0, baseSpanY_ = 0, baseAngle_ = 0;
    double scaleBase_ = 1, scaleXBase_ = 1, scaleYBase_ = 1, rotationBase_ = 0;
    double scale_ = 1, scaleX_ = 1, scaleY_ = 1, rotation_ = 0;
    QPointF lastFocal_;
    int maxPointers_ = 0;
    VelocityTracker velocity_;
    ScopedTask longPress_;
};

}  // namespace tk::input
