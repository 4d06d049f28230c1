/*
 * Feeds a widget's events to the drawing view logic and reports a changed view by comparing it
 * before and after the event.
 */
#include "features/editor/presentation/drawing/drawing_viewport.h"

#include <QEvent>
#include <QWidget>

namespace tessaro {

DrawingViewport::DrawingViewport(QWidget* watched, tk::Scheduler& clock)
    : QObject(watched), watched_(watched), logic_(clock) {
    // The callback is looked up at the tap, so the owner may set it after construction.
    logic_.onThreeFingerTap = [this] {
        if (onThreeFingerTap) onThreeFingerTap();
    };
    watched_->installEventFilter(this);
}

DrawingViewport::~DrawingViewport() {
    if (watched_) watched_->removeEventFilter(this);
}

bool DrawingViewport::eventFilter(QObject* watched, QEvent* event) {
    if (watched != watched_) return false;
    if (event->type() == QEvent::Resize) {
        logic_.setSize(watched_->size());
        return false;
    }
    // A copy, since the logic may change the view while it handles the event.
    const CanvasView before = DrawingTools::view;
    const tk::input::AdaptedInput in = adapter_.adapt(event);
    for (const auto& p : in.pointers) logic_.pointer(p);
    if (in.touchpad) logic_.touchpad(*in.touchpad, DrawingTools::isDrawing());
    if (!(DrawingTools::view == before) && onViewChanged) onViewChanged();
    return false;  // observed, never consumed
}

}  // namespace tessaro
