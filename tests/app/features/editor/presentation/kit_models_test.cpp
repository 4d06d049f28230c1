// Sampling, panel layout maths, typed fields and the colour picker's choices.
#include "core/ui/color_picker_model.h"
#include "core/ui/field_model.h"
#include "features/editor/application/frame_sampler.h"
#include "core/ui/kit_format.h"
#include "core/ui/panel_layout.h"
#include "core/utils/timecode.h"
#include "model/work_area.h"

#include <gtest/gtest.h>

#include <vector>

namespace tessaro {
namespace {

// Checks the plain functions behind the inspector widgets with fixed inputs and worked results,
// with no widget or event loop involved. The sampler turns frame bytes into one colour, the layout
// functions turn a width and a count into tile sizes, and the submit functions turn typed text
// into a value to report and a text to show. An empty optional is used throughout for "nothing to
// report" or "no answer", so callers can tell it from a real zero. The tests share no state and
// can run in any order.
TEST(FrameSampler, CornerAndCentreAverages) {
    // 3 × 3 frame; red byte = 10 × index, blue fixed.
    std::vector<std::uint8_t> px;
    for (int i = 0; i < 9; ++i) px.insert(px.end(), {static_cast<std::uint8_t>(10 * i), 0, 90, 255});
    // Corner (0,0): itself ×4, (1,0) and (0,1) ×2, (1,1) ×1 → (0·4 + 10·2 + 30·2 + 40) / 9 = 13.
    EXPECT_EQ(sampleRgba(px, 3, 3, 0, 0), 0xFF0D005Au);
    EXPECT_EQ(sampleRgba(px, 3, 3, 0.5, 0.5), 0xFF28005Au);  // plain mean 40
    // A position of 1 would land on column 3 of 0 to 2, so it is held at the last pixel, the one
    // that 0.99 reaches as well.
    EXPECT_EQ(sampleRgba(px, 3, 3, 1, 1), sampleRgba(px, 3, 3, 0.99, 0.99));
    EXPECT_EQ(sampleRgba(px, 3, 3, -4, 9), sampleRgba(px, 3, 3, 0, 1));
    EXPECT_EQ(sampleRgba({}, 0, 0, 0.5, 0.5), 0xFF000000u);
    // Alpha bytes never reach the result; sums divide with the fraction dropped.
    std::vector<std::uint8_t> one{8, 8, 8, 0};
    EXPECT_EQ(sampleRgba(one, 1, 1, 0.5, 0.5), 0xFF080808u);
}

TEST(PanelLayout, TabsAndGrid) {
    // The share fits (300 − 6) / 5 = 58.8. By the same sum 200 leaves 38.8 for each of five tabs
    // and gets no share, while 94 leaves 44 for each of two and does.
    EXPECT_DOUBLE_EQ(*tabsExpandedShare(300.0, 5), 58.8);
    EXPECT_FALSE(tabsExpandedShare(200.0, 5).has_value());
    EXPECT_FALSE(tabsExpandedShare(std::nullopt, 2).has_value());
    EXPECT_TRUE(tabsExpandedShare(94.0, 2).has_value());

    // At 300 wide with a minimum of 72 and a gap of 8, (300 + 8) / 80 gives 3 columns of (300 − 2
    // × 8) / 3. Two items use only 2 columns, an unknown width falls back to 2 columns of 104, and
    // a width below the minimum still gets one column.
    struct Case { std::optional<double> w; int n; int cols; double tile; int rows; };
    for (const auto& c : {Case{300.0, 12, 3, 284.0 / 3, 4}, Case{300.0, 7, 3, 284.0 / 3, 3},
                          Case{300.0, 2, 2, 146, 1}, Case{std::nullopt, 9, 2, 104, 5},
                          Case{300.0, 0, 1, 300, 0}, Case{50.0, 3, 1, 50, 3}}) {
        const auto g = gridLayout(c.w, c.n, 72, 8);
        EXPECT_EQ(g.columns, c.cols) << c.n;
        EXPECT_NEAR(g.tileWidth, c.tile, 1e-9) << c.n;
        EXPECT_EQ(g.rows, c.rows) << c.n;
    }
    // By width alone (2000 + 6) / 50 would give 40 columns, so this is the upper limit of 12 at
    // work.
    EXPECT_EQ(gridLayout(2000.0, 40, 44, 6).columns, 12);

    EXPECT_EQ(langOf(QLocale(QStringLiteral("iw"))), "he");
    EXPECT_EQ(langOf(QLocale(QStringLiteral("fr_CA"))), "fr");
}

TEST(Fields, NumberSubmit) {
    // The spec holds minimum, maximum and decimals. The reported value is clamped but not rounded,
    // so 2.24 is reported while 2.2 is shown; text that can't be read brings back the old value.
    struct Case { std::string text; double value; NumberFieldSpec spec; std::optional<double> report; std::string shown; };
    const std::vector<Case> cases{
        {"250", 5, {0, 100, 0}, 100, "100"},
        {"2,24 s", 1, {0, 10, 1}, 2.24, "2.2"},
        {"\xE2\x88\x92" "5", 0, {-10, 10, 0}, -5, "-5"},
        {"40 %", 0, {0, 100, 0}, 40, "40"},
        {"1.2.3", 7, {0, 100, 1}, std::nullopt, "7.0"},
        {"-", 7, {0, 100, 0}, std::nullopt, "7"},
        {"5-3", 7, {0, 100, 0}, std::nullopt, "7"},
        {"", 7, {0, 100, 0}, std::nullopt, "7"},
        {std::string(400, '9'), 7, {0, 100, 0}, std::nullopt, "7"},  // beyond double: unreadable
        {"7", 7, {0, 100, 0}, std::nullopt, "7"},      // unchanged: nothing reported
        {"0.25", 0.3, {0, 1, 1}, 0.25, "0.3"},         // halves away from zero
        {"-0.04", 1, {-1, 1, 1}, -0.04, "0.0"},
    };
    for (const auto& c : cases) {
        const auto r = submitNumber(c.text, c.value, c.spec);
        EXPECT_EQ(r.report, c.report) << c.text;
        EXPECT_EQ(r.text, c.shown) << c.text;
    }
    // 2.25 is exact in binary and thus a true tie, which rounding to even would turn into 2.2.
    EXPECT_EQ(fixedDecimals(2.25, 1), "2.3");
    EXPECT_EQ(fixedDecimals(-2.25, 1), "-2.3");
    // The text stays alone while the field is being edited, and also when the new value would read
    // the same: 1.2 without decimals is still 1.
    EXPECT_EQ(numberTextOnRebuild(true, 1, 2, 0), std::nullopt);
    EXPECT_EQ(numberTextOnRebuild(false, 1, 1.2, 0), std::nullopt);
    EXPECT_EQ(numberTextOnRebuild(false, 1, 2, 0), "2");
}

TEST(Fields, TimecodeSubmit) {
    struct Case { std::string text; std::int64_t value; std::optional<std::int64_t> report; bool error; };
    for (const auto& c : {Case{"1:02.15", 0, 62500, false}, Case{"5", 0, 5000, false},
                          Case{"0.30", 0, 1000, false}, Case{"0.31", 0, std::nullopt, true},
                          Case{"5", 5000, std::nullopt, false}, Case{"3:00:00.00", 0, 7200000, false}}) {
        // The limits are 100 ms and two hours, so three hours are cut to 7200000. Frame 30 at 30
        // fps counts as a full second, and frame 31 is an error.
        const auto r = submitTimecode(c.text, c.value, 30, 100, 7200000);
        EXPECT_EQ(r.report, c.report) << c.text;
        EXPECT_EQ(r.error, c.error) << c.text;
        if (c.error) {
            EXPECT_EQ(r.text, formatFrames(c.value, 30));
        }
    }
    EXPECT_EQ(submitTimecode("3:00:00.00", 0, 30, 100, 7200000).text, formatFrames(7200000, 30));
}

TEST(ColorPicker, SwatchesAndChanges) {
    const auto strip = swatchStrip(0xFF0A84FF, {0x800A84FF, 0xFF123456});
    // Colours that differ only in alpha count as one. The translucent blue and the palette's own
    // blue both drop out, leaving the sample, one swatch and 11 palette colours.
    ASSERT_EQ(strip.size(), 2u + 11u);
    EXPECT_EQ(strip[0], 0xFF0A84FFu);
    EXPECT_EQ(strip[1], 0xFF123456u);
    EXPECT_EQ(std::count_if(strip.begin(), strip.end(), [](Argb c) { return sameColor(c, 0xFF0A84FF); }), 1);
    EXPECT_EQ(swatchStrip(std::nullopt, {}), kvPalette());

    EXPECT_EQ(withAlphaOf(0xFF0A84FF, 0x80FF0000), 0x800A84FFu);
    EXPECT_EQ(colorChange(0xFFFF0000, 0xFFFF0000), std::nullopt);
    EXPECT_EQ(colorChange(0x80FF0000, 0xFFFF0000), 0x80FF0000u);

    // Grey has no saturation, so a new hue alone would not show; it is raised to 0.6, while a
    // colour that has 0.8 keeps it.
    EXPECT_NEAR(toHsl(hueChanged(0xFF808080, 0.5)).s, 0.6, 0.01);
    const Argb s08 = fromHsl({200, 0.8, 0.5});
    EXPECT_NEAR(toHsl(hueChanged(s08, 0.1)).s, 0.8, 0.01);
    EXPECT_EQ(hueChanged(0x40808080, 0.2) >> 24, 0x40u);
    EXPECT_EQ(opacityChanged(0xFFFF0000, 0), 0x00FF0000u);
    EXPECT_EQ(hueTrack().size(), 7u);
    EXPECT_EQ(hueTrack().front(), hueTrack().back());

    // Without the alpha option the typed alpha is dropped and that of the current colour kept,
    // here FF and two lines on 80.
    EXPECT_EQ(hexEntry("#00FF0000", 0xFFFFFFFF, false), 0xFFFF0000u);
    EXPECT_EQ(hexEntry("#00FF0000", 0xFFFFFFFF, true), 0x00FF0000u);
    EXPECT_EQ(hexEntry("#F00", 0x80000000, false), 0x80FF0000u);
    EXPECT_EQ(hexEntry("#12345", 0, false), std::nullopt);
    // Only six or eight digits apply while typing. Three digits may be the start of six, so they
    // wait until the entry is submitted.
    EXPECT_FALSE(hexAppliesLive("#12345"));
    EXPECT_TRUE(hexAppliesLive(" #123456 "));
    EXPECT_TRUE(hexAppliesLive("AB123456"));
    EXPECT_FALSE(hexAppliesLive("#F00"));

    EXPECT_DOUBLE_EQ(sliderValueAt(50, 200), 0.25);
    EXPECT_DOUBLE_EQ(sliderValueAt(-5, 200), 0);
    // The thumb is 22 wide, which leaves 200 − 22 = 178 to travel: half of it is 89, all of it
    // 178.
    EXPECT_DOUBLE_EQ(sliderThumbLeft(0.5, 200), 89);
    EXPECT_DOUBLE_EQ(sliderThumbLeft(1, 200), 178);
    EXPECT_DOUBLE_EQ(sliderThumbLeft(0, 200), 0);
    EXPECT_DOUBLE_EQ(sliderThumbLeft(0.9, 10), 0);  // narrower than the thumb
}

}  // namespace
}  // namespace tessaro
