#include "compositor/preview_rows.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include <immintrin.h>

#include <opencv2/core.hpp>

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/opt.h>
}

#include "compositor/compositor.h"
#include "compositor/grade_rows.h"
#include "effects/pixel_ops.h"
#include "grade/color_grade.h"
#include "media/engine_error.h"
#include "media/frame_converter.h"
#include "toolkit/base/cpu.h"

namespace kalvio {

namespace preview_rows_impl {
namespace {

// The compositing image's own levels: linear light of each 8-bit level, that
// encoded again as a grade reads it, and the 8-bit level of linear light in
// the steps its texture writer rounds to.
struct Levels {
    static constexpr int steps = 65536;
    static constexpr int bins = 4096;
    float linear[256];
    float encoded[256];
    uint8_t level[steps + 1];
    // The texture level of a graded (encoded) value, without decoding it: the
    // level of each bin's start, and where each level begins (`from[k]`, the
    // least value decoded and written as k or more). A bin is far narrower
    // than a level, so at most one step lies inside it.
    uint8_t binLevel[bins + 1];
    float from[257];
    int32_t binLevel32[bins + 1];  // the same, wide enough for a vector gather
    // Each level k starts within its offset |255 from[k] - (k - 1/2)| of the half-way point
    // below k / 255. `band[i]`: the largest offset of the starts of levels c and c + 1 for c
    // up to bandEnd[i], with room for rounding in v * 255 + 1/2: a value whose v * 255 + 1/2
    // lies farther than that from an integer is at the level that rounding gives.
    static constexpr int bandEnd[4] = {16, 32, 64, 256};
    float band[4];
    Levels() {
        for (int i = 0; i < 256; ++i) {
            linear[i] = srgbToLinear(static_cast<float>(i) / 255.f);
            encoded[i] = px::encode(linear[i]);
        }
        for (int i = 0; i <= steps; ++i)
            level[i] = static_cast<uint8_t>(std::lround(linearToSrgb(float(i) / steps) * 255.f));
        // Through the very decoding the compositing image's rows take (eight wide).
        auto written = [&](float v) {
            float row[8];
            std::fill(row, row + 8, v);
            px::decodeRow(row, 8);
            const float q = row[0] * steps + 0.5f;
            return level[static_cast<int>(q > 0.f ? (q < steps ? q : steps) : 0.f)];
        };
        const uint32_t one = std::bit_cast<uint32_t>(1.f);
        from[0] = -1.f;
        for (int k = 1; k <= 256; ++k) {
            // The least non-negative float written as k or more (past one: never).
            uint32_t lo = 0, hi = one + 1;
            while (lo < hi) {
                const uint32_t mid = lo + (hi - lo) / 2;
                if (written(std::bit_cast<float>(mid)) >= k) hi = mid;
                else lo = mid + 1;
            }
            from[k] = lo > one ? 2.f : std::bit_cast<float>(lo);
        }
        for (int i = 0; i <= bins; ++i) binLevel32[i] = binLevel[i] = written(static_cast<float>(i) / bins);
        auto offset = [&](int k) { return k < 1 || k > 255 ? 0.0 : std::fabs(255.0 * from[k] - (k - 0.5)); };
        for (int i = 0, c = 0; i < 4; ++i) {
            double widest = 0;
            for (; c < bandEnd[i]; ++c) widest = std::max({widest, offset(c), offset(c + 1)});
            band[i] = static_cast<float>(widest + 1e-4);
        }
    }
    uint8_t ofEncoded(float v) const {
        // One after the other, so they become min and max rather than branches (NaN: 0).
        v = 0.f < v ? v : 0.f;
        v = v < 1.f ? v : 1.f;
        const int k = binLevel[static_cast<int>(v * bins)];
        return static_cast<uint8_t>(k + (v >= from[k + 1]));
    }
};

const Levels& levels() {
    static const Levels l;
    return l;
}

// The size the compositing image reads the picture at.
std::pair<int, int> shownSize(const FrameRenderer& r, const SegmentPlacement& seg, double t, SourcePicture p) {
    if (p.shown) return {p.frame->width, p.frame->height};
    if (auto size = r.shrunkSize(seg, t, p.frame->width, p.frame->height)) return *size;
    return {p.frame->width, p.frame->height};
}

void decodeRows(float* R, float* G, float* B, int n) {
    px::decodeRow(R, n);
    px::decodeRow(G, n);
    px::decodeRow(B, n);
}

void encodeRows(float* R, float* G, float* B, int n) {
    px::encodeRow(R, n);
    px::encodeRow(G, n);
    px::encodeRow(B, n);
}

// Kept apart with unaliased pointers: byte stores in the loop otherwise make
// the compiler read every table and capture again for each pixel.
void encodedRow(const Levels& l, const uint8_t* __restrict s, float* __restrict R, float* __restrict G,
                float* __restrict B, int n) {
    const float* __restrict enc = l.encoded;
    for (int x = 0; x < n; ++x, s += 4) R[x] = enc[s[2]], G[x] = enc[s[1]], B[x] = enc[s[0]];
}

// Eight texture levels of graded values, as Levels::ofEncoded gives them.
__attribute__((target("avx2"))) inline __m256i levelsOf(const Levels& l, __m256 v) {
    v = _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(1.f));  // NaN: 0
    const __m256i bin = _mm256_cvttps_epi32(_mm256_mul_ps(v, _mm256_set1_ps(static_cast<float>(Levels::bins))));
    const __m256i k = _mm256_i32gather_epi32(l.binLevel32, bin, 4);
    const __m256 next = _mm256_i32gather_ps(l.from + 1, k, 4);
    // The comparison's all-ones is minus one.
    return _mm256_sub_epi32(k, _mm256_castps_si256(_mm256_cmp_ps(v, next, _CMP_GE_OQ)));
}

// The same, straight from v * 255 where no value of the eight lies near a level's start.
__attribute__((target("avx2"))) inline __m256i nearestLevelsOf(const Levels& l, __m256 v) {
    const __m256 clamped = _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(1.f));  // NaN: 0
    const __m256 x = _mm256_add_ps(_mm256_mul_ps(clamped, _mm256_set1_ps(255.f)), _mm256_set1_ps(0.5f));
    const __m256i c = _mm256_cvttps_epi32(x);
    const __m256 f = _mm256_sub_ps(x, _mm256_cvtepi32_ps(c));
    __m256 band = _mm256_set1_ps(l.band[3]);
    for (int i = 2; i >= 0; --i) {
        const __m256i below = _mm256_cmpgt_epi32(_mm256_set1_epi32(Levels::bandEnd[i]), c);
        band = _mm256_blendv_ps(band, _mm256_set1_ps(l.band[i]), _mm256_castsi256_ps(below));
    }
    const __m256 nearStart = _mm256_or_ps(_mm256_cmp_ps(f, band, _CMP_LT_OQ),
                                          _mm256_cmp_ps(f, _mm256_sub_ps(_mm256_set1_ps(1.f), band), _CMP_GT_OQ));
    if (_mm256_movemask_ps(nearStart)) return levelsOf(l, v);
    return c;
}

__attribute__((target("avx2"), noinline)) int writeEncodedAvx2(const Levels& l, const float* R, const float* G,
                                                              const float* B, uint8_t* d, int n, int r) {
    const int b = 2 - r;
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        const __m256i lr = nearestLevelsOf(l, _mm256_loadu_ps(R + x));
        const __m256i lg = nearestLevelsOf(l, _mm256_loadu_ps(G + x));
        const __m256i lb = nearestLevelsOf(l, _mm256_loadu_ps(B + x));
        __m256i px = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
        px = _mm256_or_si256(px, _mm256_sll_epi32(lr, _mm_cvtsi32_si128(8 * r)));
        px = _mm256_or_si256(px, _mm256_slli_epi32(lg, 8));
        px = _mm256_or_si256(px, _mm256_sll_epi32(lb, _mm_cvtsi32_si128(8 * b)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * x), px);
    }
    return x;
}

// Graded (encoded) rows into opaque texture pixels; `r` the red byte's place (0 or 2).
void writeEncoded(const Levels& l, const float* __restrict R, const float* __restrict G, const float* __restrict B,
                  uint8_t* __restrict d, int n, int r) {
    const int b = 2 - r;
    const int done = tk::cpuHasAvx2() ? writeEncodedAvx2(l, R, G, B, d, n, r) : 0;
    d += 4 * done;
    for (int x = done; x < n; ++x, d += 4) {
        d[r] = l.ofEncoded(R[x]);
        d[1] = l.ofEncoded(G[x]);
        d[b] = l.ofEncoded(B[x]);
        d[3] = 255;
    }
}

// Linear colour of one picture's row with its clip grade, as the compositing
// image holds it before the mix.
void linearRow(const uint8_t* s, const ColorGradeFx* fx, float* R, float* G, float* B, int n) {
    const Levels& l = levels();
    if (!fx) {
        for (int x = 0; x < n; ++x, s += 4) R[x] = l.linear[s[2]], G[x] = l.linear[s[1]], B[x] = l.linear[s[0]];
        return;
    }
    for (int x = 0; x < n; ++x, s += 4) R[x] = l.encoded[s[2]], G[x] = l.encoded[s[1]], B[x] = l.encoded[s[0]];
    gradeRows(*fx, R, G, B, n);
    decodeRows(R, G, B, n);
}

}  // namespace
}  // namespace preview_rows_impl

uint8_t textureLevel(float v) { return preview_rows_impl::levels().ofEncoded(v); }

void textureLevels(const float* v, uint8_t* out, int n) {
    std::vector<uint8_t> pixels(static_cast<size_t>(n) * 4);
    preview_rows_impl::writeEncoded(preview_rows_impl::levels(), v, v, v, pixels.data(), n, 2);
    for (int x = 0; x < n; ++x) out[x] = pixels[static_cast<size_t>(x) * 4 + 1];
}

bool opaqueEightBit(const AVFrame* f) {
    if (!f || f->width <= 0 || f->height <= 0) return false;
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
    if (!d || (d->flags & (AV_PIX_FMT_FLAG_ALPHA | AV_PIX_FMT_FLAG_HWACCEL))) return false;
    for (int i = 0; i < d->nb_components; ++i)
        if (d->comp[i].depth > 8) return false;
    return true;
}

SlicedScaler::SlicedScaler(int threads) : threads_(threads > 0 ? threads : std::max(1, av_cpu_count())) {}

const AVFrame* SlicedScaler::toBgra(const AVFrame* src, int w, int h) {
    if (w <= 0 || h <= 0) throw MediaError("Cannot convert frame format");
    if (!out_ || out_->width != w || out_->height != h) {
        out_ = av::makeFrame();
        out_->format = AV_PIX_FMT_BGRA;
        out_->width = w;
        out_->height = h;
        const int rc = av_frame_get_buffer(out_.get(), 64);
        if (rc < 0) throw MediaError("Cannot allocate frame", rc);
    }
    scale(src, out_.get());
    return out_.get();
}

void SlicedScaler::scale(const AVFrame* src, AVFrame* dst) {
    const int w = dst->width, h = dst->height;
    const AVPixFmtDescriptor* desc = src ? av_pix_fmt_desc_get(static_cast<AVPixelFormat>(src->format)) : nullptr;
    if (!desc || src->width <= 0 || src->height <= 0 || !src->data[0])
        throw MediaError("Cannot convert a frame without a picture");
    if (w <= 0 || h <= 0) throw MediaError("Cannot convert frame format");
    const Shape shape{src->width, src->height, src->format, w, h, swsColorspaceFor(src), isFullRange(src)};
    if (!sws_ || !(shape == shape_)) {
        sws_.reset();
        shape_ = {};
        // What the compositing image's converter picks for the same shape.
        const bool same = w == src->width && h == src->height;
        const bool down = w < src->width || h < src->height;
        int flags = same ? SWS_POINT : (down ? SWS_AREA : SWS_BICUBIC) | SWS_ACCURATE_RND;
        if (desc->flags & AV_PIX_FMT_FLAG_RGB) flags |= SWS_FULL_CHR_H_INP;
        av::SwsPtr sws(sws_alloc_context());
        if (!sws) throw std::bad_alloc();
        SwsContext* c = sws.get();
        av_opt_set_int(c, "srcw", src->width, 0);
        av_opt_set_int(c, "srch", src->height, 0);
        av_opt_set_int(c, "src_format", src->format, 0);
        av_opt_set_int(c, "dstw", w, 0);
        av_opt_set_int(c, "dsth", h, 0);
        av_opt_set_int(c, "dst_format", AV_PIX_FMT_BGRA, 0);
        av_opt_set_int(c, "sws_flags", flags, 0);
        av_opt_set_int(c, "threads", threads_, 0);
        if (sws_init_context(c, nullptr, nullptr) < 0) throw MediaError("Cannot convert frame format");
        const int* coefs = sws_getCoefficients(shape.colorspace);
        sws_setColorspaceDetails(c, coefs, shape.fullRange ? 1 : 0, coefs, 1, 0, 1 << 16, 1 << 16);
        sws_ = std::move(sws);
        shape_ = shape;
    }
    const int rc = sws_scale_frame(sws_.get(), dst, src);
    if (rc < 0) throw MediaError("Cannot convert frame format", rc);
}

bool PreviewRows::render(const FrameRenderer& renderer, const CompositionInstruction& ins, double t,
                         SourcePicture first, SourcePicture second, AVFrame* out) {
    using namespace preview_rows_impl;
    const int w = renderer.width(), h = renderer.height();
    if (!out || (out->format != AV_PIX_FMT_BGRA && out->format != AV_PIX_FMT_RGBA) || out->width != w ||
        out->height != h)
        return false;
    if (!first.frame || (!first.shown && !opaqueEightBit(first.frame))) return false;
    const auto [aw, ah] = shownSize(renderer, ins.seg, t, first);
    if (aw != w || ah != h) return false;
    const auto lookA = renderer.pointwiseLook(ins.seg, t, aw, ah);
    if (!lookA || lookA->overlay) return false;
    const bool transition = ins.seg2 && ins.trackIds.size() >= 2 && second.frame;
    double mixB = 0;  // the weight of the incoming picture
    std::optional<FrameRenderer::PointwiseLook> lookB;
    if (transition) {
        if (ins.transition.value_or("dissolve") != "dissolve" || (!second.shown && !opaqueEightBit(second.frame)))
            return false;
        const auto [bw, bh] = shownSize(renderer, *ins.seg2, t, second);
        if (bw != w || bh != h) return false;
        lookB = renderer.pointwiseLook(*ins.seg2, t, bw, bh);
        if (!lookB || lookB->overlay) return false;
        const double p = Compositor::eased(Compositor::progress(ins, t));
        mixB = std::isfinite(p) ? std::clamp(p, 0.0, 1.0) : 0.0;
    }
    // A dissolve at either end is a copy of one picture.
    const bool solo = !transition || mixB <= 0.0 || mixB >= 1.0;
    const bool soloIsB = transition && mixB >= 1.0;
    auto bgra = [&](SlicedScaler& scaler, SourcePicture p) { return p.shown ? p.frame : scaler.toBgra(p.frame, w, h); };
    const AVFrame* pa = bgra(a_, soloIsB ? second : first);
    const AVFrame* pb = solo ? nullptr : bgra(b_, second);
    const FrameRenderer::PointwiseLook& look = soloIsB ? *lookB : *lookA;
    // The track grade is the same for both pieces.
    const ColorGradeFx* trackGrade = look.trackGrade;
    const float ka = static_cast<float>(1.0 - mixB), kb = static_cast<float>(mixB);
    // The mix's alpha, which the compositing image divides by on the way out.
    const float alpha = solo ? 1.f : 1.f * ka + 1.f * kb;
    const float inv = 1.f / alpha;
    const uint8_t alphaLevel = static_cast<uint8_t>(std::clamp(alpha, 0.f, 1.f) * 255.f + 0.5f);
    const int r = out->format == AV_PIX_FMT_BGRA ? 2 : 0, b = 2 - r;

    cv::parallel_for_(cv::Range(0, h), [&](const cv::Range& rows) {
        thread_local std::vector<float> planes;
        planes.resize(static_cast<size_t>(w) * 6);
        float *R = planes.data(), *G = R + w, *B = G + w;
        float *R2 = B + w, *G2 = R2 + w, *B2 = G2 + w;
        const Levels& l = levels();
        for (int y = rows.start; y < rows.end; ++y) {
            const uint8_t* sa = pa->data[0] + static_cast<ptrdiff_t>(y) * pa->linesize[0];
            float outInv = Levels::steps;  // linear to the texture writer's steps
            if (solo) {
                if (trackGrade && !look.clipGrade) {
                    encodedRow(l, sa, R, G, B, w);
                } else {
                    linearRow(sa, look.clipGrade, R, G, B, w);
                    if (trackGrade) encodeRows(R, G, B, w);
                }
            } else {
                // Mixed in linear light, as every mix of the pipeline.
                linearRow(sa, lookA->clipGrade, R, G, B, w);
                linearRow(pb->data[0] + static_cast<ptrdiff_t>(y) * pb->linesize[0], lookB->clipGrade, R2, G2, B2, w);
                for (int x = 0; x < w; ++x) {
                    R[x] = R[x] * ka + R2[x] * kb;
                    G[x] = G[x] * ka + G2[x] * kb;
                    B[x] = B[x] * ka + B2[x] * kb;
                }
                if (trackGrade) {
                    for (int x = 0; x < w; ++x) R[x] *= inv, G[x] *= inv, B[x] *= inv;
                    encodeRows(R, G, B, w);
                } else {
                    outInv = Levels::steps / alpha;
                }
            }
            uint8_t* d = out->data[0] + static_cast<ptrdiff_t>(y) * out->linesize[0];
            if (trackGrade) {
                gradeRows(*trackGrade, R, G, B, w);
                writeEncoded(l, R, G, B, d, w, r);
                continue;
            }
            auto level = [&](float c) {
                const float v = c * outInv + 0.5f;
                return l.level[static_cast<int>(v > 0.f ? (v < Levels::steps ? v : Levels::steps) : 0.f)];
            };
            for (int x = 0; x < w; ++x, d += 4) {
                d[r] = level(R[x]);
                d[1] = level(G[x]);
                d[b] = level(B[x]);
                d[3] = alphaLevel;
            }
        }
    });
    return true;
}

}  // namespace kalvio
