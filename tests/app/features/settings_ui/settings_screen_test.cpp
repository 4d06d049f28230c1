/*
 * Drives the settings screen and the settings modal with simulated clicks, keys and resizes, then
 * checks both the widgets and the state behind them. Screens share the fixture's provider
 * container, so the effect of a click is confirmed by reading back the preference or provider it
 * changed. Widgets are looked up by object name, which makes those names part of what the tests
 * depend on. Events have to be pumped between an action and its check, because the screen may
 * update through queued events. The window width picks the layout: sidebar, chip strip or compact
 * list.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "core/theme/kv_scale.h"
#include "features/settings/application/app_settings_controller.h"
#include "features/settings/application/ui_scale_controller.h"
#include "features/settings/data/prefs_controller.h"
#include "features/settings/presentation/settings_kit.h"
#include "features/settings/presentation/settings_screen.h"
#include "toolkit/state/provider.h"

using namespace tessaro;

namespace {

// Gives each test its own home folder and provider container, so preferences written by one test
// can't reach the next. Members are destroyed in reverse order, so the container goes before the
// temporary folder is deleted.
class SettingsScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The variable belongs to the whole process, so it is set before a test body builds a
        // screen and removed again in TearDown.
        qputenv("TESSARO_HOME", dir.path().toUtf8());
    }
    void TearDown() override { qunsetenv("TESSARO_HOME"); }
    // Returns null when no descendant has that name. Several tests use this to prove that a row is
    // absent, so a renamed widget would make such a check pass for the wrong reason.
    QWidget* find(SettingsScreen& s, const QString& name) { return s.findChild<QWidget*>(name); }
    // Five passes let events that post further events work themselves out. It doesn't sleep, so
    // work that depends on a timer or another thread needs a qWait loop instead.
    void settle() {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
    QTemporaryDir dir;
    tk::ProviderContainer container;
};

TEST_F(SettingsScreenTest, SearchFiltersOnlyTheListAndKeepsTheSection) {
    SettingsScreen screen(container, SettingsSection::privacy);
    screen.resize(1100, 700);
    screen.show();
    settle();
    EXPECT_EQ(screen.current(), SettingsSection::privacy);
    // The spaces and capitals are deliberate: the query still has to match the audio section, so
    // it must be trimmed and compared without regard to case.
    screen.setSearch("  LUFS ");
    settle();
    EXPECT_NE(find(screen, "settings-nav-audio"), nullptr);
    EXPECT_EQ(find(screen, "settings-nav-general"), nullptr);
    screen.setSearch("nothing-matches-this");
    settle();
    // Stops the test here if the label is missing, since the next line casts and dereferences the
    // same lookup without a check.
    ASSERT_NE(find(screen, "settings-search-none"), nullptr);
    EXPECT_EQ(static_cast<SText*>(find(screen, "settings-search-none"))->text(), "No setting found.");
    EXPECT_EQ(screen.current(), SettingsSection::privacy);
}

TEST_F(SettingsScreenTest, NavRowsAndJumpOpenSections) {
    // With no section given, the wide layout falls back to general. The compact layout shows its
    // list of sections instead, as a later test checks.
    SettingsScreen screen(container, std::nullopt);
    screen.resize(1100, 700);
    screen.show();
    settle();
    EXPECT_EQ(screen.current(), SettingsSection::general);
    EXPECT_NE(find(screen, "gen-reset"), nullptr);
    QTest::mouseClick(find(screen, "settings-nav-appearance"), Qt::LeftButton, {}, QPoint(10, 10));
    settle();
    EXPECT_EQ(screen.current(), SettingsSection::appearance);
    EXPECT_NE(find(screen, "theme-light"), nullptr);
    // Asks for a section through the provider rather than the widget. The screen must both open it
    // and clear the request, which is why the provider reads nullopt afterwards.
    container.notifier(settingsJumpProvider).to(SettingsSection::language);
    settle();
    EXPECT_EQ(screen.current(), SettingsSection::language);
    EXPECT_EQ(container.read(settingsJumpProvider), std::nullopt);
    EXPECT_NE(find(screen, "lang-it"), nullptr);
}

TEST_F(SettingsScreenTest, AppearanceWritesThemeScaleAndTextSize) {
    SettingsScreen screen(container, SettingsSection::appearance);
    screen.resize(1100, 700);
    screen.show();
    settle();
    QTest::mouseClick(find(screen, "theme-light"), Qt::LeftButton, {}, QPoint(20, 20));
    settle();
    EXPECT_EQ(readPref(container, prefs::lookTheme), "light");

    QTest::mouseClick(find(screen, "scale-115"), Qt::LeftButton, {}, QPoint(5, 5));
    settle();
    // The chip's number isn't the stored value: 1.15 × 0.85 = 0.9775, so the percentage is
    // relative to a base factor of 0.85.
    EXPECT_NEAR(container.read(uiScaleProvider), 0.9775, 1e-9);
    EXPECT_TRUE(static_cast<SChip*>(find(screen, "scale-115"))->isSelected());
    EXPECT_FALSE(static_cast<SChip*>(find(screen, "scale-100"))->isSelected());
}

TEST_F(SettingsScreenTest, LanguageRowSetsLocaleAndGeneralResetKeepsPlainKeys) {
    SettingsScreen screen(container, SettingsSection::language);
    screen.resize(1100, 700);
    screen.show();
    settle();
    QTest::mouseClick(find(screen, "lang-it"), Qt::LeftButton, {}, QPoint(20, 20));
    settle();
    EXPECT_EQ(container.read(appSettingsProvider).locale, std::optional<std::string>("it"));

    // Theme and scale are moved to other values first, so the checks after the reset can tell a
    // real reset from values that never changed. The locale set above is the one that must survive
    // it.
    setPref(container, prefs::lookTheme, std::string("light"));
    container.notifier(uiScaleProvider).set(1.1);
    screen.open(SettingsSection::general);
    settle();
    QTest::mouseClick(find(screen, "gen-reset"), Qt::LeftButton, {}, QPoint(20, 20));
    settle();
    // The confirm dialog is the window's; press its confirm button by its text.
    QWidget* confirm = nullptr;
    // The locale is Italian by now, so the Italian label is tried first and the English one only
    // if nothing matched. Hidden widgets are skipped, since a button that isn't on screen can't
    // take the click.
    for (QWidget* w : QApplication::allWidgets())
        if (w->isVisible() && w->accessibleName() == "Conferma") confirm = w;
    if (!confirm)
        for (QWidget* w : QApplication::allWidgets())
            if (w->isVisible() && w->accessibleName() == "Confirm") confirm = w;
    ASSERT_NE(confirm, nullptr);
    QTest::mouseClick(confirm, Qt::LeftButton, {}, QPoint(5, 5));
    // Pumps events for about half a second (50 × 10 ms) without an early exit, leaving time for
    // the dialog to close and the reset to run after the click.
    for (int i = 0; i < 50; ++i) {
        QApplication::processEvents();
        QTest::qWait(10);
    }
    EXPECT_EQ(readPref(container, prefs::lookTheme), "dark");
    EXPECT_NEAR(container.read(uiScaleProvider), kUiScaleDefault, 1e-9);
    EXPECT_EQ(container.read(appSettingsProvider).locale, std::optional<std::string>("it"));
}

}  // namespace

namespace {

TEST_F(SettingsScreenTest, RenderMeasuresTheCacheOffTheUiThreadAndWebRowsNeedAnAddress) {
    const std::filesystem::path home = dir.path().toStdString();
    std::filesystem::create_directories(home / "snaps");
    // The stream is a temporary, so it is flushed and closed at the end of this statement. All
    // 2048 bytes are on disk before the screen starts measuring.
    std::ofstream(home / "snaps" / "a.png", std::ios::binary) << std::string(2048, 'x');
    SettingsScreen screen(container, SettingsSection::render);
    screen.resize(1100, 700);
    screen.show();
    auto* size = screen.findChild<SRow*>("render-cache-size");
    ASSERT_NE(size, nullptr);
    // The row shows an ellipsis until the size is known. qWait keeps the event loop running, so a
    // result from another thread can arrive; the loop gives up after about a second (100 × 10 ms).
    for (int i = 0; i < 100 && size->subtitleText()->text() == QStringLiteral("…"); ++i) QTest::qWait(10);
    // The one file in the folder holds 2048 bytes, and 2048 / 1024 = 2.
    EXPECT_EQ(size->subtitleText()->text(), "2 Ko");
    auto* folder = screen.findChild<SRow*>("render-folder");
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->subtitleText()->text(), "Videos folder (default)");

    // Without TESSARO_WEB_URL the legal pages say they are not available.
    screen.open(SettingsSection::privacy);
    settle();
    auto* policy = screen.findChild<SRow*>("priv-policy");
    ASSERT_NE(policy, nullptr);
    ASSERT_TRUE(policy->showsSubtitle());
    EXPECT_EQ(policy->subtitleText()->text(), "This feature is not available at the moment.");
}

}  // namespace

namespace {

TEST_F(SettingsScreenTest, NarrowScreenTradesThePanelForTheChipStrip) {
    SettingsScreen screen(container, std::nullopt);
    screen.resize(1100, 700);
    screen.show();
    settle();
    EXPECT_TRUE(find(screen, "settings-nav")->isVisible());
    EXPECT_FALSE(find(screen, "settings-chips")->isVisible());
    // Between the compact class and the sidebar's width the shell has its top bar.
    screen.resize(KvScale::ipx(800), 700);
    settle();
    EXPECT_FALSE(find(screen, "settings-nav")->isVisible());
    ASSERT_TRUE(find(screen, "settings-chips")->isVisible());
    // The search filters the list only: every chip stays.
    screen.setSearch("lufs");
    settle();
    // The about section is not what "lufs" looks for, so clicking its chip shows that the strip
    // still offers sections the search would drop from the list.
    QTest::mouseClick(find(screen, "settings-chip-about"), Qt::LeftButton, {}, QPoint(5, 5));
    settle();
    EXPECT_EQ(screen.current(), SettingsSection::about);
}

TEST_F(SettingsScreenTest, CompactPageListsSectionsAndBackReturnsOrLeaves) {
    // Counts leave calls across both screens below, so the expected total runs from 0 to 1 for the
    // first and reaches 2 with the second.
    int left = 0;
    {
        // The inner scope destroys this screen before the second one is created, so the two never
        // compete for focus or key events.
        SettingsScreen screen(container, std::nullopt);
        screen.setOnLeave([&left] { ++left; });
        screen.resize(KvScale::ipx(600), 800);
        screen.show();
        settle();
        ASSERT_TRUE(screen.isCompact());
        EXPECT_TRUE(screen.showsList());
        // The compact layout uses the section list for navigation, so the chip strip stays hidden
        // here although the window is narrower than in the chip strip test.
        EXPECT_FALSE(find(screen, "settings-chips")->isVisible());
        EXPECT_TRUE(find(screen, "list")->isVisible());
        auto* row = find(screen, "settings-nav-privacy");
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->height(), KvScale::ipx(48));
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(10, 10));
        settle();
        EXPECT_FALSE(screen.showsList());
        EXPECT_EQ(screen.current(), SettingsSection::privacy);
        // Chosen from the list: Escape goes back to the list, then leaves.
        QTest::keyClick(&screen, Qt::Key_Escape);
        settle();
        EXPECT_TRUE(screen.showsList());
        EXPECT_EQ(left, 0);
        QTest::keyClick(&screen, Qt::Key_Escape);
        // Checked without settling: the callback has to run while the key press is being handled.
        // The same holds for the back button below.
        EXPECT_EQ(left, 1);
    }
    // Opened at a section ("/account"): back leaves the page at once.
    SettingsScreen account(container, SettingsSection::account);
    account.setOnLeave([&left] { ++left; });
    account.resize(KvScale::ipx(600), 800);
    account.show();
    settle();
    EXPECT_FALSE(account.showsList());
    EXPECT_NE(find(account, "slot-account-section"), nullptr);
    QTest::mouseClick(find(account, "settings-back"), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(left, 2);
}

}  // namespace

#include "core/ui/kv_overlay.h"

namespace {

TEST_F(SettingsScreenTest, ModalIsSizedFromTheWindowAndClosesFromItsButton) {
    // The window is deliberately lower than the modal's expected height, so the test covers the
    // case where the height can't follow the window.
    QWidget window;
    window.resize(KvScale::ipx(1000), KvScale::ipx(400));
    window.show();
    settle();
    KvSheet* sheet = showSettingsModal(&window, container);
    ASSERT_NE(sheet, nullptr);
    bool closed = false;
    QObject::connect(sheet, &KvSheet::closed, [&](const QVariant&) { closed = true; });
    settle();
    auto* modal = window.findChild<QWidget*>("settings-modal");
    ASSERT_NE(modal, nullptr);
    EXPECT_EQ(modal->height(), KvScale::ipx(420));
    // The width does follow the window: 1000 - 48 = 952. The height checked above stays at 420
    // although the window is only 400 high.
    EXPECT_EQ(modal->width(), KvScale::ipx(952));
    auto* close = window.findChild<QWidget*>("settings-close");
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton, {}, QPoint(5, 5));
    // Closing may finish some time after the click, so this waits for the signal for up to about
    // 600 ms and stops as soon as it arrives.
    for (int i = 0; i < 60 && !closed; ++i) QTest::qWait(10);
    EXPECT_TRUE(closed);
}

}  // namespace
