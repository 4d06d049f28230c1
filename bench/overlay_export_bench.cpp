// App's side of an export: the overlay answer for a 1080x1920 frame with ten text layers (full
// rasters and the key-only answer of an unchanged frame) and the export spec of a long project.
// Goals: full <= 16 ms, unchanged <= 0.3 ms, spec of 500 clips and 100 layers <= 10 ms.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdio>
#include <map>
#include <string>

#include "features/export/application/overlay_exporter.h"
#include "features/export/domain/export_spec.h"

namespace {

using namespace tessaro;

// Text layers that are all on for the full 60 s, so any time in that range draws every one. Ten
// layers run from y = 0.08 to 0.845 in steps of 0.085. Layer times and the source duration are in
// milliseconds, while segment times are a thousand times finer: 60'000'000 is the same 60 s.
ProjectPtr textProject(int layers) {
    LayerList list;
    for (int i = 0; i < layers; ++i) {
        list.push_back(Layer::fromJson(Json{{"id", "t" + std::to_string(i)},
                                            {"type", "text"},
                                            {"text", "Title line " + std::to_string(i)},
                                            {"s", 0},
                                            {"e", 60000},
                                            {"z", i},
                                            {"x", 0.5},
                                            {"y", 0.08 + 0.085 * i},
                                            {"style", {{"size", 72}}}}));
    }
    return Project::make({.id = "bench",
                          .sources = {MediaSource::fromJson(Json{{"id", "a"}, {"path", "/m/a.mp4"}, {"durationMs", 60000}})},
                          .timeline = Timeline({Segment::make({.src = "a", .start = 0, .end = 60'000'000})}),
                          .settings = EditSettings::fromJson(Json::parse(R"({"format":"vertical"})")),
                          .layers = std::move(list)});
}

std::map<std::string, double>& figures() {
    static std::map<std::string, double> f;
    return f;
}

// Times the answer to a caller that holds no key. The project and the exporter are built before
// the loop and are not part of the figure.
void BM_OverlayFull(benchmark::State& state) {
    OverlayExporter ex(textProject(10), 1080, 1920, false);
    std::int64_t t = 1000;
    for (auto _ : state) {
        // Passing no key on each turn, even though the time stays the same, is what sets this
        // apart from the unchanged case, which hands back the key of an earlier reply.
        auto reply = ex.frame(t, std::nullopt);
        benchmark::DoNotOptimize(reply);
    }
    figures()["overlay full (ms)"] = 0;
}
// Asks for at least two seconds of measuring, since a frame that takes milliseconds would
// otherwise get few iterations to average over.
BENCHMARK(BM_OverlayFull)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_OverlayUnchanged(benchmark::State& state) {
    OverlayExporter ex(textProject(10), 1080, 1920, false);
    // The first full answer is made outside the loop just to get its key. The project and the time
    // stay the same afterwards, so the key still describes the frame asked for below. The field is
    // dereferenced without a check, so the reply must carry "k".
    const std::string key = ex.frame(1000, std::nullopt).find("k")->asString();
    for (auto _ : state) {
        auto reply = ex.frame(1000, key);
        benchmark::DoNotOptimize(reply);
    }
}
// Shown in microseconds because the goal is small: 0.3 ms reads as 300 here.
BENCHMARK(BM_OverlayUnchanged)->Unit(benchmark::kMicrosecond);

ProjectPtr longProject() {
    MediaSourceList sources;
    for (int i = 0; i < 20; ++i) {
        sources.push_back(MediaSource::fromJson(
            Json{{"id", "s" + std::to_string(i)}, {"path", "/m/s" + std::to_string(i) + ".mp4"}, {"durationMs", 600000}}));
    }
    std::vector<SegmentPtr> track;
    for (int i = 0; i < 500; ++i) {
        Json extra = Json::object();
        // The four extras overlap on different cycles, so clips carry many mixes of them: clip 0
        // has all four, clip 1 none, clip 15 a transition and a crop. The whole pattern repeats
        // after 420 clips.
        if (i % 3 == 0) extra["tr"] = {{"k", "dissolve"}, {"d", 400}};
        if (i % 5 == 0) extra["crop"] = {{"l", 0.1}, {"t", 0}, {"r", 0.1}, {"b", 0}};
        if (i % 7 == 0) extra["grade"] = {{"a", {{"contrast", 20}, {"saturation", -10}}}};
        if (i % 4 == 0) extra["fadeIn"] = 200;
        // Neighbouring clips come from different sources. Clip 57 reads source s17 from 7000 to
        // 9500 ms. The latest end is 49000 + 2500 = 51500 ms, well within the 600000 ms of each
        // source.
        track.push_back(Segment::make({.src = "s" + std::to_string(i % 20),
                                       .start = fromMs(1000 * (i % 50)),
                                       .end = fromMs(1000 * (i % 50) + 2500),
                                       .extra = extra}));
    }
    LayerList layers;
    for (int i = 0; i < 100; ++i) {
        // Layers last 10 s and start 12 s apart, so no two overlap: layer 1 runs from 12000 to
        // 22000 ms and layer 2 starts at 24000.
        const int s = i * 12000;
        Json l;
        switch (i % 4) {
            case 0: l = {{"type", "text"}, {"text", "Caption"}}; break;
            case 1:
                l = {{"type", "effect"}, {"effect", "vintage"}, {"intensity", 0.5},
                     {"kf", Json::array({{{"t", 0}, {"intensity", 0}}, {{"t", 4000}, {"intensity", 1}}})}};
                break;
            case 2:
                l = {{"type", "audio"}, {"path", "/m/music.m4a"}, {"fadeIn", 300}, {"fadeOut", 500},
                     {"kf", Json::array({{{"t", 0}, {"volume", 0.2}}, {{"t", 8000}, {"volume", 1}}})}};
                break;
            default: l = {{"type", "shape"}, {"shape", {{"kind", "rect"}}}}; break;
        }
        // The id and times go in after the switch because each case assigns a whole new object,
        // which would wipe fields set earlier.
        l["id"] = "l" + std::to_string(i);
        l["s"] = s;
        l["e"] = s + 10000;
        layers.push_back(Layer::fromJson(l));
    }
    CaptionWords words;
    std::vector<CaptionWordPtr> list;
    // Each word lasts 250 ms of its 300 ms slot. The last ends at 599950 ms, just inside the
    // source duration. Words from 172 on start at 51600 ms or later, past the part of the sources
    // that the clips read.
    for (int i = 0; i < 2000; ++i) {
        list.push_back(makeCaptionWord({.sourceId = "s" + std::to_string(i % 20), .text = "word",
                                        .start = fromMs(300 * i), .end = fromMs(300 * i + 250)}));
    }
    // The lists are moved in and must not be read after this. Captions are switched on in the
    // settings, and the extra adds a grade for the whole project besides those on single clips.
    return Project::make({.id = "long",
                          .sources = std::move(sources),
                          .timeline = Timeline(std::move(track)),
                          .captions = CaptionWords(std::move(list)),
                          .settings = EditSettings::fromJson(Json::parse(R"({"captions":{"on":true}})")),
                          .layers = std::move(layers),
                          .extra = Json{{"grade", {{"a", {{"exposure", 10}}}}}}});
}

// The project is built once, and each iteration derives a complete spec from it, so the figure
// leaves out the parsing and building of the project.
void BM_ExportSpec500Clips100Layers(benchmark::State& state) {
    const ProjectPtr p = longProject();
    for (auto _ : state) {
        auto spec = buildExportSpec(*p, ExportQuality::hd1080, {.options = ExportOptions{}, .overlay = true});
        benchmark::DoNotOptimize(spec);
    }
}
BENCHMARK(BM_ExportSpec500Clips100Layers)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // A platform already chosen in the environment is kept; unset and empty both fall back to
    // offscreen. This must precede the application object, which reads the variable as it is
    // built.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Stays alive until the benchmarks are done, since drawing text with Qt needs it. It also
    // takes Qt's own options out of the arguments before the benchmark library parses the rest.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
