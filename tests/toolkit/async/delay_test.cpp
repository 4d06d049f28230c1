/*
 * Checks that coroutines sleeping in a delay or awaiting a future resume when, and only when, the
 * fake scheduler is driven. Small coroutines note each wake through pointers into the test, which
 * moves the clock or flushes microtasks and then looks at the notes. The scheduler reaches the
 * code either through an override or as an argument to the delay.
 */
#include "toolkit/async/delay.h"
#include "toolkit/async/fake_scheduler.h"
#include "toolkit/async/future.h"

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// The delays name no scheduler and use the current one, so the caller needs an override in place;
// `s` serves only to read the clock.
QCoro::Task<int> countdown(std::vector<tk::Millis>* seen, tk::Scheduler* s) {
    co_await tk::delay(100ms);
    seen->push_back(s->now());
    co_await tk::delay(250ms);
    seen->push_back(s->now());
    co_return 7;
}

TEST(DelayTest, FakeTimeDrivesCoroutines) {
    tk::FakeScheduler s;
    tk::SchedulerOverride o(s);
    std::vector<tk::Millis> seen;
    auto task = countdown(&seen, &s);
    EXPECT_FALSE(task.isReady());
    s.advance(99ms);
    EXPECT_TRUE(seen.empty());
    s.advance(1ms);
    EXPECT_EQ(seen, (std::vector<tk::Millis>{100ms}));
    // The second sleep counts from the first wake: 100 + 250 = 350 ms. The jump goes on to 1100
    // ms, yet the coroutine reads 350, because the clock stands at the due time while a timer
    // runs.
    s.advance(1s);
    EXPECT_EQ(seen, (std::vector<tk::Millis>{100ms, 350ms}));
    ASSERT_TRUE(task.isReady());
    int result = 0;
    task.then([&](int v) { result = v; });
    EXPECT_EQ(result, 7);
}

// Sleeps twice unless stopped; `*steps` counts the wakes, `*ended` is set however it ends.
QCoro::Task<> stoppableNap(tk::Scheduler* s, tk::StopToken stop, int* steps, bool* ended) {
    // A local of the coroutine frame, so its destructor reports the early co_return as well as the
    // normal end.
    struct Mark {
        bool* ended;
        ~Mark() { *ended = true; }
    } mark{ended};
    for (int i = 0; i < 2; ++i) {
        co_await tk::delay(1s, *s, stop);
        // A stopped delay returns normally instead of throwing, so the token must be asked before
        // the wake counts as a step.
        if (stop.stopRequested()) co_return;
        ++*steps;
    }
}

TEST(DelayTest, StoppingWakesTheSleeperAtOnceAndDropsItsTimer) {
    tk::FakeScheduler s;
    int steps = 0;
    // The flags live outside this block because the coroutine still writes to them while the block
    // is being left.
    bool ended = false;
    {
        tk::StopSource owner;
        auto task = stoppableNap(&s, owner.token(), &steps, &ended);
        s.advance(1s);
        EXPECT_EQ(steps, 1);
        // This is the second sleep's timer, due at 2 s.
        EXPECT_EQ(s.pendingTimers(), 1);
        EXPECT_FALSE(ended);
    }  // the owner goes away mid-sleep
    EXPECT_TRUE(ended) << "the frame ran to its end instead of waiting on a timer forever";
    EXPECT_EQ(s.pendingTimers(), 0);
    // Passes the 2 s mark where the dropped timer would have fired.
    s.advance(5s);
    EXPECT_EQ(steps, 1);
}

TEST(DelayTest, ATimerThatFiredLeavesNothingForALaterStop) {
    tk::FakeScheduler s;
    int steps = 0;
    bool ended = false;
    tk::StopSource owner;
    auto task = stoppableNap(&s, owner.token(), &steps, &ended);
    // One call covers both sleeps, including the one that starts only at 1 s.
    s.advance(2s);
    EXPECT_TRUE(ended);
    EXPECT_EQ(steps, 2);
    owner.stop();  // must not resume the finished frame again
    EXPECT_EQ(steps, 2);

    bool endedToo = false;
    int none = 0;
    auto late = stoppableNap(&s, owner.token(), &none, &endedToo);
    EXPECT_TRUE(endedToo) << "a stopped token does not sleep at all";
    EXPECT_EQ(s.pendingTimers(), 0);
}

// Takes the futures by value, so the frame keeps its own handles while suspended.
QCoro::Task<std::string> awaitBoth(tk::Future<std::string> a, tk::Future<std::string> b) {
    std::string x = co_await a;
    try {
        co_await b;
    } catch (const std::runtime_error& e) {
        x += std::string("+") + e.what();
    }
    co_return x;
}

TEST(FutureTest, AwaitersResumeInAMicrotaskWithTheValueOrTheError) {
    tk::FakeScheduler s;
    tk::SchedulerOverride o(s);
    tk::Completer<std::string> ca, cb;
    auto task = awaitBoth(ca.future(), cb.future());
    ca.complete("value");
    EXPECT_FALSE(task.isReady());  // not resumed inside complete()
    // Resumes the task as far as its second await; the error that follows needs a flush of its
    // own.
    s.flushMicrotasks();
    cb.completeError(std::make_exception_ptr(std::runtime_error("boom")));
    // A completer settles once, and an error counts: the late value is refused and "boom" stays
    // the result.
    EXPECT_THROW(cb.complete("again"), std::logic_error);
    s.flushMicrotasks();
    ASSERT_TRUE(task.isReady());
    std::string result;
    task.then([&](std::string v) { result = v; });
    EXPECT_EQ(result, "value+boom");
    EXPECT_EQ(ca.future().result(), "value");
    EXPECT_THROW(cb.future().result(), std::runtime_error);
}

}  // namespace
