// The shortcuts editor as a user meets it: inline as in the settings, and in
// its sheet over the real editor page, driven by real key and mouse events,
// with the bindings stored in prefs.json.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QTest>

#include "core/theme/kv_scale.h"
#include "core/ui/kv_button.h"
#include "core/ui/kv_overlay.h"
#include "features/editor/application/native_preview_player.h"
#include "features/editor/presentation/editor_regions.h"
#include "features/editor/presentation/editor_screen.h"
#include "features/editor/presentation/shortcuts_editor.h"
#include "core/prefs/key_value_store.h"
#include "core/ui/settings_kit.h"
#include "toolkit/base/files.h"

#include "support/editor_page_rig.h"
#include "support/page_player.h"
#include "support/settled.h"

namespace shortcuts_editor_e2e_test {

using namespace tessaro;
using tessaro_test::closeEditorPage;
using tessaro_test::openEditorPage;
using tessaro_test::LocalPlayer;
using tessaro_test::waitFor;

namespace {

std::filesystem::path home() { return std::filesystem::path(qEnvironmentVariable("TESSARO_HOME").toStdString()); }

Json prefsOnDisk() {
    const auto path = home() / "prefs.json";
    if (!std::filesystem::exists(path)) return Json::object();
    return Json::parse(tk::readFile(path));
}

template <typename T = QWidget>
T* named(QWidget* root, const QString& name) {
    return root->findChild<T*>(name);
}

void tap(QWidget* w) {
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(w->width() / 2, w->height() / 2));
}

// A key as the keyboard sends it: to whatever has the focus.
void key(QWidget* fallback, Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : fallback;
    QTest::keyClick(target, k, mods);
}

QString subtitleOf(QWidget* root, const QString& action) {
    auto* row = named<SRow>(root, "ks-row-" + action);
    if (!row || !row->subtitleText()) return {};
    return row->subtitleText()->text();
}

class ShortcutsEditorWidget : public ::testing::Test {
protected:
    void SetUp() override {
        KvScale::set(1.0);
        std::filesystem::remove(home() / "prefs.json");
        KeyValueStore::setShared(std::make_shared<KeyValueStore>(home() / "prefs.json"));
    }
    tk::ProviderContainer container;
};

TEST_F(ShortcutsEditorWidget, InlineRecordRemoveAndResetAll) {
    QWidget window;
    window.resize(720, 900);
    auto* editor = new ShortcutsEditor(container, false, &window);
    editor->resize(720, 900);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(named(&window, "ks-reset-all"), nullptr);
    EXPECT_NE(named(&window, "ks-group-fixed"), nullptr);

    // Add a second key to Copy: two caps, each with a cross, no add button.
    tap(named(&window, "kc-add-copy"));
    ASSERT_EQ(QApplication::focusWidget(), editor->recorderFocus());
    EXPECT_EQ(named<KeyCap>(&window, "kc-copy-1")->label(), "Press the keys…");
    key(&window, Qt::Key_Shift, Qt::ShiftModifier);  // a modifier alone keeps waiting
    EXPECT_EQ(named<KeyCap>(&window, "kc-copy-1")->label(), "Press the keys…");
    key(&window, Qt::Key_Tab);  // recorded, not a focus move
    EXPECT_EQ(named<KeyCap>(&window, "kc-copy-1")->label(), KeyCombo{.key = keys::kTab}.label());
    EXPECT_EQ(QApplication::focusWidget(), editor->recorderFocus());
    EXPECT_EQ(named(&window, "kc-add-copy"), nullptr);
    EXPECT_NE(named<KeyCap>(&window, "kc-copy-0")->removeButton(), nullptr);
    EXPECT_NE(named<KeyCap>(&window, "kc-copy-1")->removeButton(), nullptr);
    // Tab belonged to another action, which the row names.
    EXPECT_TRUE(subtitleOf(&window, "copy").startsWith("Removed from “")) << subtitleOf(&window, "copy").toStdString();
    EXPECT_EQ(subtitleOf(&window, "toggleTools"), "customised");
    EXPECT_NE(named(&window, "ks-reset-all"), nullptr);

    // Re-recording a cap: Escape ends it and changes nothing.
    tap(named(&window, "kc-copy-0"));
    EXPECT_EQ(named<KeyCap>(&window, "kc-copy-0")->removeButton(), nullptr);
    key(&window, Qt::Key_Escape);
    EXPECT_EQ(named<KeyCap>(&window, "kc-copy-0")->label(), "Ctrl+C");

    // The cross removes a key again.
    tap(named<KeyCap>(&window, "kc-copy-1")->removeButton());
    EXPECT_EQ(named(&window, "kc-copy-1"), nullptr);
    EXPECT_NE(named(&window, "kc-add-copy"), nullptr);

    // Search by key name; nothing found hides the fixed rows.
    editor->searchField()->setText("space");
    EXPECT_NE(named(&window, "ks-row-playPause"), nullptr);
    EXPECT_EQ(named(&window, "ks-group-fixed"), nullptr);
    editor->searchField()->setText("no such action");
    EXPECT_NE(named(&window, "ks-none"), nullptr);
    editor->searchField()->setText("");

    tap(named(&window, "kc-add-marker"));
    key(&window, Qt::Key_Q, Qt::ControlModifier);
    ASSERT_NE(named(&window, "ks-reset-all"), nullptr);
    tap(named(&window, "ks-reset-all"));
    EXPECT_EQ(named(&window, "ks-reset-all"), nullptr);
    EXPECT_EQ(named(&window, "kc-marker-1"), nullptr);
    EXPECT_EQ(subtitleOf(&window, "marker"), "");
    EXPECT_TRUE(waitFor([&] { return prefsOnDisk().value("pref.keys.custom", Json("")) == Json(""); }))
        << prefsOnDisk().dump();
}

// The editor page with its real regions over a project on disk.
class ShortcutsEditorE2e : public ShortcutsEditorWidget {
protected:
    const std::string id = "prj_shortcuts00001";
    void SetUp() override {
        ShortcutsEditorWidget::SetUp();
        const auto dir = home() / "projects" / id;
        std::filesystem::create_directories(dir / "media");
        Json p = {{"v", 2}, {"id", id}, {"name", "Keys"}, {"createdAt", "2026-01-01T10:00:00.000"},
                  {"updatedAt", "2026-01-01T10:00:00.000Z"},
                  {"sources", Json::array({{{"id", "src_1"}, {"path", (dir / "media/a.mp4").string()},
                                            {"durationMs", 5000}, {"w", 1280}, {"h", 720}, {"rot", 0}}})},
                  {"timeline", Json::array({{{"src", "src_1"}, {"s", 0}, {"e", 5000}, {"on", true}}})},
                  {"captions", Json::array()}, {"settings", {{"format", "landscape"}}}, {"stage", "ready"},
                  {"tracks", Json::object()}, {"layers", Json::array()}};
        tk::writeFileAtomically(dir / "project.json", p.dump());
        ASSERT_TRUE(openEditorPage(window, page, container, panels, id, local, 5000));
        page->buildNow();
        page->setFocus();
    }
    void TearDown() override {
        closeEditorPage(page);
    }
    bool toastSays(const QString& text) const {
        for (auto* t : window.findChildren<KvToast*>())
            if (t->isVisible() && t->lines().join(" ").contains(text)) return true;
        return false;
    }
    AppEditorPanels panels{nullptr};
    QMainWindow window;
    EditorScreen* page = nullptr;
    LocalPlayer* local = nullptr;
};

TEST_F(ShortcutsEditorE2e, RebindSaveToExportFromTheSheet) {
    key(page, Qt::Key_Slash, Qt::ControlModifier);
    KvSheet* sheet = nullptr;
    ASSERT_TRUE(waitFor([&] { return (sheet = window.findChild<KvSheet*>("shortcuts-sheet")) != nullptr; }));
    auto* editor = named<ShortcutsEditor>(sheet, "shortcuts-editor");
    ASSERT_NE(editor, nullptr);
    EXPECT_LE(editor->maximumHeight(), static_cast<int>(window.height() * 0.78));
    ASSERT_TRUE(tessaro_test::waitSettled(sheet));  // the opening animation

    tap(named(sheet, "kc-export-0"));
    key(page, Qt::Key_S, Qt::ControlModifier);  // recorded: the page does not save
    const Json stored = Json(R"({"save":[],"export":["p:73"]})");
    EXPECT_TRUE(waitFor([&] { return prefsOnDisk().value("pref.keys.custom", Json()) == stored; }))
        << prefsOnDisk().dump();
    EXPECT_EQ(named<KeyCap>(sheet, "kc-export-0")->label(), "Ctrl+S");
    EXPECT_EQ(subtitleOf(sheet, "export"), "Removed from “Save”");
    EXPECT_EQ(named(sheet, "kc-save-0"), nullptr);
    EXPECT_NE(named(sheet, "kc-add-save"), nullptr);
    EXPECT_NE(named(sheet, "kc-reset-save"), nullptr);
    EXPECT_EQ(subtitleOf(sheet, "save"), "customised");
    QTest::qWait(100);  // short on purpose: only gives a wrong save the chance to show its toast
    EXPECT_FALSE(toastSays("Project saved"));

    // Escape while idle closes the sheet; Ctrl+S now exports.
    key(page, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return window.findChild<KvSheet*>("shortcuts-sheet") == nullptr; }));
    page->setFocus();
    key(page, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(waitFor([&] { return window.findChild<QWidget*>("export-sheet") != nullptr; }));
    QTest::qWait(100);  // short on purpose: only gives a wrong save the chance to show its toast
    EXPECT_FALSE(toastSays("Project saved"));
}

TEST_F(ShortcutsEditorE2e, EscapeWhileRecordingKeepsTheSheet) {
    key(page, Qt::Key_Slash, Qt::ControlModifier);
    KvSheet* sheet = nullptr;
    ASSERT_TRUE(waitFor([&] { return (sheet = window.findChild<KvSheet*>("shortcuts-sheet")) != nullptr; }));
    ASSERT_TRUE(tessaro_test::waitSettled(sheet));
    tap(named(sheet, "kc-undo-0"));
    key(page, Qt::Key_Escape);
    EXPECT_FALSE(sheet->isClosing());
    QTest::qWait(100);  // short on purpose: only shows that the sheet is not on its way out
    ASSERT_EQ(window.findChild<KvSheet*>("shortcuts-sheet"), sheet);
    EXPECT_EQ(named<KeyCap>(sheet, "kc-undo-0")->label(), "Ctrl+Z");
    EXPECT_FALSE(prefsOnDisk().contains("pref.keys.custom") && prefsOnDisk()["pref.keys.custom"] != "");
}

}  // namespace

}  // namespace shortcuts_editor_e2e_test
