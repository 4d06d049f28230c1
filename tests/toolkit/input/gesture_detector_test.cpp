/*
 * Feeds hand-made pointer events into a gesture detector and compares the callbacks it makes with
 * an expected log. Driver stamps each event with the time of a FakeScheduler, and Recorder
 * supplies the handlers and keeps the details they receive. Time moves only when a test advances
 * the scheduler, so long presses and fling velocities come out exactly the same on each run.
 * Events sent without an advance between them share one timestamp.
 */
#include "toolkit/async/fake_scheduler.h"
#include "toolkit/input/gesture_detector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::chrono_literals;
using tk::input::PointerEvent;
using tk::input::PointerKind;
using tk::input::PointerPhase;

namespace {

// Turns callbacks into short strings, with the pointer count appended for scale events, so
// "update2" is an update with two pointers. Start and end hold the latest details, while updates
// keeps them all. The handlers capture this, so a Recorder must outlive the detector that uses
// them and must not be moved.
struct Recorder {
    std::vector<std::string> log;
    std::vector<tk::input::ScaleUpdateDetails> updates;
    tk::input::ScaleStartDetails start;
    tk::input::ScaleEndDetails end;
    tk::input::GestureHandlers handlers(bool longPress = true) {
        tk::input::GestureHandlers h;
        h.onTapUp = [this](const tk::input::TapDetails&) { log.push_back("tap"); };
        h.onSecondaryTapUp = [this](const tk::input::TapDetails&) { log.push_back("secondary"); };
        // Left unset when longPress is false, so the detector has no long press handler at all.
        if (longPress) h.onLongPressStart = [this](const tk::input::TapDetails&) { log.push_back("long"); };
        h.onScaleStart = [this](const tk::input::ScaleStartDetails& d) {
            start = d;
            log.push_back("start" + std::to_string(d.pointerCount));
        };
        h.onScaleUpdate = [this](const tk::input::ScaleUpdateDetails& d) {
            updates.push_back(d);
            log.push_back("update" + std::to_string(d.pointerCount));
        };
        h.onScaleEnd = [this](const tk::input::ScaleEndDetails& d) {
            end = d;
            log.push_back("end" + std::to_string(d.pointerCount));
        };
        return h;
    }
};

struct Driver {
    tk::FakeScheduler& s;
    tk::input::GestureDetector& g;
    PointerKind kind = PointerKind::touch;
    void send(int id, PointerPhase ph, QPointF p, Qt::MouseButtons b = Qt::LeftButton) {
        PointerEvent e;
        e.id = id;
        e.kind = kind;
        e.phase = ph;
        e.position = p;
        // The offset keeps global and local positions apart, so a mix-up of the two would show in
        // the results.
        e.globalPosition = p + QPointF(1000, 1000);
        e.buttons = b;
        e.time = s.now();
        g.handle(e);
    }
};

TEST(GestureDetectorTest, SlopDecidesBetweenTapAndPanPerPointerKind) {
    struct Case {
        PointerKind kind;
        double travel;
        std::vector<std::string> expected;
    };
    // The travels bracket two limits for each kind. For touch the tap is lost between 17.9 and
    // 18.5 px and the pan begins between 18.5 and 36.5 px; for the mouse the same happens between
    // 0.9 and 1.5 px and between 1.5 and 2.5 px. In the gap between the limits nothing is
    // reported.
    const std::vector<Case> cases = {
        {PointerKind::touch, 17.9, {"tap"}},
        {PointerKind::touch, 18.5, {}},  // tap lost, pan not yet accepted
        {PointerKind::touch, 36.5, {"start1", "update1", "end1"}},
        {PointerKind::mouse, 0.9, {"tap"}},
        {PointerKind::mouse, 1.5, {}},
        {PointerKind::mouse, 2.5, {"start1", "update1", "end1"}},
        {PointerKind::trackpad, 2.5, {"start1", "update1", "end1"}},
        {PointerKind::stylus, 18.5, {}},
    };
    for (const Case& c : cases) {
        tk::FakeScheduler s;
        tk::SchedulerOverride o(s);
        Recorder r;
        tk::input::GestureDetector g(r.handlers(false));
        Driver d{s, g, c.kind};
        d.send(1, PointerPhase::down, {100, 100});
        s.advance(16ms);
        d.send(1, PointerPhase::move, {100 + c.travel, 100});
        s.advance(16ms);
        d.send(1, PointerPhase::up, {100 + c.travel, 100});
        EXPECT_EQ(r.log, c.expected) << tk::input::pointerKindName(c.kind) << " " << c.travel;
    }
}

TEST(GestureDetectorTest, PanStartsWhereThePressWasAndReportsTravelFromThere) {
    tk::FakeScheduler s;
    tk::SchedulerOverride o(s);
    Recorder r;
    tk::input::GestureDetector g(r.handlers());
    Driver d{s, g, PointerKind::mouse};
    d.send(0, PointerPhase::down, {50, 20});
    d.send(0, PointerPhase::move, {55, 20});
    d.send(0, PointerPhase::move, {65, 22});
    d.send(0, PointerPhase::up, {65, 22});
    EXPECT_EQ(r.start.downPosition, QPointF(50, 20));
    // The focal point is where the move was accepted as a pan, while downPosition still holds the
    // press.
    EXPECT_EQ(r.start.focalPoint, QPointF(55, 20));
    ASSERT_EQ(r.updates.size(), 2u);
    // From (55, 20) to (65, 22): a delta counts from the previous event, not from the press. The
    // move that started the pan gave updates[0].
    EXPECT_EQ(r.updates[1].focalDelta, QPointF(10, 2));
    EXPECT_DOUBLE_EQ(r.updates[1].scale, 1.0);
}

TEST(GestureDetectorTest, LongPressFiresAfter500msUnlessTheTapWasLost) {
    // 10 px stays within the touch tap slop and the long press still fires; 25 px loses the tap,
    // and the long press with it, but is too short for a pan, so the log stays empty.
    for (double travel : {0.0, 10.0, 25.0}) {
        tk::FakeScheduler s;
        tk::SchedulerOverride o(s);
        Recorder r;
        tk::input::GestureDetector g(r.handlers());
        Driver d{s, g, PointerKind::touch};
        d.send(1, PointerPhase::down, {10, 10});
        d.send(1, PointerPhase::move, {10 + travel, 10});
        // Stopping 1 ms short pins the limit to exactly 500 ms.
        s.advance(499ms);
        EXPECT_TRUE(r.log.empty());
        s.advance(1ms);
        d.send(1, PointerPhase::up, {10 + travel, 10});
        // After a long press the release is no tap.
        EXPECT_EQ(r.log, travel < 18 ? std::vector<std::string>{"long"} : std::vector<std::string>{}) << travel;
    }
}

TEST(GestureDetectorTest, SecondaryPressGivesOnlySecondaryTap) {
    tk::FakeScheduler s;
    tk::SchedulerOverride o(s);
    Recorder r;
    tk::input::GestureDetector g(r.handlers());
    Driver d{s, g, PointerKind::mouse};
    d.send(0, PointerPhase::down, {10, 10}, Qt::RightButton);
    s.advance(600ms);  // no long press for the secondary button
    d.send(0, PointerPhase::up, {10, 10}, Qt::RightButton);
    d.send(0, PointerPhase::down, {10, 10}, Qt::RightButton);
    d.send(0, PointerPhase::move, {40, 10}, Qt::RightButton);  // no pan with the right button
    d.send(0, PointerPhase::up, {40, 10}, Qt::RightButton);
    // The single entry comes from the first press. The second one travels 30 px, which loses its
    // tap without starting a pan.
    EXPECT_EQ(r.log, std::vector<std::string>{"secondary"});
}

TEST(GestureDetectorTest, SecondPointerDuringPanKeepsTheGestureAndScalesContinuously) {
    tk::FakeScheduler s;
    tk::SchedulerOverride o(s);
    Recorder r;
    tk::input::GestureDetector g(r.handlers());
    Driver d{s, g, PointerKind::touch};
    d.send(1, PointerPhase::down, {100, 100});
    d.send(1, PointerPhase::move, {140, 100});  // pan accepted
    d.send(2, PointerPhase::down, {240, 100});  // spread 100 px horizontally
    d.send(2, PointerPhase::move, {340, 100});  // spread 200 px: twice
    d.send(2, PointerPhase::up, {340, 100});
    d.send(1, PointerPhase::move, {150, 100});
    d.send(1, PointerPhase::up, {150, 100});
    // The second pointer's press gives an update of its own, before that pointer has moved. The
    // end carries 2 although only one pointer was still down.
    EXPECT_EQ(r.log, (std::vector<std::string>{"start1", "update1", "update2", "update2", "update1", "end2"}));
    ASSERT_EQ(r.updates.size(), 4u);
    // The focal point jumps from (140, 100) to (190, 100) when the second pointer lands, which
    // would otherwise look like 50 px of panning.
    EXPECT_EQ(r.updates[1].focalDelta, QPointF(0, 0));  // the focal jump of a new finger is no travel
    EXPECT_DOUBLE_EQ(r.updates[2].horizontalScale, 2.0);
    // Both pointers share the same y, so there is no vertical spread to scale by.
    EXPECT_DOUBLE_EQ(r.updates[2].verticalScale, 1.0);
    EXPECT_DOUBLE_EQ(r.updates[3].scale, 2.0);  // kept after the finger lifted
    EXPECT_EQ(r.end.pointerCount, 2);
}

TEST(GestureDetectorTest, TwoFingerSpreadIsAcceptedBeforeThePanSlop) {
    tk::FakeScheduler s;
    tk::SchedulerOverride o(s);
    Recorder r;
    tk::input::GestureDetector g(r.handlers());
    Driver d{s, g, PointerKind::touch};
    d.send(1, PointerPhase::down, {100, 100});
    d.send(2, PointerPhase::down, {200, 100});
    // The focal point goes from (150, 100) to (160, 100), far below the 36 px or so that a touch
    // pan needs. The distance goes from 100 to 120 px, which is enough to accept the scale and
    // gives 120 / 100 = 1.2.
    d.send(2, PointerPhase::move, {220, 100});  // focal moves 10 px, span grows 20 px
    d.send(1, PointerPhase::up, {100, 100});
    d.send(2, PointerPhase::up, {220, 100});
    // Two pointers are lifted but the gesture ends once.
    EXPECT_EQ(r.log, (std::vector<std::string>{"start2", "update2", "end2"}));
    EXPECT_DOUBLE_EQ(r.updates[0].scale, 1.2);
}

TEST(GestureDetectorTest, FlingVelocityComesFromTheLastMovesAndStopsAfterARest) {
    for (bool rest : {false, true}) {
        tk::FakeScheduler s;
        tk::SchedulerOverride o(s);
        Recorder r;
        tk::input::GestureDetector g(r.handlers());
        Driver d{s, g, PointerKind::touch};
        d.send(1, PointerPhase::down, {0, 0});
        for (int i = 1; i <= 10; ++i) {
            s.advance(10ms);
            d.send(1, PointerPhase::move, {i * 10.0, 0});  // 1000 px/s
        }
        // The fast moves are still the latest samples, but a pause of 80 ms before the release
        // means that the finger was at rest.
        if (rest) s.advance(80ms);
        d.send(1, PointerPhase::up, {100, 0});
        if (rest) {
            EXPECT_EQ(r.end.velocity, QPointF(0, 0));
        } else {
            EXPECT_NEAR(r.end.velocity.x(), 1000, 1);
            EXPECT_NEAR(r.end.velocity.y(), 0, 1e-6);
        }
    }
}

TEST(GestureDetectorTest, CancelEndsARunningScaleWithoutTap) {
    tk::FakeScheduler s;
    tk::SchedulerOverride o(s);
    Recorder r;
    tk::input::GestureDetector g(r.handlers());
    Driver d{s, g, PointerKind::touch};
    d.send(1, PointerPhase::down, {0, 0});
    // Nothing had been accepted yet, so this cancel leaves no entry in the log. It also frees id 1
    // for the next press.
    d.send(1, PointerPhase::cancel, {0, 0});
    d.send(1, PointerPhase::down, {0, 0});
    d.send(1, PointerPhase::move, {50, 0});
    d.send(1, PointerPhase::cancel, {50, 0});
    // All three entries belong to the second press: a cancel after an accepted pan still delivers
    // an end, so a handler that saw the start can finish its work, but with zero velocity.
    EXPECT_EQ(r.log, (std::vector<std::string>{"start1", "update1", "end1"}));
    EXPECT_EQ(r.end.velocity, QPointF(0, 0));
    EXPECT_FALSE(g.active());
}

}  // namespace
