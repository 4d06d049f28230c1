#pragma once

// In-place pixel operations on the compositing image's storage: CV_32FC4,
// premultiplied linear RGBA, rows top-down. They work on whole frames, split
// rows across threads, and reuse caller-owned scratch buffers so a steady
// stream of frames of one size allocates nothing.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "image/image.h"

namespace kalvio::px {

// sRGB transfer functions in branch-free arithmetic that the compiler
// vectorises; inputs are clamped to 0..1. Relative error below 1e-5.
namespace detail {
inline float clamp01(float v) {
    v = v < 0.f ? 0.f : v;
    return v > 1.f ? 1.f : v;
}
inline float log2Fast(float x) {
    const uint32_t bits = std::bit_cast<uint32_t>(x);
    const float e = static_cast<float>(static_cast<int32_t>((bits >> 23) & 255) - 127);
    const float m = std::bit_cast<float>((bits & 0x007FFFFFu) | 0x3F800000u);
    const float t = (m - 1.f) / (m + 1.f), t2 = t * t;
    return e + 2.8853900817779268f * t * (1.f + t2 * (1.f / 3 + t2 * (1.f / 5 + t2 * (1.f / 7 + t2 * (1.f / 9)))));
}
inline float exp2Fast(float y) {
    y = y < -126.f ? -126.f : y;
    // floor without the rounding instruction plain x86-64 lacks, so this vectorises.
    const float tr = static_cast<float>(static_cast<int32_t>(y));
    const float fl = tr > y ? tr - 1.f : tr;
    const float f = y - fl;
    const float p =
        1.f + f * (0.69314718f + f * (0.24022651f + f * (0.05550411f + f * (0.00961813f + f * (0.00133336f + f * 0.00015404f)))));
    return std::bit_cast<float>(static_cast<uint32_t>(static_cast<int32_t>(fl) + 127) << 23) * p;
}
}  // namespace detail

inline float encode(float linear) {
    const float l = detail::clamp01(linear);
    const float curve = 1.055f * detail::exp2Fast(detail::log2Fast(l < 1e-6f ? 1e-6f : l) * (1.f / 2.4f)) - 0.055f;
    return l <= 0.0031308f ? l * 12.92f : curve;
}
inline float decode(float encoded) {
    const float v = detail::clamp01(encoded);
    const float curve = detail::exp2Fast(detail::log2Fast((v + 0.055f) * (1.f / 1.055f)) * 2.4f);
    return v <= 0.04045f ? v * (1.f / 12.92f) : curve;
}
// In place over n values, four at a time.
void encodeRow(float* v, int n);
void decodeRow(float* v, int n);
// Linear value of an 8-bit encoded level.
float decode8(int level);

// Runs `body(rowBegin, rowEnd)` over the rows of a `height`-row frame in parallel.
template <typename F>
void forRows(int height, F&& body) {
    const int stripes = std::max(1, height / 32);
    cv::parallel_for_(
        cv::Range(0, height), [&](const cv::Range& r) { body(r.start, r.end); }, stripes);
}

// Per-thread row planes, kept between frames.
struct RowPlanes {
    std::vector<float> r, g, b, a;
    void resize(int n) {
        if (static_cast<int>(r.size()) < n) r.resize(n), g.resize(n), b.resize(n), a.resize(n);
    }
    static RowPlanes& local() {
        thread_local RowPlanes planes;
        return planes;
    }
};

// `f(c)` on each pixel's unpremultiplied sRGB-encoded colour c[0..2] and its
// alpha c[3]; the result is decoded and premultiplied again.
template <typename F>
void encodedColor(cv::Mat& m, F&& f) {
    forRows(m.rows, [&](int y0, int y1) {
        RowPlanes& pl = RowPlanes::local();
        const int n = m.cols;
        pl.resize(n);
        float *R = pl.r.data(), *G = pl.g.data(), *B = pl.b.data(), *A = pl.a.data();
        for (int y = y0; y < y1; ++y) {
            float* p = m.ptr<float>(y);
            for (int x = 0; x < n; ++x) {
                const float a = p[4 * x + 3];
                const float inv = a > 0.f ? 1.f / a : 0.f;
                R[x] = p[4 * x] * inv, G[x] = p[4 * x + 1] * inv, B[x] = p[4 * x + 2] * inv, A[x] = a;
            }
            encodeRow(R, n);
            encodeRow(G, n);
            encodeRow(B, n);
            for (int x = 0; x < n; ++x) {
                float c[4] = {R[x], G[x], B[x], A[x]};
                f(c);
                R[x] = c[0], G[x] = c[1], B[x] = c[2], A[x] = c[3];
            }
            decodeRow(R, n);
            decodeRow(G, n);
            decodeRow(B, n);
            for (int x = 0; x < n; ++x) {
                const float a = A[x];
                p[4 * x] = R[x] * a, p[4 * x + 1] = G[x] * a, p[4 * x + 2] = B[x] * a, p[4 * x + 3] = a;
            }
        }
    });
}

// `slot` made a frame-sized buffer that no other image shares, reusing its
// memory when nothing else holds it any more.
inline cv::Mat& privateBuffer(cv::Mat& slot, cv::Size size) {
    if (slot.empty() || slot.size() != size || slot.type() != CV_32FC4 || !slot.u || slot.u->refcount > 1) {
        slot = cv::Mat(size, CV_32FC4);
    }
    return slot;
}

// Encoded colour `c` replaced by `top` mixed in by `amount`; the mix itself is
// done in linear light, like every other mix of the pipeline.
inline void mixEncoded(float* c, const float* top, float amount) {
    if (amount >= 0.999f) {
        c[0] = top[0], c[1] = top[1], c[2] = top[2];
        return;
    }
    for (int i = 0; i < 3; ++i) {
        const float b = decode(c[i]);
        c[i] = encode(b + (decode(top[i]) - b) * amount);
    }
}

// The 4x5 matrix (offsets in 1/255) on sRGB-encoded colour, alpha row included.
void colorMatrixEncoded(cv::Mat& m, const ColorMatrix& cm);
// Factors (no offsets) on the linear colour; alpha untouched.
void channelGains(cv::Mat& m, float r, float g, float b);
// Saturation about Rec. 709 luma, then contrast about mid-grey (encoded values).
void colorControls(cv::Mat& m, float saturation, float contrast);
void sepia(cv::Mat& m, float intensity);
// Luminance mapped between two encoded colours, mixed with the input by `amount`.
void falseColorMix(cv::Mat& m, const std::array<float, 3>& c0, const std::array<float, 3>& c1, float amount);

// result = top * amount + base * (1 - amount), into `base`.
void mix(cv::Mat& base, const cv::Mat& top, float amount);
// Source-over of a constant colour (linear components) at `alpha`.
void overlayColor(cv::Mat& m, float r, float g, float b, float alpha);
// Horizontal dark stripes of `width` pixels, alternating with clear ones.
void stripes(cv::Mat& m, float alpha, double width, double sharpness);
// Darkening towards the corners beyond `radius` about (cx, cy) (pixel coordinates, y down).
void vignette(cv::Mat& m, double cx, double cy, double radius, double intensity, double falloff);
// Black whose alpha grows from 0 at r0 to `alpha1` at r1 about (cx, cy), composited over.
void radialShade(cv::Mat& m, double cx, double cy, double r0, double r1, float alpha1);

// Gaussian blur with edge pixels extended; `scratch` is reused between calls.
void blurClamped(const cv::Mat& src, cv::Mat& dst, double sigma, cv::Mat& scratch);
// Unsharp mask on luminance.
void sharpenLuminance(cv::Mat& m, double sharpness, double radius, cv::Mat& lumaScratch, cv::Mat& blurScratch);

enum class Blend { screen, softLight, multiply };

inline float softLightChannel(float cb, float cs) {
    if (cs <= 0.5f) return cb - (1 - 2 * cs) * cb * (1 - cb);
    const float d = cb <= 0.25f ? ((16 * cb - 12) * cb + 4) * cb : std::sqrt(cb);
    return cb + (2 * cs - 1) * (d - cb);
}

// One premultiplied pixel `t` blended over `b` with the W3C formulas.
inline void blendPixel(float* b, const float* t, Blend mode) {
    const float as = t[3], ab = b[3];
    if (as <= 0.f) return;
    for (int i = 0; i < 3; ++i) {
        const float cs = t[i], cb = b[i];
        switch (mode) {
            case Blend::screen: b[i] = cs + cb - cs * cb; break;
            case Blend::multiply: b[i] = cs * (1 - ab) + cb * (1 - as) + cs * cb; break;
            case Blend::softLight: {
                const float ub = ab > 0 ? std::clamp(cb / ab, 0.f, 1.f) : 0.f;
                const float us = std::clamp(cs / as, 0.f, 1.f);
                b[i] = cs * (1 - ab) + cb * (1 - as) + as * ab * softLightChannel(ub, us);
                break;
            }
        }
    }
    b[3] = as + ab - as * ab;
}

// `top` (premultiplied) blended over `base`.
void blend(cv::Mat& base, const cv::Mat& top, Blend mode);
// Premultiplied `top` composited over `base` (source-over).
void over(cv::Mat& base, const cv::Mat& top);
// Bilinear sample at pixel coordinates (centres at +0.5, y down), edges extended.
void sampleClamped(const cv::Mat& src, float x, float y, float* out);

}  // namespace kalvio::px
