#include "model/color_grade.h"

#include <gtest/gtest.h>

using namespace tessaro;

namespace {

GradeCurve curveOf(std::vector<CurvePoint> pts) {
    GradeCurve c;
    c.points = std::move(pts);
    return c;
}

TEST(GradeCurveEdit, MovedPointStaysBetweenItsNeighbours) {
    const GradeCurve c = curveOf({{0, 0}, {0.5, 0.5}, {1, 1}});
    struct Case {
        std::size_t index;
        CurvePoint to, want;
    };
    const Case cases[] = {
        {1, {0.7, 1.4}, {0.7, 1}},
        {1, {0.995, 0.2}, {0.98, 0.2}},  // stops 0.02 before the last point
        {1, {0.001, -3}, {0.02, 0}},
        {0, {0.6, 0.3}, {0.48, 0.3}},  // end points move too, within their neighbour
        {2, {0.1, 0.9}, {0.52, 0.9}},
    };
    for (const auto& t : cases) {
        const auto moved = c.withPoint(t.index, t.to).points[t.index];
        EXPECT_NEAR(moved.x, t.want.x, 1e-12) << t.index;
        EXPECT_NEAR(moved.y, t.want.y, 1e-12) << t.index;
    }
    // neighbours closer than 0.04 apart: the range collapses to its lower end
    const GradeCurve tight = curveOf({{0, 0}, {0.01, 0.1}, {0.03, 0.2}, {1, 1}});
    EXPECT_NEAR(tight.withPoint(1, {0.5, 0.2}).points[1].x, 0.02, 1e-12);
    EXPECT_EQ(c.withPoint(7, {0.2, 0.2}), c);
}

TEST(GradeCurveEdit, AddingAndRemovingPoints) {
    const GradeCurve c = curveOf({{0, 0}, {0.5, 0.5}, {1, 1}});
    EXPECT_FALSE(c.adding({0.51, 0.3}));
    EXPECT_FALSE(c.adding({0.01, 0.3}));
    // beyond an end it is clamped first, and so lands on the end point
    EXPECT_FALSE(c.adding({1.5, 0.3}));
    const auto added = c.adding({0.53, 1.5});
    ASSERT_TRUE(added);
    EXPECT_EQ(added->second, 2u);
    EXPECT_EQ(added->first.points, (std::vector<CurvePoint>{{0, 0}, {0.5, 0.5}, {0.53, 1}, {1, 1}}));
    // past the last point it goes at the end
    const GradeCurve shortCurve = curveOf({{0, 0}, {0.5, 0.5}});
    EXPECT_EQ(shortCurve.adding({0.9, 0.1})->second, 2u);

    EXPECT_EQ(added->first.removing(2), c);
    EXPECT_EQ(GradeCurve{}.removing(0), GradeCurve{});
}

TEST(ColorGradeScaled, MovesEveryPartTowardNeutral) {
    const ColorGrade g = *ColorGrade::fromJson(Json::parse(R"({
        "a": {"exposure": 40, "saturation": -100},
        "lv": {"rgb": [20, 2, 200, 10, 245]},
        "cv": {"r": [[0, 0.2], [0.5, 0.7], [1, 1]]},
        "wh": {"lift": [0.5, 0, -1]}})"));
    EXPECT_EQ(g.scaled(1), g);
    EXPECT_EQ(g.scaled(0.5).toJson().dump(),
              R"({"a":{"exposure":20,"saturation":-50},"lv":{"rgb":[10,1.5,227.5,5,250]},)"
              R"("cv":{"r":[[0,0.1],[0.5,0.6],[1,1]]},"wh":{"lift":[0.25,0,-0.5]}})");

    // at 0 the curve keeps its points on the diagonal and is still not default
    const ColorGrade zero = g.scaled(0);
    EXPECT_EQ(zero["exposure"], 0);
    EXPECT_TRUE(zero.levels().isDefault());
    EXPECT_TRUE(zero.wheels().isNeutral());
    EXPECT_FALSE(zero.curves().r.isDefault());
    EXPECT_EQ(zero.curves().r.points[1], (CurvePoint{0.5, 0.5}));

    EXPECT_FALSE(g.withFilter("mono", 0.4).scaled(0.5).filter());
}

}  // namespace
