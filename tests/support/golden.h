#pragma once
// Comparison of rendered images with stored golden images under tests/golden/.
// Run with TESSARO_UPDATE_GOLDEN=1 to write (or rewrite) the golden files from the
// images the tests produce.

#include <gtest/gtest.h>

#include <QImage>

#include <string>

namespace tessaro::test {

struct ImageTolerance {
    int channel = 2;                // a channel may differ by this much without counting
    double differingFraction = 0.0;  // share of pixels allowed beyond `channel`
};

struct ImageDifference {
    bool sameSize = false;
    int maxChannelDiff = 0;     // largest difference in any channel of any pixel
    long differingPixels = 0;   // pixels with a channel beyond the tolerance
    double differingFraction = 0.0;
    QImage diff;                // red where pixels differ beyond the tolerance
    bool within(const ImageTolerance& t) const {
        return sameSize && differingFraction <= t.differingFraction;
    }
};

// Compares premultiplied RGBA, so fully transparent pixels match whatever their colour.
ImageDifference compareImages(const QImage& actual, const QImage& expected, const ImageTolerance& tolerance = {});

// EXPECT_TRUE(matchesGolden(image, "canvas/blur_small")) compares with
// tests/golden/canvas/blur_small.png. On a mismatch the actual image and a difference
// image are written to <temp>/tessaro-golden-failures/ and the message names them.
::testing::AssertionResult matchesGolden(const QImage& actual, const std::string& name,
                                         const ImageTolerance& tolerance = {});

// The same against the golden files of another folder.
::testing::AssertionResult matchesGoldenIn(const std::string& folder, const QImage& actual, const std::string& name,
                                           const ImageTolerance& tolerance = {});

// The folder golden files live in (tests/golden of the source tree).
std::string goldenFolder();

}  // namespace tessaro::test
