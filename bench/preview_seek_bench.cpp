// Seeking the preview: a generated 1080p30 H.264 file with a key frame every
// 2 s (-g 60) plays in a preview session at the size the editor asks (1280x720);
// 50 seeks to random times (fixed seed) while paused, each timed from the
// seek to the moment the session shows the frame at that time. Prints the
// median and the worst against the goal (median <= 100 ms, worst <= 250 ms).
// KALVIO_BENCH_SECONDS sets the file's length (default 30).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench_ffmpeg.h"
#include "preview/preview_session.h"
#include "toolkit/channels/texture_registry.h"

namespace {

using tk::EncodableList;
using tk::EncodableMap;

QTemporaryDir& workDir() {
    static QTemporaryDir dir(QDir::tempPath() + "/kalvio-seek-bench-XXXXXX");
    return dir;
}

int lengthSeconds() { return tessaro::bench::benchSeconds(30); }

const std::string& source() {
    static const std::string path = [] {
        const std::string out = (workDir().path() + "/src1080.mp4").toStdString();
        tessaro::bench::runFfmpeg({"-f", "lavfi", "-i",
                                   QString("testsrc2=size=1920x1080:rate=30:duration=%1").arg(lengthSeconds()),
                                   "-c:v", "libx264", "-preset", "veryfast", "-g", "60", "-pix_fmt", "yuv420p",
                                   QString::fromStdString(out)});
        return out;
    }();
    return path;
}

EncodableMap spec() {
    return EncodableMap{
        {"width", 1280},
        {"height", 720},
        {"sources", EncodableMap{{"a", source()}}},
        {"segments", EncodableList{EncodableMap{{"src", "a"}, {"s", 0}, {"e", int64_t(lengthSeconds()) * 1000}}}},
    };
}

struct Figures {
    std::vector<double> ms;
    std::vector<kalvio::PreviewSession::SeekTimes> steps;  // of the seeks whose frame showed
    int missed = 0;
    double slowestMs = -1;  // of the seeks whose frame showed
    kalvio::PreviewSession::SeekTimes slowest;
} figures;

double medianOf(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Runs the loop until the view would show frame `n`: the registry's frame notification
// arrives on this thread with that frame published. The milliseconds that took, or a negative
// value after `limitMs`. Waiting on the notification, not polling, leaves both cores to the engine.
double waitForFrame(kalvio::PreviewSession& session, tk::TextureRegistry& textures, int64_t n,
                    const QElapsedTimer& since, double limitMs) {
    if (session.shownFrame() == n) return since.nsecsElapsed() / 1e6;
    QEventLoop loop;
    double shownAt = -1;
    QObject::connect(&textures, &tk::TextureRegistry::frameAvailable, &loop, [&] {
        if (session.shownFrame() != n) return;
        shownAt = since.nsecsElapsed() / 1e6;
        loop.quit();
    });
    QTimer::singleShot(static_cast<int>(std::max(0.0, limitMs - since.nsecsElapsed() / 1e6)), &loop,
                       [&] { loop.quit(); });
    loop.exec();
    return shownAt;
}

void BM_PreviewSeek(benchmark::State& state) {
    for (auto _ : state) {
        tk::TextureRegistry textures;
        kalvio::PreviewSession session(textures);
        session.update(spec());
        QElapsedTimer first;
        first.start();
        waitForFrame(session, textures, 0, first, 10000);
        const double duration = session.duration();
        std::mt19937 rng(20261217);
        std::uniform_real_distribution<double> at(0.0, duration - 0.1);
        for (int i = 0; i < 50; ++i) {
            const double t = at(rng);
            const auto n = static_cast<int64_t>(std::floor(t * kalvio::PreviewSession::kFps + 1e-6));
            QElapsedTimer since;
            since.start();
            session.seek(t);
            const double ms = waitForFrame(session, textures, n, since, 5000);
            if (ms < 0) {
                ++figures.missed;
                figures.ms.push_back(5000);
            } else {
                figures.ms.push_back(ms);
                figures.steps.push_back(session.lastSeekTimes());
                if (ms > figures.slowestMs) {
                    figures.slowestMs = ms;
                    figures.slowest = figures.steps.back();
                }
            }
            // A pause between clicks, as a person leaves.
            QElapsedTimer idle;
            idle.start();
            while (idle.elapsed() < 60) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        session.dispose();
    }
}
BENCHMARK(BM_PreviewSeek)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::vector<double> v = figures.ms;
    std::sort(v.begin(), v.end());
    const double median = medianOf(v);
    const double worst = v.empty() ? 0 : v.back();
    // Where the time goes: the median of each step's share (ms), over the seeks that decoded.
    std::vector<double> wake, make, ready, seek, decode, draw, hand, pictures;
    int recent = 0, opened = 0;
    for (const auto& s : figures.steps) {
        if (s.fromRecent) {
            ++recent;
            continue;
        }
        opened += s.opened;
        wake.push_back(s.woke);
        make.push_back(s.made - s.woke);
        ready.push_back(s.decoderReady - s.made);
        seek.push_back(s.seekMs);
        decode.push_back(s.decoded - s.decoderReady - s.seekMs);
        draw.push_back(s.drawn - s.decoded);
        hand.push_back(s.shown - s.drawn);
        pictures.push_back(static_cast<double>(s.pictures));
    }
    std::printf("\nper seek, median ms: worker wakes %.1f, pipeline made %.1f, decoder ready %.1f, "
                "demuxer seek+flush %.1f, decode to the frame %.1f (%.0f pictures), composite %.1f, "
                "hand-over %.1f; %d shown from kept frames, %d opened a decoder\n",
                medianOf(wake), medianOf(make), medianOf(ready), medianOf(seek), medianOf(decode),
                medianOf(pictures), medianOf(draw), medianOf(hand), recent, opened);
    if (figures.slowestMs >= 0) {
        // The worst seek is what the goal on the worst is about: its own steps, not the medians.
        const auto& s = figures.slowest;
        if (s.fromRecent)
            std::printf("slowest seek %.1f ms: frame %lld shown from kept frames\n", figures.slowestMs,
                        static_cast<long long>(s.frame));
        else
            std::printf("slowest seek %.1f ms (frame %lld): worker wakes %.1f, pipeline made %.1f, decoder ready %.1f, "
                        "demuxer seek+flush %.1f, decode to the frame %.1f (%lld pictures), composite %.1f, "
                        "hand-over %.1f%s\n",
                        figures.slowestMs, static_cast<long long>(s.frame), s.woke, s.made - s.woke,
                        s.decoderReady - s.made, s.seekMs, s.decoded - s.decoderReady - s.seekMs,
                        static_cast<long long>(s.pictures), s.drawn - s.decoded, s.shown - s.drawn,
                        s.opened ? ", opened a decoder" : "");
    }
    double load[3] = {0, 0, 0};
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) load[0] = -1;
        std::fclose(f);
    }
    std::printf("load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    std::printf("\npreview seek, 1080p30 H.264 with a key frame every 2 s, shown at 1280x720, %zu random seeks:\n",
                v.size());
    std::printf("  median %.1f ms (goal <= 100 ms), worst %.1f ms (goal <= 250 ms), never shown: %d\n", median, worst,
                figures.missed);
    return 0;
}
