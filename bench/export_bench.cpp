// End-to-end export against the ffmpeg command doing the same transcode
// (same codec, bit rate, x264 preset, key-frame interval and audio). Ratios
// (engine time / ffmpeg time) are printed last. KALVIO_BENCH_SECONDS sets the
// clip length (default 60).
//
// One run of either side swings by a quarter from one minute to the next on a shared machine
// (processor seconds too, not only wall time), so a single pair shows little. Each case runs
// KALVIO_BENCH_PAIRS pairs (default 3) back to back, the side that goes first alternating,
// from sources already in the page cache; every run prints its wall and processor seconds and
// the load average it started at, and each case its median ratios.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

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

// One app run and one ffmpeg run of the same work, made one right after the other.
struct Pair {
    Run app, ffmpeg;
    bool appFirst = true;
    double load = 0;  // one-minute load average when the pair began
};

std::map<std::string, std::vector<Pair>>& results() {
    static std::map<std::string, std::vector<Pair>> r;
    return r;
}

int pairCount() {
    const char* s = std::getenv("KALVIO_BENCH_PAIRS");
    const int v = s ? std::atoi(s) : 0;
    return v > 0 ? v : 3;
}

double loadAverage() {
    QFile f("/proc/loadavg");
    if (!f.open(QIODevice::ReadOnly)) return -1;
    return f.readLine().split(' ').value(0).toDouble();
}

// Reads a source through once, so neither side of the first pair pays for the disk.
void warmCache(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return;
    std::vector<char> buffer(1 << 20);
    while (f.read(buffer.data(), static_cast<qint64>(buffer.size())) > 0) {
    }
}

double cpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Peak resident memory of this process, MB.
double peakMb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024.0;
}

Run ffmpegRun(const QStringList& args, const QString& out) {
    const double c0 = cpuSeconds(RUSAGE_CHILDREN);
    const double wall = runFfmpeg(args + QStringList{out});
    const Run r{wall, cpuSeconds(RUSAGE_CHILDREN) - c0};
    QFile::remove(out);
    return r;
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

// The pairs of one case, the side that goes first alternating.
void runPairs(const std::string& name, const std::function<Run()>& app, const std::function<Run()>& ffmpeg) {
    std::vector<Pair>& pairs = results()[name];
    for (int i = 0; i < pairCount(); ++i) {
        Pair p;
        p.appFirst = i % 2 == 0;
        p.load = loadAverage();
        if (p.appFirst) {
            p.app = app();
            p.ffmpeg = ffmpeg();
        } else {
            p.ffmpeg = ffmpeg();
            p.app = app();
        }
        pairs.push_back(p);
    }
}

void BM_PlainExport(benchmark::State& state) {
    const std::string src = source("plain.mp4", "testsrc2", 440);
    warmCache(src);
    const int64_t ms = seconds() * 1000;
    const EncodableMap spec = exportSpec({{"a", src}}, {EncodableMap{{"src", "a"}, {"s", 0}, {"e", ms}}});
    const QStringList ff = QStringList{"-i", QString::fromStdString(src)} + encoderArgs();
    for (auto _ : state)
        runPairs("1080p30 one segment", [&] { return timeExport(spec); },
                 [&] { return ffmpegRun(ff, QString::fromStdString(inWork("ff-plain.mp4"))); });
}
BENCHMARK(BM_PlainExport)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_CutsExport(benchmark::State& state) {
    const std::string a = source("a.mp4", "testsrc2", 440), b = source("b.mp4", "smptehdbars", 550),
                      c = source("c.mp4", "testsrc", 660);
    for (const std::string& s : {a, b, c}) warmCache(s);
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
    const EncodableMap spec = exportSpec({{"a", a}, {"b", b}, {"c", c}}, segs);
    const QStringList ff = QStringList{"-i", QString::fromStdString(a), "-i", QString::fromStdString(b), "-i",
                                       QString::fromStdString(c), "-filter_complex", filter, "-map", "[v]", "-map",
                                       "[a]"} +
                           encoderArgs();
    for (auto _ : state)
        runPairs("1080p30 twelve cuts", [&] { return timeExport(spec); },
                 [&] { return ffmpegRun(ff, QString::fromStdString(inWork("ff-cuts.mp4"))); });
}
BENCHMARK(BM_CutsExport)->Iterations(1)->Unit(benchmark::kMillisecond);

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    mallopt(M_MMAP_THRESHOLD, 1 << 20);  // as the program's host sets it (runner/host.cpp)
    QCoreApplication app(argc, argv);
    av_log_set_level(AV_LOG_ERROR);
    qputenv("XDG_CACHE_HOME", workDir().path().toUtf8());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nexport / ffmpeg time ratios (lower is better; goal for the plain re-encode of a 1080p30 "
                "H.264 file: <= 0.9 on 2 cores), %d pairs a case, the first side alternating:\n",
                pairCount());
    for (const auto& [name, pairs] : results()) {
        std::printf("  %s\n", name.c_str());
        std::vector<double> wall, cpu;
        for (size_t i = 0; i < pairs.size(); ++i) {
            const Pair& p = pairs[i];
            wall.push_back(p.app.wall / p.ffmpeg.wall);
            cpu.push_back(p.app.cpu / p.ffmpeg.cpu);
            std::printf("    pair %zu (%s first, load %.2f): app %.2f s, %.1f s processor (%.2f cores) | "
                        "ffmpeg %.2f s, %.1f s processor (%.2f cores) | %.2f wall, %.2f processor\n",
                        i + 1, p.appFirst ? "app" : "ffmpeg", p.load, p.app.wall, p.app.cpu, p.app.cpu / p.app.wall,
                        p.ffmpeg.wall, p.ffmpeg.cpu, p.ffmpeg.cpu / p.ffmpeg.wall, wall.back(), cpu.back());
        }
        std::printf("    median: %.2f wall, %.2f processor\n", median(wall), median(cpu));
    }
    // ffmpeg runs as a child: only the app's exports count here.
    std::printf("peak memory of the app's exports %.0f MB\n", peakMb());
    return 0;
}
