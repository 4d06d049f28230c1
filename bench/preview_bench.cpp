// The preview at 720p with a dissolve and a grade: first the compositing
// throughput of its frame pipeline (frames drawn as fast as they come), then
// ten seconds of real-time playback into a texture, headless, with the fps and
// late-frame count the session itself reports. KALVIO_BENCH_SECONDS sets the
// playback length (default 10), KALVIO_BENCH_SOURCE the sources' size
// (default 1280x720, the preview's own). Figures are printed last.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <malloc.h>
#include <sys/resource.h>
#include <cstdlib>
#include <string>

#include "composition/composition_builder.h"
#include "compositor/composition_video_reader.h"
#include "preview/preview_session.h"
#include "render/frame_renderer.h"
#include "render/renderer_box.h"
#include "toolkit/channels/texture_registry.h"

namespace {

using tk::EncodableList;
using tk::EncodableMap;

// Two benchmarks play one generated cut and leave their results in a global that main prints once
// the benchmark library is done. The compositing case builds the renderer, composition and reader
// itself and pulls frames until the reader runs out; the playback case hands the same kind of spec
// to a PreviewSession and pumps Qt events until it stops. The clips are encoded by ffmpeg on first
// use, before the timed loop, into a temporary directory that lives as long as the process.
QTemporaryDir& workDir() {
    static QTemporaryDir dir(QDir::tempPath() + "/kalvio-preview-bench-XXXXXX");
    return dir;
}

// atoi gives 0 for text without a leading number, so unset, unreadable, zero and negative values
// all fall back to 10.
int seconds() {
    const char* s = std::getenv("KALVIO_BENCH_SECONDS");
    const int v = s ? std::atoi(s) : 0;
    return v > 0 ? v : 10;
}

std::string source(const char* name, const char* pattern) {
    const std::string out = (workDir().path() + "/" + name).toStdString();
    QProcess p;
    // Each arg() fills the lowest-numbered marker left, so the order is pattern, duration, size,
    // although the size stands before the duration in the text.
    p.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                       QString("%1=size=%3:rate=30:duration=%2").arg(pattern).arg(seconds()).arg(qEnvironmentVariable("KALVIO_BENCH_SOURCE", "1280x720")), "-c:v", "libx264",
                       "-preset", "veryfast", "-pix_fmt", "yuv420p", QString::fromStdString(out)});
    // Waits without a limit, as the default of 30 seconds could run out during a long or large
    // encode and the path would be returned for an unfinished file.
    p.waitForFinished(-1);
    return out;
}

// Two clips with a one-second dissolve between them and a grade on the track.
EncodableMap previewSpec() {
    // Static, so the clips are encoded on the first call and both benchmarks reuse the files.
    static const std::string a = source("a.mp4", "testsrc2"), b = source("b.mp4", "smptehdbars");
    // The dissolve shows both clips at once for 1000 ms, so each gets 500 ms more than half: for
    // 10 seconds, 5500 + 5500 - 1000 = 10000 ms. At 1 second a clip takes 1000 ms, exactly the
    // length of its source file.
    const int64_t half = seconds() * 1000 / 2 + 500;
    EncodableList m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 5; ++c) m.emplace_back(r == c ? 1.1 : (c == 4 ? 0.02 : 0.0));
    return EncodableMap{
        {"width", 1280},
        {"height", 720},
        {"sources", EncodableMap{{"a", a}, {"b", b}}},
        {"segments", EncodableList{EncodableMap{{"src", "a"}, {"s", 0}, {"e", half},
                                                {"tr", EncodableMap{{"k", "dissolve"}, {"d", 1000}}}},
                                   EncodableMap{{"src", "b"}, {"s", 0}, {"e", half}}}},
        {"grade", EncodableMap{{"m", m}}},
    };
}

// late, frames and windows add up over the session's reports; the other fields are overwritten by
// each run. A benchmark left out by a filter leaves its zeros, which are printed as they stand.
struct Figures {
    double throughput = 0;
    double playbackFps = 0;
    int64_t late = 0;
    int64_t frames = 0;
    int windows = 0;
    int64_t plain = 0, total = 0;
    double plainThroughput = 0;
    double coresBusy = 0;
} figures;

// User plus system time of all the process's threads. The difference of two readings over the wall
// time between them is the average number of cores in use: 3 CPU seconds in 2 seconds is 1.5.
double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void BM_PreviewCompositing(benchmark::State& state) {
    EncodableMap spec = previewSpec();
    if (state.range(0) == 0) {  // the same cut without the dissolve: every frame takes the fast path
        EncodableList segments = spec.find("segments")->asList();
        EncodableMap first = segments[0].asMap();
        first.erase("tr");
        segments[0] = first;
        spec.set("segments", segments);
    }
    for (auto _ : state) {
        auto renderer = std::make_shared<kalvio::FrameRenderer>(spec, 1280, 720, false);
        renderer->setPreview(true);
        auto box = std::make_shared<kalvio::RendererBox>(renderer);
        auto built = kalvio::CompositionBuilder::build(spec, box);
        QElapsedTimer t;
        // Started after the renderer and composition are built but before the reader, so setting
        // up the reader counts towards the fps. The library's own time covers the whole loop body.
        t.start();
        const double cpu0 = cpuSeconds();
        // Decoders set up as the preview's own are (its thread count).
        kalvio::CompositionVideoReader reader(
            built.composition, built.instructions, 30, {1280, 720, AV_PIX_FMT_BGRA}, 0,
            std::make_shared<kalvio::DecoderShelf>(kalvio::PreviewSession::decodeThreads()));
        int64_t n = 0;
        while (auto f = reader.next()) {
            ++n;
            reader.recycle(std::move(f));
        }
        const double fps = n / (t.nsecsElapsed() / 1e9);
        state.counters["fps"] = fps;
        // The run without the dissolve gives just its speed; cores and plain frames are reported
        // for the run with it.
        if (state.range(0) == 0) {
            figures.plainThroughput = fps;
            continue;
        }
        figures.throughput = fps;
        figures.coresBusy = (cpuSeconds() - cpu0) / (t.nsecsElapsed() / 1e9);
        figures.plain = reader.plainFrames();
        figures.total = n;
    }
}
BENCHMARK(BM_PreviewCompositing)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PreviewPlayback(benchmark::State& state) {
    const EncodableMap spec = previewSpec();
    for (auto _ : state) {
        tk::TextureRegistry textures;
        kalvio::PreviewSession session(textures);
        session.onStats = [](const EncodableMap& s) {
            figures.frames += s.find("frames")->asInt();
            figures.late += s.find("late")->asInt();
            ++figures.windows;
        };
        session.update(spec);
        QElapsedTimer t;
        t.start();
        session.play();
        // Ends when playback stops by itself, or 5 seconds past the nominal length, 15000 ms by
        // default, so that a stalled session cannot hang the run. The short sleep keeps this loop
        // from taking a core from the decoding.
        while (session.playing() && t.elapsed() < (seconds() + 5) * 1000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(1);
        }
        const double played = t.nsecsElapsed() / 1e9;
        figures.playbackFps = static_cast<double>(textures.frameCount(session.textureId())) / played;
        state.counters["fps"] = figures.playbackFps;
        state.counters["late"] = static_cast<double>(figures.late);
        session.dispose();
    }
}
BENCHMARK(BM_PreviewPlayback)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Blocks from 1 MiB up get their own mapping and return to the system when freed. A 1280x720
    // BGRA frame takes 3,686,400 bytes, well above that.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);  // as the program's host sets it (runner/host.cpp)
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\npreview 720p, dissolve + grade, sources %s (goal with 3840x2160 H.264 sources: >= 60 fps "
                "composited on 2 cores):\n",
                qPrintable(qEnvironmentVariable("KALVIO_BENCH_SOURCE", "1280x720")));
    std::printf("  compositing throughput: %.1f fps (goal >= 60), %lld of %lld frames without compositing\n",
                figures.throughput, static_cast<long long>(figures.plain), static_cast<long long>(figures.total));
    std::printf("  cores busy while compositing: %.2f\n", figures.coresBusy);
    std::printf("  same cut without the dissolve: %.1f fps\n", figures.plainThroughput);
    std::printf("  real-time playback: %.1f fps, %lld late of %lld frames in %d statistics windows\n",
                figures.playbackFps, static_cast<long long>(figures.late), static_cast<long long>(figures.frames),
                figures.windows);
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // Linux gives ru_maxrss in kilobytes. It is the peak over the whole process, not of one
    // benchmark, and leaves out the ffmpeg child processes.
    std::printf("  peak resident memory: %.0f MB\n", u.ru_maxrss / 1024.0);
    return 0;
}
