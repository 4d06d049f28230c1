/*
 * Blends, moves, warps, blurs and lights float pictures held as premultiplied linear RGBA. Results
 * go into rasters the caller has already sized, and rows are handled independently so that they
 * can be spread over threads. Pictures are stored top-down while offsets, rectangles and centres
 * are given with y up, so row r stands for y = height - r - 0.5 throughout. Temporary rasters come
 * from ScratchPool and stay taken until releaseAll.
 */
#include "transitions/transition_ops.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include <opencv2/imgproc.hpp>

namespace kalvio::transitions {

// Prefers an idle raster of exactly this size and type, then reshapes any idle one, and adds a
// slot only when all are busy. The pixels are leftovers, so the caller must write them all.
// References stay valid as the list grows because each slot is allocated on its own.
cv::Mat& ScratchPool::take(int width, int height, int type) {
    Slot* spare = nullptr;
    for (auto& s : slots_) {
        if (s->busy) continue;
        if (s->mat.cols == width && s->mat.rows == height && s->mat.type() == type) {
            s->busy = true;
            return s->mat;
        }
        if (!spare) spare = s.get();
    }
    if (!spare) {
        slots_.push_back(std::make_unique<Slot>());
        spare = slots_.back().get();
    }
    spare->mat.create(height, width, type);
    spare->busy = true;
    return spare->mat;
}

// Every raster handed out so far may be given out again after this, so nothing may still be using
// one.
void ScratchPool::releaseAll() {
    for (auto& s : slots_) s->busy = false;
}

// Colour goes through the sRGB curve before it is multiplied by alpha; alpha itself is linear.
// Half-transparent white becomes (0.5, 0.5, 0.5, 0.5).
cv::Vec4f deviceColor(double r, double g, double b, double a) {
    const float fa = static_cast<float>(a);
    return {srgbToLinear(static_cast<float>(r)) * fa, srgbToLinear(static_cast<float>(g)) * fa,
            srgbToLinear(static_cast<float>(b)) * fa, fa};
}

void fill(cv::Mat& dst, const cv::Vec4f& c) {
    forRows(dst.rows, [&](int y) {
        cv::Vec4f* d = dst.ptr<cv::Vec4f>(y);
        std::fill(d, d + dst.cols, c);
    });
}

void copyInto(const cv::Mat& src, cv::Mat& dst) {
    // When both share the same pixels there is nothing to copy, and memcpy must not be given
    // overlapping memory.
    if (src.data == dst.data) return;
    dst.create(src.rows, src.cols, src.type());
    const size_t bytes = src.cols * src.elemSize();
    // Copying row by row allows for the two having different strides, as a view into a larger
    // raster has.
    forRows(src.rows, [&](int y) { std::memcpy(dst.ptr(y), src.ptr(y), bytes); });
}

// Works on float rasters of any channel count. t is not clamped here; dissolve takes care of the
// ends.
void mix(const cv::Mat& a, const cv::Mat& b, double t, cv::Mat& out) {
    const float ka = static_cast<float>(1.0 - t), kb = static_cast<float>(t);
    const int n = a.cols * a.channels();
    forRows(a.rows, [&](int y) {
        const float* pa = a.ptr<float>(y);
        const float* pb = b.ptr<float>(y);
        float* o = out.ptr<float>(y);
        for (int i = 0; i < n; ++i) o[i] = pa[i] * ka + pb[i] * kb;
    });
}

void dissolve(const cv::Mat& a, const cv::Mat& b, double t, cv::Mat& out) {
    // At or beyond the ends the picture is copied unchanged, which also skips the blend.
    if (t <= 0) return copyInto(a, out);
    if (t >= 1) return copyInto(b, out);
    mix(a, b, t, out);
}

// c is premultiplied like the pixels, so alpha can be mixed with the same weights as colour.
void dissolveColor(const cv::Mat& a, const cv::Vec4f& c, double t, cv::Mat& out) {
    if (t <= 0) return copyInto(a, out);
    if (t >= 1) return fill(out, c);
    const float k = static_cast<float>(1.0 - t);
    const float add[4] = {c[0] * float(t), c[1] * float(t), c[2] * float(t), c[3] * float(t)};
    const int n = a.cols * 4;
    forRows(a.rows, [&](int y) {
        const float* s = a.ptr<float>(y);
        float* d = out.ptr<float>(y);
        for (int i = 0; i < n; i += 4) {
            d[i] = s[i] * k + add[0];
            d[i + 1] = s[i + 1] * k + add[1];
            d[i + 2] = s[i + 2] * k + add[2];
            d[i + 3] = s[i + 3] * k + add[3];
        }
    });
}

void dissolveFromColor(const cv::Vec4f& c, const cv::Mat& b, double t, cv::Mat& out) {
    if (t >= 1) return copyInto(b, out);
    // Runs the other dissolve backwards: t = 0.25 leaves 0.75 of the colour and 0.25 of b.
    dissolveColor(b, c, 1.0 - t, out);
}

// k darkens only the colour of top, not its alpha. An opaque 0.8 with k = 0.45 becomes 0.36 and
// still hides what lies under it completely.
void overShaded(cv::Mat& dst, const cv::Mat& top, float k) {
    const int n = dst.cols * 4;
    forRows(dst.rows, [&](int y) {
        const float* t = top.ptr<float>(y);
        float* d = dst.ptr<float>(y);
        for (int i = 0; i < n; i += 4) {
            const float inv = 1.f - t[i + 3];
            d[i] = t[i] * k + d[i] * inv;
            d[i + 1] = t[i + 1] * k + d[i + 1] * inv;
            d[i + 2] = t[i + 2] * k + d[i + 2] * inv;
            d[i + 3] = t[i + 3] + d[i + 3] * inv;
        }
    });
}

void overColor(cv::Mat& dst, const cv::Vec4f& c) {
    // With no alpha, a premultiplied colour has nothing to add.
    if (c[3] <= 0) return;
    const float inv = 1.f - c[3];
    const int n = dst.cols * 4;
    forRows(dst.rows, [&](int y) {
        float* d = dst.ptr<float>(y);
        for (int i = 0; i < n; i += 4) {
            d[i] = c[0] + d[i] * inv;
            d[i + 1] = c[1] + d[i + 1] * inv;
            d[i + 2] = c[2] + d[i + 2] * inv;
            d[i + 3] = c[3] + d[i + 3] * inv;
        }
    });
}

namespace {

// Indices [lo, hi) of the pixels whose centres lie in [start, start + length).
void centresIn(double start, double length, int& lo, int& hi) {
    // Pixel i has its centre at i + 0.5. A span from 2.3 with length 3 gives lo = 2 and hi = 5,
    // the centres 2.5, 3.5 and 4.5. Because the end is excluded, adjoining spans never claim the
    // same pixel.
    lo = static_cast<int>(std::ceil(start - 0.5));
    hi = static_cast<int>(std::ceil(start + length - 0.5));
}

}  // namespace

// Draws src over dst, moved dx right and dy up with linear sampling. rect picks the source pixels
// to use, in y-up source coordinates. Beyond the picture there is nothing, or the repeated edge
// pixels when clampSource is set.
void drawMoved(cv::Mat& dst, const cv::Mat& src, double dx, double dy, const RectD* rect, float opacity,
               bool clampSource) {
    const int W = src.cols, H = src.rows;
    if (opacity <= 0 || W == 0 || H == 0) return;
    // Source columns and storage rows that may contribute.
    int c0 = clampSource ? std::numeric_limits<int>::min() / 4 : 0;
    // A quarter of the int range stands for "unbounded" and leaves room for the offset sums below
    // without overflow.
    int c1 = clampSource ? std::numeric_limits<int>::max() / 4 : W;
    int r0 = clampSource ? std::numeric_limits<int>::min() / 4 : 0;
    int r1 = clampSource ? std::numeric_limits<int>::max() / 4 : H;
    if (rect) {
        int lo, hi;
        centresIn(rect->x, rect->w, lo, hi);
        c0 = std::max(c0, lo), c1 = std::min(c1, hi);
        // Frame y to storage rows: row r has its centre at H - r - 0.5.
        centresIn(H - rect->y - rect->h, rect->h, lo, hi);
        r0 = std::max(r0, lo), r1 = std::min(r1, hi);
    }
    if (c0 >= c1 || r0 >= r1) return;

    const double sx = -dx, sy = dy;  // source = destination + (sx, sy) in storage units
    // floor keeps the fractions at 0 or above for moves in either direction. With dx = 2.25, sx =
    // -2.25 splits into jx = -3 and gx = 0.75, so column 10 takes 0.25 of source column 7 and 0.75
    // of column 8.
    const int jx = static_cast<int>(std::floor(sx)), jy = static_cast<int>(std::floor(sy));
    const float gx = static_cast<float>(sx - jx), gy = static_cast<float>(sy - jy);
    // Destination columns whose two taps are both valid and inside the picture.
    const int fastLo = std::max({c0, 0}) - jx;
    // One less than the limit, because the second tap reads the column after the first.
    const int fastHi = std::min({c1, W}) - jx - 1;
    // Starts one column early, where only the second tap hits the source; this partial coverage is
    // what softens an edge at a fractional offset.
    const int xLo = std::max(0, c0 - jx - 1), xHi = std::min(dst.cols, c1 - jx);
    const int yLo = std::max(0, r0 - jy - 1), yHi = std::min(dst.rows, r1 - jy);
    if (xLo >= xHi || yLo >= yHi) return;
    const float wx[2] = {1.f - gx, gx};

    cv::parallel_for_(cv::Range(yLo, yHi), [&](const cv::Range& range) {
        for (int y = range.start; y < range.end; ++y) {
            const int ra = y + jy, rb = ra + 1;
            // A row counts only when it is inside the range and has weight. The test on gy is
            // needed because narrowing a fraction just under 1 to float can round it up to 1.
            const bool va = ra >= r0 && ra < r1 && (gy < 1.f), vb = rb >= r0 && rb < r1 && gy > 0.f;
            if (!va && !vb) continue;
            const float* pa = va ? src.ptr<float>(std::clamp(ra, 0, H - 1)) : nullptr;
            const float* pb = vb ? src.ptr<float>(std::clamp(rb, 0, H - 1)) : nullptr;
            // Opacity goes into the weights, so colour and alpha are scaled together and the sum
            // stays premultiplied.
            const float wa = va ? (1.f - gy) * opacity : 0.f, wb = vb ? gy * opacity : 0.f;
            float* d = dst.ptr<float>(y);
            // Handles columns near the borders by testing each tap. A tap outside the range adds
            // nothing and the other weights are not scaled up, so the edge fades out; with
            // clampSource it reads the nearest edge pixel instead.
            auto slow = [&](int x) {
                float s[4] = {0, 0, 0, 0};
                for (int k = 0; k < 2; ++k) {
                    const int c = x + jx + k;
                    if (c < c0 || c >= c1 || wx[k] == 0.f) continue;
                    const int cc = std::clamp(c, 0, W - 1);
                    for (int ch = 0; ch < 4; ++ch) {
                        float v = 0;
                        if (pa) v += wa * pa[cc * 4 + ch];
                        if (pb) v += wb * pb[cc * 4 + ch];
                        s[ch] += wx[k] * v;
                    }
                }
                const float inv = 1.f - s[3];
                float* o = d + x * 4;
                o[0] = s[0] + o[0] * inv;
                o[1] = s[1] + o[1] * inv;
                o[2] = s[2] + o[2] * inv;
                o[3] = s[3] + o[3] * inv;
            };
            // The clamps keep xLo <= fLo <= fHi <= xHi even when no column qualifies, so the loops
            // before and after cover every remaining column once.
            const int fLo = std::clamp(fastLo, xLo, xHi), fHi = std::clamp(fastHi, fLo, xHi);
            for (int x = xLo; x < fLo; ++x) slow(x);
            if (fLo < fHi) {
                static const float zero[4] = {0, 0, 0, 0};
                const float* qa = pa ? pa + (fLo + jx) * 4 : nullptr;
                const float* qb = pb ? pb + (fLo + jx) * 4 : nullptr;
                // A missing row points at four zeros and never advances, which lets the inner loop
                // run without testing for it.
                const int stepA = pa ? 4 : 0, stepB = pb ? 4 : 0;
                if (!qa) qa = zero;
                if (!qb) qb = zero;
                float* o = d + fLo * 4;
                const float w00 = wa * wx[0], w01 = wa * wx[1], w10 = wb * wx[0], w11 = wb * wx[1];
                for (int x = fLo; x < fHi; ++x, qa += stepA, qb += stepB, o += 4) {
                    float s[4];
                    for (int ch = 0; ch < 4; ++ch) {
                        s[ch] = w00 * qa[ch] + w01 * qa[(stepA ? 4 : 0) + ch] + w10 * qb[ch] +
                                w11 * qb[(stepB ? 4 : 0) + ch];
                    }
                    const float inv = 1.f - s[3];
                    for (int ch = 0; ch < 4; ++ch) o[ch] = s[ch] + o[ch] * inv;
                }
            }
            for (int x = std::max(fHi, xLo); x < xHi; ++x) {
                if (x >= fLo && x < fHi) continue;
                slow(x);
            }
        }
    });
}

namespace {

// From y-up coordinates to pixel indices: for h = 1080, y = 1079.5 is row 0. fromPixels is the
// exact inverse for the same height.
cv::Matx33d toPixels(int h) { return {1, 0, -0.5, 0, -1, h - 0.5, 0, 0, 1}; }
cv::Matx33d fromPixels(int h) { return {1, 0, 0.5, 0, -1, h - 0.5, 0, 0, 1}; }

}  // namespace

// m maps source to destination coordinates, both y up; warpAffine inverts the matrix itself. dst
// must already have its size, since that decides the output.
void warp(const cv::Mat& src, const Affine& m, cv::Mat& dst, Image::Edge edge) {
    // Exact comparison is intended: only a true identity can be copied without resampling.
    if (m.a == 1 && m.b == 0 && m.c == 0 && m.d == 1 && m.tx == 0 && m.ty == 0 && src.size() == dst.size()) {
        return copyInto(src, dst);
    }
    const cv::Matx33d mm(m.a, m.c, m.tx, m.b, m.d, m.ty, 0, 0, 1);
    // Read from the right: source pixel to y-up point, through m, then to destination pixel. Each
    // side uses its own height, so the sizes may differ.
    const cv::Matx33d px = toPixels(dst.rows) * mm * fromPixels(src.rows);
    const cv::Matx23d w(px(0, 0), px(0, 1), px(0, 2), px(1, 0), px(1, 1), px(1, 2));
    cv::warpAffine(src, dst, w, dst.size(), cv::INTER_LINEAR,
                   edge == Image::Edge::clamp ? cv::BORDER_REPLICATE : cv::BORDER_CONSTANT, cv::Scalar::all(0));
}

Affine aboutCentre(int width, int height, double s, double theta) {
    const double cx = width / 2.0, cy = height / 2.0;
    // The steps apply from the last to the first: the centre goes to the origin, the picture is
    // scaled and turned, then moved back, so the centre stays where it was.
    return Affine::translation(cx, cy)
        .after(Affine::rotation(theta))
        .after(Affine::scale(s, s))
        .after(Affine::translation(-cx, -cy));
}

void blur(const cv::Mat& src, double sigma, Image::Edge edge, cv::Mat& dst, ScratchPool& pool) {
    // Written this way, the test also sends a NaN sigma to the plain copy.
    if (!(sigma > 0)) return copyInto(src, dst);
    const int border = edge == Image::Edge::clamp ? cv::BORDER_REPLICATE : cv::BORDER_CONSTANT;
    if (sigma < 3.0) {
        cv::GaussianBlur(src, dst, cv::Size(0, 0), sigma, sigma, border);
        return;
    }
    // Wide blurs lose nothing visible on a reduced copy and cost a fraction.
    const int f = std::min(16, static_cast<int>(sigma / 1.5));
    // Rounding up keeps the last partial block of pixels, and the size never drops to 0.
    const int sw = std::max(1, (src.cols + f - 1) / f), sh = std::max(1, (src.rows + f - 1) / f);
    // Both rasters stay taken in the pool after this function returns.
    cv::Mat& small = pool.take(sw, sh, src.type());
    cv::Mat& smallBlur = pool.take(sw, sh, src.type());
    cv::resize(src, small, small.size(), 0, 0, cv::INTER_AREA);
    // The reduction and the enlargement each add about a box of f pixels.
    const double residual = std::sqrt(std::max(sigma * sigma - (f * f - 1) / 6.0, 0.25 * f * f));
    // Converted to reduced pixels for each axis separately, since rounding up makes the two ratios
    // differ slightly.
    const double sx = residual * sw / src.cols, sy = residual * sh / src.rows;
    cv::GaussianBlur(small, smallBlur, cv::Size(0, 0), sx, sy, border);
    cv::resize(smallBlur, dst, dst.size(), 0, 0, cv::INTER_LINEAR);
}

// The mask holds one float per pixel: 1 shows x, 0 shows yimg.
void maskBlend(const cv::Mat& x, const cv::Mat& yimg, const cv::Mat& mask, cv::Mat& out) {
    const int w = out.cols;
    forRows(out.rows, [&](int r) {
        const float* a = x.ptr<float>(r);
        const float* b = yimg.ptr<float>(r);
        const float* m = mask.ptr<float>(r);
        float* o = out.ptr<float>(r);
        for (int i = 0; i < w; ++i) {
            const float k = m[i];
            for (int ch = 0; ch < 4; ++ch) o[i * 4 + ch] = b[i * 4 + ch] + (a[i * 4 + ch] - b[i * 4 + ch]) * k;
        }
    });
}

void maskBlend8(const cv::Mat& x, const cv::Mat& yimg, const cv::Mat& mask8, cv::Mat& out) {
    const int w = out.cols;
    forRows(out.rows, [&](int r) {
        const float* a = x.ptr<float>(r);
        const float* b = yimg.ptr<float>(r);
        const uint8_t* m = mask8.ptr<uint8_t>(r);
        float* o = out.ptr<float>(r);
        for (int i = 0; i < w; ++i) {
            // Same blend as maskBlend, with byte coverage scaled to 0..1, so 128 gives about
            // 0.502.
            const float k = m[i] * (1.f / 255.f);
            for (int ch = 0; ch < 4; ++ch) o[i * 4 + ch] = b[i * 4 + ch] + (a[i * 4 + ch] - b[i * 4 + ch]) * k;
        }
    });
}

void radialMask(int width, int height, double cx, double cy, double r0, double r1, cv::Mat& mask) {
    const double span = r1 - r0;
    forRows(height, [&](int r) {
        float* m = mask.ptr<float>(r);
        const double fy = height - r - 0.5 - cy;
        const double fy2 = fy * fy;
        for (int x = 0; x < width; ++x) {
            const double fx = x + 0.5 - cx;
            const double d = std::sqrt(fx * fx + fy2);
            // Full inside r0, empty outside r1 and linear between: with radii 100 and 300, a
            // distance of 150 gives 0.75. If r1 is not above r0, one of the first two cases always
            // applies, so span is never a zero divisor.
            double v = d <= r0 ? 1.0 : d >= r1 ? 0.0 : (r1 - d) / span;
            m[x] = static_cast<float>(v);
        }
    });
}

void screenRadial(cv::Mat& dst, const RadialLight* lights, int count) {
    const int w = dst.cols, h = dst.rows;
    forRows(h, [&](int r) {
        float* d = dst.ptr<float>(r);
        const double fy = h - r - 0.5;
        for (int li = 0; li < count; ++li) {
            const RadialLight& L = lights[li];
            const double dy = fy - L.cy, dy2 = dy * dy;
            // Beyond r1 a light whose outer colour is clear adds nothing.
            int x0 = 0, x1 = w;
            // Rows and columns out of reach are skipped only in this case; a light with a visible
            // outer colour continues at that colour over the whole frame.
            if (L.c1[3] <= 0.f) {
                if (dy2 >= L.r1 * L.r1) continue;
                const double half = std::sqrt(L.r1 * L.r1 - dy2);
                // The range is rounded outwards. Extra pixels past r1 are harmless, because the
                // fraction is clamped to 1 and gives alpha 0.
                x0 = std::clamp(static_cast<int>(std::floor(L.cx - half - 0.5)), 0, w);
                x1 = std::clamp(static_cast<int>(std::ceil(L.cx + half + 0.5)), 0, w);
            }
            // The lower bound avoids a division by zero for a light with equal radii, which then
            // gets a practically hard edge.
            const float inv = static_cast<float>(1 / std::max(L.r1 - L.r0, 1e-9));
            const float r0 = static_cast<float>(L.r0), fdy2 = static_cast<float>(dy2);
            const float base = static_cast<float>(x0 + 0.5 - L.cx);
            for (int x = x0; x < x1; ++x) {
                const float dx = base + static_cast<float>(x - x0);
                const float dist = std::sqrt(dx * dx + fdy2);
                const float f = std::clamp((dist - r0) * inv, 0.f, 1.f);
                const float a = L.c0[3] + (L.c1[3] - L.c0[3]) * f;
                float* o = d + x * 4;
                for (int ch = 0; ch < 3; ++ch) {
                    // Colour and alpha are interpolated separately and multiplied here, so the
                    // light's colours are given without premultiplied alpha.
                    const float s = (L.c0[ch] + (L.c1[ch] - L.c0[ch]) * f) * a;
                    // Screen blending: 0.5 on 0.5 gives 0.75. Values within 0..1 stay there
                    // however many lights overlap.
                    o[ch] = s + o[ch] - s * o[ch];
                }
                o[3] = a + o[3] - a * o[3];
            }
        }
    });
}

namespace {

struct EncodeTable {
    static constexpr int size = 4096;
    std::array<float, size + 2> v{};
    EncodeTable() {
        for (int i = 0; i <= size; ++i) v[i] = linearToSrgb(static_cast<float>(i) / size);
        // An input of exactly 1 gives index 4096, and the interpolation then reads the entry after
        // it; this copy keeps that read inside the table.
        v[size + 1] = v[size];
    }
};

}  // namespace

// Looks up the sRGB curve and interpolates between neighbouring entries instead of computing it
// per call. Input is clamped to 0..1, so brighter values encode as white. An input of 0.25 lands
// exactly on entry 1024.
float encodeSrgb(float linear) {
    static const EncodeTable t;
    const float x = std::clamp(linear, 0.f, 1.f) * EncodeTable::size;
    const int i = static_cast<int>(x);
    const float f = x - i;
    return t.v[i] + (t.v[i + 1] - t.v[i]) * f;
}

}  // namespace kalvio::transitions
