/*
 * Drives the gestures with taps, wheel, touchpad and pans, and checks the callbacks they fire and
 * the zoom and scroll they leave behind. Time moves only when a test advances the Rig's fake
 * scheduler, which decides whether two taps join into one double tap and how far a fling has run.
 * Discrete results are read from the log with take(), continuous ones from the viewport. In the
 * desktop layout a pan or zoom moves the scroll offset; in the compact one the playhead stays
 * centred and the same gestures seek instead.
 */
#include "timeline_rig.h"

#include <gtest/gtest.h>

using namespace timeline_rig;
using namespace std::chrono_literals;
using V = std::vector<std::string>;

namespace {

// Both limits are exclusive: a second tap counts as double below 320 ms and below 24 px. The first
// case sits just inside both, the other two each reach one limit exactly.
TEST(TimelineTapsTest, DoubleTapTimingOnTheSchedulerClock) {
    struct Case {
        tk::Millis gap;
        double dx;
        V second;
    };
    // Taps in the clip row of clip 0: a double tap toggles it.
    for (const Case& c : std::vector<Case>{{319ms, 23, V{"toggle 0"}},
                                           {320ms, 0, V{"selectSegment 0"}},
                                           {100ms, 24, V{"selectSegment 0"}}}) {
        // A new Rig for each case, so the last tap of one case cannot pair with the first of the
        // next.
        Rig r({clip(4000)});
        const QPointF p(r.msX(1000), r.mainY());
        r.tap(p);
        EXPECT_EQ(r.take(), V{"selectSegment 0"});
        r.sched.advance(c.gap);
        r.tap(p + QPointF(c.dx, 0));
        EXPECT_EQ(r.take(), c.second) << c.gap.count() << " " << c.dx;
    }
    // Three taps 100 ms apart: the second completes a double tap and uses up the first, so the
    // third starts afresh and selects instead of toggling again.
    Rig r({clip(4000)});
    const QPointF p(r.msX(1000), r.mainY());
    for (int i = 0; i < 3; ++i) {
        r.tap(p);
        r.sched.advance(100ms);
    }
    EXPECT_EQ(r.take(), (V{"selectSegment 0", "toggle 0", "selectSegment 0"}));
}

TEST(TimelineTapsTest, DoubleTapsByRegion) {
    Rig r({clip(4000), gapOf(1000), clip(2000)}, {layer("a", 0, 1000)});
    r.in.workArea = std::pair<std::int64_t, std::int64_t>{1000, 2000};
    r.in.captions = {captionBlock("a", 1000, 2000)};
    r.layout();
    // The 50 ms pause joins the two taps; the full second afterwards keeps the next call's first
    // tap from joining them. The result holds the entries of both taps.
    auto twice = [&](QPointF p) {
        r.tap(p);
        r.sched.advance(50ms);
        r.tap(p);
        r.sched.advance(1s);
        return r.take();
    };
    r.vp.zoom = 100;
    // The log of this call is dropped, since only the zoom matters. The new zoom, about 144.6
    // px/s, also applies to the msX() calls below.
    twice({r.msX(500), 8});  // the ruler fits: (1200 − 148 − 40) / 7 s
    EXPECT_DOUBLE_EQ(r.vp.zoom, (1200.0 - 148 - 40) / 7);
    // The point lies before the start of the work area, so the double tap need not land inside the
    // area to clear it.
    EXPECT_EQ(twice({r.msX(500), r.vp.geo.rulerH + 5}), V{"clearWorkArea"});
    EXPECT_EQ(twice({r.msX(4500), r.mainY()}), (V{"selectSegment 1", "selectSegment 1"}));  // a gap is selected
    // x = 20 is inside the track header. Renaming begins as gesture state, with no callback.
    EXPECT_EQ(twice({20, r.vp.geo.laneTop.at(0).second + 4}), V{});
    EXPECT_EQ(r.g->state().renamingTrack, "text");
    EXPECT_EQ(twice({r.msX(1500), r.vp.geo.captionTop + 8}), (V{"selectCaption 0", "selectCaption 0"}));
    EXPECT_EQ(r.g->state().editingCaption, 0u);
    // Text of spaces alone closes the editor without reporting a caption text.
    r.g->captionTextDone("   ");
    r.g->captionTextDone("  new words ");  // already closed: nothing
    EXPECT_EQ(r.take(), V{});
}

TEST(TimelineTapsTest, SingleTapsSelectSeekAndClearByPointerKind) {
    Rig r({clip(4000)}, {layer("a", 0, 1000)});
    const double barY = r.vp.geo.laneY(r.items[0].track, 0) + 8;
    // Stays "a" throughout, as callbacks only log. The touch tap thus meets a selected layer and
    // clears it, while the mouse tap on the same bar selects it again and Ctrl toggles it.
    r.in.selectedLayer = "a";
    r.tap({r.msX(500), barY}, PointerKind::touch);
    r.sched.advance(1s);
    r.tap({r.msX(500), barY}, PointerKind::mouse);
    r.sched.advance(1s);
    r.mods = Qt::ControlModifier;
    r.tap({r.msX(500), barY});
    r.sched.advance(1s);
    r.mods = {};
    // 6000 ms is past the end, so the seek is held at the 4000 ms the clip lasts.
    r.tap({r.msX(6000), r.mainY()});  // empty space: clears and seeks
    EXPECT_EQ(r.take(), (V{"selectLayer none", "selectLayer a", "toggleLayer a", "selectSegment none", "selectLayer none",
                           "selectCaption none", "seek 4000"}));
    // The desktop ruler seeks on press; the tap that follows does not seek again. A right press does not seek.
    r.sched.advance(1s);
    r.down({r.msX(1000), 8}, PointerKind::mouse, Qt::RightButton);
    EXPECT_EQ(r.take(), V{});
    r.down({r.msX(1000), 8});
    // Calls onTap directly, because tap() would send a second press and with it a second seek.
    r.g->onTap({.position = {r.msX(1000), 8}, .globalPosition = {}, .kind = PointerKind::mouse});
    EXPECT_EQ(r.take(), V{"seek 1000"});
}

TEST(TimelineTapsTest, ContextMenuTargets) {
    Rig r({clip(4000)}, {layer("a", 0, 1000)});
    const double barY = r.vp.geo.laneY(r.items[0].track, 0) + 8;
    r.g->onContext({}, {r.msX(500), barY});
    r.g->onContext({}, {r.msX(500), r.mainY()});
    r.g->onContext({}, {r.msX(500), r.vp.geo.mainTop + r.vp.geo.mainH + 4});  // within the 4 px pad of a mouse
    r.g->onContext({}, {r.msX(5000), r.mainY()});
    // Each entry names the clip, then the layer, with "-" for none. Empty space still opens a
    // menu, with neither.
    EXPECT_EQ(r.take(), (V{"menu - a", "menu 0 -", "menu 0 -", "menu - -"}));
}

TEST(TimelineScrollTest, WheelZoomRowHeightAndScrollPaths) {
    Rig r({clip(60000)});
    auto wheel = [&](QPointF delta, Qt::KeyboardModifiers m) {
        r.g->onPointerSignal({.position = {600, 50}, .delta = delta, .modifiers = m});
    };
    wheel({0, 100}, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(r.vp.zoom, 45);
    wheel({0, 16}, Qt::AltModifier | Qt::ControlModifier);  // Alt wins
    EXPECT_EQ(r.take(), V{"rowHeight 20.000000"});
    // A plain wheel over a timeline without vertical overflow falls back to the horizontal axis.
    wheel({0, 30}, {});  // no vertical overflow: scrolls horizontally
    EXPECT_DOUBLE_EQ(r.vp.scrollX, 30);
    // Moving back by more than the 30 px scrolled stops at 0.
    wheel({-50, 10}, Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(r.vp.scrollX, 0);
    // Repeated far beyond need, so that the zoom rests on its upper limit of 600; the loop below
    // does the same for the lower limit of 4. Meta zooms just as Ctrl does.
    for (int i = 0; i < 40; ++i) wheel({0, -390}, Qt::MetaModifier);
    EXPECT_DOUBLE_EQ(r.vp.zoom, 600);
    for (int i = 0; i < 40; ++i) wheel({0, 399}, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(r.vp.zoom, 4);
    // Scroll stops when the composition end reaches the middle of the visible track area.
    r.vp.zoom = 60;
    wheel({1e6, 0}, {});
    // 60 s at 60 px/s is 3600 px, less half of the 1052 px track area: 3074.
    EXPECT_DOUBLE_EQ(r.vp.scrollX, 3600 - (1200 - 148) / 2.0);
}

TEST(TimelineScrollTest, ZoomAtKeepsTheTimeUnderThePointer) {
    Rig r({clip(60000)});
    r.vp.scrollX = 300;
    const double fx = 700;
    // The pointer is at content x 700 − 148 + 300 = 852, or 14.2 s. At 120 px/s that time moves to
    // 1704, so the scroll has to become 1152.
    const Micros before = TimelineAxis(r.in.timeline, 60).outputForX(fx - 148 + 300);
    r.g->zoomAt(2, fx);
    EXPECT_DOUBLE_EQ(r.vp.zoom, 120);
    EXPECT_EQ(TimelineAxis(r.in.timeline, 120).outputForX(fx - 148 + r.vp.scrollX), before);
    // Compact: the playhead stays centred, so zooming seeks.
    r.in.desktop = false;
    r.in.position = fromMs(10000);
    r.layout();
    // The zoom is still 120, so the pointer is 2.5 s right of the playhead, at 12.5 s. At 60 px/s
    // the same 300 px are 5 s, which puts the centre at 7.5 s.
    r.g->zoomAt(0.5, 900);  // 300 px right of the centre
    EXPECT_EQ(r.take(), V{"seek 7500"});
}

TEST(TimelineScrollTest, TouchpadLocksTheFirstAxisPastSixPixelsAndZoomsAroundTheFingers) {
    Rig r({clip(60000)});
    r.vp.scrollX = 500;
    using P = tk::input::TouchpadPhase;
    tk::input::TouchpadGestureTracker t;
    auto send = [&](P ph, QPointF pan, double scale = 1) {
        // The tracker turns raw touchpad events into gesture steps and may return none, in which
        // case nothing is sent.
        if (auto s = t.handle({.phase = ph, .position = {600, 50}, .pan = pan, .scale = scale})) r.g->onTouchpad(*s);
    };
    send(P::begin, {});
    EXPECT_TRUE(r.g->state().panning);
    send(P::update, {-4, -3});  // no axis yet: nothing moves
    EXPECT_DOUBLE_EQ(r.vp.scrollX, 500);
    send(P::update, {-3, -2});  // x passes 6 first
    send(P::update, {-10, -40});
    EXPECT_EQ(r.g->state().wheelAxis, 1);
    // Pans are increments: 500 + 3 + 10. The 4 px from before the lock are not made up for, and
    // the 40 px across the locked axis are ignored.
    EXPECT_DOUBLE_EQ(r.vp.scrollX, 513);  // the content follows the fingers
    send(P::update, {0, 0}, 1.5);
    EXPECT_DOUBLE_EQ(r.vp.zoom, 90);
    // A huge scale ends at the zoom limit of 600.
    send(P::update, {0, 0}, 100);
    EXPECT_DOUBLE_EQ(r.vp.zoom, 600);
    send(P::end, {});
    EXPECT_FALSE(r.g->state().panning);
    EXPECT_EQ(r.kind(), 0);
}

TEST(TimelineScrollTest, OnlyAFastOneFingerPanFlingsAndANewPanStopsIt) {
    Rig r({clip(600000)});
    r.vp.scrollX = 1000;
    r.press({600, r.mainY() + 200}, PointerKind::touch);  // below everything: a pan
    ASSERT_TRUE(r.g->state().panning);
    r.dragBy(-100);
    EXPECT_DOUBLE_EQ(r.vp.scrollX, 1100);
    r.release({-1000, 0});
    EXPECT_FALSE(r.g->state().panning);
    ASSERT_TRUE(r.g->flinging());
    r.sched.advance(160ms);
    // The finger moved left at 1000 px/s, so the scroll keeps growing after the release.
    EXPECT_GT(r.vp.scrollX, 1100 + 100);
    const double during = r.vp.scrollX;
    r.press({600, r.mainY() + 200}, PointerKind::touch);
    EXPECT_FALSE(r.g->flinging());
    r.sched.advance(1s);
    // A full second passes and the offset does not change, so no leftover fling step runs after
    // the new press.
    EXPECT_DOUBLE_EQ(r.vp.scrollX, during);
    r.release({-200, 0});  // slower than 250 px/s: stops dead
    EXPECT_FALSE(r.g->flinging());
}

TEST(TimelineScrollTest, FollowPlayheadReanchorsOutsideTheViewExceptWhilePanning) {
    double scroll = 0;
    // 1148 − 148 leaves 1000 px of track area. A playhead at 995 counts as outside and is placed
    // 120 px from the left, 995 − 120 = 875; at 994 the view stays put.
    EXPECT_TRUE(timelineFollow(scroll, 995, 2, 1, false, 1148, 148));
    EXPECT_DOUBLE_EQ(scroll, 875);
    scroll = 0;
    EXPECT_FALSE(timelineFollow(scroll, 994, 2, 1, false, 1148, 148));
    scroll = 300;
    EXPECT_TRUE(timelineFollow(scroll, 100, 1, 2, false, 1148, 148));
    // The playhead is left of the view; 100 − 120 would be negative, so the scroll stops at 0.
    EXPECT_DOUBLE_EQ(scroll, 0);
    scroll = 0;
    EXPECT_FALSE(timelineFollow(scroll, 5000, 2, 1, true, 1148, 148));
    EXPECT_FALSE(timelineFollow(scroll, 5000, 2, 1, false, 0, 148));  // before the first layout

    Rig r({clip(600000)});
    r.press({600, r.mainY() + 200}, PointerKind::touch);
    EXPECT_FALSE(r.g->onPositionTick(fromMs(100000)));  // a hand pan runs: the view stays
    EXPECT_DOUBLE_EQ(r.vp.scrollX, 0);
    r.release();
    // 100 s is about 6000 px into the content, far beyond the visible 1052 px, so the view jumps
    // once the pan is over. Repeating the position then moves nothing.
    EXPECT_TRUE(r.g->onPositionTick(fromMs(100001)));
    EXPECT_GT(r.vp.scrollX, 0);
    EXPECT_FALSE(r.g->onPositionTick(fromMs(100001)));
}

}  // namespace

namespace {

TEST(TimelineScrollTest, CompactPanSeeksWithATickPerWholeSecondAndTrimsFreezeTheOrigin) {
    Rig r({clip(10000)});
    r.in.desktop = false;
    r.in.position = fromMs(5000);
    r.layout();
    r.press({600, 200}, PointerKind::touch);  // below the lanes: a pan
    ASSERT_EQ(r.kind(), 0);
    r.dragBy(-30);  // content follows the finger: later in time by 500 ms
    r.dragBy(-30);
    r.dragBy(-30);
    // Each 30 px is 500 ms at 60 px/s. The steps add up although in.position stays at 5000, so the
    // pan does not start again from the input position on every update.
    EXPECT_EQ(r.take(), (V{"seek 5500", "seek 6000", "seek 6500"}));
    // Reaching 5500 ticks for second 5 and 6000 for second 6; 6500 is still within second 6 and
    // stays silent.
    EXPECT_EQ(std::count(r.haptics.begin(), r.haptics.end(), HapticKind::selection), 2);  // 5 s, then 6 s
    r.release();
    // While a clip edge is trimmed the content stays put under the finger, whatever the playhead does.
    r.in.selectedSegment = 0;
    r.layout();
    const double origin = r.g->originX();
    const double endX = origin + 600;  // the clip's end at 60 px/s
    // Touch finds edges only on the selected clip, hence the selection above. The press is 5 px
    // inside the end, well within the 22 px reach.
    r.press({endX - 5, r.mainY()}, PointerKind::touch);
    ASSERT_EQ(r.kind(), 5);
    r.in.position = fromMs(2000);
    EXPECT_DOUBLE_EQ(r.g->originX(), origin);
    // With the origin frozen the playhead leaves the centre and is found 2 s × 60 px/s = 120 px
    // from that origin.
    EXPECT_DOUBLE_EQ(r.g->playheadX(), origin + 120);
}

}  // namespace
