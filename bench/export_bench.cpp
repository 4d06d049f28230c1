// End-to-end export against the ffmpeg command doing the same transcode
// (same codec, bit rate, x264 preset, key-frame interval and audio). Ratios
// (engine time / ffmpeg time) are printed last. KALVIO_BENCH_SECONDS sets the
// clip length (default 60).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "export/export_output.h"
#include "export/pro_exporter.h"

#include "bench_ffmpeg.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

using tessaro::bench::runFfmpeg;

using tk::EncodableList;
using tk::EncodableMap;

QTemporaryDir& workDir() {
    static QTemporaryDir dir(QDir::tempPath() + "/kalvio-export-bench-XXXXXX");
    return dir;
}

std::string inWork(const QString& name) { return (workDir().path() + "/" + name).toStdString(); }

int seconds() { return tessaro::bench::benchSeconds(60); }

// A generated 1080p30 H.264 clip with a stereo tone.
std::string source(const char* name, const char* pattern, int freq) {
    return tessaro::bench::toneClip(inWork(name), pattern, "1920x1080", freq, seconds());
}

// Wall and processor seconds of one run: a ratio of processor time to wall time below the
// core count shows a pipeline that leaves cores idle.
struct Run {
    double wall = 0, cpu = 0;
};

std::map<std::string, std::pair<Run, Run>>& results() {
    static std::map<std::string, std::pair<Run, Run>> r;
    return r;
}

double cpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

Run ffmpegRun(const QStringList& args) {
    const double c0 = cpuSeconds(RUSAGE_CHILDREN);
    const double wall = runFfmpeg(args);
    return {wall, cpuSeconds(RUSAGE_CHILDREN) - c0};
}

const int64_t kRate = kalvio::ExportOutput{}.videoBitrate(1920, 1080, 30, 0);

QStringList encoderArgs() {
    return {"-c:v", "libx264", "-profile:v", "high", "-pix_fmt", "yuv420p", "-b:v", QString::number(kRate), "-g", "60",
            "-c:a", "aac", "-b:a", "192000", "-ar", "48000", "-ac", "2", "-movflags", "+faststart"};
}

EncodableMap exportSpec(EncodableMap sources, EncodableList segments) {
    return EncodableMap{{"width", 1920},         {"height", 1080},         {"fps", 30},
                        {"sources", sources},    {"segments", segments},   {"output", EncodableMap{{"format", "mp4"}}}};
}

Run timeExport(const EncodableMap& spec) {
    QElapsedTimer t;
    const double c0 = cpuSeconds(RUSAGE_SELF);
    t.start();
    kalvio::ProExporter pro;
    const std::string out = pro.run(spec, [](double) {});
    const Run r{t.nsecsElapsed() / 1e9, cpuSeconds(RUSAGE_SELF) - c0};
    QFile::remove(QString::fromStdString(out));
    return r;
}

void BM_PlainExport(benchmark::State& state) {
    const std::string src = source("plain.mp4", "testsrc2", 440);
    const int64_t ms = seconds() * 1000;
    Run engine;
    for (auto _ : state)
        engine = timeExport(exportSpec({{"a", src}}, {EncodableMap{{"src", "a"}, {"s", 0}, {"e", ms}}}));
    const Run ff = ffmpegRun(QStringList{"-i", QString::fromStdString(src)} + encoderArgs() +
                                QStringList{QString::fromStdString(inWork("ff-plain.mp4"))});
    results()["1080p30 one segment"] = {engine, ff};
}
BENCHMARK(BM_PlainExport)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_CutsExport(benchmark::State& state) {
    const std::string a = source("a.mp4", "testsrc2", 440), b = source("b.mp4", "smptehdbars", 550),
                      c = source("c.mp4", "testsrc", 660);
    // Twelve cuts across three sources: thirteen pieces of equal length.
    const int pieces = 13;
    const double len = seconds() / double(pieces);
    EncodableList segs;
    QString filter;
    QString concat;
    const char* ids[] = {"a", "b", "c"};
    for (int i = 0; i < pieces; ++i) {
        const double s = i * len;
        segs.push_back(EncodableMap{{"src", ids[i % 3]}, {"s", int64_t(s * 1000)}, {"e", int64_t((s + len) * 1000)}});
        const double s0 = int64_t(s * 1000) / 1000.0, s1 = int64_t((s + len) * 1000) / 1000.0;
        filter += QString("[%1:v]trim=%2:%3,setpts=PTS-STARTPTS[v%4];[%1:a]atrim=%2:%3,asetpts=PTS-STARTPTS[a%4];")
                      .arg(i % 3)
                      .arg(s0, 0, 'f', 3)
                      .arg(s1, 0, 'f', 3)
                      .arg(i);
        concat += QString("[v%1][a%1]").arg(i);
    }
    filter += concat + QString("concat=n=%1:v=1:a=1[v][a]").arg(pieces);
    Run engine;
    for (auto _ : state) engine = timeExport(exportSpec({{"a", a}, {"b", b}, {"c", c}}, segs));
    const Run ff = ffmpegRun(QStringList{"-i", QString::fromStdString(a), "-i", QString::fromStdString(b), "-i",
                                            QString::fromStdString(c), "-filter_complex", filter, "-map", "[v]", "-map",
                                            "[a]"} +
                                encoderArgs() + QStringList{QString::fromStdString(inWork("ff-cuts.mp4"))});
    results()["1080p30 twelve cuts"] = {engine, ff};
}
BENCHMARK(BM_CutsExport)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    av_log_set_level(AV_LOG_ERROR);
    qputenv("XDG_CACHE_HOME", workDir().path().toUtf8());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nexport / ffmpeg time ratios (lower is better; goal for the plain re-encode of a 1080p30 "
                "H.264 file: <= 0.9 on 2 cores):\n");
    for (const auto& [name, r] : results())
        std::printf("  %-24s %.2f s / %.2f s = %.2f   (processor time %.1f s / %.1f s)\n", name.c_str(), r.first.wall,
                    r.second.wall, r.first.wall / r.second.wall, r.first.cpu, r.second.cpu);
    return 0;
}
