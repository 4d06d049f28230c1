/*
 * Paints the pen and brush overlay: cubic paths with their anchors and handles, the draft with its
 * rubber band, and the stroke in progress. DrawPainter is a snapshot of what to show and paints
 * the layer path first, then the draft, then the brush, so later parts lie on top. The brush
 * normally goes through BrushPreview, which keeps most of the stroke in an image between paints
 * and redraws only the recent points.
 */
#include "features/editor/presentation/drawing/drawing_painters.h"

#include "model/shape.h"
#include "features/layers/domain/shape_geometry.h"

#include <QPen>

#include <cmath>

namespace tessaro {
namespace drawing_painters_impl {
namespace {

QColor argb(QRgb c) { return QColor::fromRgba(c); }

QPen hairPen(QRgb c, double width = 1) {
    QPen pen(argb(c), width);
    // Width 0 gives a line one device pixel wide at any zoom; other widths scale with the
    // painter's transform.
    pen.setCosmetic(width == 0);
    return pen;
}

}  // namespace
}  // namespace drawing_painters_impl

using namespace drawing_painters_impl;

QPainterPath penPathOf(const std::vector<PathPoint>& pts, bool closed) {
    QPainterPath path;
    const int n = static_cast<int>(pts.size());
    if (n == 0) return path;
    path.moveTo(pts[0].p());
    // An open path of n points has n - 1 segments and a closed one n, the last wrapping to point
    // 0. Two points with closed set still give one open segment, and a single point gives only a
    // moveTo.
    const int segments = closed && n >= 3 ? n : n - 1;
    for (int i = 0; i < segments; ++i) {
        const int j = (i + 1) % n;
        path.cubicTo(pts[i].hOut(), pts[j].hIn(), pts[j].p());
    }
    if (closed && n >= 3) path.closeSubpath();
    return path;
}

// Handles are drawn before their anchor's square, so the square covers the lines' ends. Selection
// wins over the first-anchor highlight: with both on anchor 0, it gets the accent colour.
void paintPenAnchors(QPainter& p, const std::vector<PathPoint>& points, bool coarse, std::optional<int> selected,
                     bool firstHighlight) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double knob = coarse ? 5 : 3.5;
    const double side = coarse ? 11 : 8;
    for (int i = 0; i < static_cast<int>(points.size()); ++i) {
        const PathPoint& pt = points[i];
        const QPointF a = pt.p();
        if (pt.hasHandles()) {
            p.setPen(hairPen(drawing_colors::handleLine));
            p.setBrush(Qt::NoBrush);
            p.drawLine(pt.hIn(), a);
            p.drawLine(a, pt.hOut());
            for (QPointF h : {pt.hIn(), pt.hOut()}) {
                // A handle less than one unit from its anchor gets no knob, since the square would
                // hide it.
                if (std::hypot(h.x() - a.x(), h.y() - a.y()) < 1) continue;
                p.setPen(hairPen(drawing_colors::knobEdge, 0));
                p.setBrush(Qt::white);
                p.drawEllipse(h, knob, knob);
            }
        }
        QRgb fill = 0xFFFFFFFF;
        if (selected && *selected == i) fill = drawing_colors::accent;
        else if (firstHighlight && i == 0) fill = drawing_colors::firstAnchor;
        p.setPen(hairPen(drawing_colors::knobEdge, 0));
        p.setBrush(argb(fill));
        p.drawRect(QRectF(a.x() - side / 2, a.y() - side / 2, side, side));
    }
    p.restore();
}

void DrawPainter::paint(QPainter& p, QSizeF) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (!layerPts.empty()) {
        p.setPen(hairPen(drawing_colors::outline));
        p.setBrush(Qt::NoBrush);
        p.drawPath(penPathOf(layerPts, layerClosed));
        paintPenAnchors(p, layerPts, coarse, selLayer);
    }
    if (!draftPts.empty()) {
        // The draft is always drawn open, even when its points could form a closed shape.
        const QPainterPath path = penPathOf(draftPts, false);
        // Thin strokes stay visible: penStroke 2 at scale 0.5 would be 1 wide and is raised to
        // 1.5.
        QPen stroke(argb(settings.color), std::max(settings.penStroke * scale, 1.5));
        stroke.setCapStyle(Qt::RoundCap);
        stroke.setJoinStyle(Qt::RoundJoin);
        p.setPen(stroke);
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
        p.setPen(hairPen(drawing_colors::outline));
        p.drawPath(path);
        if (hover) {
            QPainterPath band;
            band.moveTo(draftPts.back().p());
            // The band leaves the last anchor towards its outgoing handle and ends at the pointer,
            // so it hints at the curve the next point would make.
            band.quadTo(draftPts.back().hOut(), *hover);
            p.setPen(hairPen(drawing_colors::rubberBand));
            p.drawPath(band);
        }
        paintPenAnchors(p, draftPts, coarse, selDraft, true);
    }
    if (!brushPts.empty() && preview) {
        preview->paint(p, brushPts, frame, scale, settings);
    } else if (!brushPts.empty()) {
        // Without a preview the whole stroke is rebuilt and filled in one go, so its alpha can go
        // straight into the brush.
        ShapeSpec spec;
        spec.kind = "brush";
        spec.fill = settings.color;
        spec.brushWidth = settings.width;
        spec.brush = std::make_shared<const std::vector<BrushPoint>>(brushPts);
        p.setPen(Qt::NoPen);
        p.setBrush(argb(settings.color));
        p.drawPath(brushPath(spec, QRectF(0, 0, frame.width() * scale, frame.height() * scale)));
    }
    p.restore();
}

namespace drawing_painters_impl {
namespace {

// Fills the points from `from` up to but not including `to`. Both the kept image and the live tail
// are drawn here, so they share the same shape and box.
void fillStroke(QPainter& p, const std::vector<std::vector<double>>& pts, std::size_t from, std::size_t to, QSizeF frame,
                double scale, const BrushSettings& settings) {
    ShapeSpec spec;
    spec.kind = "brush";
    spec.fill = settings.color;
    spec.brushWidth = settings.width;
    spec.brush = std::make_shared<const std::vector<BrushPoint>>(pts.begin() + from, pts.begin() + to);
    p.setPen(Qt::NoPen);
    // Opaque here; the colour's alpha applies once when the picture is drawn, so overlaps do not darken.
    p.setBrush(QColor::fromRgba(settings.color | 0xFF000000u));
    p.drawPath(brushPath(spec, QRectF(0, 0, frame.width() * scale, frame.height() * scale)));
}

}  // namespace
}  // namespace drawing_painters_impl

// Dropping the first point makes the next non-empty paint start a new picture.
void BrushPreview::reset() {
    image_ = QImage();
    baked_ = 0;
    first_.clear();
}

// The picture is reused only while the first point, frame, scales, colour and width are unchanged
// and the stroke has not shrunk below what is baked. Changes to other points are not detected, so
// points already given must stay as they are while a stroke grows.
void BrushPreview::paint(QPainter& p, const std::vector<std::vector<double>>& pts, QSizeF frame, double scale,
                         const BrushSettings& settings) {
    const QTransform t = p.deviceTransform();
    // Takes the length of the transformed x axis, so rotation does not affect it; the floor of
    // 0.01 keeps the image scale above zero.
    const double device = std::max(std::hypot(t.m11(), t.m12()), 0.01);
    const QSizeF canvas(frame.width() * scale, frame.height() * scale);
    const bool same = !pts.empty() && first_ == pts.front() && baked_ <= static_cast<int>(pts.size()) &&
                      frame_ == frame && scale_ == scale && deviceScale_ == device && color_ == settings.color &&
                      width_ == settings.width;
    if (!same) {
        reset();
        if (pts.empty()) return;
        first_ = pts.front();
        frame_ = frame;
        scale_ = scale;
        deviceScale_ = device;
        color_ = settings.color;
        width_ = settings.width;
        const QSize px(std::max(1, int(std::ceil(canvas.width() * device))), std::max(1, int(std::ceil(canvas.height() * device))));
        // A picture beyond 64 Mpx is not worth keeping: draw the whole stroke each time.
        if (double(px.width()) * px.height() <= 64e6) {
            image_ = QImage(px, QImage::Format_ARGB32_Premultiplied);
            image_.fill(Qt::transparent);
        }
    }
    const int n = static_cast<int>(pts.size());
    if (image_.isNull()) {
        QPainter& q = p;
        q.save();
        // Here too the fill is opaque and the colour's alpha becomes the painter's opacity, so 128
        // draws at about half strength.
        q.setOpacity(qAlpha(settings.color) / 255.0);
        fillStroke(q, pts, 0, pts.size(), frame, scale, settings);
        q.restore();
        return;
    }
    // Baking waits until more than 48 points are pending and then leaves the last 24 out. At 49
    // points with none baked, the first 25 are baked; the next bake comes at 74 points and reaches
    // 50.
    if (n - baked_ > 2 * kLiveTail) {
        const int upTo = n - kLiveTail;
        QPainter q(&image_);
        q.setRenderHint(QPainter::Antialiasing);
        q.scale(device, device);
        // Starts one point before the baked end so the new piece joins the old one without a gap.
        fillStroke(q, pts, std::max(0, baked_ - 1), upTo, frame, scale, settings);
        baked_ = upTo;
    }
    // The picture and the live tail go through one layer so the alpha applies once.
    QImage tail = image_.copy();
    {
        // The tail is drawn on the copy, so image_ holds only baked points and a tail that changes
        // shape leaves no trace in it.
        QPainter q(&tail);
        q.setRenderHint(QPainter::Antialiasing);
        q.scale(device, device);
        fillStroke(q, pts, std::max(0, baked_ - 1), pts.size(), frame, scale, settings);
    }
    p.save();
    p.setOpacity(qAlpha(settings.color) / 255.0);
    p.drawImage(QRectF(QPointF(0, 0), canvas), tail);
    p.restore();
}

}  // namespace tessaro
