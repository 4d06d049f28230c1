#include "compositor/row_frame.h"

#include <algorithm>
#include <cmath>

#include "compositor/compositor.h"
#include "compositor/grade_rows.h"
#include "effects/pixel_ops.h"
#include "grade/color_grade.h"
#include "overlay/blend_modes.h"
#include "overlay/overlay_provider.h"
#include "toolkit/base/cpu.h"

namespace kalvio {

namespace row_frame_impl {
namespace {

// Linear light of each 8-bit sRGB level, and that encoded again as a grade
// reads it after the compositing image's round trip.
struct Levels {
    float linear[256];
    float encoded[256];
    Levels() {
        for (int i = 0; i < 256; ++i) {
            linear[i] = srgbToLinear(static_cast<float>(i) / 255.f);
            encoded[i] = px::encode(linear[i]);
        }
    }
};

const Levels& levels() {
    static const Levels l;
    return l;
}

// Opaque pictures of at most 8 bits a component at the output's size.
bool plainSource(const AVFrame* f, int w, int h) {
    if (!f || f->width != w || f->height != h) return false;
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
    if (!d || (d->flags & (AV_PIX_FMT_FLAG_ALPHA | AV_PIX_FMT_FLAG_HWACCEL))) return false;
    for (int i = 0; i < d->nb_components; ++i)
        if (d->comp[i].depth > 8) return false;
    return true;
}

// One overlay raster placed on the frame: its rows are the frame's shifted by
// `shift` (a raster of another size lies at the bottom-left corner), and only
// `box` (frame rows and columns) can change anything.
struct Placed {
    const cv::Mat* pixels;
    BlendMode mode;
    int shift;
    cv::Rect box;
};

inline float clamp01(float v) { return v < 0.f ? 0.f : (v > 1.f ? 1.f : v); }

// Chroma rows a band of the frame holds: 16 picture rows of BGRA at 1080p (120 KB a picture)
// stay in a core's own cache from their conversion to their last use.
constexpr int kBandPairs = 8;

// One thread's band of a picture converted to BGRA.
struct BandRows {
    BandConverter converter;
    std::vector<uint8_t> buffer;
    uint8_t* pixels = nullptr;  // 64-byte aligned
    void convert(const AVFrame* f, int y0, int rows, int rowBytes) {
        // A spare row, as the whole-picture buffer has, for the scaler's whole blocks.
        const size_t need = static_cast<size_t>(rowBytes) * (rows + 1) + 64;
        if (buffer.size() < need) buffer.resize(need);
        pixels = buffer.data() + ((64 - reinterpret_cast<uintptr_t>(buffer.data()) % 64) % 64);
        converter.convert(f, y0, rows, pixels, rowBytes);
    }
};

// The row kernels below run once compiled for AVX2 and once for the baseline. Each lane
// does exactly the arithmetic, in the same order, as the pixel-by-pixel form it replaces
// (no contraction into fused multiply-adds), so either gives the same levels.

// Limited-range BT.709 luma of one row of encoded planes.
inline __attribute__((always_inline)) void lumaRowBody(const float* __restrict R, const float* __restrict G,
                                                       const float* __restrict B, uint8_t* __restrict Y, int n) {
    for (int x = 0; x < n; ++x) {
        const float luma = 0.2126f * R[x] + 0.7152f * G[x] + 0.0722f * B[x];
        Y[x] = static_cast<uint8_t>(std::clamp(16.f + 219.f * luma + 0.5f, 0.f, 255.f));
    }
}
TK_AVX2_DISPATCH(lumaRow, lumaRowBody, (const float* R, const float* G, const float* B, uint8_t* Y, int n),
                 (R, G, B, Y, n))

inline void chromaOf(float r, float g, float b, uint8_t* U, uint8_t* V) {
    const float luma = 0.2126f * r + 0.7152f * g + 0.0722f * b;
    *U = static_cast<uint8_t>(std::clamp(128.f + 224.f * (b - luma) / 1.8556f + 0.5f, 0.f, 255.f));
    *V = static_cast<uint8_t>(std::clamp(128.f + 224.f * (r - luma) / 1.5748f + 0.5f, 0.f, 255.f));
}

// Chroma of the whole 2 x 2 blocks of two rows of encoded planes (each R, G, B of w values).
inline __attribute__((always_inline)) void chromaPairsBody(const float* __restrict e0, const float* __restrict e1,
                                                           uint8_t* __restrict U, uint8_t* __restrict V, int w,
                                                           int pairs) {
    const float *R0 = e0, *G0 = e0 + w, *B0 = e0 + 2 * w;
    const float *R1 = e1, *G1 = e1 + w, *B1 = e1 + 2 * w;
    for (int cx = 0; cx < pairs; ++cx) {
        const int x = 2 * cx;
        const float r = (R0[x] + R0[x + 1] + R1[x] + R1[x + 1]) / 4.f;
        const float g = (G0[x] + G0[x + 1] + G1[x] + G1[x + 1]) / 4.f;
        const float b = (B0[x] + B0[x + 1] + B1[x] + B1[x + 1]) / 4.f;
        const float luma = 0.2126f * r + 0.7152f * g + 0.0722f * b;
        U[cx] = static_cast<uint8_t>(std::clamp(128.f + 224.f * (b - luma) / 1.8556f + 0.5f, 0.f, 255.f));
        V[cx] = static_cast<uint8_t>(std::clamp(128.f + 224.f * (r - luma) / 1.5748f + 0.5f, 0.f, 255.f));
    }
}
TK_AVX2_DISPATCH(chromaPairs, chromaPairsBody,
                 (const float* e0, const float* e1, uint8_t* U, uint8_t* V, int w, int pairs),
                 (e0, e1, U, V, w, pairs))

// Encoded colour of one picture's row, its own grade applied.
void encodedRow(const uint8_t* s, const ColorGradeFx* fx, float* R, float* G, float* B, int n) {
    const Levels& l = levels();
    for (int x = 0; x < n; ++x, s += 4) R[x] = l.encoded[s[2]], G[x] = l.encoded[s[1]], B[x] = l.encoded[s[0]];
    if (fx) gradeRows(*fx, R, G, B, n);
}

// Linear colour of one picture's row, its own grade applied.
void linearRow(const uint8_t* s, const ColorGradeFx* fx, float* R, float* G, float* B, int n) {
    if (fx) {
        encodedRow(s, fx, R, G, B, n);
        px::decodeRow(R, n);
        px::decodeRow(G, n);
        px::decodeRow(B, n);
        return;
    }
    const Levels& l = levels();
    for (int x = 0; x < n; ++x, s += 4) R[x] = l.linear[s[2]], G[x] = l.linear[s[1]], B[x] = l.linear[s[0]];
}

// The rasters over storage row y, blended in linear light where any of them shows.
void overlayRow(const std::vector<Placed>& rasters, int y, float* R, float* G, float* B) {
    int x0 = 1 << 30, x1 = 0;
    for (const Placed& p : rasters) {
        if (y < p.box.y || y >= p.box.y + p.box.height) continue;
        x0 = std::min(x0, p.box.x);
        x1 = std::max(x1, p.box.x + p.box.width);
    }
    for (int x = x0; x < x1; ++x) {
        float d[4];
        bool touched = false;
        for (const Placed& p : rasters) {
            if (y < p.box.y || y >= p.box.y + p.box.height || x < p.box.x || x >= p.box.x + p.box.width) continue;
            const float* s = p.pixels->ptr<float>(y - p.shift) + 4 * x;
            if (s[3] <= 0 && p.mode != BlendMode::add) continue;
            if (!touched) {
                d[0] = px::decode(R[x]), d[1] = px::decode(G[x]), d[2] = px::decode(B[x]), d[3] = 1.f;
                touched = true;
            }
            blendPixel(p.mode, s, d);
        }
        if (!touched) continue;
        const float a = clamp01(d[3]);
        const float inv = a > 0.f ? 1.f / a : 0.f;
        R[x] = px::encode(d[0] * inv), G[x] = px::encode(d[1] * inv), B[x] = px::encode(d[2] * inv);
    }
}

}  // namespace
}  // namespace row_frame_impl

void RowFrame::unpack(Source& s, const AVFrame* frame) {
    const int w = frame->width, h = frame->height;
    // The scaler's SIMD loops write whole blocks of pixels: aligned rows and a
    // spare row keep them inside the buffer.
    s.rowBytes = (w * 4 + 63) & ~63;
    s.buffer.resize(static_cast<size_t>(s.rowBytes) * (h + 1) + 64);
    s.pixels = s.buffer.data() + ((64 - reinterpret_cast<uintptr_t>(s.buffer.data()) % 64) % 64);
    uint8_t* dst[4] = {s.pixels, nullptr, nullptr, nullptr};
    const int stride[4] = {s.rowBytes, 0, 0, 0};
    // The very conversion the compositing image reads 8-bit pictures through.
    s.converter.convert(frame, w, h, AV_PIX_FMT_BGRA, dst, stride, true);
}

bool RowFrame::render(const FrameRenderer& renderer, const CompositionInstruction& ins, double t,
                      const AVFrame* first, const AVFrame* second, AVFrame* out) {
    using namespace row_frame_impl;
    const int w = renderer.width(), h = renderer.height();
    if (!out || out->format != AV_PIX_FMT_YUV420P || out->width != w || out->height != h) return false;
    if (!plainSource(first, w, h)) return false;
    const auto lookA = renderer.pointwiseLook(ins.seg, t, w, h);
    if (!lookA) return false;
    const bool transition = ins.seg2 && ins.trackIds.size() >= 2 && second;
    double mixB = 0;  // the weight of the incoming picture
    std::optional<FrameRenderer::PointwiseLook> lookB;
    if (transition) {
        if (ins.transition.value_or("dissolve") != "dissolve" || !plainSource(second, w, h)) return false;
        lookB = renderer.pointwiseLook(*ins.seg2, t, w, h);
        if (!lookB) return false;
        const double p = Compositor::eased(Compositor::progress(ins, t));
        mixB = std::isfinite(p) ? std::clamp(p, 0.0, 1.0) : 0.0;
    }
    // The frame renderer's passes after the mix are the same for both segments.
    const ColorGradeFx* trackGrade = lookA->trackGrade;
    std::vector<OverlayImage> rasters;
    if (lookA->overlay) rasters = lookA->overlay->rasters(static_cast<int64_t>(std::round(t * 1000)));
    std::vector<Placed> placed;
    for (const OverlayImage& r : rasters) {
        if (r.image.isNull()) continue;
        const int shift = h - r.image.height();
        const cv::Rect box = (r.box + cv::Point(0, shift)) & cv::Rect(0, 0, std::min(w, r.image.width()), h);
        if (!box.empty()) placed.push_back({&r.image.mat(), blendModeNamed(r.mode), shift, box});
    }

    // Which pictures the frame reads: a dissolve at either end is one of them.
    const bool solo = !transition || mixB <= 0.0 || mixB >= 1.0;
    const bool soloIsB = transition && mixB >= 1.0;
    const AVFrame* oneFrame = soloIsB ? second : first;
    // Pictures the scaler can convert a band at a time are converted where the band is drawn.
    const bool bandOne = BandConverter::suits(oneFrame);
    const bool bandB = !solo && BandConverter::suits(second);
    Source& one = a_;
    if (!bandOne) unpack(one, oneFrame);
    if (!solo && !bandB) unpack(b_, second);
    const ColorGradeFx* soloGrade = soloIsB ? lookB->clipGrade : lookA->clipGrade;
    const float ka = static_cast<float>(1.0 - mixB), kb = static_cast<float>(mixB);

    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    const int bands = (ch + kBandPairs - 1) / kBandPairs;
    const int rowBytes = (w * 4 + 63) & ~63;
    cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& range) {
        // Encoded R, G, B planes of two rows, and the incoming picture's row.
        std::vector<float> planes(static_cast<size_t>(w) * 9);
        float* enc[2] = {planes.data(), planes.data() + 3 * static_cast<size_t>(w)};
        float* in = planes.data() + 6 * static_cast<size_t>(w);
        // Each thread's converted bands and scalers, kept from frame to frame.
        thread_local BandRows aRows, bRows;
        for (int band = range.start; band < range.end; ++band) {
            const int c0 = band * kBandPairs, c1 = std::min(ch, c0 + kBandPairs);
            const int y0 = 2 * c0, y1 = std::min(h, 2 * c1);
            if (bandOne) aRows.convert(oneFrame, y0, y1 - y0, rowBytes);
            if (bandB) bRows.convert(second, y0, y1 - y0, rowBytes);
            const auto rowA = [&](int y) {
                return bandOne ? aRows.pixels + static_cast<size_t>(y - y0) * rowBytes
                               : one.pixels + static_cast<size_t>(y) * one.rowBytes;
            };
            const auto rowB = [&](int y) {
                return bandB ? bRows.pixels + static_cast<size_t>(y - y0) * rowBytes
                             : b_.pixels + static_cast<size_t>(y) * b_.rowBytes;
            };
            for (int cy = c0; cy < c1; ++cy) {
                const int rowsHere = std::min(2, h - 2 * cy);
                for (int k = 0; k < rowsHere; ++k) {
                    const int y = 2 * cy + k;
                    float* R = enc[k];
                    float* G = R + w;
                    float* B = G + w;
                    const uint8_t* sa = rowA(y);
                    if (solo) {
                        encodedRow(sa, soloGrade, R, G, B, w);
                    } else {
                        // Mixed in linear light, as every mix of the pipeline.
                        float *R2 = in, *G2 = in + w, *B2 = in + 2 * w;
                        linearRow(sa, lookA->clipGrade, R, G, B, w);
                        linearRow(rowB(y), lookB->clipGrade, R2, G2, B2, w);
                        // Weights of its own: read through the capture, a store to a row
                        // could be a store to them, and the loop stayed scalar.
                        const float wa = ka, wb = kb;
                        for (int x = 0; x < w; ++x) {
                            R[x] = R[x] * wa + R2[x] * wb;
                            G[x] = G[x] * wa + G2[x] * wb;
                            B[x] = B[x] * wa + B2[x] * wb;
                        }
                        px::encodeRow(R, w);
                        px::encodeRow(G, w);
                        px::encodeRow(B, w);
                    }
                    if (trackGrade) gradeRows(*trackGrade, R, G, B, w);
                    if (!placed.empty()) overlayRow(placed, y, R, G, B);
                    lumaRow(R, G, B, out->data[0] + static_cast<ptrdiff_t>(y) * out->linesize[0], w);
                }
                uint8_t* U = out->data[1] + static_cast<ptrdiff_t>(cy) * out->linesize[1];
                uint8_t* V = out->data[2] + static_cast<ptrdiff_t>(cy) * out->linesize[2];
                // Whole blocks in one pass; a last odd row or column averages what it has.
                const int pairs = rowsHere == 2 ? w / 2 : 0;
                if (pairs) chromaPairs(enc[0], enc[1], U, V, w, pairs);
                for (int cx = pairs; cx < cw; ++cx) {
                    float r = 0, g = 0, b = 0;
                    int n = 0;
                    for (int k = 0; k < rowsHere; ++k)
                        for (int x = 2 * cx; x < std::min(w, 2 * cx + 2); ++x, ++n) {
                            r += enc[k][x], g += enc[k][w + x], b += enc[k][2 * w + x];
                        }
                    r /= n, g /= n, b /= n;
                    chromaOf(r, g, b, U + cx, V + cx);
                }
            }
        }
    });
    return true;
}

}  // namespace kalvio
