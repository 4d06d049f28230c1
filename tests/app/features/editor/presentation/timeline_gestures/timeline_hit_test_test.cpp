/*
 * Checks which part of a timeline lies under a pointer position, down to the pixel where a hit
 * turns into a miss. Each test fills a Rig, derives an axis from its timeline and zoom, and asks a
 * TimelineHitTester about points built with the Rig's coordinate helpers. Answers pair an item
 * with a part number, or are a bare number for the work area. Inputs that add a row, such as
 * captions, need layout() before the tester is built, while the selection may change afterwards
 * because the tester sees it live.
 */
#include "timeline_rig.h"

#include <gtest/gtest.h>

using namespace timeline_rig;

namespace {

TEST(TimelineHitTest, EdgeReachAndDirectGrabByPointerKind) {
    struct Case {
        PointerKind kind;
        bool selected;
        double d;  // px right of clip 0's end edge, outside the clip
        bool found;
    };
    // The touch, stylus and mouse pairs straddle a limit that still counts as a hit: 22 px, 10 px
    // and 8 px are found, half a pixel more is not. Trackpad and unknown are checked only on the
    // accepting side.
    const std::vector<Case> cases = {
        {PointerKind::touch, true, 22, true},     {PointerKind::touch, true, 22.5, false},
        {PointerKind::touch, false, 1, false},    // unselected edges are never found on touch
        {PointerKind::stylus, false, 10, true},   {PointerKind::stylus, false, 10.5, false},
        {PointerKind::mouse, false, 8, true},     {PointerKind::mouse, false, 8.5, false},
        {PointerKind::trackpad, false, 8, true},  {PointerKind::unknown, false, 22, true},
    };
    for (const Case& c : cases) {
        // A gap follows the clip, so no second clip brings an edge of its own to the same spot.
        Rig r({clip(4000), gapOf(2000)});
        if (c.selected) r.in.selectedSegment = 0;
        const TimelineAxis axis(r.in.timeline, r.vp.zoom);
        const TimelineHitTester hit(r.in, r.vp.geo, axis, r.items, c.kind);
        const auto e = hit.segEdgeAt({r.msX(4000) + c.d, r.mainY()}, r.vx(0));
        EXPECT_EQ(e.has_value(), c.found) << tk::input::pointerKindName(c.kind) << " " << c.d;
        if (e && c.found) {
            // The first number is the clip index, the second the edge: 4 is a start edge and 5 an
            // end edge.
            EXPECT_EQ(*e, (TimelineEdgeHit{0, 5}));
        }
    }
}

TEST(TimelineHitTest, AtACutThePointerSideWinsAndTheCutItselfIsTheEarlierEnd) {
    Rig r({clip(4000), clip(4000)});
    const TimelineAxis axis(r.in.timeline, r.vp.zoom);
    const TimelineHitTester hit(r.in, r.vp.geo, axis, r.items, PointerKind::mouse);
    const double cut = r.msX(4000);
    EXPECT_EQ(hit.segEdgeAt({cut + 1, r.mainY()}, r.vx(0)), (TimelineEdgeHit{1, 4}));
    EXPECT_EQ(hit.segEdgeAt({cut - 1, r.mainY()}, r.vx(0)), (TimelineEdgeHit{0, 5}));
    EXPECT_EQ(hit.segEdgeAt({cut, r.mainY()}, r.vx(0)), (TimelineEdgeHit{0, 5}));
    // The selected clip is searched first: its farther edge wins.
    r.in.selectedSegment = 1;
    // The pointer is 3 px inside clip 0, yet the start edge of clip 1 is returned. The tester is
    // not rebuilt after the selection changes.
    EXPECT_EQ(hit.segEdgeAt({cut - 3, r.mainY()}, r.vx(0)), (TimelineEdgeHit{1, 4}));
}

TEST(TimelineHitTest, BarsTouchingEdgesBodyPadAndLockedBodies) {
    // Bars a and b meet at 2000 ms on the same track, so both have an edge at the joint; c is
    // locked and stands apart.
    Rig r({clip(10000)}, {layer("a", 1000, 2000), layer("b", 2000, 3000), layer("c", 5000, 6000, "text", true)});
    const TimelineAxis axis(r.in.timeline, r.vp.zoom);
    const TimelineHitTester hit(r.in, r.vp.geo, axis, r.items, PointerKind::mouse);
    const auto& items = r.items;
    ASSERT_EQ(items.size(), 3u);
    const QRectF ra = hit.barRect(items[0], r.vx(0));
    const double y = ra.center().y();
    const double joint = r.msX(2000);
    // Packs a hit into one string, layer id then part: 1 is the body, 2 the start edge, 3 the end
    // edge. "a3" is thus the end of a.
    auto barAt = [&](double x, bool edges = true) {
        const auto h = hit.hitBar({x, y}, r.vx(0), edges);
        return h ? h->item->layer->id() + std::to_string(h->part) : std::string("none");
    };
    EXPECT_EQ(barAt(joint - 0.5), "a3");  // inside a
    EXPECT_EQ(barAt(joint + 0.5), "b2");  // inside b
    EXPECT_EQ(barAt(r.msX(1500)), "a1");
    // Edges are switched off here, so the answer depends on the body and its pad alone.
    EXPECT_EQ(barAt(ra.left() - 4 + 0.01, false), "a1");  // within the 4 px body pad
    EXPECT_EQ(barAt(ra.left() - 4.5, false), "none");
    // Locked bars give no edges but are found by body.
    EXPECT_EQ(barAt(r.msX(5000) + 1), "c1");
    r.in.selectedLayer = "b";
    EXPECT_EQ(barAt(joint - 3), "b2");  // the selected layer's edge wins outright
}

TEST(TimelineHitTest, CaptionEdgesOnTouchAndTheSelectedBlockBias) {
    Rig r({clip(10000, "a")});
    r.in.captions = {captionBlock("a", 1000, 2000), captionBlock("a", 2000, 3000)};
    // The geometry reserves a caption row only when captions exist, so it is rebuilt before
    // captionTop is read.
    r.layout();
    const TimelineAxis axis(r.in.timeline, r.vp.zoom);
    const TimelineHitTester hit(r.in, r.vp.geo, axis, r.items, PointerKind::touch);
    const double y = r.vp.geo.captionTop + 5;
    // Any block's edges, also unselected, within 22 px on touch; the earlier wins a tie.
    EXPECT_EQ(hit.hitCaption({r.msX(2000), y}, r.vx(0)), (TimelineCaptionHit{0, 3}));
    EXPECT_EQ(hit.hitCaption({r.msX(1000) - 22, y}, r.vx(0)), (TimelineCaptionHit{0, 2}));
    EXPECT_EQ(hit.hitCaption({r.msX(2000) + 5, y}, r.vx(0)), (TimelineCaptionHit{0, 3}));
    r.in.selectedCaption = 1;
    EXPECT_EQ(hit.hitCaption({r.msX(2000) + 5, y}, r.vx(0)), (TimelineCaptionHit{1, 2}));
    // The selected block's start still wins 15 px inside its neighbour.
    EXPECT_EQ(hit.hitCaption({r.msX(2000) - 15, y}, r.vx(0)), (TimelineCaptionHit{1, 2}));
    EXPECT_EQ(hit.hitCaption({r.msX(1500), y}, r.vx(0), false), (TimelineCaptionHit{0, 1}));
}

TEST(TimelineHitTest, WorkAreaPartsAndCompositionEndHandle) {
    Rig r({clip(10000)});
    r.in.workArea = std::pair<std::int64_t, std::int64_t>{2000, 6000};
    r.in.compositionMs = 10000;
    const TimelineAxis axis(r.in.timeline, r.vp.zoom);
    const TimelineHitTester hit(r.in, r.vp.geo, axis, r.items, PointerKind::mouse);
    // The two heights pick different targets: the band just under the ruler holds the work area,
    // the ruler itself the composition end handle.
    const double band = r.vp.geo.rulerH + 5, ruler = 10;
    const double o = r.vx(0), ph = r.msX(0);
    EXPECT_EQ(hit.hitWorkArea({r.msX(4000), band}, o, ph), 15);
    // Points outside the area map to the nearer side: 1000 ms lies before the start and gives 16,
    // 8000 ms after the end gives 17.
    EXPECT_EQ(hit.hitWorkArea({r.msX(1000), band}, o, ph), 16);
    EXPECT_EQ(hit.hitWorkArea({r.msX(8000), band}, o, ph), 17);
    EXPECT_EQ(hit.hitWorkArea({r.msX(2000) + 7, band}, o, ph), 16);
    EXPECT_EQ(hit.hitWorkArea({r.msX(6000) - 7, band}, o, ph), 17);
    EXPECT_EQ(hit.hitWorkArea({r.msX(4000), r.vp.geo.rulerH + 12}, o, ph), std::nullopt);
    EXPECT_EQ(hit.hitWorkArea({r.msX(10000) + 5, ruler}, o, ph), 18);
    EXPECT_EQ(hit.hitWorkArea({r.msX(10000) + 6, ruler}, o, ph), std::nullopt);
    // Exactly on the handle, but the playhead is 3 px away and takes precedence, so no handle is
    // reported.
    EXPECT_EQ(hit.hitWorkArea({r.msX(10000), ruler}, o, r.msX(10000) + 3), std::nullopt);  // playhead there
}

TEST(TimelineHitTest, TimesPastTheEndStayReachable) {
    Rig r({clip(4000)});
    const TimelineAxis axis(r.in.timeline, r.vp.zoom);
    const TimelineHitTester hit(r.in, r.vp.geo, axis, r.items, PointerKind::mouse);
    // With the origin at 100, 270 px at 60 px/s is 4500 ms, half a second past the clip's end and
    // not clamped to it. Left of the origin the time is held at 0.
    EXPECT_EQ(hit.msAtLocal(100 + 240 + 30, 100), 4500);
    EXPECT_EQ(hit.msAtLocal(90, 100), 0);
}

}  // namespace
