/*
 * Pins down small, table-like pieces of the desktop app with fixed inputs and exact results: the
 * status map, text cutting, command notifications, menus, routes, splash geometry, settings texts,
 * theme choice and menu mnemonics. The tests do not depend on each other; the one that uses the
 * shared command object resets it before and after, and replaces the scheduler so that deferred
 * notifications run only when flushed. Several checks fix counts or wording, so adding a menu
 * action or a status string means updating the numbers here.
 */
#include <gtest/gtest.h>

#include "app/app_menus.h"
#include "app/app_routes.h"
#include "app/desktop_status.h"
#include "core/commands.h"
#include "core/qa_hooks.h"
#include "features/splash/domain/splash_target.h"
#include "features/splash/domain/splash_timeline.h"
#include "l10n/l10n.h"
#include "l10n/settings_strings.h"
#include "toolkit/async/fake_scheduler.h"

using namespace tessaro;

namespace {

// std::get throws when the value holds another type, so a status of the wrong shape fails the test
// at once. The result refers into the value passed in, which has to outlive it.
const tk::EncodableMap& asMap(const tk::EncodableValue& v) { return std::get<tk::EncodableMap>(v.variant()); }
const tk::EncodableList& asList(const tk::EncodableValue& v) { return std::get<tk::EncodableList>(v.variant()); }

// Feeds two export jobs, two generations and one analysis, and expects three job entries in the
// order analysis, render, generation. The finished export gets no entry, and only one of the two
// generations does.
TEST(DesktopStatusTable, CountsJobsAndCutsTexts) {
    ExportJob queued;
    queued.id = "e1";
    queued.project = Project::make({.id = "p1", .name = "  Holiday  "});
    queued.status = ExportJobStatus::queued;
    // Set on purpose although the job has not started: the check further down expects a queued
    // render to report null progress, not this value.
    queued.progress = 0.3;
    ExportJob done = queued;
    done.status = ExportJobStatus::done;
    Generation gen;
    gen.job = "g1";
    gen.prompt = " a red fox ";
    gen.status = GenStatus::running;
    Generation failed = gen;
    failed.status = GenStatus::failed;
    const RunningTask analysis{"analyze", "Interview", 0.25};

    // One character over the limit: the expected name is 47 letters plus the ellipsis, 48 in all.
    const std::string longName(49, 'n');
    // The older project is passed first, yet the newer one must lead the result, so the order has
    // to come from updatedAt.
    auto older = Project::make({.id = "old", .name = longName, .updatedAt = tk::DateTime::fromMillisecondsSinceEpoch(1000)});
    // A name made only of spaces counts as empty and is replaced by the localized untitled text.
    auto newer = Project::make({.id = "new", .name = "  ", .updatedAt = tk::DateTime::fromMillisecondsSinceEpoch(2000)});

    // The three paths cover forward slashes, Windows backslashes and a bare name without a
    // directory.
    const auto status = buildDesktopStatus({queued, done}, {"/a/b/c.tessaro", "C:\\x\\y.tessaro", "plain"},
                                           {gen, failed}, L10n::of(), {older, newer}, analysis);
    EXPECT_EQ(status.find("busy")->asInt(), 3);
    EXPECT_EQ(status.find("renders")->asInt(), 2);
    EXPECT_EQ(status.find("generations")->asInt(), 1);
    const auto& jobs = asList(*status.find("jobs"));
    ASSERT_EQ(jobs.size(), 3u);
    EXPECT_EQ(asMap(jobs[0]).find("kind")->asString(), "analysis");
    EXPECT_DOUBLE_EQ(asMap(jobs[0]).find("progress")->asDouble(), 0.25);
    EXPECT_EQ(asMap(jobs[1]).find("kind")->asString(), "render");
    EXPECT_EQ(asMap(jobs[1]).find("label")->asString(), "Render queued");
    EXPECT_EQ(asMap(jobs[1]).find("title")->asString(), "Holiday \u00B7 MP4H264");
    EXPECT_TRUE(asMap(jobs[1]).find("progress")->isNull());
    EXPECT_EQ(asMap(jobs[2]).find("kind")->asString(), "generation");
    EXPECT_EQ(asMap(jobs[2]).find("title")->asString(), "a red fox");

    const auto& projects = asList(*status.find("projects"));
    ASSERT_EQ(projects.size(), 2u);
    EXPECT_EQ(asMap(projects[0]).find("id")->asString(), "new");
    EXPECT_EQ(asMap(projects[0]).find("name")->asString(), L10n::of().projectUntitled().toStdString());
    EXPECT_EQ(asMap(projects[1]).find("name")->asString(), std::string(47, 'n') + "\u2026");

    const auto& files = asList(*status.find("files"));
    EXPECT_EQ(asMap(files[0]).find("name")->asString(), "c.tessaro");
    EXPECT_EQ(asMap(files[1]).find("name")->asString(), "y.tessaro");
    EXPECT_EQ(asMap(files[2]).find("name")->asString(), "plain");
    const auto& strings = asMap(*status.find("strings"));
    // Fixes the size of the string table; adding or removing a text there needs a change here.
    EXPECT_EQ(strings.size(), 20u);
    // The placeholder must arrive unfilled, since the value is not known when the map is built.
    EXPECT_EQ(strings.find("gb")->asString(), "{v} GB");
    EXPECT_EQ(status.find("locale")->asString(), "en");
}

TEST(DesktopStatusTable, CutCountsCodePointsAndTrims) {
    // The ellipsis counts towards the limit: 61 letters with a limit of 60 keep 59. In the third
    // case the cut falls after 58 letters and a space, and that space is dropped before the
    // ellipsis, leaving 59 characters. The emoji cases would fail if bytes or UTF-16 units were
    // counted, as 59 of them already take 118 units.
    struct Case { std::string in; std::size_t max; std::string out; } cases[] = {
        {std::string(60, 'a'), 60, std::string(60, 'a')},
        {std::string(61, 'a'), 60, std::string(59, 'a') + "\u2026"},
        {std::string(58, 'a') + "  bcd", 60, std::string(58, 'a') + "\u2026"},
        // 59 emoji (surrogate pairs in UTF-16) fit; 61 are cut between characters, never inside one.
        {[] { std::string s; for (int i = 0; i < 59; ++i) s += "\U0001F600"; return s; }(), 60,
         [] { std::string s; for (int i = 0; i < 59; ++i) s += "\U0001F600"; return s; }()},
        {[] { std::string s; for (int i = 0; i < 61; ++i) s += "\U0001F600"; return s; }(), 60,
         [] { std::string s; for (int i = 0; i < 59; ++i) s += "\U0001F600"; return s + "\u2026"; }()},
    };
    for (const auto& c : cases) EXPECT_EQ(cutText(c.in, c.max), c.out) << c.in;
}

// Separates changes that notify at once (set, clearEditor) from those that wait for a microtask
// (setToolbar, setEditorActions), and checks that repeating an equal state stays silent.
TEST(AppCommandsTable, NotifyRules) {
    tk::FakeScheduler clock;
    // Declared after the clock, so it is destroyed first and the override never outlives the
    // scheduler it points to.
    tk::SchedulerOverride use(clock);
    // This object is shared by the whole process, so state left by another test would upset the
    // counts without a reset.
    auto& cmds = AppCommands::instance();
    cmds.resetForTest();
    int notified = 0;
    auto sub = cmds.addListener([&] { ++notified; });
    cmds.set({.undo = [] {}});
    EXPECT_EQ(notified, 1);  // at once

    cmds.setToolbar([] {}, true);
    EXPECT_EQ(notified, 1);
    clock.flushMicrotasks();
    EXPECT_EQ(notified, 2);
    // The callback is a new lambda, but function objects cannot be compared, so only its presence
    // and the flag decide whether anything changed.
    cmds.setToolbar([] {}, true);  // same presence and flag
    clock.flushMicrotasks();
    EXPECT_EQ(notified, 2);

    // An entry with a null handler counts as unbound, which is why only undo is listed afterwards.
    cmds.setEditorActions({{EditorAction::undo, [] {}}, {EditorAction::copy, nullptr}});
    clock.flushMicrotasks();
    EXPECT_EQ(notified, 3);
    EXPECT_EQ(cmds.boundActions(), std::vector<EditorAction>{EditorAction::undo});
    int ran = 0;
    cmds.setEditorActions({{EditorAction::undo, [&] { ++ran; }}});  // same bound list: no notify
    clock.flushMicrotasks();
    EXPECT_EQ(notified, 3);
    // No notification was sent for the second undo handler, yet it must have replaced the first:
    // running the command raises the counter.
    cmds[EditorAction::undo]();
    EXPECT_EQ(ran, 1);
    cmds.clearEditor();
    EXPECT_EQ(notified, 4);
    // Looking up an unbound action gives an empty function that callers can test before calling.
    EXPECT_FALSE(cmds[EditorAction::undo]);
    cmds.resetForTest();
}

// Binds only five commands, with no editor open, and expects exactly those five actions to be
// enabled across all the menus.
TEST(AppMenusTable, OutsideTheEditorOnlyFallbacksAreEnabled) {
    AppCommands cmds;
    cmds.openSettings = [] {};
    cmds.showShortcuts = [] {};
    cmds.uiBigger = cmds.uiSmaller = cmds.uiReset = [] {};
    ShortcutBindings bindings;
    AppMenuInputs in{&cmds, &bindings, true, false, {}};
    const auto menus = buildAppMenus(in, L10n::of());
    ASSERT_EQ(menus.size(), 7u);
    std::vector<EditorAction> enabled;
    int actItems = 0;
    // A std::function instead of a plain lambda, because the walk has to call itself by name for
    // submenus.
    std::function<void(const std::vector<std::vector<AppMenuItem>>&)> walk = [&](const auto& groups) {
        for (const auto& g : groups)
            for (const auto& item : g) {
                // Descends before the action test, since an item without an action of its own may
                // still hold a submenu whose items must be counted.
                walk(item.submenu);
                if (!item.action) continue;
                ++actItems;
                if (item.enabled()) enabled.push_back(*item.action);
            }
    };
    for (const auto& m : menus) walk(m.groups);
    EXPECT_EQ(actItems, 60);  // every action but the tool rail toggle
    // Sorting by enum value makes the comparison independent of menu positions; the expected list
    // therefore has to follow the order of the enum.
    std::sort(enabled.begin(), enabled.end());
    EXPECT_EQ(enabled, (std::vector<EditorAction>{EditorAction::uiBigger, EditorAction::uiSmaller,
                                                  EditorAction::uiReset, EditorAction::shortcuts,
                                                  EditorAction::settings}));
    // No updater: no "Check for Updates…"; Linux: no "Hide Others" or "Show All".
    EXPECT_EQ(menus[0].groups[0].size(), 1u);
    EXPECT_EQ(menus[0].groups[2].size(), 1u);
}

TEST(AppMenusTable, ShortcutsFollowBindingsAndSingleKeys) {
    AppCommands cmds;
    // Rebinds copy to a bare K with no modifiers, the kind of shortcut that the keysSingle switch
    // governs.
    ShortcutBindings bindings = ShortcutBindings().set(EditorAction::copy, {KeyCombo{'k', false, false, false, false}});
    // Looks only at top-level items, not inside submenus, and returns a copy that stays valid when
    // the menus are rebuilt.
    auto find = [](const std::vector<AppMenu>& menus, EditorAction a) {
        for (const auto& m : menus)
            for (const auto& g : m.groups)
                for (const auto& i : g)
                    if (i.action == a) return i;
        return AppMenuItem{};
    };
    AppMenuInputs in{&cmds, &bindings, true, false, {}};
    auto menus = buildAppMenus(in, L10n::of());
    EXPECT_EQ(find(menus, EditorAction::copy).shortcut, QKeySequence(Qt::Key_K));
    EXPECT_EQ(find(menus, EditorAction::uiBigger).shortcut.toString(), QKeySequence(Qt::CTRL | Qt::Key_Equal).toString());
    // Turning single keys off must remove the bare K but leave Ctrl+= alone. Shortcuts are fixed
    // while the menus are built, so they have to be built again to show the change.
    in.keysSingle = false;
    menus = buildAppMenus(in, L10n::of());
    EXPECT_TRUE(find(menus, EditorAction::copy).shortcut.isEmpty());
    EXPECT_FALSE(find(menus, EditorAction::uiBigger).shortcut.isEmpty());
}

TEST(RoutesTable, StartSplashTargetAndTransition) {
    QaHooks hooks;
    EXPECT_EQ(appInitialLocation(hooks), "/splash");
    hooks.skipSplash = true;
    EXPECT_EQ(appInitialLocation(hooks), "/");
    // Only a path with a single leading slash is followed. A missing, empty or relative target, or
    // one that starts with two slashes, leads back to the home route.
    struct Case { std::optional<std::string> next; std::string out; } cases[] = {
        {std::nullopt, "/"}, {"//evil", "/"}, {"evil", "/"}, {"", "/"}, {"/editor/prj_1", "/editor/prj_1"},
    };
    for (const auto& c : cases) EXPECT_EQ(splashTarget(c.next), c.out);

    const auto t = appPageTransition();
    const auto mid = tk::pageLook(1.0, 1.0, t);  // covered by a finished page
    EXPECT_NEAR(mid.scale, 0.96, 1e-9);
    EXPECT_NEAR(mid.opacity, 0.6, 1e-9);
    // A page that has not begun to enter is slightly smaller and fully transparent, whereas a
    // covered page above keeps 0.6 opacity.
    const auto start = tk::pageLook(0.0, 0.0, t);
    EXPECT_NEAR(start.scale, 0.94, 1e-9);
    EXPECT_NEAR(start.opacity, 0.0, 1e-9);
}

// Checks both ends of the timeline, where parts must be fully absent or fully gone, and one moment
// in between where the mark's geometry is known.
TEST(SplashTable, FrameWindows) {
    const auto f0 = splashFrameAt(0);
    EXPECT_EQ(f0.p1, 0);
    EXPECT_EQ(f0.word, 0);
    EXPECT_EQ(f0.glow, 0);
    const auto end = splashFrameAt(1);
    EXPECT_NEAR(end.p1, 1, 1e-9);
    EXPECT_NEAR(end.exit, 1, 1e-9);
    EXPECT_NEAR(end.columnOpacity(), 0, 1e-9);
    // At 0.7 the ring runs 294 degrees from -12. The dot is expected on a circle of radius 33
    // around (50, 50), at about (73.3, 26.7).
    const auto g = splashMarkGeometry(splashFrameAt(0.7));
    EXPECT_NEAR(g.ringSweepDeg, 294, 1e-6);
    EXPECT_NEAR(g.ringStartDeg, -12, 1e-6);
    // At the end of its window the dot sits on the ring at −45°.
    EXPECT_NEAR(g.dotCentre.x(), 50 + 33 * std::cos(-M_PI / 4), 1e-6);
    EXPECT_NEAR(g.dotCentre.y(), 50 + 33 * std::sin(-M_PI / 4), 1e-6);
}

// German has no table of its own and falls back to English; the French line shows that the
// fallback does not swallow supported languages.
TEST(SettingsStrings, UnknownLanguageGivesEnglish) {
    EXPECT_EQ(st("de", "sec.general"), "General");
    EXPECT_EQ(st("fr", "sec.general"), QString::fromUtf8("Général"));
}

// Keys from both tables resolve in every language (never the key itself), with their
// placeholders filled, and desktop wording fits this computer rather than another system's.
TEST(SettingsStrings, KeysResolveInEveryLanguageWithPlaceholders) {
    for (const char* lang : {"fr", "en", "nl", "es", "it"}) {
        for (const char* key : {"tx.engine.hybrid.sub", "render.thermal.3", "ai.mcp.guide.claude", "gen2.tone.urgent",
                                "look.size.foot2", "ks.saved", "close"}) {
            const QString text = st(lang, key);
            EXPECT_FALSE(text.isEmpty()) << lang << " " << key;
            // A lookup that returns the key itself would look like text, so being non-empty is not
            // enough.
            EXPECT_NE(text, QString::fromLatin1(key)) << lang << " " << key;
        }
        const QString sent = st(lang, "acc.email.sent", {{"email", "ada@example.org"}});
        EXPECT_TRUE(sent.contains("ada@example.org")) << lang;
        // A leftover brace would mean that a placeholder was not filled.
        EXPECT_FALSE(sent.contains('{')) << lang;
        const QString byok = st(lang, "ai.provider.byok.foot", {{"name", "OpenAI"}, {"cost", "0.01 $"}});
        // The name occurs twice in this text, so replacing only the first occurrence would fail.
        EXPECT_EQ(byok.count("OpenAI"), 2) << lang;
        // This code point is the Mac Command key sign, which must not appear in the wording for
        // this system.
        EXPECT_FALSE(st(lang, "look.size.foot2").contains(QChar(0x2318))) << lang;
        EXPECT_FALSE(st(lang, "about.storeUpdates").contains("App Store")) << lang;
    }
    EXPECT_EQ(st("it", "tx.engine.local"), "Sul dispositivo");
}

}  // namespace

#include "app/desktop_color_scheme.h"
#include "app/tessaro_root.h"

namespace {

// The second argument is the fallback. For fixed choices it is set against the expected result, so
// the answer must come from the first argument: 1 means dark and 2 light. With "system", 0 or no
// value, the result follows the fallback.
TEST(ThemeTable, LookThemeAndDesktopScheme) {
    EXPECT_TRUE(themeIsLight("light", false));
    EXPECT_FALSE(themeIsLight("dark", true));
    EXPECT_FALSE(themeIsLight("sepia", true));  // unknown: dark
    EXPECT_TRUE(themeIsLight("system", true));
    EXPECT_FALSE(themeIsLight("system", false));
    EXPECT_FALSE(colorSchemeIsLight(1u, true));
    EXPECT_TRUE(colorSchemeIsLight(2u, false));
    EXPECT_TRUE(colorSchemeIsLight(0u, true));
    EXPECT_FALSE(colorSchemeIsLight(std::nullopt, false));
}

}  // namespace

namespace {

TEST(MenuMnemonics, EachTitleGetsItsOwnLetter) {
    using tessaro::menuMnemonics;
    struct Case {
        QStringList titles;
        QString reserved;
        QStringList expected;
    };
    // In the French case F is taken after the first title, so the next two move on to e and o. A
    // literal ampersand is doubled so that it is not read as a marker. The last "ab" finds both of
    // its letters taken and stays unmarked rather than sharing one.
    const std::vector<Case> cases{
        // Word starts first, in order; a taken letter moves on to the next word, then any letter.
        {{"File", "Edit", "Selection", "View", "Playback", "Window"}, "", {"&File", "&Edit", "&Selection", "&View", "&Playback", "&Window"}},
        {{"Fichier", "Fenêtre", "Format"}, "", {"&Fichier", "F&enêtre", "F&ormat"}},
        {{"Cut & Trim", "Copy"}, "", {"&Cut && Trim", "C&opy"}},
        {{"Export", "Edit"}, "x", {"&Export", "E&dit"}},
        {{"ab", "ba", "ab"}, "", {"&ab", "&ba", "ab"}},
    };
    for (const Case& c : cases) EXPECT_EQ(menuMnemonics(c.titles, c.reserved), c.expected) << c.titles.join('|').toStdString();
}

}  // namespace
