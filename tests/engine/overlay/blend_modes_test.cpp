/*
 * Checks overlay blending against known pixel values, in two ways. The table test names a mode by
 * string and goes through OverlayProvider::blend with opaque colours, so its expected values are
 * the bare mode formulas. The other test hands blendImages a BlendMode directly and covers partial
 * and zero alpha. In both calls the overlay comes first and the frame second.
 */
#include <gtest/gtest.h>

#include "overlay/blend_modes.h"
#include "overlay/overlay_provider.h"

namespace blend_modes_test {

using namespace kalvio;

namespace {

struct BlendCase {
    const char* mode;
    std::array<float, 3> top;
    std::array<float, 3> expected;
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in BlendCase's
// namespace; failures then show the mode name.
void PrintTo(const BlendCase& c, std::ostream* os) { *os << c.mode; }

// Frame colour (linear light, opaque) the cases are blended onto.
constexpr std::array<float, 3> below{0.2f, 0.4f, 0.6f};
constexpr std::array<float, 3> grey{0.25f, 0.25f, 0.25f};
constexpr std::array<float, 3> red{0.8f, 0.2f, 0.2f};

class BlendModeTest : public ::testing::TestWithParam<BlendCase> {};

}  // namespace

TEST_P(BlendModeTest, OpaqueColoursFollowTheModeFormula) {
    const BlendCase& c = GetParam();
    const Image frame = Image::constant(3, 2, below[0], below[1], below[2]);
    const Image top = Image::constant(3, 2, c.top[0], c.top[1], c.top[2]);
    const Image out = OverlayProvider::blend(top, frame, c.mode);
    ASSERT_EQ(out.width(), 3);
    const cv::Vec4f px = out.pixel(1, 1);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(px[k], c.expected[k], 2e-3) << c.mode << " channel " << k;
    EXPECT_NEAR(px[3], 1.f, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    AllModes, BlendModeTest,
    ::testing::Values(BlendCase{"normal", grey, {0.25f, 0.25f, 0.25f}},
                      BlendCase{"Multiply", grey, {0.25f, 0.25f, 0.25f}},  // names are exact
                      BlendCase{"unknown", grey, {0.25f, 0.25f, 0.25f}},
                      BlendCase{"multiply", grey, {0.05f, 0.1f, 0.15f}},
                      BlendCase{"screen", grey, {0.4f, 0.55f, 0.7f}},
                      BlendCase{"overlay", grey, {0.1f, 0.2f, 0.4f}},
                      BlendCase{"add", grey, {0.45f, 0.65f, 0.85f}},
                      BlendCase{"darken", grey, {0.2f, 0.25f, 0.25f}},
                      BlendCase{"lighten", grey, {0.25f, 0.4f, 0.6f}},
                      BlendCase{"soft_light", grey, {0.12f, 0.28f, 0.48f}},
                      BlendCase{"hard_light", grey, {0.1f, 0.2f, 0.3f}},
                      BlendCase{"difference", grey, {0.05f, 0.15f, 0.35f}},
                      BlendCase{"color_dodge", grey, {0.26667f, 0.53333f, 0.8f}},
                      BlendCase{"exclusion", grey, {0.35f, 0.45f, 0.55f}},
                      BlendCase{"hue", red, {0.642f, 0.242f, 0.242f}},
                      BlendCase{"saturation", red, {0.119f, 0.419f, 0.719f}},
                      BlendCase{"color", red, {0.782f, 0.182f, 0.182f}},
                      BlendCase{"luminosity", red, {0.218f, 0.418f, 0.618f}}),
    [](const auto& info) {
        // Test names must be unique and made of letters, digits and underscores; the index keeps a
        // mode listed twice apart.
        std::string n = info.param.mode;
        return n + "_" + std::to_string(info.index);
    });

TEST(BlendImagesTest, CoverageWeighsTheModeAndEmptyPixelsLeaveTheFrame) {
    const Image frame = Image::constant(2, 1, below[0], below[1], below[2]);
    Image top(2, 1);
    // Left pixel: grey at half cover; right pixel: nothing.
    top.mat().at<cv::Vec4f>(0, 0) = cv::Vec4f(0.125f, 0.125f, 0.125f, 0.5f);
    // Colours are premultiplied: 0.125 at alpha 0.5 is grey 0.25, which multiplies the frame's 0.2
    // to 0.05.
    const Image out = blendImages(top, frame, BlendMode::multiply);
    // Half the frame plus half the multiplied colour.
    EXPECT_NEAR(out.pixel(0, 0)[0], 0.5f * 0.2f + 0.5f * 0.05f, 1e-4);
    EXPECT_NEAR(out.pixel(0, 0)[2], 0.5f * 0.6f + 0.5f * 0.15f, 1e-4);
    EXPECT_NEAR(out.pixel(1, 0)[1], 0.4f, 1e-6);
    // A mode over a transparent frame leaves the overlay as it is.
    const Image clear(2, 1);
    const Image lone = blendImages(top, clear, BlendMode::difference);
    EXPECT_NEAR(lone.pixel(0, 0)[3], 0.5f, 1e-6);
    EXPECT_NEAR(lone.pixel(0, 0)[0], 0.125f, 1e-6);
}

}  // namespace blend_modes_test
