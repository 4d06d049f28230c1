/*
 * Folds the effect layers due at one moment into a single ThumbFxPlan. plan picks the active
 * layers, works out progress and intensity for each and passes them to applyFxRow, which matches
 * the effect id and adds its share through FxAcc. Scales multiply, offsets, rotation and blur add
 * up, colour matrices are multiplied together and overlays collect in a list. An id without a row
 * is tried as a plain look matrix. Nothing is kept between calls.
 */
#include "features/editor/application/thumb_fx_model.h"

#include "features/effects/domain/look_matrices.h"
#include "model/keyframes.h"
#include "model/look.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string_view>

namespace tessaro {
namespace thumb_fx_model_impl {
namespace {

constexpr double kFxPi = std::numbers::pi;

double fxFract(double v) { return v - std::floor(v); }
double fxClamp01(double v) { return std::clamp(v, 0.0, 1.0); }
double fxEaseOut(double x) { return 1 - std::pow(1 - x, 3); }
double fxEaseInOut(double x) { return x < 0.5 ? 4 * x * x * x : 1 - std::pow(2 - 2 * x, 3) / 2; }

// Mixes each channel with the luma of the pixel. The colour factors of each row sum to 1, so greys
// stay as they are; a = 1 is the identity, 0 gives grey and above 1 pushes colours away from grey.
ColorMatrix fxSaturation(double a) {
    const double lr = 0.2126, lg = 0.7152, lb = 0.0722, i = 1 - a;
    return {lr * i + a, lg * i,     lb * i,     0, 0,  //
            lr * i,     lg * i + a, lb * i,     0, 0,  //
            lr * i,     lg * i,     lb * i + a, 0, 0,  //
            0,          0,          0,          1, 0};
}

// The offset keeps 128 fixed, with channels on a 0..255 scale: c = 1.6 gives o = -76.8, and 128 *
// 1.6 - 76.8 is 128 again.
ColorMatrix fxContrast(double c) {
    const double o = 128 * (1 - c);
    return {c, 0, 0, 0, o, 0, c, 0, 0, o, 0, 0, c, 0, o, 0, 0, 0, 1, 0};
}

ColorMatrix fxSepia(double m) {
    return {1 - 0.607 * m, 0.769 * m,     0.189 * m,     0, 0,  //
            0.349 * m,     1 - 0.314 * m, 0.168 * m,     0, 0,  //
            0.272 * m,     0.534 * m,     1 - 0.869 * m, 0, 0,  //
            0,             0,             0,             1, 0};
}

ColorMatrix fxDiagonal(double r, double g, double b) {
    return {r, 0, 0, 0, 0, 0, g, 0, 0, 0, 0, 0, b, 0, 0, 0, 0, 0, 1, 0};
}

struct FxAcc {
    ThumbFxPlan& p;
    // The new matrix is the first argument of _mul. Matrix products depend on order, so swapping
    // the arguments could change the picture when several layers carry colour.
    void matrix(const ColorMatrix& n) { p.matrix = p.matrix ? _mul(n, *p.matrix) : n; }
    void look(std::string_view id, double m) {
        if (const auto l = lookMatrix(id)) matrix(lerpMatrix(*l, m));
    }
    void color(QColor c, double o) { p.overlays.push_back({.kind = FxOverlay::Kind::color, .color = c, .opacity = o}); }
    void pattern(FxPattern k, double a) {
        p.overlays.push_back({.kind = FxOverlay::Kind::pattern, .pattern = k, .amount = a});
    }
    void drawn(FxDrawn k, double m) { p.overlays.push_back({.kind = FxOverlay::Kind::drawn, .drawn = k, .amount = m}); }
    void vignette(double x) { p.overlays.push_back({.kind = FxOverlay::Kind::vignette, .amount = x}); }
    void letterbox(double x) { p.overlays.push_back({.kind = FxOverlay::Kind::letterbox, .amount = x}); }
};

const QColor kFxWhite(255, 255, 255), kFxBlack(0, 0, 0);

// One layer's row; false when the id has none.
bool applyFxRow(FxAcc& a, const EffectLayer& layer, std::string_view id, double g, double h, double m, double T,
              std::int64_t timeMs) {
    // g runs from 0 to 1 through the layer; h is 1 at both ends and 0 in the middle, so 1 - h
    // swells and fades. m is the unclamped intensity and T is timeline seconds, not time since the
    // layer's start. Rows multiply or add but never assign, as that would wipe out the layers
    // before.
    ThumbFxPlan& p = a.p;
    // ---- motion ----
    if (id == "zoom_in") p.s *= 1 + 0.35 * m * fxEaseInOut(g);
    else if (id == "zoom_out") p.s *= 1 + 0.35 * m * (1 - fxEaseInOut(g));
    else if (id == "punch_in") p.s *= 1 + 0.22 * m * fxEaseOut(std::min(g / 0.08, 1.0));
    else if (id == "ken_burns") {
        p.s *= 1.06 + 0.16 * m * g;
        p.dx += 0.05 * m * (g - 0.5);
    } else if (id == "shake") {
        p.dx += 0.02 * m * std::sin(61 * T);
        p.dy += 0.02 * m * std::cos(53 * T);
        p.rot += 1.6 * m * std::sin(37 * T);
    } else if (id == "spin_in") {
        p.rot += -100 * m * (1 - fxEaseOut(g));
        p.s *= 0.6 + 0.4 * fxEaseOut(g);
    } else if (id == "bounce") {
        // Three arches, peaking at g = 1/6, 1/2 and 5/6. The factor 1 - g damps them: at m = 1
        // they move dy by about -0.067, -0.04 and -0.013.
        const double b = std::abs(std::sin(3 * kFxPi * g));
        p.dy -= 0.08 * m * b * (1 - g);
        p.s *= 1 + 0.04 * m * b * (1 - g);
    } else if (id == "sway") {
        p.rot += 3 * m * std::sin(2.2 * T);
        p.s *= 1 + 0.05 * m;
    } else if (id == "zoom_pulse") p.s *= 1 + 0.08 * m * (0.5 + 0.5 * std::sin(2 * kFxPi * 1.2 * T));
    else if (id == "drift") {
        p.s *= 1.08 + 0.04 * m;
        p.dx += 0.06 * m * (g - 0.5);
        p.dy += 0.02 * m * std::sin(kFxPi * g);
    } else if (id == "roll") {
        p.rot += 360 * fxEaseInOut(g);
        p.s *= 1 + 0.45 * (1 - h);
    } else if (id == "speed_blur") {
        p.s *= 1 + 0.04 * m;
        p.blurX += 5 * m;
    } else if (id == "speed_ramp") {
        p.s *= 1 + 0.3 * m * g * g * g;
        p.blurBoth += 5 * m * g * g;
    } else if (id == "handheld") {
        p.dx += 0.012 * m * (0.6 * std::sin(1.1 * T) + 0.4 * std::sin(2.3 * T + 1));
        p.dy += 0.01 * m * (0.6 * std::sin(1.7 * T + 2) + 0.4 * std::sin(3.1 * T));
        p.rot += 0.8 * m * std::sin(0.9 * T + 0.5);
        p.s *= 1 + 0.05 * m;
    } else if (id == "beatPulse") {
        const double k = beatKick(static_cast<double>(timeMs - layer.start()), layer.params());
        p.s *= 1 + 0.07 * m * k;
        a.color(kFxWhite, fxClamp01(0.12 * m * k));
    } else if (id == "earthquake") {
        // Holds one random pose for 1/24 s at a time. Each axis has its own seed so that they
        // don't move together, and 2 * hash - 1 spreads 0..1 over -1..1.
        const double n = std::floor(24 * T);
        p.dx += 0.035 * m * (2 * fxHash(n, 41) - 1);
        p.dy += 0.035 * m * (2 * fxHash(n, 43) - 1);
        p.rot += 2 * m * (2 * fxHash(n, 47) - 1);
        p.s *= 1 + 0.08 * m;
        p.blurX += 3 * m;
    }
    // ---- transitions ----
    else if (id == "zoom_blur") {
        p.s *= 1 + 0.25 * m * (1 - h);
        p.blurBoth += 8 * m * (1 - h);
    } else if (id == "whip") {
        // The offset changes side at g = 0.5, where the blur is strongest: at m = 1 dx jumps from
        // about -0.12 to 0.12.
        const double d = g < 0.5 ? -1 : 1;
        p.dx += d * 0.12 * m * (1 - h);
        p.blurBoth += 10 * m * (1 - h);
    } else if (id == "flash") a.color(kFxWhite, fxClamp01(m * (1 - h) * (1 - h)));
    else if (id == "dip") a.color(kFxBlack, fxClamp01(m * std::min(1.25 * (1 - h), 1.0)));
    else if (id == "fade_in") a.color(kFxBlack, fxClamp01(m * (1 - fxEaseOut(g))));
    else if (id == "fade_out") a.color(kFxBlack, fxClamp01(m * fxEaseInOut(g)));
    else if (id == "light_leak") {
        p.overlays.push_back({.kind = FxOverlay::Kind::lightLeak, .opacity = fxClamp01(m * std::sin(kFxPi * g)), .progress = g});
    }
    // ---- looks ----
    else if (id == "blur") p.blurBoth += 12 * m;
    else if (id == "bw") a.matrix(fxSaturation(1 - m));
    else if (id == "saturate") a.matrix(fxSaturation(1 + m));
    else if (id == "contrast") a.matrix(fxContrast(1 + 0.6 * m));
    else if (id == "sepia") a.matrix(fxSepia(m));
    else if (id == "warm" || id == "cool") {
        // One formula for both, the sign choosing the side. At m = 1 warm scales red, green and
        // blue by 1.12, 1.03 and 0.88, and cool by 0.88, 0.97 and 1.12.
        const double k = (id == "warm" ? 0.12 : -0.12) * m;
        a.matrix(fxDiagonal(1 + k, 1 + 0.25 * k, 1 - k));
    } else if (id == "adjust") {
        const Json& params = layer.params();
        const Json adjust = params.is_object() && params.contains("adjust") ? params["adjust"] : Json();
        a.matrix(lerpMatrix(adjustMatrix(ColorAdjust::fromJson(adjust)), m));
    } else if (id == "vignette") a.vignette(0.85 * m);
    else if (id == "soft_glow") {
        a.look(id, m);
        p.blurBoth += 2.5 * m;
    } else if (id == "vintage") {
        a.look(id, m);
        a.vignette(0.6 * m);
    } else if (id == "cinema") {
        a.look(id, m);
        // The bars grow 1.5 times as fast as the intensity and stop at 0.125, reached at m = 2/3.
        a.letterbox(0.125 * std::min(1.5 * m, 1.0));
    } else if (id == "nightVision") {
        a.look(id, m);
        a.pattern(FxPattern::lines, fxClamp01(0.25 * m));
        a.vignette(0.9 * m);
    } else if (id == "tiltShift") {
        a.look(id, m);
        // Below every other overlay, whatever came before.
        p.overlays.insert(p.overlays.begin(), FxOverlay{.kind = FxOverlay::Kind::tiltShift, .amount = fxClamp01(m)});
    } else if (id == "bokeh") {
        a.drawn(FxDrawn::bokeh, m);
        p.blurBoth += 8 * m;
    } else if (id == "sunsetWash") a.drawn(FxDrawn::sunset, m);
    else if (id == "film8mm") {
        a.look(id, m);
        p.dy += 0.004 * m * (2 * fxHash(std::floor(12 * T), 31) - 1);
        a.drawn(FxDrawn::film, m);
        a.vignette(0.7 * m);
    } else if (id == "halftone") a.pattern(FxPattern::dots, fxClamp01(0.55 * m));
    // ---- glitch ----
    else if (id == "bad_signal") {
        // Seven steps a second. Seed 21 decides whether a step shifts the picture and seed 23 by
        // how much, so the size does not depend on the draw that allowed it.
        const double n = std::floor(7 * T);
        if (fxHash(n, 21) > 0.55) p.dy += 0.03 * m * (2 * fxHash(n, 23) - 1);
        a.look(id, m);
        a.pattern(FxPattern::lines, fxClamp01(0.35 * m));
    } else if (id == "crt") {
        a.look(id, m);
        a.pattern(FxPattern::lines, fxClamp01(0.35 * m));
        a.vignette(0.7 * m);
        a.drawn(FxDrawn::crtFrame, m);
    } else if (id == "strobe") {
        if (static_cast<std::int64_t>(std::floor(12 * T)) % 2 == 0) a.color(kFxWhite, 0.55 * m);
    } else if (id == "scanlines") a.pattern(FxPattern::lines, fxClamp01(0.45 * m));
    // ---- overlays ----
    else if (id == "letterbox") a.letterbox(0.12 * m);
    else if (id == "film_frame") a.pattern(FxPattern::frame, fxClamp01(m));
    else if (id == "light_rays") a.pattern(FxPattern::rays, fxClamp01(0.5 * m));
    else if (id == "color_flash") a.color(QColor(0xFF, 0x6A, 0x00), fxClamp01(m * (1 - h) * (1 - h)));
    else if (id == "rain") a.drawn(FxDrawn::rain, m);
    else if (id == "snow") a.drawn(FxDrawn::snow, m);
    else if (id == "confetti") a.drawn(FxDrawn::confetti, m);
    else if (id == "spotlight") a.drawn(FxDrawn::spotlight, m);
    else return false;
    // Also reached when the row added nothing, as in a dark strobe step, so plan does not then
    // look the id up again.
    return true;
}

}  // namespace
}  // namespace thumb_fx_model_impl

using namespace thumb_fx_model_impl;

// Keeps no state, so drawing a moment again gives the same jitter.
double fxHash(double n, double seed) { return fxFract(std::sin(127.1 * n + 311.7 * seed) * 43758.5453); }

// At 120 bpm a beat lasts 500 ms: localMs 250 is half a beat and gives exp(-3), about 0.05, and
// 500 is back at 1.
double beatKick(double localMs, const Json& params) {
    double bpm = 120;
    // A "bpm" that is present but not a number counts as missing.
    if (params.is_object()) {
        const auto it = params.find("bpm");
        if (it != params.end() && it->is_number()) {
            const double v = it->get<double>();
            // std::clamp would let a NaN through, so a non-finite value leaves the 120 in place.
            if (std::isfinite(v)) bpm = v;
        }
    }
    bpm = std::clamp(bpm, 40.0, 240.0);
    const double beats = localMs / 1000 * bpm / 60;
    return std::exp(-6 * fxFract(beats));
}

// The pointers belong to the layers in the list and are valid only as long as those live. The end
// is exclusive, so where one layer ends and the next starts only the second counts. Null entries
// are skipped.
std::vector<const EffectLayer*> ThumbFxModel::activeLayers(const LayerList& layers, std::int64_t timeMs) {
    std::vector<const EffectLayer*> out;
    for (const LayerPtr& l : layers) {
        const EffectLayer* e = l ? l->asEffect() : nullptr;
        if (!e || e->hidden() || timeMs < e->start() || timeMs >= e->end()) continue;
        out.push_back(e);
    }
    return out;
}

ThumbFxPlan ThumbFxModel::plan(const LayerList& layers, std::int64_t timeMs) {
    ThumbFxPlan p;
    p.seconds = static_cast<double>(timeMs) / 1000;
    const auto active = activeLayers(layers, timeMs);
    if (active.empty()) return p;
    p.active = true;
    FxAcc acc{p};
    for (const EffectLayer* e : active) {
        const double span = static_cast<double>(e->end() - e->start());
        // For a layer from 2000 to 4000, time 3000 gives g = 0.5 and h = 0, and time 2000 gives g
        // = 0 and h = 1.
        const double g = span > 0 ? fxClamp01(static_cast<double>(timeMs - e->start()) / span) : 0;
        const double h = std::abs(2 * g - 1);
        double m = e->intensity();
        if (!e->keyframes().empty())
            m = evaluateProp(e->keyframes(), "intensity", static_cast<double>(timeMs - e->start()), m);
        // Intensity is not clamped, but a NaN or an infinity would poison every sum.
        if (!std::isfinite(m)) m = 0;
        if (!applyFxRow(acc, *e, e->effect(), g, h, m, p.seconds, timeMs)) acc.look(e->effect(), m);
    }
    return p;
}

}  // namespace tessaro
