/*
 * Compares the row versions of the sRGB transfer curves with the exact functions over an even
 * grid, then checks that encoding clamps values outside 0 to 1.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "effects/pixel_ops.h"

using namespace kalvio;

TEST(PixelOps, FastTransferCurvesMatchTheExactOnes) {
    // An odd length exercises the four-wide body and the scalar tail.
    const int n = 100003;
    std::vector<float> enc(n), dec(n);
    // Dividing by n - 1 puts both end points, 0 and 1, on the grid.
    for (int i = 0; i < n; ++i) enc[i] = dec[i] = static_cast<float>(i) / (n - 1);
    px::encodeRow(enc.data(), n);
    px::decodeRow(dec.data(), n);
    for (int i = 0; i < n; ++i) {
        const float v = static_cast<float>(i) / (n - 1);
        ASSERT_NEAR(enc[i], linearToSrgb(v), 5e-5) << v;
        ASSERT_NEAR(dec[i], srgbToLinear(v), 5e-5) << v;
        ASSERT_NEAR(px::encode(v), enc[i], 1e-6) << v;
    }
    std::vector<float> outside{-0.5f, 1.5f, -1e-9f, 2.f, 0.f};
    px::encodeRow(outside.data(), static_cast<int>(outside.size()));
    EXPECT_FLOAT_EQ(outside[0], 0.f);
    EXPECT_NEAR(outside[1], 1.f, 1e-6);
    EXPECT_NEAR(outside[3], 1.f, 1e-6);
}
