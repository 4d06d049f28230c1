/*
 * Checks the numbers and texts from which clip tiles, filmstrips, layer bars, transition blocks,
 * the scrollbar and the lane headers are drawn. The functions take domain objects and pixel sizes
 * and return plain values, leaving out what does not fit or is scrolled away. Two parts go beyond
 * looks: the length drag keeps a running length between moves, and the header patches turn a tap
 * into the flag to store.
 */
#include "features/editor/application/timeline_tiles.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tessaro;

namespace {

SegmentPtr piece(std::int64_t ms, double speed = 1, double volume = 1) {
    return Segment::make({.src = "a", .start = 0, .end = fromMs(ms), .speed = speed, .volume = volume});
}

// The transition sits on the clip before its cut.
SegmentPtr withTr(SegmentPtr s, std::int64_t d) { return s->withTransition(ClipTransition{"fade", d}); }

LayerPtr layerJson(const Json& j) { return Layer::fromJson(j); }

}  // namespace

TEST(TimelineTileLook, HandleWidthAndThresholds) {
    // The wanted handle width holds while the tile is wide enough; a 10 px tile gets 4 and a 5 px
    // tile 3.
    const std::tuple<double, double, double> hs[] = {{9, 10, 4}, {9, 300, 9}, {12, 5, 3}, {6, 40, 6}};
    for (const auto& [hw, w, want] : hs) EXPECT_DOUBLE_EQ(tileHandleWidth(hw, w), want) << w;

    // The clip is silent, yet at 10 px the mute mark is dropped along with title and grips.
    const auto narrow = segmentTileLook(*piece(1000, 1, 0), 10, 56, 9, 2, 0, true);
    EXPECT_FALSE(narrow.title);
    EXPECT_FALSE(narrow.muteMark);
    EXPECT_FALSE(narrow.grips);

    // 100 of the 200 px are scrolled away, so the text starts 5 px into the rest, at 105, and
    // stays in view.
    const auto hidden = segmentTileLook(*piece(1000, 2, 0), 200, 56, 9, 0, 100, true);
    EXPECT_DOUBLE_EQ(hidden.visibleW, 100);
    EXPECT_DOUBLE_EQ(hidden.textLeft, 105);
    EXPECT_TRUE(hidden.title);
    EXPECT_TRUE(hidden.length);
    EXPECT_TRUE(hidden.muteMark);
    EXPECT_EQ(hidden.speedBadge, "» 2×");
    EXPECT_DOUBLE_EQ(hidden.waveStrip, 16);
    // The wave strip goes when the tile is too low: 16 px at height 56, none at 43.
    EXPECT_DOUBLE_EQ(segmentTileLook(*piece(1000), 200, 43, 9, 0, 0, true).waveStrip, 0);
    EXPECT_DOUBLE_EQ(segmentTileLook(*piece(1000), 200, 44, 9, 1, 0, true).textLeft, 14);
}

TEST(TimelineTileLook, SpeedBadges) {
    // Whole speeds are written without decimals, others with two.
    const std::tuple<double, std::optional<std::string>> cases[] = {
        {1, std::nullopt}, {2, "» 2×"}, {1.5, "» 1.50×"}, {0.5, "◐ 0.50×"}, {0.25, "◐ 0.25×"}, {3, "» 3×"}};
    for (const auto& [speed, want] : cases) EXPECT_EQ(speedBadgeText(speed), want) << speed;
}

TEST(TimelineTileLook, FilmstripSlotsFromTheTileStart) {
    // A frame is 56 * 16 / 9 = 99.56 px wide, so 300 px need a fourth slot. Each shows the source
    // time at its middle: 49.78 px at 60 px/s is 830 ms.
    const auto plan = planFilmstrip(300, 56, 16.0 / 9, 60, 0, 1, 0, 300);
    EXPECT_NEAR(plan.thumbW, 99.5556, 1e-3);
    ASSERT_EQ(plan.thumbs.size(), 4u);
    const std::int64_t want[] = {830, 2489, 4148, 5807};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(plan.thumbs[std::size_t(i)].sourceMs, want[i]) << i;

    // A clip a million pixels wide scrolled far in: slots where the view is,
    // numbered from the tile's start, never more than 400.
    const auto far = planFilmstrip(1e6, 56, 16.0 / 9, 600, 1000, 2, 500000, 501600);
    ASSERT_FALSE(far.thumbs.empty());
    // 500000 / 99.56 gives slot 5022. Counting from the tile's start lets a slot keep its frame
    // while the view scrolls.
    EXPECT_EQ(far.thumbs.front().index, int(std::floor(500000 / far.thumbW)));
    EXPECT_LE(far.thumbs.front().x, 500000);
    EXPECT_GE(far.thumbs.back().x + far.thumbW, 501600);
    EXPECT_EQ(far.thumbs.front().sourceMs,
              1000 + std::llround((far.thumbs.front().index + 0.5) * far.thumbW / 600 * 1000 * 2));
    EXPECT_EQ(planFilmstrip(1e7, 56, 16.0 / 9, 600, 0, 1, 0, 1e7).thumbs.size(), 400u);
    // A square frame of height 10 would be 10 px wide; it is widened to 24.
    EXPECT_DOUBLE_EQ(planFilmstrip(300, 10, 1, 60, 0, 1, 0, 300).thumbW, 24);
}

TEST(TimelineTileLook, LayerBars) {
    const auto text = layerJson({{"id", "t"}, {"type", "text"}, {"text", "Hello\nworld"}, {"s", 0}, {"e", 2000},
                                 {"kf", Json::array({Json{{"t", 0}}, Json{{"t", 1000}}, Json{{"t", 2000}}})}});
    EXPECT_EQ(layerBarName(*text), "Hello world");
    EXPECT_EQ(std::string(layerKindLook(*text).icon), "title");
    // Two 6 px handles leave 28 of the 40 px, under the 34 that the content needs.
    const auto look = layerBarLook(*text, 40, 6, 2);
    EXPECT_FALSE(look.content) << "40 < 34 + 12";
    EXPECT_TRUE(look.ticks);
    EXPECT_TRUE(look.grips);
    // A tick stands at the keyframe's share of the length: 1000 of 2000 ms on a 200 px bar is 100.
    EXPECT_EQ(keyframeTickXs(*text, 200), (std::vector<double>{0, 100, 200}));

    auto openEnded = [&](std::int64_t end) {
        return layerJson({{"id", "t"}, {"type", "text"}, {"s", 0}, {"e", end}, {"kf", Json::array({Json{{"t", 0}}})}});
    };
    // A length of 86400000 ms, 24 hours, counts as open-ended and gets no ticks; one millisecond
    // less still does.
    EXPECT_FALSE(layerBarLook(*openEnded(86400000), 200, 6, 0).ticks);
    EXPECT_TRUE(layerBarLook(*openEnded(86399999), 200, 6, 0).ticks);

    const auto suggested = layerJson({{"id", "s"}, {"type", "audio"}, {"role", "sfx"}, {"auto", "whoosh"},
                                      {"s", 0}, {"e", 1000}});
    EXPECT_TRUE(layerBarDimmed(*suggested));
    EXPECT_EQ(std::string(layerKindLook(*suggested).icon), "graphic_eq");
    EXPECT_EQ(layerBarName(*suggested), "Audio");
    const auto img = layerJson({{"id", "i"}, {"type", "image"}, {"path", "/x/y/pic.png"}, {"name", "Logo"}});
    EXPECT_EQ(layerKindLook(*img).fallbackName, "pic.png");
    // A given name wins over the file name taken from the path.
    EXPECT_EQ(layerBarName(*img), "Logo");
}

TEST(TimelineTransitionBlocks, SizingTextAndCulling) {
    const Timeline tl({withTr(piece(4000), 600), withTr(piece(4000), 100), piece(4000)});
    const auto tracks = TrackLayout::of({}, {});
    TimelineViewport vp;
    vp.zoom = 60;
    const LayerList none;
    const TimelineDropScene scene{tl, tracks, vp, none};
    const auto blocks = transitionBlocks(scene, {.originX = 0, .viewW = 2000, .mainTop = 30, .mainH = 56});
    ASSERT_EQ(blocks.size(), 2u);
    // 600 ms at 60 px/s is 36 px. The second block's 100 ms would be 6 px; it is widened to 16 and
    // drawn without text.
    EXPECT_DOUBLE_EQ(blocks[0].rect.width(), 36);
    EXPECT_DOUBLE_EQ(blocks[0].rect.center().x(), 240);
    EXPECT_EQ(blocks[0].text, "0.6 s");
    EXPECT_EQ(blocks[0].key(), "tr-block-0");
    EXPECT_DOUBLE_EQ(blocks[1].rect.width(), 16);
    EXPECT_EQ(blocks[1].text, std::nullopt);
    EXPECT_DOUBLE_EQ(blocks[0].handle(1, true).width(), 14);

    // Scrolled behind the header by more than half its width plus 4.
    const auto culled = transitionBlocks(scene, {.originX = 148 - 240 - 18 - 4.5, .viewW = 2000, .headerW = 148});
    // The origin puts the first block's right edge at 143.5, just left of 148 - 4. The second is
    // 240 px further on and keeps its cut number.
    ASSERT_EQ(culled.size(), 1u);
    EXPECT_EQ(culled[0].cut, 1u);
    // trMs replaces the stored 600 ms for the block at trCut, without the clip having changed.
    const auto live = transitionBlocks(scene, {.viewW = 2000, .trCut = 0, .trMs = 1200});
    EXPECT_EQ(live[0].ms, 1200);
    EXPECT_TRUE(live[0].selected);
}

TEST(TimelineTransitionBlocks, LengthDrag) {
    const Timeline tl({piece(1500), withTr(piece(900), 600), piece(4000)});
    const auto tracks = TrackLayout::of({}, {});
    TimelineViewport vp;
    const LayerList none;
    const TimelineLibraryDrop drop(TimelineDropScene{tl, tracks, vp, none});
    // Twice the shorter neighbour, 2 * 900. Clip 2 is the last and gets the upper limit.
    EXPECT_EQ(drop.maxTransitionMs(0), 1800);
    EXPECT_EQ(drop.maxTransitionMs(2), 4000);

    TransitionLengthDrag right(0, 600, 4000);
    // 30 px at 60 px/s is 500 ms. The block stays centred on its cut, so moving one edge changes
    // the length twice over: 600 + 2 * 500 = 1600.
    auto s = right.move(30, +1, 60);
    EXPECT_TRUE(s.editStart);
    EXPECT_EQ(s.ms, 1600);
    s = right.move(0.001, +1, 60);
    EXPECT_EQ(s.ms, std::nullopt) << "an unchanged rounded length reports nothing";
    EXPECT_FALSE(right.move(1, +1, 60).editStart) << "one undo step for the whole drag";

    TransitionLengthDrag left(0, 1600, 4000);
    EXPECT_EQ(left.move(30, -1, 60).ms, 600);
    TransitionLengthDrag capped(0, 600, drop.maxTransitionMs(0));
    EXPECT_EQ(capped.move(1000, +1, 60).ms, 1800);
    // The move counts from the held 1800, not from the raw sum, which would come back to 600.
    // Turning round after an overshoot therefore acts at once, down to the least length of 200.
    EXPECT_EQ(capped.move(-1000, +1, 60).ms, 200);

    TransitionLengthDrag still(0, 600, 4000);
    EXPECT_FALSE(still.move(0, +1, 60).editStart) << "a grab without movement opens no undo step";
    EXPECT_FALSE(still.changed());
    EXPECT_EQ(still.move(std::nan(""), +1, 60).ms, std::nullopt);
}

TEST(TimelineScrollbarGeometry, ThumbAndFractions) {
    const QRectF box(148, 0, 1000, 7);
    // 6 px stay free at each end, so the track runs from 154. The position can reach 1 - 0.5, so
    // 0.25 is halfway along the 494 px the thumb can travel.
    const auto half = scrollbarGeometry(box, 0.25, 0.5, false);
    ASSERT_TRUE(half);
    EXPECT_DOUBLE_EQ(half->track.width(), 988);
    EXPECT_DOUBLE_EQ(half->thumb.width(), 494);
    EXPECT_DOUBLE_EQ(half->thumb.left(), 154 + 494 * 0.5);
    EXPECT_DOUBLE_EQ(half->thumb.height(), 3);
    // 0.1 % of the track would be under 1 px; the thumb is held at 18, even in the 4 px box below.
    EXPECT_DOUBLE_EQ(scrollbarGeometry(box, 0.9, 0.001, true)->thumb.width(), 18);
    EXPECT_DOUBLE_EQ(scrollbarGeometry(box, 0.9, 0.001, true)->thumb.height(), 6);
    // With more than the whole content visible there is no way to travel, so the thumb rests at
    // the track's start.
    EXPECT_DOUBLE_EQ(scrollbarGeometry(box, 0.7, 1.5, false)->thumb.left(), 154);
    EXPECT_EQ(scrollbarGeometry(box, std::nan(""), 0.5, false), std::nullopt);
    EXPECT_DOUBLE_EQ(scrollbarGeometry(QRectF(0, 0, 4, 7), 0.5, 0.5, false)->thumb.width(), 18);

    EXPECT_EQ(scrollbarFractions(100, 0, 0), std::nullopt);
    // Both are shares of a 2000 px span, 500 / 2000 and 1000 / 2000, not of the 1500 passed in.
    EXPECT_EQ(scrollbarFractions(500, 1500, 1000), (std::pair<double, double>{0.25, 0.5}));
}

TEST(TimelineScrollbarGeometry, ShownOnlyForWideContentAndSplitsThumbFromTrack) {
    // A 1148-wide view with a 148 header leaves 1000 for the bar along the bottom 7 pixels.
    EXPECT_EQ(TimelineScrollbar::of(148, QSizeF(1148, 300), 0, 1000), std::nullopt) << "content that fits";
    const auto bar = TimelineScrollbar::of(148, QSizeF(1148, 300), 500, 1500);
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->box, QRectF(148, 293, 1000, 7));
    EXPECT_DOUBLE_EQ(bar->position, 0.25);
    EXPECT_DOUBLE_EQ(bar->visible, 0.5);
    // The thumb runs from 148 + 250 to 148 + 750; elsewhere a press jumps.
    EXPECT_TRUE(bar->onThumb(398));
    // Presses are judged on the full box without the 6 px ends, so this thumb starts at 398 while
    // the drawn one starts at 401. Both edges belong to it.
    EXPECT_TRUE(bar->onThumb(898));
    EXPECT_FALSE(bar->onThumb(397));
    EXPECT_FALSE(bar->onThumb(899));
    EXPECT_DOUBLE_EQ(bar->fractionAt(148 + 900), 0.9);
}

#include "features/editor/application/timeline_headers.h"

TEST(TimelineHeaderRows, AggregatedStateAndInverseTaps) {
    auto laneSpecOf = [](std::string id, std::string kind, bool hidden = false, bool muted = false) {
        return std::make_shared<const TrackSpec>(
            TrackSpec{.id = std::move(id), .kind = std::move(kind), .hidden = hidden, .muted = muted});
    };
    auto hiddenLayer = [](std::string id, std::string track, std::string type) {
        Json j{{"id", id}, {"type", type}, {"s", 0}, {"e", 1000}, {"track", track}, {"hidden", true}, {"locked", true}};
        if (type == "audio") j["role"] = "music";
        return Layer::fromJson(j);
    };
    const auto v = laneSpecOf("v", "visual");
    const auto au = laneSpecOf("au", "audio", true);
    const auto empty = laneSpecOf("e", "visual");
    const auto tracks = TrackLayout::of({v, au, empty}, {hiddenLayer("a", "v", "text"), hiddenLayer("b", "au", "audio")});

    const auto vRow = laneRow(tracks, *v, "V");
    // The lane's own flags are off; the row reads hidden and locked because its layer is.
    EXPECT_TRUE(vRow.hidden);
    EXPECT_TRUE(vRow.locked);
    EXPECT_FALSE(vRow.muted);
    const auto auRow = laneRow(tracks, *au, "A");
    EXPECT_FALSE(auRow.hidden) << "an audio lane is never hidden";
    // On an audio lane the hidden state is shown as muted, though the lane's muted flag is off.
    EXPECT_TRUE(auRow.muted);
    EXPECT_FALSE(laneRow(tracks, *empty, "E").locked) << "a lane without layers";

    const auto vButtons = headerButtons(vRow, QRectF(0, 0, 148, 22));
    ASSERT_EQ(vButtons.size(), 3u);
    EXPECT_EQ(vButtons[1].which, HeaderSwitch::hide);
    // The middle button goes by kind: hide on a visual lane, mute on an audio one.
    EXPECT_EQ(headerButtons(auRow, QRectF(0, 0, 148, 22))[1].which, HeaderSwitch::mute);
    EXPECT_DOUBLE_EQ(vButtons[2].rect.right(), 144);
    EXPECT_TRUE(vButtons[2].accent);

    // Shown hidden through its layers, but the lane's own flag is off: the tap hides the lane.
    EXPECT_EQ(headerSwitchPatch(*v, HeaderSwitch::hide).hidden, true);
    // The patch inverts the lane's own flag, not the state the row shows. This row already reads
    // muted, but its flag is off, so the tap turns it on.
    EXPECT_EQ(headerSwitchPatch(*au, HeaderSwitch::mute).muted, true);
    EXPECT_EQ(headerSwitchPatch(*laneSpecOf("m", "audio", false, true), HeaderSwitch::mute).muted, false);

    EXPECT_FALSE(mainTrackMuted(Timeline()));
    // The gap is passed over, so the one silent clip decides. A timeline without clips does not
    // count as muted.
    EXPECT_TRUE(mainTrackMuted(Timeline({Segment::gap(fromMs(1000)), piece(1000, 1, 0)})));
    EXPECT_FALSE(mainTrackMuted(Timeline({piece(1000)})));
}
