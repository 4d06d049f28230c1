// The crop rectangle, the caption block's span and split, and keyword list
// edits: the rules behind the crop sheet, the caption block and keywords editors.
#include <gtest/gtest.h>

#include "features/editor/application/caption_block_edits.h"
#include "features/editor/application/crop_model.h"
#include "features/editor/application/keyword_edits.h"
#include "inspectors_fixture.h"

#include <cmath>

namespace tessaro::test {
namespace {

// Counts opened steps and records every crop reported, so tests can tell a drag that began from
// one that changed something. The callbacks hold this probe's address, so it must stay where it
// was built. Frame and project share the 16:9 shape by default.
struct CropProbe {
    int starts = 0;
    std::vector<ClipCrop> changes;
    CropModel model;
    explicit CropProbe(ClipCrop c = {}, double aspect = 16.0 / 9.0, double ratio = 16.0 / 9.0)
        : model(c, aspect, ratio, [this](const ClipCrop& x) { changes.push_back(x); }, [this] { ++starts; }) {}
};

constexpr double kW = 600, kH = 300;  // the view

TEST(CropModel, DragOutsideTheRectangleAndHandlesOpensNoStep) {
    // Insets run left, top, right, bottom. A quarter off each side leaves 150..450 by 75..225 px,
    // so (30, 30) misses it, (300, 150) is its centre and (150, 75) its top-left corner, handle 0.
    CropProbe p(ClipCrop{0.25, 0.25, 0.25, 0.25});
    EXPECT_FALSE(p.model.startDrag({30, 30}, kW, kH));
    p.model.dragTo({300, 150}, kW, kH);
    EXPECT_EQ(p.starts, 0);
    EXPECT_TRUE(p.changes.empty());
    // Inside the rectangle it moves; on a handle it resizes; each is one step.
    EXPECT_TRUE(p.model.startDrag({300, 150}, kW, kH));
    EXPECT_EQ(p.model.dragging(), CropModel::kMove);
    p.model.endDrag();
    EXPECT_TRUE(p.model.startDrag({150, 75}, kW, kH));
    EXPECT_EQ(p.model.dragging(), 0);
    EXPECT_EQ(p.starts, 2);
}

TEST(CropModel, TiesPickTheEarlierHandle) {
    // A 0.04-wide rectangle puts handles 0 and 1 a few pixels apart; halfway between them both are as near.
    CropProbe p(ClipCrop{0.5, 0.5, 0.46, 0.46});
    const double midX = (0.5 + 0.52) / 2 * kW;
    EXPECT_EQ(p.model.pick({(0.5 + 0.51) / 2 * kW, 0.5 * kH}, kW, kH), 0);
    (void)midX;
}

TEST(CropModel, EdgesSnapWithinTenViewPixels) {
    for (bool snapping : {true, false}) {
        CropProbe p;
        p.model.setSnapping(snapping);
        ASSERT_TRUE(p.model.startDrag({0, kH / 2}, kW, kH));  // left-centre handle
        // 9 px short of a third of the 300 px side: d = 10 / 300 of the unit square.
        const double x = (1.0 / 3.0) * kW - 9.0 * kW / kH;
        p.model.dragTo({x + 0.0, kH / 2}, kW, kH);
        p.model.endDrag();
        ASSERT_FALSE(p.changes.empty());
        if (snapping) {
            EXPECT_DOUBLE_EQ(p.changes.back().l, 1.0 / 3.0);
        } else {
            EXPECT_NE(p.changes.back().l, 1.0 / 3.0);
        }
        EXPECT_EQ(p.starts, 1);
    }
}

TEST(CropModel, LeftEdgeStopsShortOfTheRight) {
    CropProbe p;
    p.model.setSnapping(false);
    ASSERT_TRUE(p.model.startDrag({0, kH / 2}, kW, kH));
    // The pointer goes to twice the view's width, yet the left edge stops at 0.96, keeping a least
    // width of 0.04 and never crossing the right edge.
    p.model.dragTo({kW * 2, kH / 2}, kW, kH);
    EXPECT_NEAR(p.model.rect().left, 0.96, 1e-9);
    EXPECT_NEAR(p.model.rect().right, 1.0, 1e-9);
}

TEST(CropModel, MoveSnapsTheRightSideWhenTheLeftDoesNot) {
    CropProbe p(ClipCrop{0.2, 0.2, 0.6, 0.5});  // 0.2 wide
    ASSERT_TRUE(p.model.startDrag({0.3 * kW, 0.35 * kH}, kW, kH));
    // The right side is 0.01 short of the frame's edge. The correction shifts both sides, so left
    // becomes 0.8 and the width stays 0.2; moving only the right side would turn the move into a
    // resize.
    p.model.dragTo({(0.3 + 0.59) * kW, 0.35 * kH}, kW, kH);  // left 0.79 snaps nowhere, right 0.99 to 1
    EXPECT_NEAR(p.model.rect().right, 1.0, 1e-12);
    EXPECT_NEAR(p.model.rect().left, 0.8, 1e-12);
}

TEST(CropModel, LockedCornerPastTheTopChangesNothing) {
    // Leaves 0.3..0.7 by 0.02..0.42, a square in frame fractions. Frame and project have the same
    // shape, so the locked proportion is 1.
    CropProbe p(ClipCrop{0.3, 0.02, 0.3, 0.58});
    p.model.setLock(true);
    EXPECT_EQ(p.starts, 1);
    const auto locked = p.model.rect();
    // The locked rectangle has the project's shape in pixels.
    EXPECT_NEAR((locked.right - locked.left) / (locked.bottom - locked.top), 1.0, 1e-9);
    const auto n = p.changes.size();
    ASSERT_TRUE(p.model.startDrag({locked.right * kW, locked.top * kH}, kW, kH));  // top-right corner
    // Growing 0.05 to the right would have to raise the top by 0.05 as well, from 0.02 to -0.03.
    // That lies outside the frame, so the drag is refused whole instead of breaking the
    // proportion.
    p.model.dragTo({(locked.right + 0.05) * kW, locked.top * kH}, kW, kH);
    EXPECT_EQ(p.changes.size(), n);
    EXPECT_EQ(p.model.rect(), locked);
}

TEST(CropModel, ResetGivesTheWholeFrame) {
    CropProbe p(ClipCrop{0.1, 0.1, 0.1, 0.1});
    p.model.reset();
    EXPECT_EQ(p.starts, 1);
    EXPECT_EQ(p.changes.back(), (ClipCrop{0, 0, 0, 0}));
}

TEST(CropModel, FrameTimeAspectAndViewSize) {
    // Source "v" from 1000 plays at 0, so a playhead at 500 shows source time 1500. The middle
    // used otherwise is (1000 + 3000) / 2 = 2000.
    const Timeline tl({clip("v", 1000, 3000), clip("w", 0, 4000)});
    EXPECT_EQ(cropFrameTime(tl, 0, fromMs(500)), fromMs(1500));
    EXPECT_EQ(cropFrameTime(tl, 0, fromMs(2500)), fromMs(2000));  // playhead in another clip: the middle
    // A quarter turn swaps width and height and a half turn doesn't. A picture size that is
    // already known, 400 by 200, is used without turning it, and a source of size 0 falls back to
    // 16:9.
    EXPECT_DOUBLE_EQ(cropAspect(std::nullopt, 1920, 1080, 90), 1080.0 / 1920.0);
    EXPECT_DOUBLE_EQ(cropAspect(std::nullopt, 1920, 1080, 180), 1920.0 / 1080.0);
    EXPECT_DOUBLE_EQ(cropAspect(std::pair{400, 200}, 1920, 1080, 90), 2.0);
    EXPECT_DOUBLE_EQ(cropAspect(std::nullopt, 0, 0, 0), 16.0 / 9.0);
    // 760 wide at 16:9 is 427.5 high, under the limit of 0.55 * 860 = 473. At 1:1 the height would
    // be 760, so both sides become 473.
    EXPECT_EQ(cropViewSize(1360, 860, 16.0 / 9.0), (std::pair{760.0, 427.5}));
    const auto [w, h] = cropViewSize(1360, 860, 1.0);  // too tall: the height limit decides
    EXPECT_DOUBLE_EQ(h, 860 * 0.55);
    EXPECT_DOUBLE_EQ(w, h);
}

CaptionWordPtr word(const std::string& text, std::int64_t s, std::int64_t e, const std::string& src = "v") {
    return makeCaptionWord({.sourceId = src, .text = text, .start = fromMs(s), .end = fromMs(e)});
}

// Word i runs from i * 500 for 400 ms, so the starts are 0, 500, 1000 and so on, with 100 ms of
// silence between words.
CaptionLine sevenWords() {
    std::vector<CaptionWordPtr> w;
    for (int i = 0; i < 7; ++i) w.push_back(word("w" + std::to_string(i), i * 500, i * 500 + 400));
    return CaptionLine(w);
}

TEST(CaptionBlockEdits, SplitIndexFollowsThePlayheadElseTheMiddle) {
    const auto block = sevenWords();
    // The split falls before the first word that starts at or after the playhead: 200 gives word 1
    // at 500, 2000 gives word 4. With no playhead, one in another source or one past the block, it
    // is 7 / 2 = 3. A single word can't be split.
    EXPECT_EQ(captionSplitIndex(block, std::nullopt, 0), 3u);
    EXPECT_EQ(captionSplitIndex(block, std::string("other"), fromMs(1200)), 3u);
    EXPECT_EQ(captionSplitIndex(block, std::string("v"), fromMs(1200)), 3u);  // inside the third word
    EXPECT_EQ(captionSplitIndex(block, std::string("v"), fromMs(2000)), 4u);  // exactly at a word's start
    EXPECT_EQ(captionSplitIndex(block, std::string("v"), fromMs(200)), 1u);
    EXPECT_EQ(captionSplitIndex(block, std::string("v"), fromMs(5000)), 3u);  // past the block
    EXPECT_FALSE(captionSplitIndex(CaptionLine({word("one", 0, 400)}), std::nullopt, 0));
    EXPECT_EQ(captionSplitIndex(CaptionLine({word("a", 0, 400), word("b", 400, 800)}), std::nullopt, 0), 1u);
}

TEST(CaptionBlockEdits, SpanAndRetime) {
    // Source v 1000..3000 plays at 0..2000; source w 0..2000 at 2000..4000.
    const Timeline tl({clip("v", 1000, 3000), clip("w", 0, 2000)});
    const CaptionLine block({word("a", 1200, 1500), word("b", 1500, 2000)});
    EXPECT_EQ(captionSpan(tl, block), (MicrosSpan{fromMs(200), fromMs(1000)}));
    // The last word ends after the clip: 300 ms after the start, plus 1 ms.
    const CaptionLine spill({word("a", 2800, 2900), word("b", 2900, 3500)});
    EXPECT_EQ(captionSpan(tl, spill), (MicrosSpan{fromMs(1800), fromMs(2101)}));
    // Cut out of the main track: no span.
    EXPECT_FALSE(captionSpan(tl, CaptionLine({word("x", 200, 400)})));

    // The reverse of captionSpan: timeline 100..900 becomes 1100..1900 in source "v". Both ends
    // must fall in the same source, and a length of exactly 200 ms is still allowed.
    EXPECT_EQ(captionRetimeSource(tl, block, {fromMs(100), fromMs(900)}), (MicrosSpan{fromMs(1100), fromMs(1900)}));
    EXPECT_FALSE(captionRetimeSource(tl, block, {fromMs(100), fromMs(299)}));   // under 200 ms
    EXPECT_TRUE(captionRetimeSource(tl, block, {fromMs(100), fromMs(300)}));
    EXPECT_FALSE(captionRetimeSource(tl, block, {fromMs(100), fromMs(2500)}));  // ends in another source
}

TEST(CaptionBlockEdits, TextCommitAndMerge) {
    const CaptionLine block({word("a", 0, 100), word("b", 100, 200)}, {1});
    EXPECT_EQ(block.text(), "a\nb");
    // The typed text is trimmed, and a space matches the block's line break, so neither counts as
    // an edit. Blank text is not committed either.
    EXPECT_FALSE(captionTextToCommit("  a b ", block));
    EXPECT_FALSE(captionTextToCommit("   ", block));
    EXPECT_EQ(captionTextToCommit(" a c", block), "a c");
    const CaptionLine next({word("c", 300, 400)});
    const CaptionLine other({word("d", 500, 600, "w")});
    // A block merges only with the one right after it, and only within one source: "next" is
    // followed by a block from "w", and "other" is the last.
    EXPECT_TRUE(captionCanMerge({block, next, other}, block));
    EXPECT_FALSE(captionCanMerge({block, next, other}, next));
    EXPECT_FALSE(captionCanMerge({block, next, other}, other));
}

std::vector<std::string> texts(const KeywordList& l) {
    std::vector<std::string> out;
    for (const auto& k : l) out.push_back(k->text());
    return out;
}

TEST(KeywordEdits, WordsCoverageAndTaps) {
    // Punctuation around a word is dropped, but a percent sign stays part of it.
    EXPECT_EQ(keywordWords("Big SALE, today!"), (std::vector<std::string>{"Big", "SALE", "today"}));
    EXPECT_EQ(keywordWords("save 50% now"), (std::vector<std::string>{"save", "50%", "now"}));
    const KeywordList kws{KeywordSpec::make("SALE"), KeywordSpec::make("from A to Z")};
    EXPECT_EQ(coveringKeyword(kws, "sale"), 0u);
    // A phrase covers each of its whole words, ignoring case. "today" merely begins with "to", so
    // it isn't covered.
    EXPECT_EQ(coveringKeyword(kws, "to"), 1u);
    EXPECT_FALSE(coveringKeyword(kws, "today"));

    // Tapping a covered word removes the whole keyword that covers it, so "to" takes "from A to Z"
    // away. An uncovered word is added at the end as written and becomes the selected one.
    auto tap = tapKeywordWord(kws, "to");
    EXPECT_EQ(texts(tap.keywords), (std::vector<std::string>{"SALE"}));
    EXPECT_FALSE(tap.selected);
    tap = tapKeywordWord(kws, "sale");
    EXPECT_EQ(texts(tap.keywords), (std::vector<std::string>{"from A to Z"}));
    tap = tapKeywordWord(kws, "Today");
    EXPECT_EQ(texts(tap.keywords).back(), "Today");
    EXPECT_EQ(tap.selected, "Today");
}

TEST(KeywordEdits, PhrasesPicksAndFineTuning) {
    const KeywordList kws{KeywordSpec::make("SALE")};
    EXPECT_FALSE(addKeywordPhrase(kws, "   "));
    EXPECT_FALSE(addKeywordPhrase(kws, "sale"));
    EXPECT_EQ(texts(*addKeywordPhrase(kws, "  big deal ")), (std::vector<std::string>{"SALE", "big deal"}));
    // Keywords already chosen stay in front, so the loop starts at 1. The words picked after them
    // must not be covered already, or the list would hold duplicates.
    const auto picked = pickKeywords(kws, "Huge SALE on shoes today");
    EXPECT_EQ(picked.front()->text(), "SALE");
    for (std::size_t i = 1; i < picked.size(); ++i) EXPECT_FALSE(coveringKeyword(kws, picked[i]->text()));
    const auto tuned = replaceKeyword(kws, 0, {.scale = 1.5});
    EXPECT_EQ(tuned[0]->scale(), 1.5);
    EXPECT_EQ(keywordScaleText(1.5), "×1.50");
    EXPECT_EQ(findKeyword(tuned, "sale"), 0u);
}

}  // namespace
}  // namespace tessaro::test
