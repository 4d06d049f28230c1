// The drawing tool's routing and lifecycle, and the brush half.
#include "features/editor/application/drawing_tool.h"

#include "core/ui/haptics.h"

#include <cmath>

namespace tessaro {

// Shared by the whole process, so each path that drops a moved pen drag has to clear it; left
// true, it would keep the viewport from pinching.
bool penDragging = false;

ValueNotifier<int>& drawingDraftLength() {
    static ValueNotifier<int> n(0);
    return n;
}

DrawingTool::DrawingTool(tk::Scheduler& clock) : clock_(clock) {
    // Callbacks hold only a weak reference to this flag, so one that runs after the tool is
    // destroyed sees it expired and returns before touching any member.
    std::weak_ptr<bool> alive = alive_;
    commandSub_ = DrawingTools::commands().listen([this, alive](const PenCommand& c) {
        if (!alive.lock()) return;
        switch (c) {
            case PenCommand::finish: finishPen(); break;
            case PenCommand::close: finishPen(true); break;
            case PenCommand::cancel: cancelPen(); break;
        }
    });
}

DrawingTool::~DrawingTool() {
    // Expires the weak references first, so callbacks still queued on the scheduler or the command
    // stream do nothing.
    alive_.reset();
    commandSub_.cancel();
    longPress_.cancel();
    if (st_.penDrag && st_.penDrag->moved) penDragging = false;
    // The length outlives this tool, so it is zeroed here to keep the toolbar from offering path
    // buttons for a draft that is gone.
    drawingDraftLength().setValue(0);
}

void DrawingTool::setProps(const LayerCanvasProps& props) {
    const bool changed = props.tool != props_.tool;
    // Stored before toolChanged, which reads the new tool from props_.
    props_ = props;
    if (changed) toolChanged();
}

void DrawingTool::toolChanged() {
    const CanvasTool tool = props_.tool;
    // Each tool's unfinished work is dropped unless that tool is the one now active; selection,
    // drag and hover go in every case.
    if (tool != CanvasTool::pen) st_.draftPts.clear();
    if (tool != CanvasTool::brush) {
        st_.brushPts.clear();
        st_.smoother.reset();
    }
    st_.penSel.reset();
    if (st_.penDrag && st_.penDrag->moved) penDragging = false;
    st_.penDrag.reset();
    st_.newAnchor.reset();
    st_.hover.reset();
    cancelLongPress();
    syncDraft();
    if (tool != CanvasTool::select && requestFocus) requestFocus();
    repaint();
}

void DrawingTool::syncDraft() {
    const int n = static_cast<int>(st_.draftPts.size());
    if (n == drawingDraftLength().value()) return;
    // Published after the frame: the toolbar listening to it never changes under a paint.
    std::weak_ptr<bool> alive = alive_;
    clock_.afterNextFrame([this, alive] {
        if (!alive.lock()) return;
        // Reads the length when the callback runs rather than capturing n, so several queued
        // updates all publish the latest count.
        drawingDraftLength().setValue(static_cast<int>(st_.draftPts.size()));
    });
}

void DrawingTool::repaint() {
    if (onRepaint) onRepaint();
}

// Abandons the press in progress when another pointer joins it. An anchor that this press added is
// taken out again, so a pinch leaves no stray point in the draft, while anchors placed earlier
// stay. With primary cleared, the pointers still down can no longer draw; a new gesture starts
// only with a press made when no other pointer is down.
void DrawingTool::dropGesture() {
    cancelLongPress();
    // The index is checked against the current draft, since erasing past its end would be
    // undefined.
    if (st_.newAnchor && *st_.newAnchor >= 0 && *st_.newAnchor < static_cast<int>(st_.draftPts.size())) {
        st_.draftPts.erase(st_.draftPts.begin() + *st_.newAnchor);
        if (st_.penSel && st_.penSel->target == PenTarget::draft && st_.penSel->index == *st_.newAnchor) st_.penSel.reset();
        syncDraft();
    }
    st_.newAnchor.reset();
    if (st_.penDrag && st_.penDrag->moved) penDragging = false;
    st_.penDrag.reset();
    st_.primary.reset();
    st_.brushPts.clear();
    st_.smoother.reset();
    repaint();
}

void DrawingTool::pointer(const tk::input::PointerEvent& e) {
    using tk::input::PointerPhase;
    if (props_.tool == CanvasTool::select) return;
    // Set before routing, so the pen handlers see the modifiers of this very event.
    setModifiers(e.modifiers);
    switch (e.phase) {
        case PointerPhase::down: {
            st_.pointerKind = e.kind;
            if (requestFocus) requestFocus();
            st_.pointers[e.id] = e.position;
            if (st_.pointers.size() == 1) {
                st_.primary = e.id;
                st_.hover.reset();
                if (isPen()) penDown(e);
                else brushDown(e);
            } else if (isPen() && st_.penDrag && st_.penDrag->moved) {
                // During a moved pen drag a second pointer acts as Shift, through shift(), instead
                // of dropping the drag.
                st_.twoFinger = true;
            } else {
                dropGesture();
            }
            break;
        }
        case PointerPhase::move:
            if (!st_.pointers.count(e.id)) return;
            st_.pointers[e.id] = e.position;
            // Other pointers only have their positions tracked; the primary one alone draws.
            if (st_.primary != e.id) return;
            if (isPen()) penMove(e.position);
            else brushMove(e);
            break;
        case PointerPhase::up:
            // A pointer whose press was not recorded, such as one pressed while selecting, erases
            // nothing and is ignored.
            if (!st_.pointers.erase(e.id)) return;
            if (st_.pointers.size() < 2) st_.twoFinger = false;
            if (st_.primary != e.id) return;
            st_.primary.reset();
            if (isPen()) penUp();
            else brushUp(e);
            break;
        case PointerPhase::cancel:
            if (!st_.pointers.erase(e.id)) return;
            if (st_.pointers.size() < 2) st_.twoFinger = false;
            if (st_.primary != e.id) return;
            st_.primary.reset();
            cancelLongPress();
            penDragging = false;
            st_.penDrag.reset();
            // The unfinished stroke is discarded, whereas a pen draft keeps its anchors and loses
            // only the drag.
            if (isBrush()) {
                st_.brushPts.clear();
                st_.smoother.reset();
            }
            repaint();
            break;
        case PointerPhase::hover:
            if (!isPen()) return;
            st_.hover = e.position;
            repaint();
            break;
    }
}

void DrawingTool::exit() {
    if (!st_.hover) return;
    st_.hover.reset();
    repaint();
}

void DrawingTool::brushDown(const tk::input::PointerEvent& e) {
    st_.smoother.emplace(props_.brush.smoothing);
    const QPointF f = space_.screenToFrac(e.position);
    st_.brushPts.clear();
    // Leaves brushPts empty, which brushMove and brushUp take to mean that no stroke is running.
    if (!finitePoint(f)) return;
    st_.brushPts.push_back(st_.smoother->add(f, brushPressureOf(e.kind, e.pressure, props_.brush)));
    repaint();
}

void DrawingTool::brushMove(const tk::input::PointerEvent& e) {
    if (!st_.smoother || st_.brushPts.empty()) return;
    const auto& last = st_.brushPts.back();
    const QPointF at = space_.fracToScreen(QPointF(last[0], last[1]));
    // Measured in canvas pixels from the last smoothed point, not the last raw one, so the spacing
    // of samples does not depend on the zoom.
    if (std::hypot(e.position.x() - at.x(), e.position.y() - at.y()) < kBrushStep) return;
    const QPointF f = space_.screenToFrac(e.position);
    if (!finitePoint(f)) return;
    st_.brushPts.push_back(st_.smoother->add(f, brushPressureOf(e.kind, e.pressure, props_.brush)));
    repaint();
}

void DrawingTool::brushUp(const tk::input::PointerEvent& e) {
    if (!st_.smoother || st_.brushPts.empty()) return;
    const QPointF f = space_.screenToFrac(e.position);
    // The release point goes through finish rather than add, as the smoother's last sample; a
    // non-finite one is skipped and the stroke ends at its previous point.
    if (finitePoint(f)) st_.brushPts.push_back(st_.smoother->finish(f, brushPressureOf(e.kind, e.pressure, props_.brush)));
    st_.smoother.reset();
    finishBrush();
}

void DrawingTool::finishBrush() {
    if (st_.brushPts.empty()) return;
    auto shape = finishBrushStroke(st_.brushPts, props_.brush, space_.out);
    if (shape && props_.onAddShape) props_.onAddShape(shape->shape, shape->x, shape->y, shape->scale);
    // Cleared whether or not a shape came out, so the next stroke starts from nothing.
    st_.brushPts.clear();
    Haptics::light();
    repaint();
}

}  // namespace tessaro
