/*
 * Exercises calls from one end of a messenger pair to the other and the ways they can end: a
 * value, a PlatformError or a NotImplementedError. invokeMethod queues the call, the handler runs
 * once the event loop turns, and its MethodResult carries the answer back to the caller's task or
 * callback. awaitTask runs the loop until the task is done and rethrows its error, so failures are
 * checked by catching. A call is served only if a handler is registered under the same channel
 * name at the opposite end.
 */
#include "toolkit/channels/method_channel.h"

#include <gtest/gtest.h>

#include <QThread>
#include <QtConcurrent>
#include <thread>

#include "channel_test_util.h"

using namespace tk;
using tk::testing::awaitTask;
using tk::testing::drainEvents;
using tk::testing::onUiThread;
using tk::testing::spinUntil;

namespace {

// Both directions must behave alike: App calling the platform, and back.
struct Direction {
    const char* name;
    bool fromApp;
};

// Turns the parameter into a calling end and a serving end, so one test body covers both
// directions. With fromApp true, calls start at the app end and are handled at the platform end.
class MethodChannelTest : public ::testing::TestWithParam<Direction> {
protected:
    BinaryMessenger& caller() { return GetParam().fromApp ? pair.app() : pair.platform(); }
    BinaryMessenger& handler() { return GetParam().fromApp ? pair.platform() : pair.app(); }

    LocalMessengerPair pair;
};

TEST_P(MethodChannelTest, RepliesErrorsAndNotImplemented) {
    MethodChannel served("test/echo", handler());
    served.setMethodCallHandler([](const MethodCall& call, std::unique_ptr<MethodResult> result) {
        if (call.method == "echo") {
            result->success(call.arguments);
        } else if (call.method == "fail") {
            result->error("engine", "reader failed: " + call["path"].asString(), EncodableMap{{"at", 3}});
        } else {
            result->notImplemented();
        }
    });
    MethodChannel channel("test/echo", caller());

    EncodableValue args = EncodableMap{{"path", "/tmp/a.mov"}, {"windowMs", 50}, {"gain", 0.5}};
    EXPECT_EQ(awaitTask(channel.invokeMethod("echo", args)), args);
    // A call without arguments reaches the handler as a null value, which the echo sends back.
    EXPECT_EQ(awaitTask(channel.invokeMethod("echo")), EncodableValue());

    try {
        awaitTask(channel.invokeMethod("fail", EncodableMap{{"path", "x.mp4"}}));
        // Reached only if the call did not throw; FAIL also leaves the test.
        FAIL() << "no error";
    } catch (const PlatformError& e) {
        EXPECT_EQ(e.code(), "engine");
        EXPECT_EQ(e.message(), "reader failed: x.mp4");
        EXPECT_EQ(e.details(), (EncodableMap{{"at", 3}}));
    }

    try {
        awaitTask(channel.invokeMethod("nope"));
        FAIL() << "no error";
    } catch (const NotImplementedError& e) {
        EXPECT_EQ(e.channel(), "test/echo");
        EXPECT_EQ(e.method(), "nope");
    }

    // With no handler under this name the call is answered with an error, rather than left hanging
    // until awaitTask gives up.
    MethodChannel unserved("test/nobody", caller());
    EXPECT_THROW(awaitTask(unserved.invokeMethod("echo")), NotImplementedError);

    // A handler only answers calls coming from the other end, never its own.
    MethodChannel sameEnd("test/echo", handler());
    EXPECT_THROW(awaitTask(sameEnd.invokeMethod("echo")), NotImplementedError);
}

// The last argument builds each test's suffix from the direction's name, so a failure shows which
// way the call went. Names must be unique and may hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(BothDirections, MethodChannelTest,
                         ::testing::Values(Direction{"appToPlatform", true}, Direction{"platformToApp", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MethodChannel, HandlerRunsOnUiThreadAfterTheCallReturns) {
    LocalMessengerPair pair;
    bool handled = false;
    bool handledOnUi = false;
    // The channel object is a temporary, yet the handler stays registered after it is destroyed.
    MethodChannel(std::string("t"), pair.platform())
        .setMethodCallHandler([&](const MethodCall&, std::unique_ptr<MethodResult> result) {
            handled = true;
            handledOnUi = onUiThread();
            result->success(1);
        });
    MethodChannel channel("t", pair.app());
    auto task = channel.invokeMethod("go");
    // Handlers never run inside the caller's stack: no re-entrancy surprises.
    EXPECT_FALSE(handled);
    // The loop first runs here, which gives the queued call its chance to reach the handler.
    EXPECT_EQ(awaitTask(std::move(task)), EncodableValue(1));
    EXPECT_TRUE(handled);
    EXPECT_TRUE(handledOnUi);
}

TEST(MethodChannel, ReplyFromWorkerThreadArrivesOnUiThread) {
    LocalMessengerPair pair;
    MethodChannel served("work", pair.platform());
    served.setMethodCallHandler([](const MethodCall& call, std::unique_ptr<MethodResult> result) {
        // The result moves into the thread and the argument is copied into n beforehand, so the
        // thread never touches call, which belongs to the handler's caller.
        std::thread([result = std::move(result), n = call.arguments.asInt()]() mutable {
            if (n < 0) {
                result->error("engine", "negative");
            } else {
                result->success(n * 2);
            }
        }).detach();
    });
    MethodChannel channel("work", pair.app());

    // The coroutine reaches channel through the lambda's captures, so the lambda object must
    // outlive the task. It is a named local here, and each task is awaited before the test goes
    // on.
    auto check = [&](int n) -> QCoro::Task<EncodableValue> {
        std::string method = "double";
        EncodableValue arg(n);
        EncodableValue v = co_await channel.invokeMethod(std::move(method), std::move(arg));
        // The worker gave the answer, yet the coroutine resumes on the UI thread.
        EXPECT_TRUE(onUiThread());
        co_return v;
    };
    // asInt returns an int64, so the doubled value is one too; an int32 of 42 would not compare
    // equal.
    EXPECT_EQ(awaitTask(check(21)), EncodableValue(int64_t{42}));
    // The worker's error is thrown at the co_await inside check, leaves through its task and is
    // rethrown by awaitTask.
    EXPECT_THROW(awaitTask(check(-1)), PlatformError);

    // The callback form too, called from a worker thread.
    std::optional<MethodResponse> response;
    bool callbackOnUi = false;
    // The callback writes to locals by reference, so the test must not leave before it has run;
    // the waits below see to that.
    QFuture<void> f = QtConcurrent::run([&] {
        channel.invokeMethod("double", 5, [&](MethodResponse r) {
            callbackOnUi = onUiThread();
            response = std::move(r);
        });
    });
    // Only the sending is finished at this point. The UI thread is blocked while it waits, so the
    // reply needs the event loop that spinUntil runs.
    f.waitForFinished();
    ASSERT_TRUE(spinUntil([&] { return response.has_value(); }));
    EXPECT_TRUE(callbackOnUi);
    EXPECT_EQ(response->value, EncodableValue(int64_t{10}));
}

TEST(MethodChannel, ResultIsAnsweredExactlyOnce) {
    LocalMessengerPair pair;
    MethodChannel served("once", pair.platform());
    served.setMethodCallHandler([](const MethodCall& call, std::unique_ptr<MethodResult> result) {
        if (call.method == "twice") {
            // The first answer wins, and the two after it are ignored without an error.
            result->success("first");
            result->error("late", "dropped");
            result->success("also dropped");
        } else if (call.method == "drop") {
            // Destroyed without an answer.
        } else if (call.method == "throw") {
            // An exception before any answer becomes a PlatformError with code "error" and the
            // exception's text as its message.
            throw std::runtime_error("boom");
        } else if (call.method == "answerThenThrow") {
            result->success("kept");
            // The answer has already been given, so this exception does not replace it.
            throw std::runtime_error("after");
        }
    });
    MethodChannel channel("once", pair.app());

    EXPECT_EQ(awaitTask(channel.invokeMethod("twice")), EncodableValue("first"));
    EXPECT_EQ(awaitTask(channel.invokeMethod("answerThenThrow")), EncodableValue("kept"));
    // Each pair is a method and the error code its caller must see: a result destroyed without an
    // answer reports "unanswered".
    for (auto [method, code] : {std::pair{"drop", "unanswered"}, std::pair{"throw", "error"}}) {
        try {
            awaitTask(channel.invokeMethod(method));
            // ADD_FAILURE records the failure but carries on, so the second pair is still tried;
            // FAIL would leave the test.
            ADD_FAILURE() << method << ": no error";
        } catch (const PlatformError& e) {
            EXPECT_EQ(e.code(), code) << method;
            if (std::string(method) == "throw") {
                EXPECT_EQ(e.message(), "boom");
            }
        }
    }
}

TEST(MethodChannel, CoroutineHandlersAndThrownChannelErrors) {
    LocalMessengerPair pair;
    // The platform asks App something; App's handler awaits its own call back to the platform first.
    MethodChannel platformAsks("tessaro/desktop", pair.platform());
    MethodChannel appAnswers("tessaro/desktop", pair.app());
    MethodChannel("tessaro/system", pair.platform())
        .setMethodCallHandler([](const MethodCall&, std::unique_ptr<MethodResult> result) { result->success(3); });
    MethodChannel appToSystem("tessaro/system", pair.app());

    // What the coroutine returns is the success value, and what it throws becomes the caller's
    // error, so no MethodResult is involved.
    appAnswers.setAsyncMethodCallHandler([&](const MethodCall& call) -> QCoro::Task<EncodableValue> {
        if (call.method == "confirmQuit") {
            std::string method = "busy";
            EncodableValue none;
            EncodableValue busy = co_await appToSystem.invokeMethod(std::move(method), std::move(none));
            // The system handler answers 3 to any method, so 3 == 0 makes the reply false.
            co_return busy.asInt() == 0;
        }
        // A PlatformError keeps its code, message and details on the way to the caller, while
        // another exception is reported under the code "error".
        if (call.method == "refuse") throw PlatformError("desktop", "no", "why");
        if (call.method == "crash") throw std::runtime_error("bad state");
        throw NotImplementedError("tessaro/desktop", call.method);
    });
    EXPECT_EQ(awaitTask(platformAsks.invokeMethod("confirmQuit")), EncodableValue(false));
    try {
        awaitTask(platformAsks.invokeMethod("refuse"));
        ADD_FAILURE() << "no error";
    } catch (const PlatformError& e) {
        EXPECT_EQ(e.code(), "desktop");
        EXPECT_EQ(e.details(), EncodableValue("why"));
    }
    try {
        awaitTask(platformAsks.invokeMethod("crash"));
        ADD_FAILURE() << "no error";
    } catch (const PlatformError& e) {
        EXPECT_EQ(e.code(), "error");
        EXPECT_EQ(e.message(), "bad state");
    }
    EXPECT_THROW(awaitTask(platformAsks.invokeMethod("other")), NotImplementedError);

    // A plain handler may throw the same errors.
    appAnswers.setMethodCallHandler([](const MethodCall& call, std::unique_ptr<MethodResult>) {
        throw NotImplementedError("tessaro/desktop", call.method);
    });
    EXPECT_THROW(awaitTask(platformAsks.invokeMethod("visible", true)), NotImplementedError);
}

TEST(MethodChannel, KeptResultAnswersLaterAndCallsStayInOrder) {
    LocalMessengerPair pair;
    // Holding the results keeps the calls open after the handler returns; destroying one would
    // answer its call with an error.
    std::vector<std::unique_ptr<MethodResult>> pending;
    std::vector<std::string> seen;
    MethodChannel served("queue", pair.platform());
    served.setMethodCallHandler([&](const MethodCall& call, std::unique_ptr<MethodResult> result) {
        seen.push_back(call.method);
        pending.push_back(std::move(result));
    });
    MethodChannel channel("queue", pair.app());
    // invokeMethod sends the call by itself: all three reach the handler before any of the tasks
    // is awaited.
    auto a = channel.invokeMethod("a");
    auto b = channel.invokeMethod("b");
    auto c = channel.invokeMethod("c");
    ASSERT_TRUE(spinUntil([&] { return pending.size() == 3; }));
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"}));
    // Answer out of order: each caller gets its own answer.
    pending[2]->success("C");
    // Results are stored in order of arrival, so index 0 belongs to "a", 1 to "b" and 2 to "c".
    pending[0]->success("A");
    pending[1]->notImplemented();
    EXPECT_EQ(awaitTask(std::move(c)), EncodableValue("C"));
    EXPECT_EQ(awaitTask(std::move(a)), EncodableValue("A"));
    EXPECT_THROW(awaitTask(std::move(b)), NotImplementedError);
}

TEST(MethodChannel, CallerMayDropTheTaskBeforeTheReply) {
    LocalMessengerPair pair;
    std::unique_ptr<MethodResult> kept;
    MethodChannel served("drop", pair.platform());
    served.setMethodCallHandler(
        [&](const MethodCall&, std::unique_ptr<MethodResult> result) { kept = std::move(result); });
    MethodChannel channel("drop", pair.app());
    { auto task = channel.invokeMethod("x"); }
    // The call still reaches the handler although its task is already destroyed.
    ASSERT_TRUE(spinUntil([&] { return kept != nullptr; }));
    kept->success(1);  // must not resume anything that is gone
    // Gives the reply time to travel back while the channel and the pair still exist.
    drainEvents();
    // An empty handler unregisters the channel name, after which calls end as not implemented.
    served.setMethodCallHandler({});
    EXPECT_FALSE(pair.platform().hasMessageHandler("drop"));
    EXPECT_THROW(awaitTask(channel.invokeMethod("x")), NotImplementedError);
}

}  // namespace
