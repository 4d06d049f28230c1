// Turns raw pointer presses on a painted editor into drags, taps and double-taps.
#pragma once

#include "toolkit/async/scheduler.h"

#include <QPointF>

#include <functional>

namespace tessaro {

// A press that travels past the slop is a drag that starts where the pointer went down;
// otherwise its release is a tap. A second press within the double-tap interval of a tap's
// release makes a double-tap at that second press. With `deferTap` a tap waits out the interval,
// so a double-click never also counts as a tap. Timing runs on the current Scheduler.
class CanvasGesture {
public:
    struct Handlers {
        std::function<void(QPointF)> onDragStart;
        std::function<void(QPointF)> onDragUpdate;
        std::function<void()> onDragEnd;
        std::function<void(QPointF)> onTap;
        std::function<void(QPointF)> onDoubleTap;
    };

    explicit CanvasGesture(Handlers h, bool deferTap = false, double slop = 1.0);

    void press(QPointF p);
    void move(QPointF p);
    void release(QPointF p);
    // A lost pointer: a running drag ends, a pending tap is dropped.
    void cancel();

    bool dragging() const { return state_ == State::dragging; }

private:
    enum class State { idle, down, dragging };
    Handlers h_;
    bool deferTap_;
    double slop_;
    State state_ = State::idle;
    QPointF downAt_;
    bool secondPress_ = false;
    QPointF secondAt_;
    tk::Millis lastTapUp_{-1'000'000};
    bool tapPending_ = false;
    tk::ScopedTask pendingTap_;
};

}  // namespace tessaro
