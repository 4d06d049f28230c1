// The host samples /proc every 2 s while the status panel is open and on each of App's
// "metrics" calls, and repaints the panel after each sample; both run on the UI thread.
// Goals: a sample within 0.2 ms, a full panel paint (5 jobs, 5 projects, 6 files) within 2 ms.
#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "runner/desktop_panel_model.h"
#include "runner/desktop_panel_view.h"
#include "runner/metrics_sampler.h"

namespace {

// Written by the benchmark functions and read by main after the run, since a benchmark function
// returns nothing. The library may call a function several times with growing iteration counts;
// each call overwrites the value, so the last one is reported.
double sampleMs = 0;
double paintMs = 0;

void BM_MetricsSample(benchmark::State& state) {
    runner::MetricsSampler sampler;
    // Taken before the clock starts, so the cost of a first call stays out of the mean.
    sampler.sample();
    auto start = std::chrono::steady_clock::now();
    std::int64_t n = 0;
    for (auto _ : state) {
        // Keeps the compiler from dropping a sample whose result is otherwise unused.
        benchmark::DoNotOptimize(sampler.sample());
        ++n;
    }
    sampleMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / double(n);
}
BENCHMARK(BM_MetricsSample)->Unit(benchmark::kMicrosecond);

void BM_PanelPaint(benchmark::State& state) {
    runner::DesktopPanelModel model;
    tk::EncodableList jobs, projects, files;
    for (int i = 0; i < 5; ++i) {
        tk::EncodableMap job{{"label", "Exporting"}, {"title", "Project " + std::to_string(i)}};
        // Jobs 0, 2 and 4 get progress 0.1, 0.3 and 0.5; jobs 1 and 3 have no such key, so the
        // panel is given both kinds.
        if (i % 2 == 0) job[tk::EncodableValue("progress")] = tk::EncodableValue(0.1 * (i + 1));
        jobs.emplace_back(job);
        projects.emplace_back(tk::EncodableMap{{"id", "p" + std::to_string(i)}, {"name", "Holiday film " + std::to_string(i)}});
    }
    for (int i = 0; i < 6; ++i) files.emplace_back(tk::EncodableMap{{"path", "/home/u/clip" + std::to_string(i) + ".tessaro"}});
    model.update(tk::EncodableValue(tk::EncodableMap{{"jobs", jobs}, {"projects", projects}, {"files", files}}));
    // Fixed figures, so the painted content doesn't depend on the machine's load.
    model.setMetrics(tk::EncodableValue(tk::EncodableMap{{"appCpu", 4.2}, {"sysCpu", 37.5}, {"appMem", 734003200},
                                                         {"sysMemUsed", 8e9}, {"sysMemTotal", 16e9}}));
    runner::DesktopPanelView view(model, {});
    // Sized from the view after the model is filled, so the image matches the panel being painted.
    QImage target(view.size(), QImage::Format_ARGB32_Premultiplied);
    auto start = std::chrono::steady_clock::now();
    std::int64_t n = 0;
    for (auto _ : state) {
        // Paints straight into the image in this call; the view is never shown and no event loop
        // runs.
        view.render(&target);
        ++n;
    }
    paintMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / double(n);
}
BENCHMARK(BM_PanelPaint)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Keeps a platform the user has set; it must precede QApplication, which reads it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nmetrics sample: %.4f ms (goal <= 0.2 ms: %s)\n", sampleMs, sampleMs <= 0.2 ? "met" : "missed");
    std::printf("panel paint, 5 jobs, 5 projects, 6 files: %.3f ms (goal <= 2 ms: %s)\n", paintMs,
                paintMs <= 2.0 ? "met" : "missed");
    return 0;
}
