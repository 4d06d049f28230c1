// The shell's per-event costs against a frame: rebuilding the whole menu bar when the editor
// binds its 61 actions (goal ≤ 2 ms), an interface-scale change relaying out and painting the
// home page at 1360×860 (≤ 30 ms), and one frame of the page transition at 1360×860 (≤ 8 ms).
#include <QApplication>
#include <QImage>
#include <QMainWindow>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "app/app_menus.h"
#include "app/app_providers.h"
#include "app/tessaro_root.h"
#include "features/shell/presentation/app_shell.h"
#include "core/commands.h"
#include "core/qa_hooks.h"
#include "core/theme/kv_scale.h"
#include "core/prefs/key_value_store.h"
#include "toolkit/async/fake_scheduler.h"

using namespace tessaro;

namespace {

// The benchmarks time single shell events without a running event loop, delivering the posted
// events they need themselves. The page cases share a fixture that puts the app's root in a window
// under a fake clock, so a transition moves only when the clock is advanced and can be held still
// while one frame is painted repeatedly. main sets the platform and a temporary home before
// QApplication, and the shared store before the benchmarks run.
void BM_MenuBarRebuild61Actions(benchmark::State& state) {
    tk::ProviderContainer container{{mediaEngineProvider.overrideWithValue(nullptr)}};
    QMainWindow window;
    MacMenus menus(window.menuBar(), container, {});
    std::map<EditorAction, Command> actions;
    for (EditorAction a : allEditorActions()) actions[a] = [] {};
    AppCommands::instance().setEditorActions(actions);
    for (auto _ : state) {
        menus.rebuild();
        // Objects handed to deleteLater would pile up without an event loop, so they are deleted
        // here, outside the timing.
        state.PauseTiming();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    AppCommands::instance().resetForTest();
}
BENCHMARK(BM_MenuBarRebuild61Actions)->Unit(benchmark::kMillisecond);

// Member order matters: the fake clock is in force before the container and widgets exist, and
// outlives them as destruction runs in reverse. The window owns root as its central widget.
struct HomeFixture {
    tk::FakeScheduler clock;
    tk::SchedulerOverride use{clock};
    tk::ProviderContainer container{{mediaEngineProvider.overrideWithValue(nullptr)}};
    QMainWindow window;
    TessaroRoot* root;
    QImage frame{1360, 860, QImage::Format_ARGB32_Premultiplied};

    HomeFixture() {
        window.resize(1360, 860);
        root = new TessaroRoot(container, nullptr, nullptr);
        window.setCentralWidget(root);
        root->resize(1360, 860);
        root->appRouter().go("/");
        clock.flushMicrotasks();
        window.show();
        QCoreApplication::processEvents();
        // Past the entry transition: the home shell itself is what gets laid out and painted.
        clock.advance(tk::Millis(400));
        QCoreApplication::processEvents();
        // Stops the run rather than time a missing home page or a transition still under way.
        if (!root->findChild<AppShell*>("appShell") || root->routerView().isAnimating()) std::abort();
    }
    void paint(QWidget* w) {
        QPainter p(&frame);
        w->render(&p);
    }
};

void BM_ScaleChangeRelayoutHome(benchmark::State& state) {
    HomeFixture f;
    bool big = false;
    for (auto _ : state) {
        big = !big;
        KvScale::set(big ? 0.935 : 0.85);
        // Delivers the posted layout requests now, so that relayout is timed and done before
        // painting.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        f.paint(f.root);
    }
    // The scale is global, so it is put back for whatever runs next.
    KvScale::set(KvScale::defaultFactor);
}
BENCHMARK(BM_ScaleChangeRelayoutHome)->Unit(benchmark::kMillisecond);

void BM_PageTransitionFrame(benchmark::State& state) {
    HomeFixture f;
    (void)f.root->appRouter().push("/settings");
    f.clock.flushMicrotasks();
    QCoreApplication::processEvents();
    // Holds the transition 120 ms in, short of the 400 ms the fixture allows for the entry one;
    // with the clock still, each iteration paints the same moment.
    f.clock.advance(tk::Millis(120));
    for (auto _ : state) f.paint(&f.root->routerView());
}
BENCHMARK(BM_PageTransitionFrame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("TESSARO_HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    KeyValueStore::setShared(std::make_shared<KeyValueStore>(std::filesystem::path(home.path().toStdString()) / "prefs.json"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
