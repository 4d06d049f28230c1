/*
 * Checks the colour matrices that picture adjustments are built from, and the mapping from blend
 * names to blend modes. A matrix has four rows of five entries, the fifth being an offset on the
 * 0..255 scale. The builders make single matrices, _mul chains them, adjustMatrix combines them in
 * a fixed order, and lerpMatrix fades the result toward identity. Most checks compare entries
 * directly; others push a colour through applyTo, a plain reference for what a matrix should do.
 */
#include <gtest/gtest.h>

#include <numbers>

#include "model/color_matrix.h"

using namespace tessaro;

namespace {

// The tolerance absorbs floating-point noise; callers widen it where the constants themselves are
// rounded.
void expectNear(const ColorMatrix& a, const ColorMatrix& b, double tol = 1e-9) {
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], tol) << "entry " << i;
}

// Applies a matrix to an RGBA colour on the 0..255 scale.
std::array<double, 4> applyTo(const ColorMatrix& m, std::array<double, 4> c) {
    std::array<double, 4> out{};
    for (int i = 0; i < 4; ++i) {
        // Entries are stored row by row, so row i starts at 5 * i. The result is not clamped,
        // which keeps it exact enough to compare chained matrices.
        out[i] = m[5 * i] * c[0] + m[5 * i + 1] * c[1] + m[5 * i + 2] * c[2] + m[5 * i + 3] * c[3] + m[5 * i + 4];
    }
    return out;
}

}  // namespace

TEST(ColorMatrix, ProductAppliesTheRightOperandFirst) {
    const ColorMatrix m = adjustMatrix({.exposure = 0.3, .contrast = -0.4, .saturation = 0.5, .hue = 40});
    expectNear(_mul(identityMatrix(), m), m);
    expectNear(_mul(m, identityMatrix()), m);

    // With the scale first, x becomes 2x + 10 and the offset stays 10. The other way round it is
    // 2(x + 10), so the offset doubles to 20. Swapping the operands of _mul would therefore change
    // the picture.
    const ColorMatrix offsetAfterScale = _mul(_offset(10, 10, 10), _scale(2, 2, 2));
    EXPECT_EQ(offsetAfterScale[0], 2);
    EXPECT_EQ(offsetAfterScale[4], 10);
    const ColorMatrix scaleAfterOffset = _mul(_scale(2, 2, 2), _offset(10, 10, 10));
    EXPECT_EQ(scaleAfterOffset[0], 2);
    EXPECT_EQ(scaleAfterOffset[4], 20);
    EXPECT_EQ(scaleAfterOffset[18], 1);

    // Composition agrees with applying one after the other.
    const auto c = std::array<double, 4>{40, 120, 200, 255};
    const ColorMatrix a = hueMatrix(0.7), b = _offset(5, -3, 9);
    const auto direct = applyTo(_mul(a, b), c);
    const auto stepwise = applyTo(a, applyTo(b, c));
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(direct[i], stepwise[i], 1e-9);
}

TEST(ColorMatrix, SaturationAndHueBuilders) {
    expectNear(saturationMatrix(1), identityMatrix());
    expectNear(hueMatrix(0), identityMatrix(), 1e-3);  // the SVG constants are rounded
    // Without saturation all three channels get the same weighted sum. For pure red only the red
    // weight counts, so each becomes 0.2126 * 255, about 54.2, and alpha stays untouched.
    const auto grey = applyTo(saturationMatrix(0), {255, 0, 0, 255});
    EXPECT_NEAR(grey[0], 0.2126 * 255, 1e-9);
    EXPECT_NEAR(grey[1], 0.2126 * 255, 1e-9);
    EXPECT_NEAR(grey[2], 0.2126 * 255, 1e-9);
    EXPECT_EQ(grey[3], 255);
    // A half turn of hue moves red toward cyan.
    const auto turned = applyTo(hueMatrix(std::numbers::pi), {255, 0, 0, 255});
    EXPECT_LT(turned[0], turned[1]);
    EXPECT_LT(turned[0], turned[2]);
}

TEST(ColorMatrix, AdjustChannels) {
    expectNear(adjustMatrix({}), identityMatrix());

    // The factor is the expected diagonal entry and the offset the expected last column. Contrast
    // turns around 128: 128 * (1 - 2.5) = -192 and 128 * (1 - 0.1) = 115.2, so mid grey stays
    // where it is.
    struct Case {
        ColorAdjust adjust;
        double factor;
        double offset;
    } cases[] = {
        {{.contrast = 1}, 2.5, -192},
        {{.contrast = -1}, 0.1, 115.2},
        {{.exposure = 0.5}, 2, 0},
        {{.exposure = -0.5}, 0.5, 0},
        {{.brightness = 0.5}, 1, 40},
    };
    for (const auto& c : cases) {
        const ColorMatrix m = adjustMatrix(c.adjust);
        for (int row = 0; row < 3; ++row) {
            // Index 6 * row is the diagonal, as 5 * row + row. The loop stops before the alpha
            // row, whose entries 18 and 19 must stay 1 and 0.
            EXPECT_NEAR(m[6 * row], c.factor, 1e-9);
            EXPECT_NEAR(m[5 * row + 4], c.offset, 1e-9);
        }
        EXPECT_EQ(m[18], 1);
        EXPECT_EQ(m[19], 0);
    }

    // Steps apply in order: exposure, then brightness, then contrast.
    const ColorMatrix m = adjustMatrix({.exposure = 0.5, .contrast = 1, .brightness = 0.5});
    // A grey of 100 goes to 200, then 240, then 240 * 2.5 - 192 = 408. Contrast first would give
    // 58, then 116, then 156, so the result does reveal the order.
    const auto out = applyTo(m, {100, 100, 100, 255});
    EXPECT_NEAR(out[0], ((100 * 2) + 40) * 2.5 - 192, 1e-9);

    // Temperature warms: more red, less blue.
    const auto warm = applyTo(adjustMatrix({.temperature = 1}), {100, 100, 100, 255});
    EXPECT_NEAR(warm[0], 122, 1e-9);
    EXPECT_NEAR(warm[1], 103.3, 1e-9);
    EXPECT_NEAR(warm[2], 78, 1e-9);
    // Tint towards magenta reduces green.
    const auto tinted = applyTo(adjustMatrix({.tint = 1}), {100, 100, 100, 255});
    EXPECT_NEAR(tinted[1], 82, 1e-9);
    EXPECT_NEAR(tinted[0], 109, 1e-9);
    // Saturation -1 is full grey; hue goes through the hue builder.
    expectNear(adjustMatrix({.saturation = -1}), saturationMatrix(0));
    // The adjustment takes hue in degrees while hueMatrix takes radians, so 90 must match pi / 2.
    expectNear(adjustMatrix({.hue = 90}), hueMatrix(std::numbers::pi / 2));
}

TEST(ColorMatrix, LerpTowardIdentity) {
    const ColorMatrix m = adjustMatrix({.contrast = 1});
    expectNear(lerpMatrix(m, 0), identityMatrix());
    expectNear(lerpMatrix(m, 1), m);
    // The diagonal entry moves from 1 toward 2.5: halfway is 1 + 1.5 * 0.5 = 1.75, and an amount
    // of 2 overshoots to 1 + 1.5 * 2 = 4.
    EXPECT_NEAR(lerpMatrix(m, 0.5)[0], 1.75, 1e-12);
    EXPECT_NEAR(lerpMatrix(m, 2)[0], 4, 1e-12);  // not clamped
}

TEST(BlendModes, NamesMapExactly) {
    // Matching is case-sensitive: "add" maps to plus, but "Add" falls back to srcOver, as the
    // empty name does.
    const std::pair<const char*, BlendMode> cases[] = {
        {"screen", BlendMode::screen},         {"multiply", BlendMode::multiply},
        {"overlay", BlendMode::overlay},       {"add", BlendMode::plus},
        {"darken", BlendMode::darken},         {"lighten", BlendMode::lighten},
        {"soft_light", BlendMode::softLight},  {"hard_light", BlendMode::hardLight},
        {"difference", BlendMode::difference}, {"color_dodge", BlendMode::colorDodge},
        {"exclusion", BlendMode::exclusion},   {"hue", BlendMode::hue},
        {"saturation", BlendMode::saturation}, {"color", BlendMode::color},
        {"luminosity", BlendMode::luminosity}, {"normal", BlendMode::srcOver},
        {"Add", BlendMode::srcOver},           {"", BlendMode::srcOver},
    };
    for (const auto& [name, mode] : cases) EXPECT_EQ(blendModeOf(name), mode) << name;
}
