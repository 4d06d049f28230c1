/*
 * Covers where track grades are kept and how they reach layers. The main track's grade lives under
 * one key of a free-form JSON map, while layer lanes hand theirs to the layer ids they list.
 */
#include "model/grade_resolver.h"

#include <gtest/gtest.h>

using namespace tessaro;

namespace {

TEST(MainTrackGrade, ReadAndWriteInTheExtraMap) {
    const Json extra = Json::parse(R"({"a": 1, "grade": {"a": {"tint": 20}}, "z": 2})");
    EXPECT_EQ((*mainTrackGrade(extra))["tint"], 20);
    EXPECT_FALSE(mainTrackGrade(Json::parse(R"({"grade": "warm"})")));
    EXPECT_FALSE(mainTrackGrade(Json::object()));
    EXPECT_FALSE(mainTrackGrade(Json(nullptr)));

    const ColorGrade cooler = ColorGrade{}.withAdjust("temperature", -30);
    // The new grade replaces the old one whole, so tint disappears, and the key keeps its place
    // between a and z.
    EXPECT_EQ(withMainTrackGrade(extra, cooler).dump(), R"({"a":1,"grade":{"a":{"temperature":-30}},"z":2})");
    EXPECT_EQ(withMainTrackGrade(extra, ColorGrade{}).dump(), R"({"a":1,"z":2})");
    EXPECT_EQ(withMainTrackGrade(Json::object(), ColorGrade{}), Json::object());
    EXPECT_EQ(withMainTrackGrade(Json(nullptr), cooler).dump(), R"({"grade":{"a":{"temperature":-30}}})");
}

TEST(LayerTrackGrades, OnlyGradedLanesInLayoutOrder) {
    const ColorGrade warm = ColorGrade{}.withAdjust("temperature", 40);
    const ColorGrade mono = ColorGrade{}.withFilter("mono", 1);
    const ColorGrade unknownFilter = ColorGrade{}.withFilter("nope", 1);
    const std::vector<LaneLayers> lanes{
        {warm, {"t1", "t2"}},
        {std::nullopt, {"s1"}},
        {unknownFilter, {"s2"}},
        {mono, {"p1", "t1"}},
    };
    const auto grades = layerTrackGrades(lanes);
    ASSERT_EQ(grades.size(), 3u);
    // t1 sits in two lanes and keeps the grade of the first. s2 gets no entry because its filter
    // id is unknown.
    EXPECT_EQ(grades.at("t1"), warm);
    EXPECT_EQ(grades.at("t2"), warm);
    EXPECT_EQ(grades.at("p1"), mono);
    EXPECT_TRUE(layerTrackGrades({}).empty());
}

}  // namespace
