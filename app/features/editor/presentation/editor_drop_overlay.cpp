/*
 * Paints a frame around the zone under a drag and, for zones that have one, a hint in a dark pill.
 * show() stores the zone, its rectangle and the pointer and asks for a repaint, clear() drops the
 * zone, and paintEvent() works only from what was stored. While no zone is set nothing is painted,
 * so the widget can stay in place between drags.
 */
#include "features/editor/presentation/editor_drop_overlay.h"

#include <QPainter>
#include <QPainterPath>

#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "l10n/l10n.h"

namespace tessaro {

EditorDropOverlay::EditorDropOverlay(QWidget* parent) : QWidget(parent) {
    setObjectName("editor-drop-overlay");
    // The overlay is raised above its siblings, so mouse events must pass through to what lies
    // below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

// Hides QWidget::show() by name and does not call it: making the widget visible is left to the
// owner.
void EditorDropOverlay::show(DropZone zone, const QRectF& rect, QPointF point) {
    zone_ = zone;
    rect_ = rect;
    point_ = point;
    raise();
    update();
}

void EditorDropOverlay::clear() {
    if (!zone_) return;
    zone_.reset();
    update();
}

QString EditorDropOverlay::hint() const {
    if (!zone_) return {};
    switch (*zone_) {
        case DropZone::canvas: return L10n::of().edDropCanvas();
        case DropZone::library: return L10n::of().edDropLibrary();
        case DropZone::other: return L10n::of().edDropAnywhere();
        case DropZone::timeline: break;
    }
    return {};
}

void EditorDropOverlay::paintEvent(QPaintEvent*) {
    if (!zone_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool other = *zone_ == DropZone::other;
    const double inset = KvScale::px(other ? 10 : 2);
    const QRectF frame = rect_.adjusted(inset, inset, -inset, -inset);
    const double radius = KvScale::px(other ? 14 : 10);
    if (*zone_ != DropZone::timeline) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 18));
        p.drawRoundedRect(frame, radius, radius);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 200), KvScale::px(1.5)));
    p.drawRoundedRect(frame, radius, radius);

    const QString text = hint();
    if (text.isEmpty()) return;
    KvTextStyle style = KvText::label();
    p.setFont(style.font());
    const double maxW = std::min(frame.width() - KvScale::px(24), KvScale::px(320));
    // Wraps the text at maxW; the 1000 is only a generous height limit, as the returned box fits
    // the text.
    QRectF box = p.fontMetrics().boundingRect(QRect(0, 0, int(maxW), 1000), Qt::AlignCenter | Qt::TextWordWrap, text);
    box.adjust(-KvScale::px(12), -KvScale::px(7), KvScale::px(12), KvScale::px(7));
    const QPointF centre = *zone_ == DropZone::canvas ? point_ : frame.center();
    box.moveCenter(centre);
    // Kept inside the frame.
    if (box.left() < frame.left()) box.moveLeft(frame.left());
    // Checked after the left edge, so the right edge wins when the box is wider than the frame.
    if (box.right() > frame.right()) box.moveRight(frame.right());
    if (box.top() < frame.top()) box.moveTop(frame.top());
    if (box.bottom() > frame.bottom()) box.moveBottom(frame.bottom());
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 190));
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    p.setPen(Qt::white);
    p.drawText(box, Qt::AlignCenter | Qt::TextWordWrap, text);
}

}  // namespace tessaro
