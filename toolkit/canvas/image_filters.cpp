/*
 * Blurs, grows, tints, masks and blends images by working on their scan lines directly.
 * gaussianBlur sends small sigmas to OpenCV in blurSmall and wider ones to blurTransparent, which
 * chooses between exact kernels and triple box passes for each axis; clamped edges go through an
 * enlarged copy. boxGaussianBlur is a separate route with its own float rounding and edge modes,
 * so the two need not give the same bytes. Scratch buffers are thread_local and only grow, so
 * their size says nothing about the current image and old pixels stay in them until overwritten.
 */
#include "toolkit/canvas/image_filters.h"

#include "toolkit/base/cpu.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tk {
namespace {

void ensureFormat(QImage& image) {
    if (image.format() != QImage::Format_ARGB32_Premultiplied && image.format() != QImage::Format_Alpha8)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Anything but Alpha8 counts as four channels, which holds once ensureFormat has run; call that
// first.
int channelsOf(const QImage& image) { return image.format() == QImage::Format_Alpha8 ? 1 : 4; }

// Scratch lines reused between calls: painting runs on one thread per
// renderer, and each thread keeps its own.

template <typename T>
T& grown(T& v, std::size_t n) {
    // Existing contents are kept, not cleared, and the vector may be longer than n. Callers must
    // write or clear what they read and carry their own length.
    if (v.size() < n) v.resize(n);
    return v;
}

// Row kernels over contiguous bytes; restrict lets them vectorise, and an
// AVX2 version (integer arithmetic, so the same results) is picked where the
// processor has it.
#define TK_ROW_BODY inline __attribute__((always_inline))
// Adds one weighted tap in 16.16 fixed point. Weights add up to about 65536, so a full sum is near
// 255 * 65536 plus the rounding half, far inside 32 bits.
TK_ROW_BODY void macRowBody(std::uint32_t* __restrict a, const std::uint8_t* __restrict src, std::uint32_t w,
                            std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) a[i] += w * src[i];
}
TK_ROW_BODY void addRowBody(std::uint32_t* __restrict s, const std::uint8_t* __restrict row, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) s[i] += row[i];
}
TK_ROW_BODY void narrowRowBody(std::uint8_t* __restrict out, const std::uint32_t* __restrict a, std::size_t n) {
    // The shift drops the 16 fraction bits; the cap keeps a sum of 256 or more from wrapping in
    // the cast.
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, a[i] >> 16));
}
// Moves each running sum one row on and then writes its rounded mean, with inv = 2^24 / window
// rounded down. A sum is at most 255 * window, so v * inv + 2^23 stays below 2^32. For a window of
// 3, inv is 5592405 and a sum of 765 gives 255. The subtraction cannot go below zero as long as
// the dropped row was added earlier.
TK_ROW_BODY void slideRowBody(std::uint32_t* __restrict s, const std::uint8_t* __restrict add,
                              const std::uint8_t* __restrict drop, std::uint8_t* __restrict out, std::uint32_t inv,
                              std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t v = s[i] + add[i] - drop[i];
        s[i] = v;
        out[i] = static_cast<std::uint8_t>((v * inv + (1u << 23)) >> 24);
    }
}
TK_AVX2_DISPATCH(macRow, macRowBody,
                 (std::uint32_t* __restrict a, const std::uint8_t* __restrict src, std::uint32_t w, std::size_t n),
                 (a, src, w, n))
TK_AVX2_DISPATCH(addRow, addRowBody, (std::uint32_t* __restrict s, const std::uint8_t* __restrict row, std::size_t n),
                 (s, row, n))
TK_AVX2_DISPATCH(narrowRow, narrowRowBody,
                 (std::uint8_t* __restrict out, const std::uint32_t* __restrict a, std::size_t n), (out, a, n))
TK_AVX2_DISPATCH(slideRow, slideRowBody,
                 (std::uint32_t* __restrict s, const std::uint8_t* __restrict add, const std::uint8_t* __restrict drop,
                  std::uint8_t* __restrict out, std::uint32_t inv, std::size_t n),
                 (s, add, drop, out, inv, n))

// One output row of a box pass from the running sums, then the sums moved one row on. The
// rounding is the float one the box blur has always had (product, then + 0.5, truncated), in
// separate steps, so both versions give the same bytes.
TK_ROW_BODY void boxOutSlideBody(std::uint8_t* __restrict out, std::uint32_t* __restrict s,
                                 const std::uint8_t* __restrict add, const std::uint8_t* __restrict drop, float inv,
                                 std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        // The output comes from the sum as it stands, before the move, so s must already hold the
        // full window around the first row when the first call is made. slideRow works the other
        // way round.
        const std::uint32_t v = s[i];
        out[i] = static_cast<std::uint8_t>(
            static_cast<std::int32_t>(static_cast<float>(static_cast<std::int32_t>(v)) * inv + 0.5f));
        s[i] = v + add[i] - drop[i];
    }
}
TK_AVX2_DISPATCH(boxOutSlide, boxOutSlideBody,
                 (std::uint8_t* __restrict out, std::uint32_t* __restrict s, const std::uint8_t* __restrict add,
                  const std::uint8_t* __restrict drop, float inv, std::size_t n),
                 (out, s, add, drop, inv, n))

// Exact Gaussian along rows, each through a zero-padded copy, into `tmp`.
void gaussRows(const std::uint8_t* base, int w, int h, std::ptrdiff_t bpl, int ch, const std::vector<std::uint32_t>& wts,
               int radius, std::uint8_t* tmp) {
    const std::size_t rowBytes = static_cast<std::size_t>(w) * ch;
    thread_local std::vector<std::uint8_t> ext;
    thread_local std::vector<std::uint32_t> acc;
    grown(ext, (static_cast<std::size_t>(w) + 2 * radius) * ch);
    grown(acc, rowBytes);
    // Clears the whole buffer, since an earlier, wider image may have left pixels where this row's
    // right padding lies. The copy for each row then overwrites the middle alone, so both paddings
    // stay zero.
    std::fill(ext.begin(), ext.end(), 0);
    const int taps = 2 * radius + 1;
    for (int y = 0; y < h; ++y) {
        std::memcpy(ext.data() + static_cast<std::size_t>(radius) * ch, base + y * bpl, rowBytes);
        std::uint32_t* a = acc.data();
        // 32768 is half of 65536, so the shift in narrowRow rounds to nearest and does not cut
        // off.
        std::fill(a, a + rowBytes, 32768u);
        for (int j = 0; j < taps; ++j) {
            const std::uint32_t wj = wts[j];
            // Shifting the source by j pixels lines up tap j for the whole row at once. At j =
            // radius the shift lands on the pixel itself.
            macRow(a, ext.data() + static_cast<std::size_t>(j) * ch, wj, rowBytes);
        }
        narrowRow(tmp + rowBytes * y, a, rowBytes);
    }
}

// Exact Gaussian down the columns of `src` (rows of rowBytes), whole rows at a time, into base.
void gaussColumns(const std::uint8_t* src, std::uint8_t* base, int w, int h, std::ptrdiff_t bpl, int ch,
                  const std::vector<std::uint32_t>& wts, int radius) {
    const std::size_t rowBytes = static_cast<std::size_t>(w) * ch;
    thread_local std::vector<std::uint32_t> acc;
    grown(acc, rowBytes);
    const int taps = 2 * radius + 1;
    for (int y = 0; y < h; ++y) {
        std::uint32_t* a = acc.data();
        std::fill(a, a + rowBytes, 32768u);
        for (int j = 0; j < taps; ++j) {
            const int yy = y - radius + j;
            // Skipping a row outside the image equals adding a transparent one. The remaining
            // weights are not scaled up, so edges fade.
            if (yy < 0 || yy >= h) continue;
            const std::uint32_t wj = wts[j];
            // Reads src while base is being written, so the two must not overlap; rows below still
            // need the values from before this pass.
            macRow(a, src + rowBytes * yy, wj, rowBytes);
        }
        narrowRow(base + y * bpl, a, rowBytes);
    }
}

// Holds 2 * radius + 1 weights scaled to a total of about 65536, with the centre at index radius.
struct GaussKernel {
    std::vector<std::uint32_t> weights;
    int radius = 0;
};

// Samples the curve out to 3 sigma, with a radius of at least 1, and divides by the total. For
// sigma 1 the radius is 3, the samples add up to about 2.506 and the centre weight is 65536 /
// 2.506, or 26152. sigma must not be 0, as it is a divisor.
GaussKernel gaussKernel(double sigma) {
    GaussKernel k;
    k.radius = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
    std::vector<double> f(2 * k.radius + 1);
    double total = 0;
    for (int i = -k.radius; i <= k.radius; ++i) total += f[i + k.radius] = std::exp(-(i * i) / (2 * sigma * sigma));
    k.weights.resize(f.size());
    for (std::size_t i = 0; i < f.size(); ++i) k.weights[i] = static_cast<std::uint32_t>(std::lround(f[i] / total * 65536));
    return k;
}

#if defined(__x86_64__)
// slideRow by hand: the rounded sums fit a byte, so the packs need no masks.
__attribute__((target("avx2"))) void slideRowAvx2x(std::uint32_t* s, const std::uint8_t* add, const std::uint8_t* drop,
                                                   std::uint8_t* out, std::uint32_t inv, std::size_t n) {
    const __m256i vinv = _mm256_set1_epi32(static_cast<int>(inv)), round = _mm256_set1_epi32(1 << 23);
    // The packs work in each 128-bit half, so 4-byte groups come out as the low halves of q[0] to
    // q[3], then their high halves. Taking groups 0, 4, 1, 5, 2, 6, 3, 7 puts low and high of each
    // q side by side again.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i q[4];
        for (int k = 0; k < 4; ++k) {
            // Eight bytes widen to eight 32-bit lanes, so the four rounds of k cover the 32 bytes
            // of one step.
            const __m256i a = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(add + i + 8 * k)));
            const __m256i d = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(drop + i + 8 * k)));
            const __m256i v = _mm256_sub_epi32(
                _mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 8 * k)), a), d);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(s + i + 8 * k), v);
            q[k] = _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(v, vinv), round), 24);
        }
        const __m256i b = _mm256_packus_epi16(_mm256_packs_epi32(q[0], q[1]), _mm256_packs_epi32(q[2], q[3]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_permutevar8x32_epi32(b, order));
    }
    // The bytes left after the last full 32 take the same integer steps, so the result does not
    // depend on where the vector part ends.
    for (; i < n; ++i) {
        const std::uint32_t v = s[i] + add[i] - drop[i];
        s[i] = v;
        out[i] = static_cast<std::uint8_t>((v * inv + (1u << 23)) >> 24);
    }
}
#endif

// Three boxes in succession down the columns. Columns are padded with zeros
// enough that what the first boxes spread beyond the ends is still there for
// the later ones, as with a true convolution over transparent surroundings.
void boxColumns(std::uint8_t* base, int w, int h, std::ptrdiff_t bpl, int ch, const std::array<int, 3>& radii) {
    const int pad = radii[0] + radii[1] + radii[2];
    const int ext = h + 2 * pad;
    const std::size_t rowBytes = static_cast<std::size_t>(w) * ch;
    thread_local std::vector<std::uint8_t> bufA, bufB;
    thread_local std::vector<std::uint32_t> sumBuf;
    thread_local std::vector<std::uint8_t> zeros;
    // This buffer is never written after it is filled, so a longer one left from an earlier call
    // is still all zeros.
    if (zeros.size() < rowBytes) zeros.assign(rowBytes, 0);
    const std::uint8_t* zero = zeros.data();
    grown(bufA, rowBytes * ext);
    grown(bufB, rowBytes * ext);
    grown(sumBuf, rowBytes);
    std::uint8_t* a = bufA.data();
    std::uint8_t* b = bufB.data();
    std::uint32_t* s = sumBuf.data();
    // Just the padding of the first source needs clearing: the middle is copied in next, and each
    // pass writes all ext rows of its target before that becomes a source.
    std::memset(a, 0, rowBytes * pad);
    std::memset(a + rowBytes * (pad + h), 0, rowBytes * pad);
    for (int y = 0; y < h; ++y) std::memcpy(a + rowBytes * (pad + y), base + y * bpl, rowBytes);
    [[maybe_unused]] const bool avx2 = cpuHasAvx2();
    for (int r : radii) {
        if (r <= 0) continue;
        const std::uint32_t inv = (1u << 24) / static_cast<std::uint32_t>(2 * r + 1);
        std::fill(s, s + rowBytes, 0u);
        // Sums rows 0 to r - 1, the window as it stands just before row 0. Step y then adds row y
        // + r and drops row y - r - 1: with r = 2 and y = 3, row 5 comes in, row 0 goes out and
        // rows 1 to 5 remain.
        for (int j = 0; j < std::min(r, ext); ++j) addRow(s, a + rowBytes * j, rowBytes);
        for (int y = 0; y < ext; ++y) {
            const int add = y + r, drop = y - r - 1;
            // Rows past either end of the padded column are read from the zero row, so the loop
            // needs no separate start and end parts.
            const std::uint8_t* addRowPtr = add < ext ? a + rowBytes * add : zero;
            const std::uint8_t* dropRowPtr = drop >= 0 ? a + rowBytes * drop : zero;
#if defined(__x86_64__)
            if (avx2) {
                slideRowAvx2x(s, addRowPtr, dropRowPtr, b + rowBytes * y, inv, rowBytes);
                continue;
            }
#endif
            slideRow(s, addRowPtr, dropRowPtr, b + rowBytes * y, inv, rowBytes);
        }
        // Leaves the newest result in a. A skipped radius swaps nothing, so a is right after any
        // number of passes.
        std::swap(a, b);
    }
    for (int y = 0; y < h; ++y) std::memcpy(base + y * bpl, a + rowBytes * (pad + y), rowBytes);
}

// dst (h rows of w pixels) = src (w rows of h pixels) transposed, in tiles.
template <typename P>
void transpose(const std::uint8_t* src, std::ptrdiff_t srcBpl, std::uint8_t* dst, std::ptrdiff_t dstBpl, int srcW,
               int srcH) {
    // Working in 32 x 32 tiles keeps the rows being written few at a time, which suits the cache
    // better than walking a full destination column for each source row.
    constexpr int kTile = 32;
    for (int y0 = 0; y0 < srcH; y0 += kTile)
        for (int x0 = 0; x0 < srcW; x0 += kTile) {
            const int y1 = std::min(srcH, y0 + kTile), x1 = std::min(srcW, x0 + kTile);
            for (int y = y0; y < y1; ++y) {
                const P* s = reinterpret_cast<const P*>(src + y * srcBpl);
                // Source pixel (x, y) goes to row x, column y. P is as wide as a pixel, so the
                // channels of one pixel move together.
                for (int x = x0; x < x1; ++x) reinterpret_cast<P*>(dst + x * dstBpl)[y] = s[x];
            }
        }
}

// Rows blurred as the columns of the transposed image, so the running sums
// run over whole rows of memory.
void boxRowsTransposed(std::uint8_t* base, int w, int h, std::ptrdiff_t bpl, int ch, const std::array<int, 3>& radii) {
    thread_local std::vector<std::uint8_t> t;
    const std::ptrdiff_t tbpl = static_cast<std::ptrdiff_t>(h) * ch;
    grown(t, static_cast<std::size_t>(tbpl) * w);
    std::uint8_t* tp = t.data();
    if (ch == 4) transpose<std::uint32_t>(base, bpl, tp, tbpl, w, h);
    else transpose<std::uint8_t>(base, bpl, tp, tbpl, w, h);
    // Width and height change places here: each of the w original columns is now a row of h
    // pixels. The second transpose swaps them back.
    boxColumns(tp, h, w, tbpl, ch, radii);
    if (ch == 4) transpose<std::uint32_t>(tp, tbpl, base, bpl, h, w);
    else transpose<std::uint8_t>(tp, tbpl, base, bpl, h, w);
}

#if defined(__x86_64__)
// The three boxes along rows, two rows at a time with a pixel of each in the two halves of
// an AVX2 register, each row padded with transparency as the columns are: the same sums and
// rounding as the columns' passes over the transposed image, without the two transposes.
__attribute__((target("avx2"))) void boxRowPairsAvx2(std::uint8_t* base, int w, int h, std::ptrdiff_t bpl,
                                                     const std::array<int, 3>& radii) {
    const int pad = radii[0] + radii[1] + radii[2];
    const int ext = w + 2 * pad;
    thread_local std::vector<std::uint64_t> bufA, bufB;
    // Zeros on both sides past the reach of the widest box, so the sums need no tests.
    const int margin = std::max({radii[0], radii[1], radii[2]}) + 1;
    const std::size_t total = static_cast<std::size_t>(ext) + 2 * margin;
    grown(bufA, total);
    grown(bufB, total);
    const __m256i round = _mm256_set1_epi32(1 << 23);
    for (int y = 0; y + 1 < h; y += 2) {
        auto* row0 = reinterpret_cast<std::uint32_t*>(base + y * bpl);
        auto* row1 = reinterpret_cast<std::uint32_t*>(base + (y + 1) * bpl);
        // Both buffers are cleared in full for each pair. A pass writes just the ext entries
        // between the margins, and the margins of either buffer are read once it becomes the
        // source.
        std::fill(bufA.begin(), bufA.begin() + static_cast<std::ptrdiff_t>(total), 0);
        std::fill(bufB.begin(), bufB.begin() + static_cast<std::ptrdiff_t>(total), 0);
        std::uint64_t* a = bufA.data() + margin;
        std::uint64_t* b = bufB.data() + margin;
        // The first row's pixel takes the low 32 bits and the second's the high ones. Widening the
        // eight bytes then puts one row in each half of the register, and both share every later
        // step.
        for (int i = 0; i < w; ++i) a[pad + i] = row0[i] | static_cast<std::uint64_t>(row1[i]) << 32;
        for (int r : radii) {
            if (r <= 0) continue;
            const __m256i inv = _mm256_set1_epi32(static_cast<int>((1u << 24) / static_cast<std::uint32_t>(2 * r + 1)));
#define TK_PAIR_AT(i) _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + (i))))
            __m256i sum = _mm256_setzero_si256();
            // The same starting window as in boxColumns: entries 0 to r - 1, before the first step
            // brings in entry r.
            for (int j = 0; j < r; ++j) sum = _mm256_add_epi32(sum, TK_PAIR_AT(j));
            for (int i = 0; i < ext; ++i) {
                // The lowest read is entry -r - 1 and the highest ext - 1 + r. The margin of the
                // largest radius plus 1 covers both.
                sum = _mm256_sub_epi32(_mm256_add_epi32(sum, TK_PAIR_AT(i + r)), TK_PAIR_AT(i - r - 1));
                __m256i q = _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(sum, inv), round), 24);
                q = _mm256_packs_epi32(q, q);
                q = _mm256_packus_epi16(q, q);
                // After the packs, the lowest 4 bytes of each half hold that row's finished pixel;
                // they are joined into one 64-bit entry again for the next box.
                b[i] = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm256_castsi256_si128(q))) |
                       static_cast<std::uint64_t>(static_cast<std::uint32_t>(
                           _mm_cvtsi128_si32(_mm256_extracti128_si256(q, 1))))
                           << 32;
            }
#undef TK_PAIR_AT
            std::swap(a, b);
        }
        for (int i = 0; i < w; ++i) {
            row0[i] = static_cast<std::uint32_t>(a[pad + i]);
            row1[i] = static_cast<std::uint32_t>(a[pad + i] >> 32);
        }
    }
}
#endif


// Radii of three boxes whose succession has the variance of the Gaussian.
std::array<int, 3> boxRadii(double sigma) {
    const int n = 3;
    // A box of width d has variance (d * d - 1) / 12, so this is the width at which three equal
    // boxes reach sigma squared. It is rarely a whole odd number, so two neighbouring odd widths
    // are mixed.
    const double ideal = std::sqrt(12.0 * sigma * sigma / n + 1);
    int wl = static_cast<int>(std::floor(ideal));
    // An odd width has a centre pixel, so the blur does not shift the picture.
    if (wl % 2 == 0) --wl;
    const int wu = wl + 2;
    const double mIdeal = (12.0 * sigma * sigma - n * wl * wl - 4.0 * n * wl - 3.0 * n) / (-4.0 * wl - 4);
    const int m = static_cast<int>(std::lround(mIdeal));
    std::array<int, 3> r{};
    // The first m boxes take the narrower width. For sigma 4 the ideal is 8.06, which gives widths
    // 7 and 9, m = 2 and radii 3, 3, 4. Small sigmas give width 1 and so radius 0, which callers
    // skip.
    for (int i = 0; i < n; ++i) r[i] = ((i < m ? wl : wu) - 1) / 2;
    return r;
}

}  // namespace

namespace {

// Small kernels are exact; wider ones take three box passes, whose error against the true
// curve stays within about one level. Pixels beyond the edges count as transparent.
void blurTransparent(std::uint8_t* base, int w, int h, std::ptrdiff_t bpl, int ch, double sigmaX, double sigmaY) {
    // An axis with a sigma of 0.05 or less is left alone. Each other axis picks its own method, so
    // sigmaX 2 with sigmaY 8 runs exact rows followed by boxed columns.
    const bool rows = sigmaX > 0.05, cols = sigmaY > 0.05;
    const std::size_t rowBytes = static_cast<std::size_t>(w) * ch;
    thread_local std::vector<std::uint8_t> tmp;
    if (rows) {
        if (sigmaX <= 3.0) {
            const GaussKernel k = gaussKernel(sigmaX);
            grown(tmp, rowBytes * h);
            gaussRows(base, w, h, bpl, ch, k.weights, k.radius, tmp.data());
            if (cols && sigmaY <= 3.0) {
                // Columns straight from the row pass, as one exact blur does.
                const GaussKernel kc = sigmaY == sigmaX ? k : gaussKernel(sigmaY);
                gaussColumns(tmp.data(), base, w, h, bpl, ch, kc.weights, kc.radius);
                return;
            }
            // gaussRows leaves its result in tmp, so it has to return to base before the column
            // step, which starts from there.
            for (int y = 0; y < h; ++y) std::memcpy(base + y * bpl, tmp.data() + rowBytes * y, rowBytes);
        } else {
#if defined(__x86_64__)
            if (ch == 4 && h >= 2 && cpuHasAvx2()) {
                // Pairs of rows; an odd last row goes the transposed way on its own.
                boxRowPairsAvx2(base, w, h, bpl, boxRadii(sigmaX));
                if (h % 2) boxRowsTransposed(base + (h - 1) * bpl, w, 1, bpl, ch, boxRadii(sigmaX));
            } else
#endif
                boxRowsTransposed(base, w, h, bpl, ch, boxRadii(sigmaX));
        }
    }
    if (!cols) return;
    if (sigmaY <= 3.0) {
        const GaussKernel k = gaussKernel(sigmaY);
        grown(tmp, rowBytes * h);
        // gaussColumns writes base while reading its source, so it needs a copy. The copy is
        // packed without the padding at line ends, which is why it goes row by row.
        for (int y = 0; y < h; ++y) std::memcpy(tmp.data() + rowBytes * y, base + y * bpl, rowBytes);
        gaussColumns(tmp.data(), base, w, h, bpl, ch, k.weights, k.radius);
    } else {
        boxColumns(base, w, h, bpl, ch, boxRadii(sigmaY));
    }
}

// Up to this sigma kernels are exact; wider ones take three box passes.
constexpr double kExactUpTo = 3.0;

// Exact kernels of the same reach (3 sigma, rounded up) through OpenCV's fixed-point
// separable filter, which outruns ours at these sizes; its border modes are the edge modes.
void blurSmall(QImage& image, int ch, double sigmaX, double sigmaY, BlurEdge edge) {
    // A sigma of 2 gives 2 * 6 + 1 = 13 taps, and an axis that is not blurred gives 1. The count
    // is always odd, which OpenCV requires.
    auto taps = [](double sigma) { return sigma > 0.05 ? 2 * std::max(1, static_cast<int>(std::ceil(3 * sigma))) + 1 : 1; };
    // The matrix wraps the image's own memory, so the filters write straight into the picture.
    // bits() first gives the image its own copy if its data is shared.
    cv::Mat m(image.height(), image.width(), ch == 4 ? CV_8UC4 : CV_8UC1, image.bits(),
              static_cast<std::size_t>(image.bytesPerLine()));
    // OpenCV's constant border is zero unless told otherwise, which here means transparent.
    const int border = edge == BlurEdge::clamp ? cv::BORDER_REPLICATE : cv::BORDER_CONSTANT;
    if (sigmaX > 0.05 && sigmaY > 0.05) {
        cv::GaussianBlur(m, m, cv::Size(taps(sigmaX), taps(sigmaY)), sigmaX, sigmaY, border);
        return;
    }
    // Along one axis OpenCV's fixed-point kernel strays by more than a level; a float
    // kernel keeps the exact curve.
    const cv::Mat one = cv::Mat::ones(1, 1, CV_32F);
    const bool alongRows = sigmaX > 0.05;
    const double sigma = alongRows ? sigmaX : sigmaY;
    const cv::Mat k = cv::getGaussianKernel(taps(sigma), sigma, CV_32F);
    // The 1 x 1 kernel of ones leaves the other axis as it is, and the depth of -1 keeps the
    // result in 8 bits.
    cv::sepFilter2D(m, m, -1, alongRows ? k : one, alongRows ? one : k, cv::Point(-1, -1), 0, border);
}

}  // namespace

void gaussianBlur(QImage& image, double sigma) { gaussianBlur(image, sigma, sigma, BlurEdge::transparent); }

void gaussianBlur(QImage& image, double sigmaX, double sigmaY, BlurEdge edge) {
    // The negated tests also return on NaN. Returning before ensureFormat means an image that
    // needs no blur keeps its format.
    if (!(sigmaX > 0.05) && !(sigmaY > 0.05)) return;
    if (image.isNull()) return;
    ensureFormat(image);
    const int ch = channelsOf(image);
    const int w = image.width(), h = image.height();
    // Both axes must be small to take this way. One wide axis sends both to the code below, where
    // the small one still gets an exact kernel.
    if (!(sigmaX > kExactUpTo) && !(sigmaY > kExactUpTo)) {
        blurSmall(image, ch, sigmaX, sigmaY, edge);
        return;
    }
    if (edge == BlurEdge::transparent) {
        blurTransparent(image.bits(), w, h, image.bytesPerLine(), ch, sigmaX, sigmaY);
        return;
    }
    // Clamped edges: blur a copy whose border repeats the edge pixels further than the kernel
    // reaches, then keep the middle.
    const int mx = sigmaX > 0.05 ? static_cast<int>(std::ceil(3 * sigmaX)) + 2 : 0;
    const int my = sigmaY > 0.05 ? static_cast<int>(std::ceil(3 * sigmaY)) + 2 : 0;
    // In scratch kept by the thread: a fresh picture this size would fault in every page again.
    thread_local std::vector<std::uint8_t> extBytes;
    const int extW = w + 2 * mx, extH = h + 2 * my;
    // QImage needs scan lines aligned to 4 bytes: an Alpha8 line of 29 pixels is rounded up to 32.
    const std::ptrdiff_t extBpl = (static_cast<std::ptrdiff_t>(extW) * ch + 3) & ~std::ptrdiff_t(3);
    grown(extBytes, static_cast<std::size_t>(extBpl) * extH);
    // This image only borrows extBytes. The buffer must not be resized while ext is in use.
    QImage ext(extBytes.data(), extW, extH, extBpl, image.format());
    const std::size_t px = static_cast<std::size_t>(ch);
    for (int y = 0; y < ext.height(); ++y) {
        // Rows above and below the picture repeat its first and last row through the clamp; the
        // two short loops do the same for the left and right pixel.
        const std::uint8_t* src = image.constScanLine(std::clamp(y - my, 0, h - 1));
        std::uint8_t* dst = ext.scanLine(y);
        for (int x = 0; x < mx; ++x) std::memcpy(dst + x * px, src, px);
        std::memcpy(dst + mx * px, src, w * px);
        for (int x = 0; x < mx; ++x) std::memcpy(dst + (mx + w + x) * px, src + (w - 1) * px, px);
    }
    blurTransparent(ext.bits(), ext.width(), ext.height(), ext.bytesPerLine(), ch, sigmaX, sigmaY);
    for (int y = 0; y < h; ++y) std::memcpy(image.scanLine(y), ext.constScanLine(y + my) + mx * px, w * px);
}

namespace {

// Mirrors an index into 0..n-1 with the edge pixel repeated, at any distance. For n = 4, -1 gives
// 0, -2 gives 1, 4 gives 3 and 5 gives 2. The remainder of a negative number is negative in C++,
// hence the added period.
int reflect(int i, int n) {
    if (n == 1) return 0;
    const int period = 2 * n;
    i %= period;
    if (i < 0) i += period;
    return i < n ? i : period - 1 - i;
}

#if defined(__x86_64__)
// Two rows at once, a pixel of each side by side in the two halves of the register: the
// running sum is a chain from pixel to pixel, so rows are what there is to run in parallel.
__attribute__((target("avx2"))) void boxRowPairAvx2(std::uint32_t* row0, std::uint32_t* row1, int w, int r,
                                                    BoxEdge edge, std::uint64_t* pair) {
    const int window = 2 * r + 1;
    std::uint64_t* e = pair + r;  // e[i] is pixel i of both rows, for i in [-r, w + r]
    // Both rows are copied out before any pixel is written back, and the mirrored edges below read
    // from this copy, so it has to be filled first.
    for (int i = 0; i < w; ++i) e[i] = row0[i] | static_cast<std::uint64_t>(row1[i]) << 32;
    for (int i = -r; i < 0; ++i) e[i] = edge == BoxEdge::mirror ? e[reflect(i, w)] : 0;
    // One entry more than the radius, because the move after the last pixel still reads pair[w + 2
    // * r]. That sum is never used, but the read must stay within filled entries.
    for (int i = w; i <= w + r; ++i) e[i] = edge == BoxEdge::mirror ? e[reflect(i, w)] : 0;
    const __m256 vinv = _mm256_set1_ps(1.0f / static_cast<float>(window)), half = _mm256_set1_ps(0.5f);
    __m256i sum = _mm256_setzero_si256();
    // Covers pair[0] to pair[2 * r], the full window around pixel 0. From here each step writes
    // first and moves the window afterwards.
    for (int i = 0; i < window; ++i)
        sum = _mm256_add_epi32(sum, _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pair + i))));
    for (int i = 0; i < w; ++i) {
        // Adding a half and truncating rounds to nearest, in the same separate steps as the scalar
        // code, so single and paired rows agree.
        __m256i q = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(sum), vinv), half));
        q = _mm256_packs_epi32(q, q);
        q = _mm256_packus_epi16(q, q);
        row0[i] = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm256_castsi256_si128(q)));
        row1[i] = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm256_extracti128_si256(q, 1)));
        const __m256i add = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pair + i + window)));
        const __m256i drop = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pair + i)));
        sum = _mm256_sub_epi32(_mm256_add_epi32(sum, add), drop);
    }
}
#endif

// boxOutSlide by hand: the sums are known to round into 0..255, so the packs need no masks.
__attribute__((target("avx2"))) void boxOutSlideAvx2x(std::uint8_t* out, std::uint32_t* s, const std::uint8_t* add,
                                                      const std::uint8_t* drop, float inv, std::size_t n) {
    const __m256 vinv = _mm256_set1_ps(inv), half = _mm256_set1_ps(0.5f);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i v[4], q[4];
        for (int k = 0; k < 4; ++k) {
            // The old sum is kept in v[k], as the output needs it from before the move that the
            // store below makes.
            v[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 8 * k));
            q[k] = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(v[k]), vinv), half));
            const __m256i a = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(add + i + 8 * k)));
            const __m256i d = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(drop + i + 8 * k)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(s + i + 8 * k), _mm256_sub_epi32(_mm256_add_epi32(v[k], a), d));
        }
        // packs work within 128-bit halves: the bytes come out in the order 0 2 1 3 of 4-byte
        // groups per half, put back by one permute.
        const __m256i w01 = _mm256_packs_epi32(q[0], q[1]), w23 = _mm256_packs_epi32(q[2], q[3]);
        const __m256i b = _mm256_packus_epi16(w01, w23);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_permutevar8x32_epi32(b, order));
    }
    // Scalar tail for the last n % 32 bytes, with the same float steps as above.
    for (; i < n; ++i) {
        const std::uint32_t v = s[i];
        out[i] = static_cast<std::uint8_t>(
            static_cast<std::int32_t>(static_cast<float>(static_cast<std::int32_t>(v)) * inv + 0.5f));
        s[i] = v + add[i] - drop[i];
    }
}

// A box of radius r along each row, in place, through a copy of the row with its edges.
void boxRowsInPlace(std::uint8_t* base, int w, int h, std::ptrdiff_t bpl, int r, BoxEdge edge) {
    thread_local std::vector<std::uint32_t> ext;
    const int window = 2 * r + 1;
    grown(ext, static_cast<std::size_t>(w) + 2 * r + 1);
    const float inv = 1.0f / static_cast<float>(window);
    int y = 0;
#if defined(__x86_64__)
    if (cpuHasAvx2()) {
        thread_local std::vector<std::uint64_t> pair;
        grown(pair, static_cast<std::size_t>(w) + 2 * r + 1);
        // Leaves y at the odd last row, if there is one, for the loop below. Without AVX2 y is
        // still 0 and that loop does all rows.
        for (; y + 1 < h; y += 2)
            boxRowPairAvx2(reinterpret_cast<std::uint32_t*>(base + y * bpl),
                           reinterpret_cast<std::uint32_t*>(base + (y + 1) * bpl), w, r, edge, pair.data());
    }
#endif
    for (; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(base + y * bpl);
        std::uint32_t* e = ext.data() + r;  // e[i] is pixel i, for i in [-r, w + r]
        // The row is overwritten as the window moves along it, so all reads in the sums come from
        // this copy. The edges are filled before the first write, so they can still read row
        // itself.
        std::memcpy(e, row, static_cast<std::size_t>(w) * 4);
        for (int i = -r; i < 0; ++i) e[i] = edge == BoxEdge::mirror ? row[reflect(i, w)] : 0;
        for (int i = w; i <= w + r; ++i) e[i] = edge == BoxEdge::mirror ? row[reflect(i, w)] : 0;
        const std::uint32_t* in = ext.data();
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        const __m128 vinv = _mm_set1_ps(inv), half = _mm_set1_ps(0.5f);
        // Widens the four bytes of one pixel to four 32-bit lanes, so one register carries the
        // sums of all channels.
        auto unpack = [zero](std::uint32_t px) {
            return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(px)), zero), zero);
        };
        __m128i sum = zero;
        for (int i = 0; i < window; ++i) sum = _mm_add_epi32(sum, unpack(in[i]));
        for (int i = 0; i < w; ++i) {
            __m128i q = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(sum), vinv), half));
            q = _mm_packs_epi32(q, q);
            row[i] = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(q, q)));
            sum = _mm_sub_epi32(_mm_add_epi32(sum, unpack(in[i + window])), unpack(in[i]));
        }
#else
        std::uint32_t sum[4] = {0, 0, 0, 0};
        for (int i = 0; i < window; ++i)
            for (int c = 0; c < 4; ++c) sum[c] += (in[i] >> (8 * c)) & 255;
        for (int i = 0; i < w; ++i) {
            std::uint32_t out = 0;
            for (int c = 0; c < 4; ++c) {
                out |= static_cast<std::uint32_t>(static_cast<float>(sum[c]) * inv + 0.5f) << (8 * c);
                // The difference can be negative and then wraps as unsigned, but adding it wraps
                // back, since the true sum of a window is never below zero.
                sum[c] += ((in[i + window] >> (8 * c)) & 255) - ((in[i] >> (8 * c)) & 255);
            }
            row[i] = out;
        }
#endif
    }
}

// A box of radius r down the columns, whole rows at a time, from a copy of the image.
void boxColumnsRounded(std::uint8_t* base, int w, int h, std::ptrdiff_t bpl, int r, BoxEdge edge) {
    const std::size_t rowBytes = static_cast<std::size_t>(w) * 4;
    thread_local std::vector<std::uint8_t> copy, zeros;
    thread_local std::vector<std::uint32_t> sums;
    grown(copy, rowBytes * h);
    grown(sums, rowBytes);
    if (zeros.size() < rowBytes) zeros.assign(rowBytes, 0);
    for (int y = 0; y < h; ++y) std::memcpy(copy.data() + rowBytes * y, base + y * bpl, rowBytes);
    // Gives the row to read for any index, inside the picture or beyond it. The copy is needed
    // because base is overwritten from the top while later windows still reach back to those rows.
    auto rowAt = [&](int i) -> const std::uint8_t* {
        if (i >= 0 && i < h) return copy.data() + rowBytes * i;
        return edge == BoxEdge::mirror ? copy.data() + rowBytes * reflect(i, h) : zeros.data();
    };
    std::uint32_t* s = sums.data();
    std::fill(s, s + rowBytes, 0u);
    // Builds the window around row 0 in full, as boxOutSlide expects. After row y, row y + r + 1
    // comes in and row y - r goes out: with r = 2, row 3 replaces row -2 after the first output.
    for (int i = -r; i <= r; ++i) addRow(s, rowAt(i), rowBytes);
    const float inv = 1.0f / static_cast<float>(2 * r + 1);
#if defined(__x86_64__)
    if (cpuHasAvx2()) {
        for (int y = 0; y < h; ++y) boxOutSlideAvx2x(base + y * bpl, s, rowAt(y + r + 1), rowAt(y - r), inv, rowBytes);
        return;
    }
#endif
    for (int y = 0; y < h; ++y) boxOutSlide(base + y * bpl, s, rowAt(y + r + 1), rowAt(y - r), inv, rowBytes);
}

}  // namespace

void boxGaussianBlur(QImage& image, double sigma, BoxEdge edge) {
    if (image.isNull() || !(sigma > 0.3)) return;
    // Alpha8 is converted too, unlike in gaussianBlur, because the box passes below read four
    // bytes per pixel.
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = image.width(), h = image.height();
    // Past a few times the picture's size the result no longer changes, but the sums and
    // edge copies would keep growing with the radius.
    sigma = std::min(sigma, 2.0 * std::max(w, h));
    std::uint8_t* base = image.bits();
    const std::ptrdiff_t bpl = image.bytesPerLine();
    // Each pass rounds to bytes, so the order of radii and of rows before columns is part of the
    // exact result. With a radius of 0 the box would be one pixel wide and change nothing.
    for (int r : boxRadii(sigma)) {
        if (r <= 0) continue;
        boxRowsInPlace(base, w, h, bpl, r, edge);
        boxColumnsRounded(base, w, h, bpl, r, edge);
    }
}

// Replaces each byte by the maximum within r pixels on both axes, so a single dot grows to a
// square of side 2 * r + 1. The radius is rounded first: 0.4 does nothing and 1.5 acts as 2.
// Channels are treated apart, but as no premultiplied colour exceeds its alpha, the largest colour
// cannot exceed the largest alpha either. The work grows with the radius.
void dilate(QImage& image, double radius) {
    const int r = static_cast<int>(std::lround(radius));
    if (r <= 0 || image.isNull()) return;
    ensureFormat(image);
    const int ch = channelsOf(image);
    const int w = image.width(), h = image.height();
    std::uint8_t* base = image.bits();
    const std::ptrdiff_t bpl = image.bytesPerLine();
    const std::size_t rowBytes = static_cast<std::size_t>(w) * ch;
    // Rows through a zero-padded copy, then columns a whole row at a time;
    // both passes are byte-wise maxima over contiguous memory.
    thread_local std::vector<std::uint8_t> ext, tmp;
    grown(ext, (static_cast<std::size_t>(w) + 2 * r) * ch);
    grown(tmp, rowBytes * h);
    std::fill(ext.begin(), ext.end(), 0);
    for (int y = 0; y < h; ++y) {
        std::memcpy(ext.data() + static_cast<std::size_t>(r) * ch, base + y * bpl, rowBytes);
        std::uint8_t* out = tmp.data() + rowBytes * y;
        // Starts from the leftmost neighbour, offset 0 in the padded row; offsets 1 to 2 * r then
        // bring in the rest, with r being the pixel itself.
        std::memcpy(out, ext.data(), rowBytes);
        for (int j = 1; j <= 2 * r; ++j) {
            const std::uint8_t* src = ext.data() + static_cast<std::size_t>(j) * ch;
            for (std::size_t i = 0; i < rowBytes; ++i) out[i] = std::max(out[i], src[i]);
        }
    }
    for (int y = 0; y < h; ++y) {
        std::uint8_t* out = base + y * bpl;
        // The window is cut to the picture here instead of padded. Transparent rows are zero and
        // could not raise a maximum.
        const int lo = std::max(0, y - r), hi = std::min(h - 1, y + r);
        std::memcpy(out, tmp.data() + rowBytes * lo, rowBytes);
        for (int yy = lo + 1; yy <= hi; ++yy) {
            const std::uint8_t* src = tmp.data() + rowBytes * yy;
            for (std::size_t i = 0; i < rowBytes; ++i) out[i] = std::max(out[i], src[i]);
        }
    }
}

// Keeps the shape and drops the old colours: the new pixel is argb with its alpha scaled by the
// pixel's own. argb is not premultiplied, so its colours are multiplied by the combined alpha.
void tintThroughAlpha(QImage& image, std::uint32_t argb) {
    if (image.isNull()) return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const std::uint32_t ca = argb >> 24, cr = (argb >> 16) & 255, cg = (argb >> 8) & 255, cb = argb & 255;
    for (int y = 0; y < image.height(); ++y) {
        auto* p = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Adding 127 before dividing by 255 rounds to nearest. An alpha of 128 under a colour
            // alpha of 128 gives (16384 + 127) / 255 = 64, and a red of 200 is then stored as
            // (12800 + 127) / 255 = 50.
            const std::uint32_t a = ((p[x] >> 24) * ca + 127) / 255;
            p[x] = (a << 24) | (((cr * a + 127) / 255) << 16) | (((cg * a + 127) / 255) << 8) | ((cb * a + 127) / 255);
        }
    }
}

// Overwrites dst and does not blend with it: where the mask is 0, lut[0] is 0 and the pixel turns
// fully transparent. A size mismatch or a mask in another format leaves dst untouched, without an
// error.
void paintAlpha(QImage& dst, const QImage& alpha, std::uint32_t argb) {
    if (dst.size() != alpha.size() || alpha.format() != QImage::Format_Alpha8) return;
    if (dst.format() != QImage::Format_ARGB32_Premultiplied) dst = dst.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const std::uint32_t ca = argb >> 24, cr = (argb >> 16) & 255, cg = (argb >> 8) & 255, cb = argb & 255;
    // The colour premultiplied at every alpha level, once.
    std::array<std::uint32_t, 256> lut;
    for (std::uint32_t v = 0; v < 256; ++v) {
        const std::uint32_t a = (v * ca + 127) / 255;
        lut[v] = (a << 24) | (((cr * a + 127) / 255) << 16) | (((cg * a + 127) / 255) << 8) | ((cb * a + 127) / 255);
    }
    for (int y = 0; y < dst.height(); ++y) {
        auto* d = reinterpret_cast<std::uint32_t*>(dst.scanLine(y));
        const std::uint8_t* m = alpha.constScanLine(y);
        for (int x = 0; x < dst.width(); ++x) d[x] = lut[m[x]];
    }
}

// Scales all four bytes of a pixel by the same mask alpha, which keeps it premultiplied. When the
// sizes differ the image stays as it was.
void multiplyByMask(QImage& image, const QImage& mask, bool invert) {
    if (image.isNull() || mask.size() != image.size()) return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const bool alpha8 = mask.format() == QImage::Format_Alpha8;
    for (int y = 0; y < image.height(); ++y) {
        auto* p = reinterpret_cast<std::uint8_t*>(image.scanLine(y));
        const std::uint8_t* m = mask.constScanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            // A mask that is not Alpha8 is read as 32-bit pixels with alpha in the top byte, so
            // callers must pass such a format.
            std::uint32_t a = alpha8 ? m[x] : reinterpret_cast<const std::uint32_t*>(m)[x] >> 24;
            if (invert) a = 255 - a;
            // A byte of 200 under a mask value of 128 becomes (25600 + 127) / 255 = 100.
            for (int c = 0; c < 4; ++c) p[x * 4 + c] = static_cast<std::uint8_t>((p[x * 4 + c] * a + 127) / 255);
        }
    }
}

namespace {

struct Rgb {
    double r, g, b;
};
// The three weights add up to 1, so adding the same amount to each channel raises the result by
// exactly that amount; setLum relies on this.
double lum(Rgb c) { return 0.3 * c.r + 0.59 * c.g + 0.11 * c.b; }
// Pulls the channels towards their luminosity until the one out of range lands on 0 or 1, which
// leaves the luminosity itself unchanged. For {1.2, 0.5, 0.5} it is 0.71, the scale is 0.29 /
// 0.49, and the result is about {1, 0.586, 0.586}.
Rgb clipColor(Rgb c) {
    const double l = lum(c);
    const double n = std::min({c.r, c.g, c.b}), x = std::max({c.r, c.g, c.b});
    if (n < 0) c = {l + (c.r - l) * l / (l - n), l + (c.g - l) * l / (l - n), l + (c.b - l) * l / (l - n)};
    if (x > 1) c = {l + (c.r - l) * (1 - l) / (x - l), l + (c.g - l) * (1 - l) / (x - l), l + (c.b - l) * (1 - l) / (x - l)};
    return c;
}
// The shift may push a channel out of 0..1, so the result goes through clipColor.
Rgb setLum(Rgb c, double l) {
    const double d = l - lum(c);
    return clipColor({c.r + d, c.g + d, c.b + d});
}
double sat(Rgb c) { return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}); }
// Spreads the channels so that the lowest is 0 and the highest is s, with the middle one in
// proportion. {0.2, 0.5, 0.8} with s = 0.3 becomes {0, 0.15, 0.3}. A grey has no spread to scale
// and becomes black; setLum restores the brightness afterwards.
Rgb setSat(Rgb c, double s) {
    double* v[3] = {&c.r, &c.g, &c.b};
    // Sorting pointers finds the lowest, middle and highest while the values stay in their own
    // channels.
    std::sort(v, v + 3, [](double* a, double* b) { return *a < *b; });
    if (*v[2] > *v[0]) {
        *v[1] = (*v[1] - *v[0]) * s / (*v[2] - *v[0]);
        *v[2] = s;
    } else {
        *v[1] = *v[2] = 0;
    }
    *v[0] = 0;
    return c;
}

}  // namespace

void blendNonSeparable(QImage& dst, const QImage& src, QPoint at, NonSeparableMode mode, double opacity) {
    if (dst.isNull() || src.isNull()) return;
    if (dst.format() != QImage::Format_ARGB32_Premultiplied)
        dst = dst.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage s = src.format() == QImage::Format_ARGB32_Premultiplied
                         ? src
                         : src.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const double op = std::clamp(opacity, 0.0, 1.0);
    // Cuts the work to the overlap of both pictures. With at.x() = -5, x starts at 0 and reads
    // source column 5; without an overlap the loops do not run.
    const int x0 = std::max(0, at.x()), y0 = std::max(0, at.y());
    const int x1 = std::min(dst.width(), at.x() + s.width()), y1 = std::min(dst.height(), at.y() + s.height());
    for (int y = y0; y < y1; ++y) {
        auto* d = reinterpret_cast<std::uint32_t*>(dst.scanLine(y));
        const auto* sp = reinterpret_cast<const std::uint32_t*>(s.constScanLine(y - at.y()));
        for (int x = x0; x < x1; ++x) {
            const std::uint32_t sv = sp[x - at.x()];
            const double as = (sv >> 24) / 255.0 * op;
            // A source pixel that adds nothing leaves the destination bytes exactly as they are,
            // without a trip through rounding.
            if (as <= 0) continue;
            const std::uint32_t dv = d[x];
            const double ab = (dv >> 24) / 255.0;
            const double sa = (sv >> 24) / 255.0;
            // Divides by the pixel's own alpha, not by the one scaled with opacity, since opacity
            // must not change the colour. Alpha 0 would divide by zero and stands for black.
            const Rgb cs = sa > 0 ? Rgb{((sv >> 16) & 255) / 255.0 / sa, ((sv >> 8) & 255) / 255.0 / sa, (sv & 255) / 255.0 / sa}
                                  : Rgb{0, 0, 0};
            const Rgb cb = ab > 0 ? Rgb{((dv >> 16) & 255) / 255.0 / ab, ((dv >> 8) & 255) / 255.0 / ab, (dv & 255) / 255.0 / ab}
                                  : Rgb{0, 0, 0};
            Rgb mix{};
            switch (mode) {
                // The last setLum decides the brightness: hue, saturation and color take it from
                // the destination, luminosity from the source. Over a fully transparent
                // destination the mix has no effect, as its factor as * ab is 0.
                case NonSeparableMode::hue: mix = setLum(setSat(cs, sat(cb)), lum(cb)); break;
                case NonSeparableMode::saturation: mix = setLum(setSat(cb, sat(cs)), lum(cb)); break;
                case NonSeparableMode::color: mix = setLum(cs, lum(cb)); break;
                case NonSeparableMode::luminosity: mix = setLum(cb, lum(cs)); break;
            }
            // W3C compositing: co = cs·(1-ab)·as + B(cb,cs)·as·ab + cb·ab·(1-as), premultiplied.
            auto out = [&](double s1, double b1, double m1) {
                return std::clamp(as * (1 - ab) * s1 + as * ab * m1 + ab * (1 - as) * b1, 0.0, 1.0);
            };
            // Source-over alpha: 0.5 over 0.5 gives 0.75, stored as 191.
            const double ao = as + ab * (1 - as);
            const auto to8 = [](double v) { return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
            d[x] = (to8(ao) << 24) | (to8(out(cs.r, cb.r, mix.r)) << 16) | (to8(out(cs.g, cb.g, mix.g)) << 8) |
                   to8(out(cs.b, cb.b, mix.b));
        }
    }
}

}  // namespace tk
