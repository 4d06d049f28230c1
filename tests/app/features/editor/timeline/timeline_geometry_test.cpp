/*
 * Pins the numbers that turn a timeline into pixels and back. Layers are packed into rows, the row
 * counts feed the vertical layout of lanes, main track and captions, and hit tests such as laneAt
 * read that layout. The horizontal axis stands apart: it is built from the clips and a zoom in
 * px/s.
 */
#include "features/editor/application/timeline_geometry.h"

#include <gtest/gtest.h>

namespace timeline_geometry_test {

using namespace tessaro;

namespace {

LayerPtr textOn(const std::string& id, std::int64_t s, std::int64_t e, const std::string& track = "t1") {
    return Layer::fromJson(Json{{"id", id}, {"type", "text"}, {"s", s}, {"e", e}, {"track", track}});
}

TrackSpecPtr lane(std::string id, std::string kind = "visual") {
    return std::make_shared<const TrackSpec>(TrackSpec{.id = std::move(id), .kind = std::move(kind)});
}

SegmentPtr clip(std::int64_t ms, bool enabled = true, double speed = 1) {
    return Segment::make({.src = "a", .start = 0, .end = fromMs(ms), .enabled = enabled, .speed = speed});
}

// Row of each layer id after packing.
std::map<std::string, int> rowsById(const std::vector<LaneItem>& items) {
    // Keyed by id so that a case can list its rows in input order, whatever order the packing
    // returns.
    std::map<std::string, int> out;
    for (const auto& i : items) out[i.layer->id()] = i.row;
    return out;
}

}  // namespace

TEST(TimelineLanePacking, RowsFollowTheOccupiedEnd) {
    struct Case {
        const char* name;
        std::int64_t limit;
        std::vector<std::tuple<std::int64_t, std::int64_t>> layers;
        std::vector<int> rows;
    };
    // A layer blocks its row up to its end or the limit, whichever is earlier, but for at least
    // 100 ms. With limit 5000, one starting at 4990 blocks until 5090. In the last case the layer
    // from 3000 is placed last, in row 1, free since 2500.
    const Case cases[] = {
        {"touching share a row", 100000, {{0, 1000}, {1000, 2000}}, {0, 0}},
        {"overlap by one ms", 100000, {{0, 1000}, {999, 2000}}, {0, 1}},
        {"past the end blocks only to the end", 5000, {{4000, 9000}, {5000, 6000}}, {0, 0}},
        {"past the end blocks 100 ms past its start", 5000, {{4990, 9000}, {5089, 6000}}, {0, 1}},
        {"and frees the row after that", 5000, {{4990, 9000}, {5090, 6000}}, {0, 0}},
        {"sorted by start, lowest free row", 100000, {{3000, 4000}, {0, 5000}, {500, 2000}, {2000, 2500}},
         {1, 0, 1, 1}},
    };
    for (const auto& c : cases) {
        LayerList layers;
        for (std::size_t i = 0; i < c.layers.size(); ++i) {
            layers.push_back(textOn("L" + std::to_string(i), std::get<0>(c.layers[i]), std::get<1>(c.layers[i])));
        }
        const auto tracks = TrackLayout::of({lane("t1")}, layers);
        const auto rows = rowsById(laneLayout(c.limit, tracks));
        for (std::size_t i = 0; i < c.layers.size(); ++i) {
            EXPECT_EQ(rows.at("L" + std::to_string(i)), c.rows[i]) << c.name << " L" << i;
        }
    }
}

TEST(TimelineLanePacking, EmptyDefaultLanesAreHiddenUserLanesKeepARow) {
    const auto tracks = TrackLayout::of({lane("music", "audio"), lane("mine"), lane("t1")},
                                        {textOn("a", 0, 1000), textOn("b", 500, 1500)});
    const auto rows = rowsOf(laneLayout(10000, tracks), tracks);
    const int music = tracks.rankOf("music"), mine = tracks.rankOf("mine"), t1 = tracks.rankOf("t1");
    // Neither music nor mine holds a layer, yet music has no entry at all, so a lookup by rank
    // must allow for a missing lane.
    EXPECT_EQ(rows.count(music), 0u);
    EXPECT_EQ(rows.at(mine), 1);
    EXPECT_EQ(rows.at(t1), 2);
}

TEST(TimelineGeoBuild, MainTrackHeightClampsAndEmptyProjectHeight) {
    const auto tracks = TrackLayout::of({}, {});
    // The main track is 2.2 rows high, held within 44 to 60: 14 gives 30.8 and becomes 44, 44
    // gives 96.8 and becomes 60.
    const std::tuple<double, double> cases[] = {{22, 48.4}, {14, 44}, {44, 60}};
    for (const auto& [rowH, mainH] : cases) {
        const auto g = TimelineGeo::build(true, false, {}, tracks, true, rowH, 30);
        EXPECT_NEAR(g.mainH, mainH, 1e-9) << rowH;
        EXPECT_DOUBLE_EQ(g.mainTop, 8);
        EXPECT_DOUBLE_EQ(g.height, g.mainTop + g.mainH + 4 + 10 + 30);
        EXPECT_DOUBLE_EQ(g.headerW, 148);
        EXPECT_DOUBLE_EQ(g.rulerH, 22);
    }
    const auto c = TimelineGeo::build(false, false, {}, tracks, true, 22);
    EXPECT_DOUBLE_EQ(c.captionH, 22);  // reserved even without captions
    EXPECT_DOUBLE_EQ(c.height, 150);
    // Without the free layout there is no header column, so x conversions need headerW from the
    // geometry, not a fixed 148.
    EXPECT_DOUBLE_EQ(c.headerW, 0);
}

TEST(TimelineGeoBuild, FreeLayoutPutsVisualLanesAboveAndAudioBelow) {
    LayerList layers{textOn("a", 0, 1000, "v"), textOn("b", 0, 1000, "v")};
    const auto tracks = TrackLayout::of({lane("v"), lane("au", "audio"), lane("fx", "effect")}, layers);
    const auto rows = rowsOf(laneLayout(10000, tracks), tracks);
    const int v = tracks.rankOf("v"), au = tracks.rankOf("au"), fx = tracks.rankOf("fx");

    // The two layers on v overlap and take two rows. From the top: v 38 to 78, fx 78 to 98, main
    // 102 to 146, captions 150 to 172, au from 176. Placement goes by kind, so fx is above main
    // although au precedes it in the list.
    const auto g = TimelineGeo::build(true, true, rows, tracks, false, 20);
    EXPECT_DOUBLE_EQ(*g.topOf(v), 38);
    EXPECT_DOUBLE_EQ(*g.topOf(fx), 78);
    EXPECT_DOUBLE_EQ(g.mainTop, 102);  // 38 + 3 rows + 4
    EXPECT_DOUBLE_EQ(g.captionTop, 102 + 44 + 4);
    EXPECT_DOUBLE_EQ(*g.topOf(au), 150 + 26);
    EXPECT_DOUBLE_EQ(g.height, 176 + 20 + 10);
    EXPECT_EQ(g.laneAt(39), v);
    // A lane owns its top edge but not its bottom one.
    EXPECT_EQ(g.laneAt(77.9), v);
    EXPECT_EQ(g.laneAt(78), fx);
    EXPECT_EQ(g.laneAt(120), std::nullopt);
    EXPECT_DOUBLE_EQ(g.laneBottom(v), 78);
    EXPECT_DOUBLE_EQ(g.laneY(v, 1), 58);
    EXPECT_DOUBLE_EQ(g.laneY(99, 2), 102 + 44 + 6 + 40);  // a lane without a place
    // An insert position past the last lane has no top of its own and takes the bottom of lane 2.
    EXPECT_DOUBLE_EQ(g.rankY(3, tracks), g.laneBottom(2));
    EXPECT_DOUBLE_EQ(g.rankY(v, tracks), 38);

    const auto first = TimelineGeo::build(true, false, rows, tracks, true, 20);
    EXPECT_DOUBLE_EQ(first.mainTop, 38);
    EXPECT_DOUBLE_EQ(*first.topOf(v), 38 + 44 + 4);

    // Here the lanes share one stack whatever their kind: 2 + 1 + 1 rows from 118.
    const auto centred = TimelineGeo::build(false, true, rows, tracks, false, 20);
    EXPECT_DOUBLE_EQ(*centred.topOf(tracks.rankOf("v")), 118);
    EXPECT_DOUBLE_EQ(centred.height, 118 + 4 * 20 + 6);
}

TEST(TimelineHeightFor, FreeAndCentred) {
    const LayerList layers{textOn("a", 0, 1000), textOn("b", 0, 1000)};
    const auto tracks = TrackLayout::of({lane("t1")}, layers);
    EXPECT_DOUBLE_EQ(timelineHeightFor(layers, 100, 22, {.tracks = tracks}), 2 * 22 + 124);
    EXPECT_DOUBLE_EQ(timelineHeightFor({}, 100, 22), 100);
    EXPECT_DOUBLE_EQ(timelineHeightFor(layers, 10, 22, {.free = true, .tracks = tracks}),
                     38 + 48.4 + 4 + 44 + 10);
}

TEST(TimelineAxisMapping, SlotsAndBothDirections) {
    // 2 s enabled, 2 s disabled, 1 s at speed 2 (0.5 s out), 1.5 s.
    const Timeline tl({clip(2000), clip(2000, false), clip(1000, true, 2), clip(1500)});
    // The slots are 0 to 200, 200 to 400 for the disabled clip, 400 to 450 and 450 to 600. A
    // disabled clip keeps its width but takes no output time, so 4 s of output spread over 600 px.
    const TimelineAxis axis(tl, 100);
    const auto laid = axis.layout();
    ASSERT_EQ(laid.size(), 4u);
    EXPECT_EQ(laid[1], (SegmentSlot{1, 200, 200}));
    EXPECT_EQ(laid[2], (SegmentSlot{2, 400, 50}));
    EXPECT_DOUBLE_EQ(axis.contentW(), 600);

    // 2000 ms jumps over the disabled slot to 400. Past the 4000 ms end the position runs on at
    // the zoom.
    const std::tuple<std::int64_t, double> toX[] = {
        {0, 0}, {1999, 199.9}, {2000, 400}, {2250, 425}, {2500, 450}, {4000, 600}, {5000, 700}};
    for (const auto& [ms, x] : toX) EXPECT_NEAR(axis.xForOutput(fromMs(ms)), x, 1e-9) << ms;
    // Whole milliseconds, truncated.
    EXPECT_NEAR(axis.xForOutput(1999), 0.1, 1e-9);

    // Not an exact inverse: x is rounded to the nearest millisecond, the disabled slot gives 2000
    // throughout, and x past the end stops at 4000.
    const std::tuple<double, std::int64_t> toT[] = {
        {0, 0}, {150.04, 1500}, {150.06, 1501}, {250, 2000}, {399, 2000}, {400, 2000}, {425, 2250}, {9999, 4000}};
    for (const auto& [x, ms] : toT) EXPECT_EQ(axis.outputForX(x), fromMs(ms)) << x;

    EXPECT_EQ(axis.timeAtLocal(100, 148, true), 0);
    EXPECT_EQ(axis.timeAtLocal(148 + 700, 148, true), fromMs(4000));
    EXPECT_NEAR(axis.xMs(4500), 650, 1e-9);
    EXPECT_NEAR(axis.xMs(1000), 100, 1e-9);
}

TEST(TimelineAxisMapping, CaptionBlocks) {
    // Source 1000 to 5000 plays at output 0 to 4000, so output time is source time less 1000.
    const Timeline tl({Segment::make({.src = "a", .start = fromMs(1000), .end = fromMs(5000)})});
    const TimelineAxis axis(tl, 100);
    auto word = [](std::string src, std::int64_t s, std::int64_t e) {
        return makeCaptionWord({.sourceId = std::move(src), .text = "w", .start = fromMs(s), .end = fromMs(e)});
    };
    const std::vector<CaptionLine> blocks{
        CaptionLine({word("a", 2000, 2500)}),
        CaptionLine({word("b", 2000, 2500)}),       // not on the main track
        CaptionLine({word("a", 4900, 7000)}),       // end beyond the clip
        CaptionLine({word("a", 3000, 3010)})};      // short: at least 100 ms
    ASSERT_EQ(axis.captionOutMs(blocks[0]), (std::pair<std::int64_t, std::int64_t>{1000, 1500}));
    EXPECT_EQ(axis.captionOutMs(blocks[1]), std::nullopt);
    // The end at 7000 lies outside the clip, so the block gets 300 ms from its start and runs past
    // the track's 4000 ms.
    EXPECT_EQ(axis.captionOutMs(blocks[2]), (std::pair<std::int64_t, std::int64_t>{3900, 4200}));
    EXPECT_EQ(axis.captionOutMs(blocks[3]), (std::pair<std::int64_t, std::int64_t>{2000, 2100}));
    const auto spans = axis.captionLayout(blocks, 10);
    ASSERT_EQ(spans.size(), 3u);
    // index counts in the blocks passed in, so the skipped second block leaves a hole.
    EXPECT_EQ(spans[1].index, 2u);
    EXPECT_NEAR(spans[0].x1, 110, 1e-9);
    EXPECT_NEAR(spans[0].x2, 160, 1e-9);
}

}  // namespace timeline_geometry_test
