/*
 * Checks how a colour grade turns into numbers: first the single curves, levels and wheels, then
 * the colour matrix, the 256-entry lookup tables and the JSON spec built from them. Linear sliders
 * such as exposure end up in the matrix, while tones, levels and curves end up in the table.
 * Stacking multiplies the matrices and composes the tables in list order, with the matrix applied
 * before the table. The last test covers the cache behind toLut.
 */
#include "model/color_grade.h"
#include "model/grade_filters.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tessaro;

namespace {

// The parse result is dereferenced unchecked, so the text must be a valid grade.
ColorGrade grade(const char* json) { return *ColorGrade::fromJson(Json::parse(json)); }

void expectMatrixNear(const ColorMatrix& a, const ColorMatrix& b) {
    // Twenty entries are four rows of five, with the offset last in each row (entries 4, 9, 14 and
    // 19).
    for (int i = 0; i < 20; ++i) EXPECT_NEAR(a[i], b[i], 1e-9) << "entry " << i;
}

TEST(GradeLeaves, WorkedValues) {
    // Gamma is applied as the power 1/gamma: 0.25 to the power 1/2 is 0.5.
    LevelsChannel gamma2 = LevelsChannel{}.copyWith({.gamma = 2});
    EXPECT_NEAR(gamma2.apply(0.25), 0.5, 1e-12);
    EXPECT_EQ(LevelsChannel{}.apply(0.3), 0.3);
    // Inputs 51 and 204 are 0.2 and 0.8, so 0.5 lies halfway and the swapped outputs give 0.5. An
    // input of 0.1 is below black, clamps to 0 and comes out as 1.
    const LevelsChannel::Patch invert{.inBlack = 51, .inWhite = 204, .outBlack = 255, .outWhite = 0};
    const LevelsChannel inverted = LevelsChannel{}.copyWith(invert);
    EXPECT_NEAR(inverted.apply(0.5), 0.5, 1e-12);
    EXPECT_NEAR(inverted.apply(0.1), 1.0, 1e-12);

    GradeCurve c;
    c.points = {{0.2, 0.3}, {0.6, 0.9}, {1, 0.8}};
    EXPECT_EQ(c.eval(0.2), 0.3);
    EXPECT_EQ(c.eval(0.05), 0.3);  // flat outside its points
    EXPECT_EQ(c.eval(1), 0.8);
    EXPECT_EQ(c.eval(0.6), 0.9);
    // a peak gets a flat tangent: no overshoot above the point between rising and falling
    for (double v = 0.2; v <= 1; v += 0.01) EXPECT_LE(c.eval(v), 0.9 + 1e-12) << v;
    GradeCurve line;
    line.points = {{0, 0}, {0.5, 0.5}, {1, 1}};
    EXPECT_NEAR(line.eval(0.3), 0.3, 1e-12);
    // A curve without points is the identity, but its input is still held to 1.
    EXPECT_EQ(GradeCurve{}.eval(1.4), 1);

    // Each channel is the cosine of the hue's distance from that channel's own angle, 120 degrees
    // apart: cos 0 is 1 and cos 120 is -0.5.
    const auto red = WheelValue{1, 0, 0}.rgb();
    EXPECT_NEAR(red[0], 1, 1e-12);
    EXPECT_NEAR(red[1], -0.5, 1e-12);
    EXPECT_NEAR(red[2], -0.5, 1e-12);
    // up on screen is hue 90 degrees
    const WheelValue up{0, -1, 0};
    EXPECT_NEAR(up.rgb()[1], std::cos(std::acos(-1.0) / 2 - 2 * std::acos(-1.0) / 3), 1e-12);

    const WheelValue fullRed{1, 0, 0};
    GradeWheels lift = GradeWheels{}.withWheel("lift", fullRed);
    // Full lift adds 0.25 at black and fades to nothing at white, so 1 stays 1.
    EXPECT_NEAR(lift.apply(0, 0), 0.25, 1e-12);
    EXPECT_NEAR(lift.apply(0, 1), 1, 1e-12);
    // a gamma push so low that p <= 0.05 takes no power
    const WheelValue darkGamma{-1, 0, -1};
    GradeWheels dark = GradeWheels{}.withWheel("gamma", darkGamma);
    EXPECT_NEAR(dark.apply(0, 0.4), 0.4, 1e-12);
}

TEST(GradeTones, BumpsPeakAtThirds) {
    EXPECT_EQ(ColorGrade{}.tones(0.4), 0.4);
    EXPECT_NEAR(grade(R"({"a":{"shadows":100}})").tones(1.0 / 3), 1.0 / 3 + 0.3, 1e-12);
    EXPECT_NEAR(grade(R"({"a":{"highlights":-100}})").tones(2.0 / 3), 2.0 / 3 - 0.3, 1e-12);
    EXPECT_NEAR(grade(R"({"a":{"blacks":50}})").tones(0), 0.1, 1e-12);
    EXPECT_EQ(grade(R"({"a":{"whites":100}})").tones(1), 1);  // clamped
}

TEST(GradeMatrix, SlidersAndVibrance) {
    // Shadows works through the table alone, so the matrix stays exactly the identity.
    EXPECT_EQ(grade(R"({"a":{"shadows":20}})").toMatrix(), identityMatrix());
    ColorAdjust a;
    a.exposure = 0.1;
    a.brightness = -0.2;
    a.contrast = 0.3;
    a.saturation = -0.5;
    // Sliders run to 100 and the matrix inputs to 1, hence 10 becomes 0.1.
    expectMatrixNear(grade(R"({"a":{"exposure":10,"brightness":-20,"contrast":30,"saturation":-50}})").toMatrix(),
                     adjustMatrix(a));
    // vibrance is saturation at half strength, after everything else
    ColorAdjust t;
    t.temperature = 0.4;
    // The left factor is applied last. Vibrance 60 gives a saturation factor of 1 + 0.6 / 2 = 1.3.
    expectMatrixNear(grade(R"({"a":{"temperature":40,"vibrance":60}})").toMatrix(),
                     _mul(saturationMatrix(1.3), adjustMatrix(t)));
}

TEST(GradeParts, FilterAppliesFirstScaledByItsAmount) {
    const ColorGrade g = grade(R"({"a":{"contrast":20},"f":"mono","fa":0.5})");
    const auto parts = g.parts();
    ASSERT_EQ(parts.size(), 2u);
    // At amount 0.5 mono contributes saturation -50, kept apart from the grade's own contrast so
    // that it can run first.
    EXPECT_EQ(parts[0].toJson().dump(), R"({"a":{"saturation":-50}})");
    EXPECT_EQ(parts[1].toJson().dump(), R"({"a":{"contrast":20}})");

    const ColorGrade monoHalf = grade(R"({"f":"mono","fa":0.5})");
    // A null entry in the list is skipped.
    const auto mono = ColorGrade::stack({nullptr, &monoHalf});
    ColorAdjust half;
    half.saturation = -0.5;
    expectMatrixNear(mono.matrix, adjustMatrix(half));
    EXPECT_FALSE(mono.lut);

    const ColorGrade neutral;
    const auto none = ColorGrade::stack({nullptr, &neutral});
    EXPECT_EQ(none.matrix, identityMatrix());
    EXPECT_FALSE(none.lut);
}

TEST(GradeStack, MatricesBeforeTablesInListOrder) {
    const ColorGrade own = grade(R"({"a":{"exposure":20},"lv":{"rgb":[0,1,255,0,128]}})");
    const ColorGrade lane = grade(R"({"a":{"contrast":-30},"cv":{"rgb":[[0,1],[1,0]]}})");
    const auto s = ColorGrade::stack({&own, &lane});
    // The lane comes later in the list, so its matrix is the left factor.
    expectMatrixNear(s.matrix, _mul(lane.toMatrix(), own.toMatrix()));
    ASSERT_TRUE(s.lut);
    EXPECT_EQ(*s.lut, GradeLut::compose(*own.toLut(), *lane.toLut()));
    // own halves, then the lane inverts: 255 -> 128 -> 127
    EXPECT_EQ(s.lut->r[255], 127);
    // Input 0 stays 0 in the first table, and the lane's inversion then makes it 255.
    EXPECT_EQ(s.lut->g[0], 255);

    // Where a single matrix is needed, the table is replaced by its straight-line fit and
    // multiplied on after the matrix.
    expectMatrixNear(ColorGrade::stackedMatrix({&own, &lane}), _mul(s.lut->toMatrix(), s.matrix));
}

TEST(GradeLut, ComposeFitAndKey) {
    const GradeLut id = GradeLut::identity();
    GradeLut t;
    for (int i = 0; i < 256; ++i) {
        t.r[i] = static_cast<std::uint8_t>(255 - i);
        t.g[i] = static_cast<std::uint8_t>(i / 2);
        t.b[i] = static_cast<std::uint8_t>(std::min(255, 10 + i));
    }
    EXPECT_EQ(GradeLut::compose(id, t), t);
    EXPECT_EQ(GradeLut::compose(t, id), t);

    // The fit is a slope and an offset, the offset in 0 to 255 units.
    const auto fit = id.linearFit();
    EXPECT_NEAR(fit[0], 1, 1e-12);
    EXPECT_NEAR(fit[1], 0, 1e-9);
    EXPECT_TRUE(isIdentityMatrix(id.toMatrix()));
    const auto inv = t.toMatrix();
    EXPECT_NEAR(inv[0], -1, 1e-12);
    EXPECT_NEAR(inv[4], 255, 1e-9);
    // Integer halving makes the green table a staircase, so its slope is merely close to 0.5.
    EXPECT_NEAR(inv[6], 0.5, 0.01);

    ColorMatrix nearly = identityMatrix();
    nearly[4] = 0.0004;
    EXPECT_TRUE(isIdentityMatrix(nearly));
    nearly[4] = 0.001;
    EXPECT_FALSE(isIdentityMatrix(nearly));

    EXPECT_EQ(id.key(), GradeLut::identity().key());
    EXPECT_NE(id.key(), t.key());
}

TEST(GradeSpec, EngineForm) {
    EXPECT_EQ(ColorGrade{}.toSpec(), Json(nullptr));

    const Json curveOnly = grade(R"({"cv":{"g":[[0,0],[0.5,0.7],[1,1]]}})").toSpec();
    EXPECT_EQ(curveOnly["m"].dump(), "[1,0,0,0,0,0,1,0,0,0,0,0,1,0,0,0,0,0,1,0]");
    ASSERT_TRUE(curveOnly["lut"].is_object());
    EXPECT_EQ(curveOnly["lut"]["r"][128], 128);
    EXPECT_EQ(curveOnly["lut"]["g"].size(), 256u);
    // Entry 128 is just past the middle point, whose output 0.7 is about 178 of 255.
    EXPECT_GT(curveOnly["lut"]["g"][128].get<int>(), 170);
    EXPECT_FALSE(curveOnly.contains("sharpen"));

    EXPECT_EQ(grade(R"({"a":{"sharpness":-30}})").toSpec().dump(),
              R"({"m":[1,0,0,0,0,0,1,0,0,0,0,0,1,0,0,0,0,0,1,0],"lut":null,"sharpen":-0.3})");

    // exposure 50: a factor of 2 on each colour; the key order is fixed
    EXPECT_EQ(grade(R"({"a":{"exposure":50}})").toSpec().dump(),
              R"({"m":[2,0,0,0,0,0,2,0,0,0,0,0,2,0,0,0,0,0,1,0],"lut":null})");

    // the preset's sharpness counts at the filter amount: crisp has 35
    EXPECT_NEAR(grade(R"({"a":{"sharpness":10},"f":"crisp","fa":0.5})").sharpen(), 0.275, 1e-12);
    // 1 from the slider plus 0.35 from the preset at full amount is clamped to 1.
    EXPECT_EQ(grade(R"({"a":{"sharpness":100},"f":"crisp"})").sharpen(), 1);

    // levels gamma 2 on all channels: entry 64 (0.251) maps near 0.501
    const Json lv = grade(R"({"lv":{"rgb":[0,2,255,0,255]}})").toSpec();
    EXPECT_EQ(lv["lut"]["b"][64], static_cast<int>(std::lround(std::sqrt(64 / 255.0) * 255)));
}

TEST(GradeLutCache, KeepsTheLast24InInsertionOrder) {
    std::vector<ColorGrade> grades;
    for (int i = 0; i < 25; ++i) {
        // Distinct shadows values, 1.3 to 13.3, give each grade its own cache entry, one more than
        // the cache holds.
        grades.push_back(ColorGrade{}.withAdjust("shadows", 1 + i * 0.5 + 0.3));
    }
    // Kept until the end, so the old table can still be compared after the cache has dropped it.
    const GradeLutPtr first = grades[0].toLut();
    ASSERT_TRUE(first);
    EXPECT_EQ(grades[0].toLut(), first);  // a hit is the same table
    for (int i = 1; i < 24; ++i) grades[i].toLut();
    EXPECT_EQ(grades[0].toLut(), first);  // the hit did not refresh it
    // The 25th entry pushes out the oldest inserted one, so the next request for grade 0 builds a
    // new table with equal contents.
    grades[24].toLut();
    const GradeLutPtr again = grades[0].toLut();
    EXPECT_NE(again, first);
    EXPECT_EQ(*again, *first);
    // Exposure is handled by the matrix alone, so no table is made.
    EXPECT_FALSE(ColorGrade{}.withAdjust("exposure", 30).toLut());
}

}  // namespace
