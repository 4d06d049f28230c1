// An edited export end to end: 30 s of 1080x1920 with twelve dissolves, a main-track grade and a
// title answered through the overlay exchange, through the real plug-in and App's runner; against
// the ffmpeg command doing the same with xfade, eq and drawtext (same codec, preset, bit rate).
// The ratio (App and engine / ffmpeg) is printed last; goal <= 1.3. KALVIO_BENCH_SECONDS sets
// the length (default 30).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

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

std::string inWork(const QString& name) { return (workDir().path() + "/" + name).toStdString(); }

int seconds() { return tessaro::bench::benchSeconds(30); }

std::string source(const char* name, const char* pattern, int freq) {
    return tessaro::bench::toneClip(inWork(name), pattern, "1080x1920", freq, seconds());
}

double engineSeconds = 0;
double ffmpegSeconds = 0;
constexpr int kPieces = 13;
constexpr int kDissolveMs = 500;
constexpr std::int64_t kBitrate = 12'000'000;

void BM_EditedExport(benchmark::State& state) {
    const std::string a = source("a.mp4", "testsrc2", 440), b = source("b.mp4", "smptehdbars", 550),
                      c = source("c.mp4", "testsrc", 660);
    const std::string paths[] = {a, b, c};
    const char* ids[] = {"a", "b", "c"};
    // Thirteen pieces end to end. The engine's dissolves play around each cut from the clips'
    // handles, so ffmpeg's pieces carry a quarter second more on each side for xfade to overlap.
    const double len = static_cast<double>(seconds()) / kPieces;
    const double handle = kDissolveMs / 2000.0;
    auto startOf = [len](int i) {
        return static_cast<std::int64_t>(500 + std::llround(i * len * 1000) % (seconds() * 1000 / 2));
    };

    tk::LocalMessengerPair pair;
    tk::TextureRegistry textures;
    tk::PluginRegistrar registrar("KalvioEnginePlugin", pair.platform(), textures);
    auto plugin = kalvio::KalvioEnginePlugin::registerWith(registrar);
    auto engine = std::make_shared<MethodChannelMediaEngine>(pair.app());

    std::vector<SegmentPtr> track;
    for (int i = 0; i < kPieces; ++i) {
        Json extra = Json::object();
        if (i + 1 < kPieces) extra["tr"] = {{"k", "dissolve"}, {"d", kDissolveMs}};
        const std::int64_t s = startOf(i);
        track.push_back(Segment::make({.src = ids[i % 3], .start = fromMs(s), .end = fromMs(s + std::llround(len * 1000)),
                                       .extra = extra}));
    }
    MediaSourceList sources;
    for (int i = 0; i < 3; ++i) {
        sources.push_back(std::make_shared<const MediaSource>(
            MediaSource{.id = ids[i], .path = paths[i], .duration = fromMs(seconds() * 1000), .width = 1080, .height = 1920}));
    }
    const ProjectPtr project = Project::make(
        {.id = "bench",
         .sources = std::move(sources),
         .timeline = Timeline(std::move(track)),
         .settings = EditSettings::fromJson(Json::parse(R"({"format":"vertical","captions":{"on":false},"sfx":{"auto":false}})")),
         .layers = {Layer::fromJson(Json{{"id", "title"}, {"type", "text"}, {"text", "Edited title"}, {"s", 0},
                                         {"e", seconds() * 1000}, {"y", 0.2}, {"style", {{"size", 110}}}})},
         .extra = Json{{"grade", {{"a", {{"contrast", 15}, {"saturation", 10}}}}}}});
    const ExportOptions options =
        ExportOptions{}.copyWith({.rate = RateMode::bitrate, .bitrateMbps = kBitrate / 1e6, .hardware = false});

    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        ExportRun run = runExport(engine, project, ExportQuality::hd1080, options, pair.app());
        QEventLoop loop;
        bool failed = false;
        auto sub = run.progress.listen([](const double&) {}, [&](std::exception_ptr) { failed = true; },
                                       [&] { loop.quit(); });
        loop.exec();
        engineSeconds = t.nsecsElapsed() / 1e9;
        if (failed) std::fprintf(stderr, "the export failed\n");
        if (run.output.isCompleted() && !failed) QFile::remove(QString::fromStdString(run.output.result()));
    }

    // The same edit for ffmpeg: trims, a chain of xfades, eq and drawtext.
    QStringList args;
    for (const auto& p : paths) args << "-i" << QString::fromStdString(p);
    QString filter;
    for (int i = 0; i < kPieces; ++i) {
        const double s0 = startOf(i) / 1000.0 - (i > 0 ? handle : 0);
        const double s1 = (startOf(i) + std::llround(len * 1000)) / 1000.0 + (i + 1 < kPieces ? handle : 0);
        filter += QString("[%1:v]trim=%2:%3,setpts=PTS-STARTPTS,settb=1/30[v%4];")
                      .arg(i % 3)
                      .arg(s0, 0, 'f', 3)
                      .arg(s1, 0, 'f', 3)
                      .arg(i);
        filter += QString("[%1:a]atrim=%2:%3,asetpts=PTS-STARTPTS[a%4];")
                      .arg(i % 3)
                      .arg(s0, 0, 'f', 3)
                      .arg(s1, 0, 'f', 3)
                      .arg(i);
    }
    QString last = "v0";
    QString lastA = "a0";
    for (int i = 1; i < kPieces; ++i) {
        // Each xfade starts half a dissolve before the cut.
        const double offset = i * len - handle;
        filter += QString("[%1][v%2]xfade=transition=fade:duration=%3:offset=%4[x%2];")
                      .arg(last)
                      .arg(i)
                      .arg(kDissolveMs / 1000.0, 0, 'f', 3)
                      .arg(offset, 0, 'f', 3);
        filter += QString("[%1][a%2]acrossfade=d=%3[y%2];").arg(lastA).arg(i).arg(kDissolveMs / 1000.0, 0, 'f', 3);
        last = QString("x%1").arg(i);
        lastA = QString("y%1").arg(i);
    }
    filter += QString("[%1]eq=contrast=1.15:saturation=1.1,drawtext=text='Edited title':fontcolor=white:fontsize=110:"
                      "x=(w-text_w)/2:y=h*0.2-text_h/2[v];[%2]anull[a]")
                  .arg(last, lastA);
    args << "-filter_complex" << filter << "-map" << "[v]" << "-map" << "[a]"
         << "-c:v" << "libx264" << "-profile:v" << "high" << "-pix_fmt" << "yuv420p" << "-b:v" << QString::number(kBitrate)
         << "-g" << "60" << "-c:a" << "aac" << "-b:a" << "192000" << "-ar" << "48000" << "-ac" << "2" << "-movflags"
         << "+faststart" << QString::fromStdString(inWork("ff-edited.mp4"));
    ffmpegSeconds = runFfmpeg(args);
}
BENCHMARK(BM_EditedExport)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_CACHE_HOME", workDir().path().toUtf8());
    qputenv("XDG_VIDEOS_DIR", workDir().path().toUtf8());
    qputenv("TESSARO_HOME", (workDir().path() + "/home").toUtf8());
    QApplication app(argc, argv);
    av_log_set_level(AV_LOG_ERROR);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nedited export (App + engine) / ffmpeg time ratio (goal <= 1.3):\n");
    std::printf("  %ds 1080x1920, 12 dissolves, grade, title  %.2f s / %.2f s = %.2f\n", seconds(), engineSeconds,
                ffmpegSeconds, engineSeconds / ffmpegSeconds);
    return 0;
}
