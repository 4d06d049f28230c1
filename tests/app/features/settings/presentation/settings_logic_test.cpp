/*
 * Tests the settings logic that needs no window: which sections a search finds and how they become
 * navigation entries, the sizes of page and modal, the texts for sizes, dates, scales and costs,
 * and the render cache. The catalogue tests pass the result of visibleSections on to navEntries.
 * The cache tests write files of known length, ask for the list of folders that may be cleared,
 * then measure and clear that list, so the list alone decides what can be deleted.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>

#include "features/settings/application/render_cache.h"
#include "features/settings/application/settings_catalog.h"
#include "features/settings/application/settings_texts.h"

using namespace tessaro;
namespace fs = std::filesystem;

TEST(SettingsCatalog, SearchTrimsLowersAndKeepsGroups) {
    const auto lufs = visibleSections("  LUFS ", "en");
    ASSERT_EQ(lufs, std::vector<SettingsSection>{SettingsSection::audio});
    // A group's rows come after its heading, so one matching section gives two entries. With no
    // sections there is no lone heading either.
    const auto entries = navEntries(lufs, false);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].kind, NavEntry::heading);
    EXPECT_EQ(entries[0].group, 1);  // "App"
    EXPECT_EQ(entries[1].section, SettingsSection::audio);

    // A query of blanks is trimmed to nothing and matches all the sections, unlike a word that is
    // found nowhere.
    EXPECT_EQ(visibleSections("   ", "en").size(), 13u);
    EXPECT_TRUE(visibleSections("zzzz-nothing", "en").empty());
    EXPECT_TRUE(navEntries({}, true).empty());
    // The interface language decides which words match.
    EXPECT_EQ(visibleSections("débruitage", "fr"), std::vector<SettingsSection>{SettingsSection::audio});
}

TEST(SettingsCatalog, NavListGapsAndRowHeights) {
    const auto all = visibleSections("", "en");
    const auto large = navEntries(all, true);
    int headings = 0, gaps = 0;
    for (const auto& e : large) {
        // Adds 0 or 1. Gaps stand between groups and not before the first or after the last, so
        // three headings go with two gaps.
        headings += e.kind == NavEntry::heading;
        gaps += e.kind == NavEntry::gap;
        if (e.kind == NavEntry::gap) { EXPECT_EQ(e.height, 14); }
        if (e.kind == NavEntry::row) { EXPECT_EQ(e.height, 48); }
    }
    EXPECT_EQ(headings, 3);
    EXPECT_EQ(gaps, 2);
    EXPECT_EQ(large.front().kind, NavEntry::heading);
    for (const auto& e : navEntries(all, false))
        if (e.kind != NavEntry::heading) { EXPECT_EQ(e.height, e.kind == NavEntry::gap ? 10 : 38); }
}

TEST(SettingsCatalog, ByNameAndLayouts) {
    EXPECT_EQ(sectionByName(QString("privacy")), SettingsSection::privacy);
    EXPECT_EQ(sectionByName(QString("nope")), std::nullopt);
    EXPECT_EQ(sectionByName(std::nullopt), std::nullopt);

    // The modal takes the window less 48 in each direction, held between 560 by 420 and 1180 by
    // 820. Height 500 gives 452, while 400 would give 352 and is raised to 420. The minimum wins
    // even over a window of 300 by 300.
    EXPECT_EQ(settingsModalSize({1000, 400}).height(), 420);
    EXPECT_EQ(settingsModalSize({1000, 500}).height(), 452);
    EXPECT_EQ(settingsModalSize({2000, 1200}), QSize(1180, 820));
    EXPECT_EQ(settingsModalSize({300, 300}), QSize(560, 420));

    // The panel needs both the sidebar and a width of at least 720. At 800 without the sidebar the
    // chips stay, and 719 with it is one short.
    struct Case { bool compact, sidebar; double w; SettingsLayout layout; double nav; };
    const Case cases[] = {
        {true, false, 600, SettingsLayout::compact, 0},
        {false, false, 800, SettingsLayout::chipStrip, 0},  // top bar
        {false, true, 719, SettingsLayout::chipStrip, 0},
        {false, true, 720, SettingsLayout::navPanel, 220},
        {false, true, 1100, SettingsLayout::navPanel, 250},
    };
    for (const auto& c : cases) {
        const auto f = settingsFrame(c.compact, c.sidebar, c.w);
        EXPECT_EQ(f.layout, c.layout) << c.w;
        EXPECT_EQ(f.navWidth, c.nav) << c.w;
    }
    EXPECT_EQ(modalFrame(719).layout, SettingsLayout::chipStrip);
    EXPECT_EQ(modalFrame(900).navWidth, 212);
    EXPECT_EQ(modalFrame(1100).navWidth, 240);
}

TEST(SettingsTexts, SizesAndDates) {
    // A size keeps the smaller unit until the next is reached in full: 1048575 bytes is one short
    // of 1 MB, so it stays in KB and rounds up to 1024. 512 bytes round up to 1 KB.
    const std::pair<std::int64_t, const char*> sizes[] = {
        {0, "0 KB"}, {512, "1 KB"}, {1048575, "1024 KB"}, {1048576, "1.0 MB"}, {1073741824, "1.00 GB"},
    };
    for (auto [bytes, text] : sizes) EXPECT_EQ(sizeText(bytes), text) << bytes;
    // The argument counts megabytes: 16384 / 1024 = 16.
    EXPECT_EQ(memoryText(16384), "16 GB");
    EXPECT_EQ(memoryText(4096), "4.0 GB");

    const QDateTime t(QDate(2026, 3, 3), QTime(9, 5));
    EXPECT_EQ(aboutDate(t, "en"), "2026-03-03 09:05");
    EXPECT_EQ(aboutDate(t, "fr"), "03/03/2026 09:05");
    EXPECT_EQ(aboutDate(t, "it"), "03/03/2026 09:05");
}

TEST(SettingsTexts, ScaleTextScaleAutosaveCost) {
    // Labels and presets are relative to the default of 0.85, which reads as 100 %: 0.9775 / 0.85
    // = 1.15, so the label is 115 % and the 1.15 preset is the selected one.
    EXPECT_EQ(uiScaleLabel(0.9775), "115 %");
    EXPECT_TRUE(uiScalePresetSelected(0.9775, 1.15));
    EXPECT_FALSE(uiScalePresetSelected(0.9775, 1.0));
    EXPECT_EQ(uiScaleLabel(0.85), "100 %");
    EXPECT_EQ(uiScalePresetLabel(1.3), "130 %");
    // Text steps are 0.05 wide: 1.17 is nearer to 1.15 and 1.18 nearer to 1.2.
    EXPECT_DOUBLE_EQ(snapTextScale(1.17), 1.15);
    EXPECT_DOUBLE_EQ(snapTextScale(1.18), 1.2);
    EXPECT_EQ(autosaveLabel(0, "Off"), "Off");
    EXPECT_EQ(autosaveLabel(15, "Off"), "15 s");
    EXPECT_EQ(formatCostEur(*byokRequestCost(LlmProvider::anthropic)), "0,05 €");
    EXPECT_EQ(formatCostEur(*byokRequestCost(LlmProvider::openai)), "0,02 €");
    EXPECT_EQ(byokRequestCost(LlmProvider::tessaro), std::nullopt);
}

namespace {
void writeBytes(const fs::path& p, size_t n) {
    fs::create_directories(p.parent_path());
    // The temporary stream closes at the end of this statement, so the bytes can be measured at
    // once.
    std::ofstream(p, std::ios::binary) << std::string(n, 'x');
}
}  // namespace

TEST(RenderCache, MeasuresAndClearsOnlyTheProgramsOwnFolders) {
    QTemporaryDir root;
    const fs::path base = root.path().toStdString();
    const fs::path home = base / "home";
    const fs::path outside = base / "outside.bin";
    writeBytes(outside, 1000);
    // The five files in the cache folders add up to 100 + 200 + 300 + 400 + 500 = 1500 bytes.
    writeBytes(home / "snaps" / "a.png", 100);
    writeBytes(home / "cache" / "deep" / "b.bin", 200);
    writeBytes(home / "filmstrip" / "c.jpg", 300);
    writeBytes(home / "proxies" / "d.mp4", 400);
    writeBytes(home / "tmp" / "e.part", 500);
    writeBytes(home / "projects" / "p.json", 50);  // not a cache
    fs::create_symlink(outside, home / "cache" / "link.bin");

    const auto dirs = renderCacheDirs(home, home / "tmp");
    // The temporary folder and the four cache folders. The projects folder must stay off this
    // list, since clearCache empties whatever is on it.
    ASSERT_EQ(dirs.size(), 5u);
    EXPECT_EQ(dirs.front(), home / "tmp");
    // The link is not followed: its 1000 bytes do not count.
    EXPECT_EQ(measureCache(dirs), 1500);

    clearCache(dirs);
    // The folders themselves survive, empty, and the link goes without its target being touched.
    for (const auto& d : dirs) {
        EXPECT_TRUE(fs::is_directory(d)) << d;
        EXPECT_TRUE(fs::is_empty(d)) << d;
    }
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(fs::exists(home / "projects" / "p.json"));
    EXPECT_EQ(measureCache(dirs), 0);

    // Missing folders are left out; with an export running the caller leaves out the temp folder.
    fs::remove_all(home / "proxies");
    EXPECT_EQ(renderCacheDirs(home, std::nullopt).size(), 3u);
}

TEST(RenderCache, ClearingReachesTheEngineCacheButNotWhileExporting) {
    QTemporaryDir root;
    const fs::path base = root.path().toStdString();
    const fs::path support = base / "data";
    const fs::path cache = base / "cache" / "tessaro";
    const fs::path temp = base / "tmp";
    writeBytes(cache / "engine" / "analysis.json", 100);
    writeBytes(cache / "tessaro-share" / "x.tessaro", 200);
    writeBytes(support / "snaps" / "a.png", 300);
    writeBytes(temp / "e.part", 400);

    // The whole cache folder is listed, so the engine's files and the shared ones below it are
    // both covered.
    const auto all = clearableCacheDirs(support, temp, cache, false);
    EXPECT_EQ(all, (std::vector<fs::path>{temp, cache, support / "snaps"}));
    // 400 in the temporary folder, 100 + 200 below the cache folder and 300 in snaps.
    EXPECT_EQ(measureCache(all), 1000);

    // While an export writes into the engine's folder and the temporary folder, those stay.
    const auto exporting = clearableCacheDirs(support, temp, cache, true);
    EXPECT_EQ(exporting, (std::vector<fs::path>{support / "snaps"}));
    // Under one test home the cache folder is support/cache: listed once, and kept while exporting.
    writeBytes(support / "cache" / "engine" / "b.bin", 10);
    EXPECT_EQ(clearableCacheDirs(support, temp, support / "cache", false),
              (std::vector<fs::path>{temp, support / "cache", support / "snaps"}));
    EXPECT_EQ(clearableCacheDirs(support, temp, support / "cache", true), (std::vector<fs::path>{support / "snaps"}));

    clearCache(all);
    // The file lies one level below the listed folder: clearing goes down into subfolders but
    // leaves the listed folder itself.
    EXPECT_FALSE(fs::exists(cache / "engine" / "analysis.json"));
    EXPECT_TRUE(fs::is_directory(cache));
}

TEST(RenderCache, TempFolderIsTheProgramsOwn) {
    const QByteArray old = qgetenv("TESSARO_HOME");
    // Clearing deletes what this folder holds, so it must not be the temporary directory shared
    // with other programs. With a home set it is tmp inside that home, otherwise a folder whose
    // name starts with tessaro-.
    qputenv("TESSARO_HOME", "/x/home");
    EXPECT_EQ(settingsTempDir(), fs::path("/x/home/tmp"));
    qunsetenv("TESSARO_HOME");
    EXPECT_NE(settingsTempDir(), fs::path(QDir::tempPath().toStdString()));
    EXPECT_TRUE(settingsTempDir().filename().string().starts_with("tessaro-"));
    // qgetenv also gives an empty array for an unset variable, and then the variable is left
    // unset.
    if (!old.isEmpty()) qputenv("TESSARO_HOME", old);
}
