/*
 * Checks KeyValueStore, which keeps typed values in one JSON file, and PrefsController, which
 * publishes the keys under the "pref." prefix to listeners and writes changes back to the store.
 * The controller starts with defaults and takes the stored values in a microtask, so tests flush
 * the fake clock to finish loading. Reading the file through another store needs the earlier
 * writes to be on disk, which several tests ensure with flush().
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <fstream>

#include "core/prefs/key_value_store.h"
#include "core/prefs/prefs_controller.h"
#include "toolkit/async/fake_scheduler.h"
#include "toolkit/base/files.h"

using namespace tessaro;

namespace {

// Each open() makes a fresh store over the same file, which stands for a restart of the program.
// useClock is declared after clock so that the override ends before the scheduler it refers to is
// destroyed.
class PrefsTest : public ::testing::Test {
protected:
    std::filesystem::path file() const { return std::filesystem::path(dir.path().toStdString()) / "prefs.json"; }
    std::shared_ptr<KeyValueStore> open() const { return std::make_shared<KeyValueStore>(file()); }

    QTemporaryDir dir;
    tk::FakeScheduler clock;
    tk::SchedulerOverride useClock{clock};
};

TEST_F(PrefsTest, StoreKeepsTypesAndExactKeysAcrossReopen) {
    {
        // This store is gone before the file is read below; flush is not called, so its values
        // must be on disk by then.
        auto store = open();
        store->setBool("pref.editor.snap", false);
        store->setInt("pref.general.fps", 30);
        store->setDouble("ui.scale", 1.0);
        store->setString("pref.keys.custom", R"({"undo":["p:7a"]})");
        store->setStringList("desktop.recentFiles", {"/a b.tessaro", "/c.tessaro"});
        store->remove("missing.key");
    }
    const Json onDisk = Json::parse(tk::readFile(file()));
    EXPECT_EQ(onDisk["pref.editor.snap"], false);
    EXPECT_TRUE(onDisk["pref.general.fps"].is_number_integer());
    EXPECT_TRUE(onDisk["ui.scale"].is_number_float());
    EXPECT_EQ(onDisk["pref.keys.custom"], R"({"undo":["p:7a"]})");

    auto store = open();
    EXPECT_EQ(store->getBool("pref.editor.snap"), false);
    EXPECT_EQ(store->getInt("pref.general.fps"), 30);
    EXPECT_EQ(store->getDouble("ui.scale"), 1.0);  // a double stays a double, 1.0 included
    EXPECT_EQ(store->getInt("ui.scale"), std::nullopt);
    EXPECT_EQ(store->getStringList("desktop.recentFiles"), (std::vector<std::string>{"/a b.tessaro", "/c.tessaro"}));
    EXPECT_EQ(store->keys().front(), "pref.editor.snap");  // first-written order

    store->remove("ui.scale");
    EXPECT_FALSE(open()->contains("ui.scale"));
    // JSON has no NaN, so the store refuses it at the call.
    EXPECT_THROW(store->setDouble("x", std::nan("")), std::invalid_argument);
}

TEST_F(PrefsTest, UnreadableFileIsMovedAsideNotOverwritten) {
    std::ofstream(file()) << "{not json";
    auto store = open();
    EXPECT_TRUE(store->keys().empty());
    auto aside = file();
    aside += ".bad";
    EXPECT_EQ(tk::readFile(aside), "{not json");
    store->setBool("pref.a", true);
    EXPECT_EQ(open()->getBool("pref.a"), true);
}

TEST_F(PrefsTest, ADeeplyNestedFileIsMovedAsideAndWritingGoesOn) {
    // The text is well-formed JSON, so the depth alone must cause the refusal; a parser that
    // recurses per level could run out of stack. pref.a is not rescued from it.
    const std::string deep = R"({"pref.a": true, "x": )" + std::string(100'000, '[') + std::string(100'000, ']') + "}";
    std::ofstream(file()) << deep;
    auto store = open();
    EXPECT_TRUE(store->keys().empty());
    store->setBool("pref.b", true);
    EXPECT_EQ(open()->getBool("pref.b"), true);
    auto aside = file();
    aside += ".bad";
    EXPECT_EQ(tk::readFile(aside), deep);
}

TEST_F(PrefsTest, HandWrittenShapesAreKeptButReadAsAbsent) {
    std::ofstream(file()) << R"({"odd": {"x": 1}, "mixed": [1, "a"], "pref.look.theme": "light"})";
    auto store = open();
    EXPECT_EQ(store->get("odd"), std::nullopt);
    EXPECT_EQ(store->get("mixed"), std::nullopt);
    // This write saves the file anew, so shapes that read as absent must be carried along or the
    // call would erase them.
    store->setBool("pref.editor.snap", true);
    const Json onDisk = Json::parse(tk::readFile(file()));
    EXPECT_EQ(onDisk["odd"]["x"], 1);
    EXPECT_EQ(onDisk["mixed"].size(), 2u);
}

TEST_F(PrefsTest, ReadFallsBackToDefaultOnMissingOrOtherType) {
    auto store = open();
    // Each key gets a type other than its declared one: an int for a double, a double for an int,
    // a string for a bool.
    store->setInt("pref.look.textScale", 1);
    store->setDouble("pref.general.fps", 30.0);
    store->setString("pref.editor.snap", "yes");
    PrefsController prefs(store);
    constexpr Pref<std::int64_t> fps{"general.fps", 30};
    constexpr Pref<std::string> vocabulary{"tx.vocabulary", ""};

    // Until loading ends every read is the default.
    EXPECT_EQ(prefs.get(prefs::lookTextScale), 1.0);
    clock.flushMicrotasks();
    ASSERT_TRUE(prefs.loaded());

    EXPECT_EQ(prefs.get(prefs::lookTextScale), 1.0);  // int promoted to double
    EXPECT_EQ(prefs.get(fps), 30);                     // the stored double is not an int
    EXPECT_EQ(prefs.get(prefs::editorSnap), true);     // a string under a bool key
    // getOptional gives nullopt when nothing is stored, not the default "". With a stored value of
    // the wrong type, as for editorSnap below, it gives the default.
    EXPECT_EQ(PrefRead::getOptional(prefs.state(), vocabulary), std::nullopt);
    EXPECT_EQ(PrefRead::getOptional(prefs.state(), prefs::editorSnap), true);
    // The mismatched stored value stays until the next set.
    EXPECT_EQ(store->getString("pref.editor.snap"), "yes");
}

TEST_F(PrefsTest, SetPublishesFirstAndWinsOverTheLoad) {
    auto store = open();
    store->setString("pref.look.theme", "light");
    store->setBool("pref.editor.snap", false);
    PrefsController prefs(store);
    int notified = 0;
    auto sub = prefs.addListener([&] { ++notified; });

    prefs.set(prefs::lookTheme, "system");  // before the stored values arrive
    EXPECT_EQ(prefs.get(prefs::lookTheme), "system");
    clock.flushMicrotasks();
    EXPECT_EQ(prefs.get(prefs::lookTheme), "system");
    EXPECT_EQ(prefs.get(prefs::editorSnap), false);
    // One notice for the set and one for the end of loading. Loading brings in editorSnap but
    // leaves the theme that was set before it.
    EXPECT_EQ(notified, 2);

    prefs.set(prefs::editorRowH, 30);
    prefs.set(prefs::lookTextScale, 1.15);
    store->flush();
    auto reread = open();
    EXPECT_EQ(reread->getString("pref.look.theme"), "system");
    EXPECT_EQ(reread->getInt("pref.editor.rowH"), 30);
    EXPECT_EQ(reread->getDouble("pref.look.textScale"), 1.15);
}

TEST_F(PrefsTest, ListValuesArePublishedAsListsButStoredAsJsonText) {
    auto store = open();
    {
        PrefsController prefs(store);
        clock.flushMicrotasks();
        prefs.setValue("general.start", std::vector<std::string>{"a", "b"});
        EXPECT_TRUE(std::holds_alternative<std::vector<std::string>>(prefs.state()->at("general.start")));
    }
    EXPECT_EQ(store->getString("pref.general.start"), R"(["a","b"])");
    store->flush();
    PrefsController restarted(open());
    clock.flushMicrotasks();
    // After a restart the list comes back as its JSON text, since the store holds a string;
    // reading it as a bool gives that preference's default.
    EXPECT_EQ(restarted.get(prefs::generalStart), R"(["a","b"])");
    constexpr Pref<bool> asBool{"general.start", true};
    EXPECT_EQ(restarted.get(asBool), true);
}

TEST_F(PrefsTest, ResetAllClearsOnlyPrefixedKeys) {
    auto store = open();
    store->setBool("pref.editor.snap", false);
    // Reset goes by the prefix, not by the declared preferences, so this key is cleared too.
    store->setString("pref.undeclared.thing", "x");
    store->setDouble("ui.scale", 0.935);
    store->setString("locale", "fr");
    store->setInt("sync.rev.p1", 7);
    PrefsController prefs(store);
    clock.flushMicrotasks();
    EXPECT_EQ(prefs.get(prefs::editorSnap), false);

    const auto writesBefore = store->writes();
    prefs.resetAll();
    EXPECT_EQ(prefs.get(prefs::editorSnap), true);
    EXPECT_TRUE(prefs.state()->empty());
    store->flush();
    EXPECT_EQ(store->writes() - writesBefore, 1u) << "a reset writes (and syncs) the file once";
    auto reread = open();
    EXPECT_EQ(reread->keys(), (std::vector<std::string>{"ui.scale", "locale", "sync.rev.p1"}));
}

TEST_F(PrefsTest, ProviderWatchersWakeOnlyForTheirValue) {
    auto store = open();
    tk::ProviderContainer container({prefsProvider.overrideWith(
        [store](tk::Ref&) { return std::make_shared<PrefsController>(store); })});
    std::vector<bool> snaps;
    auto sub = watchPref<bool>(container, prefs::editorSnap, [&](const bool& v) { snaps.push_back(v); });
    clock.flushMicrotasks();
    setPref(container, prefs::lookTheme, "light");
    setPref(container, prefs::editorSnap, false);
    setPref(container, prefs::editorSnap, false);
    // The list starts with the default true and gains false at the first set. The theme change and
    // the second, equal set add nothing.
    EXPECT_EQ(snaps, (std::vector<bool>{true, false}));
    EXPECT_EQ(readPref(container, prefs::lookTheme), "light");
}

TEST_F(PrefsTest, FailedWriteKeepsThePublishedValueAndReports) {
    std::filesystem::create_directories(file());  // a folder where the file should be
    auto store = std::make_shared<KeyValueStore>(file());
    PrefsController prefs(store);
    clock.flushMicrotasks();
    int notices = 0;
    // The notice outlives this test and captures a local by reference, so it must be cleared
    // before the test returns.
    setPrefWriteFailureNotice([&] { ++notices; });
    prefs.set(prefs::editorSnap, false);
    EXPECT_EQ(prefs.get(prefs::editorSnap), false);
    // flush ends the write attempt, but the notice is delivered by the event loop, so the loop
    // below pumps events for at most 200 rounds.
    store->flush();
    // The failure comes back to the UI thread as a notice.
    for (int i = 0; i < 200 && notices == 0; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(notices, 1);
    EXPECT_TRUE(std::filesystem::is_directory(file()));
    setPrefWriteFailureNotice({});
}

}  // namespace
