/*
 * Checks SystemBridge and PencilService from both ends of a local messenger pair: the code under
 * test gets the app end and the test plays the host on the platform end. SystemBridge calls travel
 * to FakeHost, which records them and answers from its table. Pencil events travel the other way,
 * from a host-side MethodChannel into PencilService, which weighs the gesture's preferred action
 * against the stored preference.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "core/pencil_service.h"
#include "core/system_bridge.h"
#include "host_test_util.h"

using namespace tessaro;
using tk::EncodableMap;
using tk::EncodableValue;
using tk::testing::awaitTask;
using tessaro::testing::FakeHost;
using tessaro::testing::run;

namespace {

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
    // The fields are autoCheck, available and lastCheck, in this order. A lastCheck of 0 reads as
    // nullopt, not as a moment in 1970.
    EXPECT_EQ(awaitTask(SystemBridge::updates(app)), (UpdateState{false, true, std::nullopt}));
    // A value of the wrong type falls back alone: "yes" is no bool, so available reads false while
    // auto is still taken. lastCheck is in seconds, so 1.5 becomes 1500 ms.
    fake.answers["updates"] = EncodableMap{{"available", "yes"}, {"auto", true}, {"lastCheck", 1.5}};
    const UpdateState s = awaitTask(SystemBridge::updates(app));
    EXPECT_TRUE(s.autoCheck);
    EXPECT_FALSE(s.available);
    ASSERT_TRUE(s.lastCheck.has_value());
    EXPECT_EQ(s.lastCheck->millisecondsSinceEpoch(), 1500);
    EXPECT_FALSE(s.lastCheck->isUtc());

    fake.answers["openUrl"] = true;
    // An empty value is still an entry, so FakeHost replies with success instead of
    // notImplemented.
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
    // The unset case must come first, since the cases share one store and nothing removes the key.
    // Unset, "system" and "bogus" follow the host's preferred action; "undo" and "none" override
    // it.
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
        EXPECT_EQ(got, std::vector<PencilAction>{c.expected}) << (c.stored ? c.stored : "none stored");
    }

    tk::LocalMessengerPair pair;
    PencilService pencil(pair.app(), store);
    tk::MethodChannel host(kPencilChannel, pair.platform());
    int changes = 0;
    auto sub = pencil.addListener([&] { ++changes; });
    // The editor is closed: only the preference flag follows the events.
    awaitTask(host.invokeMethod("tap", EncodableMap{{"preferred", "switchPrevious"}}));
    EXPECT_TRUE(pencil.prefersPrevious());
    awaitTask(host.invokeMethod("tap", {}));
    EXPECT_FALSE(pencil.prefersPrevious());
    // The first tap turns the flag on and the second, with no preferred value, turns it off: two
    // changes.
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(awaitTask(host.invokeMethod("hover", {})), EncodableValue());
}

}  // namespace
