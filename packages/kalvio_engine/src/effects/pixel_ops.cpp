/*
 * Pixel-level building blocks for images of four floats per pixel, with colour multiplied by
 * alpha. Colour adjustments defined on sRGB values run through encodedColor, while shading,
 * blending and blurring use the stored values directly. Most operations work in place over row
 * ranges, and the blurs borrow buffers from the caller to avoid allocating for each frame. The
 * conversions between linear and sRGB run on whole rows with vector arithmetic and finish the
 * remainder with the scalar form.
 */
#include "effects/pixel_ops.h"

#include "toolkit/base/cpu.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include <opencv2/imgproc.hpp>

namespace kalvio::px {

namespace {

// Table of the 256 byte levels decoded to linear, so 8-bit input needs no power function per
// pixel.
struct Levels {
    float dec8[256];
    Levels() {
        for (int i = 0; i < 256; ++i) dec8[i] = srgbToLinear(i / 255.f);
    }
};

const Levels& levels() {
    // Built on first use; C++ guarantees that concurrent first callers wait for a single
    // construction.
    static const Levels l;
    return l;
}

// Weighted brightness of whatever values it is given: encoded ones inside the encodedColor
// callers, stored ones in sharpenLuminance.
inline float luma(const float* c) { return 0.2125f * c[0] + 0.7154f * c[1] + 0.0721f * c[2]; }

// Box widths whose three passes approximate a Gaussian of `sigma`.
std::array<int, 3> boxesFor(double sigma) {
    // Picks odd widths, so each box is centred on its pixel, and mixes two neighbouring sizes to
    // come near the wanted spread. For sigma = 6 the ideal is 12.04, which gives wl = 11 and wu =
    // 13; mIdeal = 1.5 rounds to 2, so the boxes are 11, 11 and 13.
    const double ideal = std::sqrt(12 * sigma * sigma / 3 + 1);
    int wl = static_cast<int>(std::floor(ideal));
    if (wl % 2 == 0) --wl;
    const int wu = wl + 2;
    const double mIdeal = (12 * sigma * sigma - 3 * wl * wl - 12 * wl - 9) / (-4.0 * wl - 4);
    const int mm = static_cast<int>(std::lround(mIdeal));
    std::array<int, 3> out{};
    for (int i = 0; i < 3; ++i) out[i] = i < mm ? wl : wu;
    return out;
}

}  // namespace

namespace {

// Vector versions of encode/decode (GCC vector extensions): the same
// arithmetic, written so it runs as SIMD without relaxing floating-point
// rules. Eight lanes map onto AVX2 where the processor has it and onto two
// SSE halves elsewhere; every lane computes exactly what the scalar form does.
using v4 = float __attribute__((vector_size(16)));
using v4i = int32_t __attribute__((vector_size(16)));
using v8 = float __attribute__((vector_size(32)));
using v8i = int32_t __attribute__((vector_size(32)));

template <typename V>
inline V splat(float f) {
    // Adding a scalar to a zero vector copies it into every lane.
    return V{} + f;
}

template <typename V>
inline V clamp01(V v) {
    // Comparisons give a mask per lane, so the choice is made lane by lane without branching.
    v = v < 0.f ? splat<V>(0.f) : v;
    return v > 1.f ? splat<V>(1.f) : v;
}

template <typename V, typename VI>
inline V log2v(V x) {
    // Splits the float into its exponent and a mantissa m in 1..2, then adds the logarithm of m
    // from a short odd series in t, which stays below 1/3. For x = 8 the exponent is 3 and m is 1,
    // so the result is 3. The input must be a positive normal number; both callers ensure that.
    const VI bits = std::bit_cast<VI>(x);
    const V e = __builtin_convertvector(((bits >> 23) & 255) - 127, V);
    const VI mb = (bits & 0x007FFFFF) | 0x3F800000;
    const V m = std::bit_cast<V>(mb);
    const V t = (m - 1.f) / (m + 1.f), t2 = t * t;
    return e + 2.8853900817779268f * t * (1.f + t2 * (1.f / 3 + t2 * (1.f / 5 + t2 * (1.f / 7 + t2 * (1.f / 9)))));
}

template <typename V, typename VI>
inline V exp2v(V y) {
    // Keeps the exponent built below in the range of normal floats. There is no upper limit
    // because both callers pass values of about 0 or less.
    y = y < -126.f ? splat<V>(-126.f) : y;
    const V tr = __builtin_convertvector(__builtin_convertvector(y, VI), V);
    // Conversion to integer cuts towards zero, so negative values need a step down to become a
    // floor. For y = -1.5, tr is -1, fl becomes -2 and f = 0.5, which keeps f within 0..1 where
    // the polynomial is meant to hold.
    const V fl = tr > y ? tr - 1.f : tr;
    const V f = y - fl;
    const V p =
        1.f + f * (0.69314718f + f * (0.24022651f + f * (0.05550411f + f * (0.00961813f + f * (0.00133336f + f * 0.00015404f)))));
    // Writes fl straight into the exponent bits, which gives 2 to the power fl without a
    // multiplication loop.
    const VI scale = (__builtin_convertvector(fl, VI) + 127) << 23;
    return std::bit_cast<V>(scale) * p;
}

template <typename V>
inline V load(const float* p) {
    V v;
    // memcpy allows addresses that are not aligned to the vector size; dereferencing a vector
    // pointer would not.
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <typename V>
inline void store(float* p, V v) {
    std::memcpy(p, &v, sizeof v);
}

template <typename V, typename VI>
inline V encodeV(V raw) {
    // Input is clamped to 0..1 first, so brightness above 1 is lost by encoding.
    const V l = clamp01(raw);
    // Both branches are computed for all lanes and one is picked per lane. The floor of 1e-6 keeps
    // zero out of the logarithm and does not affect the result, since such small values take the
    // straight-line branch.
    const V curve = 1.055f * exp2v<V, VI>(log2v<V, VI>(l < 1e-6f ? splat<V>(1e-6f) : l) * (1.f / 2.4f)) - 0.055f;
    return l <= 0.0031308f ? l * 12.92f : curve;
}

template <typename V, typename VI>
inline V decodeV(V raw) {
    const V e = clamp01(raw);
    // The base is at least 0.055 / 1.055, about 0.052, so no floor is needed before the logarithm.
    const V curve = exp2v<V, VI>(log2v<V, VI>((e + 0.055f) * (1.f / 1.055f)) * 2.4f);
    return e <= 0.04045f ? e * (1.f / 12.92f) : curve;
}

}  // namespace

namespace {

// Inlining is forced so that the body is built with the instruction set of the function it ends up
// in. n counts floats, not pixels: 30 floats run as three groups of eight, one of four and two
// single values.
inline __attribute__((always_inline)) void encodeRowBody(float* v, int n) {
    int x = 0;
    for (; x + 8 <= n; x += 8) store(v + x, encodeV<v8, v8i>(load<v8>(v + x)));
    for (; x + 4 <= n; x += 4) store(v + x, encodeV<v4, v4i>(load<v4>(v + x)));
    for (; x < n; ++x) v[x] = encode(v[x]);
}

inline __attribute__((always_inline)) void decodeRowBody(float* v, int n) {
    int x = 0;
    for (; x + 8 <= n; x += 8) store(v + x, decodeV<v8, v8i>(load<v8>(v + x)));
    for (; x + 4 <= n; x += 4) store(v + x, decodeV<v4, v4i>(load<v4>(v + x)));
    for (; x < n; ++x) v[x] = decode(v[x]);
}

}  // namespace

TK_AVX2_DISPATCH(encodeRow, encodeRowBody, (float* v, int n), (v, n))
TK_AVX2_DISPATCH(decodeRow, decodeRowBody, (float* v, int n), (v, n))

float decode8(int level) { return levels().dec8[std::clamp(level, 0, 255)]; }

void colorMatrixEncoded(cv::Mat& m, const ColorMatrix& cm) {
    float k[20];
    // The fifth entry of each row is an offset in byte units and is scaled to 0..1, so 51 becomes
    // 0.2.
    for (int i = 0; i < 20; ++i) k[i] = static_cast<float>(i % 5 == 4 ? cm[i] / 255.0 : cm[i]);
    encodedColor(m, [&](float* c) {
        // Every output reads all four inputs, so the results are collected before any channel is
        // overwritten.
        float o[4];
        for (int r = 0; r < 4; ++r) {
            const float* row = k + r * 5;
            o[r] = row[0] * c[0] + row[1] * c[1] + row[2] * c[2] + row[3] * c[3] + row[4];
        }
        c[0] = o[0], c[1] = o[1], c[2] = o[2], c[3] = std::clamp(o[3], 0.f, 1.f);
    });
}

void channelGains(cv::Mat& m, float r, float g, float b) {
    forRows(m.rows, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            float* p = m.ptr<float>(y);
            for (int x = 0; x < m.cols; ++x, p += 4) {
                // Works on the stored values without encoding; alpha is left alone and a negative
                // product becomes 0.
                p[0] = std::max(0.f, p[0] * r);
                p[1] = std::max(0.f, p[1] * g);
                p[2] = std::max(0.f, p[2] * b);
            }
        }
    });
}

void colorControls(cv::Mat& m, float saturation, float contrast) {
    encodedColor(m, [=](float* c) {
        const float l = luma(c);
        for (int i = 0; i < 3; ++i) {
            // Saturation moves the channel towards or away from its grey, then contrast stretches
            // it around 0.5. With value 0.8, grey 0.5, saturation 0.4 and contrast 1.06 the
            // channel goes to 0.62 and then 0.6272.
            const float s = l + (c[i] - l) * saturation;
            c[i] = (s - 0.5f) * contrast + 0.5f;
        }
    });
}

void sepia(cv::Mat& m, float k) {
    encodedColor(m, [=](float* c) {
        // All three sums are taken before the first write, since each needs the original channels.
        // They can exceed 1: white gives 1.351 for red.
        const float r = 0.393f * c[0] + 0.769f * c[1] + 0.189f * c[2];
        const float g = 0.349f * c[0] + 0.686f * c[1] + 0.168f * c[2];
        const float b = 0.272f * c[0] + 0.534f * c[1] + 0.131f * c[2];
        c[0] += (r - c[0]) * k;
        c[1] += (g - c[1]) * k;
        c[2] += (b - c[2]) * k;
    });
}

void falseColorMix(cv::Mat& m, const std::array<float, 3>& c0, const std::array<float, 3>& c1, float amount) {
    encodedColor(m, [&](float* c) {
        // Clamping keeps the result between the two colours, so black maps to c0 and white to c1.
        const float l = std::clamp(luma(c), 0.f, 1.f);
        float f[3];
        for (int i = 0; i < 3; ++i) {
            f[i] = c0[i] + (c1[i] - c0[i]) * l;
        }
        mixEncoded(c, f, amount);
    });
}

void mix(cv::Mat& base, const cv::Mat& top, float amount) {
    // Close to full strength the top image is copied outright. Below that both images must have
    // the same size, and alpha is mixed along with the colours.
    if (amount >= 0.999f) {
        top.copyTo(base);
        return;
    }
    forRows(base.rows, [&](int y0, int y1) {
        const int n = base.cols * 4;
        for (int y = y0; y < y1; ++y) {
            float* b = base.ptr<float>(y);
            const float* t = top.ptr<float>(y);
            for (int i = 0; i < n; ++i) b[i] += (t[i] - b[i]) * amount;
        }
    });
}

void overlayColor(cv::Mat& m, float r, float g, float b, float alpha) {
    if (alpha <= 0.001f) return;
    const float a = std::min(alpha, 1.f), k = 1.f - a;
    // The colour is multiplied by its alpha once, so each channel needs one multiply and one add.
    // White at alpha 0.25 over 0.5 gives 0.25 + 0.375 = 0.625.
    const float c[4] = {r * a, g * a, b * a, a};
    forRows(m.rows, [&](int y0, int y1) {
        const int n = m.cols * 4;
        for (int y = y0; y < y1; ++y) {
            float* p = m.ptr<float>(y);
            for (int i = 0; i < n; ++i) p[i] = c[i & 3] + p[i] * k;
        }
    });
}

void stripes(cv::Mat& m, float alpha, double width, double sharpness) {
    if (alpha <= 0.001f || width <= 0) return;
    const float a = std::min(alpha, 1.f);
    // Width of the soft transition between stripes, at least half a pixel so the division below is
    // defined at full sharpness.
    const double edge = std::max(0.5, (1 - sharpness) * width);
    forRows(m.rows, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            // Period of two stripe widths counted from the bottom edge: dark, then clear.
            const double v = (m.rows - y - 0.5) / width;
            // Position in the period, 0 to 2 stripe widths. With width 2 and sharpness 0.5 the
            // bottom row has f = 0.25, dist = 0.5 and cover 1; the third row up has f = 1.25 and
            // cover 0. The result is two dark rows, then two clear ones.
            const double f = v - std::floor(v / 2) * 2;
            const double dist = std::min({f, std::abs(1 - f), 2 - f}) * width;
            const double t = std::clamp(2 * dist / edge, 0.0, 1.0);
            const double cover = f < 1 ? 0.5 + 0.5 * t : 0.5 - 0.5 * t;
            const float s = a * static_cast<float>(cover), k = 1.f - s;
            float* p = m.ptr<float>(y);
            for (int x = 0; x < m.cols; ++x, p += 4) {
                p[0] *= k, p[1] *= k, p[2] *= k;
                // Black laid over the pixel: colour fades while alpha rises, so stripes also show
                // on transparent areas.
                p[3] = s + p[3] * k;
            }
        }
    });
}

void vignette(cv::Mat& m, double cx, double cy, double radius, double intensity, double falloff) {
    if (intensity <= 0.001 || radius <= 0) return;
    const float inner = static_cast<float>(radius * (1 - falloff)), outer = static_cast<float>(radius * (1 + falloff));
    const float span = outer - inner, k = static_cast<float>(intensity);
    forRows(m.rows, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            float* p = m.ptr<float>(y);
            const float dy = static_cast<float>(y + 0.5 - cy);
            for (int x = 0; x < m.cols; ++x, p += 4) {
                const float dx = static_cast<float>(x + 0.5 - cx);
                float t = std::clamp((std::sqrt(dx * dx + dy * dy) - inner) / span, 0.f, 1.f);
                // Smoothstep, which flattens the ramp at both radii so that no ring is visible
                // where the darkening starts or ends.
                t = t * t * (3 - 2 * t);
                // The intensity may be above 1, so the gain is held at 0 to avoid negative
                // colours. Alpha is not changed here, unlike in radialShade.
                const float g = std::max(0.f, 1.f - k * t);
                p[0] *= g, p[1] *= g, p[2] *= g;
            }
        }
    });
}

void radialShade(cv::Mat& m, double cx, double cy, double r0, double r1, float alpha1) {
    const float a1 = std::clamp(alpha1, 0.f, 1.f);
    if (a1 <= 0.f) return;
    // The minimum span turns r1 <= r0 into a hard edge instead of a division by zero.
    const float span = static_cast<float>(std::max(r1 - r0, 1e-6)), fr0 = static_cast<float>(r0);
    forRows(m.rows, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            float* p = m.ptr<float>(y);
            const float dy = static_cast<float>(y + 0.5 - cy);
            for (int x = 0; x < m.cols; ++x, p += 4) {
                const float dx = static_cast<float>(x + 0.5 - cx);
                const float t = std::clamp((std::sqrt(dx * dx + dy * dy) - fr0) / span, 0.f, 1.f);
                const float k = 1.f - a1 * t;
                // Lays black with opacity a1 * t over the pixel, so transparent areas darken too.
                p[0] *= k, p[1] *= k, p[2] *= k, p[3] = a1 * t + p[3] * k;
            }
        }
    });
}

namespace {

// Three box passes approximating a Gaussian: cost independent of the radius.
void boxBlur3(const cv::Mat& src, cv::Mat& dst, double sigma, cv::Mat& scratch) {
    // The first pass reads src before dst is written, so both may be the same image.
    const auto boxes = boxesFor(sigma);
    cv::boxFilter(src, scratch, -1, cv::Size(boxes[0], boxes[0]), cv::Point(-1, -1), true, cv::BORDER_REPLICATE);
    cv::boxFilter(scratch, dst, -1, cv::Size(boxes[1], boxes[1]), cv::Point(-1, -1), true, cv::BORDER_REPLICATE);
    cv::boxFilter(dst, scratch, -1, cv::Size(boxes[2], boxes[2]), cv::Point(-1, -1), true, cv::BORDER_REPLICATE);
    // The third result lies in scratch, so the headers are swapped instead of copying. dst then
    // has different storage, and code that kept another header to the old one does not see the
    // result.
    cv::swap(scratch, dst);
}

}  // namespace

void blurClamped(const cv::Mat& src, cv::Mat& dst, double sigma, cv::Mat& scratch) {
    if (sigma <= 0) {
        if (&src != &dst) src.copyTo(dst);
        return;
    }
    // For small blurs whole-pixel boxes are too coarse, so a real Gaussian is used; OpenCV derives
    // the kernel size from sigma.
    if (sigma < 3) {
        cv::GaussianBlur(src, dst, cv::Size(0, 0), sigma, sigma, cv::BORDER_REPLICATE);
        return;
    }
    // Wide blurs keep no fine detail: blur a reduced copy and scale it back.
    const int f = std::clamp(static_cast<int>(sigma / 4), 1, 8);
    // The reduction starts at sigma 8, and images too small to survive it are blurred at full
    // size. For sigma = 18, f is 4 and 1920x1080 shrinks to 480x270.
    if (f >= 2 && src.cols >= 4 * f && src.rows >= 4 * f) {
        // Kept per thread, so repeated calls reuse the memory and threads do not overwrite each
        // other's copy.
        thread_local cv::Mat small, smallOut;
        const cv::Size full = src.size();
        cv::resize(src, small, cv::Size((src.cols + f - 1) / f, (src.rows + f - 1) / f), 0, 0, cv::INTER_AREA);
        // Shrinking and enlarging blur a little themselves, so that share is taken off first:
        // sigma 18 with f = 4 leaves sqrt(324 - 4) / 4, about 4.47 reduced pixels. The swap inside
        // can leave scratch with a reduced buffer, so its content and size mean nothing
        // afterwards.
        boxBlur3(small, smallOut, std::sqrt(std::max(sigma * sigma - 0.25 * f * f, 1.0)) / f, scratch);
        cv::resize(smallOut, dst, full, 0, 0, cv::INTER_LINEAR);
        return;
    }
    boxBlur3(src, dst, sigma, scratch);
}

void sharpenLuminance(cv::Mat& m, double sharpness, double radius, cv::Mat& luma1, cv::Mat& blur1) {
    // The brightness plane is finished before any pixel changes, because the blur needs the
    // original neighbours.
    luma1.create(m.rows, m.cols, CV_32FC1);
    forRows(m.rows, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const float* p = m.ptr<float>(y);
            float* l = luma1.ptr<float>(y);
            for (int x = 0; x < m.cols; ++x, p += 4) l[x] = luma(p);
        }
    });
    // The radius has a floor because OpenCV needs a positive sigma when no kernel size is given.
    cv::GaussianBlur(luma1, blur1, cv::Size(0, 0), std::max(radius, 0.1), 0, cv::BORDER_REPLICATE);
    const float k = static_cast<float>(sharpness);
    forRows(m.rows, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            float* p = m.ptr<float>(y);
            const float* l = luma1.ptr<float>(y);
            const float* b = blur1.ptr<float>(y);
            for (int x = 0; x < m.cols; ++x, p += 4) {
                // Adds the same difference to all three channels, which sharpens brightness
                // without colour fringes. Brightness 0.5 against a blurred 0.45 at sharpness 0.72
                // adds 0.036.
                const float d = (l[x] - b[x]) * k;
                p[0] = std::max(0.f, p[0] + d);
                p[1] = std::max(0.f, p[1] + d);
                p[2] = std::max(0.f, p[2] + d);
            }
        }
    });
}

// Both images must have the same size and four float channels; top's colours must be multiplied by
// its alpha.
void blend(cv::Mat& base, const cv::Mat& top, Blend mode) {
    forRows(base.rows, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            float* b = base.ptr<float>(y);
            const float* t = top.ptr<float>(y);
            for (int x = 0; x < base.cols; ++x, b += 4, t += 4) blendPixel(b, t, mode);
        }
    });
}

void over(cv::Mat& base, const cv::Mat& top) {
    forRows(base.rows, [&](int y0, int y1) {
        const int n = base.cols * 4;
        for (int y = y0; y < y1; ++y) {
            float* b = base.ptr<float>(y);
            const float* t = top.ptr<float>(y);
            for (int i = 0; i < n; i += 4) {
                // Read before the base is written, and shared by all four channels: an opaque top
                // pixel replaces the base, a fully clear one leaves it as it was.
                const float k = 1.f - t[i + 3];
                b[i] = t[i] + b[i] * k;
                b[i + 1] = t[i + 1] + b[i + 1] * k;
                b[i + 2] = t[i + 2] + b[i + 2] * k;
                b[i + 3] = t[i + 3] + b[i + 3] * k;
            }
        }
    });
}

void sampleClamped(const cv::Mat& src, float x, float y, float* out) {
    // Coordinates count from the image's corner, with pixel centres at half values: x = 2.0
    // becomes 1.5, halfway between columns 1 and 2. Clamping repeats the edge pixels outside the
    // image and keeps the value non-negative, so the cast below rounds down.
    const float fx = std::clamp(x - 0.5f, 0.f, static_cast<float>(src.cols - 1));
    const float fy = std::clamp(y - 0.5f, 0.f, static_cast<float>(src.rows - 1));
    const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
    // At the last column or row the neighbour is the pixel itself, which avoids reading past the
    // image. src must not be empty.
    const int x1 = std::min(x0 + 1, src.cols - 1), y1 = std::min(y0 + 1, src.rows - 1);
    const float ax = fx - x0, ay = fy - y0;
    const float* r0 = src.ptr<float>(y0);
    const float* r1 = src.ptr<float>(y1);
    for (int c = 0; c < 4; ++c) {
        const float top = r0[x0 * 4 + c] + (r0[x1 * 4 + c] - r0[x0 * 4 + c]) * ax;
        const float bot = r1[x0 * 4 + c] + (r1[x1 * 4 + c] - r1[x0 * 4 + c]) * ax;
        out[c] = top + (bot - top) * ay;
    }
}

}  // namespace kalvio::px
