/*
 * Grades rows of colour planes in place, choosing the loop by what the grade holds. A matrix alone
 * runs through a vectorised row function, no matrix and no cube leaves only the clamp, and a grade
 * with a cube goes pixel by pixel through encodedPixel().
 */
#include "compositor/grade_rows.h"

#include "grade/color_grade.h"
#include "toolkit/base/cpu.h"

namespace kalvio {

namespace grade_rows_impl {
namespace {

inline float clamp01(float v) { return v < 0.f ? 0.f : (v > 1.f ? 1.f : v); }

// A grade of nothing but a matrix: encodedPixel() lane by lane (no contraction into fused
// multiply-adds), so the AVX2 and the baseline build give the same values.
inline __attribute__((always_inline)) void matrixRowBody(const float* k, float* __restrict R, float* __restrict G,
                                                         float* __restrict B, int n) {
    // Five coefficients per output channel: weights of r, g, b and alpha, then an offset. A row of
    // 0.5, 0, 0, 0, 0.25 turns r = 0.8 into 0.65.
    const float k00 = k[0], k01 = k[1], k02 = k[2], k03 = k[3], k04 = k[4];
    const float k10 = k[5], k11 = k[6], k12 = k[7], k13 = k[8], k14 = k[9];
    const float k20 = k[10], k21 = k[11], k22 = k[12], k23 = k[13], k24 = k[14];
    for (int x = 0; x < n; ++x) {
        // All three are read first because the results overwrite the same planes.
        const float r = R[x], g = G[x], b = B[x];
        const float o0 = k00 * r + k01 * g + k02 * b + k03 * 1.f + k04;
        const float o1 = k10 * r + k11 * g + k12 * b + k13 * 1.f + k14;
        const float o2 = k20 * r + k21 * g + k22 * b + k23 * 1.f + k24;
        R[x] = clamp01(o0), G[x] = clamp01(o1), B[x] = clamp01(o2);
    }
}
TK_AVX2_DISPATCH(matrixRow, matrixRowBody, (const float* k, float* R, float* G, float* B, int n), (k, R, G, B, n))

}  // namespace
}  // namespace grade_rows_impl

void gradeRows(const ColorGradeFx& fx, float* R, float* G, float* B, int n) {
    using namespace grade_rows_impl;
    if (!fx.cube()) {
        if (fx.matrix()) matrixRow(fx.matrixFloats().data(), R, G, B, n);
        else
            for (int x = 0; x < n; ++x) R[x] = clamp01(R[x]), G[x] = clamp01(G[x]), B[x] = clamp01(B[x]);
        return;
    }
    for (int x = 0; x < n; ++x) {
        // The pixels are opaque, so alpha goes in as 1 and its result is dropped.
        float c[4] = {R[x], G[x], B[x], 1.f};
        fx.encodedPixel(c);
        R[x] = clamp01(c[0]), G[x] = clamp01(c[1]), B[x] = clamp01(c[2]);
    }
}

}  // namespace kalvio
