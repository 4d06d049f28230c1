// An edited export end to end, as a user makes it: three 1080p30 camera-like sources (x264 CRF 18,
// GOP 60, moving detail and grain, AAC stereo), 13 pieces cut from them, four 1 s dissolves, one
// text layer over the whole edit drawn by App and sent as an overlay, a track grade (contrast and
// saturation), exported to MP4 H.264 1080p30 at the "high" rate with AAC through the real plug-in
// and App's runner. In the same run the same edit goes through one ffmpeg filtergraph (trim,
// concat, xfade, eq, drawtext; same codec, profile, GOP and bit rate) and, when `melt` is
// installed, through melt. The outputs are checked to be the same edit (duration, frame count and
// a few frames compared by PSNR); the times and the two ratios are printed last.
// KALVIO_BENCH_SECONDS sets the length (default 60); KALVIO_BENCH_PEERS=0 skips the two peers
// (to time the app alone while working on it); KALVIO_BENCH_FIXTURES names a folder that keeps the
// sources for later runs; KALVIO_BENCH_KEEP names a file the app's first output is copied to (to
// check that a change leaves the output byte for byte as it was). The app's own CPU time (user + system of this process, the peers and
// fixture encodes excluded) and its peak memory are printed with the times.
// One run swings by a tenth or more on a shared machine, so the comparison is made
// KALVIO_BENCH_PAIRS times (default 3; 1 with the peers skipped) from sources already in the
// page cache, the side that goes first turning round each time; each round prints its times
// and the load average it began at, and the ratios' medians come last.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "features/engine/data/media_engine.h"
#include "features/export/application/export_runner.h"
#include "features/export/domain/export_spec.h"
#include "plugin/kalvio_engine_plugin.h"
#include "toolkit/channels/plugin_registrar.h"
#include "toolkit/channels/texture_registry.h"

#include "bench_ffmpeg.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

using tessaro::bench::runFfmpeg;
using namespace tessaro;

QTemporaryDir& workDir() {
    static QTemporaryDir dir(QDir::tempPath() + "/tessaro-edited-export-bench-XXXXXX");
    return dir;
}

QString inWork(const QString& name) { return workDir().path() + "/" + name; }

int seconds() { return tessaro::bench::benchSeconds(60); }

constexpr int kPieces = 13;
constexpr int kFps = 30;
constexpr int kDissolveMs = 1000;
const char* kTitle = "Edited title";

// Cuts followed by a dissolve (after pieces 3, 6, 9 and 12).
bool dissolveAfter(int i) { return i % 3 == 2 && i + 1 < kPieces; }

// A camera-like clip: moving detail with temporal grain, x264 CRF 18 GOP 60, AAC stereo.
// With KALVIO_BENCH_FIXTURES naming a folder, the clips are kept there and reused by later runs
// of the same length (making them takes minutes on two cores).
QString cameraClip(const QString& name, const QString& picture, int freq) {
    const QString d = QString::number(seconds() + 2);
    const QString keep = qEnvironmentVariable("KALVIO_BENCH_FIXTURES");
    const QString out = keep.isEmpty() ? inWork(name) : keep + "/" + d + "s-" + name;
    if (!keep.isEmpty() && QFile::exists(out)) return out;
    // Written under another name first: a run stopped half-way leaves no clip to reuse.
    const QString part = out + ".part.mp4";
    runFfmpeg({"-f", "lavfi", "-i", picture.arg(d), "-f", "lavfi", "-i",
               QString("sine=frequency=%1:sample_rate=48000:duration=%2").arg(freq).arg(d), "-vf",
               "noise=alls=10:allf=t+u,format=yuv420p", "-ac", "2", "-c:v", "libx264", "-preset", "veryfast",
               "-crf", "18", "-g", "60", "-c:a", "aac", "-b:a", "192k", "-shortest", part});
    QFile::remove(out);
    QFile::rename(part, out);
    return out;
}

struct Piece {
    int source = 0;
    double start = 0, end = 0;  // source seconds, without handles
};

std::vector<Piece> pieces() {
    std::vector<Piece> out;
    const double len = static_cast<double>(seconds()) / kPieces;
    for (int i = 0; i < kPieces; ++i) {
        // Start past the dissolve handle, and spread the cut points over each source.
        const double s = 1.0 + std::fmod(i * len * 0.7, std::max(1.0, seconds() - len - 1.0));
        out.push_back({i % 3, std::round(s * kFps) / kFps, std::round((s + len) * kFps) / kFps});
    }
    return out;
}

struct Probe {
    double duration = 0;
    long frames = 0;
    long bitRate = 0;
};

Probe probe(const QString& path) {
    QProcess p;
    p.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
                        "stream=nb_read_packets,bit_rate:format=duration", "-of", "default=nw=1", path});
    p.waitForFinished(-1);
    Probe r;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n')) {
        const auto kv = line.split('=');
        if (kv.size() != 2) continue;
        if (kv[0] == "duration") r.duration = kv[1].toDouble();
        if (kv[0] == "nb_read_packets") r.frames = kv[1].toLong();
        if (kv[0] == "bit_rate") r.bitRate = kv[1].toLong();
    }
    return r;
}

// Mean PSNR (dB) of one frame at `at` seconds in both files; NaN when ffmpeg says nothing.
double psnrAt(const QString& a, const QString& b, double at) {
    QProcess p;
    const QString t = QString::number(at, 'f', 3);
    p.start("ffmpeg", {"-v", "info", "-ss", t, "-i", a, "-ss", t, "-i", b, "-frames:v", "1", "-lavfi",
                       "[0:v]format=yuv420p[x];[1:v]format=yuv420p[y];[x][y]psnr", "-f", "null", "-"});
    p.waitForFinished(-1);
    const QString log = QString::fromUtf8(p.readAllStandardError());
    const auto m = QRegularExpression("average:([0-9.]+|inf)").match(log);
    if (!m.hasMatch()) return std::nan("");
    return m.captured(1) == "inf" ? 99.0 : m.captured(1).toDouble();
}

double runTimed(const QString& program, const QStringList& args) {
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    p.waitForFinished(-1);
    if (p.exitCode() != 0)
        std::fprintf(stderr, "%s: %s\n", qPrintable(program), p.readAllStandardError().right(2000).constData());
    return t.nsecsElapsed() / 1e9;
}

bool withPeers() { return qEnvironmentVariable("KALVIO_BENCH_PEERS") != "0"; }

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Peak resident memory of this process (the peers and fixture encodes are children), MB.
double peakMb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024.0;
}

// One app run and the peers' runs of the same edit, made one right after the other.
struct Round {
    double engine = 0, engineCpu = 0, ffmpeg = 0, melt = -1;
    double enginePeakMb = 0;  // resident peak during the app's export
    int first = 0;    // 0 app, 1 ffmpeg, 2 melt went first
    double load = 0;  // one-minute load average when the round began
};

struct Results {
    std::vector<Round> rounds;
    // The first round's outputs, compared once the times are in.
    QString engineFile, ffmpegFile, meltFile;
} results;

int rounds() {
    const char* s = std::getenv("KALVIO_BENCH_PAIRS");
    const int v = s ? std::atoi(s) : 0;
    return v > 0 ? v : withPeers() ? 3 : 1;
}

double loadAverage() {
    QFile f("/proc/loadavg");
    if (!f.open(QIODevice::ReadOnly)) return -1;
    return f.readLine().split(' ').value(0).toDouble();
}

// Reads a source through once, so no side of the first round pays for the disk.
void warmCache(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return;
    std::vector<char> buffer(1 << 20);
    while (f.read(buffer.data(), static_cast<qint64>(buffer.size())) > 0) {
    }
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

QString engineExport(const std::vector<QString>& paths, const std::vector<Piece>& cut, Round& round) {
    const char* ids[] = {"a", "b", "c"};
    tk::LocalMessengerPair pair;
    tk::TextureRegistry textures;
    tk::PluginRegistrar registrar("KalvioEnginePlugin", pair.platform(), textures);
    auto plugin = kalvio::KalvioEnginePlugin::registerWith(registrar);
    auto engine = std::make_shared<MethodChannelMediaEngine>(pair.app());

    std::vector<SegmentPtr> track;
    for (int i = 0; i < kPieces; ++i) {
        Json extra = Json::object();
        if (dissolveAfter(i)) extra["tr"] = {{"k", "dissolve"}, {"d", kDissolveMs}};
        track.push_back(Segment::make({.src = ids[cut[i].source],
                                       .start = fromMs(std::llround(cut[i].start * 1000)),
                                       .end = fromMs(std::llround(cut[i].end * 1000)),
                                       .extra = extra}));
    }
    MediaSourceList sources;
    for (int i = 0; i < 3; ++i) {
        sources.push_back(std::make_shared<const MediaSource>(MediaSource{.id = ids[i],
                                                                          .path = paths[i].toStdString(),
                                                                          .duration = fromMs((seconds() + 2) * 1000),
                                                                          .width = 1920,
                                                                          .height = 1080}));
    }
    const ProjectPtr project = Project::make(
        {.id = "bench",
         .sources = std::move(sources),
         .timeline = Timeline(std::move(track)),
         .settings = EditSettings::fromJson(
             Json::parse(R"({"format":"landscape","fps":30,"captions":{"on":false},"sfx":{"auto":false}})")),
         .layers = {Layer::fromJson(Json{{"id", "title"}, {"type", "text"}, {"text", kTitle}, {"s", 0},
                                         {"e", (seconds() + 5) * 1000}, {"y", 0.2}, {"style", {{"size", 90}}}})},
         .extra = Json{{"grade", {{"a", {{"contrast", 15}, {"saturation", 10}}}}}}});
    const ExportOptions options = ExportOptions{}.copyWith({.hardware = false});

    // The resident peak of this export alone: an earlier export's heap may be larger.
    if (QFile clear("/proc/self/clear_refs"); clear.open(QIODevice::WriteOnly)) clear.write("5");
    QElapsedTimer t;
    t.start();
    const double cpu0 = cpuSeconds();
    ExportRun run = runExport(engine, project, ExportQuality::hd1080, options, pair.app());
    QEventLoop loop;
    bool failed = false;
    auto sub = run.progress.listen([](const double&) {}, [&](std::exception_ptr) { failed = true; },
                                   [&] { loop.quit(); });
    loop.exec();
    round.engine = t.nsecsElapsed() / 1e9;
    round.engineCpu = cpuSeconds() - cpu0;
    if (QFile status("/proc/self/status"); status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:")) round.enginePeakMb = line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    if (failed || !run.output.isCompleted()) {
        std::fprintf(stderr, "the export failed\n");
        return {};
    }
    return QString::fromStdString(run.output.result());
}

// The same edit as one ffmpeg filtergraph: pieces carry half a dissolve more on each side of a
// dissolving cut, joined by xfade there and by concat elsewhere.
double ffmpegExport(const std::vector<QString>& paths, const std::vector<Piece>& cut, long bitRate,
                    const QString& out) {
    const double handle = kDissolveMs / 2000.0;
    QStringList args;
    for (const auto& p : paths) args << "-i" << p;
    QString filter;
    for (int i = 0; i < kPieces; ++i) {
        const double s0 = cut[i].start - (i > 0 && dissolveAfter(i - 1) ? handle : 0);
        const double s1 = cut[i].end + (dissolveAfter(i) ? handle : 0);
        filter += QString("[%1:v]trim=%2:%3,setpts=PTS-STARTPTS,settb=1/30[v%4];"
                          "[%1:a]atrim=%2:%3,asetpts=PTS-STARTPTS[a%4];")
                      .arg(cut[i].source)
                      .arg(s0, 0, 'f', 4)
                      .arg(s1, 0, 'f', 4)
                      .arg(i);
    }
    QString v = "v0", a = "a0";
    double length = cut[0].end - cut[0].start + (dissolveAfter(0) ? handle : 0);
    for (int i = 1; i < kPieces; ++i) {
        const double own = cut[i].end - cut[i].start;
        if (dissolveAfter(i - 1)) {
            filter += QString("[%1][v%2]xfade=transition=fade:duration=%3:offset=%4[x%2];"
                              "[%5][a%2]acrossfade=d=%3[y%2];")
                          .arg(v)
                          .arg(i)
                          .arg(kDissolveMs / 1000.0, 0, 'f', 3)
                          .arg(length - 2 * handle, 0, 'f', 4)
                          .arg(a);
            length += own + (dissolveAfter(i) ? handle : 0) - handle;
        } else {
            filter += QString("[%1][%2][v%3][a%3]concat=n=2:v=1:a=1[c%3][y%3];[c%3]settb=1/30[x%3];").arg(v, a).arg(i);
            length += own + (dissolveAfter(i) ? handle : 0);
        }
        v = QString("x%1").arg(i);
        a = QString("y%1").arg(i);
    }
    filter += QString("[%1]eq=contrast=1.15:saturation=1.1,drawtext=text='%3':fontcolor=white:fontsize=90:"
                      "x=(w-text_w)/2:y=h*0.2-text_h/2,format=yuv420p[v];[%2]anull[a]")
                  .arg(v, a, kTitle);
    args << "-filter_complex" << filter << "-map" << "[v]" << "-map" << "[a]" << "-c:v" << "libx264"
         << "-profile:v" << "high" << "-b:v" << QString::number(bitRate) << "-g" << "60" << "-c:a" << "aac"
         << "-b:a" << "192000" << "-ar" << "48000" << "-ac" << "2" << "-movflags" << "+faststart" << out;
    return runFfmpeg(args);
}

// The same edit in melt: one playlist, luma mixes of 30 frames at the dissolving cuts, eq and a
// text filter over the whole track.
double meltExport(const std::vector<QString>& paths, const std::vector<Piece>& cut, long bitRate, const QString& out) {
    const int handleFrames = kDissolveMs * kFps / 2000;
    QStringList args;
    for (int i = 0; i < kPieces; ++i) {
        const int in = static_cast<int>(std::lround(cut[i].start * kFps)) -
                       (i > 0 && dissolveAfter(i - 1) ? handleFrames : 0);
        const int outFrame =
            static_cast<int>(std::lround(cut[i].end * kFps)) + (dissolveAfter(i) ? handleFrames : 0) - 1;
        args << paths[cut[i].source] << QString("in=%1").arg(in) << QString("out=%1").arg(outFrame);
        // -mix joins this clip to the one before; it follows the clip it mixes in.
        if (i > 0 && dissolveAfter(i - 1)) args << "-mix" << QString::number(2 * handleFrames) << "-mixer" << "luma";
    }
    args << "-filter" << "avfilter.eq" << "av.contrast=1.15" << "av.saturation=1.1";
    args << "-filter" << "dynamictext" << QString("argument=%1").arg(kTitle) << "size=90" << "fgcolour=white"
         << "halign=center" << "valign=top" << "geometry=0/15%:100%x20%";
    args << "-profile" << "atsc_1080p_30" << "-consumer" << QString("avformat:%1").arg(out) << "vcodec=libx264"
         << "vprofile=high" << QString("vb=%1").arg(bitRate) << "g=60" << "acodec=aac" << "ab=192k" << "ar=48000"
         << "channels=2" << "real_time=-1" << "threads=0";
    return runTimed("melt", args);
}

void BM_EditedExport(benchmark::State& state) {
    const std::vector<QString> paths{
        cameraClip("a.mp4", "testsrc2=size=1920x1080:rate=30:duration=%1", 440),
        cameraClip("b.mp4", "testsrc2=size=1920x1080:rate=30:duration=%1,hue=h=120:s=1.2,rotate=a=0.2*t:c=gray", 550),
        cameraClip("c.mp4", "gradients=size=1920x1080:rate=30:duration=%1:speed=0.03,drawgrid=w=96:h=96:c=white@0.4", 660)};
    const std::vector<Piece> cut = pieces();
    for (const QString& p : paths) warmCache(p);
    const bool melt = withPeers() && !QStandardPaths::findExecutable("melt").isEmpty();
    for (auto _ : state) {
        long bitRate = 0;  // the peers encode at the app's rate, known from its first output
        for (int i = 0; i < rounds(); ++i) {
            Round round;
            round.load = loadAverage();
            // The first round starts with the app, whose output sets the peers' rate.
            round.first = withPeers() ? i % (melt ? 3 : 2) : 0;
            const QString ffmpegFile = inWork(i == 0 ? "ff-edited.mp4" : "ff-again.mp4");
            const QString meltFile = inWork(i == 0 ? "melt-edited.mp4" : "melt-again.mp4");
            for (int k = 0; k < 3; ++k) {
                const int side = (round.first + k) % 3;
                if (side == 0) {
                    const QString out = engineExport(paths, cut, round);
                    if (out.isEmpty()) return;
                    if (i == 0) {
                        results.engineFile = out;
                        if (const QString keep = qEnvironmentVariable("KALVIO_BENCH_KEEP"); !keep.isEmpty()) {
                            QFile::remove(keep);
                            QFile::copy(out, keep);
                        }
                        const Probe engineOut = probe(out);
                        bitRate = engineOut.bitRate > 0 ? engineOut.bitRate : 8'000'000;
                    } else {
                        QFile::remove(out);
                    }
                } else if (side == 1 && withPeers()) {
                    round.ffmpeg = ffmpegExport(paths, cut, bitRate, ffmpegFile);
                } else if (side == 2 && melt) {
                    round.melt = meltExport(paths, cut, bitRate, meltFile);
                }
            }
            if (i > 0) {
                QFile::remove(ffmpegFile);
                QFile::remove(meltFile);
            }
            results.rounds.push_back(round);
        }
    }
    if (!withPeers()) return;
    results.ffmpegFile = inWork("ff-edited.mp4");
    if (melt) results.meltFile = inWork("melt-edited.mp4");
}
BENCHMARK(BM_EditedExport)->Iterations(1)->Unit(benchmark::kMillisecond);

void compareOutputs() {
    const Probe e = probe(results.engineFile), f = probe(results.ffmpegFile);
    std::printf("\nsame edit? (duration s / frames)\n  app %.3f / %ld   ffmpeg %.3f / %ld", e.duration, e.frames,
                f.duration, f.frames);
    Probe m;
    if (!results.meltFile.isEmpty()) {
        m = probe(results.meltFile);
        std::printf("   melt %.3f / %ld", m.duration, m.frames);
    }
    std::printf("\n  PSNR app vs ffmpeg (dB) at");
    for (double at : {0.2, 0.5, 0.8}) {
        const double t = at * std::min(e.duration, f.duration);
        std::printf("  %.1f s: %.1f", t, psnrAt(results.engineFile, results.ffmpegFile, t));
    }
    if (!results.meltFile.isEmpty()) {
        std::printf("\n  PSNR app vs melt (dB) at");
        for (double at : {0.2, 0.5, 0.8}) {
            const double t = at * std::min(e.duration, m.duration);
            std::printf("  %.1f s: %.1f", t, psnrAt(results.engineFile, results.meltFile, t));
        }
    }
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    mallopt(M_MMAP_THRESHOLD, 1 << 20);  // as the program's host sets it (runner/host.cpp)
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_CACHE_HOME", workDir().path().toUtf8());
    qputenv("XDG_VIDEOS_DIR", workDir().path().toUtf8());
    qputenv("TESSARO_HOME", (workDir().path() + "/home").toUtf8());
    QApplication app(argc, argv);
    av_log_set_level(AV_LOG_ERROR);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (results.engineFile.isEmpty()) return 1;
    std::printf("\n");
    for (const Round& r : results.rounds)
        std::printf("app export: %.2f s wall, %.2f s CPU (user + system), peak memory %.0f MB, load %.2f at its "
                    "round's start\n",
                    r.engine, r.engineCpu, r.enginePeakMb, r.load);
    std::printf("peak memory of the process %.0f MB (goal < 600 MB on 2 cores, < 1 GB on 8)\n", peakMb());
    if (!withPeers()) return 0;
    compareOutputs();
    std::printf("\nedited export, %d s 1080p30, 13 pieces, 4 dissolves, grade, title (goal: <= 0.7 x melt and "
                "<= 0.9 x ffmpeg on 2 cores; <= 0.6 x melt and <= 0.75 x ffmpeg on all cores)\n",
                seconds());
    const char* firsts[] = {"app", "ffmpeg", "melt"};
    std::vector<double> toMelt, toFfmpeg;
    for (const Round& r : results.rounds) {
        toFfmpeg.push_back(r.engine / r.ffmpeg);
        std::printf("  %s first, load %.2f: app %.2f s   ffmpeg %.2f s   melt %s   app / ffmpeg = %.2f", firsts[r.first],
                    r.load, r.engine, r.ffmpeg,
                    r.melt < 0 ? "not installed" : qPrintable(QString::number(r.melt, 'f', 2) + " s"), toFfmpeg.back());
        if (r.melt > 0) {
            toMelt.push_back(r.engine / r.melt);
            std::printf("   app / melt = %.2f", toMelt.back());
        }
        std::printf("\n");
    }
    std::printf("  median of %zu: app / ffmpeg = %.2f", toFfmpeg.size(), median(toFfmpeg));
    if (!toMelt.empty()) std::printf("   app / melt = %.2f", median(toMelt));
    std::printf("\n");
    return 0;
}
