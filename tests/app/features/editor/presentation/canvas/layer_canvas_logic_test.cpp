// The canvas without its widget: what a point hits, what taps, long presses
// and drags send to the editor, and what they never send.
#include "canvas_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace tessaro {
namespace {

using namespace canvas_testing;

struct Canvas {
    tk::FakeScheduler clock{tk::Millis{100000}};
    Recorder rec;
    LayerCanvasLogic logic{clock};

    Canvas(ProjectPtr p, std::optional<LayerId> selected = std::nullopt, std::vector<LayerId> multi = {},
           double width = 540) {
        logic.setSize({width, width * 16 / 9});
        logic.setProps(rec.props(std::move(p), std::move(selected), std::move(multi)));
    }
    LayerBox box(const std::string& id) const {
        return *boxOf(logic._renderer(), *logic.props().project->layer(id), logic.props().timeMs);
    }
    // Box centre of a layer in canvas pixels.
    QPointF centre(const std::string& id) const { return box(id).center * logic.scale(); }
    SelectionGeometry geometry(const std::string& id) const { return {box(id), logic.scale()}; }
    void press(QPointF at, CanvasPointerKind kind = CanvasPointerKind::mouse) { logic.pointerDown(at, kind); }
    // A one-pointer drag from `from` through each of `to`, then released.
    void drag(QPointF from, std::initializer_list<QPointF> to, bool end = true) {
        press(from);
        logic.scaleStart(from, 1);
        for (QPointF p : to) logic.scaleUpdate(p);
        if (end) logic.scaleEnd();
    }
    const LayerTransform& lastTransform() const { return rec.transforms.back().second; }
};

TEST(LayerCanvasHit, BoxMarginsContentAndSmallestBox) {
    Canvas lone(project({shape("small", 0.3, 0.2, 0.1)}));
    const double s = lone.logic.scale();
    EXPECT_DOUBLE_EQ(s, 0.5);
    const LayerBox small = lone.box("small");
    const double right = small.center.x() + small.size.width() / 2;
    struct Case {
        double outside;  // output pixels beyond the right edge
        bool hits;
    };
    for (Case k : {Case{10, true}, Case{11.9, true}, Case{13, false}}) {
        const QPointF p(right + k.outside, small.center.y() + small.size.height() / 2 - 1);
        EXPECT_EQ(lone.logic._hit(p * s).has_value(), k.hits) << k.outside;
    }
    // "big" lies above "small", 16 output pixels to its right; a point in the gap is
    // in the margins of both and on the content of neither.
    const double bigWidth = small.size.width() * 3;
    const double bigX = (right + 16 + bigWidth / 2) / 1080;
    Canvas c(project({shape("small", 0.3, 0.2, 0.1, 0), shape("big", bigX, 0.2, 0.3, 5),
                      shape("under", 0.5, 0.7, 0.3, 0), shape("over", 0.5, 0.7, 0.3, 1)}));
    ASSERT_NEAR(c.box("big").center.x() - c.box("big").size.width() / 2, right + 16, 1e-6);
    EXPECT_EQ(c.logic._hit(QPointF(right + 8, small.center.y()) * s), "small");
    // Content under the point: the upper layer wins.
    EXPECT_EQ(c.logic._hit(c.centre("over")), "over");
    EXPECT_FALSE(c.logic._hit(QPointF(5, 5)));
}

TEST(LayerCanvasHit, HandleReachAndPriority) {
    Canvas c(project({shape("a", 0.5, 0.5, 0.3), shape("dot", 0.2, 0.8, 0.0001)}), "a");
    c.press({0, 0}, CanvasPointerKind::mouse);
    const Layer& a = *c.logic.props().project->layer("a");
    const auto g = c.geometry("a");
    const QPointF tl = g.corners()[0];
    EXPECT_EQ(c.logic.handleAt(tl - QPointF(10, 0), a), 1);
    EXPECT_EQ(c.logic.handleAt(tl - QPointF(11, 0), a), 0);
    EXPECT_EQ(c.logic.handleAt(g.sides()[1] + QPointF(9, 0), a), 3);
    EXPECT_EQ(c.logic.handleAt(g.sides()[3] + QPointF(0, 9), a), 4);
    EXPECT_EQ(c.logic.handleAt(g.knob(), a), 2);
    EXPECT_EQ(c.logic.handleAt(g._toScreen({0, 0}), a), 0);
    c.press({0, 0}, CanvasPointerKind::touch);
    EXPECT_EQ(c.logic.handleAt(tl - QPointF(24, 0), a), 1);
    EXPECT_EQ(c.logic.handleAt(tl - QPointF(25, 0), a), 0);
    // On a tiny box everything is within a finger's reach: knob before corner before side.
    const Layer& dot = *c.logic.props().project->layer("dot");
    const auto d = c.geometry("dot");
    const QPointF between = (d.knob() + d.corners()[0]) / 2;
    EXPECT_EQ(c.logic.handleAt(between, dot), 2);
    EXPECT_EQ(c.logic.handleAt(d.corners()[2], dot), 1);
}

TEST(LayerCanvasTap, SelectEditDoubleTapAndModifiers) {
    Canvas c(project({shape("img", 0.5, 0.3, 0.3), text("t", "Hello world", 0.5, 0.75)}), "img");
    const QPointF img = c.centre("img");
    c.press(img);
    c.logic.primaryTap(img);
    c.clock.advance(tk::Millis{349});
    c.logic.primaryTap(img);
    c.clock.advance(tk::Millis{1000});
    c.logic.primaryTap(img);
    c.clock.advance(tk::Millis{350});
    c.logic.primaryTap(img);
    EXPECT_EQ(c.rec.calls, QStringList({"select:img", "edit:img", "select:img", "select:img"}));

    // A Shift-tap toggles even right after a tap on the layer; a plain tap after it is a double tap.
    c.rec.calls.clear();
    c.clock.advance(tk::Millis{1000});
    c.logic.primaryTap(img);
    c.logic.setModifiers(Qt::ShiftModifier);
    c.clock.advance(tk::Millis{100});
    c.logic.primaryTap(img);
    c.logic.setModifiers(Qt::NoModifier);
    c.clock.advance(tk::Millis{100});
    c.logic.primaryTap(img);
    EXPECT_EQ(c.rec.calls, QStringList({"select:img", "toggle:img", "edit:img"}));

    // The selected text layer opens its text editor on a single tap; empty canvas clears.
    Canvas t(project({text("t", "Hello world", 0.5, 0.5)}), "t");
    t.press(t.centre("t"));
    t.logic.primaryTap(t.centre("t"));
    t.clock.advance(tk::Millis{350});
    t.logic.primaryTap(t.centre("t"));
    t.logic.primaryTap({3, 3});
    EXPECT_EQ(t.rec.calls, QStringList({"editText:t", "editText:t", "empty"}));
}

TEST(LayerCanvasTap, LockBadgeHandlesSecondaryAndLongPress) {
    Canvas c(project({shape("lk", 0.5, 0.5, 0.3, 0, Json{{"locked", true}})}), "lk");
    c.press(c.centre("lk"));
    c.logic.primaryTap(c.geometry("lk").knob() + QPointF(0, 11));
    EXPECT_EQ(c.rec.calls, QStringList({"unlock:lk"}));

    // A tap on a handle of an unlocked selection does nothing and is not remembered.
    Canvas h(project({shape("a", 0.5, 0.5, 0.3)}), "a");
    h.press(h.centre("a"));
    h.logic.primaryTap(h.geometry("a").corners()[3]);
    EXPECT_TRUE(h.rec.calls.isEmpty());
    EXPECT_FALSE(h.logic.state()._lastTapId);

    Canvas m(project({shape("a", 0.5, 0.3, 0.3), text("t", "Hello world", 0.5, 0.7)}), "t");
    m.logic.secondaryTap(m.centre("a"), {1, 1});
    m.logic.secondaryTap({2, 2}, {1, 1});
    m.logic.longPress(m.centre("a"), {1, 1});
    // On a word of the selected text: its keyword toggles.
    const LayerBox tb = m.box("t");
    m.logic.longPress(QPointF(tb.center.x() - tb.size.width() / 2 + 20, tb.center.y()) * m.logic.scale(), {1, 1});
    EXPECT_EQ(m.rec.calls, QStringList({"select:a", "menu:a", "menu:-", "menu:a", "keyword:t:0"}));
}

TEST(LayerCanvasSnap, Snap45AndAxisOrder) {
    struct Angle {
        double in, out;
    };
    for (Angle a : {Angle{46, 45}, Angle{47.5, 47.5}, Angle{-44, -45}, Angle{22.5, 22.5}, Angle{-22.5, -22.5},
                    Angle{44, 45}, Angle{30, 30}, Angle{357.6, 360}, Angle{-182, -180}}) {
        EXPECT_DOUBLE_EQ(snap45(a.in), a.out) << a.in;
    }
    struct Axis {
        std::vector<double> targets;
        double a, h, value;
        std::optional<double> guide;
    };
    const Axis cases[] = {
        {{0.5}, 0.5119, 0, 0.5, 0.5},
        {{0.5}, 0.4881, 0, 0.5, 0.5},
        {{0.5}, 0.512, 0, 0.512, std::nullopt},
        {{0.3}, 0.405, 0.1, 0.4, 0.3},        // lower edge onto the target
        {{0.5, 0.52}, 0.51, 0, 0.5, 0.5},     // equal distances: the earlier target
        {{0.5}, 0.495, 0.01, 0.5, 0.5},       // centre before the upper edge at equal distance
        {{0.5, 0.9}, 0.895, 0.0, 0.9, 0.9},   // the nearest wins
    };
    for (const Axis& k : cases) {
        const auto [v, g] = snapAxis(k.targets, k.a, k.h);
        EXPECT_NEAR(v, k.value, 1e-12) << k.a;
        EXPECT_EQ(g, k.guide) << k.a;
    }
}

TEST(LayerCanvasDrag, MoveSendsFramesFractionsWithOneCheckpoint) {
    HapticCount haptics;
    Canvas c(project({text("t", "Hi", 0.3, 0.2)}), "t");
    const QPointF at = c.centre("t");
    c.drag(at, {at + QPointF(20, 0), at + QPointF(54, 0)}, false);
    EXPECT_EQ(c.rec.checkpoints, 1);
    EXPECT_NEAR(c.lastTransform().x, 0.4, 1e-9);
    EXPECT_NEAR(c.lastTransform().y, 0.2, 1e-9);
    const int sent = c.rec.calls.size();
    c.logic.scaleEnd();
    EXPECT_EQ(c.rec.calls.size(), sent) << "nothing is sent at the end";

    // The centre within 0.0119 of the middle lands on it, with the guide and one click.
    const double nearMiddle = (0.5 + 0.0119 - 0.3) * 1080 * c.logic.scale();
    c.drag(at, {at + QPointF(nearMiddle, 0), at + QPointF(nearMiddle - 1, 0)}, false);
    EXPECT_EQ(c.rec.checkpoints, 2);
    EXPECT_DOUBLE_EQ(c.lastTransform().x, 0.5);
    EXPECT_TRUE(c.logic.state()._showGuideX);
    EXPECT_EQ(c.logic.state()._guideX, 0.5);
    EXPECT_EQ(haptics.taps, 1);
    c.logic.scaleEnd();
    EXPECT_FALSE(c.logic.state()._showGuideX);
}

TEST(LayerCanvasDrag, WhatDoesNotMove) {
    // A locked layer is selected by the drag but never moved.
    Canvas lk(project({shape("lk", 0.5, 0.5, 0.3, 0, Json{{"locked", true}})}));
    lk.drag(lk.centre("lk"), {lk.centre("lk") + QPointF(30, 0)});
    EXPECT_EQ(lk.rec.calls, QStringList({"select:lk"}));

    // Empty canvas: the editable selection moves; without one nothing happens.
    Canvas sel(project({shape("a", 0.5, 0.5, 0.1)}), "a");
    sel.drag({10, 10}, {{64, 10}});
    EXPECT_EQ(sel.rec.calls, QStringList({"checkpoint", "transform:a"}));
    Canvas none(project({shape("a", 0.5, 0.5, 0.1)}));
    none.drag({10, 10}, {{64, 10}});
    EXPECT_TRUE(none.rec.calls.isEmpty());

    // A selection outside its time at the playhead is neither framed nor hit.
    Canvas late(project({shape("a", 0.5, 0.5, 0.3)}), "a");
    LayerCanvasProps p = late.logic.props();
    p.timeMs = 6000;
    late.logic.setProps(p);
    EXPECT_TRUE(late.logic.frames().empty());
    late.drag({10, 10}, {{64, 10}});
    EXPECT_TRUE(late.rec.calls.isEmpty());
}

TEST(LayerCanvasDrag, GroupMovesByIncrementsAndSkipsLockedLanes) {
    TrackSpecList tracks{std::make_shared<const TrackSpec>(TrackSpec{.id = "held", .locked = true}),
                         std::make_shared<const TrackSpec>(TrackSpec{.id = "free"})};
    Canvas c(project({shape("a", 0.3, 0.3, 0.1, 0, Json{{"track", "free"}}),
                      shape("b", 0.7, 0.3, 0.1, 0, Json{{"track", "free"}}),
                      shape("c", 0.5, 0.7, 0.1, 0, Json{{"track", "held"}})},
                     tracks),
             "a", {"b", "c"});
    const QPointF b = c.centre("b");
    c.drag(b, {b + QPointF(27, 0), b + QPointF(54, 48)});
    EXPECT_EQ(c.rec.calls, QStringList({"checkpoint", "nudge:a,b", "nudge:a,b"}));
    // The second step sends only what the first did not.
    ASSERT_EQ(c.rec.nudges.size(), 2u);
    EXPECT_NEAR(c.rec.nudges[0].first + c.rec.nudges[1].first, 0.1, 1e-9);
    EXPECT_NEAR(c.rec.nudges[1].second, 96.0 / 1920, 1e-9);
}

TEST(LayerCanvasDrag, CornerAndSideResize) {
    // A picture keeps its ratio: the corner doubles its scale about the opposite corner.
    Canvas pic(project({emoji("e", 0.5, 0.5, 0.2)}), "e");
    const LayerBox before = pic.box("e");
    const double s = pic.logic.scale();
    const QPointF br = pic.geometry("e").corners()[3];
    const QPointF anchor = before.center * s - QPointF(before.size.width(), before.size.height()) * s / 2;
    pic.drag(br, {anchor + (br - anchor) * 2});
    EXPECT_EQ(pic.rec.calls, QStringList({"checkpoint", "transform:e"}));
    const LayerTransform t = pic.lastTransform();
    EXPECT_NEAR(t.scale, 0.4, 1e-9);
    // The top-left corner stays: the centre moved by half the old size.
    EXPECT_NEAR(t.x * 1080, before.center.x() + before.size.width() / 2, 1e-6);
    EXPECT_NEAR(t.y * 1920, before.center.y() + before.size.height() / 2, 1e-6);

    // A shape is free: the bottom side to twice the height sets stretch 2 and keeps the top edge.
    Canvas sh(project({shape("s", 0.5, 0.5, 0.2)}), "s");
    const LayerBox sb = sh.box("s");
    const QPointF bottom = sh.geometry("s").sides()[3];
    const double top = (sb.center.y() - sb.size.height() / 2) * s;
    sh.drag(bottom, {QPointF(bottom.x(), top + (bottom.y() - top) * 2)});
    ASSERT_EQ(sh.rec.resizes.size(), 1u);
    EXPECT_NEAR(std::get<1>(sh.rec.resizes[0]), 0.2, 1e-9);
    EXPECT_NEAR(std::get<2>(sh.rec.resizes[0]), 2, 1e-9);
    EXPECT_NEAR(sh.lastTransform().y * 1920 - sb.size.height(), sb.center.y() - sb.size.height() / 2, 1e-6);

    // With Alt the centre stays: the stretch is sent alone.
    Canvas alt(project({shape("s", 0.5, 0.5, 0.2)}), "s");
    alt.logic.setModifiers(Qt::AltModifier);
    alt.drag(bottom, {bottom + QPointF(0, 20)});
    EXPECT_EQ(alt.rec.calls, QStringList({"checkpoint", "resize:s"}));

    // Shift inverts the lock while held: the picture's corner then sets width and height apart.
    Canvas shift(project({emoji("e", 0.5, 0.5, 0.2)}), "e");
    shift.logic.setModifiers(Qt::ShiftModifier);
    shift.drag(br, {br + QPointF(30, 0)});
    ASSERT_EQ(shift.rec.resizes.size(), 1u);
    EXPECT_GT(std::get<1>(shift.rec.resizes[0]), 0.2);
    EXPECT_LT(std::get<2>(shift.rec.resizes[0]), 1);
}

TEST(LayerCanvasDrag, ZeroStartScaleSendsOnlyFiniteValues) {
    Canvas c(project({shape("z", 0.5, 0.5, 0.0)}), "z");
    const auto g = c.geometry("z");
    for (int i = 0; i < 4; ++i) {
        c.drag(g.corners()[i], {g.corners()[i] + QPointF(40, 30)});
        c.drag(g.sides()[i], {g.sides()[i] + QPointF(40, 30)});
    }
    ASSERT_FALSE(c.rec.resizes.empty());
    for (const auto& [id, scale, stretch] : c.rec.resizes) {
        EXPECT_TRUE(std::isfinite(scale) && std::isfinite(stretch));
    }
    for (const auto& [id, t] : c.rec.transforms) EXPECT_TRUE(std::isfinite(t.x) && std::isfinite(t.y));
}

TEST(LayerCanvasDrag, KnobTurnsWithoutWrapping) {
    Canvas c(project({shape("a", 0.5, 0.5, 0.3)}), "a");
    const QPointF centre = c.centre("a");
    const QPointF knob = c.geometry("a").knob();
    const double r = centre.y() - knob.y();
    // Quarter turns clockwise: 90, 180, then 270 as the angles come, not wrapped to -90.
    c.drag(knob, {centre + QPointF(r, 0), centre + QPointF(0, r), centre + QPointF(-r, 0.001)}, false);
    ASSERT_GE(c.rec.transforms.size(), 3u);
    EXPECT_NEAR(c.rec.transforms[0].second.rot, 90, 1e-9);
    EXPECT_NEAR(c.rec.transforms[1].second.rot, 180, 1e-9);
    EXPECT_NEAR(c.rec.transforms[2].second.rot, 270, 1e-3);
}

TEST(LayerCanvasDrag, PinchClampsScaleAndMovesSnapRotation) {
    struct Case {
        double startScale, startRot, k, rhoDeg;
        double scale, rot;
    };
    const Case cases[] = {
        {0.5, 0, 30, 0, 12, 0},       // above 12
        {0.5, 0, 0.01, 0, 0.05, 0},   // below 0.05
        {0.5, 44, 1, 0, 0.5, 45},     // a plain move pulls 44 degrees onto 45
        {0.5, 30, 1, 0, 0.5, 30},
        {1, 10, 2, 33, 2, 45},        // pinch and turn: 43 degrees snaps
    };
    for (const Case& k : cases) {
        ImageLayer::Fields f;
        f.emoji = "⭐";
        f.scale = k.startScale;
        f.rot = k.startRot;
        f.anim = TextAnim{.inId = "none", .outId = "none"};
        Canvas c(project({ImageLayer::make(common("e"), f)}), "e");
        const QPointF at = c.centre("e");
        c.logic.scaleStart(at, 2, CanvasPointerKind::touch);
        c.logic.scaleUpdate(at, k.k, k.rhoDeg * std::numbers::pi / 180, 2);
        ASSERT_FALSE(c.rec.transforms.empty());
        EXPECT_NEAR(c.lastTransform().scale, k.scale, 1e-9) << k.k;
        EXPECT_NEAR(c.lastTransform().rot, k.rot, 1e-9) << k.startRot;
    }
}

TEST(LayerCanvasDrop, OnlyShapesAndMediaWithClampedFractions) {
    Canvas c(project({}));
    bool rebuilt = false;
    c.logic.onRebuild = [&] { rebuilt = true; };
    c.logic.dropEnter(std::any(TextDrag{}));
    EXPECT_FALSE(c.logic.dropHovering());
    EXPECT_FALSE(rebuilt);
    c.logic.dropEnter(std::any(ShapeDrag{.kind = "star"}));
    EXPECT_TRUE(c.logic.dropHovering());
    c.logic.drop(std::any(ShapeDrag{.kind = "star"}), {700, -5});
    c.logic.drop(std::any(MediaDrag{.sourceId = "m1"}), {270, 480});
    c.logic.drop(std::any(TextDrag{}), {270, 480});
    EXPECT_FALSE(c.logic.dropHovering());
    EXPECT_EQ(c.rec.calls, QStringList({"dropShape:star:1:0", "dropMedia:m1:0.5:0.5"}));
}

TEST(LayerCanvasFrames, PrimarySecondaryHoverAndCursor) {
    Canvas c(project({shape("a", 0.3, 0.3, 0.2), shape("b", 0.7, 0.3, 0.2),
                      shape("h", 0.5, 0.7, 0.2, 0, Json{{"hidden", true}}),
                      shape("lk", 0.5, 0.5, 0.1, 0, Json{{"locked", true}})}),
             "a", {"b", "h", "gone"});
    c.press({0, 0}, CanvasPointerKind::touch);
    auto frames = c.logic.frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_TRUE(frames[0].secondary);
    EXPECT_FALSE(frames[1].secondary);
    EXPECT_DOUBLE_EQ(frames[1].dotRadius, 6);
    c.press({0, 0}, CanvasPointerKind::mouse);
    EXPECT_DOUBLE_EQ(c.logic.frames().back().dotRadius, 4.5);

    int rebuilds = 0;
    c.logic.onRebuild = [&] { ++rebuilds; };
    EXPECT_EQ(c.logic.cursor(), CanvasCursor::beneath);
    c.logic.pointerHover(c.centre("a"), CanvasPointerKind::mouse);
    EXPECT_EQ(c.logic.cursor(), CanvasCursor::move);
    c.logic.pointerHover(c.centre("a") + QPointF(1, 0), CanvasPointerKind::mouse);
    EXPECT_EQ(rebuilds, 1) << "same layer under a mouse: no rebuild";
    c.logic.pointerHover(c.centre("lk"), CanvasPointerKind::mouse);
    EXPECT_EQ(c.logic.cursor(), CanvasCursor::arrow);
    EXPECT_EQ(c.logic.frames().size(), 3u);
    c.logic.pointerHover(c.centre("lk"), CanvasPointerKind::stylus);
    EXPECT_TRUE(c.logic.state()._stylusHover);
    c.logic.pointerExit();
    EXPECT_EQ(c.logic.cursor(), CanvasCursor::beneath);
    EXPECT_FALSE(c.logic.state()._stylusHover);
    EXPECT_EQ(rebuilds, 4);
}

}  // namespace
}  // namespace tessaro
