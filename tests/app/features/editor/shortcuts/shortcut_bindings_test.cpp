/*
 * Tests keyboard shortcuts from the bottom up: actions and their default combos, the text form of
 * a combo and its match with key events, the user's changes, the map from combos to handlers, and
 * storage in the preferences. A combo is written as flags, a colon and a key code in hex, where p
 * is Ctrl, s Shift, a Alt and c Super. ShortcutBindings keeps only what differs from the defaults,
 * and each change returns a new value, which takes effect for others once saveBindings stores it
 * and the provider parses it again.
 */
#include "features/editor/shortcuts/shortcut_bindings.h"
#include "core/prefs/prefs_controller.h"
#include "toolkit/async/fake_scheduler.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QTemporaryDir>

#include <fstream>
#include <set>

namespace tessaro {
namespace {

// Only for text known to be readable: the optional is dereferenced without a check, so texts that
// may fail go through KeyCombo::parse directly.
KeyCombo combo(const char* text) { return *KeyCombo::parse(text); }

// Keeps the order of the list, since the first combo of an action is its primary one.
std::vector<std::string> serialized(const std::vector<KeyCombo>& list) {
    std::vector<std::string> out;
    for (const auto& c : list) out.push_back(c.serialize());
    return out;
}

TEST(EditorActions, SixtyOneActionsWithDistinctDefaults) {
    ASSERT_EQ(allEditorActions().size(), 61u);
    std::set<std::string> all;
    std::size_t count = 0;
    // Counts every default and also gathers them in a set. Equal totals of 66 prove that no combo
    // belongs to two actions.
    for (EditorAction a : allEditorActions()) {
        for (const auto& c : defaultsOf(a)) {
            all.insert(c.serialize());
            ++count;
        }
    }
    EXPECT_EQ(count, 66u);
    EXPECT_EQ(all.size(), 66u);
    // The trailing underscore only avoids the C++ keyword; the stored name goes without it.
    EXPECT_EQ(nameOf(EditorAction::delete_), "delete");
    EXPECT_EQ(labelKeyOf(EditorAction::export_), "ka.export");
    EXPECT_EQ(editorActionNamed("toggleTools"), EditorAction::toggleTools);
    EXPECT_EQ(serialized(defaultsOf(EditorAction::prevLayer)), (std::vector<std::string>{"ps:100000009"}));
    EXPECT_EQ(serialized(defaultsOf(EditorAction::delete_)), (std::vector<std::string>{":100000008", ":10000007f"}));
    EXPECT_EQ(groupOf(EditorAction::settings), ShortcutGroup::file);
}

TEST(KeyComboText, ParseSerializeAndLabels) {
    struct Case {
        const char* text;
        std::optional<std::string> back;  // serialized again; none when unreadable
    };
    // Reading is lenient about flags and strict about the key. Flags come back once each in the
    // order p, s, a, c, and unknown letters are dropped, so ppx:2b returns as p:2b. A missing
    // colon, or a key that is empty, not hex or too large, makes the whole text unreadable.
    const std::vector<Case> cases{
        {"p:7a", "p:7a"},
        {"cspa:7a", "psac:7a"},
        {"ppx:2b", "p:2b"},
        {"PS:7A", ":7a"},  // upper-case flags are not flags
        {":1234567", ":1234567"},
        {"sc:100000009", "sc:100000009"},
        {":ffffffffffffffff", ":ffffffffffffffff"},
        {":10000000000000000", std::nullopt},  // past 64 bits
        {"p7a", std::nullopt},
        {"p:", std::nullopt},
        {"p:xyz", std::nullopt},
    };
    for (const auto& k : cases) {
        auto c = KeyCombo::parse(k.text);
        EXPECT_EQ(c ? std::optional<std::string>(c->serialize()) : std::nullopt, k.back) << k.text;
    }
    EXPECT_EQ(combo("p:7a").toString(), "KeyCombo(p:7a)");
    // Bare means a typed character with no modifier, the kind that the single-key setting can turn
    // off. Space and the = key do not count, even without modifiers.
    EXPECT_TRUE(combo(":74").isBareCharacter());
    EXPECT_TRUE(combo(":30").isBareCharacter());
    EXPECT_FALSE(combo(":20").isBareCharacter());
    EXPECT_FALSE(combo("s:74").isBareCharacter());
    EXPECT_FALSE(combo(":3d").isBareCharacter());

    // Labels use their own order, Ctrl, Alt, Shift, Super, which differs from that of the flags.
    EXPECT_EQ(combo("psac:61").label(), "Ctrl+Alt+Shift+Super+A");
    EXPECT_EQ(combo("ps:7a").label(), "Ctrl+Shift+Z");
    // The minus key is shown with the true minus sign U+2212 and not with the hyphen of its key
    // code 2d.
    EXPECT_EQ(combo("p:2d").label(), QString("Ctrl+") + QChar(0x2212));
    // 3d is the = key, shown as the plus it shares a key with.
    EXPECT_EQ(combo(":3d").label(), "+");
    EXPECT_EQ(combo(":100000302").label(), QString::fromUtf8("←"));
    EXPECT_EQ(combo(":10000001b").label(), "Esc");
    EXPECT_EQ(combo(":20").label(), "Space");
    // The caller can pass names by key code, which replace the built-in ones, as for a translated
    // Space.
    EXPECT_EQ(combo(":20").label({{0x20, "Espace"}}), "Espace");
    EXPECT_EQ(combo("p:2c").label(), "Ctrl+,");
    EXPECT_EQ(combo(":100000801").label(), "F1");
}

// The keys as a Linux user reads and can press them: written-out key names, and no default
// that the desktop takes for itself before the program sees it.
TEST(KeyComboText, LinuxNamesAndNoDefaultTheDesktopOwns) {
    const std::vector<std::pair<const char*, QString>> names{
        {":100000306", "Home"},      {":100000305", "End"},          {"p:100000009", "Ctrl+Tab"},
        {":100000008", "Backspace"}, {":10000007f", "Delete"},        {":10000000d", "Enter"},
        {"ps:100000306", "Ctrl+Shift+Home"},
    };
    for (const auto& [text, label] : names) EXPECT_EQ(combo(text).label(), label) << text;
    for (EditorAction a : allEditorActions()) {
        // The field control stands for the c flag, which is Super here, and meta for p, which is
        // Ctrl. A default may thus use Super only together with Ctrl, and never with Tab.
        for (const KeyCombo& c : defaultsOf(a)) {
            // Super with Tab is the window switcher; Super alone with a letter is the desktop's too.
            EXPECT_FALSE(c.control && (c.key == 0x100000009ULL || !c.meta)) << nameOf(a) << " " << c.serialize();
        }
    }
    EXPECT_EQ(serialized(defaultsOf(EditorAction::nextLayer)), (std::vector<std::string>{"p:100000009"}));
}

TEST(KeyComboText, FromRealKeyEvents) {
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        std::optional<std::string> combo;
    };
    // Events are brought to one form: letters become lower-case codes, Backtab becomes Tab with
    // Shift kept, and the keypad flag is dropped. A modifier or Caps Lock pressed alone gives no
    // combo.
    const std::vector<Case> cases{
        {Qt::Key_K, Qt::ControlModifier, "p:6b"},
        {Qt::Key_Tab, Qt::MetaModifier, "c:100000009"},
        {Qt::Key_Backtab, Qt::MetaModifier | Qt::ShiftModifier, "sc:100000009"},
        {Qt::Key_X, Qt::AltModifier, "a:78"},
        {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, "ps:7a"},
        {Qt::Key_Plus, Qt::AltModifier | Qt::KeypadModifier, "a:2b"},
        {Qt::Key_Minus, Qt::KeypadModifier, ":2d"},
        {Qt::Key_Enter, Qt::KeypadModifier, ":10000000d"},
        {Qt::Key_Left, Qt::KeypadModifier | Qt::ShiftModifier, "s:100000302"},
        {Qt::Key_Shift, Qt::ShiftModifier, std::nullopt},
        {Qt::Key_Control, Qt::ControlModifier, std::nullopt},
        {Qt::Key_Super_L, Qt::MetaModifier, std::nullopt},
        {Qt::Key_CapsLock, {}, std::nullopt},
    };
    for (const auto& k : cases) {
        QKeyEvent e(QEvent::KeyPress, k.key, k.mods);
        auto c = KeyCombo::fromEvent(e);
        EXPECT_EQ(c ? std::optional<std::string>(c->serialize()) : std::nullopt, k.combo) << k.key;
    }
    // Activators: exact modifiers, repeats included, presses only.
    const KeyActivator undo = combo("p:7a").toActivator();
    // The last argument marks the event as an auto-repeat, so holding the keys down keeps undoing.
    EXPECT_TRUE(undo.accepts(QKeyEvent(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier, "z", true)));
    EXPECT_FALSE(undo.accepts(QKeyEvent(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier)));
    EXPECT_FALSE(undo.accepts(QKeyEvent(QEvent::KeyRelease, Qt::Key_Z, Qt::ControlModifier)));
    EXPECT_FALSE(undo.accepts(QKeyEvent(QEvent::KeyPress, Qt::Key_Z, Qt::MetaModifier)));
}

TEST(Bindings, AssignSetRemoveAndParse) {
    const ShortcutBindings none = ShortcutBindings::parse("");
    EXPECT_FALSE(none.hasCustom());
    EXPECT_FALSE(ShortcutBindings::parse("{}").hasCustom());
    EXPECT_FALSE(ShortcutBindings::parse("[1]").hasCustom());
    EXPECT_FALSE(ShortcutBindings::parse("{oops").hasCustom());
    for (EditorAction a : allEditorActions()) EXPECT_EQ(none.of(a), defaultsOf(a));

    // The conflict rule: the combo leaves its previous owner.
    ShortcutBindings b = none.assign(EditorAction::export_, 0, combo("p:73"));
    EXPECT_EQ(serialized(b.of(EditorAction::export_)), (std::vector<std::string>{"p:73"}));
    // The loser keeps an empty list, which is stored and means no shortcut; a missing entry would
    // mean the default and bring the conflict back.
    EXPECT_TRUE(b.of(EditorAction::save).empty());
    // The second argument is left out of the search, so an action is not reported as being in
    // conflict with itself.
    EXPECT_FALSE(b.owner(combo("p:73"), EditorAction::export_));
    EXPECT_EQ(b.serialize(), R"({"save":[],"export":["p:73"]})");

    b = none.assign(EditorAction::delete_, 5, combo("p:6b"));
    // Position 5 is past the two defaults, so the combo is appended as the third.
    EXPECT_EQ(b.of(EditorAction::delete_).size(), 3u);
    // Assigning a combo the action already holds elsewhere collapses the two.
    b = none.assign(EditorAction::markIn, 1, combo(":62"));
    EXPECT_EQ(serialized(b.of(EditorAction::markIn)), (std::vector<std::string>{":62"}));

    // Setting a list equal to the default removes the entry. Order counts: the same two combos
    // swapped are a custom list.
    EXPECT_FALSE(none.set(EditorAction::markIn, {combo(":62"), combo(":69")}).isCustom(EditorAction::markIn));
    EXPECT_TRUE(none.set(EditorAction::markIn, {combo(":69"), combo(":62")}).isCustom(EditorAction::markIn));
    EXPECT_EQ(none.remove(EditorAction::zoomIn, 0).serialize(), R"({"zoomIn":[":2b"]})");
    // A position past the end changes nothing, so no entry is created.
    EXPECT_FALSE(none.remove(EditorAction::zoomIn, 7).hasCustom());
    EXPECT_FALSE(none.assign(EditorAction::split, 0, combo("p:6b")).reset(EditorAction::split).hasCustom());

    // Reading keeps unknown ids, skips bad combos and names, keeps empty lists.
    const ShortcutBindings read = ShortcutBindings::parse(
        R"({"nope":["p:1"],"undo":[":1234567",7,"bad","PS:7A",":10000000000000000"],"redo":[],"copy":"p:63"})");
    // From five items two remain: the number, the text without a colon and the key past 64 bits
    // are skipped, and PS:7A loses its upper-case flags.
    EXPECT_EQ(serialized(read.of(EditorAction::undo)), (std::vector<std::string>{":1234567", ":7a"}));
    EXPECT_TRUE(read.isCustom(EditorAction::redo));
    EXPECT_FALSE(read.primaryOf(EditorAction::redo));
    EXPECT_FALSE(read.isCustom(EditorAction::copy));
    // Writes only what was understood: nope matches no action, and copy has a plain string where a
    // list is needed, so it keeps its default.
    EXPECT_EQ(read.serialize(), R"({"undo":[":1234567",":7a"],"redo":[]})");
}

TEST(Bindings, ShortcutMapFollowsHandlersAndSingleKeys) {
    int played = 0;
    // An action with an empty handler gets no entry, so undo is missing from the map although it
    // has a default combo.
    std::map<EditorAction, ShortcutHandler> handlers{{EditorAction::playPause, [&] { ++played; }},
                                                     {EditorAction::addText, [] {}},
                                                     {EditorAction::zoomIn, [] {}},
                                                     {EditorAction::undo, nullptr}};
    const ShortcutMap on = buildShortcutMap(ShortcutBindings::empty(), handlers, true);
    // One entry per combo and not per action: zoomIn brings two, playPause and addText one each.
    EXPECT_EQ(on.size(), 4u);
    const ShortcutMap off = buildShortcutMap(ShortcutBindings::empty(), handlers, false);
    // With single keys off, the bare character of addText drops out, while Space and both zoomIn
    // keys stay.
    ASSERT_EQ(off.size(), 3u);
    EXPECT_EQ(off[0].first.key, 0x20u);
    EXPECT_EQ(off[1].first.key, 0x3du);
    EXPECT_EQ(off[2].first.key, 0x2bu);
    off[0].second();
    EXPECT_EQ(played, 1);
    // Two actions on one combo: the earlier action's activator comes first.
    const ShortcutBindings dup = ShortcutBindings::parse(R"({"addText":[":20"]})");
    // Parsing, unlike assign, does not take a combo from its other owner, so playPause and addText
    // both hold Space.
    const ShortcutMap both = buildShortcutMap(dup, handlers, true);
    EXPECT_EQ(both[0].first.key, 0x20u);
    EXPECT_EQ(both[1].first.key, 0x20u);
}

// Gives each test its own preferences file and a scheduler it steps by hand. The override refers
// to clock, so it has to be declared after it and is destroyed before it.
class BindingsStore : public ::testing::Test {
protected:
    QTemporaryDir dir;
    tk::FakeScheduler clock;
    tk::SchedulerOverride over{clock};
    std::filesystem::path file() const { return std::filesystem::path(dir.path().toStdString()) / "prefs.json"; }
    // Preference changes reach the file on the store's writer thread; wait for them first.
    Json onDisk(KeyValueStore* store = nullptr) const {
        if (store) store->flush();
        std::ifstream in(file());
        return Json::parse(in);
    }
};

TEST_F(BindingsStore, SavedThroughThePreferencesAndReparsedOnlyOnChange) {
    auto kv = std::make_shared<KeyValueStore>(file());
    // The store is shared with the test, which needs the same object to flush pending writes
    // before reading the file.
    tk::ProviderContainer c({prefsProvider.overrideWith([kv](tk::Ref&) { return std::make_shared<PrefsController>(kv); })});
    // Runs the work queued while the container was set up, so it is not counted as a rebuild
    // later.
    clock.flushMicrotasks();
    int rebuilds = 0;
    auto sub = c.listen(shortcutBindingsProvider,
                        [&](const ShortcutBindings&, const ShortcutBindings&) { ++rebuilds; });
    EXPECT_FALSE(c.read(shortcutBindingsProvider).hasCustom());

    ShortcutBindings b = c.read(shortcutBindingsProvider).assign(EditorAction::split, 0, combo("p:6b"));
    // assign replaces only the first combo of split; set then cuts the list down to this one.
    b = b.set(EditorAction::split, {combo("p:6b")});
    ASSERT_TRUE(saveBindings(c, b));
    // The bindings are stored as JSON text inside one string preference, so the comparison is with
    // that text and not with an object.
    EXPECT_EQ(onDisk(kv.get())["pref.keys.custom"], R"({"split":["p:6b"]})");
    EXPECT_EQ(serialized(c.read(shortcutBindingsProvider).of(EditorAction::split)), (std::vector<std::string>{"p:6b"}));
    EXPECT_EQ(rebuilds, 1);

    setPref(c, prefs::keysSingle, false);  // another preference: no re-parse
    EXPECT_EQ(rebuilds, 1);

    // Starts from the stored bindings, so split survives. Export takes Ctrl+S from save, which is
    // written with an empty list.
    ASSERT_TRUE(saveBindings(c, c.read(shortcutBindingsProvider).assign(EditorAction::export_, 0, combo("p:73"))));
    EXPECT_EQ(onDisk(kv.get())["pref.keys.custom"], R"({"split":["p:6b"],"save":[],"export":["p:73"]})");
    EXPECT_EQ(rebuilds, 2);

    ASSERT_TRUE(saveBindings(c, ShortcutBindings::empty()));
    EXPECT_EQ(onDisk(kv.get())["pref.keys.custom"], "");
    EXPECT_FALSE(c.read(shortcutBindingsProvider).hasCustom());
}

}  // namespace
}  // namespace tessaro
