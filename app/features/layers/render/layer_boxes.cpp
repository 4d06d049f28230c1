/*
 * Answers where a layer sits and what a canvas point hits, using the same transform, stretch and
 * text layout calls for both. Hit tests move the point instead of the drawing: they subtract the
 * layer's centre, undo its rotation and, for text, its scale and stretch, then compare with
 * upright rectangles or a path. Pictures without a shape fall back on the rotated box, and layers
 * that are neither text nor image have no box and are never hit.
 */
#include "features/layers/render/layer_boxes.h"

#include "features/layers/domain/shape_geometry.h"
#include "features/layers/render/text_layout.h"
#include "features/layers/render/text_painter.h"

#include <numbers>
#include <cmath>

namespace tessaro {
namespace {


// `d` turned by −radians.
QPointF unturn(QPointF d, double radians) {
    // Brings a canvas offset into the layer's upright frame: with radians = π/2, (0, 1) becomes
    // (1, 0).
    const double c = std::cos(-radians), s = std::sin(-radians);
    return {d.x() * c - d.y() * s, d.x() * s + d.y() * c};
}

// Half-open on the right and bottom, as the hit rules want.
bool holds(const QRectF& r, QPointF p) {
    return r.left() <= p.x() && p.x() < r.right() && r.top() <= p.y() && p.y() < r.bottom();
}

}  // namespace

bool LayerBox::contains(QPointF p) const {
    const QPointF d = unturn(p - center, rotation);
    // The slop is added after turning back, so it runs along the box's own sides: an unrotated box
    // 100 wide centred at x = 200 accepts 138 to 262, both ends included.
    return std::abs(d.x()) <= size.width() / 2 + kBoxSlop && std::abs(d.y()) <= size.height() / 2 + kBoxSlop;
}

std::optional<LayerBox> boxOf(const LayerRenderer& renderer, const Layer& layer, std::int64_t t) {
    const LayerTransform tr = LayerRenderer::transformAt(layer, t);
    const double stretch = LayerRenderer::stretchAt(layer, t);
    LayerBox box;
    box.center = QPointF(tr.x * renderer.size().width(), tr.y * renderer.size().height());
    box.rotation = tr.rot * std::numbers::pi / 180;
    if (const TextLayer* text = layer.asText()) {
        const TextPainter tp(TextPainter::canvasOf(renderer));
        const TextStyleSpec style = tp.styleOf(*text);
        const auto layout = tp.layoutOf(*text);
        // Style lengths are multiplied by k() to get canvas pixels. The width gains the padding on
        // both sides, the height gains it once in total: a 200 by 50 block with pad 20 after k(),
        // scale 1.5 and stretch 1 gives 360 by 105.
        const double pad = style.bg.kind != TextBgKind::none ? style.bg.pad * renderer.k() : 0;
        box.size = QSizeF((layout->size.width() + 2 * pad) * tr.scale,
                          (layout->size.height() + pad) * tr.scale * stretch);
        return box;
    }
    if (const ImageLayer* image = layer.asImage()) {
        // Scale and stretch go into _imageSize, so the result must not be multiplied by them
        // again.
        box.size = renderer._imageSize(*image, tr.scale, stretch);
        return box;
    }
    return std::nullopt;
}

QSizeF unitSize(const LayerRenderer& renderer, const Layer& layer, std::int64_t t) {
    const auto box = boxOf(renderer, layer, t);
    if (!box) return {0, 0};
    const LayerTransform tr = LayerRenderer::transformAt(layer, t);
    const double stretch = LayerRenderer::stretchAt(layer, t);
    // The lower bound keeps a layer scaled to zero from dividing by zero.
    return {box->size.width() / std::max(tr.scale, 0.0001), box->size.height() / std::max(tr.scale * stretch, 0.0001)};
}

bool contentContains(const LayerRenderer& renderer, const Layer& layer, std::int64_t t, QPointF p) {
    const LayerTransform tr = LayerRenderer::transformAt(layer, t);
    const double stretch = LayerRenderer::stretchAt(layer, t);
    const QPointF d = p - QPointF(tr.x * renderer.size().width(), tr.y * renderer.size().height());
    const QPointF l = unturn(d, tr.rot * std::numbers::pi / 180);
    if (const TextLayer* text = layer.asText()) {
        // A text scaled almost to nothing is tested at scale 1 rather than dividing by about zero.
        const double s = std::abs(tr.scale) < 0.0001 ? 1 : tr.scale;
        return textContains(renderer, *text, QPointF(l.x() / s, l.y() / (s * stretch)));
    }
    const ImageLayer* image = layer.asImage();
    if (image && image->shape()) {
        const ShapeSpec& shape = *image->shape();
        const QSizeF sz = renderer._imageSize(*image, tr.scale, stretch);
        // The path is built unflipped around the origin, so a flip is applied by mirroring the
        // point.
        const QPointF q(l.x() * (image->look().flipX ? -1 : 1), l.y() * (image->look().flipY ? -1 : 1));
        const QPainterPath path =
            shapePath(shape, QRectF(-sz.width() / 2, -sz.height() / 2, sz.width(), sz.height()));
        const bool inside = path.contains(q);
        // The top byte of fill must be at least 3 of 255 to count (3/255 is about 0.012, 2/255
        // about 0.008); below that the inside is not a hit by itself, unless there is a gradient.
        if (inside && (double(shape.fill >> 24) / 255.0 > 0.01 || shape.fillGradient())) return true;
        // The outline counts as hit when a step of slop to the right, left, down or up lands on
        // the other side of the path. This works from inside and outside alike, and a thin stroke
        // still gets 4 units of reach.
        const double slop = std::max(shape.strokeWidth, 4.0) * renderer.k();
        for (const QPointF probe : {QPointF(slop, 0), QPointF(-slop, 0), QPointF(0, slop), QPointF(0, -slop)})
            if (path.contains(q + probe) != inside) return true;
        return false;
    }
    // The box takes the untouched canvas point, because contains subtracts the centre and undoes
    // the rotation itself.
    const auto box = boxOf(renderer, layer, t);
    return box && box->contains(p);
}

bool textContains(const LayerRenderer& renderer, const TextLayer& layer, QPointF q) {
    const TextPainter tp(TextPainter::canvasOf(renderer));
    const TextStyleSpec style = tp.styleOf(layer);
    const auto layout = tp.layoutOf(layer);
    // The layout measures from the top left corner of the block, while q is relative to its
    // centre.
    const QPointF b = q + QPointF(layout->size.width() / 2, layout->size.height() / 2);
    if (style.bg.kind != TextBgKind::none) {
        const double pad = style.bg.pad * renderer.k();
        // The background is tested line by line, so the empty space beside a short line is not a
        // hit. A pad of 20 reaches 20 pixels sideways but 9 up and down.
        for (const QRectF& line : layout->lines)
            if (holds(line.adjusted(-pad, -0.45 * pad, pad, 0.45 * pad), b)) return true;
    }
    const double slop = std::max(style.stroke.width, 4.0) * renderer.k();
    for (const QRectF& r : layout->wordRects())
        if (holds(r.adjusted(-slop, -slop, slop, slop), b)) return true;
    return false;
}

std::optional<int> wordAt(const LayerRenderer& renderer, const TextLayer& layer, QPointF q) {
    const TextPainter tp(TextPainter::canvasOf(renderer));
    const auto layout = tp.layoutOf(layer);
    const int offset = layout->painter->caretAt(q + QPointF(layout->size.width() / 2, layout->size.height() / 2));
    const auto words = textWords(layout->text);
    // Both ends count, so a caret right after a word still selects it: with ranges (0, 2) and (3,
    // 5), offset 2 gives word 0 and offset 3 gives word 1. A caret touching no word gives no
    // index.
    for (std::size_t i = 0; i < words.size(); ++i)
        if (words[i].first <= offset && offset <= words[i].second) return int(i);
    return std::nullopt;
}

}  // namespace tessaro
