// A layer moved on the canvas of a busy project (500 main-track clips, 100 layers) must reach
// the editor page's state and layout within a frame's share: the page's build work after the
// commit (caption blocks, layout bounds from the timeline's natural height, the key map and
// the host's action map). The main track stays the same object, so the preview hears nothing.
#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>

#include "../tests/support/one_project_store.h"
#include "core/commands.h"
#include "features/editor/application/editor_page_model.h"
#include "core/prefs/key_value_store.h"
#include "core/prefs/prefs_controller.h"
#include "toolkit/async/fake_scheduler.h"

using namespace tessaro;

namespace {

// A player stopped at 2 s that ignores play, pause and seek. Nothing in the class notifies its
// listeners, so the page's work in the loop comes from the layer move and the direct calls there.
class StillPlayer : public EditorPagePlayer, public tk::ChangeNotifier {
public:
    Micros position() const override { return fromMs(2000); }
    // Matches busyProject: 500 segments of 2 s each make 1000 s.
    Micros duration() const override { return fromMs(500 * 2000); }
    bool playing() const override { return false; }
    void play() override {}
    void pause() override {}
    void seek(Micros) override {}
    tk::Subscription listen(std::function<void()> fn) override { return addListener(std::move(fn)); }
};

ProjectPtr busyProject() {
    std::vector<SegmentPtr> segs;
    MediaSourceList sources;
    for (int i = 0; i < 20; ++i)
        sources.push_back(std::make_shared<const MediaSource>(
            MediaSource{.id = "src" + std::to_string(i), .path = "/tmp/v.mp4", .duration = fromMs(60000), .width = 1920, .height = 1080}));
    // Segment i takes 2 s from source i % 20, starting at second i % 50. The latest cut, i = 49,
    // runs from 49 s to 51 s, inside the 60 s the sources declare.
    for (int i = 0; i < 500; ++i)
        segs.push_back(Segment::make({.src = "src" + std::to_string(i % 20), .start = fromMs(1000 * (i % 50)),
                                      .end = fromMs(1000 * (i % 50) + 2000)}));
    LayerList layers;
    // Odd numbers become text layers with the prefix t, even ones image layers with the prefix i.
    // The benchmark moves "t51", so changing the count or this split must leave that id in place.
    for (int i = 0; i < 100; ++i) {
        if (i % 2)
            layers.push_back(TextLayer::make({.id = "t" + std::to_string(i), .start = i * 500, .end = i * 500 + 3000},
                                             {.text = "Title " + std::to_string(i)}));
        else
            layers.push_back(ImageLayer::make({.id = "i" + std::to_string(i), .start = i * 500, .end = i * 500 + 3000},
                                              {.path = "/tmp/a.png"}));
    }
    return Project::make({.id = "prj_benchpagebench", .name = "Busy", .sources = sources, .timeline = Timeline(segs),
                          .layers = layers});
}

void BM_LayerMoveToPageBuild(benchmark::State& state) {
    // The clock and its override come first, so they are in place while the controller and page
    // are built and are destroyed after them.
    tk::FakeScheduler clock;
    tk::SchedulerOverride over{clock};
    QTemporaryDir dir;
    // Preferences live in a temporary folder, so the result does not depend on the settings of
    // whoever runs the bench.
    auto prefs = std::make_shared<KeyValueStore>(std::filesystem::path(dir.path().toStdString()) / "prefs.json");
    tk::ProviderContainer container{
        {prefsProvider.overrideWith([prefs](tk::Ref&) { return std::make_shared<PrefsController>(prefs); })}};
    auto store = std::make_shared<test::OneProjectStore>(busyProject());
    EditorController ctl(store->project->id(), store);
    StillPlayer player;
    EditorPageModel page(container, ctl, player);
    // Runs what construction queued, then sizes the page and builds the key map once, so that
    // first-time work stays out of the timed loop.
    clock.flushMicrotasks();
    page.setSize(1360, 860);
    page.shortcuts();
    int previewUpdates = 0;
    double worst = 0, total = 0;
    int n = 0;
    for (auto _ : state) {
        const auto before = ctl.project();
        const auto t0 = std::chrono::steady_clock::now();
        // The commit itself is inside the timed span. Each run moves the layer on from where the
        // last one left it, so the project differs every time.
        ctl.updateLayer("t51", [](const LayerPtr& l) { return moveLayerBy(l, 0.001, 0); });
        const auto after = ctl.project();
        // What the page's state listener asks of the engine: only a new main track or settings.
        if (!after->timeline().isSameAs(before->timeline()) || !(after->settings() == before->settings()))
            ++previewUpdates;
        // The fake clock is not advanced inside the loop, so the page's steps are called directly
        // and the time covers exactly these calls.
        page.refreshCaptionBlocks();
        page.setSize(1360, 860);
        benchmark::DoNotOptimize(page.shortcuts());
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        worst = std::max(worst, ms);
        total += ms;
        ++n;
    }
    state.counters["preview_updates"] = previewUpdates;
    state.counters["worst_ms"] = worst;
    // The library may call this function several times with growing iteration counts, and each
    // call prints its own line from fresh totals. max(n, 1) keeps the division defined if the loop
    // made no runs.
    std::printf("layer move to page build: mean %.3f ms, worst %.3f ms over %d runs, preview updates %d (goal: <= 8 ms, 0)\n",
                total / std::max(n, 1), worst, n, previewUpdates);
    // The command registry is one shared instance that outlives this function, so it is reset
    // before the next call builds another controller and page.
    AppCommands::instance().resetForTest();
}
BENCHMARK(BM_LayerMoveToPageBuild)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Replaces any platform set by the caller, and must run before the QApplication is created.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
