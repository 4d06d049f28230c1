/*
 * Runs the application's root widget in a real window and works the settings with mouse and
 * keyboard, then checks the result in the preferences file, the platform channel, the widgets and
 * the rendered pixels. Each test first points the home directory, the shared store and the
 * automation hooks at its own temporary directory, and only then mounts the root. Changes arrive
 * asynchronously, so nearly every step polls with waitFor before asserting. The hooks are
 * process-wide and are reset when a test reaches its end.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include "app/tessaro_root.h"
#include "core/qa_hooks.h"
#include "core/qa_snap.h"
#include "core/system_bridge.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_theme.h"
#include "core/prefs/key_value_store.h"
#include "features/shell/presentation/app_shell.h"
#include "support/task_runner.h"
#include "toolkit/base/files.h"
#include "toolkit/channels/method_channel.h"
#include "support/page_player.h"
#include "support/root_window.h"
#include "support/settled.h"

namespace settings_e2e_test {

using namespace tessaro;

namespace {

// Preferences reach the file on the store's writer thread, after the screen has changed: until
// the first write the file is not there yet, which reads as nothing stored.
Json prefsOnDisk(const std::filesystem::path& support) {
    const std::optional<std::string> text = tk::tryReadFile(support / "prefs.json");
    // An empty object, unlike a null, still accepts value() with a default, so callers can poll
    // before the file exists.
    return text ? Json::parse(*text) : Json::object();
}

using tessaro_test::waitFor;

double meanLuma(const QImage& img) {
    // Samples every seventh pixel in both directions. The Rec. 709 weights add up to 1, so the
    // result runs from 0 to 255; an image with no pixels gives 0.
    double sum = 0;
    int n = 0;
    for (int y = 0; y < img.height(); y += 7)
        for (int x = 0; x < img.width(); x += 7) {
            const QColor c = img.pixelColor(x, y);
            sum += 0.2126 * c.red() + 0.7152 * c.green() + 0.0722 * c.blue();
            ++n;
        }
    return n ? sum / n : 0;
}

bool notBlank(const QImage& img) {
    // One sample that differs from the top left pixel is enough. The image must have at least one
    // pixel, since (0, 0) is read unconditionally.
    const QColor first = img.pixelColor(0, 0);
    for (int y = 0; y < img.height(); y += 5)
        for (int x = 0; x < img.width(); x += 5)
            if (img.pixelColor(x, y) != first) return true;
    return false;
}

void click(QWidget* w) {
    // A failed ASSERT returns from this helper only; the calling test goes on with the failure
    // recorded.
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->isVisible()) << w->objectName().toStdString();
    // Clicks near the top left corner, but no further than the middle: a 300x40 row is hit at (12,
    // 12), a 16x16 button at (8, 8). The wait afterwards lets the event loop handle what the click
    // queued.
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(std::min(12, w->width() / 2), std::min(12, w->height() / 2)));
    QTest::qWait(30);
}

TEST(SettingsEndToEnd, ThemeScaleLanguageAndReset) {
    QTemporaryDir dir;
    const std::filesystem::path support(dir.path().toStdString());
    qputenv("TESSARO_HOME", dir.path().toUtf8());
    qunsetenv("TESSARO_AUTH_URL");
    KeyValueStore::setShared(std::make_shared<KeyValueStore>(support / "prefs.json"));
    // The file has to be in place before the hooks are loaded from this directory; it names the
    // settings page as the route the window should reach.
    tk::writeFileAtomically(support / "qa.json", R"({"skipSplash": true, "route": "/settings"})");
    QaHooks::load(support, /*automation=*/true);

    std::vector<std::string> appearance;
    tk::MethodChannel system(kSystemChannel, tk::platformMessenger());
    // Every call is answered, whatever its method, so no caller is left waiting for a reply. Only
    // the appearance calls are recorded.
    system.setMethodCallHandler([&appearance](const tk::MethodCall& call, std::unique_ptr<tk::MethodResult> result) {
        if (call.method == "appearance") appearance.push_back(call.arguments.get<std::string>());
        result->success(tk::EncodableValue());
    });
    {
        // Declared before the window so that it is destroyed after it: the widgets mounted on the
        // container go first.
        tk::ProviderContainer container;
        QMainWindow window;
        auto* root = tessaro_test::mountRoot(window, container);
        ASSERT_NE(root, nullptr);
        ASSERT_TRUE(waitFor([&] { return root->appRouter().current().path == "/settings"; }));
        // The route changes before the page transition ends, and a picture taken in between would
        // not show the settled page.
        ASSERT_TRUE(waitFor([&] { return !root->routerView().isAnimating(); }));
        // Looks the widget up anew on each call, so it can be polled for something not built yet,
        // and returns null until then.
        auto find = [&](const char* name) { return window.findChild<QWidget*>(name); };
        QaSnap::setRoot(root->snapRoot());
        auto snap = [&](const std::string& name) {
            // The capture is run to its end before the PNG is read back from the snaps directory.
            EXPECT_TRUE(tessaro::test::runTask(QaSnap::capture(name, support)));
            return QImage(QString::fromStdString((support / "snaps" / (name + ".png")).string()));
        };
        const QImage dark = snap("settings-dark");
        ASSERT_FALSE(dark.isNull());
        EXPECT_TRUE(notBlank(dark));

        click(find("settings-nav-appearance"));
        ASSERT_TRUE(waitFor([&] { return find("theme-light") != nullptr; }));
        click(find("theme-light"));
        // The theme change shows up in three places at different moments: the channel call, the
        // file and the theme in memory. Each is awaited separately, and the picture is taken only
        // after all three.
        ASSERT_TRUE(waitFor([&] { return !appearance.empty(); }));
        EXPECT_EQ(appearance.back(), "light");
        ASSERT_TRUE(waitFor([&] { return prefsOnDisk(support).value("pref.look.theme", "") == "light"; }));
        ASSERT_TRUE(waitFor([&] { return KvTheme::isLight(); }));
        const QImage light = snap("settings-light");
        EXPECT_TRUE(notBlank(light));
        // The margin of 40 on the 0 to 255 scale asks for a real change of theme, not just a few
        // brighter pixels.
        EXPECT_GT(meanLuma(light), meanLuma(dark) + 40);

        // The guarded pointer turns null if the row is deleted, so the later assertion shows that
        // rescaling kept the same widget.
        QPointer<QWidget> navRow = find("settings-nav-general");
        ASSERT_TRUE(navRow);
        const int before = navRow->width();
        click(find("scale-115"));
        ASSERT_TRUE(waitFor([&] { return prefsOnDisk(support).value("ui.scale", 0.0) > 0.97; }));
        // The stored value is the chosen 1.15 times a base of 0.85, giving 0.9775. The base is
        // also the value that the reset below has to bring back.
        EXPECT_NEAR(prefsOnDisk(support)["ui.scale"].get<double>(), 0.9775, 1e-9);
        // The window is laid out again for the new scale.
        (void)waitFor([&] { return navRow && navRow->width() != before; });
        ASSERT_TRUE(navRow);
        EXPECT_NEAR(static_cast<double>(navRow->width()) / before, 1.15, 0.03);

        click(find("settings-nav-language"));
        ASSERT_TRUE(waitFor([&] { return find("lang-it") != nullptr; }));
        auto* search = qobject_cast<QLineEdit*>(find("settings-search"));
        ASSERT_NE(search, nullptr);
        // Gives the search field some content before the language changes, so its survival can be
        // checked afterwards.
        search->setText("e");
        QTest::qWait(30);
        QPointer<QWidget> appearanceRow = find("settings-nav-appearance");
        ASSERT_TRUE(appearanceRow);
        QPointer<QWidget> italianRow = find("lang-it");
        click(italianRow);
        ASSERT_TRUE(waitFor([&] { return prefsOnDisk(support).value("locale", "") == "it"; }));
        // The same row, not a new one, now reads the Italian label; the section's own rows and
        // the search text stay.
        ASSERT_TRUE(waitFor([&] { return appearanceRow && appearanceRow->accessibleName() == "Aspetto"; }));
        EXPECT_TRUE(italianRow);
        EXPECT_EQ(find("lang-it"), italianRow.data());
        EXPECT_EQ(search->text(), "e");
        EXPECT_EQ(search->placeholderText(), "Cerca impostazioni");
        search->clear();

        click(find("settings-nav-general"));
        ASSERT_TRUE(waitFor([&] { return find("gen-reset") != nullptr; }));
        click(find("gen-reset"));
        ASSERT_TRUE(waitFor([&] { return find("kvConfirmOk") != nullptr; }));
        // The dialog has to finish its entrance first, since the click is aimed at the button's
        // position.
        ASSERT_TRUE(tessaro_test::waitOverlaysSettled(find("kvConfirmOk")));
        click(find("kvConfirmOk"));
        // Polls for the complete end state. The rfind call with position 0 is a prefix test: no
        // key starting with "pref." may remain. The scale lies outside that prefix and has to be
        // written back as 0.85 rather than be absent.
        ASSERT_TRUE(waitFor([&] {
            const Json p = prefsOnDisk(support);
            for (auto it = p.begin(); it != p.end(); ++it)
                if (it.key().rfind("pref.", 0) == 0) return false;
            return p.value("ui.scale", 0.0) == 0.85;
        }));
        // The language is not part of the reset.
        EXPECT_EQ(prefsOnDisk(support).value("locale", ""), "it");
    }
    // The handler refers to the local vector, so it must be removed before that vector goes out of
    // scope.
    system.setMethodCallHandler(nullptr);
    QaHooks::resetForTest();
}

// The editor's settings key opens the settings over the live editor page, and its close
// button takes them away again, leaving the editor where it was. Placed after a test that
// loaded other hooks: the home screen's automation runs again for hooks loaded afresh.
TEST(SettingsEndToEnd, CtrlCommaInAnOpenEditorShowsTheModal) {
    QTemporaryDir dir;
    const std::filesystem::path support(dir.path().toStdString());
    qputenv("TESSARO_HOME", dir.path().toUtf8());
    KeyValueStore::setShared(std::make_shared<KeyValueStore>(support / "prefs.json"));
    // Asks for a new 320x180 project with no splash or login, so the window should end up in the
    // editor without any clicks.
    tk::writeFileAtomically(support / "qa.json",
                            R"({"skipSplash": true, "noLogin": true, "create": {"w": 320, "h": 180}})");
    QaHooks::load(support, /*automation=*/true);
    {
        tk::ProviderContainer container;
        QMainWindow window;
        auto* root = tessaro_test::mountRoot(window, container);
        ASSERT_NE(root, nullptr);
        window.activateWindow();
        ASSERT_TRUE(waitFor([&] { return root->appRouter().current().path.rfind("/editor/", 0) == 0; }, 10000))
            << root->appRouter().current().path;
        ASSERT_TRUE(waitFor([&] { return !root->routerView().isAnimating(); }));
        // Kept to show that the modal is not a route: the path must be the same while it is open
        // and after it closes.
        const std::string editorPath = root->appRouter().current().path;
        auto* editor = dynamic_cast<EditorScreen*>(root->findChild<QWidget*>("editor"));
        ASSERT_NE(editor, nullptr);
        // The editor has to be at rest before it is photographed. Pixels that changed by
        // themselves would count as covered by the dialog and weaken the comparison below.
        ASSERT_TRUE(tessaro_test::waitEditorSettled(editor));
        auto visibleModal = [&] {
            // A modal that exists but is hidden counts as closed.
            auto* m = window.findChild<QWidget*>("settings-modal");
            return m && m->isVisible() ? m : nullptr;
        };
        EXPECT_EQ(visibleModal(), nullptr);
        // Both pictures are converted to the same format so that their raw pixel values can be
        // compared directly.
        const QImage editorAlone = window.grab().toImage().convertToFormat(QImage::Format_RGB32);

        // The key goes to whichever widget has the focus, as real typing would, or to the root
        // when none has it.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : root;
        QTest::keyClick(target, Qt::Key_Comma, Qt::ControlModifier);
        ASSERT_TRUE(waitFor([&] { return visibleModal() != nullptr; }));
        EXPECT_EQ(root->appRouter().current().path, editorPath);

        ASSERT_TRUE(tessaro_test::waitOverlaysSettled(visibleModal()));  // the dialog's entrance
        // The dialog is drawn over the editor as a whole: nothing inside it lets the editor
        // through as it was (the barrier darkens it and the panel blurs it), and the panel
        // with all of its content fits in the window.
        auto* modal = visibleModal();
        auto shownPart = [&](QWidget* w) {  // what its ancestors leave of it, in window pixels
            // Intersects the widget's rectangle with that of each ancestor up to the window. A
            // widget reaching 20 pixels past any of them comes back with the second rectangle
            // smaller than the first, so equal rectangles mean nothing is cut off.
            QRect r(w->mapTo(&window, QPoint(0, 0)), w->size());
            const QRect whole = r;
            for (QWidget* a = w->parentWidget(); a; a = a->parentWidget())
                r &= QRect(a->mapTo(&window, QPoint(0, 0)), a->size());
            return std::make_pair(whole, r);
        };
        const auto [modalRect, modalShown] = shownPart(modal);
        EXPECT_EQ(modalShown, modalRect) << "modal " << modalRect.right() << ", shown to " << modalShown.right();
        auto* detail = window.findChild<QWidget*>("settings-detail");
        ASSERT_NE(detail, nullptr);
        const auto [detailRect, detailShown] = shownPart(detail);
        EXPECT_EQ(detailShown, detailRect) << "detail " << detailRect.right() << ", shown to " << detailShown.right();
        const QImage over = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Compares every fourth pixel each way and allows just under 2 percent to match by chance.
        // An 800x600 panel gives 200 x 150 = 30000 samples, of which fewer than 600 may be
        // unchanged.
        int same = 0, total = 0;
        for (int y = modalRect.top(); y < modalRect.bottom(); y += 4)
            for (int x = modalRect.left(); x < modalRect.right(); x += 4, ++total)
                if (over.pixel(x, y) == editorAlone.pixel(x, y)) ++same;
        EXPECT_LT(same, total / 50) << same << " of " << total << " pixels show the editor untouched";

        auto* close = window.findChild<QWidget*>("settings-close");
        ASSERT_NE(close, nullptr);
        click(close);
        // Closing may either delete the modal or hide it; both are accepted.
        ASSERT_TRUE(waitFor([&] { return window.findChild<QWidget*>("settings-modal") == nullptr || !visibleModal(); }));
        EXPECT_EQ(root->appRouter().current().path, editorPath);
    }
    QaHooks::resetForTest();
}

}  // namespace

}  // namespace settings_e2e_test
