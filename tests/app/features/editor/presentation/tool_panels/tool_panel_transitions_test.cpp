// The transitions panel's decisions: the target cut, the listing, durations,
// the preview start and the glyph clock.
#include <gtest/gtest.h>

#include "app/features/editor/application/editor_fixture.h"
#include "features/editor/application/tool_panel_transitions.h"
#include "core/utils/timecode.h"
#include "features/catalog/domain/catalog_content.h"
#include "l10n/l10n.h"

using namespace tessaro;
using namespace tessaro::test;

namespace transitions_test {
namespace {

// Copies the segment with only the enabled flag changed; the segment passed in stays as it was.
SegmentPtr offClip(SegmentPtr s) { return s->copyWith({.enabled = false}); }

// Without ms the entry's params hold no duration, which lets a test tell a transition with its own
// duration from one that takes the cut's.
CatalogEntryPtr entry(const std::string& id, const std::string& family, const std::string& category,
                      std::optional<double> ms = std::nullopt) {
    CatalogEntry e{.id = id, .type = "transition", .family = family, .category = category};
    if (ms) e.params["ms"] = *ms;
    return std::make_shared<const CatalogEntry>(e);
}

TransitionItem item(const CatalogEntryPtr& e) { return {e, transitionOf(*e), QString::fromStdString(e->id)}; }

// Both categories exist whatever entries are passed, so a test can ask for a known category or for
// one the catalog lacks.
AppCatalog catalogOf(CatalogEntryList entries) {
    return AppCatalog(1, "t",
                      {{.type = "transition", .id = "fades", .order = 0}, {.type = "transition", .id = "wipes", .order = 1}},
                      std::move(entries), CatalogSource::bundled);
}

// Stands in for the translated label, so searches in these tests match against ids and families
// and don't depend on the language.
QString byId(const CatalogEntry& e) { return QString::fromStdString(e.id); }

}  // namespace
}  // namespace transitions_test

using namespace transitions_test;

// A cut is named by the index of the segment before it, counted with the disabled ones. Here the
// cuts are 0, at 1 s, and 2, at 2 s; segment 1 is disabled and segment 3 has no enabled segment
// after it.
TEST(TransitionTarget, EnabledCutsNearTheSelectionOrThePlayhead) {
    // Output: a 0–1 s, (disabled), b 1–2 s, c 2–3 s.
    const Timeline three({clip("a", 0, 1000), offClip(clip("x", 0, 500)), clip("b", 0, 1000), clip("c", 0, 1000)});
    struct Case {
        const char* name;
        std::optional<std::int64_t> selected;
        std::int64_t posMs;
        std::optional<std::int64_t> want;
    };
    // At 1900 ms cut 0 is 900 ms away and cut 2 is 100 ms away, so 2 wins. At 200 ms the distances
    // are 800 and 1800, so 0 wins. A selection that is no target falls back to this distance rule.
    for (const Case& c : std::vector<Case>{
             {"nearest cut to the playhead", std::nullopt, 1900, 2},
             {"selection wins", 0, 1900, 0},
             {"the last enabled segment is no target", 3, 1900, 2},
             {"a disabled selection is no target", 1, 200, 0},
             {"a tie goes to the earlier cut", std::nullopt, 1500, 0},
         })
        EXPECT_EQ(transitionTargetIndex(three, c.selected, fromMs(c.posMs)), c.want) << c.name;
    // Sub-millisecond offsets: 1500.9 ms is 500.9 and 499.1 ms away, truncated to 500 and 499.
    EXPECT_EQ(transitionTargetIndex(three, std::nullopt, fromMs(1500) + 900), 2);
    // The mirror case: 1499.1 ms is 499.1 ms from cut 0 and 500.9 ms from cut 2, so the earlier
    // cut is nearer without needing the tie rule.
    EXPECT_EQ(transitionTargetIndex(three, std::nullopt, fromMs(1500) - 900), 0);

    // With a single cut the answer is 0 for no selection, for the segment before the cut and for
    // the last segment, even with the playhead at 5 s, past the 2 s of output.
    const Timeline two({clip("a", 0, 1000), clip("b", 0, 1000)});
    for (std::optional<std::int64_t> sel : {std::optional<std::int64_t>(), std::optional<std::int64_t>(0),
                                           std::optional<std::int64_t>(1)})
        EXPECT_EQ(transitionTargetIndex(two, sel, fromMs(5000)), 0);
    // One enabled segment is not enough for a cut, so there is no target at all.
    EXPECT_EQ(transitionTargetIndex(Timeline({clip("a", 0, 1000), offClip(clip("b", 0, 1000))}), std::nullopt, 0),
              std::nullopt);
    // Cut times are output times: a and b give 1 s each and the disabled 500 ms clip adds nothing,
    // so cut 2 lies at 2000 ms.
    EXPECT_EQ(transitionCutTime(three, 2), fromMs(2000));
    const Timeline at74({clip("a", 0, 7400), clip("b", 0, 1000)});
    EXPECT_EQ(L10n::of().trCutAt(QString::fromStdString(
                  formatTimecode(std::chrono::microseconds(transitionCutTime(at74, 0)), true))),
              "Cut at 00:07.4");
}

// With 600 ms the preview starts 800 ms before the cut: 1000 gives 200, while 700 would give −100
// and is held at 0. No transition counts like the 600 ms default, so 7400 gives 6600.
TEST(TransitionTarget, PreviewStartsBeforeTheCut) {
    const ClipTransition d600{"dissolve", 600};
    EXPECT_EQ(transitionPreviewStart(fromMs(1000), d600), fromMs(200));
    EXPECT_EQ(transitionPreviewStart(fromMs(700), d600), 0);
    EXPECT_EQ(transitionPreviewStart(fromMs(7400), std::nullopt), fromMs(6600));
    EXPECT_EQ(transitionForAll(std::nullopt), (ClipTransition{"dissolve", 600}));
    EXPECT_EQ(transitionForAll(ClipTransition{"wipeLeft", 900}), (ClipTransition{"wipeLeft", 900}));
}

// The entry's own duration comes first, then the one on the cut, then 600 ms. The plain item
// therefore yields 1500 on this cut and 600 on a bare one, and the fixed item stays at 900 on
// both.
TEST(TransitionDurations, OwnDurationElseTheCutsElseTheDefault) {
    const auto plain = item(entry("d", "dissolve", "fades"));
    const auto fixed = item(entry("d9", "dissolve", "fades", 900));
    const auto longOne = item(entry("d5", "dissolve", "fades", 5000));
    const ClipTransition cut{"dissolve", 1500};
    EXPECT_EQ(transitionMsFor(plain, cut), 1500);
    EXPECT_EQ(transitionMsFor(plain, std::nullopt), 600);
    EXPECT_EQ(transitionMsFor(fixed, cut), 900);
    // A stored 5000 reads back as 4000: the tile must still show as applied.
    EXPECT_EQ(transitionMsFor(longOne, std::nullopt), 4000);
    EXPECT_TRUE(isSel(longOne, ClipTransition{"dissolve", 4000}));

    // A tile without its own duration matches a cut of the same kind at any length. One with its
    // own, such as 900, matches only when the length agrees too, and a bare cut matches no tile.
    EXPECT_TRUE(isSel(plain, cut));
    EXPECT_FALSE(isSel(fixed, cut));
    EXPECT_TRUE(isSel(fixed, ClipTransition{"dissolve", 900}));
    EXPECT_FALSE(isSel(plain, ClipTransition{"wipeLeft", 600}));
    EXPECT_FALSE(isSel(plain, std::nullopt));
}

TEST(TransitionListing, CategoriesQueriesAndTheNoneTile) {
    const AppCatalog cat = catalogOf({entry("dis", "dissolve", "fades"), entry("blk", "fadeBlack", "fades"),
                                      entry("wl", "wipeLeft", "wipes")});
    const auto all = listTransitions(cat, std::nullopt, "", byId);
    EXPECT_TRUE(all.noneTile);
    // Three entries and the "none" tile make four cells.
    EXPECT_EQ(all.cells(), 4);

    const auto fades = listTransitions(cat, std::string("fades"), "", byId);
    EXPECT_EQ(fades.items.size(), 2u);
    EXPECT_EQ(fades.category, std::string("fades"));

    // A search spans every category and hides "none"; the family matches too.
    const auto q = listTransitions(cat, std::string("fades"), "  WIPE", byId);
    EXPECT_FALSE(q.noneTile);
    ASSERT_EQ(q.items.size(), 1u);
    // The entry's id is "wl", which doesn't contain "wipe", so it was found through its family.
    // The query has its leading blanks removed and ignores case.
    EXPECT_EQ(q.items[0].def.id, "wipeLeft");

    // A category the catalog dropped lists everything, as "All" is highlighted.
    const auto stale = listTransitions(cat, std::string("gone"), "", byId);
    EXPECT_EQ(stale.category, std::nullopt);
    EXPECT_EQ(stale.items.size(), 3u);

    // A search without hits leaves no cell at all, since the "none" tile is hidden while
    // searching.
    const auto nothing = listTransitions(cat, std::nullopt, "zzz", byId);
    EXPECT_EQ(nothing.cells(), 0);
}

TEST(TransitionListing, BuiltInCatalogListsAllFiftyFive) {
    const auto all = listTransitions(builtinCatalog(), std::nullopt, "", byId);
    EXPECT_EQ(all.items.size(), 55u);
}

TEST(TransitionGlyphClock, LoopsWhileHoveredAndRestsInTheMiddle) {
    struct Case {
        std::int64_t ms;
        double t;
    };
    // A loop lasts 2000 ms: scene A holds until 300, the change runs until 1500 and scene B holds
    // to the end. So 900 gives (900 − 300) / 1200 = 0.5, and 2900 is 900 in the second loop.
    for (const Case& c : std::vector<Case>{{0, 0}, {300, 0}, {900, 0.5}, {1500, 1}, {1999, 1}, {2900, 0.5}})
        EXPECT_DOUBLE_EQ(transitionGlyphT(fromMs(c.ms)), c.t) << c.ms;

    // Without autoplay the glyph rests at 0.5 and tick() reports nothing to repaint until enter()
    // starts the clock.
    TransitionGlyphClock g(false, 1000);
    EXPECT_DOUBLE_EQ(g.t(), 0.5);
    EXPECT_FALSE(g.tick(5000));
    g.enter(5000);
    // True because t jumps from the resting 0.5 to 0, which needs a repaint.
    EXPECT_TRUE(g.tick(5000));
    EXPECT_DOUBLE_EQ(g.t(), 0);
    EXPECT_FALSE(g.tick(5100));  // still holding scene A: nothing to repaint
    g.enter(5200);               // already running: the clock keeps its start
    // 5900 is 900 ms after the first enter(), hence 0.5. Had the second enter() restarted the
    // clock, only 700 ms would have passed and t would be about 0.33.
    EXPECT_TRUE(g.tick(5900));
    EXPECT_DOUBLE_EQ(g.t(), 0.5);
    g.leave();
    EXPECT_DOUBLE_EQ(g.t(), 0.5);
    EXPECT_FALSE(g.running());

    TransitionGlyphClock autoplay(true, 0);
    EXPECT_TRUE(autoplay.running());
    autoplay.tick(1500);
    EXPECT_DOUBLE_EQ(autoplay.t(), 1);
    autoplay.leave();  // passed over once: rests from now on
    EXPECT_FALSE(autoplay.tick(2500));
    EXPECT_DOUBLE_EQ(autoplay.t(), 0.5);
}

class TransitionOps : public EditorFixture {};

TEST_F(TransitionOps, RemoveAllClearsEveryEnabledCutButTheLast) {
    const Json tr = ClipTransition{"wipeLeft", 700}.toJson();
    // Each segment carries a transition, including the two that must keep theirs: the disabled
    // one, and the last enabled one, which has no cut after it.
    open({.segments = {clip("a", 0, 1000, {{"tr", tr}}), clip("a", 1000, 2000, {{"tr", tr}}),
                       offClip(clip("a", 2000, 3000, {{"tr", tr}})), clip("a", 3000, 4000, {{"tr", tr}})}});
    ctl->setTransitionAll(std::nullopt);
    const Timeline& tl = proj()->timeline();
    EXPECT_FALSE(tl[0]->transition());
    EXPECT_FALSE(tl[1]->transition());
    EXPECT_TRUE(tl[2]->transition());  // disabled
    EXPECT_TRUE(tl[3]->transition());  // last enabled
    // Two cuts were cleared in one step, so a single undo brings both back.
    EXPECT_EQ(undos(), 1u);
}
