// Editor operations that run on every lane gesture, caption rebuild and key
// map rebuild, on a large project. Goals: addTrack and moveTrack on 500
// layers and 20 lanes within 2 ms each, captionBlocks of 10,000 words within
// 10 ms, buildShortcutMap with 61 handlers within 0.2 ms.
#include "features/editor/application/editor_controller.h"
#include "features/editor/shortcuts/shortcut_bindings.h"
#include "toolkit/async/fake_scheduler.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

// Header only, so the benchmark needs no test library.
#include "../tests/support/one_project_store.h"

using namespace tessaro;

namespace {

ProjectPtr bigProject(std::size_t words) {
    TrackSpecList lanes;
    for (int i = 0; i < 20; ++i) {
        lanes.push_back(std::make_shared<const TrackSpec>(
            TrackSpec{.id = "lane" + std::to_string(i), .kind = i < 16 ? "visual" : "audio"}));
    }
    LayerList layers;
    for (int i = 0; i < 500; ++i) {
        const std::string lane = "lane" + std::to_string(i % 16);
        Layer::Common c{.id = "l" + std::to_string(i), .start = i * 100, .end = i * 100 + 3000, .z = i + 1,
                        .extra = std::make_shared<const Json>(Json{{"track", lane}})};
        layers.push_back(i % 2 ? LayerPtr(TextLayer::make(c, {.text = "t"}))
                               : LayerPtr(ImageLayer::make(c, {.path = "/m/a.png"})));
    }
    std::vector<CaptionWordPtr> list;
    for (std::size_t i = 0; i < words; ++i) {
        list.push_back(makeCaptionWord({.sourceId = "m", .text = i % 9 == 8 ? "end." : "word",
                                        .start = fromMs(std::int64_t(i) * 300),
                                        .end = fromMs(std::int64_t(i) * 300 + 250)}));
    }
    return Project::make({.id = "prj_benchbenchbenc",
                          .name = "Bench",
                          .captions = CaptionWords(std::move(list)),
                          .layers = std::move(layers),
                          .tracks = std::move(lanes)});
}

struct Session {
    tk::FakeScheduler clock;
    tk::SchedulerOverride over{clock};
    std::shared_ptr<test::OneProjectStore> store = std::make_shared<test::OneProjectStore>();
    std::unique_ptr<EditorController> ctl;
    ProjectPtr base;
    explicit Session(std::size_t words = 0) : base(bigProject(words)) {
        store->project = base;
        ctl = std::make_unique<EditorController>(base->id(), store);
        // Paint order as lanes give it, as after any earlier lane operation.
        ctl->setLayerTrack({}, "");
        base = ctl->project();
    }
};

void BM_AddTrack(benchmark::State& state) {
    Session s;
    for (auto _ : state) {
        state.PauseTiming();
        s.ctl->commit(s.base, {.history = false});
        state.ResumeTiming();
        benchmark::DoNotOptimize(s.ctl->addTrack("visual"));
    }
}
BENCHMARK(BM_AddTrack)->Unit(benchmark::kMillisecond);

// Moving a lane nine places renumbers the paint order of about 300 layers.
void BM_MoveTrack(benchmark::State& state) {
    Session s;
    bool down = true;
    for (auto _ : state) {
        s.ctl->moveTrack("lane3", down ? 12 : 0);
        down = !down;
    }
}
BENCHMARK(BM_MoveTrack)->Unit(benchmark::kMillisecond);

void BM_CaptionBlocks10k(benchmark::State& state) {
    Session s(10000);
    for (auto _ : state) benchmark::DoNotOptimize(s.ctl->captionBlocks());
}
BENCHMARK(BM_CaptionBlocks10k)->Unit(benchmark::kMillisecond);

void BM_BuildShortcutMap(benchmark::State& state) {
    std::map<EditorAction, ShortcutHandler> handlers;
    for (EditorAction a : allEditorActions()) handlers[a] = [] {};
    const ShortcutBindings bindings = ShortcutBindings::parse(R"({"split":["p:6b"],"save":[],"export":["p:73"]})");
    for (auto _ : state) benchmark::DoNotOptimize(buildShortcutMap(bindings, handlers, true));
}
BENCHMARK(BM_BuildShortcutMap)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
