/*
 * Checks the smaller input parts one by one: delayed drags, double taps, the choice between single
 * and double tap, velocity fitting, friction and touchpad gestures. The timed recognizers run on a
 * FakeScheduler, so limits can be probed one millisecond to either side. The velocity, friction
 * and touchpad tests pass in their times or deltas directly and need no scheduler.
 */
#include "toolkit/async/fake_scheduler.h"
#include "toolkit/input/recognizers.h"
#include "toolkit/input/velocity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using tk::input::PointerEvent;
using tk::input::PointerKind;
using tk::input::PointerPhase;

namespace {

// The id is fixed, so successive events belong to one pointer.
PointerEvent ev(PointerPhase ph, QPointF p, PointerKind k, tk::Millis t) {
    PointerEvent e;
    e.id = 1;
    e.kind = k;
    e.phase = ph;
    e.position = p;
    e.buttons = Qt::LeftButton;
    e.time = t;
    return e;
}

TEST(DelayedDragTest, MouseDragsAtOnceTouchAfterRestingAndEarlyMovementGoesToTheParent) {
    struct Case {
        PointerKind kind;
        tk::Millis rest;
        double travel;
        std::vector<std::string> expected;
        bool claimedMove;
    };
    const std::vector<std::string> full = {"start", "update", "update", "end"};
    const std::vector<Case> cases = {
        {PointerKind::mouse, 0ms, 5, full, true},
        {PointerKind::trackpad, 0ms, 5, full, true},
        {PointerKind::touch, 300ms, 40, full, true},
        {PointerKind::stylus, 300ms, 40, full, true},
        {PointerKind::unknown, 300ms, 40, full, true},
        {PointerKind::touch, 299ms, 40, {}, false},  // moved before resting: the panel scrolls
        // Within the slop until the delay ran out: the drag starts without moving.
        {PointerKind::touch, 100ms, 10, {"start", "update", "end"}, true},
    };
    for (const Case& c : cases) {
        tk::FakeScheduler s;
        tk::SchedulerOverride o(s);
        std::vector<std::string> log;
        QPointF startAt;
        tk::input::DelayedDragRecognizer r({
            [&](const PointerEvent& e) { log.push_back("start"), startAt = e.position; },
            [&](const PointerEvent&) { log.push_back("update"); },
            [&](const PointerEvent&, QPointF) { log.push_back("end"); },
            [&] { log.push_back("cancel"); },
        });
        EXPECT_TRUE(r.handle(ev(PointerPhase::down, {10, 10}, c.kind, s.now())));
        s.advance(c.rest);
        const bool claimed = r.handle(ev(PointerPhase::move, {10 + c.travel, 10}, c.kind, s.now()));
        // Runs past the delay in each case. After the early move at 299 ms this also shows that a
        // press once given up does not start a drag later.
        s.advance(300ms);
        r.handle(ev(PointerPhase::move, {20 + c.travel, 10}, c.kind, s.now()));
        r.handle(ev(PointerPhase::up, {20 + c.travel, 10}, c.kind, s.now()));
        EXPECT_EQ(claimed, c.claimedMove) << tk::input::pointerKindName(c.kind) << c.rest.count();
        EXPECT_EQ(log, c.expected) << tk::input::pointerKindName(c.kind) << " " << c.rest.count();
        if (!log.empty()) {
            // The start reports the press position, even if the pointer had moved by then.
            EXPECT_EQ(startAt, QPointF(10, 10));
        }
    }
}

TEST(DoubleTapTest, IntervalAndDistanceAreExclusiveAndAThirdTapStartsAfresh) {
    struct Case {
        tk::Millis gap;
        double dx;
        bool isDouble;
    };
    // Both limits are exclusive: a gap under 320 ms and a distance under 24 px are needed
    // together.
    for (const Case& c : std::vector<Case>{{319ms, 23, true}, {320ms, 0, false}, {0ms, 24, false}}) {
        tk::FakeScheduler s;
        tk::SchedulerOverride o(s);
        tk::input::DoubleTapDetector d;
        EXPECT_FALSE(d.registerTap({100, 100}));
        s.advance(c.gap);
        EXPECT_EQ(d.registerTap({100 + c.dx, 100}), c.isDouble) << c.gap.count() << " " << c.dx;
    }
    tk::FakeScheduler s;
    tk::SchedulerOverride o(s);
    tk::input::DoubleTapDetector d;
    std::vector<bool> seen;
    // The third tap comes only 100 ms after the second, but that one was used up by the double
    // tap, so it counts as a first tap again.
    for (int i = 0; i < 3; ++i) {
        seen.push_back(d.registerTap({0, 0}));
        s.advance(100ms);
    }
    EXPECT_EQ(seen, (std::vector<bool>{false, true, false}));
}

TEST(TapSequencerTest, SingleWaitsOutTheIntervalDoubleComesAtOnce) {
    tk::FakeScheduler s;
    tk::SchedulerOverride o(s);
    std::vector<std::string> log;
    tk::input::TapSequencer t([&](QPointF) { log.push_back("single"); }, [&](QPointF) { log.push_back("double"); });
    t.tap({0, 0});
    s.advance(319ms);
    EXPECT_TRUE(log.empty());
    s.advance(1ms);
    EXPECT_EQ(log, std::vector<std::string>{"single"});
    t.tap({0, 0});
    s.advance(100ms);
    t.tap({5, 0});
    EXPECT_EQ(log, (std::vector<std::string>{"single", "double"}));
    // Follows the double tap with no delay, yet does not join it.
    t.tap({0, 0});
    t.tap({100, 0});  // too far: the first is a single at once, the second waits
    EXPECT_EQ(log.size(), 3u);
    s.advance(1s);
    EXPECT_EQ(log, (std::vector<std::string>{"single", "double", "single", "single"}));
}

TEST(VelocityTrackerTest, FitsRecentSamplesOnly) {
    tk::input::VelocityTracker v;
    EXPECT_EQ(v.velocity(), QPointF());
    // Slow movement long ago, then 500 px/s to the left and 200 px/s down for the last 100 ms.
    v.addPosition(0ms, {0, 0});
    v.addPosition(20ms, {1, 0});
    // Runs from 100 to 200 ms while x goes from 1 to -49 and y from 0 to 20. Had the two early
    // samples counted, the result would fall short of -500 and 200.
    for (int i = 0; i <= 10; ++i) v.addPosition(tk::Millis(100 + i * 10), {1 - i * 5.0, i * 2.0});
    EXPECT_NEAR(v.velocity().x(), -500, 0.5);
    EXPECT_NEAR(v.velocity().y(), 200, 0.5);
    // The newest sample is at 200 ms, so this asks after 41 ms of rest.
    EXPECT_EQ(v.velocityAt(241ms), QPointF());  // rested longer than 40 ms
    // Accelerating: the quadratic fit reads the speed at the newest sample, not the average.
    tk::input::VelocityTracker a;
    // The average over these 100 ms is 50 px / 0.1 s = 500 px/s, half of what the fit must give.
    for (int i = 0; i <= 10; ++i) a.addPosition(tk::Millis(i * 10), {0.5 * 10000 * std::pow(i * 0.01, 2), 0});
    EXPECT_NEAR(a.velocity().x(), 1000, 1);  // x = 5000 t², v(0.1 s) = 1000
    // The length is 10000, so both parts are halved and the direction stays.
    EXPECT_EQ(tk::input::clampVelocity({6000, 8000}, 5000), QPointF(3000, 4000));
}

TEST(FrictionSimulationTest, FollowsTheClosedForm) {
    tk::input::FrictionSimulation f(0.12, 100, -1000);
    EXPECT_DOUBLE_EQ(f.x(0), 100);
    EXPECT_DOUBLE_EQ(f.dx(0), -1000);
    // The speed is multiplied by 0.12 each second: -1000 becomes -120.
    EXPECT_NEAR(f.dx(1), -120, 1e-9);
    EXPECT_NEAR(f.x(1), 100 - 1000 * (0.12 - 1) / std::log(0.12), 1e-9);
    // As time grows the power of 0.12 vanishes, leaving a resting place near -371.6.
    EXPECT_NEAR(f.finalX(), 100 + 1000 / std::log(0.12), 1e-9);
    EXPECT_LT(f.x(1), 100);
    EXPECT_FALSE(f.isDone(1));
    EXPECT_TRUE(f.isDone(10));
}

TEST(TouchpadTrackerTest, AccumulatesPanAndScaleOverOneGesture) {
    tk::input::TouchpadGestureTracker t;
    using P = tk::input::TouchpadPhase;
    // An update before any begin is ignored, and its pan does not enter the later total.
    EXPECT_FALSE(t.handle({P::update, {}, {1, 1}}).has_value());
    t.handle({P::begin, {}, {0, 0}});
    t.handle({P::update, {}, {3, 1}, 1.5});
    auto s = t.handle({P::update, {}, {2, -1}, 2.0});
    EXPECT_EQ(s->totalPan, QPointF(5, 0));
    EXPECT_EQ(s->panDelta, QPointF(2, -1));
    // Scales multiply, 1.5 * 2.0, whereas pans add up: (3, 1) + (2, -1) = (5, 0).
    EXPECT_DOUBLE_EQ(s->scale, 3.0);
    EXPECT_EQ(t.handle({P::end, {}, {}})->phase, P::end);
    EXPECT_FALSE(t.active());
}

}  // namespace
