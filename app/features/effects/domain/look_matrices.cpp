/*
 * Turns a look id into one colour matrix. Each look is a recipe of small steps such as contrast,
 * sepia tint and channel mix, which _chain() multiplies into a single matrix. lookMatrix() keeps
 * the recipes in a static map and runs the matching one on each call, so the map is built once but
 * the matrix is computed anew. Rows are red, green, blue and alpha; the fifth column is an offset
 * on the 0 to 255 scale.
 */
#include "features/effects/domain/look_matrices.h"

#include <functional>
#include <numbers>
#include <unordered_map>

namespace tessaro {

ColorMatrix _contrast(double c) {
    // The offset keeps mid-grey 128 fixed while other values move away from it or towards it. With
    // c = 1.5 it is -64, so 128 stays 128, 200 becomes 236 and 0 becomes -64.
    const double o = (1 - c) * 128;
    return {c, 0, 0, 0, o,  //
            0, c, 0, 0, o,  //
            0, 0, c, 0, o,  //
            0, 0, 0, 1, 0};
}

ColorMatrix _sepia(double t) {
    // Blends linearly from the identity at t = 0 to the full tint at t = 1, where the red row
    // reads 0.393, 0.769, 0.189. At t = 0.5 that row is 0.6965, 0.3845, 0.0945.
    return {1 - 0.607 * t, 0.769 * t,     0.189 * t,     0, 0,  //
            0.349 * t,     1 - 0.314 * t, 0.168 * t,     0, 0,  //
            0.272 * t,     0.534 * t,     1 - 0.869 * t, 0, 0,  //
            0,             0,             0,             1, 0};
}

ColorMatrix _mix(double rr, double rg, double rb, double ro, double gr, double gg, double gb, double go,
                 double br, double bg, double bb, double bo) {
    // The arguments leave out alpha: each group of four is three channel weights and an offset,
    // and the zero alpha column is put in here.
    return {rr, rg, rb, 0, ro,  //
            gr, gg, gb, 0, go,  //
            br, bg, bb, 0, bo,  //
            0,  0,  0,  1, 0};
}

ColorMatrix _chain(std::initializer_list<ColorMatrix> steps) {
    ColorMatrix m = identityMatrix();
    // Each new step goes on the left of the product, so it also acts on the offsets of earlier
    // steps. A _mix red offset of -6 followed by _contrast(1.08) ends as 1.08 * -6 - 10.24 =
    // -16.72. An empty list gives the identity.
    for (const auto& s : steps) m = _mul(s, m);
    return m;
}

std::optional<ColorMatrix> lookMatrix(std::string_view id) {
    using Build = std::function<ColorMatrix()>;
    const auto sat = saturationMatrix;
    // The recipes outlive the call that creates them, so they capture sat by value; a reference to
    // that local would dangle from the second call on.
    static const std::unordered_map<std::string_view, Build> looks = {
        {"teal_orange",
         [=] { return _chain({sat(1.15), _mix(1.12, 0.04, -0.06, -6, -0.02, 1, 0, 0, -0.12, -0.02, 1.08, 12),
                              _contrast(1.08)}); }},
        {"matte_fade", [=] { return _chain({_contrast(0.85), _offset(18, 18, 18), sat(0.9)}); }},
        {"cross_process",
         [=] { return _chain({sat(1.2), _mix(1.2, 0, 0, -12, 0, 1.12, 0, 4, 0, 0, 0.85, 28), _contrast(1.1)}); }},
        {"invert",
         [] {
             return ColorMatrix{-1, 0, 0, 0, 255,  //
                                0, -1, 0, 0, 255,  //
                                0, 0, -1, 0, 255,  //
                                0, 0, 0, 1, 0};
         }},
        {"hue_shift", [] { return hueMatrix(std::numbers::pi / 2); }},
        {"vintage",
         [] { return _chain({_sepia(0.5), _contrast(0.9), _scale(1.05, 1, 0.9), _offset(10, 6, 0)}); }},
        {"noir_hc", [=] { return _chain({sat(0), _contrast(1.5)}); }},
        {"cinema",
         [=] { return _chain({sat(1.1), _mix(1.1, 0.03, -0.05, -4, 0, 1, 0, 0, -0.1, 0, 1.06, 8), _contrast(1.15)}); }},
        {"retro70",
         [=] { return _chain({_scale(1.1, 1, 0.8), _contrast(0.9), _offset(15, 10, -5), sat(0.85)}); }},
        {"pastel", [=] { return _chain({sat(0.75), _contrast(0.85), _offset(20, 20, 20)}); }},
        {"vivid", [=] { return _chain({sat(1.5), _contrast(1.1)}); }},
        {"cold_steel", [=] { return _chain({_scale(0.9, 0.98, 1.12), sat(0.7), _contrast(1.1)}); }},
        {"golden_hour", [=] { return _chain({_scale(1.15, 1.02, 0.8), _offset(10, 0, -10), sat(1.1)}); }},
        {"bleach_bypass", [=] { return _chain({sat(0.4), _contrast(1.4), _offset(5, 5, 5)}); }},
        {"kodachrome",
         [=] { return _chain({_scale(1.12, 0.98, 0.95), sat(1.3), _contrast(1.15), _offset(-5, -5, 0)}); }},
        {"polaroid",
         [=] { return _chain({sat(0.9), _contrast(0.9), _offset(20, 10, 0), _scale(1, 1, 1.05)}); }},
        {"moody",
         [=] { return _chain({_contrast(1.2), sat(0.75), _offset(-15, -10, -5), _scale(0.95, 1, 1.05)}); }},
        {"lofi", [=] { return _chain({_contrast(1.5), sat(1.4)}); }},
        {"dramatic", [=] { return _chain({_contrast(1.35), sat(0.85), _offset(-10, -10, -10)}); }},
        {"soft_glow", [=] { return _chain({_contrast(0.9), _offset(12, 12, 12), sat(1.05)}); }},
        {"bad_signal", [=] { return _chain({sat(0.6), _contrast(1.1)}); }},
        {"infrared",
         [=] { return _chain({_mix(0.15, 1.05, 0, 12, 0.85, 0.15, 0, 0, 0, 0.15, 0.95, 0), _contrast(1.1), sat(1.25)}); }},
        {"cyberpunk",
         [=] { return _chain({_contrast(1.15), _mix(1.1, 0, 0.15, 10, 0, 0.8, 0.1, -12, 0.15, 0.1, 1.2, 28), sat(1.3)}); }},
        {"nightVision",
         [] { return _chain({_mix(0.04, 0.1, 0.02, 0, 0.3, 0.95, 0.15, 12, 0.02, 0.06, 0.02, 0), _contrast(1.25)}); }},
        {"film8mm",
         [=] {
             return _chain({_sepia(0.35), _contrast(1.12), _scale(1.06, 1, 0.88), _offset(8, 4, -6), sat(0.85)});
         }},
        {"crt", [=] { return _chain({sat(1.2), _contrast(1.15), _offset(0, 4, 0)}); }},
        {"tiltShift", [=] { return _chain({sat(1.35), _contrast(1.08)}); }},
    };
    const auto it = looks.find(id);
    // Catalogue effects without a recipe here, such as "blur", end up at this return.
    if (it == looks.end()) return std::nullopt;
    return it->second();
}

}  // namespace tessaro
