// What the drawing toolbar shows for a tool, the brush settings, the draft's
// length and the view, and what each slider writes. The widget lays these out
// in order and updates them in place (a dragged slider is never rebuilt).
#pragma once

#include "features/editor/application/drawing_tools.h"

#include <QString>

#include <string>
#include <vector>

namespace tessaro {

enum class DrawingControlKind { slider, colorDot, icon, button, label };

struct DrawingControl {
    std::string key;       // stable key, objectName of the control
    DrawingControlKind kind = DrawingControlKind::slider;
    std::string labelKey;  // l10n key of its label
    double value = 0, min = 0, max = 1;  // sliders; the value already clamped into the range
    QString text;          // the zoom label's text
};

std::vector<DrawingControl> drawingToolbarControls(CanvasTool tool, const BrushSettings& brush, int draftLength,
                                                   const CanvasView& view);

// The settings after slider `key` moved to `value`; unknown keys change nothing.
BrushSettings drawingSliderWrite(const std::string& key, CanvasTool tool, double value, const BrushSettings& brush);

// "12 px", "50 %": the readout of a slider.
QString drawingSliderText(const std::string& key, double value, const QString& pixelUnit);

}  // namespace tessaro
