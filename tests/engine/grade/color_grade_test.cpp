/*
 * Drives the colour grade from map specs to pixels, using encoded maps, small synthetic frames and
 * exact or near comparisons. The reading tests decide which specs yield a grade at all and how
 * three 256-entry tables become a 32-node cube. The apply tests then follow the order inside a
 * grade, matrix before tables, and the behaviour of sharpening at borders, edges and different
 * scales. The last two tests pin down memory ownership: when pixels may be overwritten in place
 * and when a fresh buffer is needed.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "grade/color_grade.h"
#include "render/render_passes.h"

namespace color_grade_test {

using namespace kalvio;
using tk::EncodableList;
using tk::EncodableMap;
using tk::EncodableValue;

namespace {

// Four rows of five, so index = row * 5 + column: 0 is red's own gain and 4 is red's offset. The
// identity entries go in as ints and the changes as doubles.
EncodableList matrix(std::initializer_list<std::pair<int, double>> changes = {}) {
    EncodableList m{1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
    for (auto [i, v] : changes) m[i] = v;
    return m;
}

// A captureless lambda converts to the plain function pointer `f`. Passing an `n` other than 256
// builds a channel of the wrong length on purpose.
EncodableList table(int n = 256, int (*f)(int) = [](int i) { return i; }) {
    EncodableList t;
    for (int i = 0; i < n; ++i) t.push_back(f(i));
    return t;
}

EncodableMap identityLut() { return {{"r", table()}, {"g", table()}, {"b", table()}}; }

std::optional<ColorGradeFx> grade(EncodableMap m) { return ColorGradeFx::fromSpec(EncodableValue(std::move(m))); }

// Every 8-bit-ish level of each channel across a 64 x 64 frame.
Image ramp() {
    Image img(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            img.mat().at<cv::Vec4f>(y, x) =
                cv::Vec4f(srgbToLinear(x / 63.f), srgbToLinear(y / 63.f), srgbToLinear(((x + y) % 64) / 63.f), 1);
    return img;
}

double maxDiff(const Image& a, const Image& b) {
    // absdiff needs both images to have the same size and type. minMaxLoc takes a single channel,
    // so reshape(1) lays the four channels side by side and alpha counts towards the maximum too.
    cv::Mat d;
    cv::absdiff(a.mat(), b.mat(), d);
    double m = 0;
    cv::minMaxLoc(d.reshape(1), nullptr, &m);
    return m;
}

}  // namespace

TEST(ColorGradeReading, WhatCountsAsAGrade) {
    EXPECT_FALSE(ColorGradeFx::fromSpec(EncodableValue()));
    EXPECT_FALSE(ColorGradeFx::fromSpec(EncodableValue(EncodableList{1, 2})));
    EXPECT_FALSE(grade({{"m", matrix()}}));
    EXPECT_FALSE(grade({{"m", matrix()}, {"lut", EncodableValue()}, {"sharpen", 0.0009}}));
    // Sharpening of 0.001 is enough where 0.0009 was not, and the identity matrix beside it is
    // dropped instead of being stored.
    auto tiny = grade({{"m", matrix()}, {"sharpen", 0.001}});
    ASSERT_TRUE(tiny);
    EXPECT_FALSE(tiny->matrix());

    EXPECT_FALSE(grade({{"m", matrix({{0, 1.0005}, {4, 0.0004}})}}));  // all within 0.0005
    auto off = grade({{"m", matrix({{0, 1.0006}})}});
    ASSERT_TRUE(off);
    EXPECT_TRUE(off->matrix());

    // A wrong-length matrix is ignored while the tables still apply.
    EncodableList m19 = matrix({{4, 255}});
    // The offset of 255 is far from identity, so only the length of 19 can explain why no matrix
    // is kept.
    m19.pop_back();
    auto tablesOnly = grade({{"m", m19}, {"lut", identityLut()}});
    ASSERT_TRUE(tablesOnly);
    EXPECT_FALSE(tablesOnly->matrix());
    EXPECT_TRUE(tablesOnly->cube());

    // A 255-entry channel gives no cube, but the matrix stays.
    auto shortChannel = grade({{"m", matrix({{4, 255}})}, {"lut", EncodableMap{{"r", table()}, {"g", table(255)}, {"b", table()}}}});
    ASSERT_TRUE(shortChannel);
    EXPECT_FALSE(shortChannel->cube());
    EXPECT_TRUE(shortChannel->matrix());
}

TEST(ColorGradeReading, CubeReadsTheTablesAtThirtyTwoNodes) {
    std::array<float, 256> r{}, g{}, b{};
    for (int i = 0; i < 256; ++i) r[i] = static_cast<float>(i), g[i] = 255.f - i, b[i] = i < 128 ? 0.f : 255.f;
    // Breaks the ramp at its last entry, so the final node shows whether T[255] itself is read.
    r[255] = 200;
    const auto data = ColorGradeFx::cubeData(r, g, b);
    ASSERT_EQ(data.size(), 32u * 32 * 32 * 4);
    // Red varies fastest, then green, then blue, with four floats per node: entry(1, 0, 0) starts
    // at 4 and entry(0, 31, 0) at 3968.
    auto entry = [&](int ri, int gi, int bi) { return &data[4 * ((bi * 32 + gi) * 32 + ri)]; };
    EXPECT_FLOAT_EQ(entry(31, 0, 0)[0], 200.f / 255);  // index 31 reads T[255] exactly
    EXPECT_FLOAT_EQ(entry(0, 31, 0)[1], 0.f);
    EXPECT_FLOAT_EQ(entry(0, 0, 0)[1], 1.f);
    EXPECT_FLOAT_EQ(entry(0, 0, 0)[3], 1.f);
    // Node 1 falls at 8.2258: between T[8] and T[9].
    const float x = 1.f / 31.f * 255.f;
    // The ramp is linear here, so interpolation gives 8.2258 / 255 = 0.03226. Taking the nearest
    // entry would give 8 / 255 = 0.03137 and miss the tolerance.
    EXPECT_NEAR(entry(1, 0, 0)[0], x / 255, 1e-6);
}

TEST(ColorGradeApply, IdentityTablesKeepColoursAndOffsetsAddInEncodedSpace) {
    const Image src = ramp();
    Image img = src;
    // Copied cv::Mat headers share pixels, so without the clone the in-place grade would also
    // change `src` and the comparison would prove nothing.
    img.mat() = src.mat().clone();
    grade({{"m", matrix()}, {"lut", identityLut()}})->apply(img, 1);
    EXPECT_LT(maxDiff(img, src), 2e-3);

    // Red offset 255 turns a black frame red.
    Image black = Image::constant(16, 16, 0, 0, 0);
    grade({{"m", matrix({{4, 255}})}})->apply(black, 1);
    EXPECT_NEAR(black.pixel(3, 3)[0], 1, 1e-5);
    EXPECT_NEAR(black.pixel(3, 3)[1], 0, 1e-6);

    // Matrix first, then the tables: a table that inverts red undoes the offset.
    EncodableMap invRed = identityLut();
    invRed["r"] = table(256, [](int i) { return 255 - i; });
    Image again = Image::constant(16, 16, 0, 0, 0);
    // Red goes 0 + 255 = 255, then 255 - 255 = 0. With the tables first, 0 would become 255 and
    // the offset would keep it at full.
    grade({{"m", matrix({{4, 255}})}, {"lut", invRed}})->apply(again, 1);
    EXPECT_NEAR(again.pixel(3, 3)[0], 0, 1e-5);
}

TEST(ColorGradeApply, SharpenAndSoftenKeepFlatFramesAndEdges) {
    // A flat frame equals its own blur, so any strength must return it unchanged, provided the
    // blur does not mix in empty pixels from beyond the border.
    const Image flat = Image::constant(270, 100, 0.3f, 0.5f, 0.7f);
    for (double s : {0.5, -0.4, -1.0}) {
        Image img = flat;
        img.mat() = flat.mat().clone();
        grade({{"sharpen", s}})->apply(img, 2);
        EXPECT_LT(maxDiff(img, flat), 1e-4) << s;  // no darkened borders
        EXPECT_EQ(img.width(), 270);
    }
    // An edge gets crisper with sharpening and softer with softening.
    Image edge = Image::constant(64, 8, 0.2f, 0.2f, 0.2f);
    // Column 31 is now the last dark pixel, right beside the step from 0.2 to 0.6.
    edge.mat().colRange(32, 64).setTo(cv::Scalar(0.6, 0.6, 0.6, 1));
    auto at31 = [&](double s) {
        Image img = edge;
        img.mat() = edge.mat().clone();
        grade({{"sharpen", s}})->apply(img, 1);
        return img.mat().at<cv::Vec4f>(4, 31)[0];
    };
    // Sharpening pushes the dark side below its 0.2, while softening pulls it towards 0.6.
    EXPECT_LT(at31(1), 0.2f);
    EXPECT_GT(at31(-1), 0.25f);
    // The scale floor: below 0.5 the blur keeps the size it has at 0.5.
    auto softAt = [&](double scale) {
        Image img = edge;
        img.mat() = edge.mat().clone();
        grade({{"sharpen", -0.4}})->apply(img, scale);
        return img.mat().at<cv::Vec4f>(4, 31)[0];
    };
    EXPECT_FLOAT_EQ(softAt(0.1), softAt(0.5));
    // Shows that the scale does matter above the floor, so the equality before it is not trivial.
    EXPECT_NE(softAt(1), softAt(0.5));
}

TEST(ColorGradeApply, GradedCopyLeavesTheSourceAlone) {
    const Image src = ramp();
    const cv::Mat before = src.mat().clone();
    const auto g = grade({{"m", matrix({{4, 40}})}, {"sharpen", -0.6}});
    ASSERT_TRUE(g);
    Image inPlace = src;
    inPlace.mat() = src.mat().clone();
    g->apply(inPlace, 1);
    const Image a = g->graded(src, 1);
    EXPECT_EQ(cv::norm(src.mat(), before, cv::NORM_INF), 0);
    // Exact equality: the copying route must give the same floats as the in-place one.
    EXPECT_EQ(maxDiff(a, inPlace), 0);
    const Image b = g->graded(a, 1);  // `a` is still held: b must not reuse it
    EXPECT_NE(a.mat().data, b.mat().data);
    EXPECT_EQ(maxDiff(a, inPlace), 0);
}

TEST(ColorGradeApply, PassGradesUnsharedPicturesInPlaceAndSharedOnesAsCopies) {
    const auto pass = makeGradePass(EncodableValue(EncodableMap{{"m", matrix({{4, 40}})}}));
    ASSERT_TRUE(pass);
    Image expected = ramp();
    grade({{"m", matrix({{4, 40}})}})->apply(expected, 1);

    Image own = ramp();
    // The address is noted before the move, since `own` must not be read afterwards. Moving hands
    // over the only reference, which lets the pass write into the same buffer.
    const uchar* memory = own.mat().data;
    const Image graded = pass->apply(std::move(own), 1);
    EXPECT_EQ(graded.mat().data, memory);
    EXPECT_EQ(maxDiff(graded, expected), 0);

    const Image held = ramp();
    const cv::Mat before = held.mat().clone();
    // `held` keeps its reference during the call, so the pass has to write to other memory.
    const Image copy = pass->apply(held, 1);
    EXPECT_NE(copy.mat().data, held.mat().data);
    EXPECT_EQ(cv::norm(held.mat(), before, cv::NORM_INF), 0);
    EXPECT_EQ(maxDiff(copy, expected), 0);
}

}  // namespace color_grade_test
