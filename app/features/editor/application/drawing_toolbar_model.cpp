/*
 * Decides which controls the drawing toolbar shows and translates between slider values and brush
 * settings. drawingToolbarControls builds the list in display order from the current state,
 * drawingSliderWrite turns a moved slider back into settings, and drawingSliderText formats its
 * readout. The three are tied together by the control keys, and the slider ranges appear both
 * where a control is built and where it is written, so they must change together.
 */
#include "features/editor/application/drawing_toolbar_model.h"

#include "features/editor/application/drawing_viewport_logic.h"

#include <algorithm>
#include <cmath>

namespace tessaro {
namespace drawing_toolbar_model_impl {
namespace {

DrawingControl slider(std::string key, std::string label, double v, double lo, double hi) {
    DrawingControl c;
    c.key = std::move(key);
    c.labelKey = std::move(label);
    c.min = lo;
    c.max = hi;
    // A non-finite value becomes the low end first, because std::clamp would let NaN through.
    c.value = std::clamp(std::isfinite(v) ? v : lo, lo, hi);
    return c;
}

DrawingControl plain(std::string key, DrawingControlKind kind, std::string label) {
    DrawingControl c;
    c.key = std::move(key);
    c.kind = kind;
    c.labelKey = std::move(label);
    return c;
}

}  // namespace
}  // namespace drawing_toolbar_model_impl

using namespace drawing_toolbar_model_impl;

std::vector<DrawingControl> drawingToolbarControls(CanvasTool tool, const BrushSettings& brush, int draftLength,
                                                   const CanvasView& view) {
    std::vector<DrawingControl> out;
    const bool pen = tool == CanvasTool::pen, brushTool = tool == CanvasTool::brush;
    if (pen) out.push_back(slider("draw-size", "drawSize", brush.penStroke, 1, 60));
    // The width is stored as a fraction and shown in pixels of a 1080 wide frame: the default 0.02
    // shows as 21.6.
    if (brushTool) out.push_back(slider("draw-size", "drawSize", brush.width * 1080, 1, 160));
    out.push_back(plain("draw-color", DrawingControlKind::colorDot, "textColor"));
    out.push_back(slider("draw-opacity", "drawOpacity", brushOpacity(brush), 0.05, 1));
    if (brushTool) out.push_back(slider("draw-smoothing", "drawSmoothing", brush.smoothing, 0, 1));
    // Each button waits for enough anchors: one to cancel, two to finish, three to close. A draft
    // of two therefore shows cancel and finish but not close.
    if (pen && draftLength >= 3) out.push_back(plain("draw-close", DrawingControlKind::icon, "penMenuClose"));
    if (pen && draftLength >= 1) out.push_back(plain("draw-cancel", DrawingControlKind::icon, "drawCancel"));
    if (pen && draftLength >= 2) out.push_back(plain("draw-finish", DrawingControlKind::button, "drawFinish"));
    if (!isIdentityView(view)) {
        DrawingControl z = plain("draw-zoom", DrawingControlKind::label, "");
        z.text = QString::number(std::lround(view.zoom * 100)) + " %";
        out.push_back(z);
    }
    return out;
}

BrushSettings drawingSliderWrite(const std::string& key, CanvasTool tool, double value, const BrushSettings& brush) {
    if (!std::isfinite(value)) return brush;
    if (key == "draw-size") {
        if (tool == CanvasTool::pen) return brush.copyWith({.penStroke = std::clamp(value, 1.0, 60.0)});
        // Undoes the factor used for the slider: 54 is stored as 0.05. The clamp comes before the
        // division, so the limits are in pixels.
        if (tool == CanvasTool::brush) return brush.copyWith({.width = std::clamp(value, 1.0, 160.0) / 1080});
        return brush;
    }
    // Opacity has no field of its own; copyWith writes it into the colour's alpha, where
    // brushOpacity reads it back.
    if (key == "draw-opacity") return brush.copyWith({.opacity = std::clamp(value, 0.05, 1.0)});
    if (key == "draw-smoothing") return brush.copyWith({.smoothing = std::clamp(value, 0.0, 1.0)});
    return brush;
}

QString drawingSliderText(const std::string& key, double value, const QString& pixelUnit) {
    if (key == "draw-size") return QString::number(std::lround(value)) + " " + pixelUnit;
    // Opacity and smoothing are fractions, so 0.5 reads as "50 %".
    return QString::number(std::lround(value * 100)) + " %";
}

}  // namespace tessaro
