/*
 * Checks how source paths and segment maps become track spans, instructions, placements and audio.
 * The fixture tests send their specs through build(), which wraps them for the builder, and then
 * read back the composition. Specs give times in milliseconds, while results are in seconds. The
 * media files are made once and shared as static paths; the overlap arithmetic is tested
 * separately and needs no media.
 */
#include <gtest/gtest.h>

#include "composition/composition_builder.h"
#include "media/engine_error.h"
#include "../segment_map.h"
#include "support/fixtures.h"

namespace composition_builder_test {

using namespace kalvio;
using kalvio::testing::seg;
using tessaro::test::Fixtures;
using tessaro::test::VideoSpec;
using tk::EncodableList;
using tk::EncodableMap;
using tk::EncodableValue;

namespace {

EncodableMap tr(const char* kind, int ms) { return EncodableMap{{"k", kind}, {"d", ms}}; }

CompositionBuilder::Built build(EncodableMap sources, EncodableList segments) {
    return CompositionBuilder::build(EncodableMap{{"sources", sources}, {"segments", segments}},
                                     std::make_shared<RendererBox>());
}

// Turns the outcome into text, so a table of bad specs can be compared in one line: the
// exception's message, or "built" when nothing was thrown.
std::string buildError(EncodableMap spec) {
    try {
        CompositionBuilder::build(spec, std::make_shared<RendererBox>());
    } catch (const std::exception& e) {
        return e.what();
    }
    return "built";
}

}  // namespace

class CompositionBuilderTest : public ::testing::Test {
protected:
    // Runs once, before the first test body reads the paths. The 6 s length matters: a cut at 5 s
    // leaves spare material after it, and a cut at 6 s leaves none.
    static void SetUpTestSuite() {
        video = Fixtures::video({.seconds = 6, .audio = true}).string();
        silent = Fixtures::video({.seconds = 2}).string();
        portrait = Fixtures::video({.seconds = 1, .rotation = 90}).string();
    }
    static inline std::string video, silent, portrait;
};


// The overlap is how far the window reaches to each side of the cut: half the transition, at most
// half the shorter clip less 0.02 s, rounded down to 1/600 s, and 0 when below 0.05 s.
TEST(CompositionOverlap, FollowsTheWindowRules) {
    struct Case {
        double ms, out, in, expected;
    } cases[] = {
        {600, 4, 4, 0.3},                            // half the transition
        {80, 4, 4, 0.0},                             // h = 0.04: a plain cut
        {3000, 1, 10, std::floor(0.48 * 600) / 600},  // the short clip limits it
        {1000, 10, 0.5, std::floor(0.23 * 600) / 600},  // 0.5 s clip: 0.25 - 0.02
        {1000, 10, 0.12, 0.0},                       // 0.04: below the 0.05 floor
        {2000, 10, 10, 1.0},
        {601, 10, 10, std::floor(0.3005 * 600) / 600},
    };
    // For 601 ms, half is 0.3005 s or 180.3 units of 1/600 s; 180 remain, which gives 0.3 s.
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(CompositionBuilder::overlap(c.ms, c.out, c.in), c.expected) << c.ms;
}

TEST_F(CompositionBuilderTest, TwoClipsWithADissolveTileTheOutput) {
    // The cut falls at 4 s and the window reaches 0.3 s to each side. The total stays 4 + 4 = 8 s,
    // because the overlap uses extra source material and does not shorten the timeline.
    auto b = build({{"v", video}}, {seg("v", 1000, 5000, {{"tr", tr("dissolve", 600)}}), seg("v", 1000, 5000)});
    EXPECT_DOUBLE_EQ(b.composition.duration, 8.0);
    ASSERT_EQ(b.instructions.size(), 3u);
    const auto& i0 = b.instructions[0];
    const auto& i1 = b.instructions[1];
    const auto& i2 = b.instructions[2];
    EXPECT_DOUBLE_EQ(i0.start, 0);
    EXPECT_DOUBLE_EQ(i0.end, 3.7);
    EXPECT_EQ(i0.trackIds, std::vector<int>{1});
    EXPECT_DOUBLE_EQ(i1.start, 3.7);
    EXPECT_DOUBLE_EQ(i1.end, 4.3);
    EXPECT_EQ(i1.trackIds, (std::vector<int>{1, 2}));
    EXPECT_EQ(i1.transition, "dissolve");
    ASSERT_TRUE(i1.seg2);
    EXPECT_EQ(i1.seg2->index, 1);
    EXPECT_DOUBLE_EQ(i2.start, 4.3);
    EXPECT_DOUBLE_EQ(i2.end, 8.0);
    EXPECT_EQ(i2.trackIds, std::vector<int>{2});
    // Handles from the file: A plays source 1..5.3 over 0..4.3, B 0.7..5 over 3.7..8.
    const CompositionTrack* a = b.composition.track(1);
    const CompositionTrack* bt = b.composition.track(2);
    ASSERT_TRUE(a && bt);
    ASSERT_EQ(a->spans.size(), 1u);
    EXPECT_NEAR(a->spans[0].end, 4.3, 1e-9);
    EXPECT_NEAR(a->spans[0].srcEnd, 5.3, 1e-9);
    ASSERT_EQ(bt->spans.size(), 1u);
    EXPECT_NEAR(bt->spans[0].start, 3.7, 1e-9);
    EXPECT_NEAR(bt->spans[0].srcStart, 0.7, 1e-9);
    // Audio is not extended into the window.
    ASSERT_EQ(b.composition.audio.size(), 2u);
    EXPECT_DOUBLE_EQ(b.composition.audio[0].end, 4.0);
    EXPECT_DOUBLE_EQ(b.composition.audio[1].start, 4.0);
    EXPECT_DOUBLE_EQ(b.placements[1].compStart, 4.0);
}

TEST_F(CompositionBuilderTest, HeldFramesCoverMissingHandles) {
    // The incoming clip starts at the file's first frame, the outgoing ends at its last.
    auto b = build({{"v", video}}, {seg("v", 4000, 6000, {{"tr", tr("wipe", 1000)}}), seg("v", 0, 2000)});
    const CompositionTrack* a = b.composition.track(1);
    const CompositionTrack* bt = b.composition.track(2);
    ASSERT_EQ(a->spans.size(), 2u);
    EXPECT_NEAR(a->spans[1].start, 2.0, 1e-9);  // held last frame from the cut
    EXPECT_NEAR(a->spans[1].end, 2.5, 1e-9);
    EXPECT_NEAR(a->spans[1].srcEnd - a->spans[1].srcStart, 1.0 / 30, 1e-9);
    ASSERT_EQ(bt->spans.size(), 2u);
    EXPECT_NEAR(bt->spans[0].start, 1.5, 1e-9);  // held first frame before the cut
    EXPECT_NEAR(bt->spans[0].end, 2.0, 1e-9);
    EXPECT_NEAR(bt->spans[0].srcStart, 0.0, 1e-9);
}

TEST_F(CompositionBuilderTest, TracksAlternateAndIndexesKeepHoles) {
    // Segment 1 names an unknown source and segment 3 has no length, so both are dropped. The
    // others keep their input positions 0, 2 and 4, while tracks alternate by kept clip: 1, 2, 1.
    auto b = build({{"v", video}},
                   {seg("v", 0, 1000), seg("nope", 0, 1000), seg("v", 1000, 2000), seg("v", 0, 0), seg("v", 2000, 3000)});
    ASSERT_EQ(b.placements.size(), 3u);
    EXPECT_EQ(b.placements[0].index, 0);
    EXPECT_EQ(b.placements[1].index, 2);
    EXPECT_EQ(b.placements[2].index, 4);
    ASSERT_EQ(b.instructions.size(), 3u);
    EXPECT_EQ(b.instructions[0].trackIds, std::vector<int>{1});
    EXPECT_EQ(b.instructions[1].trackIds, std::vector<int>{2});
    EXPECT_EQ(b.instructions[2].trackIds, std::vector<int>{1});
    // A lone clip needs no track B.
    EXPECT_EQ(build({{"v", video}}, {seg("v", 0, 1000)}).composition.video.size(), 1u);
}

TEST_F(CompositionBuilderTest, SegmentValuesAreClampedAsRead) {
    // 2 s at speed 2 lasts 1 s, volume is held to 0..2 and a negative fade becomes 0. A crop
    // leaving nothing (0.5 + 0.5) or a sliver (0.99) is dropped whole. The 1.5 s fade-out is kept
    // although its clip lasts 1 s.
    auto b = build({{"v", video}, {"p", portrait}},
                   {seg("v", 0, 2000, {{"speed", 2.0}, {"volume", 3.0}, {"fadeIn", -200}}),
                    seg("v", 0, 1000, {{"speed", 1.0005}, {"volume", -1.0}, {"crop", EncodableMap{{"l", 0.5}, {"r", 0.5}}}}),
                    seg("v", 0, 1000, {{"crop", EncodableMap{{"l", 0.99}}}}),
                    seg("v", 0, 1000, {{"crop", EncodableMap{{"l", 0.25}, {"b", 0.1}}}, {"fadeOut", 1500}}),
                    seg("v", 5000, 99000), seg("p", 0, 1000)});
    const auto& p = b.placements;
    ASSERT_EQ(p.size(), 6u);
    EXPECT_DOUBLE_EQ(p[0].duration, 1.0);
    EXPECT_FLOAT_EQ(p[0].volume, 2.f);
    EXPECT_DOUBLE_EQ(p[0].fadeIn, 0);
    EXPECT_DOUBLE_EQ(p[1].duration, 1.0);  // 1.0005 plays as 1
    EXPECT_FLOAT_EQ(p[1].volume, 0.f);
    EXPECT_FALSE(p[1].crop);
    EXPECT_FALSE(p[2].crop);
    ASSERT_TRUE(p[3].crop);
    EXPECT_EQ(*p[3].crop, (Crop{0.25, 0, 0, 0.1}));
    EXPECT_DOUBLE_EQ(p[3].fadeOut, 1.5);
    EXPECT_NEAR(p[4].duration, 1.0, 0.05);  // cut at the file's end
    EXPECT_EQ(p[5].orientation, Orientation::right);
    EXPECT_EQ(p[0].orientation, Orientation::up);
    EXPECT_DOUBLE_EQ(p[2].compStart, 2.0);
}

// One wrongly typed item voids its whole container: the 5 among the segments or the 3 among the
// sources fails the timeline, although a good clip stands beside it.
TEST_F(CompositionBuilderTest, UnusableTimelinesFail) {
    const EncodableList good{seg("v", 0, 1000)};
    struct Case {
        EncodableMap spec;
    } cases[] = {
        {EncodableMap{{"sources", EncodableMap{{"v", video}}}, {"segments", EncodableList{}}}},
        {EncodableMap{{"sources", EncodableMap{{"x", video}}}, {"segments", good}}},
        {EncodableMap{{"sources", EncodableMap{{"v", video}}}, {"segments", EncodableList{seg("v", 0, 1000), 5}}}},
        {EncodableMap{{"sources", EncodableMap{{"v", video}, {"w", 3}}}, {"segments", good}}},
        {EncodableMap{{"sources", EncodableMap{{"v", "/nonexistent.mp4"}}}, {"segments", good}}},
        {EncodableMap{{"sources", "v"}, {"segments", good}}},
    };
    for (const auto& c : cases) EXPECT_EQ(buildError(c.spec), "reader failed: empty timeline");
}

TEST_F(CompositionBuilderTest, ShortTransitionsAndSkippedNeighbours) {
    // 80 ms: no window. A transition whose next segment is skipped applies to the following kept one.
    auto b = build({{"v", video}}, {seg("v", 0, 2000, {{"tr", tr("dissolve", 80)}}), seg("v", 2000, 4000)});
    EXPECT_EQ(b.instructions.size(), 2u);
    b = build({{"v", video}}, {seg("v", 0, 2000, {{"tr", tr("slide", 400)}}), seg("gone", 0, 1), seg("v", 2000, 4000)});
    ASSERT_EQ(b.instructions.size(), 3u);
    EXPECT_EQ(b.instructions[1].transition, "slide");
    EXPECT_NEAR(b.instructions[1].length(), 0.4, 1e-9);
    // Speed 2 uses twice the handle in source time.
    b = build({{"v", video}}, {seg("v", 1000, 3000, {{"speed", 2.0}, {"tr", tr("dissolve", 600)}}), seg("v", 3000, 5000)});
    // 2 s of source at speed 2 fills 1 s. The track runs 0.3 s past the cut to 1.3, which takes
    // 0.6 s of source, from 3.0 to 3.6.
    EXPECT_NEAR(b.composition.track(1)->spans[0].srcEnd, 3.6, 1e-9);
    EXPECT_NEAR(b.composition.track(1)->spans[0].end, 1.3, 1e-9);
}

}  // namespace composition_builder_test
