#include "model/audio_fx.h"
#include "model/color_grade.h"

#include <gtest/gtest.h>

namespace color_grade_test {

using namespace tessaro;

namespace {

Json J(const char* s) { return Json::parse(s); }

std::string rewrite(const char* in) {
    const auto g = ColorGrade::fromJson(J(in));
    return g ? g->toJson().dump() : "none";
}

TEST(ColorGradeJson, ReadThenWriteCompactForm) {
    const std::pair<const char*, const char*> cases[] = {
        // not an object: no grade at all
        {R"([1])", "none"},
        {R"("grade")", "none"},
        // the worked example
        {R"({"a": {"exposure": 10}, "cv": {"r": [[0, 0], [0.5, 0.55], [1, 1]]}, "f": "matte", "fa": 0.5})",
         R"({"a":{"exposure":10},"cv":{"r":[[0,0],[0.5,0.55],[1,1]]},"f":"matte","fa":0.5})"},
        // unknown keys, zeros and strings dropped; clamp; fixed key order on write
        {R"({"a": {"tint": 150, "exposure": 0, "hue": 20, "contrast": "9", "blacks": -12.34}})",
         R"({"a":{"tint":100,"blacks":-12.3}})"},
        // a filter that names no preset is no filter: the grade is neutral
        {R"({"f": "nope"})", "null"},
        {R"({"f": "matte", "fa": 0})", "null"},
        {R"({"f": "matte", "fa": 1})", R"({"f":"matte"})"},
        {R"({"f": "matte", "fa": 0.9999})", R"({"f":"matte","fa":0.9999})"},
        {R"({"f": "matte", "fa": "x"})", R"({"f":"matte"})"},
        // levels: black point wins and pushes white; gamma at one decimal
        {R"({"lv": {"r": [200, 1, 100, 0, 255]}})", R"({"lv":{"r":[200,1,202,0,255]}})"},
        {R"({"lv": {"rgb": [0, 1.25, 255, 0, 255], "g": [1, 2, 3]}})", R"({"lv":{"rgb":[0,1.3,255,0,255]}})"},
        // curves: bad pairs skipped, fewer than two points gives the default curve
        {R"({"cv": {"rgb": [[0.2, 0.9]], "b": [[1, 1], [0.3], ["a", 1], [-1, 2]]}})",
         R"({"cv":{"b":[[0,1],[1,1]]}})"},
        // wheels: puck pulled onto the rim, lum clamped
        {R"({"wh": {"gain": [3, 4, 2]}})", R"({"wh":{"gain":[0.6,0.8,1]}})"},
        {R"({"lv": 5, "cv": [], "wh": "x"})", "null"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(rewrite(in), want) << in;
}

TEST(ColorGradeModel, NeutralityAndEquality) {
    EXPECT_TRUE(ColorGrade{}.isNeutral());
    const ColorGrade known = ColorGrade{}.withFilter("sepia", 0.5);
    EXPECT_TRUE(known.hasFilter());
    EXPECT_TRUE(known.ownNeutral());
    EXPECT_FALSE(known.isNeutral());
    EXPECT_TRUE(ColorGrade{}.withFilter("Sepia", 1).isNeutral());

    // values that round alike compare equal
    EXPECT_EQ(*ColorGrade::fromJson(J(R"({"a": {"exposure": 10.01}})")),
              *ColorGrade::fromJson(J(R"({"a": {"exposure": 10.04}})")));
    EXPECT_NE(*ColorGrade::fromJson(J(R"({"a": {"exposure": 10.01}})")),
              *ColorGrade::fromJson(J(R"({"a": {"exposure": 10.06}})")));

    EXPECT_EQ(ColorGrade{}.withAdjust("contrast", 12.34)["contrast"], 12.3);
    EXPECT_EQ(ColorGrade{}.withAdjust("contrast", 500)["contrast"], 100);
    const ColorGrade g = ColorGrade{}.withAdjust("contrast", 5).withAdjust("contrast", 0);
    EXPECT_TRUE(g.adjust().empty());
    // a stored value that rounds to 0 has no effect and is not written
    EXPECT_EQ(ColorGrade{}.withAdjust("contrast", 0.04).toJson(), Json(nullptr));
    EXPECT_TRUE(ColorGrade{}.withAdjust("contrast", 0.04).isNeutral());
}

TEST(ColorGradeModel, StraightCurveWithThirdPointIsNotDefault) {
    GradeCurve c;
    c.points = {{0, 0}, {0.5, 0.5}, {1, 1}};
    EXPECT_FALSE(c.isDefault());
    EXPECT_FALSE(ColorGrade{}.copyWith({.curves = GradeCurves{}.withChannel("g", c)}).isNeutral());
}

TEST(AudioFxJson, ListsSkipUnusableItemsAndRoundIntensity) {
    const Json in = J(R"([{"id": "echo"}, {"id": ""}, {"i": 0.5}, 7,
                         {"id": "eq", "i": 1.7, "p": {"gain": [1, 2]}},
                         {"id": "comp", "i": 0.12345, "p": "x"}, {"id": "gate", "i": null}])");
    const auto list = AudioFx::listFrom(in);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(AudioFx::listJson(list).dump(),
              R"([{"id":"echo","i":1.0},{"id":"eq","i":1.0,"p":{"gain":[1,2]}},)"
              R"({"id":"comp","i":0.123},{"id":"gate","i":1.0}])");
    EXPECT_TRUE(AudioFx::listFrom(J(R"({"id": "echo"})")).empty());
    EXPECT_THROW(AudioFx::listFrom(J(R"([{"id": "echo", "i": "loud"}])")), FormatError);
}

}  // namespace

}  // namespace color_grade_test
