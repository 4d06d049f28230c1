// Frames of the generation views, drawn on one core: the home grid's shimmer under 10 running
// tiles (goal 2 ms a frame), the working indicator and a row of six format glyphs with the
// safe-zone overlay of a 372-wide preview. The style picker and large preview frames are not
// measured here: those views are not built yet. The last line is the worst frame.
#include "features/ai/presentation/ai_thinking.h"
#include "features/ai/presentation/gen_painters.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

using namespace tessaro;

namespace {

double worstShimmer = 0, worstOverlay = 0;

template <typename Fn>
double timed(Fn&& fn) {
    const auto t0 = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void BM_ShimmerTenTiles(benchmark::State& state) {
    QImage canvas(1100, 640, QImage::Format_ARGB32_Premultiplied);
    double phase = 0;
    for (auto _ : state) {
        canvas.fill(Qt::black);
        const double ms = timed([&] {
            QPainter p(&canvas);
            for (int i = 0; i < 10; ++i) {
                p.save();
                p.translate((i % 5) * 220, (i / 5) * 320);
                p.setClipRect(0, 0, 200, 300);
                paintGenShimmer(p, QSizeF(200, 300), phase, Qt::white);
                p.restore();
            }
        });
        worstShimmer = std::max(worstShimmer, ms);
        phase = std::fmod(phase + 1.0 / 144, 1.0);
        benchmark::DoNotOptimize(canvas.bits());
    }
}
BENCHMARK(BM_ShimmerTenTiles)->Unit(benchmark::kMillisecond);

void BM_PreviewOverlayAndGlyphs(benchmark::State& state) {
    QImage canvas(372, 662, QImage::Format_ARGB32_Premultiplied);
    double phase = 0;
    for (auto _ : state) {
        canvas.fill(Qt::darkGray);
        const double ms = timed([&] {
            QPainter p(&canvas);
            paintSafeZones(p, canvas.size(), "tiktok", "TikTok");
            const double ratios[] = {0.5625, 1, 0.8, 16.0 / 9, 4.0 / 3, 21.0 / 9};
            for (int i = 0; i < 6; ++i) {
                p.save();
                p.translate(10 + i * 40, 10);
                paintFormatGlyph(p, QSizeF(24, 22), ratios[i], Qt::white, i == 5);
                p.restore();
            }
            paintAiThinkingBars(p, QRectF(10, 40, 54, 22), phase);
        });
        worstOverlay = std::max(worstOverlay, ms);
        phase = std::fmod(phase + 1.0 / 144, 1.0);
        benchmark::DoNotOptimize(canvas.bits());
    }
}
BENCHMARK(BM_PreviewOverlayAndGlyphs)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nshimmer of 10 tiles: worst %.2f ms (goal <= 2 ms: %s)\n", worstShimmer,
                worstShimmer <= 2.0 ? "met" : "missed");
    std::printf("safe zones, six glyphs and the working bars: worst %.2f ms (goal <= 4 ms: %s)\n", worstOverlay,
                worstOverlay <= 4.0 ? "met" : "missed");
    std::printf("worst frame: %.2f ms\n", std::max(worstShimmer, worstOverlay));
    return 0;
}
