// The shortcuts editor's matching, rows and recording machine, without widgets.
#include <gtest/gtest.h>

#include "features/editor/application/shortcuts_editor_model.h"

#include <QKeyEvent>

namespace tessaro {
namespace {

using A = EditorAction;

KeyCombo ctrl(char c) { return KeyCombo{.key = static_cast<std::uint64_t>(c), .meta = true}; }

std::vector<QString> capLabels(const ShortcutRowModel& r) {
    std::vector<QString> out;
    for (const auto& c : r.caps) out.push_back(c.label);
    return out;
}

class ShortcutRecorderTest : public ::testing::Test {
protected:
    ShortcutBindings b;
    ShortcutRecorder rec;
    KeyNames names = shortcutKeyNames();

    ShortcutRowModel row(A a) const { return rec.row(a, b, shortcutActionLabel, names); }
    // One key-down as the editor hands it over; stores what the recorder saves.
    bool press(std::optional<KeyCombo> combo, bool escape = false) {
        const auto out = rec.onKey(escape, combo, b, shortcutActionLabel);
        if (out.save) b = *out.save;
        return out.handled;
    }
};

TEST_F(ShortcutRecorderTest, TakingAComboFromAnotherActionNamesIt) {
    rec.start(A::export_, 0);
    EXPECT_EQ(capLabels(row(A::export_)), std::vector<QString>{"Press the keys…"});
    EXPECT_TRUE(row(A::export_).caps[0].active);

    EXPECT_TRUE(press(ctrl('s')));
    EXPECT_FALSE(rec.recording());
    EXPECT_EQ(b.serialize(), R"({"save":[],"export":["p:73"]})");

    const auto exp = row(A::export_);
    EXPECT_EQ(capLabels(exp), std::vector<QString>{"Ctrl+S"});
    EXPECT_EQ(exp.subtitle, QString("Removed from “Save”"));
    EXPECT_TRUE(exp.addButton);  // still one combination
    const auto save = row(A::save);
    EXPECT_TRUE(save.caps.empty());
    EXPECT_TRUE(save.addButton);
    EXPECT_TRUE(save.resetButton);
    EXPECT_EQ(save.subtitle, QString("customised"));

    // The message lives until the next recording starts.
    rec.start(A::save, 0);
    EXPECT_EQ(row(A::export_).subtitle, QString("customised"));
}

TEST_F(ShortcutRecorderTest, ModifiersAloneEscapeAndIdleKeys) {
    // Idle: keys are not taken (Escape then closes the sheet).
    EXPECT_FALSE(press(ctrl('s')));
    EXPECT_FALSE(press(std::nullopt, true));

    rec.start(A::copy, 0);
    EXPECT_TRUE(press(std::nullopt));  // Shift alone
    ASSERT_TRUE(rec.recording());
    EXPECT_EQ(capLabels(row(A::copy)), std::vector<QString>{"Press the keys…"});

    EXPECT_TRUE(press(std::nullopt, true));
    EXPECT_FALSE(rec.recording());
    EXPECT_FALSE(b.hasCustom());
    EXPECT_EQ(capLabels(row(A::copy)), std::vector<QString>{"Ctrl+C"});
    EXPECT_EQ(row(A::copy).subtitle, std::nullopt);
}

TEST_F(ShortcutRecorderTest, CrossesAddButtonAndNewSlot) {
    // One combination: no cross, an add button.
    auto r = row(A::copy);
    ASSERT_EQ(r.caps.size(), 1u);
    EXPECT_FALSE(r.caps[0].removable);
    EXPECT_TRUE(r.addButton);
    EXPECT_EQ(r.caps[0].key, "kc-copy-0");

    // The add button: the cap plus a pending one, no add button meanwhile.
    rec.start(A::copy, 1);
    r = row(A::copy);
    EXPECT_EQ(capLabels(r), (std::vector<QString>{"Ctrl+C", "Press the keys…"}));
    EXPECT_EQ(r.caps[1].key, "kc-copy-1");
    EXPECT_FALSE(r.caps[1].slot);
    EXPECT_FALSE(r.addButton);

    const KeyCombo free{.key = 'j', .meta = true, .shift = true, .alt = true};
    ASSERT_FALSE(b.owner(free));
    press(free);
    r = row(A::copy);
    EXPECT_EQ(capLabels(r), (std::vector<QString>{"Ctrl+C", "Ctrl+Alt+Shift+J"}));
    EXPECT_TRUE(r.caps[0].removable && r.caps[1].removable);
    EXPECT_FALSE(r.addButton);
    EXPECT_TRUE(r.resetButton);
    EXPECT_EQ(r.subtitle, QString("customised"));

    // The cap being re-recorded loses its cross; the other keeps it.
    rec.start(A::copy, 0);
    r = row(A::copy);
    EXPECT_FALSE(r.caps[0].removable);
    EXPECT_TRUE(r.caps[1].removable);
    EXPECT_TRUE(r.caps[0].active);

    // Tab is a key like any other.
    const KeyCombo backtab{.key = keys::kTab, .shift = true};
    press(backtab);
    EXPECT_EQ(capLabels(row(A::copy)), (std::vector<QString>{backtab.label(names), "Ctrl+Alt+Shift+J"}));
}

TEST(ShortcutMatching, LabelsAndKeys) {
    const ShortcutBindings b;
    const KeyNames names = shortcutKeyNames();
    auto found = [&](const QString& q) {
        std::vector<A> out;
        for (const auto& g : matchingShortcutGroups(q, b, shortcutActionLabel, names))
            out.insert(out.end(), g.actions.begin(), g.actions.end());
        return out;
    };
    auto has = [](const std::vector<A>& v, A a) { return std::find(v.begin(), v.end(), a) != v.end(); };

    EXPECT_EQ(found("").size(), kEditorActionCount);
    EXPECT_TRUE(has(found("  SPACE "), A::playPause));  // through the key's name
    const auto z = found("z");
    for (A a : {A::undo, A::redo, A::zoomFit}) EXPECT_TRUE(has(z, a)) << nameOf(a);
    EXPECT_TRUE(found("qqqxj").empty());
    // Groups keep their order and actions their declaration order.
    const auto groups = matchingShortcutGroups("", b, shortcutActionLabel, names);
    ASSERT_EQ(groups.size(), 5u);
    EXPECT_EQ(groups[0].group, ShortcutGroup::playback);
    EXPECT_EQ(groups[0].actions.front(), A::playPause);
    // A rebinding is found by its new key.
    const auto custom = b.assign(A::marker, 0, ctrl('q'));
    EXPECT_TRUE(shortcutMatches(A::marker, "ctrl+q", custom, shortcutActionLabel, names));
    EXPECT_FALSE(shortcutMatches(A::marker, "ctrl+q", b, shortcutActionLabel, names));
}

TEST(ShortcutFixedRows, LinuxForms) {
    const auto rows = fixedShortcutRows();
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[0].caps, QStringList{"Alt+←→↑↓"});
    EXPECT_EQ(rows[1].caps, QStringList{"Alt+Shift+←→↑↓"});
    EXPECT_EQ(rows[3].caps, (QStringList{"Ctrl+wheel", "pinch"}));
    EXPECT_EQ(rows[4].caps, (QStringList{"wheel", "Shift+wheel"}));
    EXPECT_EQ(rows[6].caps, QStringList{"right click"});
}

}  // namespace
}  // namespace tessaro
