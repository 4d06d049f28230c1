#include "features/editor/presentation/canvas/layer_canvas.h"

#include "features/layers/render/frame_signature.h"
#include "features/layers/render/layer_image_cache.h"

#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace tessaro {
namespace layer_canvas_impl {
namespace {

const QColor kAccent = QColor::fromRgba(0xFFFFD60A);
const QColor kGuide = QColor::fromRgba(0xAAFFD60A);
const QColor kOutline = QColor::fromRgba(0x66000000);

QColor frameColor(const CanvasFrame& f) {
    if (f.locked) return QColor(255, 255, 255, 153);
    return f.animated ? kAccent : QColor(Qt::white);
}

void paintLock(QPainter& p, QPointF c) {
    p.save();
    p.setPen(QPen(QColor::fromRgba(0xCCFFFFFF), 0));
    p.setBrush(QColor::fromRgba(0xD9000000));
    p.drawEllipse(c, 11, 11);
    // Shackle: the upper half of the circle inside a 6 x 6 square 1.5 px above the centre.
    QPen shackle(Qt::white, 1.6);
    p.setPen(shackle);
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(c.x() - 3, c.y() - 1.5 - 3, 6, 6), 0, 180 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(c.x() - 4.5, c.y() + 2.5 - 3.5, 9, 7), 1.5, 1.5);
    p.restore();
}

// One selection frame in canvas pixels.
void paintFrame(QPainter& p, const CanvasFrame& f, double s) {
    const SelectionGeometry g(f.box, s);
    const QRectF frame = g.frame();
    p.save();
    p.translate(f.box.center * s);
    p.rotate(f.box.rotation * 180 / std::numbers::pi);
    const QColor stroke = frameColor(f);
    p.setPen(QPen(stroke, f.secondary ? 1.0 : 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(frame, 6, 6);
    const QPointF knob(0, frame.top() - SelectionGeometry::kStem);
    if (f.locked && !f.secondary) paintLock(p, knob);
    if (!f.secondary && !f.locked) {
        const QColor fill = f.animated ? kAccent : QColor(Qt::white);
        const double r = f.dotRadius;
        p.setPen(QPen(stroke, 1.5));
        p.drawLine(QPointF(0, frame.top()), knob);
        p.setPen(QPen(kOutline, 0));
        p.setBrush(fill);
        p.drawEllipse(knob, r + 1, r + 1);
        for (QPointF c : {frame.topLeft(), frame.topRight(), frame.bottomLeft(), frame.bottomRight()})
            p.drawEllipse(c, r, r);
        if (f.sideHandles) {
            const double thin = 1.4 * r, thick = 3 * r;
            p.drawRoundedRect(QRectF(frame.left() - thin / 2, -thick / 2, thin, thick), r, r);
            p.drawRoundedRect(QRectF(frame.right() - thin / 2, -thick / 2, thin, thick), r, r);
            p.drawRoundedRect(QRectF(-thick / 2, frame.top() - thin / 2, thick, thin), r, r);
            p.drawRoundedRect(QRectF(-thick / 2, frame.bottom() - thin / 2, thick, thin), r, r);
        }
    }
    p.restore();
}

}  // namespace
}  // namespace layer_canvas_impl

using namespace layer_canvas_impl;

double LayerCanvas::slop(CanvasPointerKind kind) {
    return kind == CanvasPointerKind::mouse || kind == CanvasPointerKind::trackpad ? 2.0 : 18.0;
}

LayerCanvas::LayerCanvas(tk::Scheduler& scheduler) : logic_(scheduler), scheduler_(scheduler) {
    logic_.onRebuild = [this] { repaint(); };
    // A picture that finishes loading changes the cache's counter, hence the picture key.
    imagesSub_ = LayerImageCache::instance().addListener([this] { repaint(); });
}

LayerCanvas::~LayerCanvas() { longPress_.cancel(); }

void LayerCanvas::setProps(Props props) {
    logic_.setProps(std::move(props));
    repaint();
}

void LayerCanvas::setRect(QRectF rect) {
    rect_ = rect;
    logic_.setSize(rect.size());
}

QTransform LayerCanvas::transform() const { return viewTransform_ * QTransform::fromTranslate(rect_.x(), rect_.y()); }

QPointF LayerCanvas::toCanvas(QPointF view) const {
    return transform().inverted().map(view);
}

void LayerCanvas::repaint() {
    if (onRepaint) onRepaint();
}

std::string LayerCanvas::pictureKey(qreal dpr) const {
    const LayerRenderer* r = logic_.props().project ? &logic_._renderer() : nullptr;
    if (!r) return {};
    std::string key = std::to_string(LayerImageCache::instance().version());
    for (const LayerPtr& l : LayerRenderer::visualAt(logic_.renderLayers(), logic_.props().timeMs)) {
        key += '\n';
        key += signature(*r, *l, logic_.props().timeMs);
    }
    char tail[160];
    std::snprintf(tail, sizeof tail, "\n#%.6f %.1fx%.1f %p %.3f %dx%d", logic_.scale(), logic_._out().width(),
                  logic_._out().height(), logic_.brandKey(), dpr, int(rect_.width()), int(rect_.height()));
    return key + tail;
}

void LayerCanvas::paintLayers(QPainter& p, qreal dpr) {
    if (!logic_.props().project || rect_.isEmpty()) return;
    const std::string key = pictureKey(dpr);
    if (key != pictureKey_ || picture_.isNull()) {
        const QSize px(std::max(1, int(std::ceil(rect_.width() * dpr))), std::max(1, int(std::ceil(rect_.height() * dpr))));
        picture_ = QImage(px, QImage::Format_ARGB32_Premultiplied);
        picture_.fill(Qt::transparent);
        QPainter q(&picture_);
        q.setRenderHint(QPainter::Antialiasing);
        q.setRenderHint(QPainter::SmoothPixmapTransform);
        q.scale(dpr * logic_.scale(), dpr * logic_.scale());
        LayerRenderer renderer = logic_._renderer();
        renderer.paint(q, logic_.renderLayers(), logic_.props().timeMs);
        q.end();
        picture_.setDevicePixelRatio(dpr);
        pictureKey_ = key;
        ++layerPaints_;
    }
    p.drawImage(QPointF(0, 0), picture_);
}

void LayerCanvas::paint(QPainter& painter, qreal dpr) {
    painter.save();
    painter.setTransform(transform(), true);
    const double W = rect_.width(), H = rect_.height();
    if (logic_.props().tool != CanvasTool::select) {
        if (drawingSurface) drawingSurface(painter, rect_.size());
        painter.restore();
        return;
    }
    paintLayers(painter, dpr);
    painter.setRenderHint(QPainter::Antialiasing);
    const LayerCanvasState& st = logic_.state();
    if (st._showGuideX) painter.fillRect(QRectF(W * st._guideX.value_or(0.5) - 0.5, 0, 1, H), kGuide);
    if (st._showGuideY) painter.fillRect(QRectF(0, H * st._guideY.value_or(0.5) - 0.5, W, 1), kGuide);
    for (const CanvasFrame& f : logic_.frames()) paintFrame(painter, f, logic_.scale());
    if (st._stylusHover) {
        painter.setPen(QPen(QColor(0, 0, 0, 40), 3));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(*st._stylusHover, 6, 6);
        painter.setPen(QPen(QColor(255, 255, 255, 230), 1.5));
        painter.drawEllipse(*st._stylusHover, 6, 6);
    }
    if (logic_.dropHovering()) {
        painter.setPen(QPen(QColor::fromRgba(0xCCFFFFFF), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(1, 1, W - 2, H - 2), 10, 10);
    }
    painter.restore();
}

std::map<std::string, QRectF> LayerCanvas::keyedRects() const {
    std::map<std::string, QRectF> out;
    const QTransform t = transform();
    out["layer-canvas"] = t.mapRect(QRectF(QPointF(0, 0), rect_.size()));
    for (const CanvasFrame& f : logic_.frames()) {
        if (f.secondary) continue;
        const SelectionGeometry g(f.box, logic_.scale());
        QTransform local;
        local.translate(f.box.center.x() * logic_.scale(), f.box.center.y() * logic_.scale());
        local.rotateRadians(f.box.rotation);
        out["canvas-frame"] = (local * t).mapRect(g.frame());
        auto dot = [&](QPointF c, double r) { return t.mapRect(QRectF(c - QPointF(r, r), QSizeF(2 * r, 2 * r))); };
        if (f.locked) {
            out["canvas-lock"] = dot(g.knob(), 11);
            continue;
        }
        out["canvas-knob"] = dot(g.knob(), f.dotRadius + 1);
        const auto corners = g.corners();
        for (int i = 0; i < 4; ++i) out["canvas-corner-" + std::to_string(i)] = dot(corners[i], f.dotRadius);
    }
    return out;
}

// ---- pointer routing ----

void LayerCanvas::press(QPointF pos, QPoint global, Qt::MouseButton button, CanvasPointerKind kind,
                        Qt::KeyboardModifiers mods) {
    logic_.setModifiers(mods);
    const QPointF p = toCanvas(pos);
    logic_.pointerDown(p, kind);
    if (pressed_ || logic_.props().tool != CanvasTool::select) return;
    pressed_ = true;
    dragging_ = longFired_ = false;
    button_ = button;
    pressAt_ = p;
    pressGlobal_ = global;
    pressKind_ = kind;
    longPress_.cancel();
    if (button == Qt::LeftButton) {
        longPress_ = scheduler_.timer(kLongPress, [this] {
            if (!pressed_ || dragging_) return;
            longFired_ = true;
            logic_.longPress(pressAt_, pressGlobal_);
        });
    }
}

void LayerCanvas::move(QPointF pos, Qt::KeyboardModifiers mods) {
    logic_.setModifiers(mods);
    if (!pressed_ || pinching_ || button_ != Qt::LeftButton || longFired_) return;
    const QPointF p = toCanvas(pos);
    if (!dragging_) {
        if (std::hypot(p.x() - pressAt_.x(), p.y() - pressAt_.y()) <= slop(pressKind_)) return;
        dragging_ = true;
        longPress_.cancel();
        // The drag starts where the pointer went down, so the layer follows it without lag.
        logic_.scaleStart(pressAt_, 1, pressKind_);
    }
    logic_.scaleUpdate(p);
}

void LayerCanvas::release(QPointF pos, QPoint global, Qt::MouseButton button, Qt::KeyboardModifiers mods) {
    logic_.setModifiers(mods);
    if (!pressed_ || button != button_) return;
    pressed_ = false;
    longPress_.cancel();
    const QPointF p = toCanvas(pos);
    if (dragging_) {
        dragging_ = false;
        logic_.scaleEnd();
        return;
    }
    if (longFired_ || pinching_) return;
    if (button == Qt::LeftButton) logic_.primaryTap(p);
    else if (button == Qt::RightButton) logic_.secondaryTap(p, global);
}

void LayerCanvas::hover(QPointF pos, CanvasPointerKind kind, Qt::KeyboardModifiers mods) {
    logic_.setModifiers(mods);
    if (pressed_ || logic_.props().tool != CanvasTool::select) return;
    logic_.pointerHover(toCanvas(pos), kind);
}

void LayerCanvas::leave() { logic_.pointerExit(); }

void LayerCanvas::pinchStart(QPointF focal) {
    longPress_.cancel();
    if (dragging_) logic_.scaleEnd();
    pinching_ = true;
    dragging_ = false;
    logic_.scaleStart(toCanvas(focal), 2, pressKind_);
}

void LayerCanvas::pinchUpdate(QPointF focal, double k, double rho) {
    if (pinching_) logic_.scaleUpdate(toCanvas(focal), k, rho, 2);
}

void LayerCanvas::pinchEnd() {
    if (!pinching_) return;
    pinching_ = false;
    pressed_ = false;
    logic_.scaleEnd();
}

void LayerCanvas::cancel() {
    longPress_.cancel();
    if (dragging_ || pinching_) logic_.scaleEnd();
    pressed_ = dragging_ = pinching_ = longFired_ = false;
}

}  // namespace tessaro
