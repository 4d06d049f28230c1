/*
 * Drives the application shell on a fake clock and checks which navigation it shows at a given
 * width, how collapsing and sliding in move, where its buttons lead, and how its texts and project
 * count refresh. The fixture sets the scale, the stored preference and a small router before any
 * shell exists, and make() then shows a shell at a chosen width. Shells share one collapsed state,
 * so a toggle in one reaches the others, while navigation is read back from the router's stack.
 * The last test does without the fixture and uses a project list stored in a temporary directory.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>

#include "core/theme/kv_scale.h"
#include "core/ui/kv_button.h"
#include "core/prefs/key_value_store.h"
#include "features/shell/presentation/app_shell.h"
#include "l10n/l10n.h"
#include "features/projects/application/projects_controller.h"
#include "features/projects/data/file_project_repository.h"
#include "features/projects/domain/project_id.h"
#include "support/task_runner.h"
#include "toolkit/async/fake_scheduler.h"
#include "toolkit/router/router.h"
#include "toolkit/state/provider.h"

using namespace tessaro;
using namespace std::chrono_literals;

namespace {

// Navigation is judged by the router's stack and path, so an empty page is enough for each route.
std::unique_ptr<QWidget> blankShellPage(const tk::RouteState&) { return std::make_unique<QWidget>(); }

struct ShellFixture : ::testing::Test {
    // The order of the members counts: the override needs the scheduler, and the store's path is
    // taken from dir, which must exist first and be removed last.
    tk::FakeScheduler scheduler;
    tk::SchedulerOverride use{scheduler};
    QTemporaryDir dir;
    std::shared_ptr<KeyValueStore> store =
        std::make_shared<KeyValueStore>(std::filesystem::path(dir.path().toStdString()) / "prefs.json");
    tk::ProviderContainer container;
    std::unique_ptr<tk::Router> router;

    void SetUp() override {
        // At scale 1.0 the pixel numbers in the tests, such as 210 and 12, hold as written. The
        // scale is shared by the process, so TearDown puts the default back.
        KvScale::set(1.0);
        // The collapsed state is a singleton that outlives a test. Tying it to this test's store
        // keeps one test's toggle out of the next.
        SidebarCollapsed::instance().resetForTest(store);
        tk::RouterConfig config;
        for (const char* path : {"/", "/account", "/settings", "/generate"}) config.routes.push_back(tk::Route{path, blankShellPage});
        router = std::make_unique<tk::Router>(std::move(config));
        // Leaves one entry on the stack, the base for the stack sizes checked later.
        router->go("/");
    }
    void TearDown() override {
        SidebarCollapsed::instance().resetForTest();
        KvScale::set(KvScale::defaultFactor);
    }
    // Without a title function the bar falls back to "Tessaro".
    std::unique_ptr<AppShell> make(AppSection section, bool allowTopBar, int width, std::function<QString()> title = {}) {
        auto shell = std::make_unique<AppShell>(ShellHost{container, *router}, section, std::make_unique<QLabel>("content"),
                                                AppShellOptions{.title = title, .allowTopBar = allowTopBar});
        shell->resize(width, 700);
        // A child of a hidden window never reports itself visible, so the isVisible() checks need
        // the shell shown.
        shell->show();
        return shell;
    }
    void settle() {
        // 40 steps of 16 ms make 640 ms, enough for the slide and the fade to reach their end
        // values.
        for (int i = 0; i < 40; ++i) scheduler.advance(16ms);
    }
};

TEST_F(ShellFixture, TopBarOnlyBelow900AndOnlyWhereAllowed) {
    // 899 is the last width with the bar; the same shell switches to the sidebar when resized to
    // 900.
    auto generate = make(AppSection::generate, true, 899, [] { return QStringLiteral("Generate with AI"); });
    EXPECT_EQ(generate->layoutMode(), ShellMode::topBar);
    EXPECT_TRUE(generate->topBar()->isVisible());
    EXPECT_FALSE(generate->sidebar()->isVisible());
    EXPECT_EQ(generate->topBar()->shownTitle(), "Generate with AI");
    // The screen sits below the bar.
    EXPECT_GE(generate->content()->y(), generate->topBar()->geometry().bottom());

    generate->resize(900, 700);
    EXPECT_EQ(generate->layoutMode(), ShellMode::sidebar);
    EXPECT_FALSE(generate->topBar()->isVisible());
    EXPECT_TRUE(generate->sidebar()->isVisible());

    // Also under 900, but without permission for the bar the sidebar stays.
    auto home = make(AppSection::projects, false, 760);
    EXPECT_EQ(home->layoutMode(), ShellMode::sidebar);
    // Beside the sidebar: 12 outside, 210 + 28 of panel.
    EXPECT_EQ(home->content()->x(), 12 + 210 + 28);

    auto untitled = make(AppSection::settings, true, 800);
    EXPECT_EQ(untitled->topBar()->shownTitle(), "Tessaro");

    // A title far wider than the bar leaves the buttons their full size.
    auto wordy = make(AppSection::generate, true, 760, [] { return QString(400, QChar('W')); });
    ASSERT_EQ(wordy->layoutMode(), ShellMode::topBar);
    // Layout work is posted to the event queue, so the button widths are read only after it has
    // run.
    QApplication::processEvents();
    for (auto* button : {wordy->topBar()->menuButton(), wordy->topBar()->projectsButton(), wordy->topBar()->accountButton()})
        EXPECT_EQ(button->width(), 40);
    EXPECT_EQ(wordy->topBar()->width(), 760 - 32);
    // Narrower than the compact width: a screen that allows the bar builds its own compact
    // page, so the shell shows neither bar nor sidebar and gives it the whole width; home
    // keeps its sidebar.
    auto compact = make(AppSection::generate, true, 700);
    // 700 gives neither while 760 above still gave the bar, so the lower limit lies between them.
    EXPECT_EQ(compact->layoutMode(), ShellMode::none);
    EXPECT_FALSE(compact->topBar()->isVisible());
    EXPECT_FALSE(compact->sidebar()->isVisible());
    EXPECT_EQ(compact->content()->x(), 0);
    EXPECT_EQ(compact->content()->width(), 700);
    auto compactHome = make(AppSection::projects, false, 700);
    EXPECT_EQ(compactHome->layoutMode(), ShellMode::sidebar);
    EXPECT_TRUE(compactHome->sidebar()->isVisible());
}

TEST_F(ShellFixture, CollapseAnimatesTheWidthAndSwitchesLookBelow150) {
    auto shell = make(AppSection::projects, false, 1400);
    EXPECT_DOUBLE_EQ(shell->sidebarWidth(), 210);
    EXPECT_FALSE(shell->sidebar()->isNarrow());

    QTest::mouseClick(shell->sidebar()->headerButton(), Qt::LeftButton);
    // The click changes the shared value and the store at once; only the width needs the clock.
    EXPECT_TRUE(SidebarCollapsed::instance().value());
    EXPECT_EQ(store->getBool(SidebarCollapsed::key), true);

    bool sawWideMidway = false, sawNarrowMidway = false;
    for (int i = 0; i < 30; ++i) {
        scheduler.advance(16ms);
        const double w = shell->sidebarWidth();
        // The two end widths are left out, so only frames in the middle of the animation count.
        if (w > 50 && w < 210) {
            // Posted events go out first, so that the look compared belongs to the width just
            // read.
            QApplication::sendPostedEvents();
            (shell->sidebar()->isNarrow() ? sawNarrowMidway : sawWideMidway) = true;
            // The limit itself is wide: 150 keeps the full look, anything below it is narrow.
            EXPECT_EQ(shell->sidebar()->isNarrow(), w < 150) << w;
        }
    }
    // Without these two flags a jump straight from 210 to 50 would pass, since the check in the
    // loop would never run.
    EXPECT_TRUE(sawWideMidway);
    EXPECT_TRUE(sawNarrowMidway);
    EXPECT_DOUBLE_EQ(shell->sidebarWidth(), 50);
    EXPECT_TRUE(shell->sidebar()->isNarrow());

    // A shell created later starts collapsed: the state is shared.
    auto other = make(AppSection::settings, true, 1400);
    EXPECT_DOUBLE_EQ(other->sidebarWidth(), 50);

    // Reduced motion: straight to the end.
    AppShell::reduceMotion = true;
    // One toggle reaches both shells, and both are at 210 without the clock moving.
    SidebarCollapsed::instance().toggle();
    EXPECT_DOUBLE_EQ(shell->sidebarWidth(), 210);
    EXPECT_DOUBLE_EQ(other->sidebarWidth(), 210);
    // The flag is static and would otherwise switch off the animations of later tests in this
    // process.
    AppShell::reduceMotion = false;
}

TEST_F(ShellFixture, SlideInOpensOverAScrimWideEvenWhenCollapsedAndCloses) {
    SidebarCollapsed::instance().toggle();  // collapsed everywhere else
    auto shell = make(AppSection::generate, true, 800);
    ASSERT_EQ(shell->layoutMode(), ShellMode::topBar);
    // Closed, it waits at -280; open, it rests at 12, so the slide covers 292 pixels.
    EXPECT_DOUBLE_EQ(shell->slideInLeft(), -280);

    QTest::mouseClick(shell->topBar()->menuButton(), Qt::LeftButton);
    EXPECT_TRUE(shell->isSlideInOpen());
    // Six frames in, the opacity must lie strictly between 0 and 1, which shows a fade and not a
    // jump.
    scheduler.advance(96ms);
    EXPECT_GT(shell->scrimOpacity(), 0);
    EXPECT_LT(shell->scrimOpacity(), 1);
    settle();
    EXPECT_DOUBLE_EQ(shell->scrimOpacity(), 1);
    EXPECT_DOUBLE_EQ(shell->slideInLeft(), 12);
    QApplication::sendPostedEvents();
    EXPECT_FALSE(shell->slideInSidebar()->isNarrow());
    EXPECT_EQ(shell->slideInSidebar()->width(), 210);

    // Its header button closes it rather than collapsing anything.
    QTest::mouseClick(shell->slideInSidebar()->headerButton(), Qt::LeftButton);
    EXPECT_FALSE(shell->isSlideInOpen());
    // Still true from the toggle at the top: closing the slide-in leaves the shared state alone.
    EXPECT_TRUE(SidebarCollapsed::instance().value());
    settle();
    EXPECT_DOUBLE_EQ(shell->slideInLeft(), -280);

    // A tap on the scrim closes it too.
    shell->openSlideIn();
    settle();
    auto* scrim = shell->findChild<QWidget*>("shell-scrim");
    ASSERT_TRUE(scrim && scrim->isVisible());
    QTest::mouseClick(scrim, Qt::LeftButton, {}, QPoint(700, 400));
    // The open flag drops with the click itself; the scrim is checked only after settle() has run
    // its fade.
    EXPECT_FALSE(shell->isSlideInOpen());
    settle();
    EXPECT_DOUBLE_EQ(shell->scrimOpacity(), 0);
    // Being transparent is not enough: a scrim still shown would go on taking clicks meant for the
    // screen beneath it.
    EXPECT_FALSE(scrim->isVisible());
}

TEST_F(ShellFixture, BarAndSidebarButtonsNavigate) {
    (void)router->push("/account");
    auto shell = make(AppSection::account, true, 800);
    // The bar's account button pushes even over an account page.
    QTest::mouseClick(shell->topBar()->accountButton(), Qt::LeftButton);
    // The start page, the push above and the button's own push make three, so the same path may be
    // stacked twice.
    ASSERT_EQ(router->stack().size(), 3u);
    EXPECT_EQ(router->current().path, "/account");
    QTest::mouseClick(shell->topBar()->projectsButton(), Qt::LeftButton);
    // The projects button does not push: it leaves the start page as the only entry.
    EXPECT_EQ(router->stack().size(), 1u);
    EXPECT_EQ(router->current().path, "/");

    auto home = make(AppSection::projects, false, 1400);
    auto* settings = home->sidebar()->findChild<QWidget*>("shell-item-settings");
    ASSERT_NE(settings, nullptr);
    QTest::mouseClick(settings, Qt::LeftButton);
    EXPECT_EQ(router->current().path, "/settings");
    // A sidebar item pushes, so the start page stays underneath: two entries.
    EXPECT_EQ(router->stack().size(), 2u);
}

TEST_F(ShellFixture, LanguageChangeRetitlesInPlace) {
    // The title is a function so that it can be asked again after a language change; a finished
    // string would stay in English.
    auto shell = make(AppSection::settings, true, 800, [] { return L10n::of().sidebarSettings(); });
    EXPECT_EQ(shell->topBar()->shownTitle(), "Settings");
    EXPECT_EQ(shell->slideInSidebar()->itemLabel("generate"), "Generate with AI");
    // The current language is shared by the process, so it is kept here and put back at the end.
    const auto before = L10n::current();
    L10n::setCurrent(lookupL10n("fr"));
    QEvent change(QEvent::LanguageChange);
    // sendEvent delivers before it returns, so the new texts can be checked right away.
    QApplication::sendEvent(shell.get(), &change);
    EXPECT_EQ(shell->topBar()->shownTitle(), QString::fromUtf8("Réglages"));
    EXPECT_EQ(shell->slideInSidebar()->itemLabel("generate"), QString::fromUtf8("Générer avec l’IA"));
    EXPECT_EQ(shell->topBar()->menuButton()->toolTip(), "Menu");
    L10n::setCurrent(before);
}

// The projects item follows the project list as it changes.
TEST(ShellProjects, CountFollowsTheList) {
    // Declared first and so destroyed last: the directory outlives the repository, container and
    // shell that work on it.
    QTemporaryDir tmp;
    const std::filesystem::path root = tmp.path().toStdString();
    auto repo = std::make_shared<FileProjectRepository>(FileProjectRepository::AfterLoad{}, [root] { return root; });
    std::vector<std::string> ids;
    for (const char* name : {"Trip", "Talk"}) {
        ids.push_back(newProjectId());
        // Each save is run to its end, so both projects are stored before the list is loaded.
        tessaro::test::runTask(repo->save(Project::make({.id = ids.back(), .name = name})));
    }
    tk::ProviderContainer c({projectRepositoryProvider.overrideWithValue(repo)});
    tk::RouterConfig config;
    config.routes.push_back(tk::Route{"/", blankShellPage});
    tk::Router router(std::move(config));
    AppShell shell(ShellHost{c, router}, AppSection::projects, nullptr);
    // The list is loaded only after the shell was built, so a count of 2 cannot come from a value
    // read during construction.
    tessaro::test::runTask(c.notifier(projectsProvider).build());
    EXPECT_EQ(shell.sidebar()->projectCount(), 2);
    tessaro::test::runTask(c.notifier(projectsProvider).remove(ids.front()));
    EXPECT_EQ(shell.sidebar()->projectCount(), 1);
    // The slide-in has a sidebar of its own, which must follow the same list.
    EXPECT_EQ(shell.slideInSidebar()->projectCount(), 1);
}

}  // namespace
