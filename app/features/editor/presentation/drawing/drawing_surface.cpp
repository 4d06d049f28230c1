/*
 * Links a DrawingTool to a layer canvas through the canvas's drawing hooks. Pointer events and
 * paints first copy the canvas's current scale, output and props into the tool, so the tool always
 * works on the same inputs as the canvas. Painting then takes a snapshot of the tool's state as a
 * DrawPainter and draws it.
 */
#include "features/editor/presentation/drawing/drawing_surface.h"

#include "features/editor/presentation/canvas/layer_canvas.h"

namespace tessaro {

// Every failed condition gives nullopt, meaning there is no path to edit. The end time is
// exclusive: a layer from 1000 to 3000 ms is editable at 1000 but not at 3000.
std::optional<EditablePath> editablePathOf(const LayerCanvasLogic& logic) {
    const auto& props = logic.props();
    if (!props.project || !props.selectedLayer) return std::nullopt;
    LayerPtr layer = props.project->layer(*props.selectedLayer);
    if (!layer || layer->locked()) return std::nullopt;
    const ImageLayer* image = layer->asImage();
    if (!image || !image->shape() || image->shape()->kind != "path" || image->shape()->points->empty()) return std::nullopt;
    if (props.timeMs < layer->start() || props.timeMs >= layer->end()) return std::nullopt;
    EditablePath out;
    out.id = *props.selectedLayer;
    out.shape = *image->shape();
    out.box = boxOf(logic._renderer(), *layer, props.timeMs);
    out.flipX = image->look().flipX;
    out.flipY = image->look().flipY;
    return out;
}

DrawingSurface::DrawingSurface(tk::Scheduler& clock) : tool_(clock) {}

// The hooks capture this, so they are cleared before the surface goes; without an attached canvas
// there is nothing to clear.
DrawingSurface::~DrawingSurface() {
    if (!canvas_) return;
    canvas_->drawingSurface = nullptr;
    canvas_->drawingPointer = nullptr;
    canvas_->drawingLeave = nullptr;
}

void DrawingSurface::attach(LayerCanvas& canvas) {
    canvas_ = &canvas;
    tool_.editablePath = [this]() -> std::optional<EditablePath> {
        if (!canvas_) return std::nullopt;
        return editablePathOf(canvas_->logic());
    };
    tool_.onRepaint = [this] {
        if (canvas_ && canvas_->onRepaint) canvas_->onRepaint();
    };
    canvas.drawingSurface = [this](QPainter& p, QSizeF size) { paintOverlay(p, size); };
    canvas.drawingPointer = [this](const tk::input::PointerEvent& e) {
        sync();
        tool_.pointer(e);
    };
    canvas.drawingLeave = [this] { tool_.exit(); };
    // Gives the tool valid inputs at once, before any paint or pointer event arrives.
    sync();
}

void DrawingSurface::sync() {
    if (!canvas_) return;
    const LayerCanvasLogic& logic = canvas_->logic();
    // A scale of zero or less is replaced by 1, so the tool is never handed a scale it could not
    // divide by.
    tool_.setSpace({logic._out(), logic.scale() > 0 ? logic.scale() : 1});
    tool_.setProps(logic.props());
}

// The result points at this surface's brushPreview_, so it must not outlive the surface.
DrawPainter DrawingSurface::overlay() const {
    const DrawingState& st = tool_.state();
    DrawPainter d;
    d.draftPts = tool_.screenPts(PenTarget::draft);
    d.brushPts = st.brushPts;
    // An empty stroke clears the cached picture, so a new stroke starting at the very same point
    // does not pick up the old one.
    if (st.brushPts.empty()) brushPreview_.reset();
    d.preview = &brushPreview_;
    d.frame = tool_.space().out;
    d.scale = tool_.space().scale;
    d.settings = tool_.props().brush;
    if (tool_.isPen()) {
        d.layerPts = tool_.screenPts(PenTarget::layer);
        d.layerClosed = tool_.closedOf(PenTarget::layer);
        // The selection names one target, so at most one of selDraft and selLayer is set.
        if (st.penSel && st.penSel->target == PenTarget::draft) d.selDraft = st.penSel->index;
        if (st.penSel && st.penSel->target == PenTarget::layer) d.selLayer = st.penSel->index;
        // While a drag is under way the hover point is left out, which hides the rubber band.
        if (!st.penDrag) d.hover = st.hover;
    }
    using tk::input::PointerKind;
    // Touch and stylus input get the larger anchors and knobs.
    d.coarse = st.pointerKind == PointerKind::touch || st.pointerKind == PointerKind::stylus ||
               st.pointerKind == PointerKind::invertedStylus;
    return d;
}

void DrawingSurface::paintOverlay(QPainter& p, QSizeF size) {
    // overlay() reads the space and props stored in the tool, so they must be refreshed first or
    // the overlay could lag behind the canvas.
    sync();
    overlay().paint(p, size);
}

}  // namespace tessaro
