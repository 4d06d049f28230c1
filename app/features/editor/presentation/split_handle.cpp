/*
 * Draws a rounded grip in the middle of a bar and turns a left-button drag on it into steps for
 * the owner's callbacks. The hover and press handlers set two flags and call retarget(), which
 * eases the grip's length and alpha to the look for that state; paintEvent() shows what the
 * animation last stored. A drag runs from onStart through onDelta steps to onEnd, and a double
 * click calls onReset.
 */
#include "features/editor/presentation/split_handle.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include "core/theme/kv_scale.h"
#include "core/theme/kv_theme.h"
#include "core/ui/haptics.h"

namespace tessaro {

SplitHandle::SplitHandle(Axis axis, double thickness, Callbacks callbacks, const QString& label, QWidget* parent)
    : QWidget(parent), axis_(axis), thickness_(thickness), cb_(std::move(callbacks)) {
    setAccessibleName(label);
    setToolTip(QString());
    setAttribute(Qt::WA_Hover);
    setCursor(axis == Axis::horizontal ? Qt::SizeVerCursor : Qt::SizeHorCursor);
    anim_ = new QVariantAnimation(this);
    anim_->setDuration(180);
    anim_->setStartValue(0.0);
    anim_->setEndValue(1.0);
    connect(anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        const double t = v.toDouble();
        length_ = fromLength_ + (toLength_ - fromLength_) * t;
        alpha_ = fromAlpha_ + (toAlpha_ - fromAlpha_) * t;
        update();
    });
}

// Starts from the values now shown, so a change halfway does not jump: leaving at length 46 eases
// from 46 back to 36. For the alpha, dragging outranks hover.
void SplitHandle::retarget() {
    fromLength_ = length_;
    fromAlpha_ = alpha_;
    toLength_ = (hovered_ || dragging_) ? 56 : 36;
    toAlpha_ = dragging_ ? 0.9 : hovered_ ? 0.6 : 0.22;
    anim_->stop();
    anim_->start();
}

double SplitHandle::along(const QPointF& p) const {
    return KvScale::toLogical(axis_ == Axis::horizontal ? p.y() : p.x());
}

void SplitHandle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor c = KvTheme::isLight() ? QColor(0xFF141416) : QColor(Qt::white);
    c.setAlphaF(alpha_);
    const double len = KvScale::px(length_), th = KvScale::px(4);
    const QPointF mid = rect().center() + QPointF(0.5, 0.5);
    const QRectF grip = axis_ == Axis::horizontal ? QRectF(mid.x() - len / 2, mid.y() - th / 2, len, th)
                                                  : QRectF(mid.x() - th / 2, mid.y() - len / 2, th, len);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(grip, KvScale::px(2), KvScale::px(2));
}

void SplitHandle::enterEvent(QEnterEvent*) {
    hovered_ = true;
    retarget();
}

void SplitHandle::leaveEvent(QEvent*) {
    hovered_ = false;
    retarget();
}

void SplitHandle::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    dragging_ = true;
    // Global positions, since the handle itself moves as its regions resize and local ones would
    // shift with it.
    last_ = along(e->globalPosition());
    retarget();
    if (cb_.onStart) cb_.onStart();
}

void SplitHandle::mouseMoveEvent(QMouseEvent* e) {
    if (!dragging_) return;
    const double now = along(e->globalPosition());
    const double d = now - last_;
    last_ = now;
    if (d != 0 && cb_.onDelta) cb_.onDelta(d);
}

void SplitHandle::mouseReleaseEvent(QMouseEvent* e) {
    if (!dragging_ || e->button() != Qt::LeftButton) return;
    dragging_ = false;
    retarget();
    // The callback may rebuild the page around this handle: take a copy first.
    auto end = cb_.onEnd;
    if (end) end();
}

// Qt sends the second press here and not to mousePressEvent(), so dragging_ stays false and the
// release that follows calls no onEnd.
void SplitHandle::mouseDoubleClickEvent(QMouseEvent*) {
    Haptics::tap();
    auto reset = cb_.onReset;
    if (reset) reset();
}

}  // namespace tessaro
