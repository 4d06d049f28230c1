#include "timeline_rig.h"

#include <gtest/gtest.h>

using namespace timeline_rig;
using namespace std::chrono_literals;
using V = std::vector<std::string>;

namespace {

TEST(TimelineGesturesTest, StartOrderPicksTheKindForEachRegion) {
    auto make = [] {
        auto r = std::make_unique<Rig>(std::vector<SegmentPtr>{clip(4000), clip(4000)},
                                       LayerList{layer("a", 5000, 7000)});
        r->in.captions = {captionBlock("a", 1000, 2000)};
        r->in.workArea = std::pair<std::int64_t, std::int64_t>{1000, 3000};
        r->in.position = fromMs(6000);
        r->layout();
        return r;
    };
    struct Case {
        const char* what;
        std::function<QPointF(Rig&)> at;
        int kind;
        bool panning;
        Qt::KeyboardModifiers mods = Qt::NoModifier;
    };
    const std::vector<Case> cases = {
        {"lane header", [](Rig& r) { return QPointF(20, r.vp.geo.laneTop.at(0).second + 5); }, 8, false},
        {"header beside lanes", [](Rig& r) { return QPointF(20, r.vp.geo.rulerH + 2); }, 0, false},
        {"work-area band", [](Rig& r) { return QPointF(r.msX(2000), r.vp.geo.rulerH + 4); }, 15, false},
        {"ruler", [](Rig& r) { return QPointF(r.msX(500), 8); }, 10, false},
        {"caption body", [](Rig& r) { return QPointF(r.msX(1500), r.vp.geo.captionTop + 8); }, 12, false},
        {"clip end edge", [](Rig& r) { return QPointF(r.msX(8000) - 3, r.mainY()); }, 5, false},
        {"bar body", [](Rig& r) {
             return QPointF(r.msX(5800), r.vp.geo.laneY(r.items[0].track, 0) + 8);
         }, 1, false},
        {"playhead", [](Rig& r) { return QPointF(r.msX(6000) + 3, r.vp.geo.captionTop + r.vp.geo.captionH + 2); }, 9, false},
        {"clip body", [](Rig& r) { return QPointF(r.msX(2000), r.mainY()); }, 6, false},
        {"shift on nothing", [](Rig& r) { return QPointF(r.msX(9000), r.mainY()); }, 7, false, Qt::ShiftModifier},
        {"nothing", [](Rig& r) { return QPointF(r.msX(9000), r.mainY()); }, 0, true},
    };
    for (const Case& c : cases) {
        auto r = make();
        r->mods = c.mods;
        r->press(c.at(*r));
        EXPECT_EQ(r->kind(), c.kind) << c.what;
        EXPECT_EQ(r->g->state().panning, c.panning) << c.what;
    }
}

TEST(TimelineGesturesTest, TouchGrabsOnlySelectedClipsAndLayers) {
    Rig r({clip(4000), clip(4000)}, {layer("a", 1000, 3000)});
    const QPointF bar(r.msX(2000), r.vp.geo.laneY(r.items[0].track, 0) + 8);
    r.press(bar, PointerKind::touch);
    EXPECT_EQ(r.kind(), 0);  // unselected bar body on touch: falls through to a pan
    r.release();
    r.press({r.msX(2000), r.mainY()}, PointerKind::touch);
    EXPECT_EQ(r.kind(), 0);
    r.release();
    r.in.selectedLayer = "a";
    r.in.selectedSegment = 1;
    r.press(bar, PointerKind::touch);
    EXPECT_EQ(r.kind(), 1);
    r.release();
    r.press({r.msX(4000) + 20, r.mainY()}, PointerKind::touch);  // the selected clip's start, 20 px in
    EXPECT_EQ(r.kind(), 4);
    EXPECT_EQ(r.g->state().trimIndex, 1);
}

TEST(TimelineGesturesTest, ClipTrimScalesBySpeedClampsAndOpensOneUndoStepOnlyWhenItChanges) {
    {
        Rig r({clip(2000, "a", 2.0, 1000)});  // source 1000..5000 at speed 2: 2 s on the timeline
        r.in.sourceDuration = [](const std::string&) { return std::optional<Micros>(fromMs(10000)); };
        r.press({r.msX(2000) - 2, r.mainY()});
        r.dragBy(0.01);  // rounds to no change: nothing sent, no undo step yet
        EXPECT_EQ(r.take(), V{"selectSegment 0"});
        r.dragBy(59.99);  // 1 s of timeline travel moves the source edge 2 s
        r.dragBy(-30);
        r.release();
        EXPECT_EQ(r.take(), (V{"editStart", "trim 0 1000 7000", "trim 0 1000 6000"}));
        EXPECT_EQ(r.kind(), 0);
    }
    {
        Rig r({clip(3000, "a", 1.0, 500)});
        r.in.selectedSegment = 0;
        r.press({r.msX(0) + 2, r.mainY()});
        r.dragBy(-120);  // 2 s left: the source start stops at 0
        r.dragBy(600);   // far right: 100 ms before the end
        EXPECT_EQ(r.take(), (V{"editStart", "trim 0 0 3500", "trim 0 3400 3500"}));
    }
    {
        // The source length is unknown: the end stops at the out point it had.
        Rig r({clip(3000)});
        r.in.selectedSegment = 0;
        r.press({r.msX(3000) - 2, r.mainY()});
        r.dragBy(120);
        EXPECT_EQ(r.take(), V{});
        r.dragBy(-150.06);  // whole ms: 30.06 px at 60 px/s is 501 ms
        EXPECT_EQ(r.take(), (V{"editStart", "trim 0 0 2499"}));
        r.in.sourceDuration = [](const std::string&) { return std::optional<Micros>(fromMs(4000)); };
        r.dragBy(150);
        EXPECT_EQ(r.take(), V{"trim 0 0 4000"});
    }
}

TEST(TimelineGesturesTest, TrimAfterALeadingGapAppliesToTheClipBehindIt) {
    // With ripple off a start trim leaves a gap at the clip's old index; later steps follow the clip.
    Rig r({clip(3000)});
    r.in.selectedSegment = 0;
    r.press({r.msX(0) + 2, r.mainY()});
    r.dragBy(60);
    EXPECT_EQ(r.take(), (V{"editStart", "trim 0 1000 3000"}));
    r.in.timeline = Timeline({gapOf(1000), Segment::make({.src = "a", .start = fromMs(1000), .end = fromMs(3000)})});
    r.layout();
    r.dragBy(60);
    EXPECT_EQ(r.take(), V{"trim 1 2000 3000"});
    EXPECT_EQ(r.g->trimLabel(), "00:02.0  \u22121.0 s");  // 3 s before, 2 s now
}

TEST(TimelineGesturesTest, TrimLabelsShowNewLengthAndSignedChange) {
    EXPECT_EQ(timelineTrimLabel(3400, 2200), "00:03.4  +1.2 s");
    EXPECT_EQ(timelineTrimLabel(1500, 2000), "00:01.5  \u22120.5 s");
    EXPECT_EQ(timelineTrimLabel(2000, 2000), "00:02.0  +0.0 s");
}

TEST(TimelineGesturesTest, SecondFingerAbandonsATrimAndPinchesKeepingWhatWasTrimmed) {
    Rig r({clip(4000)});
    r.in.selectedSegment = 0;
    r.press({r.msX(4000) - 2, r.mainY()}, PointerKind::touch);
    r.dragBy(-60);
    EXPECT_EQ(r.take(), (V{"editStart", "trim 0 0 3000"}));
    r.dragTo(r.from, 2, 2.0);  // second finger, spread doubled
    EXPECT_EQ(r.kind(), 0);
    EXPECT_DOUBLE_EQ(r.vp.zoom, 120);
    r.release({2000, 0});
    EXPECT_TRUE(r.take().empty());
    EXPECT_FALSE(r.g->flinging());  // more than one pointer took part
}

TEST(TimelineGesturesTest, TrimSnapsToThePlayheadAndLayerEdges) {
    Rig r({clip(4000), clip(4000)}, {layer("a", 5300, 9000)});
    r.in.snap = true;
    r.in.position = fromMs(2900);
    r.in.selectedSegment = 0;
    r.in.sourceDuration = [](const std::string&) { return std::optional<Micros>(fromMs(60000)); };
    r.press({r.msX(4000) - 2, r.mainY()});
    r.dragBy(-62);  // proposed 2967; the playhead is 67 ms away, within 8 px (133 ms)
    EXPECT_EQ(r.take(), (V{"editStart", "trim 0 0 2900"}));
    EXPECT_EQ(r.g->state().snapAt, 2900);
    r.dragBy(62 + 70);  // proposed 5167: the layer's start at 5300 is 133 ms away
    EXPECT_EQ(r.take(), V{"trim 0 0 5300"});
    r.release();
    EXPECT_EQ(r.g->state().snapAt, std::nullopt);
    EXPECT_EQ(std::count(r.haptics.begin(), r.haptics.end(), HapticKind::selection), 2);
}

TEST(TimelineGesturesTest, MovePlanSnapsTheEndPicksTheSlotAndCommitsOnlyAfterTravel) {
    Rig r({clip(1000), clip(3000), clip(2000)});
    r.press({r.msX(500), r.mainY()});
    r.release();
    EXPECT_EQ(r.take(), V{"selectSegment 0"});  // released without travel: not moved
    r.in.selectedSegment = 0;
    r.press({r.msX(500), r.mainY()});
    r.dragBy(90);  // start at 1500: the middle of clip 1 counts as after it
    EXPECT_EQ(r.g->state().moveSlot, 2u);
    r.dragBy(-0.06);  // 1499: before it
    EXPECT_EQ(r.g->state().moveSlot, 1u);
    r.in.snap = true;
    r.dragBy(177.06 - 90);  // start 2950, end 3950: the end meets clip 2's start at 4000
    EXPECT_EQ(r.g->state().moveAt, 3000);
    EXPECT_EQ(r.g->state().snapAt, 4000);
    EXPECT_EQ(r.g->insertX(2), 240.0);
    r.release();
    EXPECT_EQ(r.take(), V{"move 0 3000"});
    EXPECT_EQ(r.g->state().moveSlot, std::nullopt);
}

TEST(TimelineGesturesTest, BarDragsClampToTheMainTrackAndCarryTheSelection) {
    Rig r({clip(10000)}, {layer("a", 1000, 3000), layer("b", 500, 1500, "image"), layer("c", 4000, 5000, "voice"),
                          layer("d", 6000, 7000, "text", true)});
    r.in.multiSelection = {"a", "b", "c", "d"};
    r.in.selectedLayer = "a";
    r.in.tracks = TrackLayout::of({std::make_shared<const TrackSpec>(TrackSpec{.id = "text"}),
                                   std::make_shared<const TrackSpec>(TrackSpec{.id = "image"}),
                                   std::make_shared<const TrackSpec>(TrackSpec{.id = "voice", .kind = "audio", .locked = true})},
                                  r.in.layers);
    r.layout();
    auto barY = [&](const std::string& id) {
        for (const auto& i : r.items)
            if (i.layer->id() == id) return r.vp.geo.laneY(i.track, i.row) + 8;
        return -1.0;
    };
    r.press({r.msX(2000), barY("a")});
    ASSERT_EQ(r.kind(), 1);
    r.dragBy(-90);  // 1.5 s left: a starts at 0 (clamped), b would start before 0 and stays at 0
    // c is on a locked lane and d is locked: neither moves.
    EXPECT_EQ(r.take(), (V{"editStart", "moveLayer a 0 2000", "moveLayer b 0 1000"}));
    r.dragBy(10000);
    EXPECT_EQ(r.take(), (V{"moveLayer a 9900 11900", "moveLayer b 9400 10400"}));
    r.release();
    // An end trim stops at the main track's end even with a target beyond it.
    r.in.snap = true;
    r.in.markers = {10050};
    r.press({r.msX(3000) - 2, barY("a")});
    ASSERT_EQ(r.kind(), 3);
    r.dragBy(60 * 7.1);
    EXPECT_EQ(r.take(), (V{"editStart", "trimLayer a 1000 10000"}));
    r.dragBy(-60 * 7.1 - 60 * 2.5);  // shorter than 100 ms is never left
    EXPECT_EQ(r.take(), V{"trimLayer a 1000 1100"});
}

TEST(TimelineGesturesTest, CaptionDragKeeps200msAndOpensItsOwnUndoStep) {
    Rig r({clip(10000, "a")});
    r.in.captions = {captionBlock("a", 1000, 2000), captionBlock("a", 5000, 6000)};
    r.layout();
    const double y = r.vp.geo.captionTop + 8;
    r.press({r.msX(2000) - 2, y});
    ASSERT_EQ(r.kind(), 14);
    r.dragBy(-600);
    EXPECT_EQ(r.take(), (V{"selectCaption 0", "captionEditStart", "retime 0 1000 1200"}));
    r.release();
    r.in.selectedCaption = 0;
    r.press({r.msX(1500), y});
    ASSERT_EQ(r.kind(), 12);
    r.dragBy(-600);
    EXPECT_EQ(r.take(), (V{"captionEditStart", "retime 0 0 1000"}));
}

TEST(TimelineGesturesTest, WorkAreaEdgeJumpsDragsAndPressesWithoutChange) {
    Rig r({clip(10000)});
    r.in.workArea = std::pair<std::int64_t, std::int64_t>{2000, 6000};
    r.in.compositionMs = 10000;
    const double band = r.vp.geo.rulerH + 4;
    r.press({r.msX(4000), band});
    r.release();
    EXPECT_EQ(r.take(), V{});  // a press on the bar changes nothing and opens no undo step
    r.press({r.msX(500), band});  // left of the bar: the in edge jumps there
    EXPECT_EQ(r.take(), (V{"workAreaEditStart", "workArea 500 6000"}));
    r.dragBy(600);  // drags on from the jump; stops 100 ms before the out edge
    EXPECT_EQ(r.take(), V{"workArea 5900 6000"});
    r.release();
    r.press({r.msX(10000) + 2, 10});
    ASSERT_EQ(r.kind(), 18);
    r.dragBy(-1200);  // the composition end never goes below 100 ms
    EXPECT_EQ(r.take(), (V{"workAreaEditStart", "composition 100"}));
}

TEST(TimelineGesturesTest, MarqueeSelectsStrictOverlapsOfUnlockedBarsOnly) {
    Rig r({clip(10000)}, {layer("a", 1000, 2000), layer("b", 3000, 4000), layer("c", 1000, 2000, "image", true)});
    r.mods = Qt::ShiftModifier;
    const TimelineAxis axis(r.in.timeline, r.vp.zoom);
    const auto hit = r.g->hitTester(axis);
    const QRectF a = hit.barRect(r.items[0], r.vx(0));
    const QPointF start(r.msX(2500), a.center().y());
    r.press(start);
    ASSERT_EQ(r.kind(), 7);
    r.dragTo({a.right(), 0});  // touches a's right edge only: not selected
    r.release();
    EXPECT_EQ(r.take(), V{"selectLayers"});
    r.press(start);
    r.dragTo({a.right() - 0.5, r.vp.geo.height});  // across both lanes; c is locked
    r.release();
    EXPECT_EQ(r.take(), V{"selectLayers a"});
}

TEST(TimelineGesturesTest, LaneReorderIgnoresItsOwnSlotAndTheOneBelow) {
    auto lane = [](const char* id) { return std::make_shared<const TrackSpec>(TrackSpec{.id = id}); };
    Rig r({clip(4000)}, {layer("x", 0, 1000, "l0"), layer("y", 0, 1000, "l1"), layer("z", 0, 1000, "l2")},
          {lane("l0"), lane("l1"), lane("l2")});
    const auto& g = r.vp.geo;
    auto top = [&](int i) { return *g.topOf(i); };
    for (auto [dropY, expected] : std::vector<std::pair<double, V>>{
             {top(1) + 2, V{}},                       // own slot
             {top(2) + 2, V{}},                       // the slot right under it
             {top(0) + 2, V{"moveTrack l1 0"}},
             {top(2) + g.rowH - 1, V{"moveTrack l1 2"}}}) {
        r.press({20, top(1) + 5});
        ASSERT_EQ(r.kind(), 8);
        r.dragTo({20, dropY});
        r.release();
        EXPECT_EQ(r.take(), expected) << dropY;
        EXPECT_EQ(r.g->state().trackTo, std::nullopt);
    }
}

}  // namespace
