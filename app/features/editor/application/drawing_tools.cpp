/*
 * Holds the process-wide drawing state: the active tool, the brush settings, the viewport's view
 * and the stream of pen commands. Toolbar code changes the notifiers or sends a command; a
 * DrawingTool listens to the commands and acts on its own draft, so neither side needs a reference
 * to the other.
 */
#include "features/editor/application/drawing_tools.h"

#include <algorithm>

namespace tessaro {

BrushSettings BrushSettings::copyWith(const Patch& p) const {
    BrushSettings b = *this;
    if (p.width) b.width = *p.width;
    if (p.smoothing) b.smoothing = *p.smoothing;
    if (p.pressure) b.pressure = *p.pressure;
    if (p.color) b.color = *p.color;
    if (p.penStroke) b.penStroke = *p.penStroke;
    // Applied after the colour, so a patch with both puts the new opacity on the new colour rather
    // than the old one.
    if (p.opacity) b.color = withAlpha(b.color, std::clamp(*p.opacity, 0.0, 1.0));
    return b;
}

CanvasToolNotifier& canvasToolNotifier() {
    static CanvasToolNotifier n(CanvasTool::select);
    return n;
}

BrushSettingsNotifier& brushSettingsNotifier() {
    static BrushSettingsNotifier n(BrushSettings{});
    return n;
}

CanvasView DrawingTools::view{};

namespace {
tk::StreamController<PenCommand>& penCommands() {
    // Broadcast, so more than one listener can subscribe at a time.
    static tk::StreamController<PenCommand> c = tk::StreamController<PenCommand>::broadcast();
    return c;
}
}  // namespace

void DrawingTools::activate(CanvasTool tool) {
    canvasToolNotifier().setValue(tool);
    // Switching between pen and brush keeps the zoom and pan; only leaving the drawing tools
    // resets them.
    if (tool == CanvasTool::select) view = CanvasView{};
}

bool DrawingTools::togglePenBrush() {
    switch (canvasToolNotifier().value()) {
        case CanvasTool::select: return false;
        case CanvasTool::pen: canvasToolNotifier().setValue(CanvasTool::brush); return true;
        case CanvasTool::brush: canvasToolNotifier().setValue(CanvasTool::pen); return true;
    }
    return false;
}

bool DrawingTools::isDrawing() { return canvasToolNotifier().value() != CanvasTool::select; }

CanvasView DrawingTools::resetView() {
    view = CanvasView{};
    return view;
}

void DrawingTools::finishPath() { penCommands().add(PenCommand::finish); }
void DrawingTools::closePath() { penCommands().add(PenCommand::close); }
void DrawingTools::cancelPath() { penCommands().add(PenCommand::cancel); }
tk::Stream<PenCommand> DrawingTools::commands() { return penCommands().stream(); }

}  // namespace tessaro
