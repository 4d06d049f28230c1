// What the effect layers active at one moment do to a picture, without the
// media engine: one uniform transform, one colour matrix, one blur and a list
// of overlays. The effect tiles of the library animate a sample frame with it.
#pragma once

#include "model/json.h"
#include "model/color_matrix.h"
#include "model/layer.h"

#include <QColor>

#include <cstdint>
#include <optional>
#include <vector>

namespace tessaro {

// Repeating patterns, in their stored order.
enum class FxPattern { dots, lines, frame, rays };
// Drawn scenes, in their stored order.
enum class FxDrawn { rain, snow, confetti, spotlight, bokeh, sunset, film, crtFrame };

// A repeatable value in 0..1 for cell `n` and `seed`.
double fxHash(double n, double seed);
// 1 on each beat of params["bpm"] (120 when missing or not a number, clamped
// to 40..240), decaying towards the next.
double beatKick(double localMs, const Json& params);

// One box drawn over the picture, filling it.
struct FxOverlay {
    enum class Kind { color, pattern, drawn, vignette, letterbox, lightLeak, tiltShift };
    Kind kind = Kind::color;
    QColor color{};        // color
    double opacity = 1;    // color, lightLeak
    FxPattern pattern{};   // pattern
    FxDrawn drawn{};       // drawn
    double amount = 0;     // pattern, drawn (unclamped), vignette, letterbox, tiltShift strength
    double progress = 0;   // lightLeak: g of its layer
};

struct ThumbFxPlan {
    bool active = false;  // false: the child is shown untouched
    double s = 1, dx = 0, dy = 0, rot = 0;
    std::optional<ColorMatrix> matrix{};
    double blurBoth = 0, blurX = 0;
    std::vector<FxOverlay> overlays{};
    double seconds = 0;  // T, the time the overlays animate on

    bool blurred() const { return blurBoth > 0.1 || blurX > 0.1; }
    double sigmaX() const { return blurBoth + blurX; }
    double sigmaY() const { return blurBoth; }
    bool transformed() const { return s != 1 || dx != 0 || dy != 0 || rot != 0; }
};

class ThumbFxModel {
public:
    static ThumbFxPlan plan(const LayerList& layers, std::int64_t timeMs);
    // The effect layers that are shown and due at `timeMs`, in order.
    static std::vector<const EffectLayer*> activeLayers(const LayerList& layers, std::int64_t timeMs);
};

}  // namespace tessaro
