/*
 * Drives MacDesktopHost over an in-memory pair of messengers, with the test playing the native
 * side. Calls sent from the platform end must change the visibility state, come out of the action
 * stream or start the quit confirmation. Calls in the other direction are tried first with nobody
 * listening and then against a fake host with prepared answers.
 */
#include <gtest/gtest.h>

#include "../host_test_util.h"
#include "core/desktop/desktop_host.h"

using namespace tessaro;
using tk::EncodableMap;
using tk::EncodableValue;
using tk::testing::awaitTask;
using tk::testing::spinUntil;
using tessaro::testing::FakeHost;
using tessaro::testing::run;

namespace {

// The channel lives in this coroutine's frame, and awaiting here keeps it alive until the reply
// arrives. Returning the task directly would destroy the channel first.
QCoro::Task<EncodableValue> fromHost(tk::BinaryMessenger& platform, std::string method, EncodableValue arg) {
    tk::MethodChannel channel(kDesktopChannel, platform);
    QCoro::Task<EncodableValue> reply = channel.invokeMethod(std::move(method), std::move(arg));
    co_return co_await std::move(reply);
}

TEST(DesktopHost, HostCallsUpdateVisibilityAndDeliverActions) {
    tk::LocalMessengerPair pair;
    MacDesktopHost host(pair.app());
    std::vector<DesktopAction> got;
    auto sub = host.actions().listen([&](const DesktopAction& a) { got.push_back(a); });

    EXPECT_TRUE(host.visible().state());
    // An argument that is not a boolean counts as false, so the text "yes" hides the app.
    awaitTask(fromHost(pair.platform(), "visible", "yes"));
    EXPECT_FALSE(host.visible().state());
    awaitTask(fromHost(pair.platform(), "visible", true));
    EXPECT_TRUE(host.visible().state());

    awaitTask(fromHost(pair.platform(), "action", EncodableMap{{"action", "openFile"}, {"path", "/p/a.tessaro"}}));
    // An argument that is not a map still yields an action, with an empty name and no arguments.
    awaitTask(fromHost(pair.platform(), "action", "newProject"));
    ASSERT_TRUE(spinUntil([&] { return got.size() == 2; }));
    EXPECT_EQ(got[0].action, "openFile");
    EXPECT_EQ(got[0].args, (EncodableMap{{"action", "openFile"}, {"path", "/p/a.tessaro"}}));
    EXPECT_EQ(got[0].toString(), "DesktopAction(openFile, " + EncodableValue(got[0].args).toDebugString() + ")");
    EXPECT_EQ(got[1].action, "");
    EXPECT_TRUE(got[1].args.empty());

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
    // The handler reads the variable each time it is asked, so one handler first refuses and later
    // agrees. A refusal must leave the number of quitNow calls at 1.
    host.onConfirmQuit = [&]() -> QCoro::Task<bool> { co_return answer; };
    EXPECT_EQ(awaitTask(fromHost(pair.platform(), "confirmQuit", {})), EncodableValue(false));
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
    // Only usable numbers get through: 12 becomes 12.0 and 8.7 is cut to 8. The text, the infinity
    // and 1e300 leave their fields at the default.
    fake.answers["metrics"] = EncodableMap{{"appCpu", 12}, {"cores", 8.7}, {"sysCpu", "high"},
                                           {"appMem", std::numeric_limits<double>::infinity()}, {"sysMemTotal", 1e300}};
    run(host.window("zoom"));
    EXPECT_EQ(fake.calls.back().arguments, EncodableValue("zoom"));
    const auto m = awaitTask(host.metrics());
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(*m, (SysMetrics{.appCpu = 12.0, .cores = 8}));
    // An empty reply means no metrics at all, not a SysMetrics with default fields.
    fake.answers["metrics"] = {};
    EXPECT_EQ(awaitTask(host.metrics()), std::nullopt);
}

}  // namespace
