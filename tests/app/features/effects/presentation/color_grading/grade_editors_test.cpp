/*
 * Drives the curve, levels and wheel editors with pointer positions and checks the values and undo
 * steps they hand back. Each editor gets a change callback and a checkpoint callback, both wired
 * to a Host, and needs setGeometry before it can turn pixels into values. A drag runs as
 * dragStart, dragUpdate and dragEnd and costs one checkpoint however many updates it has. The
 * gesture tests put the recognizer in front of the curve editor and use a fake clock, so that tap
 * and double tap timing can be stepped exactly.
 */
#include "features/effects/application/canvas_gesture.h"
#include "features/effects/application/curves_edit.h"
#include "features/effects/application/levels_edit.h"
#include "features/effects/application/wheel_edit.h"

#include "core/ui/haptics.h"
#include "toolkit/async/fake_scheduler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace tessaro;
using namespace std::chrono_literals;

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Stands in for the panel: counts undo steps and keeps every handed-over value.
template <class T>
struct Host {
    int checkpoints = 0;
    std::vector<T> changes;
    // Filled together with changes, so the same index in both belongs to one callback.
    std::vector<bool> histories;
};

// The callbacks hold a reference to host, so it must outlive the returned editor. With the default
// side of 300, pixel (px, py) is the curve point (px / 300, 1 - py / 300).
CurvesEdit curvesEdit(Host<GradeCurve>& host, double side = 300, double scale = 1) {
    CurvesEdit e({[&host](const GradeCurve& c, bool h) {
                      host.changes.push_back(c);
                      host.histories.push_back(h);
                  },
                  [&host] { ++host.checkpoints; }});
    e.setGeometry({side, scale});
    return e;
}

GradeCurve curveWith(std::vector<CurvePoint> pts) {
    GradeCurve c;
    c.points = std::move(pts);
    return c;
}

TEST(CurvesEdit, HitPointPicksNearestWithinRadiusLowerIndexOnTies) {
    const CurvesGeometry g{300, 1};
    const auto c = curveWith({{0, 0}, {0.5, 0.5}, {0.54, 0.5}, {1, 1}});
    // Points 1 and 2 are drawn at x 150 and 162.
    EXPECT_EQ(g.hitPoint(c, {150, 161.9}), 1u);
    EXPECT_EQ(g.hitPoint(c, {156, 150}), 1u);  // equally far from both
    // 10 pixels from point 1 but 2 from point 2, so distance decides before index does.
    EXPECT_EQ(g.hitPoint(c, {160, 150}), 2u);
    EXPECT_FALSE(g.hitPoint(c, {150, 162}));  // exactly 12 away is outside
    // A press outside the square still counts: this one is 11 pixels left of the first point.
    EXPECT_EQ(g.hitPoint(c, {-11, 300}), 0u);
    // The radius grows with the interface scale.
    EXPECT_EQ((CurvesGeometry{300, 1.105}.hitPoint(c, {150, 163})), 1u);
}

TEST(CurvesEdit, TapHighlightsOrAddsOnePoint) {
    Host<GradeCurve> host;
    auto e = curvesEdit(host);
    e.setCurve(curveWith({{0, 0}, {0.5, 0.5}, {1, 1}}));

    e.tap({155, 145});  // within 12 px of the middle point
    EXPECT_EQ(e.active(), 1u);
    EXPECT_EQ(host.checkpoints, 0);
    EXPECT_TRUE(host.changes.empty());

    // Maps to x 0.51. It hits no point, yet adding refuses it because two points must be at least
    // 0.02 apart in x.
    e.tap({153, 60});  // far from every point, but within 0.02 in x of the middle one
    EXPECT_EQ(host.checkpoints, 0);
    EXPECT_TRUE(host.changes.empty());

    e.tap({75, 150});  // empty space: adds (0.25, 0.5) before the middle point
    EXPECT_EQ(host.checkpoints, 1);
    ASSERT_EQ(host.changes.size(), 1u);
    // The value arrives with its flag false; the undo step is counted through the separate
    // checkpoint callback.
    EXPECT_FALSE(host.histories[0]);
    EXPECT_EQ(host.changes[0].points, (std::vector<CurvePoint>{{0, 0}, {0.25, 0.5}, {0.5, 0.5}, {1, 1}}));
    EXPECT_EQ(e.active(), 1u);
}

TEST(CurvesEdit, DragFromEmptySpaceAddsAndMovesInOneStep) {
    Host<GradeCurve> host;
    auto e = curvesEdit(host);
    // No curve was set, so the first added point also brings in the two corner points, and the new
    // one gets index 1.
    e.dragStart({150, 150});
    e.dragUpdate({150, 75});
    e.dragEnd();
    EXPECT_EQ(host.checkpoints, 1);
    EXPECT_EQ(e.curve().points, (std::vector<CurvePoint>{{0, 0}, {0.5, 0.75}, {1, 1}}));
    EXPECT_EQ(e.active(), 1u);
    // Ending the drag clears the dragged index, while the highlight above remains.
    EXPECT_FALSE(e.dragIndex());
}

TEST(CurvesEdit, DraggedPointStopsShortOfNeighboursAndStaysOnTheSquare) {
    const struct {
        QPointF to;
        CurvePoint expected;
    } cases[] = {
        {{-80, -80}, {0.32, 1}},   // toward the left neighbour at 0.3, beyond the top
        {{400, 400}, {0.68, 0}},   // toward the right neighbour at 0.7, below the bottom
        {{150, 30}, {0.5, 0.9}},
    };
    for (const auto& c : cases) {
        Host<GradeCurve> host;
        auto e = curvesEdit(host);
        e.setCurve(curveWith({{0, 0}, {0.3, 0.3}, {0.5, 0.5}, {0.7, 0.7}, {1, 1}}));
        // Starts exactly on point 2, so the drag takes hold of it and adds nothing.
        e.dragStart({150, 150});
        e.dragUpdate(c.to);
        EXPECT_EQ(host.checkpoints, 1);
        // The x limit is the neighbour's x plus or minus 0.02, so 0.3 gives 0.32 and 0.7 gives
        // 0.68. The y value is clamped to 0 and 1.
        EXPECT_NEAR(e.curve().points[2].x, c.expected.x, 1e-9) << c.to.x();
        EXPECT_NEAR(e.curve().points[2].y, c.expected.y, 1e-9) << c.to.x();
        EXPECT_EQ(e.curve().points.size(), 5u);
    }
}

TEST(CurvesEdit, DoubleTapRemovesOnlyInnerPoints) {
    Host<GradeCurve> host;
    auto e = curvesEdit(host);
    e.setCurve(curveWith({{0, 0}, {0.5, 0.6}, {1, 1}}));
    // The first two hit the end points, which cannot be removed, and the third is about 54 pixels
    // from the nearest point.
    e.doubleTap({0, 300});
    e.doubleTap({300, 0});
    e.doubleTap({100, 100});
    EXPECT_EQ(host.checkpoints, 0);
    EXPECT_TRUE(host.changes.empty());
    e.tap({150, 120});
    EXPECT_EQ(e.active(), 1u);
    // Removing the highlighted point must also clear the highlight, or it would refer to an index
    // that now belongs to another point.
    e.doubleTap({150, 120});
    EXPECT_EQ(host.checkpoints, 1);
    EXPECT_TRUE(e.curve().isDefault());
    EXPECT_FALSE(e.active());
}

TEST(CurvesEdit, CanvasWithoutSizeTakesNoInput) {
    // NaN and infinity are included because a plain test for zero would let them through into the
    // division by the side.
    for (const double side : {0.0, -4.0, kNan, kInf}) {
        Host<GradeCurve> host;
        auto e = curvesEdit(host, side);
        e.tap({1, 1});
        e.dragStart({2, 2});
        e.dragUpdate({3, 0});
        e.doubleTap({0, 0});
        EXPECT_EQ(host.checkpoints, 0) << side;
        EXPECT_TRUE(host.changes.empty()) << side;
    }
}

TEST(CurvesEdit, ChannelColours) {
    EXPECT_EQ(gradeChannelColor("r", true), QColor("#FF5B5B"));
    EXPECT_EQ(gradeChannelColor("g", false), QColor("#4CD964"));
    EXPECT_EQ(gradeChannelColor("b", true), QColor("#4DA3FF"));
    // The rgb channel is the one whose colour is checked under both flag values, and it differs
    // between them.
    EXPECT_EQ(gradeChannelColor("rgb", true), QColor(Qt::white));
    EXPECT_EQ(gradeChannelColor("rgb", false), QColor("#141416"));
}

// Pointer sequences through the gesture recognizer into the curves editor, as the widget wires it.
struct CurvesRig {
    // Declaration order matters: the override refers to the scheduler, so the scheduler has to be
    // built before it and destroyed after it. The lambdas below capture this, so a rig must stay
    // where it was constructed.
    tk::FakeScheduler sched;
    tk::SchedulerOverride over{sched};
    Host<GradeCurve> host;
    CurvesEdit edit = curvesEdit(host);
    CanvasGesture gesture{{[this](QPointF p) { edit.dragStart(p); }, [this](QPointF p) { edit.dragUpdate(p); },
                           [this] { edit.dragEnd(); }, [this](QPointF p) { edit.tap(p); },
                           [this](QPointF p) { edit.doubleTap(p); }},
                          true};
    // No fake time passes between press and release; the tests advance the clock themselves.
    void click(QPointF p) {
        gesture.press(p);
        gesture.release(p);
    }
};

TEST(CurvesGestures, TapWaitsForTheDoubleClickInterval) {
    CurvesRig rig;
    rig.click({75, 150});
    EXPECT_TRUE(rig.host.changes.empty());
    rig.sched.advance(319ms);
    EXPECT_TRUE(rig.host.changes.empty());
    // 329 ms in total, so the wait ends somewhere between 319 and 329 ms after the click.
    rig.sched.advance(10ms);
    EXPECT_EQ(rig.host.changes.size(), 1u);
    EXPECT_EQ(rig.host.checkpoints, 1);
}

TEST(CurvesGestures, DoubleClickInEmptySpaceAddsNothing) {
    CurvesRig rig;
    rig.click({75, 150});
    rig.sched.advance(100ms);
    // The second click comes 100 ms after the first, turning the waiting tap into a double tap,
    // which finds no point to remove.
    rig.click({75, 150});
    // Runs well past the interval to show that no delayed tap follows.
    rig.sched.advance(1000ms);
    EXPECT_TRUE(rig.host.changes.empty());
    EXPECT_EQ(rig.host.checkpoints, 0);
}

TEST(CurvesGestures, PressMovedPastSlopDragsFromThePressPoint) {
    CurvesRig rig;
    rig.gesture.press({150, 150});
    rig.gesture.move({150, 150.5});  // within the mouse slop: still a press
    EXPECT_TRUE(rig.host.changes.empty());
    // The drag starts at the press position, adding (0.5, 0.5), and this move then takes it up to
    // 0.75.
    rig.gesture.move({150, 75});
    rig.gesture.release({150, 75});
    // Gives a wrongly pending tap time to fire; the single checkpoint below shows that none did.
    rig.sched.advance(1000ms);
    EXPECT_EQ(rig.host.checkpoints, 1);
    EXPECT_EQ(rig.edit.curve().points, (std::vector<CurvePoint>{{0, 0}, {0.5, 0.75}, {1, 1}}));
}

// ---- levels ----

LevelsEdit levelsEdit(Host<LevelsChannel>& host, double width = 255, double scale = 1) {
    // As with the curve editor, host is captured by reference and must outlive the editor. At the
    // default width of 255 one pixel is one level.
    LevelsEdit e({[&host](const LevelsChannel& c, bool h) {
                      host.changes.push_back(c);
                      host.histories.push_back(h);
                  },
                  [&host] { ++host.checkpoints; }});
    e.setGeometry({width, scale});
    return e;
}

TEST(LevelsEdit, GammaHandleAndItsDragRange) {
    const LevelsGeometry g{255, 1};
    EXPECT_DOUBLE_EQ(g.handleX(LevelsChannel{}, LevelsHandle::gamma), 127.5);
    // The handle marks the input that comes out at half. Gamma 2 reaches that at 0.25, left of the
    // middle.
    EXPECT_LT(g.handleX(LevelsChannel{0, 2, 255, 0, 255}, LevelsHandle::gamma), 127.5);

    Host<LevelsChannel> host;
    auto e = levelsEdit(host);
    e.dragStart({127.5, 84});
    EXPECT_EQ(e.dragging(), LevelsHandle::gamma);
    e.dragUpdate({-40, 84});
    // 5.64 is ln 0.02 / ln 0.5 to two decimals: the handle stops 0.02 of the range short of black.
    // Toward white, gamma itself stops at 0.1.
    EXPECT_DOUBLE_EQ(e.channel().gamma, 5.64);
    e.dragUpdate({300, 84});
    EXPECT_DOUBLE_EQ(e.channel().gamma, 0.1);
    e.dragEnd();
    EXPECT_EQ(host.checkpoints, 1);
    EXPECT_FALSE(e.dragging());
}

TEST(LevelsEdit, NearestHandle) {
    // At this width one level is two pixels.
    const LevelsGeometry g{510, 1};  // handles at x 0, 255 and 510
    const LevelsChannel c{};
    const struct {
        QPointF p;
        std::optional<LevelsHandle> pick;
    } cases[] = {
        {{250, 63}, LevelsHandle::gamma},       // within 20 of the apex at 82
        {{250, 62}, std::nullopt},              // the histogram area
        {{10, 30}, std::nullopt},
        {{400, 90}, LevelsHandle::inWhite},     // input bar, far from every handle
        {{300, 66}, LevelsHandle::gamma},
        {{100, 110}, LevelsHandle::outBlack},
        {{255, 130}, LevelsHandle::outBlack},   // tie in x: the earlier handle
        {{500, 132}, LevelsHandle::outWhite},
        {{500, 137}, std::nullopt},
        {{150, 99}, std::nullopt},              // between the bars
    };
    // Inside a bar the horizontal distance decides: x 400 is 110 from inWhite and 145 from gamma.
    // Above the input bar a handle is picked only within its radius.
    for (const auto& k : cases) EXPECT_EQ(g.nearest(c, k.p), k.pick) << k.p.x() << "," << k.p.y();
    // Logical heights grow with the interface scale.
    EXPECT_EQ((LevelsGeometry{510, 2}.nearest(c, {100, 220})), LevelsHandle::outBlack);
    // At scale 2, y 124 is logical 62, which is the histogram again.
    EXPECT_FALSE((LevelsGeometry{510, 2}.nearest(c, {100, 124})));
}

TEST(LevelsEdit, PressJumpsHandleAndPushesOrPassesTheOtherPoint) {
    Host<LevelsChannel> host;
    auto e = levelsEdit(host);
    e.setChannel(LevelsChannel{0, 1, 200, 0, 255});
    e.dragStart({2, 80});
    // Input black passes white at 200 and pushes it along, keeping a gap of 2: 230 and 232.
    e.dragUpdate({230, 80});
    EXPECT_EQ(e.channel().inBlack, 230);
    EXPECT_EQ(e.channel().inWhite, 232);

    e.setChannel(LevelsChannel{});
    e.dragStart({0, 112});
    EXPECT_EQ(e.dragging(), LevelsHandle::outBlack);
    // The output points need no gap, so black may reach white at 255 and leave it in place.
    e.dragUpdate({255, 112});
    EXPECT_EQ(e.channel().outBlack, 255);
    EXPECT_EQ(e.channel().outWhite, 255);
    // The second press counts as its own step although the first drag was not ended.
    EXPECT_EQ(host.checkpoints, 2);

    const auto before = host.changes.size();
    e.dragEnd();
    e.dragStart({100, 20});  // histogram area
    EXPECT_EQ(host.changes.size(), before);
    EXPECT_EQ(host.checkpoints, 2);
}

TEST(LevelsEdit, FieldsAndDoubleTap) {
    const struct {
        LevelsChannel from;
        LevelsHandle field;
        double typed;
        LevelsChannel expected;
    } cases[] = {
        {{}, LevelsHandle::outWhite, 300, {0, 1, 255, 0, 255}},
        {{0, 1, 251, 0, 255}, LevelsHandle::inBlack, 250, {250, 1, 252, 0, 255}},
        {{}, LevelsHandle::gamma, 0.456, {0, 0.46, 255, 0, 255}},
        {{}, LevelsHandle::gamma, 50, {0, 9.99, 255, 0, 255}},
        {{}, LevelsHandle::inWhite, kNan, {}},
    };
    for (const auto& c : cases) {
        // Typed values follow the drag's rules: 300 is held to 255, and black at 250 pushes white
        // from 251 to 252. Gamma is rounded to two decimals and held to 9.99, and NaN leaves the
        // channel as it was.
        const auto got = levelsWithField(c.from, c.field, c.typed);
        EXPECT_EQ(got, c.expected) << c.typed;
    }

    Host<LevelsChannel> host;
    auto e = levelsEdit(host);
    e.setChannel({10, 2, 200, 5, 250});
    // Resets the whole channel, not just the handle last used, in one undo step.
    e.doubleTap();
    EXPECT_EQ(host.checkpoints, 1);
    EXPECT_EQ(e.channel(), LevelsChannel{});
}

TEST(LevelsEdit, CanvasWithoutWidthTakesNoInput) {
    for (const double width : {0.0, -1.0, kNan}) {
        Host<LevelsChannel> host;
        auto e = levelsEdit(host, width);
        e.dragStart({0, 82});
        e.dragUpdate({10, 82});
        EXPECT_EQ(host.checkpoints, 0);
        EXPECT_TRUE(host.changes.empty());
    }
}

// ---- wheels ----

WheelEdit wheelEdit(Host<WheelValue>& host, double side = 204) {
    WheelEdit e({[&host](const WheelValue& v, bool h) {
                     host.changes.push_back(v);
                     host.histories.push_back(h);
                 },
                 [&host] { ++host.checkpoints; }});
    // The radius is half the side less 2, so 204 gives 100 and one pixel is 0.01.
    e.setGeometry({side, 1});
    return e;
}

TEST(WheelEdit, DragPastTheDiscStaysOnTheRim) {
    Host<WheelValue> host;
    auto e = wheelEdit(host);  // centre 102, radius 100
    e.dragStart({102, 102});
    // The press takes the undo step; the three updates below add none.
    EXPECT_EQ(host.checkpoints, 1);
    e.dragUpdate({402, 102});
    EXPECT_NEAR(e.value().x, 1, 1e-9);
    EXPECT_NEAR(e.value().y, 0, 1e-9);
    e.dragUpdate({302, 302});
    // Both parts are rounded to 0.707, so the length is about 0.9998 and needs the wider
    // tolerance.
    EXPECT_NEAR(std::hypot(e.value().x, e.value().y), 1, 1e-3);
    EXPECT_NEAR(e.value().x, e.value().y, 1e-9);
    // 50.04 pixels from the centre is 0.5004, rounded to 0.5.
    e.dragUpdate({152.04, 102});
    EXPECT_DOUBLE_EQ(e.value().x, 0.5);  // three decimals
    EXPECT_EQ(host.checkpoints, 1);
}

TEST(WheelEdit, DoubleTapCentresAndKeepsLuminance) {
    Host<WheelValue> host;
    auto e = wheelEdit(host);
    e.setValue({0.3, -0.2, 0.4});
    e.doubleTap();
    EXPECT_EQ(host.checkpoints, 1);
    EXPECT_EQ(e.value(), (WheelValue{0, 0, 0.4}));
}

TEST(WheelEdit, LuminanceSnapsAndRounds) {
    const struct {
        double in, out;
    } cases[] = {{0.019, 0}, {-0.019, 0}, {0.02, 0.02}, {0.456, 0.46}, {-0.994, -0.99}, {kNan, 0}};
    // Values strictly inside 0.02 of zero snap to it, and 0.02 itself stays. The rest is rounded
    // to two decimals, and NaN gives 0.
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(wheelLuminance(c.in), c.out) << c.in;
}

// The keyboard's steps: a hue and a strength in, the puck where the pointer would put it
// (red at 0°, counter-clockwise on screen, y down), one undo step each, nothing for no change.
TEST(WheelEdit, HueAndStrengthStepsPlaceThePuck) {
    const struct {
        double hue, amount, x, y;
    } cases[] = {{0, 1, 1, 0}, {90, 0.5, 0, -0.5}, {180, 1, -1, 0}, {270, 0.2, 0, 0.2}, {-90, 0.2, 0, 0.2},
                 {45, 3, 0.707, -0.707}, {10, -1, 0, 0}};
    for (const auto& c : cases) {
        Host<WheelValue> host;
        auto e = wheelEdit(host);
        // Starts at a place none of the cases leads to, so even strength 0 is a real change and
        // takes a step.
        e.setValue({0.1, 0.1, 0.3});
        e.setPolar(c.hue, c.amount);
        EXPECT_NEAR(e.value().x, c.x, 1e-9) << c.hue;
        EXPECT_NEAR(e.value().y, c.y, 1e-9) << c.hue;
        EXPECT_DOUBLE_EQ(e.value().lum, 0.3);
        EXPECT_EQ(host.checkpoints, 1) << c.hue;
        // Strengths outside 0 to 1 are clamped and would not read back as given, and at the centre
        // there is no hue to read.
        if (c.amount > 0 && c.amount <= 1) {
            // Adding 720 keeps the fmod argument positive, and whole turns drop out: 270 - (-90) +
            // 720 = 1080, which leaves 0.
            EXPECT_NEAR(std::fmod(WheelEdit::hueOf(e.value()) - c.hue + 720, 360), 0, 0.1) << c.hue;
            EXPECT_NEAR(WheelEdit::amountOf(e.value()), c.amount, 1e-3) << c.hue;
        }
        e.setPolar(c.hue, c.amount);
        EXPECT_EQ(host.checkpoints, 1) << "the same place again is no step";
    }
}

TEST(CurvesEdit, OutputStepMovesOnlyThatPointWithinTheSquare) {
    Host<GradeCurve> host;
    auto e = curvesEdit(host);
    e.setCurve(curveWith({{0, 0}, {0.5, 0.5}, {1, 1}}));
    e.setOutput(1, 0.6);
    EXPECT_EQ(e.curve().points, (std::vector<CurvePoint>{{0, 0}, {0.5, 0.6}, {1, 1}}));
    EXPECT_EQ(e.active(), 1u);
    e.setOutput(2, 1.4);  // already at the top: nothing
    // Clamped to 0, where the first point already is, so this changes nothing either.
    e.setOutput(0, -0.5);
    e.setOutput(3, 0.2);  // no such point
    e.setOutput(1, kNan);
    EXPECT_EQ(e.curve().points, (std::vector<CurvePoint>{{0, 0}, {0.5, 0.6}, {1, 1}}));
    EXPECT_EQ(host.checkpoints, 1);
    // Of the five calls, the first alone reached the host.
    EXPECT_EQ(host.changes.size(), 1u);
}

TEST(WheelEdit, WheelWithoutRadiusTakesNoInput) {
    // Side 3 is positive but leaves a radius of 1.5 - 2 = -0.5, so the check has to be on the
    // radius, not the side.
    for (const double side : {0.0, 3.0, kNan}) {
        Host<WheelValue> host;
        auto e = wheelEdit(host, side);
        e.dragStart({1, 1});
        e.dragUpdate({5, 1});
        EXPECT_EQ(host.checkpoints, 0) << side;
        EXPECT_TRUE(host.changes.empty()) << side;
    }
}

}  // namespace
