// What the rail's panels show and commit, checked without widgets.
#include <gtest/gtest.h>

#include "app/features/editor/application/editor_fixture.h"
#include "features/editor/application/editor_chrome_tools.h"
#include "features/editor/application/editor_page_model.h"
#include "features/editor/application/tool_panel_values.h"
#include "l10n/l10n.h"

using namespace tessaro;
using namespace tessaro::test;

namespace values_test {
namespace {

// Returns a disabled copy and leaves the given segment alone.
SegmentPtr offSeg(SegmentPtr s) { return s->copyWith({.enabled = false}); }

// Builds a word of source "a" with times in milliseconds, then lays the patch over it, so a test
// names only the fields it cares about, such as lang or glueBefore.
CaptionWordPtr capWord(const std::string& text, std::int64_t s, std::int64_t e, CaptionWord::Patch p = {}) {
    CaptionWord w{.sourceId = "a", .text = text, .start = fromMs(s), .end = fromMs(e)};
    return makeCaptionWord(w.copyWith(p));
}

}  // namespace
}  // namespace values_test

using namespace values_test;

// Names are matched with their case, so "Audio" is unknown, and so is an empty name. "music" is an
// extra name that leads to the audio tool, while every tool's own name leads back to that tool.
TEST(ToolPanelValues, ToolNamesAreExactAndMusicMeansAudio) {
    EXPECT_EQ(editorToolFromName("music"), EditorTool::audio);
    EXPECT_EQ(editorToolFromName("Audio"), std::nullopt);
    EXPECT_EQ(editorToolFromName(""), std::nullopt);
    for (EditorTool t : allEditorTools()) EXPECT_EQ(editorToolFromName(editorToolName(t)), t) << editorToolName(t);
}

TEST(ToolPanelValues, CutCountsIncludeGapsAndDisabledSegments) {
    // The middle segment is disabled, so it counts as cut and the two around it as kept.
    const Timeline three({clip("a", 0, 1000), offSeg(clip("a", 1000, 2000)), clip("a", 2000, 3000)});
    const CutCounts n = cutCounts(three);
    EXPECT_EQ(n.kept, 2);
    EXPECT_EQ(n.removed, 1);
    EXPECT_EQ(L10n::of().segmentsKept(n.kept, n.removed), "2 parts kept · 1 cut");
    const CutCounts none = cutCounts(Timeline(std::vector<SegmentPtr>{}));
    EXPECT_EQ(none.kept + none.removed, 0);
}

TEST(ToolPanelValues, CaptionBackgroundClassByLuminance) {
    struct Case {
        std::optional<Argb> bg;
        CaptionBgChoice want;
    };
    // A fully transparent colour counts as none whatever its red, green and blue say, as
    // 0x00FF0000 shows. A missing colour means the style decides. The two greys lie on either side
    // of the border between dark and light.
    for (const Case& c : std::vector<Case>{{0x80FFFFFF, CaptionBgChoice::light},
                                           {0x00FF0000, CaptionBgChoice::none},
                                           {std::nullopt, CaptionBgChoice::fromStyle},
                                           {0xB3000000, CaptionBgChoice::dark},
                                           {0xFF777777, CaptionBgChoice::dark},    // luminance 0.22
                                           {0xFFBCBCBC, CaptionBgChoice::light}})  // luminance 0.50
        EXPECT_EQ(captionBgChoice(c.bg), c.want) << std::hex << c.bg.value_or(0);
    // What each choice writes round-trips to the same choice.
    EXPECT_EQ(captionBgValue(CaptionBgChoice::dark), 3003121664u);
    // fromStyle is left out because it is what a missing colour reads as, and this loop is about
    // the choices that write a colour of their own.
    for (auto c : {CaptionBgChoice::none, CaptionBgChoice::dark, CaptionBgChoice::light})
        EXPECT_EQ(captionBgChoice(captionBgValue(c)), c);
}

TEST(ToolPanelValues, CaptionShownValuesFallBackToTheStyleAndClamp) {
    // No y is set, so the position decides what is shown: 0.19 for top, 0.5 for middle and 0.8 for
    // bottom. A y that is set wins over the position but is limited, so 0.99 shows as 0.94.
    CaptionSettings top = CaptionSettings().copyWith({.position = CaptionPosition::top});
    EXPECT_DOUBLE_EQ(captionShownY(top), 0.19);
    EXPECT_EQ(percentLabel(captionShownY(top)), "19 %");
    // Choosing bottom clears y, so the bottom default shows.
    const CaptionSettings moved = top.copyWith({.y = 0.3}).copyWith({.position = CaptionPosition::bottom, .clearY = true});
    EXPECT_DOUBLE_EQ(captionShownY(moved), 0.8);
    EXPECT_DOUBLE_EQ(captionShownY(top.copyWith({.y = 0.99})), 0.94);
    EXPECT_DOUBLE_EQ(captionShownY(top.copyWith({.position = CaptionPosition::middle})), 0.5);

    CaptionStyle style;
    style.strokeWidth = 3;
    EXPECT_DOUBLE_EQ(captionShownStroke(CaptionSettings(), style), 3);
    // The user's own stroke width wins over the style's 3, but 12 is beyond the limit and shows as
    // 8.
    EXPECT_DOUBLE_EQ(captionShownStroke(CaptionSettings().copyWith({.strokeWidth = 12}), style), 8);

    // The chip's font is 12 times the keyword size, with the size held between 0.8 and 1.4: 3.0
    // gives 12 × 1.4 = 16.8 and 0.5 gives 9.6. The slider has its own, higher limit of 2.0.
    EXPECT_DOUBLE_EQ(keywordChipFontSize(3.0), 16.8);
    EXPECT_DOUBLE_EQ(keywordSliderSize(3.0), 2.0);
    EXPECT_DOUBLE_EQ(keywordChipFontSize(0.5), 12 * 0.8);
}

TEST(ToolPanelValues, LanguagesAndManualSplits) {
    // The second word has no language and adds no entry to the list, so one language remains.
    const CaptionWords fr{capWord("a", 0, 100, {.lang = "fr"}), capWord("b", 100, 200)};
    EXPECT_EQ(captionLanguages(fr).size(), 1u);
    const CaptionWords two{capWord("a", 0, 100, {.lang = "fr"}), capWord("b", 100, 200, {.lang = "en"}),
                           capWord("c", 200, 300, {.lang = "fr"})};
    // Each language is listed once and in alphabetical order, not in the order the words bring
    // them.
    EXPECT_EQ(captionLanguages(two), (std::vector<std::string>{"en", "fr"}));
    EXPECT_FALSE(captionHasManualSplits(two));
    // One word with glueBefore set is enough to count as a manual split.
    EXPECT_TRUE(captionHasManualSplits(CaptionWords{capWord("a", 0, 100), capWord("b", 100, 200, {.glueBefore = true})}));
}

TEST(ToolPanelValues, CutFormatAndSpeedMappings) {
    EXPECT_EQ(minSilenceLabel(150), "0.15 s");
    EXPECT_EQ(minSilenceLabel(2000), "2.00 s");

    // 29.97 shows as the 30 choice, while 120 matches none of the choices and leaves all of them
    // unselected.
    EXPECT_EQ(fpsChoice(EditSettings().withFps(29.97)), 30);
    EXPECT_EQ(fpsChoice(EditSettings().withFps(120)), std::nullopt);
    // A custom size keeps the format it started from, yet square must not show as selected at 1000
    // × 700. Picking the format again drops the custom size, which is what the second check relies
    // on.
    const EditSettings custom = EditSettings().copyWith({.format = AspectFormat::square}).withSize(1000, 700, 700);
    EXPECT_FALSE(formatSelected(custom, AspectFormat::square));
    EXPECT_TRUE(formatSelected(custom.copyWith({.format = AspectFormat::square}), AspectFormat::square));

    struct Case {
        double speed, committed;
    };
    // Each speed goes to a slider position and back. Values near 1 snap to it, as 1.03 and 0.97
    // do, and others are rounded to hundredths, so 2.347 becomes 2.35. 0.1 and 10 must come back
    // unchanged.
    for (const Case& c : std::vector<Case>{{1.03, 1.0}, {2.347, 2.35}, {0.97, 1.0}, {0.1, 0.1}, {10, 10}})
        EXPECT_DOUBLE_EQ(speedToCommit(tFromSpeed(c.speed)), c.committed) << c.speed;
    EXPECT_DOUBLE_EQ(tFromSpeed(1.0), 0.5);
    // The volume follows the same pattern: 1.02 snaps to 1.0 and 1.456 is rounded to 1.46.
    EXPECT_DOUBLE_EQ(volumeToCommit(1.02), 1.0);
    EXPECT_DOUBLE_EQ(volumeToCommit(1.456), 1.46);
    EXPECT_EQ(speedPresetLabel(2.0), "2×");
    EXPECT_EQ(speedPresetLabel(0.25), "0.25×");

    // 6 s of source at double speed take 3 s of output; the two texts hold these durations in that
    // order.
    const SegmentPtr fast = clip("a", 0, 6000)->copyWith({.speed = 2.0});
    const auto [src, out] = speedDurationTexts(*fast);
    EXPECT_EQ(L10n::of().speedDuration(src, out), "Duration: 6.0 s → 3.0 s");
}

TEST(ToolPanelValues, SpeedTargetIsTheSelectionElseTheEnabledClipUnderThePlayhead) {
    const Timeline tl({clip("a", 0, 1000), offSeg(clip("a", 1000, 2000)), clip("a", 2000, 3000)});
    EXPECT_EQ(speedTarget(tl, std::nullopt, fromMs(500))->index, 0);
    // The disabled segment takes no output time: 1.5 s lies in the third one.
    EXPECT_EQ(speedTarget(tl, std::nullopt, fromMs(1500))->index, 2);
    // Only 2 s of the three segments are enabled, so at 2.5 s there is no clip under the playhead
    // and no target.
    EXPECT_FALSE(speedTarget(tl, std::nullopt, fromMs(2500)).has_value());
    // A selected segment is the target even though it is disabled and the playhead is far beyond
    // the end.
    const auto sel = speedTarget(tl, 1, fromMs(5000));
    ASSERT_TRUE(sel);
    EXPECT_TRUE(sel->selected);
    EXPECT_EQ(sel->index, 1);
}

TEST(ToolPanelValues, StaleCatalogTabHighlightsAll) {
    const std::vector<CatalogCategory> cats{{.type = "transition", .id = "a"}, {.type = "transition", .id = "b"}};
    EXPECT_EQ(catalogTabHighlight(cats, std::string("z")), std::nullopt);
    EXPECT_EQ(catalogTabHighlight(cats, std::string("b")), std::string("b"));
    // With no categories at all a remembered tab can't be found either, so "All" is highlighted.
    EXPECT_EQ(catalogTabHighlight({}, std::string("a")), std::nullopt);
}

class KeywordTaps : public EditorFixture {};

TEST_F(KeywordTaps, AnAutomaticallyPickedWordTurnsOffThenOnExplicitly) {
    // "Hype" picks one keyword per block by itself.
    ProjectPtr p = makeProject({.captions = CaptionWords{capWord("the", 0, 300), capWord("enormous", 300, 900),
                                                         capWord("cat", 900, 1200)}});
    p = p->copyWith({.settings = p->settings().copyWith({.captions = CaptionSettings().copyWith({.styleId = "hype"})})});
    open(p);
    // Goes through the rows as the panel would show them and returns the first emphasised chip, or
    // nothing if no word stands out.
    auto emphasisedChip = [&] {
        for (const auto& row : keywordRows(proj()->captions(), proj()->settings().captions()))
            for (const auto& chip : row)
                if (chip.emphasised) return std::optional<KeywordChip>(chip);
        return std::optional<KeywordChip>();
    };
    const auto picked = emphasisedChip();
    ASSERT_TRUE(picked);
    // The chip shows as emphasised while the word carries no mark, so the emphasis comes from the
    // style. A toggle that looked only at the stored mark would turn the word on instead of off.
    ASSERT_FALSE(proj()->captions()[std::size_t(picked->index)]->emphasis);
    // The shown state is passed along because the controller has to know which way the tap goes.
    // Switching off a word the style picked needs an explicit noEmphasis.
    ctl->toggleCaptionKeyword(picked->index, picked->emphasised);
    const auto& w1 = *proj()->captions()[std::size_t(picked->index)];
    EXPECT_TRUE(w1.noEmphasis);
    EXPECT_FALSE(w1.emphasis);
    // Now plainly not emphasised: the next tap marks it.
    for (const auto& row : keywordRows(proj()->captions(), proj()->settings().captions()))
        for (const auto& chip : row)
            if (chip.index == picked->index) {
                EXPECT_FALSE(chip.emphasised);
                ctl->toggleCaptionKeyword(chip.index, chip.emphasised);
            }
    const auto& w2 = *proj()->captions()[std::size_t(picked->index)];
    // The two marks exclude each other: setting one clears the other. Each tap was its own undo
    // step, which makes two.
    EXPECT_TRUE(w2.emphasis);
    EXPECT_FALSE(w2.noEmphasis);
    EXPECT_EQ(undos(), 2u);
}

TEST_F(KeywordTaps, EqualWordsKeepTheirOwnIndexes) {
    // Three equal texts can only be told apart by their place in the caption list, so each chip
    // must carry the index of its own word.
    open(makeProject({.captions = CaptionWords{capWord("go", 0, 300), capWord("go", 300, 600), capWord("go", 600, 900)}}));
    std::vector<std::int64_t> seen;
    for (const auto& row : keywordRows(proj()->captions(), proj()->settings().captions()))
        for (const auto& chip : row) seen.push_back(chip.index);
    EXPECT_EQ(seen, (std::vector<std::int64_t>{0, 1, 2}));
}

TEST_F(KeywordTaps, RememberedFlagsFollowEdits) {
    // The full stop after "cat" and the pause from 1200 to 2500 ms part the words into two groups,
    // and the toggles below touch one word in each.
    ProjectPtr p = makeProject({.captions = CaptionWords{capWord("the", 0, 300), capWord("enormous", 300, 900),
                                                         capWord("cat.", 900, 1200), capWord("a", 2500, 2700),
                                                         capWord("wonderful", 2700, 3200), capWord("day", 3200, 3500)}});
    p = p->copyWith({.settings = p->settings().copyWith({.captions = CaptionSettings().copyWith({.styleId = "hype"})})});
    open(p);
    auto flagsOf = [](const std::vector<std::vector<KeywordChip>>& rows) {
        std::vector<std::pair<std::int64_t, bool>> out;
        for (const auto& row : rows)
            for (const auto& c : row) out.emplace_back(c.index, c.emphasised);
        return out;
    };
    KeywordFlagsMemo memo;
    // Called anew for each comparison because an edit replaces the project, and with it the
    // settings to read.
    const auto& cs = [&]() -> const CaptionSettings& { return proj()->settings().captions(); };
    // The rows computed without the memo are the reference; those computed with it must be equal
    // before and after every edit.
    EXPECT_EQ(flagsOf(keywordRows(proj()->captions(), cs(), &memo)), flagsOf(keywordRows(proj()->captions(), cs())));
    // Word 1 comes up twice, with an edit to word 4 in between, so flags remembered from the first
    // round would be out of date in the third.
    for (std::int64_t i : {1, 4, 1}) {
        ctl->toggleCaptionKeyword(i, true);
        EXPECT_EQ(flagsOf(keywordRows(proj()->captions(), cs(), &memo)), flagsOf(keywordRows(proj()->captions(), cs())))
            << "after toggling " << i;
    }
    // Three edits may leave no more than two remembered entries, so the memo must not grow with
    // every version of the captions.
    EXPECT_LE(memo.flags.size(), 2u);
}
