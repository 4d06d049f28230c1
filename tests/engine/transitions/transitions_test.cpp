#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>

#include "image/image.h"
#include "support/golden.h"
#include "transitions/transition_shapes.h"
#include "transitions/transitions.h"

namespace transitions_test {

using namespace kalvio;

namespace {

constexpr int W = 120, H = 80;

// Opaque pictures that differ everywhere and vary across the frame, so moves,
// flips and mix-ups all show. Values are linear light.
Image outgoing(int w = W, int h = H) {
    Image img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.mat().at<cv::Vec4f>(h - 1 - y, x) =
                cv::Vec4f(0.2f + 0.6f * x / w, 0.3f, 0.1f + 0.3f * y / h, 1.f);
    return img;
}

Image incoming(int w = W, int h = H) {
    Image img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.mat().at<cv::Vec4f>(h - 1 - y, x) =
                cv::Vec4f(0.05f, 0.2f + 0.5f * y / h, 0.7f - 0.4f * x / w, 1.f);
    return img;
}

// Opaque 3-pixel checks, so that an offset by one pixel shows.
Image textured(int phase, int w = W, int h = H) {
    Image img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float v = ((x / 3 + y / 3 + phase) % 2) ? 0.9f : 0.1f;
            img.mat().at<cv::Vec4f>(y, x) = cv::Vec4f(v, 1 - v, phase ? 0.2f : 0.6f, 1.f);
        }
    return img;
}

Image render(std::string_view kind, double p, const Image& a, const Image& b) {
    Image out;
    renderTransition(kind, a, b, p, out);
    return out;
}

double diff(const cv::Vec4f& u, const cv::Vec4f& v) {
    double d = 0;
    for (int c = 0; c < 4; ++c) d = std::max(d, double(std::abs(u[c] - v[c])));
    return d;
}

// Pixels of `img` (x, y from the bottom left) that differ from `ref` by more than tol.
int differing(const Image& img, const Image& ref, double tol = 2e-3) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (diff(img.pixel(x, y), ref.pixel(x, y)) > tol) ++n;
    return n;
}

bool isA(const Image& out, const Image& a, int x, int y, int dx = 0, int dy = 0) {
    return diff(out.pixel(x, y), a.pixel(x + dx, y + dy)) < 2e-3;
}

bool isColor(const cv::Vec4f& px, float r, float g, float b, double tol = 2e-3) {
    return diff(px, cv::Vec4f(r, g, b, 1)) < tol;
}

}  // namespace

TEST(Transitions, EveryKindStartsOnTheOutgoingAndEndsOnTheIncomingPicture) {
    const Image a = outgoing(), b = incoming();
    for (std::string_view kind : transitionKinds()) {
        SCOPED_TRACE(std::string(kind));
        const Image start = render(kind, 0, a, b), end = render(kind, 1, a, b);
        ASSERT_EQ(start.width(), W);
        ASSERT_EQ(start.height(), H);
        if (kind == "glitch") {
            // Bands of the other picture may already show, unmoved: every row is
            // a row of one of the two pictures.
            for (int y = 0; y < H; ++y) {
                const bool rowA = isA(start, a, 0, y) && isA(start, a, W - 1, y) && isA(start, a, W / 2, y);
                const bool rowB = isA(start, b, 0, y) && isA(start, b, W - 1, y) && isA(start, b, W / 2, y);
                EXPECT_TRUE(rowA || rowB) << "row " << y;
            }
            continue;
        }
        // The soft gradient edges of these shapes lie on the centre at 0 or on
        // the corners at 1; all other pixels are exact.
        const bool softEnds = kind == "circle" || kind == "iris" || kind == "diamond";
        const int allowed = softEnds ? 40 : 0;
        EXPECT_LE(differing(start, a), kind == "circle" ? 16 : allowed);
        EXPECT_LE(differing(end, b), allowed);
    }
}

TEST(Transitions, EveryKindKeepsOpaquePicturesOpaqueAndInRange) {
    const Image a = outgoing(), b = incoming();
    for (std::string_view kind : transitionKinds()) {
        for (double p : {0.1, 0.3, 0.5, 0.7, 0.9}) {
            const Image out = render(kind, p, a, b);
            int bad = 0;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    const cv::Vec4f px = out.pixel(x, y);
                    bool ok = std::abs(px[3] - 1.f) < 1e-4f;
                    for (int c = 0; c < 3; ++c) ok = ok && std::isfinite(px[c]) && px[c] >= 0 && px[c] <= 1.0001f;
                    bad += !ok;
                }
            EXPECT_EQ(bad, 0) << kind << " at " << p;
        }
    }
}

TEST(Transitions, TinyAndOddFramesDrawEveryKind) {
    for (auto [w, h] : {std::pair{1, 1}, {2, 3}, {7, 5}, {33, 17}}) {
        const Image a = outgoing(w, h), b = incoming(w, h);
        for (std::string_view kind : transitionKinds()) {
            for (double p : {0.0, 0.37, 0.5, 1.0}) {
                const Image out = render(kind, p, a, b);
                ASSERT_EQ(out.width(), w);
                ASSERT_EQ(out.height(), h);
                EXPECT_NEAR(out.pixel(w - 1, h - 1)[3], 1.f, 1e-4) << kind << " " << w << "x" << h << " at " << p;
            }
        }
    }
    // Progress outside 0..1 (or not a number) is held to the window's ends.
    const Image a = outgoing(), b = incoming();
    EXPECT_EQ(differing(render("slideLeft", -0.5, a, b), a, 0), 0);
    EXPECT_EQ(differing(render("slideLeft", 1.5, a, b), b, 0), 0);
    EXPECT_EQ(differing(render("slideLeft", std::nan(""), a, b), a, 0), 0);
    // An empty frame gives an empty picture.
    EXPECT_TRUE(render("ripple", 0.5, Image(), Image()).isNull());
}

TEST(Transitions, SymmetricKindsPlayTheSameBackwards) {
    // Kinds whose second half mirrors the first: the window run backwards with
    // the pictures swapped draws the same frames.
    const Image a = outgoing(), b = incoming();
    for (const char* kind : {"dissolve", "fadeBlack", "fadeWhite", "dipColor", "flash", "blur", "pixelate", "iris",
                             "zoomBlur", "curtain", "filmBurn"}) {
        for (double p : {0.25, 0.375}) {  // exact in binary, so p and 1 - p mirror exactly
            EXPECT_EQ(differing(render(kind, p, a, b), render(kind, 1 - p, b, a), 1e-4), 0) << kind << " at " << p;
        }
    }
}

TEST(Transitions, UnknownIdsDrawACrossDissolve) {
    const Image a = outgoing(), b = incoming();
    const Image expected = render("dissolve", 0.3, a, b);
    for (const char* id : {"Dissolve", "slide", "", "fadeblack", "wipeLeft "}) {
        EXPECT_EQ(differing(render(id, 0.3, a, b), expected, 0), 0) << "\"" << id << "\"";
    }
    EXPECT_FALSE(isTransitionKind("Dissolve"));
    EXPECT_TRUE(isTransitionKind("pageCurl"));
}

TEST(Transitions, FadesPassThroughTheirPlainColourAtTheMiddle) {
    const Image a = outgoing(), b = incoming();
    FramePool pool;
    struct Case {
        const char* kind;
        int r, g, bl;
    } cases[] = {{"fadeBlack", 0, 0, 0}, {"fadeWhite", 255, 255, 255}, {"dipColor", 232, 85, 43}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        BgraFrame f = render(c.kind, 0.5, a, b).toBgra(pool);
        for (auto [x, y] : {std::pair{0, 0}, {60, 40}, {119, 79}}) {
            const uint8_t* px = f.row(y) + 4 * x;
            EXPECT_NEAR(px[2], c.r, 1);
            EXPECT_NEAR(px[1], c.g, 1);
            EXPECT_NEAR(px[0], c.bl, 1);
        }
        // A quarter of the way the outgoing picture is half mixed with the colour.
        const Image q = render(c.kind, 0.25, a, b);
        EXPECT_NEAR(q.pixel(10, 10)[1], 0.5 * a.pixel(10, 10)[1] + 0.5 * srgbToLinear(c.g / 255.f), 2e-3);
    }
    // The flash is a white veil over the outgoing picture until the middle,
    // over the incoming one from there.
    EXPECT_TRUE(isColor(render("flash", 0.49, a, b).pixel(5, 5), 1, 1, 1));
    const Image flash = render("flash", 0.3, a, b);
    const float veil = 1.6f * 0.6f;
    EXPECT_NEAR(flash.pixel(5, 5)[0], veil + a.pixel(5, 5)[0] * (1 - veil), 1e-4);
    EXPECT_NEAR(render("flash", 0.7, a, b).pixel(5, 5)[0], veil + b.pixel(5, 5)[0] * (1 - veil), 1e-4);
}

// Where each moving kind takes its pixels from at p = 0.5: (picture, dx, dy)
// for a sample point, meaning out(x, y) = picture(x + dx, y + dy).
TEST(Transitions, MovesPlaceBothPicturesAtTheMiddle) {
    const Image a = outgoing(), b = incoming();
    struct Probe {
        int x, y;
        bool fromA;
        int dx, dy;
    };
    struct Case {
        const char* kind;
        std::vector<Probe> probes;
    };
    const std::vector<Case> cases = {
        {"slideLeft", {{10, 40, true, 60, 0}, {100, 40, false, -60, 0}}},
        {"slideRight", {{10, 40, false, 60, 0}, {100, 40, true, -60, 0}}},
        {"slideUp", {{60, 10, false, 0, 40}, {60, 70, true, 0, -40}}},
        {"slideDown", {{60, 10, true, 0, 40}, {60, 70, false, 0, -40}}},
        {"coverLeft", {{10, 40, true, 0, 0}, {100, 40, false, -60, 0}}},
        {"coverRight", {{10, 40, false, 60, 0}, {100, 40, true, 0, 0}}},
        {"coverUp", {{60, 10, false, 0, 40}, {60, 70, true, 0, 0}}},
        {"coverDown", {{60, 10, true, 0, 0}, {60, 70, false, 0, -40}}},
        {"revealLeft", {{10, 40, true, 60, 0}, {100, 40, false, 0, 0}}},
        {"revealRight", {{10, 40, false, 0, 0}, {100, 40, true, -60, 0}}},
        {"revealUp", {{60, 10, false, 0, 0}, {60, 70, true, 0, -40}}},
        {"revealDown", {{60, 10, true, 0, 40}, {60, 70, false, 0, 0}}},
        {"wipeLeft", {{59, 40, true, 0, 0}, {60, 40, false, 0, 0}}},
        {"wipeRight", {{59, 40, false, 0, 0}, {60, 40, true, 0, 0}}},
        {"wipeUp", {{60, 39, false, 0, 0}, {60, 40, true, 0, 0}}},
        {"wipeDown", {{60, 39, true, 0, 0}, {60, 40, false, 0, 0}}},
        // Halves parted by a quarter width (height) each.
        {"splitH", {{10, 40, true, 30, 0}, {60, 40, false, 0, 0}, {110, 40, true, -30, 0}}},
        {"splitV", {{60, 5, true, 0, 20}, {60, 40, false, 0, 0}, {60, 75, true, 0, -20}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const Image out = render(c.kind, 0.5, a, b);
        for (const auto& pr : c.probes) {
            EXPECT_TRUE(isA(out, pr.fromA ? a : b, pr.x, pr.y, pr.dx, pr.dy)) << "at " << pr.x << "," << pr.y;
        }
    }
    // Offsets that fall between pixels interpolate as the image's own warp does
    // (which rounds its weights to 1/32).
    const Image ta = textured(0), tb = textured(1);
    for (double p : {0.33, 0.71}) {
        const Image out = render("slideUp", p, ta, tb);
        Image expected = Image::constant(W, H, 0, 0, 0);
        expected.over(ta.transformed(Affine::translation(0, p * H), W, H));
        expected.over(tb.transformed(Affine::translation(0, -(1 - p) * H), W, H));
        EXPECT_EQ(differing(out, expected, 0.02), 0) << p;
        const Image cover = render("coverRight", p, ta, tb);
        expected = ta.cropped(0, 0, W, H);
        expected.over(tb.transformed(Affine::translation(-(1 - p) * W, 0), W, H));
        EXPECT_EQ(differing(cover, expected, 0.02), 0) << p;
    }
    // The slide's offset is proportional to p: a quarter of the way at p = 0.25.
    EXPECT_TRUE(isA(render("slideLeft", 0.25, a, b), a, 10, 40, 30, 0));
    EXPECT_TRUE(isA(render("slideLeft", 0.25, a, b), b, 100, 40, -90, 0));
}

TEST(Transitions, BounceOvershootsOverADarkenedOutgoingPicture) {
    const Image a = outgoing(1000, 100), b = incoming(1000, 100);
    // At p = 0.58 the incoming picture has overshot by about 10 % of the width:
    // a strip of the outgoing picture, 35 % x 0.58 darker, shows at the right.
    const Image out = render("slideBounce", 0.58, a, b);
    const double dark = 1 - 0.35 * 0.58;
    EXPECT_NEAR(out.pixel(995, 50)[0], a.pixel(995, 50)[0] * dark, 1e-4);
    EXPECT_NEAR(out.pixel(905, 50)[0], a.pixel(905, 50)[0] * dark, 1e-4);
    // ... because the incoming picture sits 100 pixels (e = 1.1) left of its place.
    EXPECT_TRUE(isA(out, b, 0, 50, 100, 0));
    EXPECT_TRUE(isA(out, b, 890, 50, 100, 0));
}

TEST(Transitions, ScalesAndTurnsAboutTheCentre) {
    const Image a = outgoing(), b = incoming();
    // Spins: both pictures at half size at the middle, a quarter turn each, so
    // the corners are black and the centre a half mix.
    for (const char* kind : {"spinCW", "spinCCW"}) {
        const Image out = render(kind, 0.5, a, b);
        EXPECT_TRUE(isColor(out.pixel(0, 0), 0, 0, 0)) << kind;
        EXPECT_TRUE(isColor(out.pixel(W - 1, H - 1), 0, 0, 0)) << kind;
        const cv::Vec4f mid = (a.pixel(60, 40) + b.pixel(60, 40)) * 0.5f;
        EXPECT_LT(diff(out.pixel(60, 40), mid), 0.01) << kind;
    }
    // Clockwise on screen: with y up a point above the centre goes right.
    // Use the outgoing picture alone (a quarter of the way).
    Image marked = outgoing(81, 81);
    marked.mat().at<cv::Vec4f>(81 - 1 - 70, 40) = cv::Vec4f(1, 1, 1, 1);
    const Image black(81, 81);
    const Image cw = render("spinCW", 0.25, marked, outgoing(81, 81));
    // Scale 0.75, turn -pi/4: the dot at (40.5, 70.5) lands near (40.5 + 30 * 0.75 * sin 45, ...).
    const double r = 30 * 0.75;
    const int ex = static_cast<int>(40.5 + r * std::sin(std::numbers::pi / 4)),
              ey = static_cast<int>(40.5 + r * std::cos(std::numbers::pi / 4));
    EXPECT_GT(cw.pixel(ex, ey)[0], cw.pixel(80 - ex, ey)[0] + 0.02);

    // zoomIn at the middle: the outgoing picture at 1.3, the incoming at 1.175;
    // the centre pixel is unmoved and half mixed.
    const Image zin = render("zoomIn", 0.5, a, b);
    const cv::Vec4f centre = (a.pixel(60, 40) + b.pixel(60, 40)) * 0.5f;
    EXPECT_LT(diff(zin.pixel(60, 40), centre), 0.01);
    // zoomOut shrinks the outgoing picture onto black: its corners dim.
    const Image zout = render("zoomOut", 0.5, a, b);
    EXPECT_NEAR(zout.pixel(0, 0)[0], 0.5 * b.pixel(0, 0)[0], 0.03);
}

TEST(Transitions, CircleAndIrisOpenFromTheCentre) {
    const Image a = outgoing(), b = incoming();
    const Image circle = render("circle", 0.5, a, b);
    // R = hypot(w, h) / 4 = 36.06.
    EXPECT_TRUE(isA(circle, b, 60, 40));
    EXPECT_TRUE(isA(circle, b, 60 + 32, 40));
    EXPECT_TRUE(isA(circle, a, 60 + 40, 40));
    EXPECT_TRUE(isA(circle, a, 0, 0));

    EXPECT_EQ(differing(render("iris", 0.5, a, b), Image::constant(W, H, 0, 0, 0)), 0);
    const Image closing = render("iris", 0.3, a, b);  // rho = S(0.4) * 72.1 = 25.4
    EXPECT_TRUE(isA(closing, a, 60, 40));
    EXPECT_TRUE(isColor(closing.pixel(60, 40 + 30), 0, 0, 0));
    const Image opening = render("iris", 0.7, a, b);
    EXPECT_TRUE(isA(opening, b, 60, 40));
}

TEST(Transitions, ShapeMasksAreDrawnRightSideUp) {
    const Image a = outgoing(), b = incoming();
    // The clock sweeps clockwise from 12: at a quarter it holds the upper right.
    const Image clock = render("clock", 0.25, a, b);
    EXPECT_TRUE(isA(clock, b, 90, 60));
    EXPECT_TRUE(isA(clock, a, 30, 60));
    EXPECT_TRUE(isA(clock, a, 90, 20));
    EXPECT_TRUE(isA(clock, a, 30, 20));

    // Blinds at the middle fill the upper half of each of six bands.
    const Image blinds = render("blinds", 0.5, a, b);
    const double bh = H / 6.0;
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(isA(blinds, b, 60, static_cast<int>(i * bh + 0.75 * bh))) << "band " << i;
        EXPECT_TRUE(isA(blinds, a, 60, static_cast<int>(i * bh + 0.2 * bh))) << "band " << i;
    }

    // Checker at 0.35: the leftmost column's even rows complete, odd rows not started.
    const Image checker = render("checker", 0.35, a, b);
    const double qw = W / 8.0, qh = H / 5.0;
    for (int j = 0; j < 5; ++j) {
        const int cy = static_cast<int>((j + 0.5) * qh), edgeY = static_cast<int>(j * qh + 1);
        const Image& want = j % 2 == 0 ? b : a;
        EXPECT_TRUE(isA(checker, want, static_cast<int>(qw / 2), cy)) << "row " << j;
        EXPECT_TRUE(isA(checker, want, 1, edgeY)) << "row " << j;
    }

    // Stripes at 0.6: stripe 0 (hanging from the top) is complete, stripe 9
    // (rising from the bottom) has g = 1 - 0.6^3 of the height.
    const Image stripes = render("stripes", 0.6, a, b);
    EXPECT_TRUE(isA(stripes, b, 5, 0));
    EXPECT_TRUE(isA(stripes, b, 5, H - 1));
    const double top9 = (1 - 0.6 * 0.6 * 0.6) * H;  // 62.7
    EXPECT_TRUE(isA(stripes, b, 115, 0));
    EXPECT_TRUE(isA(stripes, b, 115, static_cast<int>(top9) - 1));
    EXPECT_TRUE(isA(stripes, a, 115, static_cast<int>(top9) + 1));

    // The star covers the frame from p = 0.97; its top point is up.
    EXPECT_EQ(differing(render("star", 0.97, a, b), b), 0);
    const Image star = render("star", 0.15, a, b);  // R = 24.9, inner radius 11.2
    EXPECT_TRUE(isA(star, b, 60, 40 + 14));
    EXPECT_TRUE(isA(star, a, 60, 40 - 17));

    // The heart: nothing while 3 max(w, h) p^2 <= 0.5; then its notch is at the
    // top and its tip at the bottom.
    EXPECT_EQ(differing(render("heart", 0.037, a, b), a), 0);
    const Image heart = render("heart", 0.3, a, b);  // s = 32.4
    EXPECT_TRUE(isA(heart, b, 60, 40));
    EXPECT_TRUE(isA(heart, b, 60, 40 - 11));   // above the tip at 40 - 0.4 s
    EXPECT_TRUE(isA(heart, a, 60, 40 + 16));   // the notch, between the lobes
    EXPECT_TRUE(isA(heart, b, 52, 40 + 8));    // a lobe

    // The diamond reaches the corners at p = 1 and the edge midpoints at 0.4.
    const Image diamond = render("diamond", 0.4, a, b);  // r = 40
    EXPECT_TRUE(isA(diamond, b, 60, 75));
    EXPECT_TRUE(isA(diamond, a, 100, 75));
}

TEST(Transitions, CurtainClosesAtTheMiddleAndOpensOnTheIncomingPicture) {
    const Image a = outgoing(), b = incoming();
    const Image closed = render("curtain", 0.5, a, b);
    EXPECT_EQ(differing(closed, a, 0.05), W * H);
    EXPECT_EQ(differing(closed, b, 0.05), W * H);
    // Curtain cloth is red.
    for (int x : {3, 30, 59, 61, 90, 116}) {
        const cv::Vec4f px = closed.pixel(x, 40);
        EXPECT_GT(px[0], px[1] * 3) << x;
        EXPECT_GT(px[0], px[2] * 2) << x;
    }
    // Each fold is shaded from dark at its edges to light in its middle.
    FramePool pool;
    const BgraFrame f = closed.toBgra(pool);
    const uint8_t* mid = f.row(40) + 4 * 6;  // the middle of the first fold, 12.5 pixels wide
    EXPECT_NEAR(mid[2], 192, 8);
    EXPECT_NEAR(mid[1], 32, 4);
    EXPECT_NEAR(mid[0], 47, 4);
    const uint8_t* edge = f.row(40);
    EXPECT_NEAR(edge[2], 94, 12);
    EXPECT_NEAR(edge[1], 8, 3);
    // At a quarter each panel covers w / 4 = 30 pixels; beyond its shadow
    // (2.4 pixels) the outgoing picture shows, and later the incoming one.
    const Image quarter = render("curtain", 0.25, a, b);
    EXPECT_GT(quarter.pixel(25, 40)[0], quarter.pixel(25, 40)[2] * 2);
    EXPECT_GT(quarter.pixel(94, 40)[0], quarter.pixel(94, 40)[2] * 2);
    EXPECT_TRUE(isA(quarter, a, 35, 40));
    EXPECT_TRUE(isA(quarter, a, 84, 40));
    EXPECT_TRUE(isA(render("curtain", 0.75, a, b), b, 60, 40));
}

TEST(Transitions, TilesWaitTheirTurnAndLandInPlace) {
    const Image a = outgoing(), b = incoming();
    const Image out = render("tiles", 0.3, a, b);
    const double tw = W / 6.0, th = H / 4.0;
    int waiting = 0;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 6; ++c) {
            const double n = transitions::noise(c * 127.1 + (40 + r) * 311.7);
            if (n <= 0.5) continue;
            ++waiting;
            // A tile still waiting is not in its place (falling tiles from
            // below may pass over it).
            const int x = static_cast<int>((c + 0.5) * tw), y = static_cast<int>(H - (r + 0.5) * th);
            EXPECT_FALSE(isA(out, b, x, y)) << r << "," << c;
        }
    }
    EXPECT_GT(waiting, 0);
}

TEST(Transitions, LumaFadeChangesBrightAreasFirst) {
    Image a(W, H), b = incoming();
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const float v = x < W / 2 ? 0.f : 1.f;
            a.mat().at<cv::Vec4f>(y, x) = cv::Vec4f(v, v, v, 1);
        }
    // White changes while p runs 0 .. 1/6, black while 2/3 .. 5/6.
    const Image early = render("lumaFade", 0.2, a, b);
    EXPECT_TRUE(isA(early, b, 100, 40));
    EXPECT_TRUE(isA(early, a, 20, 40));
    const Image late = render("lumaFade", 0.75, a, b);
    EXPECT_NEAR(late.pixel(20, 40)[1], 0.5 * b.pixel(20, 40)[1], 1e-3);
    EXPECT_TRUE(isA(render("lumaFade", 0.84, a, b), b, 20, 40));
}

TEST(Transitions, ThreeDimensionalFacesTurnAboutTheirAxes) {
    using transitions::faceCorners;
    const auto flat = faceCorners(W, H, 0, W / 2.0);
    EXPECT_NEAR(flat[0].x, 0, 1e-9);
    EXPECT_NEAR(flat[0].y, H, 1e-9);
    EXPECT_NEAR(flat[2].x, W, 1e-9);
    EXPECT_NEAR(flat[2].y, 0, 1e-9);
    // Half way round the cube the two faces meet on the centre line, and the
    // shared edge is the nearest one, so the larger.
    const auto left = faceCorners(W, H, -std::numbers::pi / 4, W / 2.0);
    const auto right = faceCorners(W, H, std::numbers::pi / 4, W / 2.0);
    EXPECT_NEAR(left[1].x, W / 2.0, 1e-9);
    EXPECT_NEAR(right[0].x, W / 2.0, 1e-9);
    EXPECT_GT(left[1].y - left[2].y, left[0].y - left[3].y);

    Image red = Image::constant(W, H, 1, 0, 0), blue = Image::constant(W, H, 0, 0, 1);
    const Image cube = render("cube3D", 0.5, red, blue);
    const float shade = srgbToLinear(0) + static_cast<float>(1 - std::sin(std::numbers::pi / 4) * 0.55);
    EXPECT_NEAR(cube.pixel(30, 40)[0], shade, 1e-3);  // outgoing face on the left
    EXPECT_NEAR(cube.pixel(90, 40)[2], shade, 1e-3);  // incoming face on the right
    EXPECT_TRUE(isColor(cube.pixel(0, 0), 0, 0, 0, 1e-6));  // the shrunk far edges leave black corners

    EXPECT_EQ(differing(render("flip3D", 0.5, red, blue), Image::constant(W, H, 0, 0, 0)), 0);
    const Image flip = render("flip3D", 0.25, red, blue);
    EXPECT_GT(flip.pixel(60, 40)[0], 0.5);
    EXPECT_TRUE(isColor(flip.pixel(1, 40), 0, 0, 0, 1e-6));
}

TEST(Transitions, BlursCutAtTheMiddle) {
    const Image a = outgoing(), b = incoming();
    // Zoom blur shows the outgoing picture up to the middle and the incoming one from it.
    const Image before = render("zoomBlur", 0.49, a, b), after = render("zoomBlur", 0.5, a, b);
    EXPECT_LT(diff(before.pixel(60, 40), a.pixel(60, 40)), 0.01);
    EXPECT_LT(diff(after.pixel(60, 40), b.pixel(60, 40)), 0.01);
    // ... zoomed: a pixel a quarter of the way out shows what lay nearer the centre.
    EXPECT_LT(before.pixel(90, 40)[0], a.pixel(90, 40)[0] - 0.02);

    // Pixelation at the middle: cells of min(w, h) / 6 pixels of one colour,
    // on a grid anchored at the centre.
    Image pa = outgoing(), pb = outgoing();
    const Image pix = render("pixelate", 0.5, pa, pb);
    const double cell = H / 6.0;
    EXPECT_EQ(diff(pix.pixel(61, 41), pix.pixel(static_cast<int>(60 + cell - 1), static_cast<int>(40 + cell - 1))), 0);
    EXPECT_GT(diff(pix.pixel(61, 41), pix.pixel(59, 41)), 0.001);

    // The whip pan blurs along x only.
    const Image whip = render("whipPan", 0.5, a, b);
    for (int y : {10, 70}) {
        EXPECT_NEAR(whip.pixel(10, y)[2], a.pixel(70, y)[2], 1e-3);  // blue of a varies with y only
    }
}

TEST(Transitions, LightKindsBrightenOnlyInsideTheWindow) {
    const Image a = outgoing(), b = incoming();
    const Image base = render("dissolve", 0.5, a, b);
    const Image leak = render("lightLeak", 0.5, a, b);
    // The leak's centre at the middle: (0.5 w, 0.3 h), full alpha.
    EXPECT_GT(leak.pixel(60, 24)[0], base.pixel(60, 24)[0] + 0.3);
    EXPECT_GT(leak.pixel(60, 24)[0] - base.pixel(60, 24)[0], leak.pixel(119, 79)[0] - base.pixel(119, 79)[0]);

    // Film burn: only the outgoing picture under the blotches at 0.3 ...
    const Image burn = render("filmBurn", 0.3, a, b);
    int fromA = 0;
    for (int y = 0; y < H; y += 4)
        for (int x = 0; x < W; x += 4) fromA += burn.pixel(x, y)[0] >= a.pixel(x, y)[0] - 1e-4;
    EXPECT_EQ(fromA, (W / 4) * (H / 4));
    // ... and a veil of alpha 0.9 over a half dissolve at 0.5.
    const Image mid = render("filmBurn", 0.5, a, b);
    const float veil = srgbToLinear(0.902f) * 0.9f;
    for (auto [x, y] : {std::pair{0, 0}, {60, 40}, {119, 79}}) EXPECT_GE(mid.pixel(x, y)[2], veil - 1e-4);

    // The light sweep: behind the bar the incoming picture, ahead the outgoing.
    const Image sweep = render("lightSweep", 0.5, a, b);
    EXPECT_TRUE(isA(sweep, b, 5, 40));
    EXPECT_TRUE(isA(sweep, a, 115, 40));
    EXPECT_TRUE(isColor(sweep.pixel(60, 40), 1, srgbToLinear(0.95f), srgbToLinear(0.75f)));
}

TEST(Transitions, FilterKindsShowBothPicturesAtTheMiddle) {
    const Image a = outgoing(), b = incoming();
    // The ripple has passed the centre and not yet the corners.
    const Image ripple = render("ripple", 0.3, a, b);
    EXPECT_TRUE(isA(ripple, b, 60, 40));
    EXPECT_TRUE(isA(ripple, a, 0, 0));
    // The page curls from the bottom-right corner.
    const Image curl = render("pageCurl", 0.5, a, b);
    EXPECT_TRUE(isA(curl, a, 2, H - 3));
    EXPECT_TRUE(isA(curl, b, W - 2, 1) || diff(curl.pixel(W - 2, 1), b.pixel(W - 2, 1)) < 0.2);
    // The disintegration takes the outgoing picture away at an even pace, also
    // on frames large enough for its grain to be blurred.
    const Image da = outgoing(600, 400), db = incoming(600, 400);
    for (double p : {0.25, 0.5, 0.75}) {
        const Image dis = render("disintegrate", p, da, db);
        int kept = 0;
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 600; ++x) kept += isA(dis, da, x, y);
        EXPECT_NEAR(kept / (600.0 * 400.0), 1 - p, 0.08) << p;
    }
    // The flare's white peak at the middle, the incoming picture behind it later.
    const Image flare = render("flare", 0.5, a, b);
    EXPECT_GT(flare.pixel(60, 44)[0], 0.9);
    EXPECT_GT(flare.pixel(60, 44)[2], 0.6);
    // The glitch splits the colours at the middle.
    const Image glitch = render("glitch", 0.5, a, b);
    EXPECT_GT(differing(glitch, a, 1e-3), 0);
}

TEST(Transitions, RepeatsFramesExactlyAndReusesItsBuffers) {
    const Image a = outgoing(), b = incoming();
    TransitionRenderer renderer;
    Image out, again;
    for (std::string_view kind : transitionKinds()) {
        renderer.render(kind, a, b, 0.43, out);
        renderTransition(kind, a, b, 0.43, again);
        EXPECT_EQ(differing(out, again, 0), 0) << kind;
        const void* pixels = out.mat().data;
        renderer.render(kind, a, b, 0.44, out);
        EXPECT_EQ(out.mat().data, pixels) << kind;
    }
    // Drawing into one of its own inputs gives the same picture.
    Image in = a.cropped(0, 0, W, H);
    renderTransition("slideLeft", in, b, 0.3, in);
    EXPECT_EQ(differing(in, render("slideLeft", 0.3, a, b), 0), 0);
    // An incoming picture of another size is fitted instead of failing.
    const Image small = render("dissolve", 1, a, incoming(60, 40));
    EXPECT_EQ(small.width(), W);
    EXPECT_TRUE(isA(small, incoming(60, 40), 10, 10));
}

TEST(Transitions, DrawnKindsMatchTheirReferencePictures) {
    const Image a = outgoing(96, 160), b = incoming(96, 160);
    FramePool pool;
    struct Case {
        const char* kind;
        double p;
    } cases[] = {{"pageCurl", 0.45}, {"ripple", 0.4},  {"disintegrate", 0.5}, {"flare", 0.4},
                 {"curtain", 0.3},   {"heart", 0.35},  {"star", 0.3},         {"glitch", 0.3},
                 {"filmBurn", 0.55}, {"lightSweep", 0.6}, {"cube3D", 0.3},   {"zoomBlur", 0.4}};
    for (const auto& c : cases) {
        const QImage img = render(c.kind, c.p, a, b).toBgra(pool).asImage().copy();
        EXPECT_TRUE(tessaro::test::matchesGolden(img, std::string("transitions/") + c.kind, {3, 0.003}));
    }
}

}  // namespace transitions_test
