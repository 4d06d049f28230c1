/*
 * Checks three services that talk to the native side over method channels: the desktop host, the
 * system bridge and the pencil service. Each test joins an app end and a platform end in memory,
 * then either calls in as the host or lets FakeHost record and answer the app's calls. The common
 * rule is that a missing host or a value of the wrong type leads to a neutral result and not to an
 * exception in the app.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "../../../toolkit/channels/channel_test_util.h"
#include "core/desktop/desktop_host.h"
#include "core/pencil_service.h"
#include "core/system_bridge.h"

using namespace tessaro;
using tk::EncodableMap;
using tk::EncodableValue;
using tk::testing::awaitTask;
using tk::testing::spinUntil;

namespace {

// Wraps a task without a result in one that returns an int, so that awaitTask has a value to hand
// back. The task is passed as a parameter, not captured, so that it lives in the coroutine's own
// frame.
void run(QCoro::Task<> task) {
    awaitTask([](QCoro::Task<> t) -> QCoro::Task<int> {
        co_await std::move(t);
        co_return 0;
    }(std::move(task)));
}

// A stand-in for the host: records the calls App makes and answers from a table.
struct FakeHost {
    // The handler keeps a pointer to this object, so a FakeHost must stay where it was built.
    FakeHost(tk::BinaryMessenger& platform, const char* name) : channel(name, platform) {
        channel.setMethodCallHandler([this](const tk::MethodCall& call, std::unique_ptr<tk::MethodResult> result) {
            // The call is recorded before the lookup, so calls without an answer are counted as
            // well.
            calls.push_back(call);
            // No entry means the method is not implemented, while an entry with an empty value is
            // a successful empty reply. Tests use this difference to switch single methods on.
            auto it = answers.find(call.method);
            if (it == answers.end()) return result->notImplemented();
            result->success(it->second);
        });
    }
    tk::MethodChannel channel;
    std::vector<tk::MethodCall> calls;
    std::map<std::string, EncodableValue> answers;
};

QCoro::Task<EncodableValue> fromHost(tk::BinaryMessenger& platform, std::string method, EncodableValue arg) {
    tk::MethodChannel channel(kDesktopChannel, platform);
    // The awaited reply needs its channel, so both stay in this frame until the answer is in.
    QCoro::Task<EncodableValue> reply = channel.invokeMethod(std::move(method), std::move(arg));
    co_return co_await std::move(reply);
}

TEST(DesktopHost, HostCallsUpdateVisibilityAndDeliverActions) {
    tk::LocalMessengerPair pair;
    MacDesktopHost host(pair.app());
    std::vector<DesktopAction> got;
    auto sub = host.actions().listen([&](const DesktopAction& a) { got.push_back(a); });

    EXPECT_TRUE(host.visible().state());
    // Only a real boolean true means visible, so this text turns the state off.
    awaitTask(fromHost(pair.platform(), "visible", "yes"));
    EXPECT_FALSE(host.visible().state());
    awaitTask(fromHost(pair.platform(), "visible", true));
    EXPECT_TRUE(host.visible().state());

    awaitTask(fromHost(pair.platform(), "action", EncodableMap{{"action", "openFile"}, {"path", "/p/a.tessaro"}}));
    awaitTask(fromHost(pair.platform(), "action", "newProject"));
    // Actions may arrive after the reply to the call. This is an assertion that stops the test,
    // because the lines below index both entries.
    ASSERT_TRUE(spinUntil([&] { return got.size() == 2; }));
    EXPECT_EQ(got[0].action, "openFile");
    EXPECT_EQ(got[0].args, (EncodableMap{{"action", "openFile"}, {"path", "/p/a.tessaro"}}));
    EXPECT_EQ(got[0].toString(), "DesktopAction(openFile, " + EncodableValue(got[0].args).toDebugString() + ")");
    EXPECT_EQ(got[1].action, "");
    EXPECT_TRUE(got[1].args.empty());

    // An unknown method is refused, and the refusal reaches the caller as an exception.
    EXPECT_THROW(awaitTask(fromHost(pair.platform(), "bogus", {})), tk::NotImplementedError);
}

TEST(DesktopHost, ConfirmQuitAsksTheAppThenQuits) {
    tk::LocalMessengerPair pair;
    FakeHost fake(pair.platform(), kDesktopChannel);
    fake.answers["quitNow"] = {};
    MacDesktopHost host(pair.app());

    // Nobody set a confirmation yet: the quit goes ahead.
    EXPECT_EQ(awaitTask(fromHost(pair.platform(), "confirmQuit", {})), EncodableValue(true));
    ASSERT_EQ(fake.calls.size(), 1u);
    EXPECT_EQ(fake.calls[0].method, "quitNow");

    bool answer = false;
    host.onConfirmQuit = [&]() -> QCoro::Task<bool> { co_return answer; };
    EXPECT_EQ(awaitTask(fromHost(pair.platform(), "confirmQuit", {})), EncodableValue(false));
    // Still one call: a refused quit must not send quitNow.
    EXPECT_EQ(fake.calls.size(), 1u);
    answer = true;
    EXPECT_EQ(awaitTask(fromHost(pair.platform(), "confirmQuit", {})), EncodableValue(true));
    EXPECT_EQ(fake.calls.size(), 2u);
}

TEST(DesktopHost, CallsToTheHostNeverFail) {
    tk::LocalMessengerPair pair;
    MacDesktopHost host(pair.app());
    // No host at all.
    EXPECT_NO_THROW(run(host.status(EncodableMap{{"busy", 1}})));
    EXPECT_NO_THROW(run(host.window("show")));
    EXPECT_EQ(awaitTask(host.metrics()), std::nullopt);

    FakeHost fake(pair.platform(), kDesktopChannel);
    fake.answers["window"] = {};
    // Whole and fractional numbers are both accepted and fitted to the field, so 8.7 cores become
    // 8. Text and infinity are treated as absent.
    fake.answers["metrics"] = EncodableMap{{"appCpu", 12}, {"cores", 8.7}, {"sysCpu", "high"},
                                           {"appMem", std::numeric_limits<double>::infinity()}};
    run(host.window("zoom"));
    EXPECT_EQ(fake.calls.back().arguments, EncodableValue("zoom"));
    const auto m = awaitTask(host.metrics());
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(*m, (SysMetrics{.appCpu = 12.0, .cores = 8}));
    fake.answers["metrics"] = {};
    EXPECT_EQ(awaitTask(host.metrics()), std::nullopt);
}

TEST(SystemBridge, AnswersAndNeutralResults) {
    tk::LocalMessengerPair pair;
    auto& app = pair.app();
    // No host: every operation gives its neutral result.
    EXPECT_EQ(awaitTask(SystemBridge::updates(app)), UpdateState{});
    EXPECT_FALSE(awaitTask(SystemBridge::checkForUpdates(app)));
    EXPECT_FALSE(awaitTask(SystemBridge::openUrl("https://example.com", app)));
    EXPECT_NO_THROW(run(SystemBridge::reveal("/tmp/x.mp4", app)));

    FakeHost fake(pair.platform(), kSystemChannel);
    fake.answers["updates"] = EncodableMap{{"available", true}, {"auto", false}, {"lastCheck", 0}};
    // The fields of UpdateState start with the automatic check, then availability. A last check of
    // 0 means there has been none.
    EXPECT_EQ(awaitTask(SystemBridge::updates(app)), (UpdateState{false, true, std::nullopt}));
    // Text in place of a boolean reads as false without affecting the other fields. The time is in
    // seconds, so 1.5 becomes 1500 ms, and it is given in local time.
    fake.answers["updates"] = EncodableMap{{"available", "yes"}, {"auto", true}, {"lastCheck", 1.5}};
    const UpdateState s = awaitTask(SystemBridge::updates(app));
    EXPECT_TRUE(s.autoCheck);
    EXPECT_FALSE(s.available);
    ASSERT_TRUE(s.lastCheck.has_value());
    EXPECT_EQ(s.lastCheck->millisecondsSinceEpoch(), 1500);
    EXPECT_FALSE(s.lastCheck->isUtc());

    fake.answers["openUrl"] = true;
    // For calls without a result an empty success is enough.
    fake.answers["appearance"] = {};
    fake.answers["setAutoUpdate"] = {};
    EXPECT_TRUE(awaitTask(SystemBridge::openUrl("https://example.com", app)));
    run(SystemBridge::setAppearance("light", app));
    run(SystemBridge::setAutoUpdate(false, app));
    EXPECT_EQ(fake.calls[fake.calls.size() - 2].method, "appearance");
    EXPECT_EQ(fake.calls.back().arguments, EncodableValue(false));
}

TEST(PencilService, GesturesMapToTheChosenAction) {
    QTemporaryDir dir;
    auto store = std::make_shared<KeyValueStore>(std::filesystem::path(dir.path().toStdString()) / "prefs.json");
    struct Case {
        const char* stored;  // "editor.pencilAction", or nullptr
        const char* preferred;
        PencilAction expected;
    };
    // The case with nothing stored must come first, because the cases share one store and later
    // ones write the key. A missing or unknown value and "system" follow the gesture preferred by
    // the host, while "undo" and "none" override it.
    for (const Case& c : {Case{nullptr, "switchPrevious", PencilAction::previousTool},
                          Case{"system", "showColorPalette", PencilAction::split},
                          Case{"bogus", "switchPrevious", PencilAction::previousTool},
                          Case{"undo", "switchPrevious", PencilAction::undo},
                          Case{"none", "switchPrevious", PencilAction::none}}) {
        if (c.stored) store->setString(plainKeys::pencilAction, c.stored);
        tk::LocalMessengerPair pair;
        PencilService pencil(pair.app(), store);
        std::vector<PencilAction> got;
        pencil.handler = [&](PencilAction a) { got.push_back(a); };
        tk::MethodChannel host(kPencilChannel, pair.platform());
        awaitTask(host.invokeMethod("squeeze", EncodableMap{{"preferred", c.preferred}}));
        // The handler is called exactly once in each case, even when the action is none.
        EXPECT_EQ(got, std::vector<PencilAction>{c.expected}) << (c.stored ? c.stored : "none stored");
    }

    tk::LocalMessengerPair pair;
    // The store still holds "none" from the last case, yet the flag below follows what each event
    // says.
    PencilService pencil(pair.app(), store);
    tk::MethodChannel host(kPencilChannel, pair.platform());
    int changes = 0;
    auto sub = pencil.addListener([&] { ++changes; });
    // The editor is closed: only the preference flag follows the events.
    awaitTask(host.invokeMethod("tap", EncodableMap{{"preferred", "switchPrevious"}}));
    EXPECT_TRUE(pencil.prefersPrevious());
    // An event without arguments clears the flag, and both taps reach the listener.
    awaitTask(host.invokeMethod("tap", {}));
    EXPECT_FALSE(pencil.prefersPrevious());
    EXPECT_EQ(changes, 2);
    // An unknown method gets an empty reply here, where the desktop channel refuses it.
    EXPECT_EQ(awaitTask(host.invokeMethod("hover", {})), EncodableValue());
}

}  // namespace
