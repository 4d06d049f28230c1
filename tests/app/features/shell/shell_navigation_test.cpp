/*
 * Checks how the shell picks its chrome from width, scale and screen, how opening a section
 * reshapes the route stack, how the new-project command is deferred, and how the collapsed sidebar
 * state is stored. Routing runs on a real router with empty pages, and the tests compare the paths
 * left on its stack. The scale, the commands and the collapsed state belong to the whole process,
 * so the tests that change them put them back before they end.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <cmath>
#include <filesystem>

#include "core/commands.h"
#include "core/theme/kv_layout.h"
#include "core/theme/kv_scale.h"
#include "core/prefs/key_value_store.h"
#include "features/shell/application/shell_navigation.h"
#include "toolkit/async/fake_scheduler.h"
#include "toolkit/router/router.h"

using namespace tessaro;
using namespace std::chrono_literals;

namespace {

// Only the stack is examined, so a bare widget is enough for each route.
std::unique_ptr<QWidget> blankNavPage(const tk::RouteState&) { return std::make_unique<QWidget>(); }

tk::RouterConfig shellRoutes() {
    tk::RouterConfig config;
    // A path has to match one of these patterns to be opened in the tests below; "/editor/1" falls
    // under "/editor/:id".
    for (const char* path : {"/", "/account", "/settings", "/generate", "/editor/:id"})
        config.routes.push_back(tk::Route{path, blankNavPage});
    return config;
}

// Gives the paths from the bottom of the stack to the top, so "/" comes first when home lies
// below.
std::vector<std::string> pathsOf(const tk::Router& router) {
    std::vector<std::string> out;
    for (const auto& e : router.stack()) out.push_back(e.state.path);
    return out;
}

TEST(ShellMode, FromLayoutWidthAndWhetherTheScreenAllowsTheBar) {
    struct Case {
        KvLayout layout;
        double width;
        ShellMode mode;
    };
    // The sidebar starts at exactly 900: 899.9 still gives the top bar. The NaN row matters
    // because ordered comparisons with NaN are false, and a width that cannot be compared must end
    // at the top bar.
    const Case cases[] = {
        {KvLayout::compact, 600, ShellMode::none},     {KvLayout::regular, 899, ShellMode::topBar},
        {KvLayout::regular, 899.9, ShellMode::topBar}, {KvLayout::regular, 900, ShellMode::sidebar},
        {KvLayout::wide, 1600, ShellMode::sidebar},    {KvLayout::regular, std::nan(""), ShellMode::topBar},
    };
    for (const auto& c : cases) EXPECT_EQ(shellModeFor(c.layout, c.width), c.mode) << c.width;

    // The limit itself is excluded: 150 no longer counts as narrow.
    EXPECT_TRUE(sidebarLooksNarrow(149.9));
    EXPECT_FALSE(sidebarLooksNarrow(150));
}

// The thresholds are logical units of the space the screens are laid out in: the window
// divided by the interface scale, or an automation viewport, which is given in logical units
// already. Screens that allow the top bar build their own compact page (no chrome); the
// others keep the sidebar at every width.
TEST(ShellMode, LayoutFromWindowViewportScaleAndScreen) {
    struct Case {
        int windowPx;
        int viewport;  // logical; 0 = none
        double scale;
        bool allowTopBar;
        ShellMode layout;
    };
    // Without a viewport the logical width is windowPx / scale. At 0.85, 611 px gives 718.8 (none)
    // and 612 px gives 720 (top bar); 764 px gives 898.8 (top bar) and 765 px gives 900 (sidebar).
    // 700 px at 1.105 is only 633.5, hence none.
    const Case cases[] = {
        {1360, 700, 0.85, true, ShellMode::none},      // qa "viewport" [700, 900]
        {1360, 700, 0.85, false, ShellMode::sidebar},  // home keeps its sidebar
        {1360, 700, 1.105, true, ShellMode::none},     // the viewport does not follow the scale
        {1360, 719, 0.85, true, ShellMode::none},      {1360, 720, 0.85, true, ShellMode::topBar},
        {1360, 899, 0.85, true, ShellMode::topBar},    {1360, 900, 0.85, true, ShellMode::sidebar},
        {1360, 899, 0.85, false, ShellMode::sidebar},
        {700, 0, 0.85, true, ShellMode::topBar},       // 700 px is 823.5 logical at the default scale
        {700, 0, 1.0, true, ShellMode::none},          {611, 0, 0.85, true, ShellMode::none},
        {612, 0, 0.85, true, ShellMode::topBar},       {764, 0, 0.85, true, ShellMode::topBar},
        {765, 0, 0.85, true, ShellMode::sidebar},      {700, 0, 1.105, true, ShellMode::none},
    };
    // Both factors are read before the loop overwrites the scale, so that the text factor can be
    // restored together with the main one.
    const double factor = KvScale::factor(), text = KvScale::textFactor();
    for (const auto& c : cases) {
        KvScale::set(c.scale);
        // Made anew for each case; as the parent it also deletes the area and the screen created
        // below.
        QWidget window;
        window.resize(c.windowPx, 900);
        QWidget* area = &window;
        if (c.viewport) {
            area = new QWidget(&window);
            area->setObjectName("qaRoot");
            // The viewport is logical, so it is converted at the scale set just above;
            // KvScale::set has to come first.
            area->resize(KvScale::ipx(c.viewport), 900);
        }
        auto* screen = new QWidget(area);
        EXPECT_EQ(shellLayoutFor(shellModeOf(screen), c.allowTopBar), c.layout)
            << c.windowPx << " px, viewport " << c.viewport << ", scale " << c.scale << ", top bar " << c.allowTopBar;
    }
    KvScale::set(factor, text);
    // A refused top bar turns into the sidebar, not into a page without chrome.
    EXPECT_EQ(shellLayoutFor(ShellMode::topBar, false), ShellMode::sidebar);
    EXPECT_EQ(shellLayoutFor(ShellMode::sidebar, true), ShellMode::sidebar);
}

TEST(OpenSection, StackRulesFromEachLocation) {
    using V = std::vector<std::string>;
    struct Case {
        V start;  // first go(), then pushes
        AppSection section;
        V after;
    };
    // Projects unwinds to home. Settings and account replace each other, and generate replaces
    // settings, but account opened from generate is stacked on it, so going back returns there.
    // Opening the section already on top leaves the stack as it is.
    const Case cases[] = {
        {{"/"}, AppSection::projects, {"/"}},
        {{"/", "/settings"}, AppSection::projects, {"/"}},
        {{"/", "/editor/1", "/generate"}, AppSection::projects, {"/"}},
        {{"/"}, AppSection::generate, {"/", "/generate"}},
        {{"/", "/generate"}, AppSection::generate, {"/", "/generate"}},
        {{"/", "/settings"}, AppSection::generate, {"/", "/generate"}},
        {{"/", "/settings"}, AppSection::account, {"/", "/account"}},
        {{"/", "/account"}, AppSection::account, {"/", "/account"}},
        {{"/", "/generate"}, AppSection::account, {"/", "/generate", "/account"}},
        {{"/", "/account"}, AppSection::settings, {"/", "/settings"}},
        {{"/"}, AppSection::settings, {"/", "/settings"}},
        {{"/", "/settings"}, AppSection::settings, {"/", "/settings"}},
    };
    for (const auto& c : cases) {
        // A fresh router per case, so that no entries carry over from the row before.
        tk::Router router(shellRoutes());
        router.go(c.start.front());
        for (size_t i = 1; i < c.start.size(); ++i) (void)router.push(c.start[i]);
        const auto bottomKey = router.stack().front().key;
        openSection(router, c.section);
        EXPECT_EQ(pathsOf(router), c.after) << c.start.back() << " -> " << int(c.section);
        // Home stays the same page below, ready for going back.
        if (c.start.front() == "/" && c.after.front() == "/" && c.after.size() > 1) {
            // Paths alone cannot tell a kept home from a new one at the same path; the entry's key
            // can.
            EXPECT_EQ(router.stack().front().key, bottomKey);
        }
    }
}

TEST(NewProjectFrom, CallbackHereElseHomeThenTheRegisteredCommandAfterAFrame) {
    tk::FakeScheduler scheduler;
    // Must be in place before newProjectFrom defers anything, so that the test decides when a
    // frame happens.
    tk::SchedulerOverride use(scheduler);
    tk::Router router(shellRoutes());
    router.go("/");
    (void)router.push("/generate");

    int local = 0, registered = 0;
    newProjectFrom(router, [&] { ++local; });
    EXPECT_EQ(local, 1);
    // With a local callback the stack stays untouched: the work is done where the user is.
    EXPECT_EQ(pathsOf(router), (std::vector<std::string>{"/", "/generate"}));

    // Without a callback: home first; the command that home registers meanwhile runs.
    AppCommands::instance().newProject = nullptr;
    newProjectFrom(router, nullptr);
    EXPECT_EQ(pathsOf(router), std::vector<std::string>{"/"});
    // Registered only after the call, so the command has to be looked up when the frame runs, not
    // when it is requested.
    AppCommands::instance().newProject = [&] { ++registered; };
    scheduler.flushMicrotasks();
    // Flushing microtasks is not enough; the command waits for a frame.
    EXPECT_EQ(registered, 0);
    scheduler.pumpFrame();
    EXPECT_EQ(registered, 1);

    // Nothing registered by then: nothing runs, nothing fails.
    AppCommands::instance().newProject = nullptr;
    newProjectFrom(router, nullptr);
    scheduler.pumpFrame();
    EXPECT_EQ(registered, 1);
    // The command object is shared by the process, so it is handed back empty to the tests that
    // follow.
    AppCommands::instance().resetForTest();
}

TEST(SidebarCollapsedState, LoadedOnceToggledAndKeptEvenWhenTheWriteFails) {
    QTemporaryDir dir;
    const std::filesystem::path file = std::filesystem::path(dir.path().toStdString()) / "prefs.json";
    auto store = std::make_shared<KeyValueStore>(file);
    store->setBool(SidebarCollapsed::key, true);

    auto& state = SidebarCollapsed::instance();
    // Binds the shared state to this test's store and forgets an earlier load; without it loadOnce
    // could have nothing left to do.
    state.resetForTest(store);
    int notes = 0;
    auto sub = state.addListener([&] { ++notes; });
    state.loadOnce();
    EXPECT_TRUE(state.value());
    // Loading moved the value from false to true, and listeners hear of that once.
    EXPECT_EQ(notes, 1);
    // Later stores are not read again in this run.
    store->setBool(SidebarCollapsed::key, false);
    state.loadOnce();
    EXPECT_TRUE(state.value());

    state.toggle();
    EXPECT_FALSE(state.value());
    // A second store opened on the same file shows that the toggle reached the disk and not just
    // the memory of `store`.
    EXPECT_EQ(KeyValueStore(file).getBool(SidebarCollapsed::key), false);
    state.toggle();
    EXPECT_EQ(KeyValueStore(file).getBool(SidebarCollapsed::key), true);

    // A store that cannot write: the shown state still flips.
    auto broken = std::make_shared<KeyValueStore>(std::filesystem::path(dir.path().toStdString()) / "missing" / "p.json");
    // The "missing" directory is not created here, so the file inside it cannot be written.
    state.resetForTest(broken);
    state.loadOnce();
    // Nothing was stored for this run, so the state starts out expanded.
    EXPECT_FALSE(state.value());
    state.toggle();
    EXPECT_TRUE(state.value());
    state.resetForTest();
}

}  // namespace
