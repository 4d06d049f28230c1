// One transition frame of every kind at the middle of its window on a
// 1080 x 1920 portrait frame, the export's usual size. The slowest kind and a
// few kinds against the ffmpeg command's xfade doing the same blend are
// printed last.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#include "image/image.h"
#include "transitions/transitions.h"

namespace {

// Times every transition kind inside Google Benchmark, then sets a few of them against ffmpeg's
// xfade. Each benchmark renders the same two still pictures at progress 0.5 and leaves its mean
// milliseconds in a shared map. After the benchmarks have run, main reads that map for the slowest
// kind and the ratios, so the closing report covers only kinds that ran.
constexpr int W = 1080, H = 1920;

// Draws a checkerboard of 90-pixel cells in float pixels. Integer division picks the cell: x 0, y
// 0 sums to 0 and is dark (0.25), while x 90, y 0 sums to 1 and is light (0.8).
kalvio::Image picture(bool first) {
    kalvio::Image img(W, H);
    for (int y = 0; y < H; ++y) {
        auto* row = img.mat().ptr<cv::Vec4f>(y);
        for (int x = 0; x < W; ++x) {
            const bool cell = ((x / 90) + (y / 90)) % 2;
            const float v = cell ? 0.8f : 0.25f;
            row[x] = first ? cv::Vec4f(v, 0.4f * v, 0.1f + 0.3f * y / H, 1) : cv::Vec4f(0.1f, 0.5f * v, v, 1);
        }
    }
    return img;
}

// Built on the first call and then shared by every kind. The warm-up render makes that call, so
// drawing the picture stays out of the timings.
const kalvio::Image& outgoing() {
    static const kalvio::Image img = picture(true);
    return img;
}

const kalvio::Image& incoming() {
    static const kalvio::Image img = picture(false);
    return img;
}

std::map<std::string, double>& perFrame() {
    static std::map<std::string, double> m;
    return m;
}

void BM_Transition(benchmark::State& state, std::string kind) {
    kalvio::TransitionRenderer renderer;
    kalvio::Image out;
    renderer.render(kind, outgoing(), incoming(), 0.5, out);  // first frame sizes the buffers
    double total = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        renderer.render(kind, outgoing(), incoming(), 0.5, out);
        benchmark::DoNotOptimize(out.mat().data);
        total += t.nsecsElapsed() / 1e6;
        ++frames;
    }
    // The library may call this function several times while it settles the iteration count; each
    // call overwrites the entry, so the last run's mean stays.
    perFrame()[kind] = total / std::max<int64_t>(frames, 1);
}

// Milliseconds per frame of ffmpeg's xfade `transition` on two 1080 x 1920
// 8-bit RGB streams: the run blending every frame less the same run whose
// window lies beyond the frames it reads. Negative when unavailable.
double ffmpegXfadeMs(const QString& transition) {
    const int frames = 60;
    auto run = [&](const QString& graph) {
        QProcess p;
        const QString src = QString("testsrc2=size=%1x%2:rate=30:duration=3,format=gbrp").arg(W).arg(H);
        QElapsedTimer t;
        t.start();
        // Sixty frames at 30 per second are the first 2 s of the 3 s sources. The time includes
        // starting the process and generating the input.
        p.start("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", src, "-f", "lavfi", "-i", src, "-filter_complex",
                           graph, "-frames:v", QString::number(frames), "-f", "null", "-"});
        if (!p.waitForFinished(-1) || p.exitCode() != 0) return -1.0;
        return t.nsecsElapsed() / 1e6;
    };
    const double blend = run(QString("[0][1]xfade=transition=%1:duration=2:offset=0").arg(transition));
    const double plain = run(QString("[0][1]xfade=transition=%1:duration=0.04:offset=2.9").arg(transition));
    // Noise can make the blending run no slower than the plain one, which leaves no cost to
    // report. Otherwise 900 ms against 300 ms gives 600 / 60 = 10 ms a frame.
    if (blend < 0 || plain < 0 || blend <= plain) return -1;
    return (blend - plain) / frames;
}

}  // namespace

int main(int argc, char** argv) {
    for (std::string_view kind : kalvio::transitionKinds()) {
        const std::string name(kind);
        benchmark::RegisterBenchmark(("BM_Transition/" + name).c_str(), BM_Transition, name)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.2);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // A filter that matches nothing, or a mere listing of names, leaves the map empty, and
    // max_element would then return an end iterator that must not be dereferenced.
    if (perFrame().empty()) return 0;
    const auto slowest = std::max_element(perFrame().begin(), perFrame().end(),
                                          [](const auto& x, const auto& y) { return x.second < y.second; });
    std::printf("\nslowest transition at 1080x1920: %s, %.1f ms per frame\n", slowest->first.c_str(),
                slowest->second);
    const std::pair<const char*, const char*> pairs[] = {
        {"dissolve", "fade"}, {"wipeLeft", "wipeleft"}, {"slideLeft", "slideleft"}, {"circle", "circleopen"},
        {"pixelate", "pixelize"}, {"zoomIn", "zoomin"}};
    std::printf("engine / ffmpeg xfade, per frame (ratio):\n");
    for (auto [ours, theirs] : pairs) {
        auto it = perFrame().find(ours);
        if (it == perFrame().end()) continue;
        const double ff = ffmpegXfadeMs(theirs);
        if (ff < 0) {
            std::printf("  %-10s %.2f ms (ffmpeg %s not measurable)\n", ours, it->second, theirs);
        } else {
            // A ratio below 1 means the engine took less time: 5 ms against 10 ms prints 0.50.
            std::printf("  %-10s %.2f ms / %.2f ms = %.2f\n", ours, it->second, ff, it->second / ff);
        }
    }
    return 0;
}
