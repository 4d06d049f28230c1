// Caption splitting and layout run on every editor rebuild and every export
// frame; these keep an eye on their cost for long transcripts.
#include "model/caption_split.h"
#include "features/captions/render/caption_painter.h"

#include <QGuiApplication>
#include <QImage>

#include <benchmark/benchmark.h>

using namespace tessaro;

namespace {

// A transcript without punctuation or pauses: one long sentence, the worst
// case for the splitter (on-device recognition gives no punctuation).
std::vector<CaptionWordPtr> runOn(std::size_t count) {
    static const char* texts[] = {"so", "we", "went", "down", "to", "the", "river", "and", "then", "everything"};
    std::vector<CaptionWordPtr> out;
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(makeCaptionWord({.sourceId = "m", .text = texts[i % 10], .start = fromMs(std::int64_t(i) * 300),
                                       .end = fromMs(std::int64_t(i) * 300 + 250)}));
    }
    return out;
}

void BM_SplitLongSentence(benchmark::State& state) {
    const auto words = runOn(std::size_t(state.range(0)));
    const CaptionSplitOptions options{7, 32, 2, fromMs(600), fromMs(800), fromMs(1'000'000)};
    for (auto _ : state) benchmark::DoNotOptimize(splitCaptions(words, options));
}
BENCHMARK(BM_SplitLongSentence)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_PaintFrame1080p(benchmark::State& state) {
    const auto words = runOn(7);
    const CaptionLine line(words, {4});
    const CaptionPainter painter(CaptionStyle::byId("neon"), QSizeF(1920, 1080), 1.0, 0.8);
    QImage frame(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    std::int64_t t = 0;
    for (auto _ : state) {
        frame.fill(Qt::transparent);
        QPainter p(&frame);
        painter.paint(p, line, fromMs(300 + (t++ % 1500)));
    }
}
BENCHMARK(BM_PaintFrame1080p)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
