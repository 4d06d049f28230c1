/*
 * Mounts the app's root widget in a real main window and drives it with clicks, key presses and
 * route changes. Results are read from the router, the widgets, the preference file, the calls a
 * fake host received and a snapshot image. Each test first points TESSARO_HOME and the shared
 * store at a new temporary folder. Sidebar state, commands, scale and automation settings are
 * process-wide, so tests that touch them put them back, after the inner scope has destroyed the
 * window and its root. Most waiting is done on the real event loop; the test about leaving the
 * splash early uses a fake clock.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QSet>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>

#include "../core/host_test_util.h"
#include "app/desktop_status.h"
#include "app/desktop_status_sync.h"
#include "app/tessaro_root.h"
#include "core/commands.h"
#include "core/desktop/desktop_host.h"
#include "core/qa_hooks.h"
#include "core/system_bridge.h"
#include "toolkit/channels/method_channel.h"
#include "core/qa_snap.h"
#include "core/theme/kv_scale.h"
#include "features/shell/presentation/app_shell.h"
#include "core/prefs/key_value_store.h"
#include "features/splash/domain/splash_timeline.h"
#include "features/splash/presentation/splash_screen.h"
#include "toolkit/async/fake_scheduler.h"
#include "l10n/l10n.h"
#include "support/task_runner.h"
#include "toolkit/base/files.h"
#include "support/page_player.h"
#include "support/root_window.h"
#include "support/settled.h"

namespace shell_e2e_test {

using namespace tessaro;

namespace {

// Reads the file again on each call, so the checks see what was really written and not a value
// held in memory.
Json prefsOnDisk(const QTemporaryDir& dir) {
    return Json::parse(tk::readFile(std::filesystem::path(dir.path().toStdString()) / "prefs.json"));
}

using tessaro_test::waitFor;

// One long session in which each step starts from the state the last one left: splash, home,
// larger scale, collapsed sidebar, then the two quit questions.
TEST(ShellEndToEnd, SplashScaleKeysAndQuitSheet) {
    QTemporaryDir dir;
    qputenv("TESSARO_HOME", dir.path().toUtf8());
    qunsetenv("TESSARO_AUTH_URL");
    KeyValueStore::setShared(
        std::make_shared<KeyValueStore>(std::filesystem::path(dir.path().toStdString()) / "prefs.json"));
    // The sidebar state is shared by the whole process, so a collapse made by another test would
    // otherwise still hold here.
    SidebarCollapsed::instance().resetForTest();

    // Two joined ends of a channel: the host sends on the app end, and the fake on the platform
    // end answers and records the calls.
    tk::LocalMessengerPair pair;
    MacDesktopHost host(pair.app());
    tessaro::testing::FakeHost fake(pair.platform(), "tessaro/desktop");
    // An empty value is the whole reply to these three methods, as the app needs no data back from
    // them.
    for (const char* m : {"status", "window", "quitNow"}) fake.answers[m] = tk::EncodableValue();

    {
        tk::ProviderContainer container;
        QMainWindow window;
        auto* root = tessaro_test::mountRoot(window, container, window.menuBar(), &host);
        ASSERT_NE(root, nullptr);
        // Qt delivers window shortcuts only in the active window, so the Ctrl keys below depend on
        // this.
        QApplication::setActiveWindow(&window);

        // A click leaves the splash for home.
        auto* splash = root->findChild<SplashScreen*>("splash");
        ASSERT_NE(splash, nullptr);
        QTest::mouseClick(splash, Qt::LeftButton, {}, splash->rect().center());
        ASSERT_TRUE(waitFor([&] { return root->appRouter().current().path == "/"; }));
        // The path changes as soon as the transition begins. Widgets are looked up and measured
        // only after it has ended.
        ASSERT_TRUE(waitFor([&] { return !root->routerView().isAnimating(); }));

        // Home sits in the shell; its sidebar item grows with the interface scale.
        auto* shell = root->findChild<AppShell*>("appShell");
        ASSERT_NE(shell, nullptr);
        EXPECT_EQ(shell->layoutMode(), ShellMode::sidebar);
        auto* item = shell->findChild<QWidget*>("shell-item-projects");
        ASSERT_NE(item, nullptr);
        // Measured before the shortcuts, as the base for the comparison after scaling.
        const double before = item->width();

        // The interface-size shortcuts reach the scale and its stored value.
        QTest::keyClick(&window, Qt::Key_Equal, Qt::ControlModifier);
        QTest::keyClick(&window, Qt::Key_Equal, Qt::ControlModifier);
        // Two presses take 0.85 to 0.935, which is 0.85 * 1.10: the steps add up, since
        // multiplying by 1.05 twice would give about 0.937.
        EXPECT_NEAR(prefsOnDisk(dir)["ui.scale"].get<double>(), 0.935, 1e-12);
        EXPECT_NEAR(KvScale::factor(), 0.935, 1e-12);
        // Layout requests are posted events, so the item has its new width only after they are
        // delivered.
        QApplication::sendPostedEvents();
        EXPECT_EQ(root->findChild<AppShell*>("appShell"), shell);  // laid out again, not rebuilt
        // An item 200 pixels wide should now be about 220. The 1.5 pixels of slack allow for
        // rounding to whole pixels.
        EXPECT_NEAR(item->width(), before * 0.935 / 0.85, 1.5);

        // Collapsing the sidebar is kept for the next run.
        auto* collapse = shell->findChild<QWidget*>("shell-collapse");
        ASSERT_NE(collapse, nullptr);
        QTest::mouseClick(collapse, Qt::LeftButton, {}, collapse->rect().center());
        EXPECT_EQ(prefsOnDisk(dir)["ui.sidebarCollapsed"], true);
        // The preference is on disk right after the click, while the width may need several loop
        // passes to reach 50.
        ASSERT_TRUE(waitFor([&] { return std::abs(shell->sidebarWidth() - 50) < 1e-9; }));
        // Ctrl+0 goes back to 0.85 in one step, whatever the scale was.
        QTest::keyClick(&window, Qt::Key_0, Qt::ControlModifier);
        EXPECT_NEAR(prefsOnDisk(dir)["ui.scale"].get<double>(), 0.85, 1e-12);

        // Quit while a render runs asks first; Cancel keeps running.
        LiveActivity::start("export", "", "Film");
        QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
        QWidget* sheet = nullptr;
        // The sheet appears some loop passes after the key press. The condition also stores the
        // widget, so it is set once the wait succeeds.
        ASSERT_TRUE(waitFor([&] { return (sheet = window.findChild<QWidget*>("quit-confirm")) != nullptr; }));
        bool saysRender = false;
        // The sentence is compared as English text, so this step depends on the interface running
        // in English.
        for (auto* label : sheet->findChildren<QLabel*>())
            saysRender |= label->text() == "A render is in progress: it will be stopped.";
        EXPECT_TRUE(saysRender);
        auto* cancel = sheet->findChild<QWidget*>("quit-cancel");
        ASSERT_NE(cancel, nullptr);
        ASSERT_TRUE(tessaro_test::waitOverlaysSettled(cancel));  // the sheet's opening
        QTest::mouseClick(cancel, Qt::LeftButton, {}, cancel->rect().center());
        ASSERT_TRUE(waitFor([&] { return window.findChild<QWidget*>("quit-confirm") == nullptr; }));
        // The answer reaches the quit question a loop pass after the sheet goes; a Ctrl+Q
        // before that finds it still asking.
        ASSERT_TRUE(waitFor([&] { return !root->statusSync()->asking(); }));
        // Counts again on each call, as the lambda refers to the fake's live list of calls.
        auto quitCalls = [&] {
            return std::count_if(fake.calls.begin(), fake.calls.end(),
                                 [](const tk::MethodCall& c) { return c.method == "quitNow"; });
        };
        // Meaningful only after the wait above: before the answer has been handled the count would
        // be zero even if Cancel led to quitting.
        EXPECT_EQ(quitCalls(), 0);

        // Asked again, "Quit Anyway" tells the host to quit.
        QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
        ASSERT_TRUE(waitFor([&] { return window.findChild<QWidget*>("quit-anyway") != nullptr; }));
        ASSERT_TRUE(tessaro_test::waitOverlaysSettled(&window));
        // Looked up once the overlays have settled, so the click uses the button's final place.
        auto* anyway = window.findChild<QWidget*>("quit-anyway");
        QTest::mouseClick(anyway, Qt::LeftButton, {}, anyway->rect().center());
        // Exactly one call: the cancelled question must not add a second.
        ASSERT_TRUE(waitFor([&] { return quitCalls() == 1; }));

        // The status item was told about the render (one push after the changes settle).
        ASSERT_TRUE(waitFor([&] {
            // Searches the calls from the beginning, because the push may have gone out at any
            // moment since the job started.
            for (const auto& c : fake.calls)
                if (c.method == "status") return true;
            return false;
        }));
        // Ends the job by the same empty key it was started with, while the root still exists, so
        // later tests find nothing running.
        LiveActivity::end("", true);
    }
    // The window, root and container are already destroyed here, so nothing on screen reacts to
    // these resets.
    AppCommands::instance().resetForTest();
    SidebarCollapsed::instance().resetForTest();
    KvScale::set(KvScale::defaultFactor);
}

// The automation viewport lays the interface out at its size in logical points: 899 wide is
// narrow enough for the top bar on "/generate", and the snapshot shows it.
TEST(ShellEndToEnd, ViewportOf899ShowsTheTopBarOnGenerate) {
    QTemporaryDir dir;
    const std::filesystem::path support(dir.path().toStdString());
    qputenv("TESSARO_HOME", dir.path().toUtf8());
    qunsetenv("TESSARO_AUTH_URL");
    KeyValueStore::setShared(std::make_shared<KeyValueStore>(support / "prefs.json"));
    SidebarCollapsed::instance().resetForTest();
    // Written before the load on the next line, which takes the settings from this folder. With
    // the splash skipped, the program starts straight on the given route.
    tk::writeFileAtomically(support / "qa.json", R"({"skipSplash": true, "route": "/generate", "viewport": [899, 600]})");
    QaHooks::load(support, /*automation=*/true);
    {
        tk::ProviderContainer container;
        QMainWindow window;
        auto* root = tessaro_test::mountRoot(window, container);
        ASSERT_NE(root, nullptr);
        ASSERT_TRUE(waitFor([&] { return root->appRouter().current().path == "/generate"; }));
        ASSERT_TRUE(waitFor([&] { return !root->routerView().isAnimating(); }));
        // The viewport is given in points but the widget is measured in pixels: at a factor of
        // 0.85, 899 by 600 points come to about 764 by 510 pixels.
        EXPECT_EQ(root->snapRoot()->size(), QSize(KvScale::ipx(899), KvScale::ipx(600)));

        auto* shell = qobject_cast<QWidget*>(root->routerView().currentPage());
        // Gives null when the current page is not a shell, which the next check turns into a clear
        // failure.
        auto* generate = dynamic_cast<AppShell*>(shell);
        ASSERT_NE(generate, nullptr);
        EXPECT_EQ(generate->section(), AppSection::generate);
        EXPECT_EQ(generate->layoutMode(), ShellMode::topBar);
        EXPECT_TRUE(generate->topBar()->isVisible());
        EXPECT_EQ(generate->topBar()->shownTitle(), L10n::of().generateTitle());

        // The snapshot is the laid-out viewport and shows the bar (not one flat colour).
        QaSnap::setRoot(root->snapRoot());
        // Runs the capture to its end, so the file can be opened on the next line.
        ASSERT_TRUE(tessaro::test::runTask(QaSnap::capture("gen899", support)));
        const QImage shot(QString::fromStdString((support / "snaps" / "gen899.png").string()));
        ASSERT_FALSE(shot.isNull());
        EXPECT_EQ(shot.width(), qRound(KvScale::ipx(899) * shot.devicePixelRatio()));
        // Compares two points in one column, the middle of the bar and a spot 120 pixels under it.
        // A blank picture would give the same colour twice and fail.
        const QRect bar = generate->topBar()->geometry();
        const QColor inBar = shot.pixelColor(bar.center().x(), bar.center().y());
        const QColor below = shot.pixelColor(bar.center().x(), bar.bottom() + 120);
        EXPECT_NE(inBar, below);
    }
    // Without this the skipped splash and the start route would stay in force, and the tests below
    // that look for the splash would not find it.
    QaHooks::resetForTest();
    SidebarCollapsed::instance().resetForTest();
}

// A file or link opened at launch takes the program elsewhere while the splash still fades out
// with the page transition; the splash's own end must not then send the user home.
TEST(ShellEndToEnd, ASplashAlreadyLeftSendsNobodyHome) {
    QTemporaryDir dir;
    qputenv("TESSARO_HOME", dir.path().toUtf8());
    qunsetenv("TESSARO_AUTH_URL");
    KeyValueStore::setShared(
        std::make_shared<KeyValueStore>(std::filesystem::path(dir.path().toStdString()) / "prefs.json"));
    // Installed before the root is built, so the splash sets its timers on this clock. It is
    // declared outside the scope below and therefore outlives them.
    tk::FakeScheduler clock;
    tk::SchedulerOverride useFake(clock);
    {
        tk::ProviderContainer container;
        QMainWindow window;
        auto* root = tessaro_test::mountRoot(window, container);
        ASSERT_NE(root, nullptr);
        ASSERT_NE(root->findChild<SplashScreen*>("splash"), nullptr);
        // Stops 50 ms before the splash would end by itself, so its own ending is still to come
        // when the route changes.
        clock.advance(std::chrono::milliseconds(kSplashDurationMs - 50));
        root->appRouter().go("/settings");
        ASSERT_TRUE(root->routerView().isAnimating()) << "the splash is still on its way out";
        // Runs past both the rest of the splash and the page transition. Were the splash's ending
        // still to act on the route, the path would be home and not "/settings".
        clock.advance(std::chrono::milliseconds(2000));
        EXPECT_EQ(root->appRouter().current().path, "/settings");
    }
}

// The App menu offers "Check for Updates…" only once the host reports an updater.
// File → Open is there from the start: on the splash screen, before home was ever built.
TEST(ShellEndToEnd, OpenProjectIsEnabledBeforeHomeIsBuilt) {
    QTemporaryDir dir;
    qputenv("TESSARO_HOME", dir.path().toUtf8());
    KeyValueStore::setShared(
        std::make_shared<KeyValueStore>(std::filesystem::path(dir.path().toStdString()) / "prefs.json"));
    // Clears commands left by other tests, so that an openPackage found below was set by this
    // root.
    AppCommands::instance().resetForTest();
    {
        tk::ProviderContainer container;
        QMainWindow window;
        auto* root = tessaro_test::mountRoot(window, container, window.menuBar());
        ASSERT_NE(root, nullptr);
        ASSERT_NE(root->findChild<SplashScreen*>("splash"), nullptr);
        // With no home page in the tree, an enabled action cannot owe its state to that page.
        ASSERT_EQ(root->findChild<QWidget*>("home"), nullptr);
        QAction* open = nullptr;
        // Looks one level deep in the menus and matches the label in the current language; entries
        // of submenus are not searched.
        for (QAction* menu : window.menuBar()->actions())
            if (menu->menu())
                for (QAction* a : menu->menu()->actions())
                    if (a->text() == L10n::of().pkgOpen()) open = a;
        ASSERT_NE(open, nullptr);
        EXPECT_TRUE(open->isEnabled());
        EXPECT_TRUE(bool(AppCommands::instance().openPackage));
    }
    // The root takes its command with it.
    EXPECT_FALSE(bool(AppCommands::instance().openPackage));
    AppCommands::instance().resetForTest();
}

// Starts the root twice, with an updater reported absent and then present, and expects the menu
// entry to follow the answer.
TEST(ShellEndToEnd, UpdateCheckInTheMenuOnlyWithAnUpdater) {
    QTemporaryDir dir;
    qputenv("TESSARO_HOME", dir.path().toUtf8());
    KeyValueStore::setShared(
        std::make_shared<KeyValueStore>(std::filesystem::path(dir.path().toStdString()) / "prefs.json"));
    auto menuHas = [](QMenuBar* bar, const QString& text) {
        for (QAction* menu : bar->actions())
            if (menu->menu())
                for (QAction* a : menu->menu()->actions())
                    if (a->text() == text) return true;
        return false;
    };
    const QString check = L10n::of().deskCheckUpdates();
    for (bool available : {false, true}) {
        tk::MethodChannel system(kSystemChannel, tk::platformMessenger());
        // Plays the platform's side of the system channel. It is in place before the root is
        // created, so the question asked during start-up finds an answer.
        system.setMethodCallHandler([available](const tk::MethodCall& call, std::unique_ptr<tk::MethodResult> result) {
            if (call.method != "updates") return result->notImplemented();
            result->success(tk::EncodableMap{{"auto", false}, {"available", available}});
        });
        tk::ProviderContainer container;
        QMainWindow window;
        auto* root = new TessaroRoot(container, window.menuBar(), nullptr);
        // The window now owns the root. As the window is declared after the container, it is
        // destroyed first, and the root never outlives the container it refers to.
        window.setCentralWidget(root);
        // The reply arrives through the event loop. In the round without an updater, the wait also
        // gives a wrongly added entry time to show up.
        QTest::qWait(50);
        EXPECT_EQ(menuHas(window.menuBar(), check), available);
        // The messenger lives on after this round, so the handler is taken off before the next
        // round installs its own.
        system.setMethodCallHandler(nullptr);
    }
}

// Keys as a Linux desktop has them: Alt+letter opens a menu, the window's full screen is F11,
// Home and End are written out, and no default needs Super+Tab (the desktop's switcher).
TEST(ShellEndToEnd, MenusOpenWithAltLettersAndShowLinuxKeys) {
    QTemporaryDir dir;
    qputenv("TESSARO_HOME", dir.path().toUtf8());
    KeyValueStore::setShared(
        std::make_shared<KeyValueStore>(std::filesystem::path(dir.path().toStdString()) / "prefs.json"));
    tk::ProviderContainer container;
    QMainWindow window;
    auto* root = tessaro_test::mountRoot(window, container, window.menuBar(), nullptr);
    ASSERT_NE(root, nullptr);
    QApplication::setActiveWindow(&window);
    QMenuBar* bar = window.menuBar();
    // Finds an action by object name at any depth of the menus, so it depends neither on the
    // language nor on submenus. Gives null when there is none.
    auto findAction = [bar](const QString& objectName) -> QAction* {
        for (QAction* menu : bar->actions())
            if (menu->menu())
                for (QAction* a : menu->menu()->findChildren<QAction*>())
                    if (a->objectName() == objectName) return a;
        return nullptr;
    };
    // Every menu title has its own letter.
    QSet<QChar> letters;
    QMenu* playback = nullptr;
    QMenu* window_ = nullptr;
    for (QAction* menu : bar->actions()) {
        // Takes the letter after "&" in the title: "&File" gives Alt+F. A title without one gives
        // an empty sequence, and a second title with the same letter is caught by the set.
        const QKeySequence mnemonic = QKeySequence::mnemonic(menu->text());
        EXPECT_FALSE(mnemonic.isEmpty()) << menu->text().toStdString();
        if (!mnemonic.isEmpty()) EXPECT_FALSE(letters.contains(QChar(mnemonic[0].key()))) << menu->text().toStdString();
        letters.insert(QChar(mnemonic[0].key()));
        // The mark is removed before comparing, so "&Playback" matches the plain label "Playback".
        if (QString(menu->text()).remove('&') == L10n::of().menuPlayback()) playback = menu->menu();
        if (QString(menu->text()).remove('&') == L10n::of().deskWindow()) window_ = menu->menu();
    }
    ASSERT_NE(playback, nullptr);
    ASSERT_NE(window_, nullptr);
    // Alt + the Playback menu's letter opens it.
    QAction* playbackTitle = playback->menuAction();
    const QKeySequence alt = QKeySequence::mnemonic(playbackTitle->text());
    // The mnemonic already contains Alt. Only its key is taken here, and Alt is passed separately
    // as the modifier.
    QTest::keyClick(&window, Qt::Key(alt[0].key()), Qt::AltModifier);
    EXPECT_TRUE(waitFor([&] { return playback->isVisible(); })) << "Alt+letter opened no menu";
    QCoreApplication::processEvents();
    // The two pictures are for looking at; no check depends on them being saved.
    const QString gallery = QCoreApplication::applicationDirPath() + "/../gallery";
    QDir().mkpath(gallery);
    if (playback->isVisible()) playback->grab().save(gallery + "/menu-playback-linux-keys.png");
    bar->grab().save(gallery + "/menubar-mnemonics.png");
    playback->hide();

    QAction* goStart = findAction("menu.goStart");
    ASSERT_NE(goStart, nullptr);
    // Compares the text the user sees, so the key has to be spelled out as a word and not drawn as
    // a symbol.
    EXPECT_EQ(goStart->shortcut().toString(QKeySequence::NativeText), "Home");
    bool fullScreen = false;
    // The flag stays false both when the entry is missing and when it has another key, so the one
    // check below covers both.
    for (QAction* a : window_->actions())
        if (a->text() == L10n::of().deskFullScreen()) fullScreen = a->shortcut() == QKeySequence(Qt::Key_F11);
    EXPECT_TRUE(fullScreen);
    QAction* next = findAction("menu.nextLayer");
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Tab));
}

}  // namespace

}  // namespace shell_e2e_test
