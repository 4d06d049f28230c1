/*
 * Drives the whole settings screen as a user would, with clicks, keys and resizes, and checks both
 * the widgets and the state behind them. A test builds a SettingsScreen over a provider container,
 * shows it, lets the event loop run and then finds widgets by object name. Clicks write to the
 * container and the screen follows it, so tests read the result from either side. Work that ends
 * later, such as fades, dialogs or the cache measurement on another thread, is waited for with a
 * time limit. The last test compares a relabelled screen with one newly built in the other
 * language.
 */
#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "core/theme/kv_scale.h"
#include "core/ui/kv_button.h"
#include "l10n/l10n.h"
#include "features/settings/application/app_settings_controller.h"
#include "features/settings/application/ui_scale_controller.h"
#include "core/prefs/prefs_controller.h"
#include "core/ui/settings_kit.h"
#include "features/settings/presentation/settings_screen.h"
#include "support/bare_seams.h"
#include "toolkit/state/provider.h"

using namespace tessaro;

namespace {

class SettingsScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before a test builds its screen, so files and preferences land in the temporary
        // folder and not in the home of whoever runs the tests.
        qputenv("TESSARO_HOME", dir.path().toUtf8());
    }
    void TearDown() override { qunsetenv("TESSARO_HOME"); }
    // Gives null when no widget has the name, so a result has to be checked before it is used.
    QWidget* find(SettingsScreen& s, const QString& name) { return s.findChild<QWidget*>(name); }
    // Handling one event may post another, hence several rounds. This does not wait for timers or
    // other threads; checks that depend on those use qWaitFor.
    void settle() {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
    QTemporaryDir dir;
    tk::ProviderContainer container;
    tessaro_test::BareSettingsParts parts;
};

TEST_F(SettingsScreenTest, SearchFiltersOnlyTheListAndKeepsTheSection) {
    SettingsScreen screen(container, parts, SettingsSection::privacy);
    screen.resize(1100, 700);
    screen.show();
    settle();
    EXPECT_EQ(screen.current(), SettingsSection::privacy);
    // Kept from before the search, so that comparing pointers afterwards tells a row that stayed
    // from one that was rebuilt under the same name.
    QWidget* audio = find(screen, "settings-nav-audio");
    screen.setSearch("  LUFS ");
    settle();
    ASSERT_NE(find(screen, "settings-nav-audio"), nullptr);
    // The rows stay; the search only shows and hides them.
    EXPECT_EQ(find(screen, "settings-nav-audio"), audio);
    EXPECT_TRUE(audio->isVisible());
    EXPECT_FALSE(find(screen, "settings-nav-general")->isVisible());
    // With no match the list shows a message, while the open section stays as it was: searching
    // does not navigate.
    screen.setSearch("nothing-matches-this");
    settle();
    ASSERT_NE(find(screen, "settings-search-none"), nullptr);
    EXPECT_EQ(static_cast<SText*>(find(screen, "settings-search-none"))->text(), "No setting found.");
    EXPECT_EQ(screen.current(), SettingsSection::privacy);
}

TEST_F(SettingsScreenTest, NavRowsAndJumpOpenSections) {
    SettingsScreen screen(container, parts, std::nullopt);
    screen.resize(1100, 700);
    screen.show();
    settle();
    // No section was asked for, so a wide screen opens the general one.
    EXPECT_EQ(screen.current(), SettingsSection::general);
    EXPECT_NE(find(screen, "gen-reset"), nullptr);
    QTest::mouseClick(find(screen, "settings-nav-appearance"), Qt::LeftButton, {}, QPoint(10, 10));
    settle();
    EXPECT_EQ(screen.current(), SettingsSection::appearance);
    EXPECT_NE(find(screen, "theme-light"), nullptr);
    // The way other parts of the program open a section: they set the provider and the screen,
    // which listens to it, follows.
    container.notifier(settingsJumpProvider).to(SettingsSection::language);
    settle();
    EXPECT_EQ(screen.current(), SettingsSection::language);
    // The screen empties the request once it has followed it, so a jump acts once.
    EXPECT_EQ(container.read(settingsJumpProvider), std::nullopt);
    EXPECT_NE(find(screen, "lang-it"), nullptr);
}

TEST_F(SettingsScreenTest, AppearanceWritesThemeScaleAndTextSize) {
    SettingsScreen screen(container, parts, SettingsSection::appearance);
    screen.resize(1100, 700);
    screen.show();
    settle();
    QTest::mouseClick(find(screen, "theme-light"), Qt::LeftButton, {}, QPoint(20, 20));
    settle();
    EXPECT_EQ(readPref(container, prefs::lookTheme), "light");

    QTest::mouseClick(find(screen, "scale-115"), Qt::LeftButton, {}, QPoint(5, 5));
    settle();
    // The chip is named after its percentage of the default: 0.85 * 1.15 = 0.9775.
    EXPECT_NEAR(container.read(uiScaleProvider), 0.9775, 1e-9);
    EXPECT_TRUE(static_cast<SChip*>(find(screen, "scale-115"))->isSelected());
    // The chip of the default has to let go, since one scale is selected at a time.
    EXPECT_FALSE(static_cast<SChip*>(find(screen, "scale-100"))->isSelected());
}

TEST_F(SettingsScreenTest, LanguageRowSetsLocaleAndGeneralResetKeepsPlainKeys) {
    SettingsScreen screen(container, parts, SettingsSection::language);
    screen.resize(1100, 700);
    screen.show();
    settle();
    QTest::mouseClick(find(screen, "lang-it"), Qt::LeftButton, {}, QPoint(20, 20));
    settle();
    EXPECT_EQ(container.read(appSettingsProvider).locale, std::optional<std::string>("it"));

    setPref(container, prefs::lookTheme, std::string("light"));
    // Moves the scale off its default, to 1.105 after snapping, so that the reset has something to
    // undo.
    container.notifier(uiScaleProvider).set(1.1);
    screen.open(SettingsSection::general);
    settle();
    QTest::mouseClick(find(screen, "gen-reset"), Qt::LeftButton, {}, QPoint(20, 20));
    settle();
    // The confirm dialog is the window's; press its confirm button by its text.
    QWidget* confirm = nullptr;
    // Searches all the widgets of the application because the dialog is not a child of the screen.
    // Italian was chosen above, so that label is tried first and the English one after it, which
    // works whichever language the dialog was built in.
    for (QWidget* w : QApplication::allWidgets())
        if (w->isVisible() && w->accessibleName() == "Conferma") confirm = w;
    if (!confirm)
        for (QWidget* w : QApplication::allWidgets())
            if (w->isVisible() && w->accessibleName() == "Confirm") confirm = w;
    ASSERT_NE(confirm, nullptr);
    QTest::mouseClick(confirm, Qt::LeftButton, {}, QPoint(5, 5));
    // The reset runs once the dialog has gone; the bound only guards against hanging.
    EXPECT_TRUE(QTest::qWaitFor([&] { return readPref(container, prefs::lookTheme) == "dark"; }, 30000))
        << readPref(container, prefs::lookTheme);
    // The reset restores theme and scale, but the locale chosen above must survive it.
    EXPECT_NEAR(container.read(uiScaleProvider), kUiScaleDefault, 1e-9);
    EXPECT_EQ(container.read(appSettingsProvider).locale, std::optional<std::string>("it"));
}

}  // namespace

namespace {

TEST_F(SettingsScreenTest, RenderMeasuresTheCacheOffTheUiThreadAndWebRowsNeedAnAddress) {
    const std::filesystem::path home = dir.path().toStdString();
    std::filesystem::create_directories(home / "snaps");
    // Written before the screen exists, because the cache is measured when the section is shown.
    // 2048 bytes read as 2 KB.
    std::ofstream(home / "snaps" / "a.png", std::ios::binary) << std::string(2048, 'x');
    SettingsScreen screen(container, parts, SettingsSection::render);
    screen.resize(1100, 700);
    screen.show();
    auto* size = screen.findChild<SRow*>("render-cache-size");
    ASSERT_NE(size, nullptr);
    // The row shows an ellipsis until the measurement arrives from its thread. If the wait runs
    // out, the next check fails and prints the text that was there.
    QTest::qWaitFor([&] { return size->subtitleText()->text() != QStringLiteral("…"); }, 30000);
    EXPECT_EQ(size->subtitleText()->text(), "2 KB");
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
    SettingsScreen screen(container, parts, std::nullopt);
    screen.resize(1100, 700);
    screen.show();
    settle();
    // At full width the panel is shown and the chips are hidden. Both widgets exist all the time,
    // so the test looks at visibility and not at presence.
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
    // The search for lufs matches the audio section alone, yet the chip of another section can
    // still be pressed.
    QTest::mouseClick(find(screen, "settings-chip-about"), Qt::LeftButton, {}, QPoint(5, 5));
    settle();
    EXPECT_EQ(screen.current(), SettingsSection::about);
}

TEST_F(SettingsScreenTest, CompactPageListsSectionsAndBackReturnsOrLeaves) {
    // Declared outside the block because the callbacks of both screens refer to it, and the count
    // runs on from the first to the second.
    int left = 0;
    {
        SettingsScreen screen(container, parts, std::nullopt);
        screen.setOnLeave([&left] { ++left; });
        // Sizes go through ipx because the layout limits are in design units: 600 stays in the
        // compact class whatever the scale in force.
        screen.resize(KvScale::ipx(600), 800);
        screen.show();
        settle();
        ASSERT_TRUE(screen.isCompact());
        // With no section asked for, a compact screen starts on the list and not on the general
        // section.
        EXPECT_TRUE(screen.showsList());
        EXPECT_FALSE(find(screen, "settings-chips")->isVisible());
        EXPECT_TRUE(find(screen, "list")->isVisible());
        auto* row = find(screen, "settings-nav-privacy");
        ASSERT_NE(row, nullptr);
        // The compact list uses the large rows, 48 high instead of 38.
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
        EXPECT_EQ(left, 1);
    }
    // Opened at a section ("/account"): back leaves the page at once.
    SettingsScreen account(container, parts, SettingsSection::account);
    account.setOnLeave([&left] { ++left; });
    account.resize(KvScale::ipx(600), 800);
    account.show();
    settle();
    // Opened straight at a section there is no list to return to, so one press on back leaves and
    // the count goes from 1 to 2.
    EXPECT_FALSE(account.showsList());
    EXPECT_NE(find(account, "slot-account-section"), nullptr);
    QTest::mouseClick(find(account, "settings-back"), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(left, 2);
}

}  // namespace

#include "core/ui/kv_overlay.h"

namespace {

TEST_F(SettingsScreenTest, ModalIsSizedFromTheWindowAndClosesFromItsButton) {
    QWidget window;
    // 1000 by 600 less 48 each way gives 952 by 552, inside the modal's limits. The checks below
    // allow one pixel for rounding after scaling.
    window.resize(KvScale::ipx(1000), KvScale::ipx(600));
    window.show();
    settle();
    KvSheet* sheet = showSettingsModal(&window, container, parts);
    ASSERT_NE(sheet, nullptr);
    bool closed = false;
    // Connected before the button is pressed, so the signal cannot be missed. It is waited for
    // below because closing need not finish within the click.
    QObject::connect(sheet, &KvSheet::closed, [&](const QVariant&) { closed = true; });
    settle();
    auto* modal = window.findChild<QWidget*>("settings-modal");
    ASSERT_NE(modal, nullptr);
    // The frosted panel is the size taken from the window, and its content lies within it.
    EXPECT_NEAR(sheet->frame()->width(), KvScale::ipx(952), 1);
    EXPECT_NEAR(sheet->frame()->height(), KvScale::ipx(552), 1);
    // Panel and content have different parents, so both rectangles are mapped to the window before
    // they are compared.
    const QRect panel(sheet->frame()->mapTo(&window, QPoint(0, 0)), sheet->frame()->size());
    EXPECT_TRUE(panel.contains(QRect(modal->mapTo(&window, QPoint(0, 0)), modal->size())));
    auto* close = window.findChild<QWidget*>("settings-close");
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::qWaitFor([&] { return closed; }, 30000);
    EXPECT_TRUE(closed);
}

}  // namespace

namespace {

// The screen has stopped changing by itself: no fade or colour change runs, every part that
// says whether it has settled has, and the cache's size, measured off the UI thread, is shown.
bool waitScreenSettled(QWidget& screen) {
    return QTest::qWaitFor(
        [&] {
            // Animations that loop without end have a negative loop count. They are passed over,
            // or a screen with a spinner would never count as settled.
            for (auto* a : screen.findChildren<QAbstractAnimation*>())
                if (a->state() == QAbstractAnimation::Running && a->loopCount() >= 0) return false;
            for (auto* o : screen.findChildren<QObject*>()) {
                // An object without this property gives an invalid variant and is not waited for.
                const QVariant settled = o->property("kvSettled");
                if (settled.isValid() && !settled.toBool()) return false;
            }
            // Sections without this row have nothing to measure, so a null result counts as
            // settled.
            auto* size = screen.findChild<SRow*>("render-cache-size");
            return !size || size->subtitleText()->text() != QStringLiteral("…");
        },
        30000);
}

// Every text the screen shows, in widget order: labels, chips, buttons, placeholders and the
// names read out for pressables.
QStringList shownTexts(QWidget& root) {
    QStringList out;
    // Hidden widgets are taken too, so rows the search has filtered out are compared as well. The
    // order follows the widget tree, which lets two screens be compared index by index.
    for (QWidget* w : root.findChildren<QWidget*>()) {
        if (auto* t = dynamic_cast<SText*>(w)) out << t->text();
        else if (auto* c = dynamic_cast<SChip*>(w)) out << c->label();
        else if (auto* b = dynamic_cast<KvButton*>(w)) out << b->label();
        else if (auto* e = dynamic_cast<QLineEdit*>(w)) out << e->placeholderText();
        // Apart from the chain above, so a widget that has a label and is also pressable adds both
        // its label and its accessible name.
        if (dynamic_cast<KvPressable*>(w)) out << w->accessibleName();
    }
    return out;
}

// A language change relabels every section where it stands: the same widgets, the section,
// the search and the scroll position kept, and the texts those of a screen built afresh in
// the new language.
TEST_F(SettingsScreenTest, LanguageChangeRelabelsEverySectionInPlace) {
    const SettingsSection sections[] = {SettingsSection::general,       SettingsSection::language,
                                        SettingsSection::appearance,    SettingsSection::render,
                                        SettingsSection::transcription, SettingsSection::captions,
                                        SettingsSection::audio,         SettingsSection::notifications,
                                        SettingsSection::privacy,       SettingsSection::about,
                                        SettingsSection::ai};
    for (const SettingsSection section : sections) {
        // Adds the section's name to a failure message, since the same checks run for each section
        // in turn.
        SCOPED_TRACE(sectionInfo(section).name);
        // The current language is shared by the whole process and the previous round left it
        // Italian, so each round starts by setting English again.
        L10n::setCurrent(lookupL10n("en"));
        SettingsScreen screen(container, parts, section);
        screen.resize(1100, 500);
        screen.show();
        // A one-letter search that must outlive the language change; the same text is entered in
        // the fresh screen so that both filter alike.
        screen.setSearch("a");
        // Taken while a fade still ran or the cache size was an ellipsis, the texts and widgets
        // noted below could change for reasons other than the language.
        ASSERT_TRUE(waitScreenSettled(screen));
        auto* detail = screen.findChild<QScrollArea*>("settings-detail");
        ASSERT_NE(detail, nullptr);
        // Half way down, so that a jump to the top or to the end would show. The low window leaves
        // long sections something to scroll.
        detail->verticalScrollBar()->setValue(detail->verticalScrollBar()->maximum() / 2);
        const int scrolled = detail->verticalScrollBar()->value();
        // Pointers in tree order: an equal list afterwards means no widget was added, removed,
        // replaced or moved.
        const QList<QWidget*> before = screen.findChildren<QWidget*>();
        const QStringList english = shownTexts(screen);

        // The new language must be current before the event is sent, because the handlers read
        // their texts from it. sendEvent delivers at once, without the queue.
        L10n::setCurrent(lookupL10n("it"));
        QEvent change(QEvent::LanguageChange);
        QApplication::sendEvent(&screen, &change);
        settle();
        EXPECT_EQ(screen.findChildren<QWidget*>(), before);
        EXPECT_EQ(screen.current(), section);
        EXPECT_EQ(screen.search(), "a");
        EXPECT_EQ(detail->verticalScrollBar()->value(), scrolled);
        const QStringList inPlace = shownTexts(screen);
        // Guards the comparison below, which would also pass if both languages gave the same
        // texts.
        EXPECT_NE(inPlace.join('|').toStdString(), english.join('|').toStdString());

        // Built while Italian is current, so its texts never were English and serve as the
        // expected result.
        SettingsScreen fresh(container, parts, section);
        fresh.resize(1100, 500);
        fresh.show();
        fresh.setSearch("a");
        ASSERT_TRUE(waitScreenSettled(fresh));
        const QStringList built = shownTexts(fresh);
        // Stops here when the lengths differ, as the loop indexes both lists.
        ASSERT_EQ(inPlace.size(), built.size());
        for (int i = 0; i < built.size(); ++i) EXPECT_EQ(inPlace[i].toStdString(), built[i].toStdString()) << i;
    }
    // Puts the shared language back to English for the tests that follow.
    L10n::setCurrent(lookupL10n("en"));
}

}  // namespace
