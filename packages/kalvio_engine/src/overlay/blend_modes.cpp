/*
 * Blends premultiplied RGBA float pixels, one at a time or over whole images, and finds the box of
 * an image that needs blending. The per-pixel routine divides out the alpha, picks a formula that
 * works on each channel alone or on the colour as a whole, and weights the result by how the two
 * alphas overlap. Both image routines run it over rows in parallel, which works because each row
 * is written by one task and no state is shared. The box from opaqueBox can be passed to
 * blendImagesInPlace to skip the empty surroundings.
 */
#include "overlay/blend_modes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace kalvio {

namespace {

using Rgb = std::array<float, 3>;

float clamp01(float v) { return std::clamp(v, 0.f, 1.f); }

// At cs = 0.5 both branches give cb, so the curve has no step there.
float softLight(float cb, float cs) {
    if (cs <= 0.5f) return cb - (1 - 2 * cs) * cb * (1 - cb);
    // The polynomial and the root meet at cb = 0.25, where both give 0.5.
    const float d = cb <= 0.25f ? ((16 * cb - 12) * cb + 4) * cb : std::sqrt(cb);
    return cb + (2 * cs - 1) * (d - cb);
}

// Multiplies by the doubled cs up to one half and screens with 2 * cs - 1 above it: cb 0.5 and cs
// 0.75 give s = 0.5 and a result of 0.75.
float hardLight(float cb, float cs) {
    if (cs <= 0.5f) return cb * 2 * cs;
    const float s = 2 * cs - 1;
    return cb + s - cb * s;
}

float colorDodge(float cb, float cs) {
    // Tested first, so a black backdrop stays black even under cs = 1; the next test keeps the
    // divisor above zero.
    if (cb <= 0) return 0;
    if (cs >= 1) return 1;
    return std::min(1.f, cb / (1 - cs));
}

float separable(BlendMode mode, float cb, float cs) {
    switch (mode) {
        case BlendMode::multiply: return cb * cs;
        case BlendMode::screen: return cb + cs - cb * cs;
        // Hard light with the arguments swapped: here the backdrop chooses the branch.
        case BlendMode::overlay: return hardLight(cs, cb);
        case BlendMode::darken: return std::min(cb, cs);
        case BlendMode::lighten: return std::max(cb, cs);
        case BlendMode::softLight: return softLight(cb, cs);
        case BlendMode::hardLight: return hardLight(cb, cs);
        case BlendMode::difference: return std::abs(cb - cs);
        case BlendMode::colorDodge: return colorDodge(cb, cs);
        case BlendMode::exclusion: return cb + cs - 2 * cb * cs;
        default: return cs;
    }
}

float lum(const Rgb& c) { return 0.3f * c[0] + 0.59f * c[1] + 0.11f * c[2]; }

// Pulls the channels towards the luminosity l until they fit 0 to 1; l itself stays, as the
// weights in lum add up to 1. For (1.2, 0.5, 0.5), l is 0.71 and the result about (1, 0.586,
// 0.586). The limits are taken before the loop changes c.
Rgb clipColor(Rgb c) {
    const float l = lum(c);
    const float n = std::min({c[0], c[1], c[2]});
    const float x = std::max({c[0], c[1], c[2]});
    for (float& v : c) {
        if (n < 0 && l - n > 0) v = l + (v - l) * l / (l - n);
        if (x > 1 && x - l > 0) v = l + (v - l) * (1 - l) / (x - l);
    }
    return c;
}

Rgb setLum(Rgb c, float l) {
    const float d = l - lum(c);
    for (float& v : c) v += d;
    return clipColor(c);
}

float sat(const Rgb& c) { return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}); }

Rgb setSat(Rgb c, float s) {
    // Order the components, scale the middle one, put max at s and min at 0.
    std::array<int, 3> idx{0, 1, 2};
    std::sort(idx.begin(), idx.end(), [&](int a, int b) { return c[a] < c[b]; });
    float& cmin = c[idx[0]];
    float& cmid = c[idx[1]];
    float& cmax = c[idx[2]];
    if (cmax > cmin) {
        // Must come before cmax and cmin are overwritten: (0.2, 0.5, 0.8) with s = 0.3 gives (0,
        // 0.15, 0.3).
        cmid = (cmid - cmin) * s / (cmax - cmin);
        cmax = s;
    } else {
        // A grey has no spread to scale, so it becomes black and setLum then lifts it to a grey
        // again.
        cmid = cmax = 0;
    }
    cmin = 0;
    return c;
}

Rgb nonSeparable(BlendMode mode, const Rgb& cb, const Rgb& cs) {
    switch (mode) {
        // setSat shifts the luminosity, so setLum has to come last.
        case BlendMode::hue: return setLum(setSat(cs, sat(cb)), lum(cb));
        case BlendMode::saturation: return setLum(setSat(cb, sat(cs)), lum(cb));
        case BlendMode::color: return setLum(cs, lum(cb));
        case BlendMode::luminosity: return setLum(cb, lum(cs));
        default: return cs;
    }
}

bool isNonSeparable(BlendMode m) {
    return m == BlendMode::hue || m == BlendMode::saturation || m == BlendMode::color || m == BlendMode::luminosity;
}

}  // namespace

void blendPixel(BlendMode mode, const float* s, float* d) {
    const float as = s[3], ab = d[3];
    // Handled before the alpha tests, since here colour counts even at zero alpha. Colour sums may
    // pass 1; only alpha is capped.
    if (mode == BlendMode::add) {
        for (int k = 0; k < 3; ++k) d[k] += s[k];
        d[3] = std::min(1.f, as + ab);
        return;
    }
    if (mode == BlendMode::sourceOver || as <= 0 || ab <= 0) {
        // Where either side is empty every mode reduces to source-over.
        for (int k = 0; k < 4; ++k) d[k] = s[k] + d[k] * (1 - as);
        return;
    }
    Rgb cs, cb;
    for (int k = 0; k < 3; ++k) {
        // The formulas expect plain colour in 0 to 1; both alphas are above zero here, so the
        // divisions hold.
        cs[k] = clamp01(s[k] / as);
        cb[k] = clamp01(d[k] / ab);
    }
    Rgb mixed;
    if (isNonSeparable(mode)) {
        mixed = nonSeparable(mode, cb, cs);
    } else {
        for (int k = 0; k < 3; ++k) mixed[k] = separable(mode, cb[k], cs[k]);
    }
    // Sums the part covered by s alone, by d alone and by both. Multiply with s = 0.25 at alpha
    // 0.5 over an opaque 0.8 gives 0 + 0.4 + 0.5 * 0.4 = 0.6.
    for (int k = 0; k < 3; ++k) d[k] = s[k] * (1 - ab) + d[k] * (1 - as) + as * ab * mixed[k];
    d[3] = as + ab - as * ab;
}

BlendMode blendModeNamed(std::string_view name) {
    static constexpr std::pair<std::string_view, BlendMode> names[] = {
        {"multiply", BlendMode::multiply},       {"screen", BlendMode::screen},
        {"overlay", BlendMode::overlay},         {"add", BlendMode::add},
        {"darken", BlendMode::darken},           {"lighten", BlendMode::lighten},
        {"soft_light", BlendMode::softLight},    {"hard_light", BlendMode::hardLight},
        {"difference", BlendMode::difference},   {"color_dodge", BlendMode::colorDodge},
        {"exclusion", BlendMode::exclusion},     {"hue", BlendMode::hue},
        {"saturation", BlendMode::saturation},   {"color", BlendMode::color},
        {"luminosity", BlendMode::luminosity},
    };
    for (const auto& [n, m] : names) {
        if (n == name) return m;
    }
    return BlendMode::sourceOver;
}

Image blendImages(const Image& top, const Image& bottom, BlendMode mode) {
    if (bottom.isNull()) return bottom;
    if (top.isNull()) return bottom;
    const Image placed = top.width() == bottom.width() && top.height() == bottom.height()
                             ? top
                             : top.cropped(0, 0, bottom.width(), bottom.height());
    Image out;
    // A deep copy, so blending in place below leaves the caller's bottom untouched.
    bottom.mat().copyTo(out.mat());
    cv::parallel_for_(cv::Range(0, out.height()), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            const float* s = placed.mat().ptr<float>(y);
            float* d = out.mat().ptr<float>(y);
            for (int x = 0; x < out.width(); ++x, s += 4, d += 4) {
                if (s[3] <= 0 && mode != BlendMode::add) continue;
                blendPixel(mode, s, d);
            }
        }
    });
    return out;
}

void blendImagesInPlace(const Image& top, const cv::Rect& box, Image& bottom, BlendMode mode) {
    if (bottom.isNull() || top.isNull()) return;
    // A raster of another size lies at the bottom-left corner: its storage rows sit `shift` lower.
    const int shift = bottom.height() - top.height();
    // Moves the box from top's rows to bottom's and clips it: heights 720 and 1080 give a shift of
    // 360, so row 0 of top lands on row 360.
    const cv::Rect area = (box + cv::Point(0, shift)) & cv::Rect(0, 0, bottom.width(), bottom.height());
    if (area.empty()) return;
    cv::parallel_for_(cv::Range(area.y, area.y + area.height), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            const int ty = y - shift;
            if (ty < 0 || ty >= top.height()) continue;
            // The area was clipped to bottom's width only; a narrower top must end the row sooner.
            const int x1 = std::min(area.x + area.width, top.width());
            const float* s = top.mat().ptr<float>(ty) + 4 * area.x;
            float* d = bottom.mat().ptr<float>(y) + 4 * area.x;
            for (int x = area.x; x < x1; ++x, s += 4, d += 4) {
                if (s[3] <= 0 && mode != BlendMode::add) continue;
                blendPixel(mode, s, d);
            }
        }
    });
}

cv::Rect opaqueBox(const Image& image) {
    // Starts inverted, so the first hit sets every edge and x1 stays -1 when no pixel has alpha.
    int x0 = image.width(), x1 = -1, y0 = image.height(), y1 = -1;
    for (int y = 0; y < image.height(); ++y) {
        const float* p = image.mat().ptr<float>(y);
        int first = -1, last = -1;
        for (int x = 0; x < image.width(); ++x)
            if (p[4 * x + 3] > 0) {
                if (first < 0) first = x;
                last = x;
            }
        if (first < 0) continue;
        x0 = std::min(x0, first), x1 = std::max(x1, last);
        y0 = std::min(y0, y), y1 = y;
    }
    if (x1 < 0) return {};
    // The edges are inclusive, hence the + 1: columns 3 to 7 are 5 wide.
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

}  // namespace kalvio
