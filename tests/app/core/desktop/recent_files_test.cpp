/*
 * Checks the recent files list on a real preferences file: its order, its limit of six and how it
 * comes back after a restart.
 */
#include "core/desktop/recent_files.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace tessaro;

namespace {

TEST(RecentFiles, KeepSixNewestFirst) {
    QTemporaryDir dir;
    auto store = std::make_shared<KeyValueStore>(std::filesystem::path(dir.path().toStdString()) / "prefs.json");
    store->setStringList("desktop.recentFiles", {"/old.tessaro"});
    RecentFiles recent(store);
    recent.add("");
    EXPECT_TRUE(recent.paths().state().empty());  // an empty path does not even load
    // Seven adds against six places push out /p/1 as well as the stored /old entry.
    for (int i = 1; i <= 7; ++i) recent.add("/p/" + std::to_string(i) + ".tessaro");
    const std::vector<std::string> six = {"/p/7.tessaro", "/p/6.tessaro", "/p/5.tessaro",
                                          "/p/4.tessaro", "/p/3.tessaro", "/p/2.tessaro"};
    EXPECT_EQ(recent.paths().state(), six);
    // A path already listed moves to the front instead of appearing twice, so nothing drops off.
    recent.add("/p/4.tessaro");
    const std::vector<std::string> moved = {"/p/4.tessaro", "/p/7.tessaro", "/p/6.tessaro",
                                            "/p/5.tessaro", "/p/3.tessaro", "/p/2.tessaro"};
    EXPECT_EQ(recent.paths().state(), moved);

    // A second store on the same file shows that the adds reached the disk.
    RecentFiles restarted(std::make_shared<KeyValueStore>(std::filesystem::path(dir.path().toStdString()) / "prefs.json"));
    restarted.load();
    EXPECT_EQ(restarted.paths().state(), moved);

    store->setString("desktop.recentFiles", "not a list");
    RecentFiles wrongShape(store);
    wrongShape.load();
    EXPECT_TRUE(wrongShape.paths().state().empty());
}

}  // namespace
