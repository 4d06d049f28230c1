// The editor's cloud sync builds and encodes the whole project document on the UI thread
// 4 s after the last commit. This measures that cost for a busy project (500 layers with
// styles and animations) against the frame budget of 16 ms; past it, the encoding belongs
// on a worker.
#include "model/project.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

using namespace tessaro;

namespace {

ProjectPtr busyProject(int layers) {
    LayerList list;
    const char* anims[] = {"rise", "typewriter", "popWords", "karaoke", "wave", "fade"};
    for (int i = 0; i < layers; ++i) {
        TextLayer::Fields f;
        f.text = "Caption number " + std::to_string(i) + " with a few words in it";
        f.y = 0.1 + 0.0015 * i;
        f.style.size = 64 + i % 20;
        f.style.stroke = {.color = 0xFF000000, .width = 4.0, .position = "outside"};
        f.style.shadow = {.enabled = true, .color = 0x99000000, .blur = 12, .dx = 4, .dy = 6};
        f.style.keywords = {KeywordSpec::make("words", {.color = 0xFFFFD60A, .scale = 1.2, .anim = "pop"})};
        f.anim.inId = anims[i % 6];
        f.anim.outId = "fade";
        list.push_back(TextLayer::make({.id = "lyr_" + std::to_string(i), .start = i * 100, .end = i * 100 + 2000}, f));
    }
    return Project::make({.id = "prj_benchbenchbench", .name = "Busy", .layers = list});
}

double lastMs = 0;

void BM_SyncBody500Layers(benchmark::State& state) {
    const ProjectPtr project = busyProject(500);
    std::size_t bytes = 0;
    double total = 0;
    int n = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const Json doc = project->toJson();
        const std::string body = doc.dump(-1, ' ', false, Json::error_handler_t::replace);
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        ++n;
        bytes = body.size();
        benchmark::DoNotOptimize(body.data());
    }
    lastMs = total / n;
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SyncBody500Layers)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nsync body of a 500-layer project on the UI thread: %.2f ms (goal <= 16 ms: %s)\n", lastMs,
                lastMs <= 16.0 ? "met" : "missed, encode off the UI thread");
    return 0;
}
