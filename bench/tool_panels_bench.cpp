// The rail panels' update paths: the captions panel's keyword list after one
// word edit with 5,000 words (chips derived and laid out), the transitions
// listing and search over the 55 built-in and 500 server entries, and the
// speed panel following a player notification. Each figure is the median of
// 30 runs.
// Run on one core: taskset -c 0 build/bin/tool_panels_bench
#include "core/theme/kv_scale.h"
#include "features/catalog/domain/catalog_content.h"
#include "features/editor/application/tool_panel_transitions.h"
#include "features/editor/application/tool_panel_values.h"
#include "features/editor/presentation/panels/tool_panels/captions_panel.h"
#include "l10n/l10n.h"

#include <QApplication>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

using namespace tessaro;

namespace {

// Returns the middle of the sorted times, the 16th of 30. Whatever fn changes stays changed for
// the next run, and the edit and speed loops below count on that.
double msOf(const std::function<void()>& fn, int runs) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        fn();
        const auto t1 = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The caption loop picks words with i % 16, so that divisor must change if words are added or
// removed.
const char* kWords[] = {"so", "today", "we", "are", "going", "to", "talk", "about", "editing", "video.", "it", "is",
                        "easier", "than", "you", "think."};

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    // Set before KvScale::ipx() is used to size the chips below, so that the width follows this
    // factor.
    KvScale::set(KvScale::defaultFactor);
    double worst = 0;

    // Captions: 5,000 words, one word's size edited, the list re-derived and laid out.
    std::vector<CaptionWordPtr> list;
    // Each word lasts 280 ms and starts 300 ms after the one before, leaving gaps of 20 ms.
    for (int i = 0; i < 5000; ++i)
        list.push_back(makeCaptionWord(CaptionWord{.sourceId = "a", .text = kWords[i % 16], .start = fromMs(i * 300),
                                                   .end = fromMs(i * 300 + 280)}));
    CaptionWords words(list);
    const CaptionSettings settings = CaptionSettings().copyWith({.styleId = "hype"});
    KeywordChips chips({});
    chips.resize(KvScale::ipx(300), 100);
    chips.setRows(keywordRows(words, settings), std::nullopt, 0xFFFFD60A, 0xFFFFFFFF);
    // Filled once before timing, so the measured runs show the update after an edit and not the
    // first derivation of all 5,000 words.
    KeywordFlagsMemo memo;
    (void)keywordRows(words, settings, &memo);
    int edit = 0;
    const double capMs = msOf(
        [&] {
            // Copies the list of pointers, not the words: after the edit 4,999 entries still point
            // to the same objects, and only one is new.
            std::vector<CaptionWordPtr> next = words.list();
            // Jumps 37 words per run, so the 30 runs edit 30 different words: 0, 37, 74 and so on
            // up to 1,073.
            const std::size_t k = std::size_t(edit++ * 37 % 5000);
            // The counter has already gone up by one here, so the first run sets size 1.1, the
            // fourth 1.4 and the fifth 1.0. Edits add up, since words is replaced by the edited
            // list.
            next[k] = makeCaptionWord(next[k]->copyWith({.size = 1.0 + double(edit % 5) / 10}));
            words = CaptionWords(next);
            chips.setRows(keywordRows(words, settings, &memo), std::int64_t(k), 0xFFFFD60A, 0xFFFFFFFF);
        },
        30);
    worst = std::max(worst, capMs);
    // The words no longer change here, so this times the rows for a list the memo has just seen.
    // It and the blocks figure are breakdowns and are left out of the worst value.
    const double rowsMs = msOf([&] { (void)keywordRows(words, settings, &memo); }, 30);
    const double blocksMs = msOf([&] { (void)settings.blocks(words); }, 30);
    std::printf("captions panel update after one word edit, 5000 words: %.3f ms (goal 8 ms); of it the chips %.3f ms, "
                "the caption blocks alone %.3f ms\n",
                capMs, rowsMs, blocksMs);

    // Transitions: the built-in catalog plus 500 server entries.
    const AppCatalog builtin = builtinCatalog();
    // A copy that the server entries are appended to; the built-in catalog keeps its own list and
    // still supplies the categories.
    CatalogEntryList entries = builtin.entries();
    const auto& defs = TransitionCatalog::all();
    for (int i = 0; i < 500; ++i) {
        // Wraps around the built-in definitions, so each server entry has a real family and
        // category, and several entries share a family.
        const TransitionDef& d = defs[std::size_t(i) % defs.size()];
        CatalogEntry e{.id = "srv" + std::to_string(i), .type = "transition", .family = d.id,
                       .category = json::enumToName(d.category, kTransitionCategoryNames),
                       .order = i};
        e.name = {{"en", "Server " + std::to_string(i)}};
        entries.push_back(std::make_shared<const CatalogEntry>(e));
    }
    const AppCatalog big(1, "bench", builtin.categories(), entries, CatalogSource::server);
    auto label = [](const CatalogEntry& e) { return QString::fromStdString(e.nameIn("en").value_or(e.family)); };
    // Adds up the items found by both measurements. This makes use of the results, and the exit
    // code at the end depends on the sum.
    std::size_t listed = 0;
    const double listMs = msOf([&] { listed += listTransitions(big, std::nullopt, "", label).items.size(); }, 30);
    const double searchMs = msOf([&] { listed += listTransitions(big, std::nullopt, "wipe", label).items.size(); }, 30);
    worst = std::max({worst, listMs, searchMs});
    std::printf("transitions listing, catalog of %zu entries (55 built-in and 500 server transitions): %.3f ms, search: %.3f ms (goal 1 ms)\n", entries.size(), listMs,
                searchMs);

    // Speed: the target and its texts after a player notification, on a 300-segment track.
    std::vector<SegmentPtr> segs;
    for (int i = 0; i < 300; ++i)
        segs.push_back(Segment::make({.src = "a", .start = fromMs(i * 2000), .end = fromMs(i * 2000 + 1900)}));
    const Timeline tl(segs);
    std::int64_t pos = 0;
    QString text;
    const double speedMs = msOf(
        [&] {
            // 300 clips of 1,900 ms make 570,000 ms, which is the wrap point. The position jumps
            // 40 s per run, so it keeps landing on other clips: run 14 is at 560,000 and run 15 at
            // 30,000.
            pos = (pos + 40000) % 570000;
            const auto t = speedTarget(tl, std::nullopt, fromMs(pos));
            // Without a target there is no clip to describe, so the run ends before the index is
            // used.
            if (!t) return;
            const auto [a, b] = speedDurationTexts(*tl[std::size_t(t->index)]);
            text = L10n::of().speedDuration(a, b);
        },
        30);
    worst = std::max(worst, speedMs);
    std::printf("speed panel following a player notification: %.4f ms (goal 1 ms)\n", speedMs);
    std::printf("worst: %.3f ms\n", worst);
    // Fails if neither the listing nor the search returned a single transition, as their times
    // would then say nothing. Missing a time goal does not change the exit code.
    return listed > 0 ? 0 : 1;
}
