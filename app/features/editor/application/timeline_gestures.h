// The timeline's pointer logic as a plain class: which drag a press starts
// (in a fixed order of hit tests), what each step of it sends, what a tap, a
// secondary tap or long press, a wheel or touchpad gesture does, the fling,
// and whether a playhead move needs a rebuild. Every step is computed from
// the values captured at the start plus the total travel, never from the
// previous step. The widget only feeds it events and paints its state.
#pragma once

#include "features/editor/application/timeline_controllers.h"
#include "features/editor/application/timeline_hit_test.h"
#include "features/editor/application/timeline_state.h"
#include "toolkit/async/scheduler.h"
#include "toolkit/input/gesture_detector.h"
#include "toolkit/input/recognizers.h"

#include <memory>

namespace tessaro {

class TimelineGestures {
public:
    struct Hooks {
        // Something shown changed; `layout` when scroll or zoom moved.
        std::function<void(bool layout)> repaint;
        // The zoom changed (the view reports it to its zoom controller).
        std::function<void(double)> zoomChanged;
        // Keys held now; the view reads the keyboard (tests set them).
        std::function<Qt::KeyboardModifiers()> heldModifiers;
    };

    TimelineGestures(TimelineViewport& viewport, Hooks hooks);
    ~TimelineGestures();

    // The inputs and lane items of the current build; both must outlive the next event.
    void setInputs(const TimelineInputs* inputs, const std::vector<LaneItem>* items);
    void setCallbacks(TimelineCallbacks cb) { cb_ = std::move(cb); }
    const TimelineCallbacks& callbacks() const { return cb_; }
    void setViewHeight(double h) { viewH_ = h; }

    TimelineState& state() { return st_; }
    const TimelineState& state() const { return st_; }

    // ---- pointer events ----
    void onPointerDown(const tk::input::PointerEvent& e);
    void onHover(const tk::input::PointerEvent& e);
    void onExit();
    void onStart(const tk::input::ScaleStartDetails& d);
    void onUpdate(const tk::input::ScaleUpdateDetails& d);
    void onEnd(const tk::input::ScaleEndDetails& d);
    void onTap(const tk::input::TapDetails& d);
    void onContext(QPointF global, QPointF local);
    void onPointerSignal(const tk::input::ScrollSignal& s);
    void onTouchpad(const tk::input::TouchpadGestureState& t);
    // A playhead move: true when the view must rebuild.
    bool onPositionTick(Micros next);

    // ---- view moves ----
    void setScroll(double x);
    void setScrollY(double y);
    void scrubToX(double x);
    void setZoom(double z);
    void zoomAt(double factor, double fx);
    void fit(double width);
    void scrollbarJump(double fraction);
    void scrollbarDrag(double dx);
    void rulerPanStart();
    void rulerPanUpdate(QPointF delta);
    void rulerDoubleTap();
    void stopFling();
    bool flinging() const;

    // Caption text field done; a blank text changes nothing.
    void captionTextDone(std::optional<std::string> text);
    void renameDone();

    // ---- what the painter reads ----
    double originX() const;
    double playheadX() const;
    double playheadXFor(Micros t) const;
    double compEndX() const;
    std::optional<std::string> trimLabel() const;
    double insertX(std::size_t slot) const;
    // Whether the pointer hovers the playhead (free layout, no drag).
    bool hoverOnPlayhead() const;
    TimelineHitTester hitTester(const TimelineAxis& axis) const;
    double snapReachMs(double pixels) const;

private:
    const TimelineInputs& in() const { return *in_; }
    void repaint(bool layout = false);
    Qt::KeyboardModifiers held(Qt::KeyboardModifiers fromEvent) const;
    void beginEdit(int kind);
    void startWorkArea(int kind, QPointF p, double originX);
    void trimSeg();
    void planMove();
    void dragBar();
    void dragCaption();
    enum class SpanEdge { start, move, end };
    // A bar's or a caption's [s, e] in ms after the drag so far, snapped to `targets`: it stays
    // at least `minLen` long, and a move starts no later than `moveBound`.
    std::pair<std::int64_t, std::int64_t> dragSpan(SpanEdge edge, std::int64_t s, std::int64_t e, std::int64_t total,
                                                   std::int64_t minLen, std::int64_t moveBound,
                                                   const std::vector<std::int64_t>& targets);
    void dragWorkArea(double x);
    void lockSnap(std::optional<std::int64_t> target);
    std::optional<std::int64_t> snapTo(const std::vector<std::int64_t>& targets, std::int64_t v,
                                       std::int64_t reach) const;
    // Start s of an item of length len moving with start and end targets.
    std::int64_t snapMoving(const std::vector<std::int64_t>& targets, std::int64_t s, std::int64_t len,
                            std::int64_t reach, std::optional<std::int64_t>& locked) const;
    void marqueeEnd();
    void laneDropUpdate(double y);
    void laneDropEnd();
    void startFling(double velocityX);
    bool isDoubleTap(QPointF p);
    void startRename(QPointF p);
    std::int64_t segOutMs(std::size_t i) const;

    TimelineViewport& vp_;
    Hooks hooks_;
    TimelineCallbacks cb_;
    const TimelineInputs* in_ = nullptr;
    const std::vector<LaneItem>* items_ = nullptr;
    TimelineInputs empty_;
    std::vector<LaneItem> noItems_;
    TimelineState st_;
    double viewH_ = 0;
    std::optional<std::pair<tk::Millis, QPointF>> lastTap_;
    tk::ScopedTask fling_;
};

// Text of a trim in progress: new length, two spaces, signed change in seconds.
std::string timelineTrimLabel(std::int64_t nowMs, std::int64_t beforeMs);

}  // namespace tessaro
