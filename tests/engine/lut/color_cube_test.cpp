/*
 * Checks the colour table code from text to pixels: parsing, single-colour lookup, application to
 * a float frame, and use by an effect stack that loads tables from disk. The tables come mainly
 * from one helper, which writes either an identity table or one that trades red for blue. The
 * traded table shows that a lookup really ran, since an identity would leave colours as they were.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include <QTemporaryDir>

#include "effects/effect_stack.h"
#include "lut/color_cube.h"

using namespace kalvio;

namespace {

// The eight corners of a size-2 table, red fastest; `swap` exchanges red and blue.
std::string corners(const std::string& sep = " ", const std::string& eol = "\n", int lines = 8, bool swap = false) {
    std::string s;
    for (int i = 0; i < lines; ++i) {
        // The bits of i are the coordinates: i = 1 gives "1.0 0.0 0.0" and i = 4 gives "0.0 0.0
        // 1.0". With swap set, those two rows trade places.
        const int r = i & 1, g = (i >> 1) & 1, b = (i >> 2) & 1;
        s += std::to_string(swap ? b : r) + ".0" + sep + std::to_string(g) + ".0" + sep + std::to_string(swap ? r : b) +
             ".0" + eol;
    }
    return s;
}

}  // namespace

// Short rows and words after the third number are passed over, but a wrong row count makes parse
// return nothing. In the later-size case eight rows fit size 2, where size 3 would need 27.
TEST(CubeReader, AcceptsAndRejectsTables) {
    const struct {
        const char* name;
        std::string text;
        bool ok;
    } cases[] = {
        {"plain", "LUT_3D_SIZE 2\n" + corners(), true},
        {"seven lines", "LUT_3D_SIZE 2\n" + corners(" ", "\n", 7), false},
        {"header lines", "# made by hand\nTITLE \"x y\"\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1 1\n"
                         "LUT_3D_INPUT_RANGE 0 1\nLUT_3D_SIZE   2\n" + corners(), true},
        {"crlf", "LUT_3D_SIZE 2\r\n" + corners(" ", "\r\n"), true},
        {"tabs", "LUT_3D_SIZE\t2\n" + corners("\t"), true},
        {"trailing word", "LUT_3D_SIZE 2\n" + corners(" ", " x\n"), true},
        {"two-number lines", "LUT_3D_SIZE 2\n0 0\n" + corners(), true},
        {"size 1", "LUT_3D_SIZE 1\n0 0 0\n", false},
        {"size not a number", "LUT_3D_SIZE two\n" + corners(), false},
        {"no size", corners(), false},
        {"later size wins", "LUT_3D_SIZE 3\nLUT_3D_SIZE 2\n" + corners(), true},
        {"byte-order mark", "\xEF\xBB\xBFLUT_3D_SIZE 2\n" + corners(), true},
        {"invalid utf-8", "LUT_3D_SIZE 2\n\xff\n" + corners(), false},
        {"huge size", "LUT_3D_SIZE 2000000\n" + corners(), false},
    };
    for (const auto& c : cases) {
        auto cube = ColorCube::parse(c.text);
        EXPECT_EQ(cube.has_value(), c.ok) << c.name;
        if (cube) {
            EXPECT_EQ(cube->size, 2) << c.name;
            // Two entries per axis make 8, each stored as four floats though the text gives three.
            // The assertion stops the test before the indexing below could run past a shorter
            // table.
            ASSERT_EQ(cube->data.size(), 32u);
            EXPECT_FLOAT_EQ(cube->data[4 * 1 + 0], 1.f) << c.name;  // entry 1 is red
            EXPECT_FLOAT_EQ(cube->data[4 * 1 + 3], 1.f) << c.name;
        }
    }
}

TEST(CubeReader, LooksUpTrilinearlyInEncodedSpace) {
    auto swap = ColorCube::parse("LUT_3D_SIZE 2\n" + corners(" ", "\n", 8, true));
    ASSERT_TRUE(swap);
    // Three different values tell the channels apart. The table is linear between its corners, so
    // interpolation gives exactly (0.1, 0.3, 0.8).
    float c[3] = {0.8f, 0.3f, 0.1f};
    swap->lookup(c);
    EXPECT_NEAR(c[0], 0.1f, 1e-6);
    EXPECT_NEAR(c[1], 0.3f, 1e-6);
    EXPECT_NEAR(c[2], 0.8f, 1e-6);

    // Out-of-range and NaN components land on the table's edges, never outside it.
    float odd[3] = {std::nanf(""), 2.f, -1.f};
    swap->lookup(odd);
    EXPECT_NEAR(odd[0], 0.f, 1e-6);
    EXPECT_NEAR(odd[1], 1.f, 1e-6);
    EXPECT_NEAR(odd[2], 0.f, 1e-6);

    // Applied to a linear frame: the swap happens on encoded values.
    cv::Mat frame(1, 1, CV_32FC4, cv::Scalar(srgbToLinear(0.8f), srgbToLinear(0.3f), srgbToLinear(0.1f), 1));
    applyCube(frame, *swap);
    const auto p = frame.at<cv::Vec4f>(0, 0);
    EXPECT_NEAR(p[0], srgbToLinear(0.1f), 1e-4);
    EXPECT_NEAR(p[2], srgbToLinear(0.8f), 1e-4);
    EXPECT_FLOAT_EQ(p[3], 1.f);
}

TEST(CubeReader, StackReadsEachPathOnceAndMixesByIntensity) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string good = dir.filePath("swap.cube").toStdString();
    const std::string bad = dir.filePath("short.cube").toStdString();
    // The temporary stream closes at the end of the statement, so the whole table is on disk
    // before a stack reads it.
    std::ofstream(good) << "LUT_3D_SIZE 2\n" << corners(" ", "\n", 8, true);
    std::ofstream(bad) << "LUT_3D_SIZE 2\n" << corners(" ", "\n", 7);

    tk::EncodableMap lutFx{{"id", "lut"}, {"s", 0}, {"e", 1000}, {"intensity", 1.0},
                           {"params", tk::EncodableMap{{"path", good}}}};
    // A copy, so changing its path leaves lutFx usable for the half-intensity stack further down.
    tk::EncodableMap badFx = lutFx;
    badFx["params"] = tk::EncodableMap{{"path", bad}};
    EffectStack stack(tk::EncodableValue(tk::EncodableMap{{"effects", tk::EncodableList{lutFx}}}), 4, 4);
    Image img = Image::constant(4, 4, 1, 0, 0);
    stack.apply(img, 0.5);
    EXPECT_NEAR(img.pixel(1, 1)[0], 0, 1e-5);
    EXPECT_NEAR(img.pixel(1, 1)[2], 1, 1e-5);

    // Cached: the file is not read again.
    std::filesystem::remove(good);
    // With the file gone, only a table kept since the apply call can give a non-null result.
    EXPECT_NE(stack.lut(good), nullptr);

    // A table with seven lines leaves frames unchanged; once the file is
    // fixed while the stack holds it, the next frame uses it.
    EffectStack badStack(tk::EncodableValue(tk::EncodableMap{{"effects", tk::EncodableList{badFx}}}), 4, 4);
    Image red = Image::constant(4, 4, 1, 0, 0);
    badStack.apply(red, 0.5);
    EXPECT_NEAR(red.pixel(1, 1)[0], 1, 1e-6);
    badStack.apply(red, 0.6);
    EXPECT_NEAR(red.pixel(1, 1)[0], 1, 1e-6);
    // Opening for output truncates the file, so eight rows replace the seven.
    std::ofstream(bad) << "LUT_3D_SIZE 2\n" << corners(" ", "\n", 8, true);
    Image fixed = Image::constant(4, 4, 1, 0, 0);
    badStack.apply(fixed, 0.7);
    EXPECT_NEAR(fixed.pixel(1, 1)[0], 0, 1e-5);
    EXPECT_NEAR(fixed.pixel(1, 1)[2], 1, 1e-5);

    // A missing file that appears later is read then too.
    const std::string later = dir.filePath("later.cube").toStdString();
    EXPECT_EQ(badStack.lut(later), nullptr);
    std::ofstream(later) << "LUT_3D_SIZE 2\n" << corners();
    // The null result just above must not be remembered for this path, or the new file would go
    // unseen.
    EXPECT_NE(badStack.lut(later), nullptr);

    // Half intensity mixes in linear light.
    std::ofstream(good) << "LUT_3D_SIZE 2\n" << corners(" ", "\n", 8, true);
    lutFx["intensity"] = 0.5;
    EffectStack half(tk::EncodableValue(tk::EncodableMap{{"effects", tk::EncodableList{lutFx}}}), 4, 4);
    Image mixed = Image::constant(4, 4, 1, 0, 0);
    half.apply(mixed, 0.5);
    // Red (1, 0, 0) becomes (0, 0, 1), and half of each is 0.5 in red and blue. Mixing encoded
    // values would give about 0.214 in linear light, far outside the tolerance.
    EXPECT_NEAR(mixed.pixel(0, 0)[0], 0.5, 2e-3);
    EXPECT_NEAR(mixed.pixel(0, 0)[2], 0.5, 2e-3);
}
