// Frames of the generation views, drawn on one core: one animation frame of a 12-card "9:16"
// style picker at height 236 (goal 8 ms), one frame of a 372-wide style preview under the
// safe-zone overlay (goal 4 ms) and the home grid's shimmer under 10 running tiles (goal 2 ms).
// The last line is the worst frame.
#include "features/ai/data/video_styles.h"
#include "features/ai/presentation/gen_painters.h"
#include "features/ai/presentation/style_picker.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

using namespace tessaro;

namespace {

double worstShimmer = 0, worstPicker = 0, worstPreview = 0;
// The same frames in this thread's processor time: on a loaded machine the wall-clock worst
// also holds the time other programs had the core.
double cpuShimmer = 0, cpuPicker = 0, cpuPreview = 0;
double firstShimmer = -1, firstPicker = -1, firstPreview = -1;

// The shipped catalog, repeated with new ids up to `count` styles.
VideoStyleList catalogStyles(std::size_t count) {
    QFile f(QString::fromStdString(styleCatalogAsset().string()));
    if (!f.open(QIODevice::ReadOnly)) return {};
    const Json list = Json::parse(f.readAll().toStdString());
    VideoStyleList out;
    for (std::size_t round = 0; out.size() < count && !list.empty(); ++round)
        for (Json item : list) {
            if (out.size() == count) break;
            item["id"] = item["id"].get<std::string>() + "-" + std::to_string(round);
            out.push_back(VideoStyle::fromJson(item));
        }
    return out;
}

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Runs one frame; keeps its wall-clock time in `worst` and `first`, its processor time in `cpu`.
template <typename Fn>
void timed(double& worst, double& cpu, double& first, Fn&& fn) {
    const double c0 = threadCpuMs();
    const auto t0 = std::chrono::steady_clock::now();
    fn();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    cpu = std::max(cpu, threadCpuMs() - c0);
    worst = std::max(worst, ms);
    if (first < 0) first = ms;
}

void BM_ShimmerTenTiles(benchmark::State& state) {
    QImage canvas(1100, 640, QImage::Format_ARGB32_Premultiplied);
    // As a running tile does once it is laid out, before its first frame.
    prepareGenShimmer(QSizeF(200, 300), Qt::white);
    double phase = 0;
    for (auto _ : state) {
        canvas.fill(Qt::black);
        timed(worstShimmer, cpuShimmer, firstShimmer, [&] {
            QPainter p(&canvas);
            for (int i = 0; i < 10; ++i) {
                p.save();
                p.translate((i % 5) * 220, (i / 5) * 320);
                p.setClipRect(0, 0, 200, 300);
                paintGenShimmer(p, QSizeF(200, 300), phase, Qt::white);
                p.restore();
            }
        });
        phase = std::fmod(phase + 1.0 / 144, 1.0);
        benchmark::DoNotOptimize(canvas.bits());
    }
}
BENCHMARK(BM_ShimmerTenTiles)->Unit(benchmark::kMillisecond);

void BM_PickerFrame(benchmark::State& state) {
    StylePicker picker({.styles = catalogStyles(12), .selectedId = std::nullopt, .format = "9:16", .height = 236});
    picker.resize(12 * 160, picker.height());
    QWidget* row = picker.scrollArea()->widget();
    QImage canvas(row->size(), QImage::Format_ARGB32_Premultiplied);
    double v = 0;
    for (auto _ : state) {
        canvas.fill(Qt::black);
        timed(worstPicker, cpuPicker, firstPicker, [&] {
            picker.setAnimationValue(v);
            row->render(&canvas, QPoint(), QRegion(), QWidget::DrawChildren);
        });
        v = std::fmod(v + 1.0 / 144, 1.0);
        benchmark::DoNotOptimize(canvas.bits());
    }
}
BENCHMARK(BM_PickerFrame)->Unit(benchmark::kMillisecond);

void BM_PreviewFrame(benchmark::State& state) {
    const VideoStyleList styles = catalogStyles(1);
    if (styles.empty()) {
        state.SkipWithError("no style catalog");
        return;
    }
    StylePreview preview({.style = styles.front(), .format = "9:16", .captionScale = 1.4});
    preview.resize(372, preview.heightForWidth(372));
    QImage canvas(preview.size(), QImage::Format_ARGB32_Premultiplied);
    double v = 0;
    for (auto _ : state) {
        canvas.fill(Qt::black);
        timed(worstPreview, cpuPreview, firstPreview, [&] {
            preview.setAnimationValue(v);
            preview.render(&canvas);
            QPainter p(&canvas);
            p.setRenderHint(QPainter::Antialiasing);
            SafeZonePainter{"tiktok", "TikTok"}.paint(p, canvas.size());
        });
        v = std::fmod(v + 1.0 / 144, 1.0);
        benchmark::DoNotOptimize(canvas.bits());
    }
}
BENCHMARK(BM_PreviewFrame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const auto line = [](const char* what, double worst, double cpu, double first, double goal) {
        std::printf("%s: worst %.2f ms, first %.2f ms, worst processor time %.2f ms (goal <= %.0f ms: %s)\n", what,
                    worst, first, cpu, goal, worst <= goal ? "met" : "missed");
    };
    std::printf("\n");
    line("picker of 12 cards", worstPicker, cpuPicker, firstPicker, 8);
    line("style preview 372 wide", worstPreview, cpuPreview, firstPreview, 4);
    line("shimmer of 10 tiles", worstShimmer, cpuShimmer, firstShimmer, 2);
    std::printf("worst frame: %.2f ms\n", std::max({worstShimmer, worstPicker, worstPreview}));
    return 0;
}
