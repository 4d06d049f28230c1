// Engine media paths against the ffmpeg command doing the same work on the
// same input. Ratios (engine time / ffmpeg time) are printed last.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <map>
#include <string>

#include "media/frame_converter.h"
#include "media/video_decoder.h"
#include "stills/stills.h"

#include "bench_ffmpeg.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

using tessaro::bench::runFfmpeg;

// Created on first use and shared by the cases. As a function static it lasts until the program
// exits, when the folder and the clips in it are deleted.
QTemporaryDir& workDir() {
    static QTemporaryDir dir(QDir::tempPath() + "/kalvio-bench-XXXXXX");
    return dir;
}

std::string inWork(const char* name) { return (workDir().path() + "/" + name).toStdString(); }

// 5 s of 1280x720 at 30 fps, H.264 with B-frames.
const std::string& hdClip() {
    // The static initialiser runs once, so later calls reuse the encoded clip.
    static const std::string path = [] {
        const std::string out = inWork("hd.mp4");
        runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30:duration=5", "-c:v", "libx264", "-pix_fmt",
                   "yuv420p", QString::fromStdString(out)});
        return out;
    }();
    return path;
}

// Engine seconds first, ffmpeg seconds second, under the name of the case. The map sorts by name,
// which sets the order of the printed ratios.
std::map<std::string, std::pair<double, double>>& results() {
    static std::map<std::string, std::pair<double, double>> r;
    return r;
}

void BM_DecodeToBgra(benchmark::State& state) {
    // Fetched before the loop, so making the clip is not timed.
    const std::string clip = hdClip();
    double engine = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        // Decoder, pool and converter are built anew inside the timed span, since the ffmpeg
        // command also pays for opening the file.
        kalvio::VideoDecoder dec(clip);
        kalvio::FramePool pool;
        kalvio::FrameConverter conv;
        // 150 frames are 5 s at 30 fps, the whole clip; the last is asked for at 149 / 30, about
        // 4.97 s. A change to the clip's length or rate must be made here too.
        for (int i = 0; i < 150; ++i) {
            kalvio::BgraFrame f = conv.toBgra(dec.frameAt(i / 30.0), 1280, 720, pool);
            benchmark::DoNotOptimize(f.data);
        }
        // Overwritten on each pass, so the ratio uses the last of the three iterations, not their
        // mean.
        engine = t.nsecsElapsed() / 1e9;
    }
    // The null output throws the converted frames away, so ffmpeg is not charged for writing them.
    const double ff = runFfmpeg({"-i", QString::fromStdString(clip), "-pix_fmt", "bgra", "-f", "null", "-"});
    results()["decode 720p to BGRA"] = {engine, ff};
}
BENCHMARK(BM_DecodeToBgra)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_ColourStillClip(benchmark::State& state) {
    const std::string out = inWork("still.mov");
    double engine = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        kalvio::Stills::make(std::nullopt, 0xFF204080, 1080, 1920, 60, out);
        engine = t.nsecsElapsed() / 1e9;
    }
    // At one frame per second for 61 s, ffmpeg encodes 61 frames, and -g 1 makes each a key frame.
    // The bit rate works out to 4,147,200 bits per second.
    const double ff = runFfmpeg({"-f", "lavfi", "-i", "color=c=0x204080:s=1080x1920:r=1:d=61", "-c:v", "libx264",
                                 "-g", "1", "-b:v", QString::number(2 * 1080 * 1920), "-pix_fmt", "yuv420p",
                                 QString::fromStdString(inWork("ff-still.mov"))});
    results()["60 s colour still clip"] = {engine, ff};
}
BENCHMARK(BM_ColourStillClip)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Keeps libav's warnings out of the report while still showing errors.
    av_log_set_level(AV_LOG_ERROR);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nengine / ffmpeg time ratios (lower is better):\n");
    // Only cases that ran have an entry, so a benchmark filter also shortens this list. A ratio of
    // 0.50 means the engine took half of ffmpeg's time.
    for (const auto& [name, r] : results()) {
        std::printf("  %-28s %.3f s / %.3f s = %.2f\n", name.c_str(), r.first, r.second, r.first / r.second);
    }
    return 0;
}
