#pragma once

// In-place pixel operations on the compositing image's storage: CV_32FC4,
// premultiplied linear RGBA, rows top-down. They work on whole frames, split
// rows across threads, and reuse caller-owned scratch buffers so a steady
// stream of frames of one size allocates nothing.

#include <algorithm>
#include <array>
#include <cmath>

#include <opencv2/core.hpp>

#include "image/image.h"

namespace kalvio::px {

// sRGB transfer through interpolated tables; inputs are clamped to 0..1.
float encode(float linear);
float decode(float encoded);
// Linear value of an 8-bit encoded level.
float decode8(int level);

// Runs `body(rowBegin, rowEnd)` over the rows of a `height`-row frame in parallel.
template <typename F>
void forRows(int height, F&& body) {
    const int stripes = std::max(1, height / 32);
    cv::parallel_for_(
        cv::Range(0, height), [&](const cv::Range& r) { body(r.start, r.end); }, stripes);
}

// `f(c)` on each pixel's unpremultiplied sRGB-encoded colour c[0..2] (alpha in
// c[3], read-only); the result is decoded and premultiplied again.
template <typename F>
void encodedColor(cv::Mat& m, F&& f) {
    forRows(m.rows, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            float* p = m.ptr<float>(y);
            for (int x = 0; x < m.cols; ++x, p += 4) {
                const float a = p[3];
                if (a <= 0.f) continue;
                const float inv = 1.f / a;
                float c[4] = {encode(p[0] * inv), encode(p[1] * inv), encode(p[2] * inv), a};
                f(c);
                p[0] = decode(c[0]) * a;
                p[1] = decode(c[1]) * a;
                p[2] = decode(c[2]) * a;
            }
        }
    });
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
