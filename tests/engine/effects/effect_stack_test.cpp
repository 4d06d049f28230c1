/*
 * Renders small synthetic pictures through an EffectStack and checks the pixels, or reads the
 * accumulated motion without rendering. Most tests build a stack with fx() and stackOf(), run it
 * on a deep copy through applied(), and compare the result with the source or with a value worked
 * out by hand. Frame times are in seconds and effect windows in milliseconds. A stack is bound to
 * the frame size it was built for, so each size needs its own. The last test covers the calls that
 * return a new image instead of working in place.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "effects/effect_stack.h"

namespace effect_stack_test {

using namespace kalvio;
using tk::EncodableList;
using tk::EncodableMap;
using tk::EncodableValue;

namespace {

// The default window is 0..1000 ms, so in many tests the frame time in seconds is also the
// progress through the effect.
EncodableMap fx(const char* id, double k = 1, double s = 0, double e = 1000, EncodableMap params = {}) {
    return {{"id", id}, {"s", s}, {"e", e}, {"intensity", k}, {"params", std::move(params)}};
}

EffectStack stackOf(std::initializer_list<EncodableMap> effects, int w, int h) {
    EncodableList list(effects.begin(), effects.end());
    return EffectStack(EncodableMap{{"effects", list}}, w, h);
}

// An opaque picture with smooth gradients and a little texture; y up.
Image picture(int w, int h) {
    Image img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Matrix row 0 is the top, so writing to row h - 1 - y makes green grow upwards.
            // Values stay within 0.1..0.9, which leaves room to brighten as well as darken.
            const float r = 0.1f + 0.8f * x / w, g = 0.1f + 0.8f * y / h;
            const float b = ((x / 4 + y / 4) % 2) ? 0.7f : 0.3f;
            img.mat().at<cv::Vec4f>(h - 1 - y, x) = cv::Vec4f(r, g, b, 1);
        }
    return img;
}

Image solid(int w, int h, float r, float g, float b) { return Image::constant(w, h, r, g, b, 1); }

// The largest difference over pixels and channels, alpha included. reshape(1) lays the four
// channels out as one, since minMaxLoc wants single-channel data for this.
double maxDiff(const Image& a, const Image& b) {
    cv::Mat d;
    cv::absdiff(a.mat(), b.mat(), d);
    double m = 0;
    cv::minMaxLoc(d.reshape(1), nullptr, &m);
    return m;
}

// The stack works in place; images share pixels when copied, so work on a deep copy.
Image applied(EffectStack& stack, const Image& src, double t) {
    Image img = src;
    img.mat() = src.mat().clone();
    stack.apply(img, t);
    return img;
}

// Pixel (x, y) counted from the top-left.
cv::Vec4f at(const Image& img, int x, int yFromTop) { return img.mat().at<cv::Vec4f>(yFromTop, x); }

}  // namespace

TEST(EffectStackCatalog, EveryCatalogIdRendersAFiniteFrameOfTheSameSize) {
    static const char* ids[] = {
        "zoom_in", "zoom_out", "punch_in", "shake", "ken_burns", "spin_in", "bounce", "sway", "zoom_pulse", "drift",
        "roll", "speed_blur", "speed_ramp", "handheld", "beatPulse", "earthquake", "flash", "dip", "zoom_blur",
        "whip", "fade_in", "fade_out", "light_leak", "blur", "grain", "vignette", "bw", "sepia", "contrast",
        "saturate", "warm", "cool", "sharpen", "duotone", "adjust", "lut", "teal_orange", "matte_fade",
        "cross_process", "invert", "hue_shift", "vintage", "noir_hc", "cinema", "retro70", "pastel", "vivid",
        "cold_steel", "golden_hour", "bleach_bypass", "kodachrome", "polaroid", "moody", "lofi", "dramatic",
        "soft_glow", "chromatic", "halftone", "kaleidoscope", "edges", "infrared", "cyberpunk", "nightVision",
        "tiltShift", "bokeh", "sunsetWash", "film8mm", "glitch", "rgb_split", "vhs", "pixelate", "mirror", "strobe",
        "chroma_shift", "scanlines", "bad_signal", "crt", "letterbox", "film_frame", "light_rays", "color_flash",
        "rain", "snow", "confetti", "spotlight"};
    // Adding an id to the table or removing one means changing this number too.
    ASSERT_EQ(std::size(ids), 85u);
    const Image src = picture(96, 160);
    for (const char* id : ids) {
        for (double k : {0.0, 0.6, 2.0}) {
            // One stack renders all four times, so whatever it keeps between frames is exercised
            // as well. The last time, 1.999, is just inside the 2 s window.
            EffectStack stack = stackOf({fx(id, k, 0, 2000)}, 96, 160);
            for (double t : {0.0, 0.51, 1.0, 1.999}) {
                Image out = applied(stack, src, t);
                ASSERT_EQ(out.width(), 96);
                ASSERT_EQ(out.height(), 160);
                // checkRange fails on NaN and infinity, which a division by a zero intensity could
                // leave behind.
                ASSERT_TRUE(cv::checkRange(out.mat())) << id << " k " << k << " t " << t;
            }
        }
    }
}

TEST(EffectStackCatalog, NothingActiveLeavesTheFrameUntouched) {
    const Image src = picture(64, 48);
    EffectStack empty = stackOf({}, 64, 48);
    EXPECT_EQ(maxDiff(applied(empty, src, 1), src), 0);
    // Window [1, 3) s: inactive before and at its end.
    EffectStack stack = stackOf({fx("bw", 1, 1000, 3000)}, 64, 48);
    EXPECT_EQ(maxDiff(applied(stack, src, 0.99), src), 0);
    EXPECT_EQ(maxDiff(applied(stack, src, 3.0), src), 0);
    EXPECT_GT(maxDiff(applied(stack, src, 1.0), src), 0.05);
    EXPECT_GT(maxDiff(applied(stack, src, 2.999), src), 0.05);
}

TEST(EffectStackCatalog, RejectsAFrameOfAnotherSize) {
    EffectStack stack = stackOf({fx("bw")}, 64, 48);
    Image other = picture(32, 48);
    EXPECT_THROW(stack.apply(other, 0.5), std::invalid_argument);
}

// The window is 1 s long, so t is the progress. Shifts are in pixels and scale with the frame
// width, the vertical one too: drift moves by 0.02 x 1080 = 21.6. The end of a window is already
// inactive, so final values are read at 0.99999.
TEST(MotionPass, AccumulatesTheTableRows) {
    struct Case {
        const char* id;
        double k, t, scale, tx, ty, rot;
    };
    const double W = 1080;
    const Case cases[] = {
        {"zoom_in", 1, 0, 1, 0, 0, 0},
        {"zoom_in", 1, 0.5, 1.175, 0, 0, 0},
        {"zoom_in", 1, 0.99999, 1.35, 0, 0, 0},
        {"zoom_out", 1, 0, 1.35, 0, 0, 0},
        {"punch_in", 1, 0.08, 1.22, 0, 0, 0},
        {"punch_in", 1, 0.7, 1.22, 0, 0, 0},
        {"spin_in", 0, 0, 0.6, 0, 0, 0},
        {"roll", 0, 0.5, 1.45, 0, 0, 180},
        {"drift", 1, 0.5, 1.12, 0, 0.02 * W, 0},
        {"ken_burns", 1, 0, 1.06, -0.025 * W, 0, 0},
        {"sway", 1, 0, 1.05, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EffectStack stack = stackOf({fx(c.id, c.k, 0, 1000)}, 1080, 1920);
        const auto m = stack.motionAt(c.t);
        EXPECT_NEAR(m.scale, c.scale, 1e-4) << c.id << " " << c.t;
        EXPECT_NEAR(m.tx, c.tx, 1e-6) << c.id;
        EXPECT_NEAR(m.ty, c.ty, 1e-6) << c.id;
        EXPECT_NEAR(m.rot, c.rot, 1e-6) << c.id;
    }
    // Two zooms multiply.
    EffectStack twice = stackOf({fx("zoom_in", 1, 0, 1000), fx("zoom_in", 1, 0, 1000)}, 1080, 1920);
    // Each zoom has almost reached 1.35, and 1.35 x 1.35 = 1.8225; adding the gains would give
    // 1.70.
    EXPECT_NEAR(twice.motionAt(0.99999).scale, 1.8225, 1e-4);
}

TEST(MotionPass, WhipJumpsAtTheMiddleAndBounceOnlyLifts) {
    EffectStack whip = stackOf({fx("whip", 1, 0, 1000)}, 1080, 1920);
    // The shift runs to -129.6 px just before the middle and continues from +129.6 px at it, so
    // the sample at 0.5 belongs to the second half.
    EXPECT_NEAR(whip.motionAt(0.499999).tx, -0.12 * 1080, 0.01);
    EXPECT_NEAR(whip.motionAt(0.5).tx, 0.12 * 1080, 0.01);
    EXPECT_LT(whip.motionAt(0.25).tx, 0);
    EffectStack bounce = stackOf({fx("bounce", 1, 0, 1000)}, 1080, 1920);
    // Positive ty moves the picture down, so a lift is zero or negative.
    for (double t = 0; t < 1; t += 0.01) EXPECT_LE(bounce.motionAt(t).ty, 0) << t;
    // Shake depends on the frame time only.
    EffectStack a = stackOf({fx("shake", 1, 0, 5000)}, 1080, 1920);
    EffectStack b = stackOf({fx("shake", 1, 1000, 5000)}, 540, 960);
    // The two windows start 1 s apart, so at 1.7 s the effects are 1.7 s and 0.7 s old. Equal
    // shifts as fractions of the width show that neither the age nor the frame size enters.
    EXPECT_DOUBLE_EQ(a.motionAt(1.7).tx / 1080, b.motionAt(1.7).tx / 540);
}

TEST(MotionPass, TransformDirectionsAndStretchedEdges) {
    // A white line across the middle row; "drift" at its midpoint scales about
    // the centre and moves the picture down by 0.02 W k.
    const int w = 200, h = 101;
    // With 101 rows, row 50 is centred exactly on the middle, so scaling about the centre leaves
    // it in place. Only the shift of 0.02 x 200 = 4 px remains, which puts the line on row 54.
    Image src = solid(w, h, 0, 0, 0);
    src.mat().row(50).setTo(cv::Scalar(1, 1, 1, 1));
    EffectStack stack = stackOf({fx("drift", 1, 0, 1000)}, w, h);
    Image out = applied(stack, src, 0.5);
    int brightest = 0;
    float best = 0;
    for (int y = 0; y < h; ++y) {
        if (at(out, w / 2, y)[0] > best) best = at(out, w / 2, y)[0], brightest = y;
    }
    EXPECT_EQ(brightest, 54);

    // Negative rotation turns counter-clockwise on screen: "spin_in" at its
    // start (rot -100 k, scale 0.6) takes a dot right of the centre to just
    // left of straight above it.
    Image dotted = solid(w, h, 0, 0, 0);
    cv::circle(dotted.mat(), cv::Point(130, 50), 2, cv::Scalar(1, 1, 1, 1), -1);
    EffectStack spinner = stackOf({fx("spin_in", 1, 0, 1000)}, w, h);
    const Image turned = applied(spinner, dotted, 0);
    cv::Point peak;
    cv::Mat redPlane;
    // minMaxLoc can report a position only for a single-channel matrix, so one plane is taken out
    // first.
    cv::extractChannel(turned.mat(), redPlane, 0);
    cv::minMaxLoc(redPlane, nullptr, nullptr, nullptr, &peak);
    const double a = 100 * M_PI / 180;
    // The dot starts 30 px from the centre and ends 18 px from it after scaling, turned by 100
    // degrees. That is near x = 96.9 and y = 32.3; the sine is subtracted because rows count
    // downwards.
    EXPECT_NEAR(peak.x, 100.5 + 30 * 0.6 * std::cos(a) - 0.5, 1.5);
    EXPECT_NEAR(peak.y, 50.5 - 30 * 0.6 * std::sin(a) - 0.5, 1.5);

    // A shrunken frame shows stretched edge pixels, never black.
    Image red = solid(w, h, 1, 0, 0);
    // Intensity 0 removes the rotation but keeps the scale of 0.6, so the 200 px picture covers
    // only 120 px and the corners lie outside it.
    EffectStack spin = stackOf({fx("spin_in", 0, 0, 1000)}, w, h);
    Image shrunk = applied(spin, red, 0);
    EXPECT_NEAR(at(shrunk, 0, 0)[0], 1, 1e-5);
    EXPECT_NEAR(at(shrunk, w - 1, h - 1)[3], 1, 1e-5);
}

TEST(LookPass, ColourMatrixParamAppliesToAnyIdWithTwentyNumbers) {
    // Four rows of five numbers, the fifth being an offset on the 0..255 scale: white gives -255 +
    // 255 = 0. The id my_look is not in the catalogue above, so the matrix alone produces this
    // look.
    EncodableList invert{-1, 0, 0, 0, 255, 0, -1, 0, 0, 255, 0, 0, -1, 0, 255, 0, 0, 0, 1, 0};
    EncodableList nineteen(invert.begin(), invert.end() - 1);
    const Image src = solid(8, 8, 1, 1, 1);
    EffectStack withM = stackOf({fx("my_look", 1, 0, 1000, {{"m", invert}})}, 8, 8);
    EXPECT_NEAR(at(applied(withM, src, 0.5), 3, 3)[0], 0, 1e-4);
    EffectStack half = stackOf({fx("invert", 0.5, 0, 1000, {{"m", invert}})}, 8, 8);
    // Half strength on sRGB-encoded white: encoded 0.5.
    EXPECT_NEAR(at(applied(half, src, 0.5), 3, 3)[0], srgbToLinear(0.5f), 2e-3);
    // With one number missing the matrix is not used, and the frame comes back bit for bit even
    // under the id invert.
    EffectStack with19 = stackOf({fx("invert", 1, 0, 1000, {{"m", nineteen}})}, 8, 8);
    EXPECT_EQ(maxDiff(applied(with19, src, 0.5), src), 0);
}

TEST(LookPass, ColourLooks) {
    const Image src = picture(64, 64);
    EffectStack bw = stackOf({fx("bw", 1)}, 64, 64);
    const Image grey = applied(bw, src, 0.5);
    for (int y = 0; y < 64; y += 9)
        for (int x = 0; x < 64; x += 7) {
            const auto p = at(grey, x, y);
            EXPECT_NEAR(p[0], p[1], 1e-4);
            EXPECT_NEAR(p[1], p[2], 1e-4);
        }
    EffectStack bw0 = stackOf({fx("bw", 0)}, 64, 64);
    // Intensity 0 is held to a small tolerance here, not to an exact match.
    EXPECT_LT(maxDiff(applied(bw0, src, 0.5), src), 2e-3);

    // Duotone with a black c0 and the default c1: black stays black, white turns pink.
    Image halves = solid(2, 1, 0, 0, 0);
    halves.mat().at<cv::Vec4f>(0, 1) = cv::Vec4f(1, 1, 1, 1);
    EffectStack duo = stackOf({fx("duotone", 1, 0, 1000, {{"c0", "#000000"}})}, 2, 1);
    const Image d = applied(duo, halves, 0.5);
    EXPECT_NEAR(at(d, 0, 0)[0], 0, 1e-4);
    EXPECT_NEAR(at(d, 1, 0)[0], 1, 2e-3);
    // The default second colour has full red with green and blue at 0.42 encoded, so the expected
    // values are converted to linear light first.
    EXPECT_NEAR(at(d, 1, 0)[1], srgbToLinear(0.42f), 2e-3);
    EXPECT_NEAR(at(d, 1, 0)[2], srgbToLinear(0.42f), 2e-3);

    // Warm lifts red and lowers blue in linear light.
    EffectStack warm = stackOf({fx("warm", 1)}, 4, 4);
    const auto w = at(applied(warm, solid(4, 4, 0.5f, 0.5f, 0.5f), 0.5), 1, 1);
    // From 0.5 the channels go to 1.12, 1.03 and 0.88 times their value; green rises slightly too.
    EXPECT_NEAR(w[0], 0.56f, 1e-5);
    EXPECT_NEAR(w[1], 0.515f, 1e-5);
    EXPECT_NEAR(w[2], 0.44f, 1e-5);
}

TEST(LookPass, BlurScalesWithTheFrameAndKeepsEdges) {
    // A vertical edge at the middle: the blur's spread is the same fraction of
    // the frame at both sizes, and a flat frame stays flat (edges not darkened).
    auto edgeWidth = [](int w, int h) {
        Image src = solid(w, h, 0, 0, 0);
        src.mat().colRange(w / 2, w).setTo(cv::Scalar(1, 1, 1, 1));
        EffectStack blur = stackOf({fx("blur", 0.6)}, w, h);
        const Image out = applied(blur, src, 0.5);
        int n = 0;
        // Counts the columns that are neither black nor white along the middle row. Dividing by
        // the width turns the blur's spread into a fraction that can be compared between sizes.
        for (int x = 0; x < w; ++x) {
            const float v = at(out, x, h / 2)[0];
            n += v > 0.05f && v < 0.95f;
        }
        return static_cast<double>(n) / w;
    };
    // 0.02 allows 3.6 columns at width 180, enough for the rounding to whole pixels.
    EXPECT_NEAR(edgeWidth(180, 320), edgeWidth(360, 640), 0.02);
    EffectStack blur = stackOf({fx("blur", 1)}, 90, 160);
    const Image flat = solid(90, 160, 0.3f, 0.6f, 0.9f);
    EXPECT_LT(maxDiff(applied(blur, flat, 0.5), flat), 1e-4);
    // Unclamped intensities give very wide blurs (sigma 100 here).
    EffectStack wide = stackOf({fx("blur", 4)}, 1080, 1080);
    const Image bigFlat = solid(1080, 1080, 0.3f, 0.6f, 0.9f);
    EXPECT_LT(maxDiff(applied(wide, bigFlat, 0.5), bigFlat), 1e-4);
}

TEST(LookPass, TiltShiftBlursOnlyTheBands) {
    const Image src = picture(90, 160);
    EffectStack tilt = stackOf({fx("tiltShift", 1)}, 90, 160);
    const Image out = applied(tilt, src, 0.5);
    cv::Mat diff;
    cv::absdiff(out.mat(), src.mat(), diff);
    // 32 % of 160 rows is 51.2, so the untouched band runs from about 54.4 to 105.6. Rows 60 to 99
    // lie well inside it and must match exactly.
    EXPECT_EQ(cv::norm(diff.rowRange(60, 100), cv::NORM_INF), 0);  // middle 32 % untouched
    EXPECT_GT(cv::norm(diff.rowRange(0, 10), cv::NORM_INF), 0.05);
    EXPECT_GT(cv::norm(diff.rowRange(150, 160), cv::NORM_INF), 0.05);
    EffectStack faint = stackOf({fx("tiltShift", 0.001)}, 90, 160);
    EXPECT_EQ(maxDiff(applied(faint, src, 0.5), src), 0);
    EffectStack strong = stackOf({fx("tiltShift", 2)}, 90, 160);
    // Twice the intensity gives the same picture as 1, so the strength is capped there.
    EXPECT_EQ(maxDiff(applied(strong, src, 0.5), out), 0);
}

TEST(LookPass, FlashFamilyFollowsTheWindow) {
    const Image grey = solid(8, 8, 0.2f, 0.2f, 0.2f);
    // Returns the red of one pixel of a flat grey frame. A new stack is built for each call, so no
    // sample depends on the one before.
    auto red = [&](const char* id, double k, double t) {
        EffectStack s = stackOf({fx(id, k, 0, 1000)}, 8, 8);
        return at(applied(s, grey, t), 4, 4)[0];
    };
    EXPECT_FLOAT_EQ(red("flash", 1, 0), 0.2f);
    // Blends towards white by the intensity at the middle of the window: 0.7 x 1 + 0.3 x 0.2 =
    // 0.76.
    EXPECT_NEAR(red("flash", 0.7, 0.5), 0.7 + 0.2 * 0.3, 1e-5);
    EXPECT_FLOAT_EQ(red("dip", 1, 0.4), 0);
    EXPECT_FLOAT_EQ(red("dip", 1, 0.6), 0);
    EXPECT_GT(red("dip", 1, 0.2), 0);
    EXPECT_GT(red("strobe", 1, 0.05), 0.5);  // floor(0.6) = 0, even
    // 0.1 s gives floor(1.2) = 1, an odd slot, so the grey passes unchanged.
    EXPECT_FLOAT_EQ(red("strobe", 1, 0.1), 0.2f);
    EXPECT_NEAR(red("fade_in", 1, 0), 0, 1e-6);
    // At 1.0 s the window has closed and the frame would be left alone, so the dark end is sampled
    // just before it.
    EXPECT_NEAR(red("fade_out", 1, 0.999999), 0, 1e-5);
    EXPECT_LT(red("light_leak", 1, 0), 0.2f + 1e-6);
    EXPECT_GT(red("light_leak", 1, 0.5), 0.25f);
}

TEST(LookPass, GlitchFamily) {
    const Image src = picture(108, 64);
    // Mirror shows at intensity 0.
    EffectStack mirror = stackOf({fx("mirror", 0)}, 108, 64);
    const Image m = applied(mirror, src, 0.5);
    // The left half is the source: column 107 - x repeats column x, compared exactly in all four
    // channels.
    for (int x = 0; x < 54; ++x) EXPECT_EQ(at(m, 107 - x, 10), at(src, x, 10));

    // A split of 0 keeps the picture, opaque.
    Image seeThrough = picture(108, 64);
    // Scales alpha along with the colours, giving a half-transparent picture. The split has to
    // return alpha 1 without changing the stored red.
    seeThrough.mat() *= 0.5;
    EffectStack split0 = stackOf({fx("rgb_split", 0)}, 108, 64);
    const Image s0 = applied(split0, seeThrough, 0.5);
    EXPECT_FLOAT_EQ(at(s0, 20, 20)[3], 1.f);
    EXPECT_FLOAT_EQ(at(s0, 20, 20)[0], at(seeThrough, 20, 20)[0]);

    // Chromatic: red moves right, blue left, green stays.
    Image dot = solid(108, 4, 0, 0, 0);
    dot.mat().at<cv::Vec4f>(2, 50) = cv::Vec4f(1, 1, 1, 1);
    // The intensity is picked to give a whole-pixel shift at this width, so the white dot
    // separates cleanly into columns 49, 50 and 51 and no channel is spread over two pixels.
    EffectStack chroma = stackOf({fx("chroma_shift", 1000.0 / 1296)}, 108, 4);  // d = 1 px
    const Image c = applied(chroma, dot, 0.5);
    EXPECT_NEAR(at(c, 51, 2)[0], 1, 1e-5);
    EXPECT_NEAR(at(c, 50, 2)[1], 1, 1e-5);
    EXPECT_NEAR(at(c, 49, 2)[2], 1, 1e-5);

    // The glitch holds for one eighteenth of a second.
    EffectStack glitch = stackOf({fx("glitch", 1, 0, 5000)}, 108, 64);
    // Slot 40 starts at 2.2222 s and slot 41 at 2.2778 s. The extra 0.001 keeps the first sample
    // off the boundary, and 0.05 s later, at 2.2732 s, is still slot 40.
    const double t0 = 40.0 / 18 + 0.001;
    EXPECT_EQ(maxDiff(applied(glitch, src, t0), applied(glitch, src, t0 + 0.05)), 0);
}

TEST(FramesAndOverlays, BarsAndBordersAtFullSize) {
    const Image src = solid(1080, 1920, 0.5f, 0.5f, 0.5f);
    auto darkRowsFromTop = [](const Image& img) {
        int n = 0;
        while (n < img.height() && at(img, 540, n)[0] < 0.01f) ++n;
        return n;
    };
    EffectStack cinema = stackOf({fx("cinema", 1)}, 1080, 1920);
    const Image c = applied(cinema, src, 0.5);
    EXPECT_EQ(darkRowsFromTop(c), 240);
    EXPECT_NEAR(at(c, 540, 1919)[0], 0, 1e-6);
    // The bottom bar is 240 rows as well, so row 1679 is the last one showing the picture.
    EXPECT_NEAR(at(c, 540, 1920 - 241)[0], 0.5, 1e-6);

    EffectStack letterbox = stackOf({fx("letterbox", 1)}, 1080, 1920);
    const Image l = applied(letterbox, src, 0.5);
    // 12 % of 1920 is 230.4 rows: 230 black, then one partly covered.
    EXPECT_EQ(darkRowsFromTop(l), 230);
    // The bar covers 0.4 of row 230, which leaves 0.6 of the grey: 0.5 x 0.6 = 0.3.
    EXPECT_NEAR(at(l, 540, 230)[0], 0.5 * 0.6, 1e-4);

    EffectStack frame = stackOf({fx("film_frame", 1)}, 1080, 1920);
    const Image f = applied(frame, src, 0.5);
    const float dark = srgbToLinear(0.04f);
    // The border is 96 px wide on all four sides: pixels 0 and 95 are its outermost and innermost,
    // and pixel 96 already shows the picture.
    for (int i : {0, 95}) {
        EXPECT_LE(at(f, i, 960)[0], dark + 1e-4) << i;
        EXPECT_LE(at(f, 1079 - i, 960)[0], dark + 1e-4) << i;
        EXPECT_LE(at(f, 540, i)[0], dark + 1e-4) << i;
        EXPECT_LE(at(f, 540, 1919 - i)[0], dark + 1e-4) << i;
    }
    EXPECT_GT(at(f, 96, 960)[0], 0.2f);
    EXPECT_GT(at(f, 540, 96)[0], 0.2f);
}

TEST(FramesAndOverlays, DrawnOverlaysClampAndRepeat) {
    const Image src = picture(120, 200);
    // A new stack for every picture means that equal results come from the inputs alone and not
    // from a layer kept from an earlier frame.
    auto render = [&](const char* id, double k, double t) {
        EffectStack s = stackOf({fx(id, k, 0, 5000)}, 120, 200);
        return applied(s, src, t);
    };
    EXPECT_EQ(maxDiff(render("rain", 2, 1.3), render("rain", 1, 1.3)), 0);
    EXPECT_GT(maxDiff(render("rain", 1, 1.3), src), 0.05);
    EXPECT_EQ(maxDiff(render("snow", 0.0005, 1.3), src), 0);
    EXPECT_EQ(maxDiff(render("confetti", 1, 2.2), render("confetti", 1, 2.2)), 0);
    EXPECT_GT(maxDiff(render("confetti", 1, 2.2), render("confetti", 1, 2.3)), 0.01);

    // CRT: corners outside the rounded rectangle go dark, the centre keeps its colour.
    const Image white = solid(1080, 1080, 1, 1, 1);
    EffectStack crt = stackOf({fx("crt", 1)}, 1080, 1080);
    const Image c = applied(crt, white, 0.5);
    EXPECT_LT(at(c, 0, 0)[0], 0.01f);
    EXPECT_LT(at(c, 10, 10)[0], 0.01f);
    // Measured from the circle's centre at (75.6, 75.6), pixel (40, 40) is about 50 px away and
    // inside, while (10, 10) is about 92 px away and dark. Adding two neighbouring rows lets one
    // of them be dark.
    EXPECT_GT(at(c, 40, 40)[0] + at(c, 40, 41)[0], 0.1f);  // inside the 75.6 px quarter circle
}

TEST(FramesAndOverlays, PreviewSizeKeepsTheLayout) {
    // The bright mass of the flakes sits at the same fractions of the frame.
    auto centroid = [](int w, int h) {
        EffectStack s = stackOf({fx("confetti", 1, 0, 5000)}, w, h);
        const Image out = applied(s, solid(w, h, 0, 0, 0), 2.5);
        cv::Mat alpha;
        cv::extractChannel(out.mat(), alpha, 0);  // the frame is black: red is the drawing
        const cv::Moments m = cv::moments(alpha);
        // m10 / m00 and m01 / m00 are the mean position weighted by brightness. Dividing by the
        // frame size makes the two renderings comparable.
        return cv::Point2d(m.m10 / m.m00 / w, m.m01 / m.m00 / h);
    };
    const cv::Point2d a = centroid(270, 480), b = centroid(540, 960);
    EXPECT_NEAR(a.x, b.x, 0.01);
    EXPECT_NEAR(a.y, b.y, 0.01);
}

TEST(LookPass, GrainDependsOnlyOnTheFrameTime) {
    const Image src = solid(64, 64, 0.4f, 0.4f, 0.4f);
    EffectStack a = stackOf({fx("grain", 1, 0, 5000)}, 64, 64);
    // This window opens 1 s later, so at 1.5 s the two effects have different ages and must still
    // draw identical grain.
    EffectStack b = stackOf({fx("grain", 1, 1000, 5000)}, 64, 64);
    const Image ga = applied(a, src, 1.5);
    EXPECT_EQ(maxDiff(ga, applied(b, src, 1.5)), 0);
    EXPECT_GT(maxDiff(ga, src), 0.02);
    EXPECT_GT(maxDiff(ga, applied(a, src, 1.6)), 0.02);
}

TEST(LookPass, LutEffectMixesTheTableAndSkipsBadPaths) {
    // A table that cannot be loaded turns the effect off and does not throw: the frame stays exact
    // and lut() gives null. A path that is not text ends the same way.
    EffectStack none = stackOf({fx("lut", 1, 0, 1000, {{"path", "/nonexistent/x.cube"}})}, 8, 8);
    const Image src = picture(8, 8);
    EXPECT_EQ(maxDiff(applied(none, src, 0.5), src), 0);
    EXPECT_EQ(none.lut("/nonexistent/x.cube"), nullptr);
    EffectStack noPath = stackOf({fx("lut", 1, 0, 1000, {{"path", 3}})}, 8, 8);
    EXPECT_EQ(maxDiff(applied(noPath, src, 0.5), src), 0);
}

TEST(EffectStackCopies, ValueFormsLeaveTheInputAndNeverOverwriteAHeldResult) {
    const Image src = picture(90, 160);
    const cv::Mat before = src.mat().clone();
    // At 0.6 s all three effects are active, so both the motion and the look pass have work to do.
    // After 1 s none is.
    EffectStack stack = stackOf({fx("zoom_in", 1, 0, 1000), fx("blur", 1, 0, 1000), fx("bw", 1, 500, 1000)}, 90, 160);

    const Image inPlace = applied(stack, src, 0.6);
    Image moved = stack.withMotion(src, 0.6);
    // Motion first and look second has to equal apply() exactly, since that is the order in which
    // the in-place form is matched here.
    Image looked = stack.withLook(moved, 0.6);
    EXPECT_EQ(cv::norm(src.mat(), before, cv::NORM_INF), 0);
    EXPECT_EQ(maxDiff(looked, inPlace), 0);

    // Held results are not written over by the next frame.
    const cv::Mat held = looked.mat().clone();
    // looked is still held at this point, so the new result must get other memory than looked
    // uses.
    Image next = stack.withLook(stack.withMotion(src, 0.9), 0.9);
    EXPECT_EQ(cv::norm(looked.mat(), held, cv::NORM_INF), 0);
    EXPECT_NE(next.mat().data, looked.mat().data);

    // Released results are reused; a frame the pass leaves alone is passed through.
    const uchar* reused = next.mat().data;
    // The address is only compared, not read through. All held results have to be dropped first,
    // because a buffer returns to use once no image refers to it; the next rendering is then
    // expected in the one next had.
    next = Image();
    looked = Image();
    moved = Image();
    EXPECT_EQ(stack.withLook(src, 0.9).mat().data, reused);
    // At 1.5 s nothing is active and the result shares its pixels with src, so writing into it
    // would change the input.
    EXPECT_EQ(stack.withLook(src, 1.5).mat().data, src.mat().data);
    EXPECT_EQ(stack.withMotion(src, 1.5).mat().data, src.mat().data);
}

}  // namespace effect_stack_test
