// The caption-language tab over a long transcript: its painted lines must stay within a
// frame (first paint and the relayout after a pick 16 ms, a scroll frame 8 ms), and matching
// detected spans to the words must not stall the commit (30 ms for 10,000 words against
// 2,000 spans). Run on one core: `taskset -c 0 build/bin/ai_panel_bench`.
#include "features/ai/application/ai_tabs_logic.h"
#include "features/ai/presentation/ai_languages_tab.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

using namespace tessaro;

namespace {

// The pick benchmark below steps by 7919, which shares no factor with 10,000, so its picks reach
// 10,000 different words before one repeats. A new count should keep that property.
constexpr int kWords = 10000;

// Word i starts at i * 300 ms and lasts 250 ms, so neighbours are 50 ms apart and 10,000 words
// fill 50 minutes.
std::vector<CaptionWordPtr> transcript(int count) {
    static const char* texts[] = {"bonjour", "the", "rivière", "and", "then", "everything", "était", "so", "nice", "ok."};
    static const char* langs[] = {"fr", "en", "fr-CA", "nl", "es", "it", "de"};
    std::vector<CaptionWordPtr> out;
    out.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        std::optional<std::string> lang;
        // Words 0, 5, 10 and so on carry no language, so the empty case is measured too. The
        // others cycle through the codes: word 8 gets langs[1], "en".
        if (i % 5) lang = langs[i % 7];
        out.push_back(makeCaptionWord({.sourceId = "m", .text = texts[i % 10], .start = fromMs(std::int64_t(i) * 300),
                                       .end = fromMs(std::int64_t(i) * 300 + 250), .lang = lang}));
    }
    return out;
}

// DrawChildren alone leaves out the window background, so the image is cleared first; otherwise
// the previous frame would show through.
void render(QWidget& w, QImage& into) {
    into.fill(Qt::black);
    w.render(&into, QPoint(), QRegion(), QWidget::DrawChildren);
}

void BM_LanguageLinesFirstPaint(benchmark::State& state) {
    // Grouping happens once, outside the timing, while the view is built anew in each pass so that
    // nothing laid out earlier is reused.
    const auto lines = groupCaptions(transcript(kWords));
    QImage frame(360, 240, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        LangLinesView view;
        view.resize(360, 240);
        view.setLines(lines);
        render(view, frame);
    }
}
BENCHMARK(BM_LanguageLinesFirstPaint)->Unit(benchmark::kMillisecond);

void BM_LanguageLinesScrollFrame(benchmark::State& state) {
    LangLinesView view;
    view.resize(360, 240);
    view.setLines(groupCaptions(transcript(kWords)));
    QImage frame(360, 240, QImage::Format_ARGB32_Premultiplied);
    double y = 0;
    for (auto _ : state) {
        // A step of 37 pixels in a 240-pixel view keeps most of the previous frame on screen, as
        // in a real scroll. Past the end it starts again from the top.
        y += 37;
        if (y > view.contentHeight()) y = 0;
        view.scrollTo(y);
        render(view, frame);
    }
}
BENCHMARK(BM_LanguageLinesScrollFrame)->Unit(benchmark::kMillisecond);

void BM_LanguageLinesRelayoutAfterPick(benchmark::State& state) {
    const auto words = transcript(kWords);
    LangLinesView view;
    view.resize(360, 240);
    view.setLines(groupCaptions(words));
    QImage frame(360, 240, QImage::Format_ARGB32_Premultiplied);
    int i = 0;
    for (auto _ : state) {
        // What a pick commits: one word with a new language, the others the same nodes.
        std::vector<CaptionWordPtr> next = words;
        // Picks jump around the transcript: 0, 7919, 5838 and so on, so the changed word is not
        // always near the top.
        const std::size_t at = static_cast<std::size_t>(i++ * 7919 % kWords);
        // The node is copied and replaced in `next` only. `words` stays as it was, so the previous
        // pick is undone by the next one.
        CaptionWord changed = *next[at];
        changed.lang = "fr-CA";
        next[at] = makeCaptionWord(changed);
        view.setLines(groupCaptions(next));
        render(view, frame);
    }
}
BENCHMARK(BM_LanguageLinesRelayoutAfterPick)->Unit(benchmark::kMillisecond);

void BM_DetectWordsAgainstSpans(benchmark::State& state) {
    const auto words = transcript(kWords);
    std::vector<LangSpan> spans;
    // Span k covers 1500k to 1500k + 1400 ms and meets five words. The fifth starts at 1200 and
    // ends at 1450, so it runs 50 ms past the span.
    for (int i = 0; i < 2000; ++i) spans.push_back({std::int64_t(i) * 1500, std::int64_t(i) * 1500 + 1400, i % 2 ? "fr" : "en"});
    for (auto _ : state) {
        // Building the rule is inside the loop, so its preparation counts towards the limit along
        // with the 10,000 lookups.
        const auto rule = detectedLangRule(words, spans);
        std::size_t changed = 0;
        for (const auto& w : words) changed += rule(*w) != w->lang;
        benchmark::DoNotOptimize(changed);
    }
}
BENCHMARK(BM_DetectWordsAgainstSpans)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // This has to come before QApplication, whose constructor loads the platform plugin. Offscreen
    // lets the bench run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
