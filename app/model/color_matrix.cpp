/*
 * Builds 4x5 colour matrices and looks up blend modes by name. The small builders each express one
 * effect, and adjustMatrix folds those that are set into a single matrix through _mul. Matrices
 * are passed and returned as values, so no state is shared between calls.
 */
#include "model/color_matrix.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace tessaro {

ColorMatrix identityMatrix() {
    ColorMatrix m{};
    m[0] = m[6] = m[12] = m[18] = 1;
    return m;
}

// Treats both matrices as 5x5 with an implied last row of 0 0 0 0 1. That is why column 4 also
// adds a's own offset: doubling after an offset of 10 gives an offset of 20.
ColorMatrix _mul(const ColorMatrix& a, const ColorMatrix& b) {
    ColorMatrix out{};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 5; ++j) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) sum += a[5 * i + k] * b[5 * k + j];
            if (j == 4) sum += a[5 * i + 4];
            out[5 * i + j] = sum;
        }
    }
    return out;
}

ColorMatrix _scale(double r, double g, double b) {
    ColorMatrix m{};
    m[0] = r;
    m[6] = g;
    m[12] = b;
    m[18] = 1;
    return m;
}

ColorMatrix _offset(double r, double g, double b) {
    ColorMatrix m = identityMatrix();
    m[4] = r;
    m[9] = g;
    m[14] = b;
    return m;
}

// Each colour row sums to 1 for any s, so greys stay unchanged. At s = 0 all three rows equal the
// luminance weights, which leaves a grey picture; s = 1 is the identity.
ColorMatrix saturationMatrix(double s) {
    const double u = 1 - s;
    const double lr = 0.2126 * u, lg = 0.7152 * u, lb = 0.0722 * u;
    return {lr + s, lg, lb, 0, 0,  //
            lr, lg + s, lb, 0, 0,  //
            lr, lg, lb + s, 0, 0,  //
            0, 0, 0, 1, 0};
}

// The cosine and sine terms cancel out across each colour row, leaving a sum of 1, so greys keep
// their level at any angle.
ColorMatrix hueMatrix(double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    return {0.213 + 0.787 * c - 0.213 * s, 0.715 - 0.715 * c - 0.715 * s, 0.072 - 0.072 * c + 0.928 * s, 0, 0,
            0.213 - 0.213 * c + 0.143 * s, 0.715 + 0.285 * c + 0.140 * s, 0.072 - 0.072 * c - 0.283 * s, 0, 0,
            0.213 - 0.213 * c - 0.787 * s, 0.715 - 0.715 * c + 0.715 * s, 0.072 + 0.928 * c + 0.072 * s, 0, 0,
            0, 0, 0, 1, 0};
}

ColorMatrix adjustMatrix(const ColorAdjust& a) {
    ColorMatrix m = identityMatrix();
    // Multiplies on the left, so a new step acts after those already collected. The order of the
    // tests below is therefore the order of the effects, and moving one changes the result.
    const auto step = [&m](const ColorMatrix& s) { m = _mul(s, m); };
    if (a.exposure != 0) {
        // 0.5 doubles the light, 1 quadruples it and -0.5 halves it.
        const double k = std::pow(2.0, 2 * a.exposure);
        step(_scale(k, k, k));
    }
    if (a.brightness != 0) {
        const double o = 80 * a.brightness;
        step(_offset(o, o, o));
    }
    if (a.contrast != 0) {
        const double d = a.contrast >= 0 ? 1 + 1.5 * a.contrast : 1 + 0.9 * a.contrast;
        // Pivots on level 128: at contrast 1, d is 2.5 and o is -192, so 128 maps to 320 - 192 =
        // 128.
        const double o = (1 - d) * 128;
        step({d, 0, 0, 0, o,  //
              0, d, 0, 0, o,  //
              0, 0, d, 0, o,  //
              0, 0, 0, 1, 0});
    }
    if (a.temperature != 0) {
        const double t = 0.22 * a.temperature;
        step(_scale(1 + t, 1 + 0.15 * t, 1 - t));
    }
    if (a.tint != 0) {
        const double t = 0.18 * a.tint;
        step(_scale(1 + 0.5 * t, 1 - t, 1 + 0.5 * t));
    }
    if (a.saturation != 0) step(saturationMatrix(1 + a.saturation));
    if (a.hue != 0) step(hueMatrix(a.hue * std::numbers::pi / 180));
    return m;
}

ColorMatrix lerpMatrix(const ColorMatrix& m, double f) {
    const ColorMatrix id = identityMatrix();
    ColorMatrix out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = id[i] + (m[i] - id[i]) * f;
    return out;
}

BlendMode blendModeOf(std::string_view name) {
    static constexpr std::pair<std::string_view, BlendMode> table[] = {
        {"screen", BlendMode::screen},         {"multiply", BlendMode::multiply},
        {"overlay", BlendMode::overlay},       {"add", BlendMode::plus},
        {"darken", BlendMode::darken},         {"lighten", BlendMode::lighten},
        {"soft_light", BlendMode::softLight},  {"hard_light", BlendMode::hardLight},
        {"difference", BlendMode::difference}, {"color_dodge", BlendMode::colorDodge},
        {"exclusion", BlendMode::exclusion},   {"hue", BlendMode::hue},
        {"saturation", BlendMode::saturation}, {"color", BlendMode::color},
        {"luminosity", BlendMode::luminosity},
    };
    // The additive mode is listed as "add", so the name "plus" ends up as source-over.
    for (const auto& [n, mode] : table) {
        if (n == name) return mode;
    }
    return BlendMode::srcOver;
}

}  // namespace tessaro
