/*
 * Draws the layer surface over the preview and routes pointer and drop input to it. View positions
 * pass through the inverse of transform() before LayerCanvasLogic sees them, and painting applies
 * transform() itself, so logic, guides and selection frames share canvas pixels. State changes
 * flow back as repaint requests: the logic's onRebuild and the image cache both call repaint(),
 * which asks the owner through onRepaint. LayersPainter keeps the rendered layers as one image and
 * redraws it when its key changes, while frames, guides and markers are drawn fresh on each paint.
 */
#include "features/editor/presentation/canvas/layer_canvas.h"

#include "features/layers/render/frame_signature.h"
#include "features/layers/render/layer_image_cache.h"

#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace tessaro {
namespace layer_canvas_impl {
namespace {

const QColor kCanvasAccent = QColor::fromRgba(0xFFFFD60A);
const QColor kCanvasGuide = QColor::fromRgba(0xAAFFD60A);
const QColor kCanvasOutline = QColor::fromRgba(0x66000000);

// Locked is tested first, so a locked frame that is also animated gets the 60 % white (153 of
// 255), not the accent.
QColor selectionFrameColor(const CanvasFrame& f) {
    if (f.locked) return QColor(255, 255, 255, 153);
    return f.animated ? kCanvasAccent : QColor(Qt::white);
}

// One selection frame in canvas pixels: the outline, and the knob with its stem, the corner dots
// and the side handles of the primary frame, or the lock badge on the knob when it is locked.
struct SelectionPainter {
    CanvasFrame frame;
    double scale = 1;
    void paint(QPainter& p) const;
    static void paintLock(QPainter& p, QPointF centre);
};

// Works in the painter's current coordinates: paint() has already moved and rotated them, so the
// badge turns with its frame. Its sizes are fixed and do not follow the canvas scale.
void SelectionPainter::paintLock(QPainter& p, QPointF c) {
    p.save();
    p.setPen(QPen(QColor::fromRgba(0xCCFFFFFF), 0));
    p.setBrush(QColor::fromRgba(0xD9000000));
    p.drawEllipse(c, 11, 11);
    // Shackle: the upper half of the circle inside a 6 x 6 square 1.5 px above the centre.
    QPen shackle(Qt::white, 1.6);
    p.setPen(shackle);
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock, so 0 to
    // 180 * 16 is the upper half.
    p.drawArc(QRectF(c.x() - 3, c.y() - 1.5 - 3, 6, 6), 0, 180 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(c.x() - 4.5, c.y() + 2.5 - 3.5, 9, 7), 1.5, 1.5);
    p.restore();
}

// The origin moves to the box centre and the axes turn first, so everything after is laid out as
// if the frame were upright around (0, 0). Only the centre is multiplied by the scale here,
// because SelectionGeometry takes the scale itself. Secondary frames stop at the outline.
void SelectionPainter::paint(QPainter& p) const {
    const CanvasFrame& f = frame;
    const double s = scale;
    const SelectionGeometry g(f.box, s);
    const QRectF outline = g.frame();
    p.save();
    p.translate(f.box.center * s);
    // The box holds radians and QPainter::rotate takes degrees: pi / 2 becomes 90.
    p.rotate(f.box.rotation * 180 / std::numbers::pi);
    const QColor stroke = selectionFrameColor(f);
    p.setPen(QPen(stroke, f.secondary ? 1.0 : 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(outline, 6, 6);
    const QPointF knob(0, outline.top() - SelectionGeometry::kStem);
    if (f.locked && !f.secondary) paintLock(p, knob);
    if (!f.secondary && !f.locked) {
        const QColor fill = f.animated ? kCanvasAccent : QColor(Qt::white);
        const double r = f.dotRadius;
        p.setPen(QPen(stroke, 1.5));
        p.drawLine(QPointF(0, outline.top()), knob);
        p.setPen(QPen(kCanvasOutline, 0));
        p.setBrush(fill);
        p.drawEllipse(knob, r + 1, r + 1);
        for (QPointF c : {outline.topLeft(), outline.topRight(), outline.bottomLeft(), outline.bottomRight()})
            p.drawEllipse(c, r, r);
        if (f.sideHandles) {
            // With a dot radius of 5 the side handles are 7 by 15 pixels, each centred on its edge
            // of the outline.
            const double thin = 1.4 * r, thick = 3 * r;
            p.drawRoundedRect(QRectF(outline.left() - thin / 2, -thick / 2, thin, thick), r, r);
            p.drawRoundedRect(QRectF(outline.right() - thin / 2, -thick / 2, thin, thick), r, r);
            p.drawRoundedRect(QRectF(-thick / 2, outline.top() - thin / 2, thick, thin), r, r);
            p.drawRoundedRect(QRectF(-thick / 2, outline.bottom() - thin / 2, thick, thin), r, r);
        }
    }
    p.restore();
}

}  // namespace
}  // namespace layer_canvas_impl

using namespace layer_canvas_impl;

// The handlers capture this, so they are installed in the body once logic_ exists, and the object
// must stay at one address.
LayerCanvas::LayerCanvas(tk::Scheduler& scheduler) : logic_(scheduler), scheduler_(scheduler), gestures_({}) {
    logic_.onRebuild = [this] { repaint(); };
    // Positions reach the handlers in canvas pixels: pointer() maps them before the arena sees them.
    gestures_.setHandlers({
        .onTapUp = [this](const tk::input::TapDetails& d) { logic_.primaryTap(d.position); },
        .onSecondaryTapUp =
            [this](const tk::input::TapDetails& d) { logic_.secondaryTap(d.position, d.globalPosition.toPoint()); },
        .onLongPressStart =
            [this](const tk::input::TapDetails& d) { logic_.longPress(d.position, d.globalPosition.toPoint()); },
        .onScaleStart =
            [this](const tk::input::ScaleStartDetails& d) {
                // One pointer: the drag starts where it went down, so the layer follows it without lag.
                logic_.scaleStart(d.pointerCount == 1 ? d.downPosition : d.focalPoint, d.pointerCount, d.kind);
            },
        .onScaleUpdate =
            [this](const tk::input::ScaleUpdateDetails& d) {
                logic_.scaleUpdate(d.focalPoint, d.scale, d.rotation, d.pointerCount);
            },
        .onScaleEnd = [this](const tk::input::ScaleEndDetails&) { logic_.scaleEnd(); },
    });
    // A picture that finishes loading changes the cache's counter, hence the picture key.
    imagesSub_ = LayerImageCache::instance().addListener([this] { repaint(); });
}

// Members go in reverse order of declaration, so gestures_ is destroyed before logic_, which its
// handlers call. Keep that order in the header.
LayerCanvas::~LayerCanvas() = default;

void LayerCanvas::setProps(Props props) {
    logic_.setProps(std::move(props));
    repaint();
}

// The logic learns only the size. The offset matters to transform() alone, so moving the box
// leaves canvas coordinates unchanged.
void LayerCanvas::setRect(QRectF rect) {
    rect_ = rect;
    logic_.setSize(rect.size());
}

// In a QTransform product the left factor acts first: a canvas point is scaled and panned, then
// offset by the box. With a scale of 2 and the box at (10, 20), canvas (5, 5) becomes (10, 10) and
// then view (20, 30).
QTransform LayerCanvas::transform() const { return viewTransform_ * QTransform::fromTranslate(rect_.x(), rect_.y()); }

QPointF LayerCanvas::toCanvas(QPointF view) const {
    return transform().inverted().map(view);
}

void LayerCanvas::repaint() {
    if (onRepaint) onRepaint();
}

// Layers enter in the order visualAt() gives them, so a changed stacking order changes the key as
// well as a changed signature does. Without a project the key is empty.
std::string LayersPainter::key(const LayerCanvasLogic& logic, QSizeF size, qreal dpr) {
    const LayerRenderer* r = logic.props().project ? &logic._renderer() : nullptr;
    if (!r) return {};
    std::string key = std::to_string(LayerImageCache::instance().version());
    for (const LayerPtr& l : LayerRenderer::visualAt(logic.renderLayers(), logic.props().timeMs)) {
        key += '\n';
        key += signature(*r, *l, logic.props().timeMs);
    }
    char tail[160];
    // The brand enters as a pointer value, so a different address counts as a different brand.
    std::snprintf(tail, sizeof tail, "\n#%.6f %.1fx%.1f %p %.3f %dx%d", logic.scale(), logic._out().width(),
                  logic._out().height(), logic.brandKey(), dpr, int(size.width()), int(size.height()));
    return key + tail;
}

void LayersPainter::paint(QPainter& p, const LayerCanvasLogic& logic, QSizeF size, qreal dpr) {
    if (!logic.props().project || size.isEmpty()) return;
    const std::string k = key(logic, size, dpr);
    if (k != key_ || picture_.isNull()) {
        // Rounded up and at least 1, so that a tiny canvas still gets a valid image: 100.5 at a
        // ratio of 1.25 is 125.6, hence 126 pixels.
        const QSize px(std::max(1, int(std::ceil(size.width() * dpr))), std::max(1, int(std::ceil(size.height() * dpr))));
        picture_ = QImage(px, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined pixels. Clearing it to transparent lets the preview picture
        // show between the layers.
        picture_.fill(Qt::transparent);
        QPainter q(&picture_);
        q.setRenderHint(QPainter::Antialiasing);
        q.setRenderHint(QPainter::SmoothPixmapTransform);
        q.scale(dpr * logic.scale(), dpr * logic.scale());
        LayerRenderer renderer = logic._renderer();
        renderer.paint(q, logic.renderLayers(), logic.props().timeMs);
        q.end();
        // Set only after drawing, since a painter opened on an image with a ratio applies that
        // ratio itself, on top of the q.scale() above. From here on drawImage shows the image at
        // its pixel size divided by dpr.
        picture_.setDevicePixelRatio(dpr);
        key_ = k;
        ++paints_;
    }
    p.drawImage(QPointF(0, 0), picture_);
}

// The transform is combined with the one already on the painter, so a zoom set by the view still
// applies. Any tool but select returns early, without guides, frames, stylus marker or drop
// border.
void LayerCanvas::paint(QPainter& painter, qreal dpr) {
    painter.save();
    painter.setTransform(transform(), true);
    const double W = rect_.width(), H = rect_.height();
    if (logic_.props().tool != CanvasTool::select) {
        // The cached layer picture stays under the drawing overlay.
        layers_.paint(painter, logic_, rect_.size(), dpr);
        if (drawingSurface) drawingSurface(painter, rect_.size());
        painter.restore();
        return;
    }
    layers_.paint(painter, logic_, rect_.size(), dpr);
    painter.setRenderHint(QPainter::Antialiasing);
    const LayerCanvasState& st = logic_.state();
    // Guide positions are fractions of the canvas, with the middle as the default. Half a pixel is
    // taken off to centre the line: a width of 400 at 0.5 fills 199.5 to 200.5.
    if (st._showGuideX) painter.fillRect(QRectF(W * st._guideX.value_or(0.5) - 0.5, 0, 1, H), kCanvasGuide);
    if (st._showGuideY) painter.fillRect(QRectF(0, H * st._guideY.value_or(0.5) - 0.5, W, 1), kCanvasGuide);
    for (const CanvasFrame& f : logic_.frames()) SelectionPainter{.frame = f, .scale = logic_.scale()}.paint(painter);
    // The wide faint dark ring lies under the narrow light one, which keeps the marker visible on
    // bright and dark pictures alike.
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
        // Inset by 1 so that the 2 pixel pen stays inside the canvas.
        painter.drawRoundedRect(QRectF(1, 1, W - 2, H - 2), 10, 10);
    }
    painter.restore();
}

// Gives upright bounding boxes, so a rotated frame reports a larger rectangle than its outline.
// Secondary frames are left out, and a locked frame reports its badge in place of knob and
// corners.
std::map<std::string, QRectF> LayerCanvas::keyedRects() const {
    std::map<std::string, QRectF> out;
    const QTransform t = transform();
    out["layer-canvas"] = t.mapRect(QRectF(QPointF(0, 0), rect_.size()));
    for (const CanvasFrame& f : logic_.frames()) {
        if (f.secondary) continue;
        const SelectionGeometry g(f.box, logic_.scale());
        // frame() is upright around the origin and needs this placement before t, while knob() and
        // corners() are used as canvas positions and go through t alone.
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

void LayerCanvas::pointer(const tk::input::PointerEvent& e) {
    logic_.setModifiers(e.modifiers);
    tk::input::PointerEvent local = e;
    local.position = toCanvas(e.position);
    const bool select = logic_.props().tool == CanvasTool::select;
    if (!select) {
        if (drawingPointer) drawingPointer(local);
        if (e.phase == tk::input::PointerPhase::down) logic_.pointerDown(local.position, e.kind);
        return;
    }
    switch (e.phase) {
        case tk::input::PointerPhase::hover:
            // Hovering never reaches the arena, and is ignored while a gesture runs.
            if (select && !gestures_.active()) logic_.pointerHover(local.position, e.kind);
            return;
        // The logic hears of the press before the arena, so it is up to date when a gesture
        // handler fires.
        case tk::input::PointerPhase::down: logic_.pointerDown(local.position, e.kind); break;
        default: break;
    }
    // The pen and brush own the surface; the drawing tool handles them.
    if (!select) return;
    gestures_.handle(local);
}

void LayerCanvas::leave() {
    logic_.pointerExit();
    if (logic_.props().tool != CanvasTool::select && drawingLeave) drawingLeave();
}

void LayerCanvas::cancel() { gestures_.cancel(); }

// Called for each move of a drag, but only the first accepted one enters. The payload is kept
// because dropLeave() is given none.
void LayerCanvas::dropMove(const std::any& payload, QPointF) {
    if (dropping_ || !acceptsDrop(payload)) return;
    dropping_ = payload;
    logic_.dropEnter(payload);
}

void LayerCanvas::dropLeave() {
    if (!dropping_) return;
    logic_.dropLeave(*dropping_);
    dropping_.reset();
}

// A drop without an earlier accepted move still enters first, so the logic sees enter before drop.
// Clearing dropping_ makes a later dropLeave() do nothing. The payload is not checked here.
void LayerCanvas::drop(const std::any& payload, QPointF pos) {
    if (!dropping_) logic_.dropEnter(payload);
    dropping_.reset();
    logic_.drop(payload, toCanvas(pos));
}

}  // namespace tessaro
