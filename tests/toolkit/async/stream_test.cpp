/*
 * Checks how a stream controller hands events to its listeners: later, in order, from the
 * microtask queue and never inside add(). Broadcast controllers drop what nobody hears, while the
 * plain kind stores events for its one listener. Each test adds events, flushes the fake scheduler
 * and compares what arrived. The last tests cover the listen and cancel hooks, including one that
 * removes itself while it runs.
 */
#include "toolkit/async/fake_scheduler.h"
#include "toolkit/async/stream.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

class StreamTest : public ::testing::Test {
protected:
    tk::FakeScheduler scheduler;
    // Must come after the scheduler it refers to: it is then destroyed first and never leaves a
    // dead scheduler current.
    tk::SchedulerOverride use{scheduler};
};

TEST_F(StreamTest, BroadcastDeliversLaterInOrderAndDropsEventsNobodyHears) {
    auto c = tk::StreamController<int>::broadcast();
    c.add(1);  // no listener: dropped
    std::vector<int> a, b;
    auto subA = c.stream().listen([&](int v) { a.push_back(v); });
    c.add(2);
    auto subB = c.stream().listen([&](int v) { b.push_back(v); });  // after 2 was added
    c.add(3);
    EXPECT_TRUE(a.empty());  // never inside add()
    scheduler.flushMicrotasks();
    // Who hears an event is settled when it is added, not when it is delivered: `a` joined before
    // 2, `b` only before 3, though all of it arrives in this one flush.
    EXPECT_EQ(a, (std::vector<int>{2, 3}));
    EXPECT_EQ(b, (std::vector<int>{3}));
}

TEST_F(StreamTest, CancelStopsEventsAlreadyQueued) {
    auto c = tk::StreamController<std::string>::broadcast();
    std::vector<std::string> got;
    // The type is spelled out because a lambda cannot name an `auto` variable inside its own
    // initializer. Delivery comes later, so `sub` is assigned by the time the callback cancels it.
    tk::Subscription sub = c.stream().listen([&](const std::string& v) {
        got.push_back(v);
        if (v == "stop") sub.cancel();
    });
    c.add("one");
    c.add("stop");
    c.add("after");
    {
        // This subscription ends with the block, while "x" is still queued for it; the flush below
        // must not call it.
        auto scoped = c.stream().listen([&](const std::string&) { ADD_FAILURE() << "ended listener called"; });
        c.add("x");
    }
    scheduler.flushMicrotasks();
    EXPECT_EQ(got, (std::vector<std::string>{"one", "stop"}));
    EXPECT_FALSE(c.hasListener());
}

TEST_F(StreamTest, SingleListenerKeepsEventsUntilItsListenerComesAndAllowsOnlyOne) {
    tk::StreamController<int> c;
    c.add(1);
    c.addError(std::make_exception_ptr(std::runtime_error("bad")));
    c.add(2);
    // Closed before anyone listens, yet nothing is lost: the stored events come first, in order
    // with the error among them, and "done" comes last.
    c.close();
    EXPECT_THROW(c.add(3), std::logic_error);
    std::vector<std::string> got;
    auto sub = c.stream().listen([&](int v) { got.push_back(std::to_string(v)); },
                                 [&](std::exception_ptr e) {
                                     try {
                                         std::rethrow_exception(e);
                                     } catch (const std::runtime_error& err) {
                                         got.push_back(err.what());
                                     }
                                 },
                                 [&] { got.push_back("done"); });
    // The one place is taken by `sub`, even though nothing has been delivered to it yet.
    EXPECT_THROW(c.stream().listen([](int) {}), std::logic_error);
    scheduler.flushMicrotasks();
    EXPECT_EQ(got, (std::vector<std::string>{"1", "bad", "2", "done"}));
}

TEST_F(StreamTest, ListenAndCancelHooksFollowTheFirstAndLastListener) {
    auto c = tk::StreamController<int>::broadcast();
    std::vector<std::string> hooks;
    c.setOnListen([&] { hooks.push_back("listen"); });
    c.setOnCancel([&] { hooks.push_back("cancel"); });
    auto a = c.stream().listen([](int) {});
    auto b = c.stream().listen([](int) {});
    // One listener remains, so the cancel hook must stay silent until `b` goes too.
    a.cancel();
    EXPECT_EQ(hooks, (std::vector<std::string>{"listen"}));
    b.cancel();
    EXPECT_EQ(hooks, (std::vector<std::string>{"listen", "cancel"}));

    // Closing ends every listener; a late listener to a closed broadcast stream is told it is done.
    bool doneEarly = false, doneLate = false;
    // The empty second argument leaves out the error handler.
    auto early = c.stream().listen([](int) {}, {}, [&] { doneEarly = true; });
    c.close();
    auto late = c.stream().listen([](int) {}, {}, [&] { doneLate = true; });
    scheduler.flushMicrotasks();
    EXPECT_TRUE(doneEarly);
    EXPECT_TRUE(doneLate);
    EXPECT_FALSE(c.hasListener());
}

// What a self-clearing hook holds; says when it goes. Global, so the trace outlives any closure.
std::vector<std::string> hookTrace;
// Held through a shared_ptr, so copying the closure does not copy the probe, and "captures gone"
// is noted once, when the last copy of the closure dies.
struct Probe {
    ~Probe() { hookTrace.push_back("captures gone"); }
    void note(const char* what) const { hookTrace.push_back(what); }
};

TEST_F(StreamTest, AHookThatClearsItselfRunsToItsEndBeforeItsCapturesGo) {
    for (const bool cancelHook : {false, true}) {
        SCOPED_TRACE(cancelHook ? "cancel hook" : "listen hook");
        hookTrace.clear();
        auto c = tk::StreamController<int>::broadcast();
        // The reference to the controller is weak because the controller owns the hook; a strong
        // one would form a cycle that keeps both alive.
        auto hook = [weak = c.weak(), cancelHook, probe = std::make_shared<Probe>()] {
            if (auto self = weak.lock()) cancelHook ? self->setOnCancel({}) : self->setOnListen({});
            // Reads a capture after the stored hook was replaced. That works only if the stream
            // keeps the running closure alive until the call returns, which is the point of this
            // test.
            probe->note("hook ended");  // after its own closure was cleared from the stream
        };
        if (cancelHook) {
            c.setOnCancel(std::move(hook));
        } else {
            c.setOnListen(std::move(hook));
        }
        // Listening and then cancelling fires either kind of hook, so both rounds of the loop can
        // share these steps.
        auto first = c.stream().listen([](int) {});
        first.cancel();
        EXPECT_EQ(hookTrace, (std::vector<std::string>{"hook ended", "captures gone"}));
        // A hook still in place would run again here and add to the trace; it stays at two
        // entries.
        auto again = c.stream().listen([](int) {});
        again.cancel();
        EXPECT_EQ(hookTrace.size(), 2u) << "the hook cleared itself for good";
    }
}

}  // namespace
