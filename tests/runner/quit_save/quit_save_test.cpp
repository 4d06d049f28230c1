// The whole program in this process (host, App, its event loop): an edit made moments before
// the user quits is on disk once the program has ended, and the project reopens with it.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QTest>
#include <QTimer>

#include <string>

#include "app/tessaro_root.h"
#include "app_main.h"
#include "features/editor/application/editor_controller.h"
#include "features/projects/data/file_project_repository.h"
#include "features/projects/domain/project_id.h"
#include "plugin/kalvio_engine_plugin.h"
#include "runner/desktop_bridge.h"
#include "runner/host.h"
#include "runner/main_window.h"
#include "support/task_runner.h"
#include "toolkit/embedding/app_view.h"

namespace {

using namespace tessaro;

// The menu bar's Quit entry, as a user picks it.
QAction* quitEntry(QMainWindow* window) {
    if (!window) return nullptr;
    for (QAction* top : window->menuBar()->actions()) {
        if (!top->menu()) continue;
        for (QAction* a : top->menu()->actions())
            if (a->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_Q)) return a;
    }
    return nullptr;
}

TEST(QuitSave, AnEditMadeJustBeforeQuittingIsThereOnReopening) {
    const std::string id = newProjectId();
    {
        FileProjectRepository repo;
        test::runTask(repo.save(Project::make({.id = id, .name = "Last edit"})));
    }
    runner::MainWindow& window = runner::startMainWindow();

    enum class Step { open, edit, quit, done } step = Step::open;
    QTimer driver;
    driver.setInterval(10);
    QObject::connect(&driver, &QTimer::timeout, &driver, [&] {
        auto* root = tk::AppView::current() ? dynamic_cast<TessaroRoot*>(tk::AppView::current()->root()) : nullptr;
        if (!root) return;
        if (step == Step::open) {
            root->appRouter().go("/editor/" + id);
            step = Step::edit;
        } else if (step == Step::edit) {
            if (root->appRouter().current().path != "/editor/" + id) return;
            EditorController& editor = root->container().notifier(editorProvider(id));
            if (!editor.project()) return;
            editor.addLayer(TextLayer::make({.id = "just-before-quit", .start = 0, .end = 2000}, {.text = "Kept"}));
            step = Step::quit;
            // Well inside the 600 ms the autosave waits after an edit.
            QTimer::singleShot(50, &window, [&] {
                QAction* quit = quitEntry(&window);
                ASSERT_NE(quit, nullptr);
                quit->trigger();
                step = Step::done;
            });
        }
    });
    driver.start();
    // Only guards against hanging: the quit ends the program long before.
    QTimer::singleShot(60000, qApp, [] { QCoreApplication::exit(1); });
    char name[] = "tessaro";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(tessaro_app_main(1, argv), 0);
    ASSERT_EQ(step, Step::done);
    // As the host ends its run: the engine's work still in flight (the editor's preview and
    // pictures) finishes before the program does, the loop turning for whatever it waits on.
    // Left running, it answered into an application that had already gone.
    EXPECT_TRUE(QTest::qWaitFor([] { return kalvio::KalvioEnginePlugin::finishAll(std::chrono::milliseconds(0)); },
                                60000));

    // Reopened from disk.
    FileProjectRepository repo;
    ProjectPtr reopened = test::runTask(repo.get(id));
    ASSERT_TRUE(reopened);
    EXPECT_TRUE(reopened->layer("just-before-quit"));
}

}  // namespace
