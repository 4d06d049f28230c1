/*
 * Turns touches and touchpad gestures into the zoom and pan kept in DrawingTools::view, and
 * recognises a three-finger tap. Both inputs record a starting view and focal point, then hand
 * apply a focal point and an absolute scale. startScale_ doubles as the sign that a gesture is
 * running. A pen drag past its slop, seen through penDragging, blocks pinching.
 */
#include "features/editor/application/drawing_viewport_logic.h"

#include "core/ui/haptics.h"
#include "features/editor/application/drawing_tool.h"

#include <algorithm>
#include <cmath>

namespace tessaro {

// Exact comparison works because apply sets the pan to exactly zero whenever the scale is 1.
bool isIdentityView(const CanvasView& v) { return v.zoom == 1 && v.dx == 0 && v.dy == 0; }

double brushOpacity(const BrushSettings& b) { return ((b.color >> 24) & 0xFF) / 255.0; }

void DrawingViewportLogic::startPinch() {
    if (order_.size() < 2) return;
    const QPointF a = touches_[order_[0]], b = touches_[order_[1]];
    startScale_ = DrawingTools::view.zoom;
    startPan_ = viewOffset(DrawingTools::view);
    startFocal_ = (a + b) / 2;
    // At least one pixel, since pointer divides by this distance and two touches may land on the
    // same spot.
    startDist_ = std::max(std::hypot(a.x() - b.x(), a.y() - b.y()), 1.0);
}

void DrawingViewportLogic::apply(QPointF focal, double s0) {
    if (!startScale_ || !std::isfinite(s0) || !std::isfinite(focal.x()) || !std::isfinite(focal.y())) return;
    const double s = std::clamp(s0, kMinScale, kMaxScale);
    // Keeps the content under the starting focal point beneath the moving one. Doubling from zoom
    // 1 and no pan around x = 100 gives 100 - 100 / 1 * 2 = -100, before the limits below.
    QPointF pan = focal - (startFocal_ - startPan_) / *startScale_ * s;
    // Keeps the enlarged content covering the viewport: 400 wide at zoom 2 allows -400 to 0. Below
    // zoom 1 the inner minimum leaves only 0, so the clamp's low bound never exceeds its high one.
    pan.setX(std::clamp(pan.x(), std::min(size_.width() * (1 - s), 0.0), 0.0));
    pan.setY(std::clamp(pan.y(), std::min(size_.height() * (1 - s), 0.0), 0.0));
    if (s == 1) pan = QPointF();
    DrawingTools::view = CanvasView{s, pan.x(), pan.y()};
}

void DrawingViewportLogic::pointer(const tk::input::PointerEvent& e) {
    using tk::input::PointerPhase;
    if (e.kind != tk::input::PointerKind::touch) return;
    switch (e.phase) {
        case PointerPhase::down: {
            if (!DrawingTools::isDrawing()) return;
            touches_[e.id] = e.position;
            touchStarts_[e.id] = e.position;
            // Removed before being appended, so a repeated press of the same id is not listed
            // twice and order_ matches touches_.
            order_.erase(std::remove(order_.begin(), order_.end(), e.id), order_.end());
            order_.push_back(e.id);
            if (touches_.size() == 3) {
                threeTap_ = true;
                threeTapMs_ = clock_.now().count();
                // The third finger ends any pinch. Lifting back to two does not resume it; that
                // takes a new press.
                startScale_.reset();
            } else if (touches_.size() == 2 && !threeTap_ && !penDragging) {
                startPinch();
            }
            break;
        }
        case PointerPhase::move: {
            auto it = touches_.find(e.id);
            if (it == touches_.end()) return;
            it->second = e.position;
            if (startScale_ && touches_.size() == 2 && !penDragging) {
                const QPointF a = touches_[order_[0]], b = touches_[order_[1]];
                const double d = std::hypot(a.x() - b.x(), a.y() - b.y());
                // The scale is worked out from the start of the pinch, not the last move, so
                // rounding does not build up: fingers moving from 100 to 150 pixels apart give 1.5
                // times the starting zoom.
                apply((a + b) / 2, *startScale_ * d / startDist_);
            }
            break;
        }
        case PointerPhase::up:
        case PointerPhase::cancel: up(e.id, e.position); break;
        default: break;
    }
}

void DrawingViewportLogic::up(int id, QPointF at) {
    auto it = touchStarts_.find(id);
    if (it == touchStarts_.end()) return;
    // Each finger is judged at its lift by the distance from where it landed; one that strayed too
    // far spoils the whole tap.
    if (threeTap_ && std::hypot(at.x() - it->second.x(), at.y() - it->second.y()) > kThreeTapSlop) threeTap_ = false;
    touchStarts_.erase(it);
    touches_.erase(id);
    order_.erase(std::remove(order_.begin(), order_.end(), id), order_.end());
    if (touches_.size() < 2) startScale_.reset();
    if (touches_.empty()) {
        // Timed from the third finger's landing to the last one's lift, so the tap fires once,
        // when no touch remains.
        if (threeTap_ && clock_.now().count() - threeTapMs_ < kThreeTapMs) {
            Haptics::medium();
            if (onThreeFingerTap) onThreeFingerTap();
        }
        threeTap_ = false;
    }
}

void DrawingViewportLogic::touchpad(const tk::input::TouchpadEvent& e, bool active) {
    using tk::input::TouchpadPhase;
    if (!active) return;
    switch (e.phase) {
        case TouchpadPhase::begin:
            startScale_ = DrawingTools::view.zoom;
            startPan_ = viewOffset(DrawingTools::view);
            startFocal_ = e.position;
            padPan_ = QPointF();
            padScale_ = 1;
            break;
        case TouchpadPhase::update: {
            if (!startScale_) return;
            // A non-finite step would poison the view for good: skip it.
            if (!std::isfinite(e.scale) || e.scale <= 0 || !std::isfinite(e.pan.x()) || !std::isfinite(e.pan.y())) return;
            // Events carry steps, so pans are summed and scales multiplied: two steps of 1.1 make
            // 1.21 times the starting zoom.
            padPan_ += e.pan;
            padScale_ *= e.scale;
            apply(startFocal_ + padPan_, *startScale_ * padScale_);
            break;
        }
        case TouchpadPhase::end: startScale_.reset(); break;
    }
}

}  // namespace tessaro
