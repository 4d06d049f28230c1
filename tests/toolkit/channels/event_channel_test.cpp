/*
 * Drives both ends of an event channel in one process: Producer serves the platform end and
 * Received records what the app end hears. A listen travels to Producer, which stores the sink it
 * is given, and whatever is sent into that sink comes back to the listener through the event loop.
 * Delivery is therefore awaited with spinUntil rather than checked straight after a send. Both
 * recorders hand out callbacks that hold a raw this pointer, so they are declared before the
 * subscriptions that use them.
 */
#include "toolkit/channels/event_channel.h"

#include <gtest/gtest.h>

#include <thread>

#include "channel_test_util.h"

using namespace tk;
using tk::testing::drainEvents;
using tk::testing::onUiThread;
using tk::testing::spinUntil;

namespace {

// A platform-side stream that records what App asked for.
struct Producer {
    // Set by an accepted listen and cleared by a cancel, so a non-null value tells a test that the
    // stream is open.
    std::shared_ptr<EventSink> sink;
    std::vector<std::string> calls;
    EncodableValue listenArgs;
    // When set, a listen is refused with this error.
    std::optional<StreamHandlerError> listenError;

    // The callbacks capture this, so the Producer must stay in place for as long as the handler
    // can be called.
    std::shared_ptr<StreamHandler> handler() {
        return std::make_shared<StreamHandlerFunctions>(
            [this](const EncodableValue& args, std::shared_ptr<EventSink> s) {
                calls.push_back("listen");
                listenArgs = args;
                // Leaves before the sink is stored: a refused listen still shows up in calls, but
                // sink stays null.
                if (listenError) return listenError;
                sink = std::move(s);
                return noStreamError();
            },
            [this](const EncodableValue&) {
                calls.push_back("cancel");
                // Drops only this reference; a test that copied the pointer can go on sending into
                // the cancelled stream.
                sink.reset();
                return noStreamError();
            });
    }
};

struct Received {
    std::vector<EncodableValue> events;
    std::vector<std::string> errors;
    int done = 0;
    // One event or error delivered off the UI thread clears this for good.
    bool allOnUi = true;

    EventListener listener() {
        return {
            .onEvent = [this](const EncodableValue& v) { allOnUi &= onUiThread(); events.push_back(v); },
            .onError = [this](const PlatformError& e) { allOnUi &= onUiThread(); errors.push_back(e.code()); },
            .onDone = [this] { ++done; },
        };
    }
};

TEST(EventChannel, ListenReceiveCancelAndDrop) {
    LocalMessengerPair pair;
    Producer producer;
    EventChannel platformSide("kalvio/engine/progress", pair.platform());
    platformSide.setStreamHandler(producer.handler());
    EventChannel appSide("kalvio/engine/progress", pair.app());

    Received got;
    EventSubscription sub = appSide.listen(got.listener(), EncodableMap{{"rate", 30}});
    ASSERT_TRUE(spinUntil([&] { return producer.sink != nullptr; }));
    EXPECT_EQ(producer.listenArgs, (EncodableMap{{"rate", 30}}));

    // A copy of its own, because the cancel further down resets producer.sink while the test still
    // needs to send.
    auto sink = producer.sink;
    sink->success(0.25);
    sink->error("export", "disk full");
    sink->success(EncodableMap{{"t", 1.5}, {"playing", true}});
    // Three sends give two events, since the error goes to onError. The event after it still
    // arrives, so an error does not end the stream.
    ASSERT_TRUE(spinUntil([&] { return got.events.size() == 2; }));
    EXPECT_EQ(got.events[0], EncodableValue(0.25));
    EXPECT_EQ(got.events[1], (EncodableMap{{"t", 1.5}, {"playing", true}}));
    EXPECT_EQ(got.errors, std::vector<std::string>{"export"});

    sub.cancel();
    // The subscription goes inactive at once, while the platform end learns of the cancel only
    // when the loop runs.
    EXPECT_FALSE(sub.isActive());
    // Sent after the cancel: dropped, whether the platform has noticed yet or not.
    sink->success(0.5);
    ASSERT_TRUE(spinUntil([&] { return producer.calls.size() == 2; }));
    EXPECT_EQ(producer.calls, (std::vector<std::string>{"listen", "cancel"}));
    EXPECT_FALSE(sink->isActive());
    sink->success(0.75);
    drainEvents();
    EXPECT_EQ(got.events.size(), 2u);
    // A cancel by the listener is not an end of stream, so onDone stays silent.
    EXPECT_EQ(got.done, 0);
}

TEST(EventChannel, EventsWithoutListenerAreDropped) {
    LocalMessengerPair pair;
    // A sink whose stream nobody listens to: sending is harmless and reaches no one.
    EventSink orphan(pair.platform(), "nobody/listens");
    orphan.success(1);
    orphan.endOfStream();
    drainEvents();

    // Nothing serves the channel: the listener hears an error, not silence.
    Received got;
    // The channel object is a temporary; the subscription keeps working after it is gone.
    EventSubscription sub = EventChannel("nobody/serves", pair.app()).listen(got.listener());
    ASSERT_TRUE(spinUntil([&] { return !got.errors.empty(); }));
    EXPECT_EQ(got.errors[0], "not-implemented");
}

TEST(EventChannel, SinkWorksFromWorkerThreadsAndKeepsOrder) {
    LocalMessengerPair pair;
    Producer producer;
    EventChannel("preview", pair.platform()).setStreamHandler(producer.handler());
    Received got;
    EventSubscription sub = EventChannel("preview", pair.app()).listen(got.listener());
    ASSERT_TRUE(spinUntil([&] { return producer.sink != nullptr; }));

    // The thread holds its own shared_ptr to the sink, so it does not read producer.sink while
    // running.
    std::thread worker([sink = producer.sink] {
        for (int i = 0; i < 100; ++i) sink->success(i);
        sink->endOfStream();
        sink->success(999);  // after the end: dropped
    });
    worker.join();
    // The end comes after the 100 events, so once it has arrived the count is final. A delivered
    // 999 would make it 101.
    ASSERT_TRUE(spinUntil([&] { return got.done == 1; }));
    ASSERT_EQ(got.events.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(got.events[i], EncodableValue(i));
    EXPECT_TRUE(got.allOnUi);
    // An end of stream deactivates the subscription without a cancel from the listener.
    EXPECT_FALSE(sub.isActive());
}

TEST(EventChannel, ListenersShareOneStream) {
    LocalMessengerPair pair;
    Producer producer;
    EventChannel("shared", pair.platform()).setStreamHandler(producer.handler());
    EventChannel appSide("shared", pair.app());
    Received a, b;
    EventSubscription subA = appSide.listen(a.listener());
    EventSubscription subB = appSide.listen(b.listener());
    ASSERT_TRUE(spinUntil([&] { return producer.sink != nullptr; }));
    producer.sink->success("x");
    ASSERT_TRUE(spinUntil([&] { return a.events.size() == 1 && b.events.size() == 1; }));

    subA.cancel();
    producer.sink->success("y");
    // Waiting for b to get "y" first gives the check on a its meaning: by then that event has been
    // delivered.
    ASSERT_TRUE(spinUntil([&] { return b.events.size() == 2; }));
    EXPECT_EQ(a.events.size(), 1u);
    // Two listeners caused a single listen, and cancelling one of them sent no cancel while the
    // other remained.
    EXPECT_EQ(producer.calls, std::vector<std::string>{"listen"});

    { EventSubscription moved = std::move(subB); }  // destroying the last one cancels the stream
    ASSERT_TRUE(spinUntil([&] { return producer.calls.size() == 2; }));
    EXPECT_EQ(producer.calls.back(), "cancel");

    // A later listen starts a fresh stream.
    Received c;
    EventSubscription subC = appSide.listen(c.listener());
    // The third call is the new listen, after "listen" and "cancel".
    ASSERT_TRUE(spinUntil([&] { return producer.calls.size() == 3 && producer.sink; }));
    producer.sink->success("z");
    ASSERT_TRUE(spinUntil([&] { return c.events.size() == 1; }));
    EXPECT_EQ(b.events.size(), 2u);
}

TEST(EventChannel, ListenErrorReachesTheListener) {
    LocalMessengerPair pair;
    Producer producer;
    // Must be set before the listen, because the handler reads it when the call arrives.
    producer.listenError = StreamHandlerError{"preview", "no session", {}};
    EventChannel("refuses", pair.platform()).setStreamHandler(producer.handler());
    Received got;
    EventSubscription sub = EventChannel("refuses", pair.app()).listen(got.listener());
    ASSERT_TRUE(spinUntil([&] { return !got.errors.empty(); }));
    EXPECT_EQ(got.errors[0], "preview");
    EXPECT_EQ(producer.sink, nullptr);
}

}  // namespace
