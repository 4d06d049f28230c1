/*
 * Pins the pure layout and paint arithmetic behind the widgets to worked numbers, with no window
 * or painter involved. Menu tests go from content height to placement inside window limits and
 * then to the staggered entrance of rows. Slider tests follow a pointer position to a snapped
 * value, a tick and the text shown. The paint tests cover glass, outlines, background pools and
 * small offsets, mostly at the points where a limit or a rounding step takes over.
 */
#include "core/ui/kv_geometry.h"

#include <gtest/gtest.h>

#include <QString>
#include <cmath>

namespace tessaro {
namespace {

TEST(KvMenuPlacementTest, HeightCountsRowsAndSeparators) {
    // The numbers fit 38 per row, 9 per separator and 12 of padding: 3 * 38 + 9 + 12 = 135. An
    // empty list leaves just the padding.
    EXPECT_DOUBLE_EQ(kvMenuContentHeight({false, false, true, false}), 135);
    EXPECT_DOUBLE_EQ(kvMenuContentHeight({}), 12);
}

TEST(KvMenuPlacementTest, OpensWhereThereIsRoom) {
    const std::vector<bool> four = {false, false, true, false};  // 135 high
    const QSizeF window(1000, 700);
    struct Case {
        const char* name;
        QPointF pointer;
        QRectF panel;
        bool left, above;
    };
    // The panel is 236 wide and keeps 8 from the window edge, so 756 + 236 = 992 still fits in
    // 1000 and 757 flips it to the left. Flipping puts the far edge at the pointer, as in 900 -
    // 236 = 664 and 650 - 135 = 515.
    const Case cases[] = {
        {"room right and below", {100, 100}, {100, 100, 236, 135}, false, false},
        {"right edge: opens left", {900, 100}, {664, 100, 236, 135}, true, false},
        {"exactly fits right", {756, 100}, {756, 100, 236, 135}, false, false},
        {"one past fits: left", {757, 100}, {521, 100, 236, 135}, true, false},
        {"close to left edge", {3, 100}, {8, 100, 236, 135}, false, false},
        {"bottom: opens above", {100, 650}, {100, 515, 236, 135}, false, true},
        {"bottom right corner", {990, 690}, {754, 555, 236, 135}, true, true},
    };
    for (const Case& c : cases) {
        const KvMenuPlacement p = kvPlaceMenu(window, 0, 0, c.pointer, four);
        EXPECT_EQ(p.panel, c.panel) << c.name;
        EXPECT_EQ(p.openedLeft, c.left) << c.name;
        EXPECT_EQ(p.openedAbove, c.above) << c.name;
        // The menu grows from the panel corner that touches the pointer, given relative to the
        // panel, so flipping moves the origin to the opposite side.
        EXPECT_EQ(p.growOrigin(), QPointF(c.left ? 236 : 0, c.above ? 135 : 0)) << c.name;
    }
}

TEST(KvMenuPlacementTest, TallListTakesTheMaximumHeightAndSafeInsets) {
    const std::vector<bool> many(40, false);  // 1532 high
    KvMenuPlacement p = kvPlaceMenu({800, 600}, 20, 10, {100, 300}, many);
    // The top limit is the inset 20 plus the margin 8; taking off the bottom margin 8 and inset 10
    // leaves 554.
    EXPECT_DOUBLE_EQ(p.maxHeight, 600 - 28 - 8 - 10);
    EXPECT_DOUBLE_EQ(p.panel.height(), p.maxHeight);
    EXPECT_TRUE(p.openedAbove);
    EXPECT_DOUBLE_EQ(p.panel.top(), 28);  // top limit
    // A tiny window still gets 120.
    p = kvPlaceMenu({400, 100}, 0, 0, {10, 10}, many);
    // Only 84 would remain between the margins, so the minimum of 120 wins and the panel runs past
    // the bottom of the window.
    EXPECT_DOUBLE_EQ(p.maxHeight, 120);
    EXPECT_DOUBLE_EQ(p.panel.top(), 8);
}

TEST(KvMenuPlacementTest, NarrowWindowKeepsLeftMargin) {
    const KvMenuPlacement p = kvPlaceMenu({200, 600}, 0, 0, {150, 10}, {false});
    // Opening left would start at 150 - 236 = -86, so the margin takes over.
    EXPECT_DOUBLE_EQ(p.panel.left(), 8);
}

TEST(KvMenuRowEntrance, StaggerCapsAtHalf) {
    // Rows start 0.05 apart, so row 4 starts at 0.2 and row 10 at 0.5. Without the cap row 25
    // would start at 1.25, after the transition has ended.
    EXPECT_DOUBLE_EQ(kvMenuRowProgress(0, 0), 0);
    EXPECT_GT(kvMenuRowProgress(0, 0.05), 0);
    EXPECT_DOUBLE_EQ(kvMenuRowProgress(4, 0.2), 0);  // starts at 0.2
    EXPECT_GT(kvMenuRowProgress(4, 0.21), 0);
    // The eleventh and later rows all start at half of the transition.
    EXPECT_DOUBLE_EQ(kvMenuRowProgress(10, 0.5), 0);
    EXPECT_DOUBLE_EQ(kvMenuRowProgress(10, 0.7), kvMenuRowProgress(25, 0.7));
    EXPECT_DOUBLE_EQ(kvMenuRowProgress(25, 1), 1);
}

TEST(KvSliderMaths, QuantisationAndTicks) {
    struct Case {
        double x;
        std::optional<int> divisions;
        double value;
        int tick;
    };
    // Range -1..3 over a 200-wide strip.
    const Case cases[] = {
        {-50, std::nullopt, -1, 0},  {250, std::nullopt, 3, 10}, {50, std::nullopt, 0, 3},
        {60, 4, 0, 3},               {80, 4, 1, 5},              {130, 4, 2, 8},
        {60, 0, 0.2, 3},  // 0 divisions is continuous
        {199, 1, 3, 10},             {99, 1, -1, 0},
    };
    for (const Case& c : cases) {
        // The position is clamped to the strip, snapped to a division, and the tick is then taken
        // from the snapped fraction in tenths. For x = 130 with 4 divisions, 0.65 * 4 = 2.6 rounds
        // to 3, so the value is 2 and 0.75 gives tick 8, where the raw 0.65 would not.
        const KvSliderStep s = kvSliderStep(c.x, 200, c.divisions, -1, 3);
        EXPECT_NEAR(s.value, c.value, 1e-9) << c.x;
        EXPECT_EQ(s.tick, c.tick) << c.x;
    }
    EXPECT_DOUBLE_EQ(kvSliderFraction(5, 0, 4), 1);
    EXPECT_DOUBLE_EQ(kvSliderFraction(-1, 0, 4), 0);
    EXPECT_DOUBLE_EQ(kvSliderThumbLeft(0, 200), 0);
    // The thumb is 16 wide, so its left edge travels over 200 - 16 = 184.
    EXPECT_DOUBLE_EQ(kvSliderThumbLeft(0.5, 200), 92);
    EXPECT_DOUBLE_EQ(kvSliderThumbLeft(1, 200), 184);
}

TEST(KvSliderMaths, ValueText) {
    EXPECT_EQ(kvSliderValueText(0.5, nullptr), "0.50");
    // A formatter that returns no text falls back to two decimals, the same as having no
    // formatter.
    EXPECT_EQ(kvSliderValueText(2, [](double) { return std::optional<QString>(); }), "2.00");
    EXPECT_EQ(kvSliderValueText(2, [](double v) { return std::optional<QString>(QString::number(v * 100) + " %"); }),
              "200 %");
}

TEST(KvPaintMaths, GlassStrengthAndFill) {
    // Secondary button (tint 0.12): light 0.846/0.310/0.508, dark 0.18/0.066/0.108.
    auto light = kvGlassFillAlphas(kvGlassStrength(0.12, true, false));
    EXPECT_NEAR(light[0], 0.846, 1e-9);
    EXPECT_NEAR(light[1], 0.3102, 1e-9);
    EXPECT_NEAR(light[2], 0.5076, 1e-9);
    auto dark = kvGlassFillAlphas(kvGlassStrength(0.12, false, false));
    EXPECT_NEAR(dark[0], 0.18, 1e-9);
    EXPECT_NEAR(dark[1], 0.066, 1e-9);
    EXPECT_NEAR(dark[2], 0.108, 1e-9);
    EXPECT_DOUBLE_EQ(kvGlassStrength(0.12, true, true), 0.95);
    EXPECT_DOUBLE_EQ(kvGlassStrength(0.5, false, true), 0.2);
    EXPECT_DOUBLE_EQ(kvGlassFillAlphas(0.95)[0], 1.0);  // capped
    // Fits 45 percent of the height held between 8 and 60: 4.5 is raised to 8, and 180 is cut to
    // 60.
    EXPECT_DOUBLE_EQ(kvGlassSheenHeight(10), 8);
    EXPECT_DOUBLE_EQ(kvGlassSheenHeight(100), 45);
    EXPECT_DOUBLE_EQ(kvGlassSheenHeight(400), 60);
}

TEST(KvPaintMaths, AspectIconOutline) {
    QRectF r = kvAspectIconRect(16.0 / 9, 26);
    // The longer side is 26 - 1.6 = 24.4 and the other follows from the ratio: 24.4 * 9 / 16 =
    // 13.725. A portrait ratio swaps the two.
    EXPECT_NEAR(r.width(), 24.4, 1e-9);
    EXPECT_NEAR(r.height(), 13.725, 1e-3);
    EXPECT_NEAR(r.center().x(), 13, 1e-9);
    EXPECT_NEAR(r.center().y(), 13, 1e-9);
    r = kvAspectIconRect(9.0 / 16, 26);
    EXPECT_NEAR(r.width(), 13.725, 1e-3);
    EXPECT_NEAR(r.height(), 24.4, 1e-9);
    r = kvAspectIconRect(1, 26);
    EXPECT_DOUBLE_EQ(r.width(), r.height());
}

TEST(KvPaintMaths, PoolsDriftAndTheme) {
    const QSizeF size(1000, 500);
    auto dark = kvPools(size, 0, 1, false);
    EXPECT_NEAR(dark[0].centre.x(), 180, 1e-9);
    EXPECT_NEAR(dark[0].centre.y(), 90, 1e-9);  // 0.12 + 0.06
    EXPECT_NEAR(dark[0].radius, 550, 1e-9);
    EXPECT_NEAR(dark[2].centre.x(), (0.35 + 0.12 * std::sin(2.0)) * 1000, 1e-9);
    EXPECT_EQ(dark[1].color, QColor(255, 255, 255));
    auto light = kvPools(size, 0, 0.6, true);
    EXPECT_NEAR(light[0].alpha, 0.13 * 0.45 * 0.6, 1e-12);
    EXPECT_EQ(light[0].color, QColor(0, 0, 0));
    // A full cycle ends where it began.
    auto end = kvPools(size, 1, 1, false);
    for (int i = 0; i < 3; ++i) {
        // Compared with a tolerance, because sine and cosine of a full turn are not exact in
        // floating point. A mismatch would show as a jump when the cycle restarts.
        EXPECT_NEAR(end[i].centre.x(), dark[i].centre.x(), 1e-9);
        EXPECT_NEAR(end[i].centre.y(), dark[i].centre.y(), 1e-9);
    }
    EXPECT_DOUBLE_EQ(kvAmbientImageOpacity(1, false), 0.55);
    EXPECT_DOUBLE_EQ(kvAmbientImageOpacity(0.5, true), 0.14);
}

TEST(KvPaintMaths, SmallPieces) {
    EXPECT_DOUBLE_EQ(kvBrandMarkAngle(0.5, false), 0);
    EXPECT_NEAR(kvBrandMarkAngle(0.5, true), M_PI, 0.12);
    EXPECT_NEAR(kvBrandMarkAngle(1, true), 2 * M_PI, 1e-9);
    EXPECT_LT(kvBrandMarkAngle(0.1, true), 0.1 * 2 * M_PI);  // starts slowly
    EXPECT_DOUBLE_EQ(kvSwitchKnobLeft(0), 2);
    EXPECT_DOUBLE_EQ(kvSwitchKnobLeft(1), 18);
    EXPECT_DOUBLE_EQ(kvSheetBottomInset(true, 30), 0);
    EXPECT_DOUBLE_EQ(kvSheetBottomInset(false, 30), 22);
    EXPECT_DOUBLE_EQ(kvSheetBottomInset(false, 8), 0);
    const QRectF toast = kvToastRect({400, 300}, 0, {500, 44});
    // The width is cut to 400 - 2 * 24 = 352, and the top is 300 - 40 - 44 = 216; the inset of 10
    // in the next case lifts it to 206.
    EXPECT_EQ(toast, QRectF(24, 216, 352, 44));
    EXPECT_EQ(kvToastRect({400, 300}, 10, {100, 44}), QRectF(150, 206, 100, 44));
}

}  // namespace
}  // namespace tessaro
