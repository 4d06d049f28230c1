/*
 * Pins down the order and timing rules of the schedulers: microtasks before timers, timers by due
 * time and then by scheduling order, frame callbacks only on a pumped frame. Most tests use the
 * fake scheduler, where work is queued first and time then moves by explicit calls, so whole
 * sequences can be compared exactly. The last test runs the Qt scheduler on the real event loop
 * and checks only what real time can guarantee.
 */
#include "toolkit/async/fake_scheduler.h"
#include "toolkit/async/qt_scheduler.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

struct Log {
    std::vector<std::string> items;
    // The closure keeps a pointer to this Log and its own copy of the text, so the Log must
    // outlive the scheduled work.
    auto add(std::string s) {
        return [this, s] { items.push_back(s); };
    }
};

TEST(FakeSchedulerTest, RunsMicrotasksFirstThenTimersInDueOrderWithTiesInSchedulingOrder) {
    tk::FakeScheduler s;
    Log log;
    s.timer(20ms, log.add("t20"));
    s.timer(10ms, [&] {
        log.items.push_back("t10a");
        // Queued by a timer: runs before the next timer, even one due at the same time.
        s.microtask(log.add("m-from-t10a"));
        // Zero delay from inside a timer: due now, after the tie already queued.
        s.timer(0ms, log.add("t10-zero"));
    });
    s.timer(10ms, log.add("t10b"));
    s.microtask([&] {
        log.items.push_back("m1");
        s.microtask(log.add("m2"));
    });

    // No timer is due at 9 ms, but advancing still drains the microtasks, including m2, which m1
    // adds during the drain.
    s.advance(9ms);
    EXPECT_EQ(log.items, (std::vector<std::string>{"m1", "m2"}));
    // Moves from 9 to 25 ms, past the ties at 10 and the timer at 20. The zero-delay timer is
    // scheduled at 10 and due at 10, so it lands behind t10b but ahead of t20.
    s.advance(16ms);
    EXPECT_EQ(log.items, (std::vector<std::string>{"m1", "m2", "t10a", "m-from-t10a", "t10b", "t10-zero", "t20"}));
    EXPECT_EQ(s.now(), 25ms);
    EXPECT_EQ(s.pendingTimers(), 0);
}

TEST(FakeSchedulerTest, TimerSeesItsDueTimeAsNow) {
    // The clock starts at 1000 ms, which shows that delays count from the current time and not
    // from zero: 1000 + 30 = 1030.
    tk::FakeScheduler s(1000ms);
    std::vector<tk::Millis> seen;
    s.timer(30ms, [&] { seen.push_back(s.now()); });
    s.timer(70ms, [&] { seen.push_back(s.now()); });
    s.advance(100ms);
    EXPECT_EQ(seen, (std::vector<tk::Millis>{1030ms, 1070ms}));
    EXPECT_EQ(s.now(), 1100ms);
}

TEST(FakeSchedulerTest, CancelledWorkNeverRuns) {
    tk::FakeScheduler s;
    Log log;
    auto early = s.timer(5ms, log.add("early"));
    // Declared empty first, so that the earlier timer's closure can refer to a handle that is
    // assigned only afterwards.
    tk::TaskHandle later;
    // Cancelled by work due at the same time, scheduled earlier.
    s.timer(10ms, [&] { later.cancel(); });
    later = s.timer(10ms, log.add("later"));
    auto micro = s.microtask(log.add("micro"));
    auto frame = s.afterNextFrame(log.add("frame"));
    EXPECT_TRUE(early.isActive());
    early.cancel();
    micro.cancel();
    frame.cancel();
    EXPECT_FALSE(early.isActive());
    // Cancelled work leaves the queues at once, not when its turn would have come.
    EXPECT_EQ(s.pendingMicrotasks(), 0);
    EXPECT_EQ(s.pendingFrameCallbacks(), 0);

    // Time and a frame both have to pass, as a frame callback would not run on advance() alone.
    s.advance(20ms);
    s.pumpFrame();
    EXPECT_TRUE(log.items.empty());
    // Cancelling after the work ran is harmless.
    early.cancel();
}

TEST(FakeSchedulerTest, ScheduledTaskCancelsWhenDestroyed) {
    tk::FakeScheduler s;
    int runs = 0;
    {
        // A plain handle may be discarded and its work still runs; holding it as a ScopedTask ties
        // the work to this block.
        tk::ScopedTask t = s.timer(5ms, [&] { ++runs; });
        EXPECT_TRUE(t.isActive());
    }
    s.advance(10ms);
    EXPECT_EQ(runs, 0);
}

TEST(FakeSchedulerTest, PeriodicRunsEveryIntervalUntilItCancelsItself) {
    tk::FakeScheduler s;
    std::vector<tk::Millis> at;
    // Captured by reference and filled in below, so the callback can cancel the very task that is
    // running it.
    tk::TaskHandle h;
    h = s.periodic(250ms, [&] {
        at.push_back(s.now());
        if (at.size() == 3) h.cancel();
    });
    s.advance(600ms);
    EXPECT_EQ(at, (std::vector<tk::Millis>{250ms, 500ms}));
    EXPECT_TRUE(h.isActive());
    // Room for some forty more periods, from 600 ms to 10.6 s, yet only the tick at 750 ms
    // happens: cancelling from inside the callback also prevents the next arming.
    s.advance(10s);
    EXPECT_EQ(at, (std::vector<tk::Millis>{250ms, 500ms, 750ms}));
    EXPECT_FALSE(h.isActive());
    EXPECT_EQ(s.pendingTimers(), 0);
}

TEST(FakeSchedulerTest, PeriodicAndOneShotInterleaveByTime) {
    tk::FakeScheduler s;
    Log log;
    auto p = s.periodic(10ms, log.add("p"));
    s.timer(20ms, log.add("t20"));  // scheduled after the periodic's first arming, before its second
    s.timer(25ms, log.add("t25"));
    // The end of the span is included, so the third tick, due at exactly 30 ms, still runs.
    s.advance(30ms);
    EXPECT_EQ(log.items, (std::vector<std::string>{"p", "t20", "p", "t25", "p"}));
    p.cancel();
}

TEST(FakeSchedulerTest, FrameCallbacksRunOnPumpAndThoseAddedDuringAFrameWaitForTheNext) {
    tk::FakeScheduler s;
    Log log;
    s.afterNextFrame([&] {
        log.items.push_back("f1");
        s.microtask(log.add("m-from-f1"));
        s.afterNextFrame(log.add("f-next"));
    });
    s.afterNextFrame(log.add("f2"));
    s.microtask(log.add("m0"));
    // However far time moves, frame callbacks stay queued; only the microtask runs.
    s.advance(1s);
    EXPECT_EQ(log.items, (std::vector<std::string>{"m0"}));
    s.pumpFrame();
    // Microtasks are drained between two callbacks of one frame, which puts m-from-f1 ahead of f2.
    EXPECT_EQ(log.items, (std::vector<std::string>{"m0", "f1", "m-from-f1", "f2"}));
    EXPECT_EQ(s.pendingFrameCallbacks(), 1);
    s.pumpFrame();
    EXPECT_EQ(log.items.back(), "f-next");
}

TEST(FakeSchedulerTest, AdvanceToNextTimerJumpsToItsDueTime) {
    tk::FakeScheduler s;
    int runs = 0;
    s.timer(4s, [&] { ++runs; });
    // The result tells whether there was a timer to jump to, hence false below once the queue is
    // empty.
    EXPECT_TRUE(s.advanceToNextTimer());
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(s.now(), 4s);
    EXPECT_FALSE(s.advanceToNextTimer());
}

// Overrides nest like a stack: each puts back the scheduler it found, so leaving the inner block
// brings back `fake` and leaving the outer one the original. Addresses are compared because
// identity is what matters.
TEST(SchedulerTest, OverrideReplacesAndRestoresTheCurrentScheduler) {
    tk::Scheduler& original = tk::Scheduler::current();
    tk::FakeScheduler fake;
    {
        tk::SchedulerOverride o(fake);
        EXPECT_EQ(&tk::Scheduler::current(), &fake);
        tk::FakeScheduler inner;
        {
            tk::SchedulerOverride o2(inner);
            EXPECT_EQ(&tk::Scheduler::current(), &inner);
        }
        EXPECT_EQ(&tk::Scheduler::current(), &fake);
    }
    EXPECT_EQ(&tk::Scheduler::current(), &original);
}

TEST(QtSchedulerTest, RunsWorkOnTheEventLoopInOrder) {
    tk::QtScheduler s;
    Log log;
    bool done = false;
    s.timer(30ms, [&] {
        log.items.push_back("t30");
        done = true;
    });
    s.timer(0ms, log.add("t0"));
    auto cancelled = s.timer(10ms, log.add("cancelled"));
    // Cancelled before the event loop has had a turn, so the 10 ms timer can never win a race
    // against this call.
    cancelled.cancel();
    s.afterNextFrame(log.add("frame"));
    int ticks = 0;
    tk::TaskHandle periodic;
    periodic = s.periodic(5ms, [&] {
        if (++ticks == 2) periodic.cancel();
    });
    s.microtask([&] {
        log.items.push_back("m1");
        s.microtask(log.add("m2"));
    });
    EXPECT_TRUE(log.items.empty());  // nothing runs inside the call that schedules it

    // On a busy machine the event loop may come round late and run several due periods as
    // one tick, so this waits for both ticks, not for a time window; the bound only guards
    // against hanging.
    QElapsedTimer guard;
    guard.start();
    // Both conditions are needed: t30 may fire before the second tick on a slow machine, and
    // leaving then would make the tick count below fail.
    while ((!done || ticks < 2) && guard.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(done);
    // An ASSERT, since the lines below index into the list and must not run on a shorter one.
    ASSERT_GE(log.items.size(), 3u);
    EXPECT_EQ(log.items[0], "m1");
    EXPECT_EQ(log.items[1], "m2");
    // Ticks are counted but not logged, so a tick that comes after t30 cannot push it from the
    // end.
    EXPECT_EQ(log.items.back(), "t30");
    // Counted rather than placed: the order between the frame callback and the zero timer is not
    // something this test relies on.
    EXPECT_EQ(std::count(log.items.begin(), log.items.end(), "frame"), 1);
    EXPECT_EQ(std::count(log.items.begin(), log.items.end(), "t0"), 1);
    EXPECT_EQ(std::count(log.items.begin(), log.items.end(), "cancelled"), 0);
    EXPECT_EQ(ticks, 2);
    EXPECT_FALSE(periodic.isActive());
    // Only a lower bound, as real time keeps running past the due moment.
    EXPECT_GE(s.now(), 30ms);
}

}  // namespace
