/*
 * Starts the whole app window on a prepared preference store and checks that jobs saved earlier
 * show up as tiles in the project grid. Control runs from the stored JSON through the splash
 * screen to the home screen, with waits in between because the screens and the grid fill in over
 * time.
 */
#include <gtest/gtest.h>

#include "app/tessaro_root.h"
#include "core/ui/kv_button.h"
#include "features/ai/presentation/generating_tile.h"
#include "features/projects/presentation/home_screen.h"
#include "features/projects/presentation/project_grid_view.h"
#include "core/prefs/key_value_store.h"
#include "features/splash/presentation/splash_screen.h"
#include "support/page_player.h"
#include "support/root_window.h"

#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>

using namespace tessaro;

// The jobs kept from the last run come back as tiles ahead of the project cards: one per job
// that is not done, in list order.
TEST(HomeGenerationTiles, UnfinishedJobsTakeTheFirstCells) {
    QTemporaryDir dir;
    const std::filesystem::path home = dir.path().toStdString();
    // The home folder and the shared store have to be set before the root is mounted, as the app
    // reads its saved jobs from there.
    qputenv("TESSARO_HOME", dir.path().toUtf8());
    auto store = std::make_shared<KeyValueStore>(home / "prefs.json");
    const std::string now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
    Json jobs = Json::array();
    for (const auto& [job, status] : {std::pair{"j1", "running"}, std::pair{"j2", "done"}, std::pair{"j3", "failed"}})
        jobs.push_back({{"job", job}, {"prompt", std::string("Prompt ") + job}, {"body", {{"format", "9:16"}}},
                        {"at", now}, {"status", status}, {"progress", 0.3}, {"seen", false}});
    store->setString("gen.jobs.v1", jobs.dump());
    KeyValueStore::setShared(store);
    {
        // This scope ends before the temporary folder is removed. Within it the window is
        // destroyed before the container that its widgets were mounted with.
        tk::ProviderContainer container;
        QMainWindow window;
        auto* root = tessaro_test::mountRoot(window, container);
        ASSERT_NE(root, nullptr);
        auto* splash = root->findChild<SplashScreen*>("splash");
        ASSERT_NE(splash, nullptr);
        QTest::mouseClick(splash, Qt::LeftButton);
        HomeScreen* homeScreen = nullptr;
        ASSERT_TRUE(tessaro_test::waitFor([&] { return (homeScreen = root->findChild<HomeScreen*>("home")) != nullptr; }));
        ProjectGridView* grid = homeScreen->grid();
        ASSERT_TRUE(tessaro_test::waitFor([&] { return grid->isVisible() && grid->leadingTiles() == 2; }));
        auto* running = grid->findChild<GeneratingTile*>("gen-j1");
        auto* failed = grid->findChild<GeneratingTile*>("gen-j3");
        ASSERT_TRUE(running && failed);
        EXPECT_FALSE(grid->findChild<GeneratingTile*>("gen-j2"));
        EXPECT_EQ(running->geometry(), grid->leadingRect(0).toAlignedRect());
        // j3 is third in the list but sits in the second cell, because the finished j2 takes none.
        EXPECT_EQ(failed->geometry(), grid->leadingRect(1).toAlignedRect());
        EXPECT_TRUE(failed->removeButton());

        // Removing the failed job gives its cell back.
        QTest::mouseClick(failed->removeButton(), Qt::LeftButton);
        ASSERT_TRUE(tessaro_test::waitFor([&] { return grid->leadingTiles() == 1; }));
        EXPECT_EQ(running->geometry(), grid->leadingRect(0).toAlignedRect());
    }
}
