// The size editors' decisions: a layer's shown size and position in output
// pixels, turned back into scale, stretch and position (as keyframes at the
// playhead where those are animated), and a clip's crop from a visible size.
#pragma once

#include "features/editor/application/layer_panel_ctx.h"
#include "model/timeline.h"
#include "model/keyframes.h"
#include "model/layer.h"

#include <QSizeF>

#include <cstdint>
#include <functional>
#include <optional>

namespace tessaro {

// True while a shift key is down.
bool shiftPressed();

// The project's output frame in pixels at its own resolution.
QSizeF frameOf(const Project& project);

// The default ratio lock: pictures, emoji and stickers lock; shapes and texts do not.
bool defaultRatioLock(const Layer& layer);

class SizeModel {
public:
    using ShiftFn = std::function<bool()>;
    // None for a layer that is not text or image, or without a size. The layer
    // is read from the project when it still holds it.
    static std::optional<SizeModel> build(const LayerPanelCtx& ctx, const LayerPtr& layer, ShiftFn shift = shiftPressed);

    QSizeF frame;      // F
    LayerTransform t;  // T
    double stretch = 1;  // S
    QSizeF unit;       // U
    double width = 0, height = 0;  // W, H
    bool lock = false;
    bool keyTransform = false, keyStretch = false;
    std::int64_t playhead = 0;

    bool lockNow() const;
    bool showResetRatio() const;

    void setScale(double s, bool history = false) const;
    void setStretch(double s, bool history = false) const;
    void setWidth(double w, bool history = false) const;
    void setHeight(double h, bool history = false) const;
    // Output pixels; a missing argument keeps T's value.
    void setPos(std::optional<double> x, std::optional<double> y) const;
    void toggleLock() const;

private:
    SizeModel(LayerPanelCtx ctx, LayerPtr layer, ShiftFn shift) : ctx_(std::move(ctx)), layer_(std::move(layer)), shift_(std::move(shift)) {}
    // Writes only while the project still holds the layer: a write for a
    // deleted layer would otherwise be an empty undo step.
    bool live() const;
    LayerPanelCtx ctx_;
    LayerPtr layer_;
    ShiftFn shift_;
};

class ClipSizeModel {
public:
    using ShiftFn = std::function<bool()>;
    static std::optional<ClipSizeModel> build(const Json& segmentExtra, int sourceWidth, int sourceHeight, int rotation,
                                              ShiftFn shift = shiftPressed);
    double sw = 0, sh = 0;  // the source as shown (turned a quarter when rotated)
    double cw = 0, ch = 0;  // the visible size
    ClipCrop crop;
    bool lock = true;

    bool lockNow() const;
    // The crop for a visible size; none when nothing is cut.
    std::optional<ClipCrop> apply(double w, double h) const;
    std::optional<ClipCrop> forWidth(double v) const;
    std::optional<ClipCrop> forHeight(double v) const;

private:
    ShiftFn shift_;
};

}  // namespace tessaro
