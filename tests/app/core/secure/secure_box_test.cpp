/*
 * Runs a SecureBox against two in-memory keychains, a preferences file in a temporary directory
 * and a method channel whose other end plays the host. Reads and writes go to the normal store
 * until it fails for lack of an entitlement, after which they go to the legacy one. Migration asks
 * the host for the old items, copies them into the normal store, has the host delete them and sets
 * a flag in the preferences. The tests seed the stores and the host before they start a migration,
 * then check the stores, the recorded host calls and the console lines.
 */
#include "core/secure/secure_box.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <map>

#include "../../../toolkit/channels/channel_test_util.h"
#include "toolkit/async/delay.h"
#include "toolkit/channels/channel_errors.h"
#include "toolkit/channels/method_channel.h"

namespace secure_box_test {

using namespace tessaro;
using tk::EncodableList;
using tk::EncodableMap;
using tk::EncodableValue;
using tk::testing::awaitTask;
using tk::testing::spinUntil;

namespace {

// An in-memory keychain that can play an unsigned build (every call fails with -34018)
// and can be slowed down to show what waits for what.
class FakeStore : public ISecretStore {
public:
    std::map<std::string, std::string> items;
    bool unsigned_ = false;
    int slowMs = 0;
    // Counts attempts, including those that then throw, so an unchanged count proves the store was
    // not even tried.
    int calls = 0;

    QCoro::Task<std::optional<std::string>> read(std::string key) override {
        co_await step();
        auto it = items.find(key);
        co_return it == items.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    QCoro::Task<> write(std::string key, std::string value) override {
        co_await step();
        items[key] = value;
    }
    QCoro::Task<> remove(std::string key) override {
        co_await step();
        items.erase(key);
    }

private:
    // Every operation passes through here before it touches items, so a failing call leaves the
    // map as it was. The order is count, wait, throw: a slow unsigned store fails only after its
    // delay.
    QCoro::Task<> step() {
        ++calls;
        const tk::Millis slow(slowMs);
        if (slowMs > 0) co_await tk::delay(slow);
        // The status is put both in the message and in the details, the two places where
        // missingEntitlement looks for it.
        if (unsigned_) throw tk::PlatformError("Unexpected security result code", "Code: -34018", EncodableValue(-34018));
    }
};

// Blocks until a task without a value is done. The task is a parameter of the inner coroutine, so
// its frame owns it while it is awaited, and an exception from it comes out through awaitTask.
void run(QCoro::Task<> task) {
    awaitTask([](QCoro::Task<> t) -> QCoro::Task<int> {
        co_await std::move(t);
        co_return 0;
    }(std::move(task)));
}

class SecureBoxTest : public ::testing::Test {
protected:
    // Each call gives a new box over the same stores, preferences and messenger, so a second box
    // stands for a later launch. The console callback captures the fixture, which therefore has to
    // outlive the box.
    SecureBox make() {
        return SecureBox({.normal = normal, .legacy = legacy, .prefs = prefs, .messenger = &pair.app(),
                          .console = [this](const std::string& l) { console.push_back(l); }});
    }
    // The host's legacy keychain, answering "readLegacy" and "deleteLegacy".
    void serveLegacy(EncodableMap items) {
        // The map is captured by value because the handler runs long after the argument is gone.
        // It is never changed by deleteLegacy, which just answers with the number of keys it was
        // asked to delete.
        host.setMethodCallHandler([this, items](const tk::MethodCall& call, std::unique_ptr<tk::MethodResult> r) {
            hostCalls.push_back(call);
            EXPECT_EQ(call["service"], EncodableValue(std::string(SecureBox::kLegacyService)));
            if (call.method == "readLegacy") return r->success(items);
            if (call.method == "deleteLegacy") return r->success(static_cast<int>(call["keys"].size()));
            r->notImplemented();
        });
    }
    bool migrateNow(SecureBox& box) {
        auto done = box.migrate();
        EXPECT_TRUE(spinUntil([&] { return done.isCompleted(); }));
        return done.result();
    }

    // Members are built in the order they are declared: prefs takes its path from dir, and host
    // takes its messenger from pair, so those two have to come first.
    QTemporaryDir dir;
    std::shared_ptr<FakeStore> normal = std::make_shared<FakeStore>();
    std::shared_ptr<FakeStore> legacy = std::make_shared<FakeStore>();
    std::shared_ptr<KeyValueStore> prefs =
        std::make_shared<KeyValueStore>(std::filesystem::path(dir.path().toStdString()) / "prefs.json");
    tk::LocalMessengerPair pair;
    tk::MethodChannel host{kKeychainChannel, pair.platform()};
    std::vector<tk::MethodCall> hostCalls;
    std::vector<std::string> console;
};

TEST_F(SecureBoxTest, ReadWriteDeleteThroughTheNormalStore) {
    SecureBox box = make();
    run(box.write("tessaro.llm.openai", "sk-1"));
    EXPECT_EQ(awaitTask(box.read("tessaro.llm.openai")), "sk-1");
    run(box.remove("tessaro.llm.openai"));
    EXPECT_EQ(awaitTask(box.read("tessaro.llm.openai")), std::nullopt);
    EXPECT_TRUE(legacy->items.empty());
    EXPECT_TRUE(console.empty());
}

TEST_F(SecureBoxTest, UnsignedBuildFallsBackToLegacyOnceForTheRun) {
    normal->unsigned_ = true;
    SecureBox box = make();
    run(box.write("tessaro.access", "a1"));
    EXPECT_EQ(legacy->items.at("tessaro.access"), "a1");
    EXPECT_TRUE(box.usingLegacy());
    // Taken after the failed write, which has already been counted; the read below must add
    // nothing to it.
    const int normalCalls = normal->calls;
    EXPECT_EQ(awaitTask(box.read("tessaro.access")), "a1");
    EXPECT_EQ(normal->calls, normalCalls);  // straight to legacy now
    EXPECT_EQ(console, std::vector<std::string>{"SecureBox: unsigned build, legacy keychain"});

    // Other failures reach the caller unchanged.
    legacy->unsigned_ = true;
    // The legacy store now fails with the same status, but the box is already on it and has
    // nothing left to fall back to.
    EXPECT_THROW(awaitTask(box.read("tessaro.access")), tk::PlatformError);
}

TEST_F(SecureBoxTest, MissingEntitlementIsRecognizedByDetailsOrMessage) {
    // The generic parameter keeps the exception's own type, which the last case depends on: the
    // right number inside a std::runtime_error does not count.
    auto as = [](auto e) { return std::make_exception_ptr(e); };
    EXPECT_TRUE(SecureBox::missingEntitlement(as(tk::PlatformError("x", "", EncodableValue(-34018)))));
    EXPECT_TRUE(SecureBox::missingEntitlement(as(tk::PlatformError("x", "status -34018 (no entitlement)"))));
    EXPECT_FALSE(SecureBox::missingEntitlement(as(tk::PlatformError("x", "denied", EncodableValue(-25300)))));
    EXPECT_FALSE(SecureBox::missingEntitlement(as(std::runtime_error("-34018"))));
}

TEST_F(SecureBoxTest, MigrationOnUnsignedBuildStopsAtTheProbe) {
    normal->unsigned_ = true;
    serveLegacy(EncodableMap{{"tessaro.access", "a"}});
    SecureBox box = make();
    EXPECT_FALSE(migrateNow(box));
    EXPECT_TRUE(box.usingLegacy());
    // The host has an item ready, yet is never asked: a normal store that cannot be written must
    // not receive a migration. The flag stays unset, so a later run may try again.
    EXPECT_TRUE(hostCalls.empty());
    EXPECT_FALSE(prefs->contains("kc_dp_migrated_v1"));
}

TEST_F(SecureBoxTest, MigrationCopiesAnsweredItemsAndDeletesExactlyThose) {
    normal->items["tessaro.user"] = R"({"id":"new"})";
    // The null value is an item the host names but gives no content for.
    serveLegacy(EncodableMap{{"tessaro.access", "a-old"}, {"tessaro.refresh", "r-old"},
                             {"tessaro.user", R"({"id":"old"})"}, {"tessaro.exp", nullptr}});
    SecureBox box = make();
    EXPECT_TRUE(migrateNow(box));
    EXPECT_EQ(normal->items.at("tessaro.access"), "a-old");
    EXPECT_EQ(normal->items.at("tessaro.refresh"), "r-old");
    EXPECT_EQ(normal->items.at("tessaro.user"), R"({"id":"new"})");  // the newer value is kept
    ASSERT_EQ(hostCalls.size(), 2u);
    // Lists compare in order, so this fixes the order of the keys in the request as well as their
    // number.
    EXPECT_EQ(hostCalls[0]["keys"], (EncodableValue(EncodableList{"tessaro.access", "tessaro.refresh",
                                                                   "tessaro.exp", "tessaro.user"})));
    EXPECT_EQ(hostCalls[1].method, "deleteLegacy");
    // "tessaro.exp" came back null and is left where it is, so nothing uncopied is deleted.
    // "tessaro.user" is deleted although its old value was dropped, since the normal store already
    // holds a newer one; it also counts among the 3 of 4 migrated.
    EXPECT_EQ(hostCalls[1]["keys"], (EncodableValue(EncodableList{"tessaro.access", "tessaro.refresh", "tessaro.user"})));
    EXPECT_EQ(console, std::vector<std::string>{"SecureBox: migrated 3/4 (3 readable without prompt)"});
    EXPECT_EQ(prefs->getBool("kc_dp_migrated_v1"), true);

    // One migration per installation.
    SecureBox again = make();
    EXPECT_TRUE(migrateNow(again));
    EXPECT_EQ(hostCalls.size(), 2u);
}

TEST_F(SecureBoxTest, FailedMigrationIsNotMarkedDone) {
    SecureBox box = make();  // the host has no keychain channel
    EXPECT_FALSE(migrateNow(box));
    ASSERT_EQ(console.size(), 1u);
    // rfind with position 0 can match only at the start, so this tests for a prefix; the reason in
    // the brackets is left open.
    EXPECT_EQ(console[0].rfind("SecureBox: migration skipped (", 0), 0u) << console[0];
    EXPECT_FALSE(prefs->contains("kc_dp_migrated_v1"));

    // The host of this platform answers an empty map: nothing to move, and done for good.
    serveLegacy({});
    // The failed attempt set no flag, so this box asks the host again.
    SecureBox next = make();
    EXPECT_TRUE(migrateNow(next));
    EXPECT_EQ(console.back(), "SecureBox: migrated 0/4 (0 readable without prompt)");
    EXPECT_EQ(prefs->getBool("kc_dp_migrated_v1"), true);
    EXPECT_EQ(hostCalls.size(), 1u);  // no deleteLegacy for nothing
}

TEST_F(SecureBoxTest, OperationsWaitForTheRunningMigration) {
    serveLegacy(EncodableMap{{"tessaro.access", "migrated"}});
    // Slows the normal store so that the migration is still under way when the read is made. A
    // read that did not wait would find no item and give nullopt.
    normal->slowMs = 30;
    SecureBox box = make();
    auto first = box.migrate();
    auto second = box.migrate();
    const std::optional<std::string> read = awaitTask(box.read("tessaro.access"));
    EXPECT_TRUE(first.isCompleted());
    EXPECT_EQ(read, "migrated");
    ASSERT_TRUE(spinUntil([&] { return second.isCompleted(); }));
    // Counted by method because hostCalls also holds the delete request. Two overlapping migrate
    // calls lead to one read of the legacy items.
    EXPECT_EQ(std::count_if(hostCalls.begin(), hostCalls.end(), [](auto& c) { return c.method == "readLegacy"; }), 1);
}

}  // namespace

}  // namespace secure_box_test
