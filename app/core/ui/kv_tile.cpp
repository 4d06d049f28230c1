/*
 * Draws preview tiles with a caption and an optional eye button, as a single tile widget and as a
 * scrolling grid painted in one widget. Both take geometry and drawing from the same static
 * painter, so hit areas and painted pieces agree; it takes widths in logical units and gives
 * rectangles in Qt pixels. The single tile paints through a child face and shows a real eye button
 * while hovered. The grid remembers the hovered and pressed tiles as indices, works out columns
 * from the viewport width, and adds the scroll position to turn a viewport point into a content
 * point.
 */
#include "core/ui/kv_tile.h"

#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/ui/haptics.h"
#include "core/ui/kv_paint.h"
#include "core/ui/panel_layout.h"
#include "l10n/l10n.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <cmath>

namespace tessaro {

double KvTilePainter::previewHeight(double width) { return tilePreviewHeight(width); }

double KvTilePainter::height(double width) {
    // The line height comes in Qt pixels, so it is divided by the scale before it joins the
    // logical preview height and gap: at a scale of 2, a 28 pixel line counts as 14.
    return previewHeight(width) + captionGap + KvText::caption().withSize(captionSize).lineHeightPx() / KvScale::factor();
}

QRectF KvTilePainter::previewRect(QPointF o, double width) {
    return QRectF(o, QSizeF(KvScale::px(width), KvScale::px(previewHeight(width))));
}

QRectF KvTilePainter::captionRect(QPointF o, double width) {
    const double top = o.y() + KvScale::px(previewHeight(width) + captionGap);
    return QRectF(o.x(), top, KvScale::px(width), KvText::caption().withSize(captionSize).lineHeightPx());
}

QRectF KvTilePainter::eyeRect(QPointF o, double width) {
    const double s = KvScale::px(eyeSize), in = KvScale::px(eyeInset);
    // Measured from the right edge: at a scale of 1, a tile 80 wide has its eye at x 80 - 3 - 18 =
    // 59 and y 3.
    return QRectF(o.x() + KvScale::px(width) - in - s, o.y() + in, s, s);
}

void KvTilePainter::paintEye(QPainter& p, const QRectF& r) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor::fromRgba(0x55FFFFFF), 1));
    p.setBrush(QColor::fromRgba(0xCC000000));
    // The half-pixel inset keeps the one-pixel outline, which is centred on the path, inside r.
    p.drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
    // An outlined eye at 11: the lid as two arcs and the pupil.
    const double s = r.width() * 11.0 / 18.0;
    const QRectF e(r.center().x() - s / 2, r.center().y() - s * 0.32, s, s * 0.64);
    QPainterPath lid;
    lid.moveTo(e.left(), e.center().y());
    // A quadratic curve reaches halfway to its control point. The control points lie 0.95 of the
    // height from the middle line, so the lid peaks at 0.475 of it, just inside e.
    lid.quadTo(e.center().x(), e.top() - e.height() * 0.45, e.right(), e.center().y());
    lid.quadTo(e.center().x(), e.bottom() + e.height() * 0.45, e.left(), e.center().y());
    p.setPen(QPen(Qt::white, std::max(1.0, s * 0.11)));
    p.setBrush(Qt::NoBrush);
    p.drawPath(lid);
    p.setBrush(Qt::white);
    p.setPen(Qt::NoPen);
    p.drawEllipse(e.center(), s * 0.14, s * 0.14);
    p.restore();
}

void KvTilePainter::paint(QPainter& p, QPointF o, double width, const QString& label, bool selected, bool eye,
                          const PreviewPaint& preview) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = previewRect(o, width);
    const double r = KvScale::px(radius);
    QPainterPath clip;
    clip.addRoundedRect(box, r, r);
    p.fillPath(clip, selected ? QColor(Qt::white) : KvColors::surfaceHigh());
    if (preview) {
        // An inner save, so that the clip and whatever the preview sets on the painter are gone
        // before the border, eye and caption are drawn.
        p.save();
        p.setClipPath(clip);
        preview(p, box, selected);
        p.restore();
    }
    p.setPen(QPen(selected ? QColor(Qt::white) : KvColors::stroke(), 1));
    p.setBrush(Qt::NoBrush);
    // Drawn after the preview so that the outline stays visible over the preview's edge.
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), r, r);
    if (eye) paintEye(p, eyeRect(o, width));
    kvDrawText(p, captionRect(o, width), KvText::caption().withSize(captionSize), label, Qt::AlignCenter);
    p.restore();
}

// ---- KvTile ----

namespace kv_tile_impl {
namespace {

class EyeGlyph : public QWidget {
public:
    explicit EyeGlyph(QWidget* parent) : QWidget(parent) {
        setFixedSize(KvScale::ipx(KvTilePainter::eyeSize), KvScale::ipx(KvTilePainter::eyeSize));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        KvTilePainter::paintEye(p, QRectF(rect()));
    }
};

}  // namespace
}  // namespace kv_tile_impl

class KvTile::Face : public QWidget {
public:
    explicit Face(KvTile* tile) : QWidget(tile), tile_(tile) {}
    QSize sizeHint() const override {
        return {KvScale::ipx(tile_->o_.width), int(std::ceil(KvScale::px(KvTilePainter::height(tile_->o_.width))))};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // Neither the eye nor a preview painter is passed: here both are widgets of their own,
        // which draw themselves over the face.
        KvTilePainter::paint(p, QPointF(0, 0), tile_->o_.width, tile_->o_.label, tile_->o_.selected, false);
    }
    void resizeEvent(QResizeEvent*) override {
        QWidget* pv = tile_->o_.preview;
        if (!pv) return;
        // Centred in the box at its own size.
        const QRect box = KvTilePainter::previewRect({0, 0}, tile_->o_.width).toAlignedRect();
        // The hint is cut to the box in each direction separately: 120 by 40 in a box of 80 by 60
        // gives 80 by 40. A preview without a valid hint fills the box.
        const QSize s = pv->sizeHint().isValid() ? pv->sizeHint().boundedTo(box.size()) : box.size();
        pv->setGeometry(QRect(box.center() - QPoint(s.width() / 2, s.height() / 2), s));
    }

private:
    KvTile* tile_;
};

KvTile::KvTile(Options o, QWidget* parent) : KvPressable(parent), o_(std::move(o)) {
    face_ = new Face(this);
    if (o_.preview) {
        // The face becomes the preview's parent, so it owns the preview and places it in its own
        // coordinates.
        o_.preview->setParent(face_);
        o_.preview->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    setChild(face_);
    setOnTap(o_.onTap);
    setSemanticLabel(o_.label);
    setPressedScale(0.94);
    setHoverScale(1.0);
    // Exactly the grid's tile width.
    setFixedWidth(KvScale::ipx(o_.width));
    if (o_.onPreview) {
        auto* eye = new KvPressable(this);
        eye->setChild(new kv_tile_impl::EyeGlyph(eye));
        eye->setObjectName("tile-preview");
        eye->setSemanticLabel(L10n::of().libPreview());
        // The eye takes its own taps; the tile's action does not run.
        eye->setOnTap(o_.onPreview);
        eye_ = eye;
        eye_->hide();
    }
}

QSize KvTile::sizeHint() const { return face_->sizeHint(); }

void KvTile::setSelected(bool selected) {
    o_.selected = selected;
    face_->update();
}

void KvTile::enterEvent(QEnterEvent* e) {
    KvPressable::enterEvent(e);
    hover_ = true;
    syncEye();
}

void KvTile::leaveEvent(QEvent* e) {
    KvPressable::leaveEvent(e);
    hover_ = false;
    syncEye();
}

void KvTile::syncEye() {
    if (!eye_) return;
    eye_->setVisible(hover_);
    if (!hover_) return;
    const QRect r = KvTilePainter::eyeRect({0, 0}, o_.width).toAlignedRect();
    eye_->setGeometry(r);
    // The face covers the same corner, so the eye must lie above it to be seen and to receive the
    // taps.
    eye_->raise();
    eye_->update();
}

// ---- KvTileGrid ----

KvTileGrid::KvTileGrid(Options o, QWidget* parent) : QAbstractScrollArea(parent), o_(std::move(o)) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without tracking, moves arrive only while a button is held, and the hover would not follow
    // the mouse.
    viewport()->setMouseTracking(true);
}

void KvTileGrid::setItems(std::vector<Item> items) {
    items_ = std::move(items);
    relayout();
    viewport()->update();
}

int KvTileGrid::columns() const {
    return gridLayout(KvScale::toLogical(viewport()->width()), int(items_.size()), o_.minTileWidth, o_.gap, o_.maxColumns)
        .columns;
}

double KvTileGrid::tileWidth() const {
    return gridLayout(KvScale::toLogical(viewport()->width()), int(items_.size()), o_.minTileWidth, o_.gap, o_.maxColumns)
        .tileWidth;
}

// Leaves the scroll position out; callers subtract it to draw and add it to hit-test. With 3
// columns of 80 and a gap of 8, tile 4 is in column 1 of row 1, so its x is 88 logical units. At
// least one column is assumed, which keeps the division valid.
QPointF KvTileGrid::originOf(int i) const {
    const int cols = std::max(1, columns());
    const double tw = tileWidth();
    const double rowH = KvTilePainter::height(tw) + o_.gap;
    return QPointF(KvScale::px((i % cols) * (tw + o_.gap)), KvScale::px((i / cols) * rowH));
}

void KvTileGrid::relayout() {
    const int cols = std::max(1, columns());
    // Rounds up so that a part-filled last row counts: 7 items in 3 columns give (7 + 2) / 3 = 3
    // rows.
    const int rows = (int(items_.size()) + cols - 1) / cols;
    const double tw = tileWidth();
    // There is one gap fewer than rows. No rows is handled apart, as the formula would give a
    // negative height.
    const double content = rows <= 0 ? 0 : KvScale::px(rows * KvTilePainter::height(tw) + (rows - 1) * o_.gap);
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(content)) - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(KvScale::ipx(KvTilePainter::height(tw) + o_.gap));
}

// Gives -1 for a point in a gap or past the last tile.
int KvTileGrid::tileAt(QPointF pos) const {
    const QPointF c(pos.x(), pos.y() + verticalScrollBar()->value());
    const double tw = tileWidth();
    for (int i = 0; i < int(items_.size()); ++i) {
        const QPointF o = originOf(i);
        if (QRectF(o, QSizeF(KvScale::px(tw), KvScale::px(KvTilePainter::height(tw)))).contains(c)) return i;
    }
    return -1;
}

bool KvTileGrid::onEye(int i, QPointF pos) const {
    // The index test keeps the -1 of tileAt from reaching originOf.
    if (!o_.onPreview || i < 0) return false;
    const QPointF c(pos.x(), pos.y() + verticalScrollBar()->value());
    return KvTilePainter::eyeRect(originOf(i), tileWidth()).contains(c);
}

QMap<QString, QRect> KvTileGrid::keyedRects() const {
    QMap<QString, QRect> out;
    const int top = verticalScrollBar()->value();
    const double tw = tileWidth();
    for (int i = 0; i < int(items_.size()); ++i) {
        const QPointF o = originOf(i) - QPointF(0, top);
        const QRect r = QRectF(o, QSizeF(KvScale::px(tw), KvScale::px(KvTilePainter::height(tw)))).toAlignedRect();
        // A tile partly in view is kept, with its whole rectangle and not just the visible part.
        if (!r.intersects(viewport()->rect())) continue;
        out.insert(QString("tile-%1").arg(i), r);
        if (i == hover_ && o_.onPreview) out.insert("tile-preview", KvTilePainter::eyeRect(o, tw).toAlignedRect());
    }
    return out;
}

QSize KvTileGrid::sizeHint() const { return {KvScale::ipx(300), KvScale::ipx(240)}; }

void KvTileGrid::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    const int top = verticalScrollBar()->value();
    const double tw = tileWidth();
    const QRect view = viewport()->rect();
    for (int i = 0; i < int(items_.size()); ++i) {
        const QPointF o = originOf(i) - QPointF(0, top);
        // Tiles wholly above or below the viewport are skipped, so their preview painters do not
        // run.
        if (o.y() + KvScale::px(KvTilePainter::height(tw)) < view.top() || o.y() > view.bottom()) continue;
        p.save();
        if (i == pressed_ && !pressedEye_) {
            const QPointF c = o + QPointF(KvScale::px(tw) / 2, KvScale::px(KvTilePainter::height(tw)) / 2);
            // Moving the centre to the origin and back makes the tile shrink about its own middle;
            // scaling alone would also pull it toward the viewport's corner. A press on the eye
            // does not shrink the tile.
            p.translate(c);
            p.scale(0.94, 0.94);
            p.translate(-c);
        }
        KvTilePainter::paint(p, o, tw, items_[i].label, items_[i].selected, i == hover_ && bool(o_.onPreview),
                             items_[i].preview);
        p.restore();
    }
}

void KvTileGrid::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    relayout();
}

void KvTileGrid::mouseMoveEvent(QMouseEvent* e) {
    const int h = tileAt(e->position());
    // Repaints only when the mouse enters another tile or a gap, not on each move.
    if (h != hover_) {
        hover_ = h;
        viewport()->update();
    }
}

void KvTileGrid::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    pressed_ = tileAt(e->position());
    pressedEye_ = onEye(pressed_, e->position());
    viewport()->update();
}

void KvTileGrid::mouseReleaseEvent(QMouseEvent* e) {
    const int was = pressed_;
    const bool eye = pressedEye_;
    // The press is copied and cleared before any action runs, so a release elsewhere also ends it,
    // and an action that changes the grid finds no press left.
    pressed_ = -1;
    pressedEye_ = false;
    viewport()->update();
    // Letting go over another tile or a gap cancels the tap.
    if (e->button() != Qt::LeftButton || was < 0 || tileAt(e->position()) != was) return;
    Haptics::tap();
    // Where the press began decides between eye and tile; the release only has to be on the same
    // tile.
    if (eye) {
        if (o_.onPreview) o_.onPreview(was);
    } else if (o_.onTap) {
        o_.onTap(was);
    }
}

void KvTileGrid::leaveEvent(QEvent*) {
    // Clearing the hover also takes the eye away; a press in progress is kept.
    hover_ = -1;
    viewport()->update();
}

}  // namespace tessaro
