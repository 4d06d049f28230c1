/*
 * Drives the mounted app through one project's whole life with simulated clicks and keys: create
 * it at a custom size, rename it, delete it. Each step waits for a route, a widget or a file to
 * reach the expected state before the next one acts on it. Results are checked on screen and also
 * in the project folder under a temporary home. The id cut from the editor route ties the two
 * together, since it names both the grid card and the folder.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>

#include "app/tessaro_root.h"
#include "core/commands.h"
#include "core/ui/kv_overlay.h"
#include "core/ui/panel_controls.h"
#include "features/projects/application/projects_controller.h"
#include "features/projects/presentation/home_screen.h"
#include "features/projects/presentation/project_grid_view.h"
#include "core/prefs/key_value_store.h"
#include "features/splash/presentation/splash_screen.h"
#include "toolkit/base/files.h"
#include "support/page_player.h"
#include "support/root_window.h"
#include "support/settled.h"

using namespace tessaro;
namespace fs = std::filesystem;

namespace {

using tessaro_test::waitFor;

// Clicks the widget that is under the point, as a real click would.
void tap(QWidget* w, QPoint at = {}) {
    // A fatal assertion returns from this helper alone; the calling test runs on with the failure
    // recorded.
    ASSERT_NE(w, nullptr);
    // The default point is (0, 0), which QPoint reports as null, so it stands for the centre.
    const QPoint p = at.isNull() ? w->rect().center() : at;
    QWidget* target = w->childAt(p);
    if (!target) target = w;
    // The event goes straight to the target widget, so the point must be in that widget's own
    // coordinates.
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(w, p));
}

// Reads the file afresh on each call, so it can be polled until a save shows up.
Json projectDoc(const fs::path& home, const std::string& id) {
    return Json::parse(tk::readFile(home / "projects" / id / "project.json"));
}

TEST(HomeEndToEnd, CreateCustomSizeRenameThroughInfoThenDelete) {
    // Declared outside the inner block so that the folder outlives the window and the container
    // that use it.
    QTemporaryDir dir;
    const fs::path home = dir.path().toStdString();
    // The home folder and the shared preferences are set before the root is mounted, so the app
    // starts on the empty temporary folder.
    qputenv("TESSARO_HOME", dir.path().toUtf8());
    KeyValueStore::setShared(std::make_shared<KeyValueStore>(home / "prefs.json"));
    {
        // Locals are destroyed in reverse order, so the window and its widgets go before the
        // container they were mounted with.
        tk::ProviderContainer container;
        QMainWindow window;
        auto* root = tessaro_test::mountRoot(window, container);
        ASSERT_NE(root, nullptr);
        auto* splash = root->findChild<SplashScreen*>("splash");
        ASSERT_NE(splash, nullptr);
        tap(splash);
        ASSERT_TRUE(waitFor([&] { return root->appRouter().current().path == "/"; }));
        HomeScreen* homeScreen = nullptr;
        ASSERT_TRUE(waitFor([&] { return (homeScreen = root->findChild<HomeScreen*>("home")) != nullptr; }));
        // A new home folder holds no projects, so the empty state must show.
        ASSERT_TRUE(waitFor([&] { return homeScreen->findChild<QWidget*>("home-empty")->isVisible(); }));
        // The screen put its commands in the registry.
        EXPECT_TRUE(bool(AppCommands::instance().newCreation));
        EXPECT_TRUE(bool(AppCommands::instance().newProject));

        // New creation: 16:9, custom, locked, width 1280 → height 720, Create.
        tap(homeScreen->findChild<QWidget*>("hero-new-creation"));
        QWidget* sheet = nullptr;
        ASSERT_TRUE(waitFor([&] { return (sheet = window.findChild<QWidget*>("new-creation")) != nullptr; }));
        // The sheet can be found before it has settled, and a click aimed at a moving widget could
        // miss.
        ASSERT_TRUE(tessaro_test::waitOverlaysSettled(sheet));
        tap(sheet->findChild<QWidget*>("nc-ratio-16:9"));
        auto* mode = sheet->findChild<KvTabsBar*>("nc-mode");
        ASSERT_NE(mode, nullptr);
        // The tab bar is one widget, so a segment is chosen by where it is clicked; index 1 is the
        // custom size.
        tap(mode, mode->segmentRect(1).center());
        auto* width = sheet->findChild<QLineEdit*>("nc-width");
        auto* height = sheet->findChild<QLineEdit*>("nc-height");
        ASSERT_TRUE(width && height);
        ASSERT_TRUE(waitFor([&] { return width->isVisible(); }));
        EXPECT_EQ(width->text(), "1920");
        EXPECT_EQ(height->text(), "1080");
        tap(sheet->findChild<QWidget*>("nc-lock"));
        // Focus and a full selection make the typed digits replace 1920 instead of adding to it.
        width->setFocus();
        width->selectAll();
        QTest::keyClicks(width, "1280");
        // The height follows while typing, with no wait: 1280 * 1080 / 1920 = 720.
        EXPECT_EQ(height->text(), "720");
        tap(sheet->findChild<QWidget*>("nc-create"));
        // rfind with position 0 is a prefix test; the id starts after the 8 characters of
        // "/editor/".
        ASSERT_TRUE(waitFor([&] { return root->appRouter().current().path.rfind("/editor/", 0) == 0; }));
        const std::string id = root->appRouter().current().path.substr(8);
        // Read from disk, so this proves the project was saved by the time the editor opened.
        const Json doc = projectDoc(home, id);
        const ProjectPtr created = Project::fromJson(doc);
        EXPECT_EQ(created->settings().pixelSize(created->settings().resolution()),
                  (std::pair<std::int64_t, std::int64_t>{1280, 720}));
        EXPECT_EQ(doc["origin"], "blank");
        EXPECT_EQ(created->name(), "Untitled");
        ASSERT_TRUE(root->appRouter().pop());
        ASSERT_TRUE(waitFor([&] { return root->appRouter().current().path == "/"; }));

        // The card's menu → Project info → title "Trip" → Save.
        ProjectGridView* grid = homeScreen->grid();
        // Being back on the home route is not enough: the grid must also have laid out a card for
        // the new id.
        ASSERT_TRUE(waitFor([&] { return grid->isVisible() && grid->keyedRects().contains(QString::fromStdString(id)); }));
        const QRect card = grid->keyedRects().value(QString::fromStdString(id));
        QTest::mouseClick(grid, Qt::RightButton, {}, card.center());
        KvContextMenu* menu = nullptr;
        ASSERT_TRUE(waitFor([&] { return (menu = window.findChild<KvContextMenu*>("home-card-menu")) != nullptr; }));
        ASSERT_TRUE(tessaro_test::waitSettled(menu));
        // Rows are picked by index, so reordering the card menu breaks this step and the delete
        // step below.
        tap(menu->rowAt(1));
        QWidget* info = nullptr;
        ASSERT_TRUE(waitFor([&] { return (info = window.findChild<QWidget*>("pkg-info")) != nullptr; }));
        ASSERT_TRUE(tessaro_test::waitOverlaysSettled(info));
        auto* title = info->findChild<QLineEdit*>("meta-title");
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->text(), "Untitled");
        title->selectAll();
        QTest::keyClicks(title, "Trip");
        tap(info->findChild<QWidget*>("pkg-info-save"));
        // The title typed in the form must reach both the project name and the stored metadata.
        ASSERT_TRUE(waitFor([&] { return projectDoc(home, id)["name"] == "Trip"; }));
        EXPECT_EQ(projectDoc(home, id)["meta"]["title"], "Trip");

        // Delete asks first; only "Delete" removes the folder.
        ASSERT_TRUE(waitFor([&] { return window.findChild<QWidget*>("pkg-info") == nullptr; }));
        // There is one project, so the front of the list is the one just renamed. The menu is
        // opened by a direct call this time, at the card's global position.
        homeScreen->openCardMenu(container.read(projectsProvider).list().front(), grid->mapToGlobal(card.center()));
        ASSERT_TRUE(waitFor([&] { return (menu = window.findChild<KvContextMenu*>("home-card-menu")) != nullptr; }));
        ASSERT_TRUE(tessaro_test::waitSettled(menu));
        tap(menu->rowAt(3));
        QWidget* confirm = nullptr;
        ASSERT_TRUE(waitFor([&] { return (confirm = window.findChild<QWidget*>("home-delete-confirm")) != nullptr; }));
        ASSERT_TRUE(tessaro_test::waitOverlaysSettled(confirm));
        // Choosing the menu row must not delete anything while the question is open.
        EXPECT_TRUE(fs::exists(home / "projects" / id));
        tap(confirm->findChild<QWidget*>("home-delete-ok"));
        ASSERT_TRUE(waitFor([&] { return !fs::exists(home / "projects" / id); }));
        ASSERT_TRUE(waitFor([&] { return homeScreen->findChild<QWidget*>("home-empty")->isVisible(); }));
    }
    // The registry is shared by the whole process, so the commands the home screen put there are
    // cleared once its window is gone.
    AppCommands::instance().resetForTest();
}

}  // namespace
