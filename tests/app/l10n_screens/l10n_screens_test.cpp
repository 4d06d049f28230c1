// The whole program in each of the five languages: home, the editor with the inspector of
// every kind of selection, the export sheet, every settings section and sign-in, at the default
// window size and at the largest interface scale. Every text must fit its box (or be elided
// with a tooltip) and none may still be English where the tables translate it. The language is
// switched in place while the screens are alive, as a user does from the settings.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>

#include "app/tessaro_root.h"
#include "core/commands.h"
#include "core/theme/kv_scale.h"
#include "core/ui/kv_overlay.h"
#include "features/editor/presentation/editor_screen.h"
#include "features/editor/presentation/panels/inspector_panel.h"
#include "core/ui/panel_controls.h"
#include "features/settings/application/app_settings_controller.h"
#include "features/settings/application/settings_catalog.h"
#include "features/settings/application/ui_scale_controller.h"
#include "core/prefs/key_value_store.h"
#include "features/settings/presentation/settings_screen.h"
#include "features/splash/presentation/splash_screen.h"
#include "l10n/l10n.h"
#include "toolkit/base/files.h"

#include "support/page_player.h"
#include "support/root_window.h"
#include "support/screen_texts.h"
#include "support/settled.h"

using namespace tessaro;
namespace fs = std::filesystem;
using tessaro_test::waitFor;

namespace {

// Names the project's folder, its "id" field and the editor route; the three have to agree for the
// editor to find it.
const std::string kId = "prj_l10nscreens001";

// Writes a small project in the layout the program reads: projects/<id>/project.json with a media
// folder beside it. The media files it names are not created; the fixture replaces the player, so
// nothing has to be decoded.
void writeProject(const fs::path& home) {
    const auto dir = home / "projects" / kId;
    fs::create_directories(dir / "media");
    // One layer of each kind, since each brings up a different inspector. The tests select them by
    // these ids.
    const Json layers = Json::array({
        {{"id", "lyr_text"}, {"type", "text"}, {"s", 0}, {"e", 3000}, {"text", "Hi"}},
        {{"id", "lyr_shape"}, {"type", "shape"}, {"s", 0}, {"e", 3000}, {"x", 0.3}, {"y", 0.3}},
        {{"id", "lyr_fx"}, {"type", "effect"}, {"s", 0}, {"e", 3000}, {"effect", "glow"}},
        {{"id", "lyr_music"}, {"type", "audio"}, {"s", 0}, {"e", 4000}, {"role", "music"},
         {"path", (dir / "media/m.m4a").string()}},
    });
    const Json p = {{"v", 2},
                    {"id", kId},
                    {"name", "Trip"},
                    {"createdAt", "2026-01-01T10:00:00.000"},
                    {"updatedAt", "2026-01-01T10:00:00.000Z"},
                    {"sources", Json::array({{{"id", "src_1"}, {"path", (dir / "media/a.mp4").string()},
                                              {"durationMs", 5000}, {"w", 1280}, {"h", 720}, {"rot", 0}}})},
                    {"timeline", Json::array({{{"src", "src_1"}, {"s", 0}, {"e", 5000}, {"on", true}}})},
                    {"captions", Json::array()},
                    {"settings", {{"format", "landscape"}}},
                    {"stage", "ready"},
                    {"tracks", Json::object()},
                    {"layers", layers}};
    tk::writeFileAtomically(dir / "project.json", p.dump());
}

// Gives each test its own home directory, settings store and project, plus the means to switch
// language, look at the window and gather faults. Members are destroyed in reverse order, so the
// window and its widgets go before the provider container they were mounted with, and the
// temporary directory goes last.
class LanguageScreens : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = fs::path(dir_.path().toStdString());
        // Set before a test mounts the program, so that it works in the temporary directory and
        // not in the user's real one.
        qputenv("TESSARO_HOME", dir_.path().toUtf8());
        // A sign-in address left in the environment would make the result depend on the machine.
        qunsetenv("TESSARO_AUTH_URL");
        KeyValueStore::setShared(std::make_shared<KeyValueStore>(home_ / "prefs.json"));
        writeProject(home_);
        EditorScreen::playerHandleFactory() = [](NativePreviewPlayer&) {
            return std::make_unique<tessaro_test::LocalPlayer>(5000);
        };
    }
    // Clears what outlives the fixture: the player factory, the commands and the current language.
    // It runs before the members are destroyed, so the window still exists at this point.
    void TearDown() override {
        EditorScreen::playerHandleFactory() = nullptr;
        AppCommands::instance().resetForTest();
        L10n::setCurrent(lookupL10n("en"));
    }

    // Goes through the settings notifier as the settings screen would, then waits until the new
    // catalog is current. After that, posted events are delivered so that the widgets have taken
    // up their new texts. A failed wait ends this helper only; the calling test carries on.
    void setLanguage(const char* lang) {
        container_.notifier(appSettingsProvider).setLocale(std::string(lang));
        ASSERT_TRUE(waitFor([&] { return L10n::of().localeName == QLatin1String(lang); }));
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    }

    // Clicks a tab where the user would see it, scrolling it into view first. If no widget lies at
    // that point, nothing is clicked.
    void tapTab(KvTabsBar* tabs, int i) {
        if (auto* sc = tabs->scroller()) {
            // segmentRect gives a position in the scrolled view, while ensureVisible wants one in
            // the content, so the scroll offset is added: a centre at 50 with the bar at 200 means
            // 250.
            sc->ensureVisible(tabs->segmentRect(i).center().x() + sc->horizontalScrollBar()->value(), 0, 40, 0);
            QApplication::processEvents();
        }
        // Computed only after scrolling, because that moves the segment.
        const QPoint at = tabs->mapTo(&window_, tabs->segmentRect(i).center());
        // Asking the window and not the tab bar finds the widget that really lies on top there, as
        // a mouse press would.
        QWidget* target = window_.childAt(at);
        if (!target) return;
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(&window_, at));
        QTest::qWait(30);
    }

    // Looks at the whole window now and keeps what is wrong, once per fault.
    void look(const std::string& screen, const QString& lang, const char* shot = nullptr) {
        // Lets layouts and repaints caused by the last change finish before anything is measured.
        QTest::qWait(30);
        const auto texts = texts_.collect(&window_);
        // Pictures for review: French and Dutch, the longest of the five.
        if (shot && (lang == u"fr" || lang == u"nl")) {
            const QString dir = QCoreApplication::applicationDirPath() + "/../gallery";
            QDir().mkpath(dir);
            // The small margin keeps rounding in the factor from marking a picture at the default
            // scale as large.
            const QString scale = KvScale::factor() > kUiScaleDefault + 1e-9 ? QStringLiteral("_large") : QString();
            window_.grab().save(QStringLiteral("%1/l10n_%2_%3%4.png").arg(dir, QLatin1String(shot), lang, scale));
        }
        std::vector<std::string> found = tessaro_test::fitProblems(texts, &window_);
        for (auto& e : tessaro_test::englishLeftovers(texts_.collectAll(&window_), lang)) found.push_back(std::move(e));
        // The set drops a fault reported twice for the same language and screen.
        for (const std::string& f : found) problems_.insert(lang.toStdString() + " " + screen + ": " + f);
        // Recorded without the language, so five languages on one screen count once.
        looked_.insert(screen);
    }

    void report() {
        std::string all;
        int n = 0;
        // Prints 120 faults at most; the total in the message still counts them all.
        for (const std::string& p : problems_)
            if (++n <= 120) all += p + "\n";
        EXPECT_TRUE(problems_.empty()) << problems_.size() << " problems:\n" << all;
    }

    QTemporaryDir dir_;
    fs::path home_;
    tk::ProviderContainer container_;
    QMainWindow window_;
    tessaro_test::ScreenTexts texts_;
    std::set<std::string> problems_;
    std::set<std::string> looked_;
};

// The loops run by scale, then screen, then language. A screen is opened once and stays alive
// while the language changes under it, so texts that are set only when a screen is built show up
// as leftovers.
TEST_F(LanguageScreens, EveryScreenFitsAndSpeaksItsLanguage) {
    auto* root = tessaro_test::mountRoot(window_, container_);
    ASSERT_NE(root, nullptr);
    auto* splash = root->findChild<SplashScreen*>("splash");
    ASSERT_NE(splash, nullptr);
    // A click dismisses the splash, so the test need not sit through it.
    QTest::mouseClick(splash, Qt::LeftButton, {}, splash->rect().center());
    // The path changes before the transition is over; measuring during it would read positions in
    // motion.
    ASSERT_TRUE(waitFor([&] { return root->appRouter().current().path == "/" && !root->routerView().isAnimating(); }));

    const char* langs[] = {"en", "es", "fr", "it", "nl"};
    const double scales[] = {kUiScaleDefault, kUiScaleMax};
    for (double scale : scales) {
        container_.notifier(uiScaleProvider).set(scale);
        QApplication::sendPostedEvents();
        // Added to each screen name, so that the same screen at two scales is kept apart in the
        // faults and in the count.
        const std::string at = scale == kUiScaleDefault ? "" : " (largest scale)";

        // Home.
        (void)root->appRouter().go("/");
        ASSERT_TRUE(waitFor([&] { return !root->routerView().isAnimating(); }));
        for (const char* lang : langs) {
            setLanguage(lang);
            look("home" + at, lang, "home");
        }

        // The editor, with each kind of selection in the inspector.
        (void)root->appRouter().push("/editor/" + kId);
        EditorScreen* page = nullptr;
        // The route alone is not enough: the controller has a state only once the project is
        // loaded, and the steps below select things in it.
        ASSERT_TRUE(waitFor([&] {
            page = dynamic_cast<EditorScreen*>(root->findChild<QWidget*>("editor"));
            return page && page->controller().state() && !root->routerView().isAnimating();
        }));
        page->buildNow();
        EditorController& ctl = page->controller();
        for (const char* lang : langs) {
            setLanguage(lang);
            // Clips and layers are selected separately, so both must be cleared to get the
            // inspector for the project itself.
            ctl.select(std::nullopt);
            ctl.selectLayer(std::nullopt);
            look("editor, project" + at, lang, "editor");
            ctl.select(0);
            QApplication::processEvents();
            // Every tab of the clip inspector, chosen as a click would.
            const int count = int(clipTabs().size());
            for (int i = 0; i < count; ++i) {
                // Found again for each tab, since a click or a change of language may have
                // replaced the bar.
                auto* tabs = page->findChild<KvTabsBar*>("clip-tabs");
                ASSERT_NE(tabs, nullptr) << lang;
                tapTab(tabs, i);
                look("editor, clip tab " + std::to_string(i) + at, lang,
                     i == 0 ? "editor_clip" : (i == count - 1 ? "editor_clip_colour" : nullptr));
            }
            // Back to the first tab, so that each language starts from the same place.
            if (auto* tabs = page->findChild<KvTabsBar*>("clip-tabs")) tapTab(tabs, 0);
            for (const char* layer : {"lyr_text", "lyr_shape", "lyr_fx", "lyr_music"}) {
                // The clip goes first, leaving the layer as the only selection for the inspector
                // to show.
                ctl.select(std::nullopt);
                ctl.selectLayer(std::string(layer));
                QApplication::processEvents();
                // The temporary string behind c_str() lives until look() has returned, so the
                // pointer stays valid for the call.
                look(std::string("editor, ") + layer + at, lang, (std::string("editor_") + layer).c_str());
            }
            ctl.selectLayer(std::nullopt);
        }

        // The export sheet over the editor.
        page->model().host().openExportSheet();
        QWidget* sheet = nullptr;
        ASSERT_TRUE(waitFor([&] { return (sheet = window_.findChild<QWidget*>("export-sheet")) != nullptr; }));
        // A sheet still sliding in would be measured at a passing position.
        ASSERT_TRUE(tessaro_test::waitOverlaysSettled(sheet));
        for (const char* lang : langs) {
            setLanguage(lang);
            look("export sheet" + at, lang, "export");
        }
        if (auto* open = window_.findChild<KvSheet*>()) open->close();
        // Closing takes time; the route is changed only after the sheet is really gone.
        ASSERT_TRUE(waitFor([&] { return window_.findChild<QWidget*>("export-sheet") == nullptr; }));
        (void)root->appRouter().go("/");
        ASSERT_TRUE(waitFor([&] { return !root->routerView().isAnimating(); }));

        // Every settings section.
        (void)root->appRouter().push("/settings");
        SettingsScreen* settings = nullptr;
        ASSERT_TRUE(waitFor([&] {
            // Cleared on each poll, so that a pointer from an earlier round is never tested again.
            settings = nullptr;
            for (QWidget* w : root->findChildren<QWidget*>())
                if (!settings) settings = dynamic_cast<SettingsScreen*>(w);
            return settings && !root->routerView().isAnimating();
        }));
        for (const char* lang : langs) {
            setLanguage(lang);
            for (const SettingsSectionInfo& s : settingsSections()) {
                settings->open(s.section);
                // Gives the section a moment to appear before look() adds its own wait.
                QTest::qWait(20);
                look(std::string("settings, ") + s.name + at, lang);
            }
        }
        (void)root->appRouter().go("/");
        ASSERT_TRUE(waitFor([&] { return !root->routerView().isAnimating(); }));

        // Sign-in.
        (void)root->appRouter().push("/login");
        ASSERT_TRUE(waitFor([&] { return root->appRouter().current().path == "/login" && !root->routerView().isAnimating(); }));
        for (const char* lang : langs) {
            setLanguage(lang);
            look("sign-in" + at, lang);
        }
        (void)root->appRouter().go("/");
        ASSERT_TRUE(waitFor([&] { return !root->routerView().isAnimating(); }));
    }
    // An empty list of faults proves nothing if no screen was visited. Home, the project, four
    // layers, the export sheet and sign-in give 8 names per scale, so 16; the clip tabs and
    // settings sections must bring the rest.
    EXPECT_GE(looked_.size(), 20u);
    report();
    // The scale applies to the whole process, so the next test would otherwise start at the
    // largest one.
    container_.notifier(uiScaleProvider).set(kUiScaleDefault);
}

}  // namespace

namespace {

// Home under the editor, the editor, and its export sheet open: one change of the language
// reaches all three in place, none of them made again.
TEST_F(LanguageScreens, ASwitchReachesEveryLiveScreenInPlace) {
    auto* root = tessaro_test::mountRoot(window_, container_);
    ASSERT_NE(root, nullptr);
    auto* splash = root->findChild<SplashScreen*>("splash");
    ASSERT_NE(splash, nullptr);
    QTest::mouseClick(splash, Qt::LeftButton, {}, splash->rect().center());
    ASSERT_TRUE(waitFor([&] { return root->appRouter().current().path == "/" && !root->routerView().isAnimating(); }));
    setLanguage("en");
    // QPointer becomes null when its widget is deleted. Holding one for home, sheet and inspector
    // is how the test notices that a screen was rebuilt.
    QPointer<QWidget> home = root->findChild<QWidget*>("home");
    ASSERT_TRUE(home);

    (void)root->appRouter().push("/editor/" + kId);
    EditorScreen* page = nullptr;
    ASSERT_TRUE(waitFor([&] {
        page = dynamic_cast<EditorScreen*>(root->findChild<QWidget*>("editor"));
        return page && page->controller().state() && !root->routerView().isAnimating();
    }));
    page->buildNow();
    page->controller().select(0);
    page->model().host().openExportSheet();
    QPointer<QWidget> sheet;
    ASSERT_TRUE(waitFor([&] { return (sheet = window_.findChild<QWidget*>("export-sheet")) != nullptr; }));
    // The first collection of texts below should see the sheet in its final place.
    ASSERT_TRUE(tessaro_test::waitOverlaysSettled(sheet));
    QPointer<QWidget> inspector = page->findChild<QWidget*>("selection-inspector");
    ASSERT_TRUE(inspector);

    // Before: the English texts are there to be changed.
    const auto before = texts_.collect(&window_);
    // Proves that the detector works on this window: with English showing, asking for Dutch must
    // report something. Otherwise the empty results below would mean nothing.
    EXPECT_FALSE(tessaro_test::englishLeftovers(before, "nl").empty());

    // French comes last, and the check at home further down relies on that.
    for (const char* lang : {"nl", "fr"}) {
        SCOPED_TRACE(lang);
        setLanguage(lang);
        const auto now = texts_.collect(&window_);
        const auto left = tessaro_test::englishLeftovers(now, lang);
        EXPECT_TRUE(left.empty()) << left.size() << " left, first: " << (left.empty() ? "" : left.front());
        EXPECT_TRUE(sheet && inspector && home);  // changed in place, not made again
    }

    if (auto* open = window_.findChild<KvSheet*>()) open->close();
    ASSERT_TRUE(waitFor([&] { return window_.findChild<QWidget*>("export-sheet") == nullptr; }));
    ASSERT_TRUE(root->appRouter().pop());
    ASSERT_TRUE(waitFor([&] { return root->appRouter().current().path == "/" && !root->routerView().isAnimating(); }));
    // The home now showing must be the very widget from before the editor was opened.
    EXPECT_EQ(root->findChild<QWidget*>("home"), home.data());
    const auto atHome = texts_.collect(&window_);
    // Home was covered during both switches, so this shows that hidden screens were updated too.
    const auto left = tessaro_test::englishLeftovers(atHome, "fr");
    EXPECT_TRUE(left.empty()) << left.size() << " left, first: " << (left.empty() ? "" : left.front());
    bool french = false;
    // A positive check next to the negative one: a page with no texts at all would also have no
    // English left.
    for (const auto& t : atHome) french |= t.text == lookupL10n("fr")->homeRecent();
    EXPECT_TRUE(french);
}

}  // namespace

namespace {

// Home alive under the editor, the editor with a text layer selected, a sheet (the keyboard
// shortcuts) and a dialog (the layer's rename) open over it: each switch of the language, made
// through the real setting, leaves no text of the language before it anywhere a person or
// assistive technology reads one (shown text, window title, tooltip, accessible name,
// placeholder). Back at home, the same holds there.
TEST_F(LanguageScreens, EveryTextFollowsASwitchWithASheetAndADialogOpen) {
    auto* root = tessaro_test::mountRoot(window_, container_);
    ASSERT_NE(root, nullptr);
    auto* splash = root->findChild<SplashScreen*>("splash");
    ASSERT_NE(splash, nullptr);
    QTest::mouseClick(splash, Qt::LeftButton, {}, splash->rect().center());
    ASSERT_TRUE(waitFor([&] { return root->appRouter().current().path == "/" && !root->routerView().isAnimating(); }));
    setLanguage("en");

    (void)root->appRouter().push("/editor/" + kId);
    EditorScreen* page = nullptr;
    ASSERT_TRUE(waitFor([&] {
        page = dynamic_cast<EditorScreen*>(root->findChild<QWidget*>("editor"));
        return page && page->controller().state() && !root->routerView().isAnimating();
    }));
    page->buildNow();
    page->controller().selectLayer(std::string("lyr_text"));
    KvTabsBar* textTabs = nullptr;
    ASSERT_TRUE(waitFor([&] { return (textTabs = page->findChild<KvTabsBar*>("text-tabs")) != nullptr; }));
    // The last tab is the layer's own. Its index is kept to check later that a switch of language
    // does not move the selection.
    const int layerTab = int(textTabs->accessItems().size()) - 1;
    textTabs->accessActivateItem(layerTab);  // the layer tab: rename is there
    QWidget* rename = nullptr;
    // Existing is not enough, as the button may be there but hidden; a click needs it visible.
    ASSERT_TRUE(waitFor([&] { return (rename = page->findChild<QWidget*>("meta-rename")) && rename->isVisible(); }));
    QTest::mouseClick(rename, Qt::LeftButton, {}, rename->rect().center());
    QPointer<QWidget> dialog;
    ASSERT_TRUE(waitFor([&] { return (dialog = window_.findChild<QWidget*>("name-dialog")) != nullptr; }));
    // The command is registered by the running program, and calling an empty function would throw.
    ASSERT_TRUE(AppCommands::instance().showShortcuts);
    AppCommands::instance().showShortcuts();
    QPointer<QWidget> sheet;
    ASSERT_TRUE(waitFor([&] { return (sheet = window_.findChild<QWidget*>("shortcuts-sheet")) != nullptr; }));
    QTest::qWait(450);

    // Whatever language came before, none of its texts may stay.
    std::vector<std::string> left;
    // Compares the window with the texts of each supported language, not just the one before, so a
    // text stuck since two switches is still found. Faults are collected and reported together at
    // the end.
    auto check = [&](const QString& to, const std::string& where) {
        const auto texts = texts_.collectAll(&window_);
        for (const QString& from : supportedLanguages())
            for (auto& l : tessaro_test::leftoversOf(texts, from, to))
                left.push_back(to.toStdString() + ", " + where + ": " + l);
    };
    // The window starts in English and each switch starts from the language before it. Italian is
    // last, which is what the check at home expects.
    for (const char* to : {"fr", "nl", "es", "it"}) {
        setLanguage(to);
        check(to, "editor, sheet and dialog");
        // The inspector is written again in the new language on the tab it was on.
        auto* tabsNow = page->findChild<KvTabsBar*>("text-tabs");
        // Looked up after each switch, because the inspector is written again and the earlier
        // pointer may no longer be valid.
        ASSERT_NE(tabsNow, nullptr);
        EXPECT_EQ(tabsNow->selected(), layerTab) << to;
        // For review: a sheet and a dialog opened in English, after the switch.
        if (QLatin1String(to) == "fr" || QLatin1String(to) == "nl") {
            QTest::qWait(200);
            const QString dir = QCoreApplication::applicationDirPath() + "/../gallery";
            QDir().mkpath(dir);
            window_.grab().save(QStringLiteral("%1/l10n_switched_sheet_%2.png").arg(dir, QLatin1String(to)));
        }
    }
    EXPECT_TRUE(sheet && dialog);  // changed in place, not made again

    // More than one overlay is open, so each sheet found is closed, not just the first.
    for (KvSheet* open : window_.findChildren<KvSheet*>()) open->close();
    ASSERT_TRUE(waitFor([&] { return window_.findChild<KvSheet*>() == nullptr; }));
    ASSERT_TRUE(root->appRouter().pop());
    ASSERT_TRUE(waitFor([&] { return root->appRouter().current().path == "/" && !root->routerView().isAnimating(); }));
    // Home lay under the editor through all four switches and must now be in the last language.
    check("it", "home");

    std::string all;
    // At most 150 lines are listed; the message still gives the full number.
    for (size_t i = 0; i < left.size() && i < 150; ++i) all += left[i] + "\n";
    EXPECT_TRUE(left.empty()) << left.size() << " texts kept their language:\n" << all;
}

}  // namespace
