// The automatic cuts re-run whenever the user touches the cut settings, and
// the montage planner plans three proposals at once: each must stay well
// inside a frame budget's worth of waiting (50 ms on one core) for long
// material. Fastest time of each is printed last against that limit.
#include "features/autocut/domain/montage.h"
#include "features/editor/domain/silence_detector.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>

using namespace tessaro;

namespace {

// Shared by all benchmarks and read by main after they finish. The label is the key, so two cases
// with the same label would merge into one row.
std::map<std::string, double>& fastestMs() {
    static std::map<std::string, double> m;
    return m;
}

// The minimum is kept because other load on the machine can only make a run slower. A missing
// label is tested with find, since reading m[name] first would insert 0 and no later time could
// beat it.
void keepFastest(const std::string& name, double ms) {
    auto& m = fastestMs();
    auto it = m.find(name);
    if (it == m.end() || ms < it->second) m[name] = ms;
}

// Two hours of speech in 20 ms windows: talk at -18..-30 dB with a pause
// every few seconds, some short and some long, and a little noise.
std::vector<double> twoHourEnvelope() {
    // The fixed seed gives the same envelope on every run, so timings can be compared.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> talk(-30, -18), quiet(-75, -55);
    std::uniform_int_distribution<int> talkLen(50, 400), pauseLen(5, 80);
    std::vector<double> v;
    v.reserve(360000);
    while (v.size() < 360000) {
        // Talk lasts 50 to 400 windows (1 to 8 s) and pauses 5 to 80 (0.1 to 1.6 s). Both loops
        // also check the size, so the result is exactly 360,000 windows, however the last stretch
        // falls.
        for (int i = talkLen(rng); i > 0 && v.size() < 360000; --i) v.push_back(talk(rng));
        for (int i = pauseLen(rng); i > 0 && v.size() < 360000; --i) v.push_back(quiet(rng));
    }
    return v;
}

void BM_PlanSilenceCuts2h(benchmark::State& state) {
    const auto values = twoHourEnvelope();
    const CutSettings settings;
    std::size_t count = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // The three figures must agree: 360,000 windows of 20 ms are 7,200,000 ms. Changing the
        // envelope's length means changing the duration here as well.
        auto segs = planSilenceCuts(20, values, "m", settings, fromMs(7'200'000));
        keepFastest("planSilenceCuts, 2 h envelope (360,000 windows)",
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        count = segs.size();
        benchmark::DoNotOptimize(segs);
    }
    state.counters["segments"] = static_cast<double>(count);
}
BENCHMARK(BM_PlanSilenceCuts2h)->Unit(benchmark::kMillisecond);

// 2,000 speech segments over 100 minutes with 20,000 words, one in twenty a filler.
void BM_CutFillerWords(benchmark::State& state) {
    std::vector<SegmentPtr> segs;
    // Each 3 s slot is 2800 ms of speech followed by a disabled 200 ms silence with no gap: slot 1
    // is 3000 to 5800, then 5800 to 6000. The list therefore holds 4,000 segments.
    for (int i = 0; i < 2000; ++i) {
        segs.push_back(Segment::make({.src = "m", .start = fromMs(i * 3000), .end = fromMs(i * 3000 + 2800)}));
        segs.push_back(Segment::make({.src = "m", .start = fromMs(i * 3000 + 2800), .end = fromMs(i * 3000 + 3000),
                                      .enabled = false, .reason = "silence"}));
    }
    static const char* texts[] = {"so", "we", "went", "down", "to", "the", "river", "and", "then", "everything"};
    std::vector<CaptionWordPtr> words;
    for (int i = 0; i < 20000; ++i) {
        const std::int64_t s = std::int64_t(i) * 300;
        // Ten words fall in each slot, so fillers are words 10, 30, 50 and so on, and each starts
        // exactly where a speech segment does: word 10 at 3000 ms. The tenth word of a slot runs
        // from 2700 to 2920 and so crosses into the silence.
        const bool filler = i % 20 == 10;
        words.push_back(makeCaptionWord({.sourceId = "m", .text = filler ? "Euh..." : texts[i % 10],
                                         .start = fromMs(s), .end = fromMs(s + 220)}));
    }
    std::size_t count = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto out = cutFillerWords(segs, words);
        keepFastest("cutFillerWords, 20,000 words / 1,000 fillers / 2,000 segments",
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        count = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.counters["segments"] = static_cast<double>(count);
}
BENCHMARK(BM_CutFillerWords)->Unit(benchmark::kMillisecond);

// 500 shots of 6 to 14 s over three sources with 20,000 words, some emphasised.
ProjectPtr montageMaterial() {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> len(6000, 14000);
    static const char* texts[] = {"so", "we", "went", "down", "to", "the", "river", "and", "then", "everything",
                                  "really", "started", "to", "make", "sense", "for", "all", "of", "us", "today"};
    std::vector<SegmentPtr> segs;
    std::vector<CaptionWordPtr> words;
    // The next free time in each source. Shots take the sources in turn, but time runs separately
    // in each: if shot 0 ends at 8000, shot 3 starts at 8500 in the same source.
    std::int64_t at[3] = {0, 0, 0};
    for (int i = 0; i < 500; ++i) {
        const int src = i % 3;
        const std::int64_t start = at[src];
        const std::int64_t end = start + len(rng);
        segs.push_back(Segment::make({.src = "m" + std::to_string(src), .start = fromMs(start), .end = fromMs(end)}));
        at[src] = end + 500;
    }
    // 40 words a shot, spread over it with gaps.
    for (const auto& s : segs) {
        // A 6 s shot gives a step of 150 ms, with words of 100 ms and gaps of 50. The last word
        // starts at step 39, so it ends inside its shot.
        const std::int64_t step = toMs(s->length()) / 40;
        for (int j = 0; j < 40; ++j) {
            const std::int64_t ws = toMs(s->start()) + j * step;
            // words.size() grows along with j, so the text index goes 0, 8, 16, 4, 12 and repeats,
            // the same in each shot. Words 0, 13, 26 and 39 are emphasised, four a shot.
            words.push_back(makeCaptionWord({.sourceId = s->src(), .text = texts[(j * 7 + words.size()) % 20],
                                             .start = fromMs(ws), .end = fromMs(ws + step * 2 / 3),
                                             .emphasis = j % 13 == 0}));
        }
    }
    return Project::make({.id = "p", .timeline = Timeline(segs), .captions = CaptionWords(words)});
}

void BM_MontagePropose(benchmark::State& state) {
    const auto project = montageMaterial();
    // The first argument picks the template and the second the variant. The lookup is dereferenced
    // at once, so both ids must exist in the template list.
    const auto& tpl = *MontageTemplate::byId(state.range(0) == 0 ? "vlog" : "promo");
    const MontageRequest request{.templateId = std::string(tpl.id)};
    const int variant = static_cast<int>(state.range(1));
    // The label includes template and variant (0 becomes "a", 2 becomes "c"), which gives each
    // argument pair its own row in the summary.
    const std::string name = "propose, 500 shots / 20,000 words, \"" + std::string(tpl.id) + "\" variant " +
                             std::string(1, static_cast<char>('a' + variant));
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto p = MontagePlanner::propose(project, tpl, request, "Track", "lib:1", variant);
        keepFastest(name, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(p);
    }
}
// "vlog" runs in variants a, b and c, and "promo" in a only. Each proposal is timed alone, so the
// cost of planning three in a row is the sum of their rows.
BENCHMARK(BM_MontagePropose)->Args({0, 0})->Args({0, 1})->Args({0, 2})->Args({1, 0})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nFastest run of each against the 50 ms limit (one core):\n");
    // Only benchmarks that ran have a row. Exactly 50 ms still counts as ok, and the exit code is
    // 0 either way, so the verdict is in the text alone.
    for (const auto& [name, ms] : fastestMs()) {
        std::printf("  %-72s %8.2f ms  %s\n", name.c_str(), ms, ms <= 50.0 ? "ok" : "OVER");
    }
    return 0;
}
