/*
 * Draws one frame of a transition from an outgoing picture, an incoming picture, an id and a
 * progress value. The renderer sizes the output, resets the scratch pool, fits the incoming
 * picture to the outgoing size and packs inputs, target and derived values into a Frame. The
 * dispatcher then picks a drawing function by id, which composes its result in f.out from the
 * shared pixel operations. Ids without a branch here are offered to the shape and filter kinds,
 * with a cross-dissolve as the last resort. Scratch matrices and cell tables live in the
 * renderer's state, so one renderer must not draw two frames at once.
 */
#include "transitions/transitions.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <opencv2/imgproc.hpp>

#include "transitions/transition_kinds.h"
#include "transitions/transition_shapes.h"

namespace kalvio {

using namespace transitions;

namespace {

// The dispatcher rejects ids missing from this list, so a new kind needs an entry here as well as
// a branch. Raise the array size with it, here and in the accessor's return type; a size larger
// than the list would leave empty names that match an empty id.
constexpr std::array<std::string_view, 55> kKinds = {
    "dissolve",    "fadeBlack",  "fadeWhite",   "flash",      "dipColor",    "lumaFade",   "slideLeft",
    "slideRight",  "slideUp",    "slideDown",   "coverLeft",  "coverRight",  "coverUp",    "coverDown",
    "revealLeft",  "revealRight", "revealUp",   "revealDown", "whipPan",     "slideBounce", "wipeLeft",
    "wipeRight",   "wipeUp",     "wipeDown",    "splitH",     "splitV",      "stripes",    "curtain",
    "zoomIn",      "zoomOut",    "spinCW",      "spinCCW",    "zoomBlur",    "circle",     "diamond",
    "clock",       "blinds",     "checker",     "iris",       "star",        "heart",      "tiles",
    "blur",        "glitch",     "pixelate",    "ripple",     "disintegrate", "morph",     "lightLeak",
    "flare",       "lightSweep", "filmBurn",    "pageCurl",   "cube3D",      "flip3D"};

// Opaque rather than transparent, so gaps left by moving pictures come out as solid black.
const cv::Vec4f kBlack(0, 0, 0, 1);

// Direction of a move named by its last word.
struct Dir {
    // Unit step in frame coordinates, where y grows upwards; callers multiply it by the frame
    // size.
    double x, y;
};

// The size test must come first: with a shorter s the subtraction would wrap around and substr
// would throw.
bool endsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// (-1, 0) for "Left", (1, 0) "Right", (0, 1) "Up", (0, -1) "Down".
Dir directionOf(std::string_view kind) {
    if (endsWith(kind, "Left")) return {-1, 0};
    if (endsWith(kind, "Right")) return {1, 0};
    if (endsWith(kind, "Up")) return {0, 1};
    // Catches every other ending, not just "Down", so pass only ids that end in a direction.
    return {0, -1};
}

// Runs two dissolves back to back, each over half the window. At p = 0.25 the outgoing picture is
// half way to the colour; at p = 0.5 the second branch starts with t = 0, which is the plain
// colour; at p = 0.75 the incoming picture is half visible.
void fades(Frame& f, const cv::Vec4f& c) {
    if (f.p < 0.5) {
        dissolveColor(f.a, c, 2 * f.p, f.out);
    } else {
        dissolveFromColor(c, f.b, 2 * f.p - 1, f.out);
    }
}

// The pictures are switched by a hard cut at p = 0.5, hidden under white. Since pk is 2p in the
// first half, 1.6 pk reaches 1 at p = 0.3125 and stays clamped there until p = 0.6875, so the cut
// falls inside the fully white stretch.
void flash(Frame& f) {
    const float alpha = static_cast<float>(std::clamp(1.6 * f.pk, 0.0, 1.0));
    copyInto(f.p < 0.5 ? f.a : f.b, f.out);
    overColor(f.out, cv::Vec4f(alpha, alpha, alpha, alpha));
}

// Both pictures travel together and share one edge. For "Left" with w = 1920 and p = 0.25 the
// outgoing one sits at -480 and the incoming one at +1440, exactly where the other ends.
void slide(Frame& f, Dir d) {
    const double Dx = d.x * f.w, Dy = d.y * f.h;
    fill(f.out, kBlack);
    drawMoved(f.out, f.a, f.p * Dx, f.p * Dy);
    drawMoved(f.out, f.b, -(1 - f.p) * Dx, -(1 - f.p) * Dy);
}

void cover(Frame& f, Dir d) {
    // The incoming picture enters from the side opposite to the named one.
    copyInto(f.a, f.out);
    drawMoved(f.out, f.b, (1 - f.p) * -d.x * f.w, (1 - f.p) * -d.y * f.h);
}

// The incoming picture lies still underneath while the outgoing one slides off towards the named
// side.
void reveal(Frame& f, Dir d) {
    copyInto(f.b, f.out);
    drawMoved(f.out, f.a, f.p * d.x * f.w, f.p * d.y * f.h);
}

// Neither picture moves; only the window onto the incoming one grows. For wipeLeft with w = 1920
// and p = 0.25 it spans x = 1440 to 1920, so the edge travels from right to left. wipeUp starts at
// y = 0, the bottom of the frame.
void wipe(Frame& f, std::string_view kind) {
    const double p = f.p, w = f.w, h = f.h;
    RectD r;
    if (kind == "wipeLeft") r = {(1 - p) * w, 0, p * w, h};
    else if (kind == "wipeRight") r = {0, 0, p * w, h};
    else if (kind == "wipeUp") r = {0, 0, w, p * h};
    else r = {0, (1 - p) * h, w, p * h};
    copyInto(f.a, f.out);
    drawMoved(f.out, f.b, 0, 0, &r);
}

// Cuts the outgoing picture through the middle and pushes each half outwards by p times half the
// frame, so at p = 1 both halves have just left it. Horizontal means that the halves move
// sideways.
void split(Frame& f, bool horizontal) {
    const double w = f.w, h = f.h, p = f.p;
    copyInto(f.b, f.out);
    if (horizontal) {
        const RectD left{0, 0, w / 2, h}, right{w / 2, 0, w / 2, h};
        drawMoved(f.out, f.a, -p * w / 2, 0, &left);
        drawMoved(f.out, f.a, p * w / 2, 0, &right);
    } else {
        const RectD lower{0, 0, w, h / 2}, upper{0, h / 2, w, h / 2};
        drawMoved(f.out, f.a, 0, -p * h / 2, &lower);
        drawMoved(f.out, f.a, 0, p * h / 2, &upper);
    }
}

// The picture scaled by s and rotated by theta about the centre, over black
// when `onBlack`.
void scaledInto(const Frame& f, const cv::Mat& src, double s, double theta, bool onBlack, Image::Edge edge,
                cv::Mat& dst) {
    // spin asks for scale 0 at p = 1 for the outgoing picture and at p = 0 for the incoming one;
    // the lower limit keeps the map invertible.
    warp(src, aboutCentre(f.w, f.h, std::max(s, 0.001), theta), dst, edge);
    if (onBlack) {
        // Under an opaque backdrop only the missing coverage turns black.
        forRows(dst.rows, [&](int y) {
            float* d = dst.ptr<float>(y);
            for (int x = 0; x < dst.cols; ++x) d[x * 4 + 3] = 1.f;
        });
    }
}

// The incoming picture settles from 1.35 to 1 in both directions; only the outgoing one differs,
// growing to 1.6 or shrinking to 0.65. Shrinking uncovers a margin, which is why that case alone
// asks for a black backdrop.
void zoom(Frame& f, bool in) {
    cv::Mat& A = f.take();
    cv::Mat& B = f.take();
    const double p = f.p;
    if (in) {
        scaledInto(f, f.a, 1 + 0.6 * p, 0, false, Image::Edge::transparent, A);
        scaledInto(f, f.b, 1 + 0.35 * (1 - p), 0, false, Image::Edge::transparent, B);
    } else {
        scaledInto(f, f.a, 1 - 0.35 * p, 0, true, Image::Edge::transparent, A);
        scaledInto(f, f.b, 1.35 - 0.35 * p, 0, false, Image::Edge::transparent, B);
    }
    dissolve(A, B, p, f.out);
}

// The outgoing picture turns from 0 to theta while shrinking away; the incoming one turns from
// -theta to 0 while growing. At p = 0.5 both are half size. Positive angles run counter-clockwise,
// so the clockwise kind passes a negative theta.
void spin(Frame& f, double theta) {
    cv::Mat& A = f.take();
    cv::Mat& B = f.take();
    scaledInto(f, f.a, 1 - f.p, theta * f.p, true, Image::Edge::transparent, A);
    scaledInto(f, f.b, f.p, theta * (f.p - 1), true, Image::Edge::transparent, B);
    dissolve(A, B, f.p, f.out);
}

// Radial blur towards (cx, cy) whose streaks grow with the distance from it to
// `amount` pixels at the frame's corners: the average of copies magnified in
// equal ratio steps, built in log2(copies) passes of pairwise averages.
void zoomBlurInto(Frame& f, const cv::Mat& src, double amount, cv::Mat& dst) {
    const double cx = f.w / 2.0, cy = f.h / 2.0;
    const double reach = std::hypot(cx, cy);
    // The lower limit keeps the ratio positive even when amount exceeds the distance to the
    // corners, because it is raised to a fraction and inverted below.
    const double shrink = std::clamp(1.0 - amount / reach, 0.05, 1.0);
    // The inner maximum keeps the logarithm at 1 or more, and the cap holds the work at 5 passes.
    // An amount of 60 gives log2(24) = 4.58, so 5 passes and 32 copies.
    const int passes = std::clamp(static_cast<int>(std::ceil(std::log2(std::max(amount / 2.5, 2.0)))), 1, 5);
    const int copies = 1 << passes;
    cv::Mat& tmp = f.take();
    copyInto(src, dst);
    for (int j = 0; j < passes; ++j) {
        // Each pass doubles the number of copies averaged in dst. With 5 passes the exponents are
        // 1, 2, 4, 8 and 16 over 31; they add up to 1, so the farthest copy is magnified by
        // exactly 1 / shrink.
        const double q = std::pow(shrink, static_cast<double>(1 << j) / (copies - 1));
        // Sampling at centre + (x - centre) q is the picture magnified by 1/q.
        const Affine m = Affine::translation(cx, cy).after(Affine::scale(1 / q, 1 / q)).after(
            Affine::translation(-cx, -cy));
        warp(dst, m, tmp, Image::Edge::clamp);
        mix(dst, tmp, 0.5, dst);
    }
}

void zoomBlur(Frame& f) {
    const bool first = f.p < 0.5;
    const double t = first ? std::min(2 * f.p, 1.0) : 1 - std::max(2 * f.p - 1, 0.0);
    cv::Mat& Z = f.take();
    warp(first ? f.a : f.b, aboutCentre(f.w, f.h, std::max(1 + 0.5 * t * t * t, 0.001), 0), Z, Image::Edge::clamp);
    // Scaled by f.k, so streaks take the same share of the picture at any size: 60 pixels at a
    // shorter side of 1080, 30 at 540.
    const double amount = 60 * f.k * f.pk;
    if (amount > 0.5) {
        zoomBlurInto(f, Z, amount, f.out);
    } else {
        copyInto(Z, f.out);
    }
}

// Both pictures swell, blur and turn in opposite directions while they cross-dissolve. All three
// effects follow pk, so they vanish at p = 0 and p = 1 and the window joins the plain pictures. At
// the middle of a 1920-wide frame the scale is 1.22 and sigma 48.
void morph(Frame& f) {
    const double pk = f.pk, p = f.p;
    const double s = std::max(1 + 0.22 * pk, 0.001), r = 0.12 * pk, sigma = pk * f.w / 40;
    cv::Mat& A = f.take();
    cv::Mat& B = f.take();
    cv::Mat& T = f.take();
    for (int side = 0; side < 2; ++side) {
        cv::Mat& dst = side == 0 ? A : B;
        const double theta = side == 0 ? -r : r;
        if (sigma > 0.3) {
            warp(side == 0 ? f.a : f.b, aboutCentre(f.w, f.h, s, theta), T, Image::Edge::clamp);
            blur(T, sigma, Image::Edge::clamp, dst, f.st.pool);
        } else {
            warp(side == 0 ? f.a : f.b, aboutCentre(f.w, f.h, s, theta), dst, Image::Edge::clamp);
        }
    }
    // Smoothstep instead of plain p, so the dissolve gathers in the blurred middle: p = 0.25 mixes
    // in only about 0.16 of the incoming picture.
    dissolve(A, B, p * p * (3 - 2 * p), f.out);
}

void blurKind(Frame& f) {
    const double m = f.w / 30.0;
    cv::Mat& A = f.take();
    cv::Mat& B = f.take();
    blur(f.a, m * f.p, Image::Edge::clamp, A, f.st.pool);
    blur(f.b, m * (1 - f.p), Image::Edge::clamp, B, f.st.pool);
    dissolve(A, B, f.p, f.out);
}

void whipPan(Frame& f) {
    const double p = f.p;
    // Cubic ease in and out: p = 0.25 gives 0.0625, 0.5 gives 0.5 and 0.75 gives 0.9375, so the
    // pan is fastest where the blur is widest.
    const double e = p < 0.5 ? 4 * p * p * p : 1 - std::pow(2 - 2 * p, 3) / 2;
    const double r = 0.08 * f.w * f.pk;
    // The blur needs a source apart from its output; when it is skipped, drawing straight into
    // f.out saves a scratch picture.
    cv::Mat& C = r > 0.5 ? f.take() : f.out;
    fill(C, kBlack);
    drawMoved(C, f.a, -e * f.w, 0);
    drawMoved(C, f.b, (1 - e) * f.w, 0);
    if (r > 0.5) {
        // Motion along the x axis: a streak r pixels each way.
        const int len = 2 * static_cast<int>(std::lround(r)) + 1;
        // The length is odd, so the default anchor centres the streak and the picture does not
        // shift. Replicated borders keep the left and right edges from darkening.
        cv::blur(C, f.out, cv::Size(len, 1), cv::Point(-1, -1), cv::BORDER_REPLICATE);
    }
}

void slideBounce(Frame& f) {
    const double p = f.p;
    copyInto(f.a, f.out);
    const float dark = static_cast<float>(0.35 * p);
    overColor(f.out, cv::Vec4f(0, 0, 0, dark));
    const double q = p - 1;
    // Starts at 0, overshoots 1 and returns to it. At p = 0.5 it is about 1.088, so a 1920-wide
    // picture has run some 168 pixels past its place and the darkened outgoing one shows in the
    // gap on the right.
    const double e = 1 + 2.70158 * q * q * q + 1.70158 * q * q;
    const RectD frame{0, 0, double(f.w), double(f.h)};
    drawMoved(f.out, f.b, (1 - e) * f.w, 0, &frame);
}

// Samples of a grid of c-pixel cells anchored at the frame centre, each the
// picture's value at its cell's centre (edges repeated).
void buildCells(std::vector<int>& idx, int n, double c) {
    idx.resize(n);
    const double centre = n / 2.0;
    for (int i = 0; i < n; ++i) {
        const double cell = std::floor((i + 0.5 - centre) / c);
        // With n = 100 and c = 40, pixel 0 falls in cell -2, whose centre is at -10; the clamp
        // below then repeats pixel 0 instead of reading outside the picture.
        const double at = centre + (cell + 0.5) * c;
        idx[i] = std::clamp(static_cast<int>(std::floor(at)), 0, n - 1);
    }
}

void pixelated(Frame& f, const cv::Mat& src, double c, cv::Mat& dst) {
    // Cells of about one pixel would change nothing visible, so the picture is copied as it is.
    if (c <= 1.05) return copyInto(src, dst);
    buildCells(f.st.cols, f.w, c);
    buildCells(f.st.rows, f.h, c);  // symmetric about the centre, so row order does not matter
    // Taken only after both tables are built, since resizing may move their storage. The parallel
    // rows below only read them.
    const int* cols = f.st.cols.data();
    forRows(f.h, [&](int y) {
        const cv::Vec4f* s = src.ptr<cv::Vec4f>(f.st.rows[y]);
        cv::Vec4f* d = dst.ptr<cv::Vec4f>(y);
        for (int x = 0; x < f.w; ++x) d[x] = s[cols[x]];
    });
}

void pixelate(Frame& f) {
    const double cell = std::max(f.pk * std::min(f.w, f.h) / 6.0, 1.0);
    cv::Mat& A = f.take();
    cv::Mat& B = f.take();
    pixelated(f, f.a, cell, A);
    pixelated(f, f.b, cell, B);
    dissolve(A, B, f.p, f.out);
}

void circle(Frame& f) {
    const double R = std::hypot(f.w, f.h) * f.p / 2;
    cv::Mat& mask = f.take(CV_32FC1);
    radialMask(f.w, f.h, f.w / 2.0, f.h / 2.0, std::max(R - 2, 0.0), R + 2, mask);
    maskBlend(f.b, f.a, mask, f.out);
}

// Closes a circle on the outgoing picture until the frame is black at p = 0.5, then opens it on
// the incoming one. Smoothstep slows the circle near both extremes.
void iris(Frame& f) {
    const double p = f.p;
    const double v = p < 0.5 ? 1 - 2 * p : 2 * p - 1;
    const double rho = smooth(v) * std::hypot(f.w, f.h) / 2;
    if (rho <= 0.5) return fill(f.out, kBlack);
    cv::Mat& mask = f.take(CV_32FC1);
    cv::Mat& black = f.take();
    fill(black, kBlack);
    radialMask(f.w, f.h, f.w / 2.0, f.h / 2.0, std::max(rho - 1, 0.0), rho + 1, mask);
    maskBlend(p < 0.5 ? f.a : f.b, black, mask, f.out);
}

void lumaFade(Frame& f) {
    // The luma weights below add up to 4, so the mask is 4Y + 6p - 4, clamped. At p = 0 it is 0
    // even for white; at p = 0.5 it runs from 0 at Y = 0.25 to 1 at Y = 0.5; from p = 5/6 it is 1
    // everywhere. Bright areas therefore change first.
    const float q = static_cast<float>(6 * f.p - 4);
    cv::Mat& mask = f.take(CV_32FC1);
    forRows(f.h, [&](int y) {
        const float* s = f.a.ptr<float>(y);
        float* m = mask.ptr<float>(y);
        for (int x = 0; x < f.w; ++x, s += 4) {
            const float a = s[3];
            float luma = 0;
            // Colours are premultiplied and must be divided by alpha before encoding. A fully
            // transparent pixel skips the division, counts as black and so changes last.
            if (a > 0) {
                const float inv = 1.f / a;
                luma = 0.8504f * encodeSrgb(s[0] * inv) + 2.8608f * encodeSrgb(s[1] * inv) +
                       0.2888f * encodeSrgb(s[2] * inv);
            }
            m[x] = std::clamp(luma + q, 0.f, 1.f);
        }
    });
    maskBlend(f.b, f.a, mask, f.out);
}

void tiles(Frame& f) {
    const double w = f.w, h = f.h, p = f.p;
    const double tw = w / 6, th = h / 4;
    copyInto(f.a, f.out);
    for (int r = 0; r < 4; ++r) {
        const double seed = (40 + r) * 311.7;
        const double y = h - (r + 1) * th - 0.5;
        for (int c = 0; c < 6; ++c) {
            const double n = noise(c * 127.1 + seed);
            // Each tile starts at p = 0.6 n and takes 0.4 of the window, so even the latest has
            // landed by p = 1. With n = 0.5 it starts at 0.3 and lands at 0.7. The noise depends
            // only on row and column, which keeps a tile's timing the same from frame to frame.
            double t = (p - 0.6 * n) / 0.4;
            if (t <= 0) continue;
            t = std::min(t, 1.0);
            const double drop = std::pow(1 - t, 3) * 0.6 * h;
            // Half a pixel of extra width and height makes neighbouring tiles overlap, so no seam
            // of the outgoing picture shows between them.
            const RectD tile{c * tw, y, tw + 0.5, th + 0.5};
            drawMoved(f.out, f.b, 0, drop, &tile, static_cast<float>(std::clamp(4 * t, 0.0, 1.0)));
        }
    }
}

void draw(std::string_view kind, Frame& f) {
    const double p = f.p;
    // Must stay ahead of the prefix tests below, which would otherwise accept unknown ids such as
    // "slideFoo" and slide them down.
    if (!isTransitionKind(kind)) return dissolve(f.a, f.b, p, f.out);
    if (kind == "dissolve") return dissolve(f.a, f.b, p, f.out);
    if (kind == "fadeBlack") return fades(f, kBlack);
    if (kind == "fadeWhite") return fades(f, cv::Vec4f(1, 1, 1, 1));
    if (kind == "dipColor") return fades(f, deviceColor(0.91, 0.333, 0.169));
    if (kind == "flash") return flash(f);
    if (kind.starts_with("slide") && kind != "slideBounce") return slide(f, directionOf(kind));
    if (kind.starts_with("cover")) return cover(f, directionOf(kind));
    if (kind.starts_with("reveal")) return reveal(f, directionOf(kind));
    if (kind.starts_with("wipe")) return wipe(f, kind);
    if (kind == "splitH" || kind == "splitV") return split(f, kind == "splitH");
    if (kind == "zoomIn" || kind == "zoomOut") return zoom(f, kind == "zoomIn");
    if (kind == "spinCW") return spin(f, -std::numbers::pi);
    if (kind == "spinCCW") return spin(f, std::numbers::pi);
    if (kind == "zoomBlur") return zoomBlur(f);
    if (kind == "morph") return morph(f);
    if (kind == "blur") return blurKind(f);
    if (kind == "whipPan") return whipPan(f);
    if (kind == "slideBounce") return slideBounce(f);
    if (kind == "pixelate") return pixelate(f);
    if (kind == "circle") return circle(f);
    if (kind == "iris") return iris(f);
    if (kind == "lumaFade") return lumaFade(f);
    if (kind == "tiles") return tiles(f);
    // Each call reports whether it drew the kind; the filter kinds are tried only if the shape
    // kinds decline.
    if (drawShapeKind(kind, f) || drawFilterKind(kind, f)) return;
    dissolve(f.a, f.b, p, f.out);
}

}  // namespace

const std::array<std::string_view, 55>& transitionKinds() { return kKinds; }

bool isTransitionKind(std::string_view kind) {
    return std::find(kKinds.begin(), kKinds.end(), kind) != kKinds.end();
}

TransitionRenderer::TransitionRenderer() : state_(std::make_unique<State>()) {}
// Defined here because the header only declares State, and destroying the unique_ptr needs the
// complete type.
TransitionRenderer::~TransitionRenderer() = default;

void TransitionRenderer::render(std::string_view kind, const Image& from, const Image& to, double progress,
                                Image& out) {
    const int w = from.width(), h = from.height();
    // Keeps the present buffer when size and type already match, which is how the output can still
    // share pixels with an input further down.
    out.mat().create(h, w, CV_32FC4);
    if (w == 0 || h == 0) return;
    // Has to run before the first take of the frame; from here on the previous frame's scratch may
    // be overwritten.
    state_->pool.releaseAll();
    const cv::Mat* b = &to.mat();
    if (to.width() != w || to.height() != h || to.mat().type() != CV_32FC4) {
        cv::Mat& fitted = state_->pool.take(w, h);
        // Reused scratch still holds old pixels, so the padding must be cleared. An incoming
        // picture of another pixel type is not copied at all and counts as fully transparent.
        fitted.setTo(cv::Scalar::all(0));
        if (to.mat().type() == CV_32FC4) {
            // Bottom-left corners aligned, as frame coordinates are.
            const int cw = std::min(w, to.width()), ch = std::min(h, to.height());
            // Rows are stored top-down, so lining up the bottoms means offsetting the rows: an
            // 800-high picture in a 1080-high frame is written from row 280.
            to.mat()(cv::Rect(0, to.height() - ch, cw, ch)).copyTo(fitted(cv::Rect(0, h - ch, cw, ch)));
        }
        b = &fitted;
    }
    // Clamping alone would let NaN through; any non-finite progress draws the start of the window.
    double p = std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0;
    // `out` may share its pixels with an input; draw into scratch then.
    const bool aliased = out.mat().data == from.mat().data || out.mat().data == b->data;
    cv::Mat& target = aliased ? state_->pool.take(w, h) : out.mat();
    // The two derived values are pk, which rises from 0 to 1 at the middle and falls back, and k,
    // the shorter side relative to 1080.
    Frame f{from.mat(), *b, target, p, w, h, 1 - std::abs(2 * p - 1), std::min(w, h) / 1080.0, *state_};
    draw(kind, f);
    if (aliased) target.copyTo(out.mat());
}

void renderTransition(std::string_view kind, const Image& from, const Image& to, double progress, Image& out) {
    // Lives as long as its thread and keeps its scratch between calls, so threads need no locking
    // among themselves.
    thread_local TransitionRenderer renderer;
    renderer.render(kind, from, to, progress, out);
}

}  // namespace kalvio
