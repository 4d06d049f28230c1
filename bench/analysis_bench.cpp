// Media analysis against the ffmpeg command on the same file: loudness
// against the ebur128 and astats filters, scene cuts against
// select='gt(scene,0.35)'. The input is 10 minutes of 1080p H.264 with AAC
// stereo (KALVIO_BENCH_SECONDS shortens it for a quick look). Ratios
// (engine time / ffmpeg time) are printed last.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "analysis/picture_analysis.h"
#include "analysis/speech_audio.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

// Created on first use and deleted with its contents when the program exits, so the generated clip
// lasts through all benchmarks.
QTemporaryDir& workDir() {
    static QTemporaryDir dir(QDir::tempPath() + "/kalvio-bench-XXXXXX");
    return dir;
}

// Returns wall-clock seconds including process start. The wait has no time limit, because QProcess
// would otherwise give up after 30 s, and the quiet flags keep progress output out of the
// measurement.
double runFfmpeg(const QStringList& args) {
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start("ffmpeg", QStringList{"-v", "error", "-nostats", "-y"} + args);
    p.waitForFinished(-1);
    return t.nsecsElapsed() / 1e9;
}

// Unset, non-numeric, zero and negative values all fall back to 600: "90" gives 90, "abc" gives
// 600.
int benchSeconds() {
    const char* s = std::getenv("KALVIO_BENCH_SECONDS");
    const int v = s ? std::atoi(s) : 0;
    return v > 0 ? v : 600;
}

// Test pattern with a hard change of hue every 20 s, and a tone that steps
// in level every 3 s.
const std::string& longClip() {
    // The static initialiser encodes the clip once per process. Both benchmarks call this before
    // starting their timers, so the encoding is not measured.
    static const std::string path = [] {
        const QString d = QString::number(benchSeconds());
        const std::string out = (workDir().path() + "/long1080.mp4").toStdString();
        std::fprintf(stderr, "making %s s of 1080p media…\n", d.toUtf8().constData());
        // The left tone has amplitude 0.1 at t = 1 and 0.4 at t = 4, while the right stays at 0.2.
        // The hue at t = 40 is 360 * 2 / 7, about 103 degrees. The backslash keeps the comma
        // inside mod() from ending the filter.
        runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=" + d, "-f", "lavfi", "-i",
                   "aevalsrc=(0.1+0.3*mod(floor(t/3)\\,2))*sin(2*PI*440*t)|0.2*sin(2*PI*660*t):s=48000:d=" + d,
                   "-vf", "hue=h='360*floor(t/20)/7'", "-c:v", "libx264", "-preset", "ultrafast", "-threads", "4", "-pix_fmt",
                   "yuv420p", "-c:a", "aac", "-shortest", QString::fromStdString(out)});
        return out;
    }();
    return path;
}

// Label to engine seconds and ffmpeg seconds, in that order. Being a map, it prints sorted by
// label.
std::map<std::string, std::pair<double, double>>& results() {
    static std::map<std::string, std::pair<double, double>> r;
    return r;
}

// One engine time is set against two ffmpeg runs. Those run after the loop, so the benchmark's own
// figure leaves them out, and -vn spares them the video decoding.
void BM_Loudness(benchmark::State& state) {
    const std::string clip = longClip();
    double engine = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        benchmark::DoNotOptimize(kalvio::SpeechAudio::loudness(clip, 20));
        engine = t.nsecsElapsed() / 1e9;
    }
    const QString in = QString::fromStdString(clip);
    results()["loudness vs ebur128"] = {engine, runFfmpeg({"-i", in, "-vn", "-af", "ebur128", "-f", "null", "-"})};
    results()["loudness vs astats"] = {engine, runFfmpeg({"-i", in, "-vn", "-af", "astats", "-f", "null", "-"})};
}
// One iteration is fixed because the library would otherwise call the function repeatedly to
// settle on a count, rerunning both ffmpeg commands each time.
BENCHMARK(BM_Loudness)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Scenes(benchmark::State& state) {
    const std::string clip = longClip();
    double engine = 0;
    size_t cuts = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        // The threshold must equal the one in the select filter below for the ratio to mean
        // anything. A 600 s clip has 29 hue changes to compare the count with.
        cuts = kalvio::PictureAnalysis::scenes(clip, 0.35).size();
        engine = t.nsecsElapsed() / 1e9;
    }
    state.counters["cuts"] = static_cast<double>(cuts);
    results()["scenes vs select scene"] = {
        engine, runFfmpeg({"-i", QString::fromStdString(clip), "-an", "-vf", "select='gt(scene,0.35)'", "-f", "null",
                           "-"})};
}
BENCHMARK(BM_Scenes)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    av_log_set_level(AV_LOG_ERROR);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nengine / ffmpeg time ratios (lower is better):\n");
    // Benchmarks left out by a filter have no entry and print no line. A ratio of 0.50 means the
    // engine took half of ffmpeg's time.
    for (const auto& [name, r] : results()) {
        std::printf("  %-28s %.3f s / %.3f s = %.2f\n", name.c_str(), r.first, r.second, r.first / r.second);
    }
    return 0;
}
