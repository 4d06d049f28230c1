/*
 * Checks the table of preset filters and the colour matrices behind named looks. The first test
 * walks the table by index, looks entries up by id and compares serialised grades as text, so key
 * order and rounding count as much as the values. The second sends sample colours through a
 * matrix, or reads single coefficients, and compares them with the arithmetic of the steps a look
 * is built from. Those numbers depend on step order, so reordering a chain changes them.
 */
#include "model/grade_filters.h"
#include "features/effects/domain/look_matrices.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tessaro;

namespace {

std::vector<std::string> idsOf(const std::vector<GradeFilter>& fs) {
    std::vector<std::string> out;
    for (const auto& f : fs) out.push_back(f.id);
    return out;
}

TEST(GradeFilterPresets, TableOrderFamiliesAndValues) {
    const auto& all = GradeFilters::all();
    ASSERT_EQ(all.size(), 36u);
    // The index ties the lookups together: ids() runs parallel to all(), families come in blocks
    // of six, and byId() returns the address of the table entry itself. Entry 13, for example,
    // must have family 13 / 6 = 2.
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].id, GradeFilters::ids()[i]);
        EXPECT_EQ(static_cast<int>(all[i].family), static_cast<int>(i / 6)) << all[i].id;
        EXPECT_FALSE(all[i].grade.filter());
        EXPECT_TRUE(all[i].grade.levels().isDefault());
        EXPECT_EQ(GradeFilters::byId(all[i].id), &all[i]);
    }
    EXPECT_EQ(idsOf(GradeFilters::of(FilterFamily::mono)),
              (std::vector<std::string>{"mono", "mono_contrast", "mono_soft", "selenium", "mono_high", "mono_low"}));
    EXPECT_EQ(filterFamilyName(FilterFamily::cinema), "FilterFamily.cinema");
    // Ids are case-sensitive, and an unknown one gives a null pointer.
    EXPECT_EQ(GradeFilters::byId("Mono"), nullptr);

    // adjust values keep the listed order; curves and wheels as listed
    const struct {
        const char* id;
        const char* json;
    } cases[] = {
        {"soft", R"({"a":{"contrast":-18,"saturation":-6,"highlights":-20,"shadows":15,"sharpness":-25}})"},
        {"matte", R"({"a":{"contrast":5,"saturation":-10},"cv":{"rgb":[[0,0.09],[0.5,0.5],[1,0.94]]}})"},
        {"cross", R"({"a":{"contrast":6,"saturation":12},"cv":{"r":[[0,0],[0.25,0.18],[0.75,0.85],[1,1]],)"
                  R"("g":[[0,0],[0.25,0.2],[0.75,0.82],[1,1]],"b":[[0,0.2],[1,0.78]]}})"},
        // (hue 45, radius 0.18): x = 0.18 cos 45, y = -0.18 sin 45
        {"golden", R"({"a":{"exposure":5,"vibrance":12,"temperature":32,"highlights":10},)"
                   R"("wh":{"gain":[0.1273,-0.1273,0]}})"},
        {"sepia", R"({"a":{"contrast":10,"saturation":-100},"wh":{"gamma":[0.1802,-0.1262,0],"gain":[0.0849,-0.0849,0]}})"},
    };
    // Numbers are written with at most four decimals, so golden's 0.18 cos 45 = 0.12728 appears as
    // 0.1273.
    for (const auto& c : cases) EXPECT_EQ(GradeFilters::byId(c.id)->grade.toJson().dump(), c.json) << c.id;
    // In memory the adjustments stay in the order the preset lists them, with temperature first,
    // while the JSON above writes exposure first.
    const auto& golden = GradeFilters::byId("golden")->grade.adjust();
    EXPECT_EQ(golden.front().first, "temperature");

    // a wheel's hue survives the round trip through rgb: ocean's lift at 200 degrees
    const WheelValue lift = GradeFilters::byId("ocean")->grade.wheels().lift;
    // The stored y has its sign flipped, so it is flipped back before atan2. atan2 answers between
    // -180 and 180, which is why 200 degrees comes out as -160.
    EXPECT_NEAR(std::atan2(-lift.y, lift.x) * 180 / std::acos(-1.0), 200 - 360, 1e-9);
}

TEST(LookMatrices, KnownLooksAndBuildingBlocks) {
    // A row holds factors for r, g, b and alpha, then an offset. Alpha is taken as opaque, 255,
    // and results are neither rounded nor clamped, so a wrong coefficient stays visible.
    const auto apply = [](const ColorMatrix& m, double r, double g, double b) {
        return std::array<double, 3>{m[0] * r + m[1] * g + m[2] * b + m[3] * 255 + m[4],
                                     m[5] * r + m[6] * g + m[7] * b + m[8] * 255 + m[9],
                                     m[10] * r + m[11] * g + m[12] * b + m[13] * 255 + m[14]};
    };
    const auto inv = apply(*lookMatrix("invert"), 0, 128, 255);
    EXPECT_EQ(inv, (std::array<double, 3>{255, 127, 0}));

    // Strongly coloured inputs matter here: a grey one would give equal channels even if some
    // saturation were left in.
    for (const auto& rgb : {std::array<double, 3>{10, 200, 90}, {255, 0, 0}, {3, 3, 250}}) {
        const auto out = apply(*lookMatrix("noir_hc"), rgb[0], rgb[1], rgb[2]);
        EXPECT_NEAR(out[0], out[1], 1e-9);
        EXPECT_NEAR(out[1], out[2], 1e-9);
    }

    // vivid: saturation 1.5, then contrast 1.1
    const ColorMatrix vivid = *lookMatrix("vivid");
    // Saturation gives 1.5 - 0.5 * 0.2126 = 1.3937 for red on red, and contrast then scales it to
    // 1.53307.
    EXPECT_NEAR(vivid[0], 1.1 * (1.5 - 0.5 * 0.2126), 1e-12);
    EXPECT_NEAR(vivid[1], 1.1 * (-0.5 * 0.7152), 1e-12);
    // Contrast pivots on 128, so its offset is 128 * (1 - 1.1) = -12.8.
    EXPECT_NEAR(vivid[4], -12.8, 1e-12);
    // matte_fade: contrast 0.85, offset 18, saturation 0.9; grey stays grey
    const auto grey = apply(*lookMatrix("matte_fade"), 100, 100, 100);
    // 85 + 19.2 + 18 = 122.2. The saturation step leaves grey alone because its luma weights add
    // up to 1.
    EXPECT_NEAR(grey[0], 0.85 * 100 + 0.15 * 128 + 18, 1e-9);
    EXPECT_NEAR(grey[2], grey[0], 1e-9);
    // longer chains apply in the listed order
    const ColorMatrix teal = *lookMatrix("teal_orange");
    EXPECT_NEAR(teal[0], 1.35315468, 1e-9);
    EXPECT_NEAR(teal[4], -16.72, 1e-9);
    EXPECT_NEAR(teal[14], 2.72, 1e-9);
    const ColorMatrix cyber = *lookMatrix("cyberpunk");
    EXPECT_NEAR(cyber[0], 1.56008195, 1e-9);
    EXPECT_NEAR(cyber[4], -11.0282288, 1e-9);
    EXPECT_NEAR(cyber[9], -30.8922288, 1e-9);
    EXPECT_NEAR(cyber[14], 7.3797712, 1e-9);
    // vintage starts with half the sepia matrix
    EXPECT_NEAR(_sepia(1)[0], 0.393, 1e-12);
    // The offset comes first and is then doubled: (0 + 1) * 2 = 2. The opposite order would leave
    // 1.
    EXPECT_EQ(_chain({_offset(1, 2, 3), _scale(2, 2, 2)})[4], 2);

    int known = 0;
    for (const char* id : {"teal_orange", "matte_fade", "cross_process", "invert", "hue_shift", "vintage", "noir_hc",
                           "cinema", "retro70", "pastel", "vivid", "cold_steel", "golden_hour", "bleach_bypass",
                           "kodachrome", "polaroid", "moody", "lofi", "dramatic", "soft_glow", "bad_signal",
                           "infrared", "cyberpunk", "nightVision", "film8mm", "crt", "tiltShift"}) {
        known += lookMatrix(id).has_value();
    }
    EXPECT_EQ(known, 27);
    // These ids have no look matrix, even though a sepia matrix exists as a building block.
    EXPECT_FALSE(lookMatrix("sepia"));
    EXPECT_FALSE(lookMatrix("bw"));
    EXPECT_FALSE(lookMatrix("adjust"));
}

}  // namespace
