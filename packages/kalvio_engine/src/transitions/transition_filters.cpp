// Ripple, disintegration, flash with striations, copy-machine light bar and
// page curl, drawn from their documented parameters, and the two light kinds.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "transitions/transition_kinds.h"
#include "transitions/transition_shapes.h"

namespace kalvio::transitions {

namespace {


// Bilinear sample of a picture at frame position (x, y), edges repeated.
inline cv::Vec4f sampleAt(const cv::Mat& m, double x, double y) {
    const double u = x - 0.5, v = (m.rows - y) - 0.5;
    const int x0 = static_cast<int>(std::floor(u)), y0 = static_cast<int>(std::floor(v));
    const float fx = static_cast<float>(u - x0), fy = static_cast<float>(v - y0);
    const int xa = std::clamp(x0, 0, m.cols - 1), xb = std::clamp(x0 + 1, 0, m.cols - 1);
    const int ya = std::clamp(y0, 0, m.rows - 1), yb = std::clamp(y0 + 1, 0, m.rows - 1);
    const cv::Vec4f* ra = m.ptr<cv::Vec4f>(ya);
    const cv::Vec4f* rb = m.ptr<cv::Vec4f>(yb);
    return (ra[xa] * (1 - fx) + ra[xb] * fx) * (1 - fy) + (rb[xa] * (1 - fx) + rb[xb] * fx) * fy;
}

// Distance from (cx, cy) to the frame corner farthest from it.
double farthestCorner(double w, double h, double cx, double cy) {
    return std::hypot(std::max(cx, w - cx), std::max(cy, h - cy));
}

// --- ripple ------------------------------------------------------------------

// A ring `width` wide runs out from the centre as t goes from 0 to 1: outside
// it the outgoing picture, inside it the incoming one, and in the ring both
// pictures displaced radially by up to `scale` pixels, cross-faded across the
// ring and lit through the shading picture (a white-to-black radial gradient
// 100 pixels wide, looked up by the wave's slope).
void ripple(Frame& f) {
    const double t = f.p, width = 100 * f.k, scale = 50 * f.k;
    const double cx = f.w / 2.0, cy = f.h / 2.0;
    const double front = t * (farthestCorner(f.w, f.h, cx, cy) + width);
    forRows(f.h, [&](int r) {
        const double fy = f.h - r - 0.5, dy = fy - cy;
        const cv::Vec4f* a = f.a.ptr<cv::Vec4f>(r);
        const cv::Vec4f* b = f.b.ptr<cv::Vec4f>(r);
        cv::Vec4f* o = f.out.ptr<cv::Vec4f>(r);
        for (int x = 0; x < f.w; ++x) {
            const double dx = x + 0.5 - cx;
            const double d = std::sqrt(dx * dx + dy * dy);
            if (d >= front) {
                o[x] = a[x];
                continue;
            }
            if (d <= front - width) {
                o[x] = b[x];
                continue;
            }
            const double u = (front - d) / width;  // 0 at the outer edge of the ring, 1 at the inner
            const double lift = std::sin(std::numbers::pi * u);
            const double shift = scale * std::sin(2 * std::numbers::pi * u) * lift;
            const double k = d > 1e-9 ? (d + shift) / d : 1.0;
            const double sx = cx + dx * k, sy = cy + dy * k;
            const cv::Vec4f ca = sampleAt(f.a, sx, sy), cb = sampleAt(f.b, sx, sy);
            const float mix = static_cast<float>(smooth(u));
            cv::Vec4f c = ca * (1 - mix) + cb * mix;
            const double slope = std::cos(2 * std::numbers::pi * u) * lift;
            const double shading = std::max(0.0, 1 - std::abs(49 * slope) / 50);
            const float light = static_cast<float>(0.25 * lift * (shading - 0.5)) * c[3];
            for (int ch = 0; ch < 3; ++ch) c[ch] = std::max(0.f, c[ch] + light);
            o[x] = c;
        }
    });
}

// --- disintegrate -----------------------------------------------------------

inline float hashUnit(int x, int y) {
    uint32_t h = static_cast<uint32_t>(x) * 0x8da6b343u ^ static_cast<uint32_t>(y) * 0xd8163841u;
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return (h >> 8) * (1.f / 16777216.f);
}

// Random values on the frame grown by 40 pixels, blurred by 6 k and cut back
// to the frame, then equalised so that the share of the frame below any level
// is that level: the fragments leave at an even pace across the whole window.
const cv::Mat& grain(Frame& f) {
    auto& st = f.st;
    if (!st.grain.empty() && st.grainSize == cv::Size(f.w, f.h)) return st.grain;
    const int gw = f.w + 80, gh = f.h + 80;
    cv::Mat noiseMat(gh, gw, CV_32FC1);
    for (int y = 0; y < gh; ++y) {
        float* row = noiseMat.ptr<float>(y);
        for (int x = 0; x < gw; ++x) row[x] = hashUnit(x - 40, gh - 1 - y - 40);
    }
    cv::Mat blurred;
    cv::GaussianBlur(noiseMat, blurred, cv::Size(0, 0), std::max(6 * f.k, 0.1), 0, cv::BORDER_REPLICATE);
    const cv::Mat cut = blurred(cv::Rect(40, 40, f.w, f.h));
    double lo = 0, hi = 1;
    cv::minMaxLoc(cut, &lo, &hi);
    constexpr int bins = 4096;
    const double scale = hi > lo ? (bins - 1) / (hi - lo) : 0.0;
    std::vector<double> cdf(bins + 1, 0.0);
    for (int y = 0; y < f.h; ++y) {
        const float* row = cut.ptr<float>(y);
        for (int x = 0; x < f.w; ++x) cdf[static_cast<int>((row[x] - lo) * scale) + 1] += 1;
    }
    const double total = static_cast<double>(f.w) * f.h;
    for (int i = 1; i <= bins; ++i) cdf[i] += cdf[i - 1];
    st.grain.create(f.h, f.w, CV_32FC1);
    for (int y = 0; y < f.h; ++y) {
        const float* row = cut.ptr<float>(y);
        float* out = st.grain.ptr<float>(y);
        for (int x = 0; x < f.w; ++x) {
            const int bin = static_cast<int>((row[x] - lo) * scale);
            // The middle of the bin's share, so that no value is exactly 0 or 1.
            out[x] = static_cast<float>((cdf[bin] + cdf[bin + 1]) / (2 * total));
        }
    }
    st.grainSize = cv::Size(f.w, f.h);
    return st.grain;
}

// Fragments of the outgoing picture vanish where the grain is below the moving
// threshold; those left cast a soft shadow (radius 8 k, density 0.65, offset
// 10 k down) onto the incoming picture.
void disintegrate(Frame& f) {
    const cv::Mat& g = grain(f);
    const double t = f.p, edge = 0.04;
    const float threshold = static_cast<float>(t * (1 + edge) - edge);
    cv::Mat& cover = f.take(CV_32FC1);
    forRows(f.h, [&](int r) {
        const float* m = g.ptr<float>(r);
        float* c = cover.ptr<float>(r);
        for (int x = 0; x < f.w; ++x) c[x] = std::clamp((m[x] - threshold) / float(edge), 0.f, 1.f);
    });
    cv::Mat& shadow = f.take(CV_32FC1);
    const double radius = 8 * f.k;
    blur(cover, radius, Image::Edge::transparent, shadow, f.st.pool);
    const int offset = static_cast<int>(std::lround(10 * f.k));  // rows: the shadow falls below its fragment
    const float density = 0.65f;
    forRows(f.h, [&](int r) {
        const cv::Vec4f* a = f.a.ptr<cv::Vec4f>(r);
        const cv::Vec4f* b = f.b.ptr<cv::Vec4f>(r);
        const float* c = cover.ptr<float>(r);
        const int sr = r - offset;
        const float* s = sr >= 0 && sr < f.h ? shadow.ptr<float>(sr) : nullptr;
        cv::Vec4f* o = f.out.ptr<cv::Vec4f>(r);
        for (int x = 0; x < f.w; ++x) {
            const float keep = c[x];
            const float dark = s ? 1.f - density * s[x] : 1.f;
            cv::Vec4f under = b[x];
            for (int ch = 0; ch < 3; ++ch) under[ch] *= dark;
            o[x] = a[x] * keep + under * (1 - keep);
        }
    });
}

// --- flash with striations ---------------------------------------------------

// A flash of `color` bursts from the centre, largest at the middle of the
// window, with rays reaching `maxStriation` times the flash radius; the
// pictures change under it within the last (1 - fadeThreshold) of its rise and
// the first of its fall.
void flare(Frame& f) {
    const double t = f.p;
    const double cx = f.w / 2.0, cy = 0.55 * f.h;
    const double maxStriation = 2.58, strength = 0.5, contrast = 1.375, fadeThreshold = 0.85;
    const cv::Vec4f color = deviceColor(1, 0.96, 0.85);
    dissolve(f.a, f.b, smooth((t - 0.5) / (1 - fadeThreshold) + 0.5), f.out);
    const double e = 1 - std::abs(2 * t - 1);
    if (e <= 0) return;
    const double radius = e * farthestCorner(f.w, f.h, cx, cy);
    const float level = static_cast<float>(std::pow(e, 1.5));
    // The rays' strength by direction, tabulated once per frame.
    constexpr int steps = 4096;
    std::array<float, steps + 1> rays;
    for (int i = 0; i <= steps; ++i) {
        const double theta = -std::numbers::pi + 2 * std::numbers::pi * i / steps;
        const double wave = 0.5 + 0.5 * std::cos(16 * theta + 2.3 * std::sin(5 * theta));
        rays[i] = static_cast<float>(strength * std::pow(wave, 4 * contrast));
    }
    const float invCore = static_cast<float>(1 / radius), invRays = static_cast<float>(1 / (maxStriation * radius));
    const float toStep = static_cast<float>(steps / (2 * std::numbers::pi));
    forRows(f.h, [&](int r) {
        const float dy = static_cast<float>(f.h - r - 0.5 - cy);
        cv::Vec4f* o = f.out.ptr<cv::Vec4f>(r);
        for (int x = 0; x < f.w; ++x) {
            const float dx = static_cast<float>(x + 0.5 - cx);
            const float d = std::sqrt(dx * dx + dy * dy);
            const float core = std::sqrt(std::clamp(1 - d * invCore, 0.f, 1.f));
            const int step = std::clamp(static_cast<int>((std::atan2(dy, dx) + float(std::numbers::pi)) * toStep + 0.5f), 0, steps);
            const float ray = rays[step] * std::clamp(1 - d * invRays, 0.f, 1.f);
            const float i = std::min(1.f, level * (core + ray));
            if (i <= 0) continue;
            for (int ch = 0; ch < 4; ++ch) {
                const float s = color[ch] * i;
                o[x][ch] = s + o[x][ch] - s * o[x][ch];
            }
        }
    });
}

// --- copy-machine light bar --------------------------------------------------

// A vertical bar of light `width` wide (angle 0) crosses the frame from left
// to right; behind it the incoming picture, ahead of it the outgoing one.
void lightSweep(Frame& f) {
    const double t = f.p, width = 0.14 * f.w, opacity = 1.3;
    const cv::Vec4f color = deviceColor(1, 0.95, 0.75);
    const double centre = -width / 2 + t * (f.w + width);
    forRows(f.h, [&](int r) {
        const cv::Vec4f* a = f.a.ptr<cv::Vec4f>(r);
        const cv::Vec4f* b = f.b.ptr<cv::Vec4f>(r);
        cv::Vec4f* o = f.out.ptr<cv::Vec4f>(r);
        for (int x = 0; x < f.w; ++x) {
            const double px = x + 0.5;
            const cv::Vec4f base = px < centre ? b[x] : a[x];
            const double q = 2 * std::abs(px - centre) / width;
            if (q >= 1) {
                o[x] = base;
                continue;
            }
            const float alpha = static_cast<float>(std::clamp(opacity * (1 - q * q), 0.0, 1.0));
            o[x] = base * (1 - alpha) + color * alpha;
        }
    });
}

// --- page curl ---------------------------------------------------------------

// The back of the page: the outgoing picture with saturation 0.2 and
// brightness + 0.35, on sRGB-encoded values.
inline cv::Vec4f backside(const cv::Vec4f& c, float shade) {
    const float a = c[3];
    if (a <= 0) return c;
    float v[3];
    for (int ch = 0; ch < 3; ++ch) v[ch] = encodeSrgb(c[ch] / a);
    const float luma = 0.2125f * v[0] + 0.7154f * v[1] + 0.0721f * v[2];
    cv::Vec4f out;
    for (int ch = 0; ch < 3; ++ch) {
        const float s = luma + (v[ch] - luma) * 0.2f + 0.35f;
        out[ch] = srgbToLinear(std::clamp(s, 0.f, 1.f)) * a * shade;
    }
    out[3] = a;
    return out;
}

// The outgoing page lifts from the corner the curl direction points to and
// rolls over a cylinder of radius R, showing its back, until it has left the
// frame; the roll casts a shadow (size 0.5, amount 0.7) onto the incoming
// picture beneath it.
void pageCurl(Frame& f) {
    const double angle = -std::numbers::pi / 4, R = std::max(120 * f.k, 1.0), shadowSize = 0.5, shadowAmount = 0.7;
    const double w = f.w, h = f.h;
    const double ux = std::cos(angle), uy = std::sin(angle);
    const double projs[4] = {0, w * ux, h * uy, w * ux + h * uy};
    const double smin = *std::min_element(projs, projs + 4), smax = *std::max_element(projs, projs + 4);
    const double L = smax - smin;
    const double sw = std::max(shadowSize * 2 * R, 1.0);
    const double line = L - f.p * (L + R + sw);
    auto inside = [&](double x, double y) { return x >= 0 && x < w && y >= 0 && y < h; };
    forRows(f.h, [&](int r) {
        const double y = h - r - 0.5;
        const cv::Vec4f* a = f.a.ptr<cv::Vec4f>(r);
        const cv::Vec4f* b = f.b.ptr<cv::Vec4f>(r);
        cv::Vec4f* o = f.out.ptr<cv::Vec4f>(r);
        for (int xi = 0; xi < f.w; ++xi) {
            const double x = xi + 0.5;
            const double s = x * ux + y * uy - smin;
            // A page point at projection sp lies at the pixel moved along the direction by sp - s.
            auto pagePoint = [&](double sp, double& qx, double& qy) {
                qx = x + (sp - s) * ux, qy = y + (sp - s) * uy;
                return inside(qx, qy);
            };
            double qx, qy;
            if (s < line) {
                if (pagePoint(2 * line + std::numbers::pi * R - s, qx, qy)) {
                    o[xi] = backside(sampleAt(f.a, qx, qy), 0.92f);
                } else {
                    o[xi] = a[xi];
                }
                continue;
            }
            if (s < line + R) {
                const double arc = std::asin(std::clamp((s - line) / R, 0.0, 1.0));
                if (pagePoint(line + R * (std::numbers::pi - arc), qx, qy)) {
                    const float lit = static_cast<float>(0.8 + 0.2 * std::cos(arc));
                    o[xi] = backside(sampleAt(f.a, qx, qy), lit);
                    continue;
                }
                if (pagePoint(line + R * arc, qx, qy)) {
                    cv::Vec4f c = sampleAt(f.a, qx, qy);
                    const float dark = static_cast<float>(1 - 0.35 * (s - line) / R);
                    for (int ch = 0; ch < 3; ++ch) c[ch] *= dark;
                    o[xi] = c;
                    continue;
                }
            }
            // The incoming picture, shaded where the rolled page hangs over it.
            cv::Vec4f c = b[xi];
            const double past = std::max(s - line - R, 0.0);
            if (past < sw && pagePoint(line + std::numbers::pi * R / 2, qx, qy)) {
                const double q = 1 - past / sw;
                const float dark = static_cast<float>(1 - shadowAmount * q * q);
                for (int ch = 0; ch < 3; ++ch) c[ch] *= dark;
            }
            o[xi] = c;
        }
    });
}

// --- light kinds -------------------------------------------------------------

cv::Vec4f linearColor(double r, double g, double b, double a) {
    return {srgbToLinear(float(r)), srgbToLinear(float(g)), srgbToLinear(float(b)), float(a)};
}

void lightLeak(Frame& f) {
    dissolve(f.a, f.b, f.p, f.out);
    const double i = std::clamp(std::sin(std::numbers::pi * f.p), 0.0, 1.0);
    RadialLight leak;
    leak.cx = (0.2 + 0.6 * f.p) * f.w;
    leak.cy = 0.3 * f.h;
    leak.r0 = 0;
    leak.r1 = 0.7 * std::max(f.w, f.h);
    leak.c0 = linearColor(1, 0.55, 0.2, i);
    leak.c1 = linearColor(1, 0.2, 0.4, 0);
    screenRadial(f.out, &leak, 1);
}

void filmBurn(Frame& f) {
    const double w = f.w, h = f.h, pk = f.pk;
    dissolve(f.a, f.b, smooth((f.p - 0.4) / 0.2), f.out);
    const double g = std::min(std::pow(pk, 1.5) * 0.9, 1.0);
    const double M = std::max(w, h), growth = 0.3 + pk;
    const double o = 311.7 * 9;
    RadialLight blotches[5];
    int n = 0;
    for (int i = 0; i < 5; ++i) {
        const double s = i * 127.1;
        const double cx = noise(s + 1558.5) * w, cy = h - noise(s + 2181.9) * h;
        const double r = (0.5 * noise(s + o) + 0.3) * M * growth;
        if (r <= 0.5) continue;
        const double gr = 0.3 * noise(s + 3428.7) + 0.45;
        blotches[n++] = {cx, cy, 0, r, linearColor(1, gr, 0.1, g), linearColor(1, 0.2, 0, 0)};
    }
    if (g > 0) screenRadial(f.out, blotches, n);
    overColor(f.out, deviceColor(1, 0.969, 0.902, std::min(std::pow(pk, 4) * 0.9, 1.0)));
}

}  // namespace

bool drawFilterKind(std::string_view kind, Frame& f) {
    if (kind == "ripple") ripple(f);
    else if (kind == "disintegrate") disintegrate(f);
    else if (kind == "flare") flare(f);
    else if (kind == "lightSweep") lightSweep(f);
    else if (kind == "pageCurl") pageCurl(f);
    else if (kind == "lightLeak") lightLeak(f);
    else if (kind == "filmBurn") filmBurn(f);
    else return false;
    return true;
}

}  // namespace kalvio::transitions
