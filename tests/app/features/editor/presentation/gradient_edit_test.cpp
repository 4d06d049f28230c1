/*
 * Checks the value-level rules behind gradient editing and the hit testing of the stop bar. Each
 * edit helper takes a gradient and returns a new one, so the tests chain results and compare them
 * with the input or with a preset. Stops stay in list order rather than position order, which is
 * why indices and positions are checked separately. The bar test is a table of taps, where a tap
 * selects a stop, adds one, or does neither.
 */
#include "core/ui/gradient_edit.h"

#include <gtest/gtest.h>

namespace tessaro {
namespace {

GradientSpec stopsAt(std::vector<double> positions) {
    GradientSpec g;
    for (double p : positions) g.stops.push_back({p, 0xFF000000});
    return g;
}

TEST(GradientEdit, SolidToGradientTurnsHueFiftyDegrees) {
    // Red has hue 0; a turn of 50 degrees gives green 50 / 60 × 255 = 212.5, rounded to 213
    // (0xD5).
    const auto g = gradientFromSolid(0xFFFF0000);
    ASSERT_EQ(g.stops.size(), 2u);
    EXPECT_EQ(g.stops[0].color, 0xFFFF0000u);
    EXPECT_EQ(g.stops[1].color, 0xFFFFD500u);  // 255, 213, 0
    EXPECT_EQ(g.kind, "linear");
    EXPECT_EQ(g.angle, 90);
    // The opacity comes back after the turn; the hue wraps around.
    EXPECT_EQ(gradientFromSolid(0x80FF00FF).stops[1].color >> 24, 0x80u);
    EXPECT_NEAR(toHsl(hueTurned(0xFFFF0080, 50)).h, std::fmod(toHsl(0xFFFF0080).h + 50, 360), 0.5);
}

TEST(GradientEdit, HslRoundTrips) {
    for (Argb c : {0xFF000000u, 0xFFFFFFFFu, 0xFF8E8E93u, 0xFF0A84FFu, 0xFFBF5AF2u, 0xFF30D158u}) {
        EXPECT_EQ(fromHsl(toHsl(c)), c) << std::hex << c;
    }
}

TEST(GradientEdit, StopsPresetsAndNames) {
    GradientSpec g = GradientSpec::two(0xFF000000, 0xFFFFFFFF);
    g = withStopAdded(g, 0.5);
    ASSERT_EQ(g.stops.size(), 3u);
    EXPECT_EQ(g.stops[2].pos, 0.5);  // appended, not sorted in
    EXPECT_EQ(g.stops[2].color, g.at(0.5));
    // With the first stop gone the one at 1.0 leads, since the stop added at 0.5 still sits behind
    // it in the list.
    EXPECT_EQ(withStopRemoved(g, 0).stops.front().pos, 1.0);
    EXPECT_EQ(clampSelectedStop(7, g), 2u);

    const auto& presets = gradientPresets();
    ASSERT_EQ(presets.size(), 10u);
    EXPECT_EQ(presets[1].name, "Océan");
    const auto& halo = presets[9].gradient;
    EXPECT_EQ(halo.kind, "radial");
    // A radial preset hands its stops to a linear fill but not its kind, and the fill's own angle
    // of 30 does not survive.
    const auto onLinear = withPresetApplied(GradientSpec::two(0xFF000000, 0xFFFFFFFF, 30), halo);
    EXPECT_EQ(onLinear.kind, "linear");
    EXPECT_EQ(onLinear.angle, 90);
    EXPECT_EQ(onLinear.stops, halo.stops);
    auto radial = GradientSpec::two(0xFF000000, 0xFFFFFFFF).copyWith({.kind = "radial"});
    EXPECT_EQ(withPresetApplied(radial, presets[0].gradient).kind, "linear");
    auto angular = radial.copyWith({.kind = "angular"});
    EXPECT_EQ(withPresetApplied(angular, halo).kind, "angular");

    EXPECT_EQ(gradientSaveName("  Dusk \t"), "Dusk");
    EXPECT_FALSE(gradientSaveName(" \t ").has_value());
}

TEST(GradientStopBar, NearestAndTaps) {
    const double w = 200;
    struct Case { std::vector<double> stops; double x; double y; bool canAdd;
                  std::optional<std::size_t> select; std::optional<double> add; };
    // On a 200 wide bar a stop at 0.5 sits at x 100, so 111.9 is 11.9 away and selects it, while
    // 112 adds at 112 / 200 = 0.56. The tie uses 0.46875 and 0.53125 because binary holds both
    // exactly: each is 6.25 away. A tap at -30 is clamped to 0.
    const std::vector<Case> cases{
        {{0.5}, 100, 10, true, 0, std::nullopt},
        {{0.5}, 111.9, 10, true, 0, std::nullopt},
        {{0.5}, 112, 10, true, std::nullopt, 0.56},      // exactly 12: not under
        {{0.5}, 112, 26, true, std::nullopt, 0.56},
        {{0.5}, 112, 27, true, std::nullopt, std::nullopt},
        {{0.5}, 150, 10, false, std::nullopt, std::nullopt},  // five stops: no add
        {{0.46875, 0.53125}, 100, 10, true, 0, std::nullopt},   // tie: the earlier
        {{0.53125, 0.46875}, 100, 10, true, 0, std::nullopt},
        {{0.45, 0.52}, 100, 10, true, 1, std::nullopt},
        {{0.5}, -30, 10, true, std::nullopt, 0.0},
    };
    for (const auto& c : cases) {
        const auto tap = stopBarTap(stopsAt(c.stops), c.x, c.y, w, c.canAdd);
        EXPECT_EQ(tap.select, c.select) << c.x << "," << c.y;
        ASSERT_EQ(tap.add.has_value(), c.add.has_value()) << c.x << "," << c.y;
        if (c.add) { EXPECT_DOUBLE_EQ(*tap.add, *c.add); }
    }
}

}  // namespace
}  // namespace tessaro
