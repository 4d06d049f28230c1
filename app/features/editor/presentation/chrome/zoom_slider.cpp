/*
 * Draws a small horizontal slider and turns clicks, drags, arrow keys and accessibility writes
 * into zoom values on a shared controller. The controller holds the only copy of the zoom: input
 * converts a position from 0 to 1 into a zoom and sets it there, and the listener then compares
 * the new position with the last painted one. The widget never moves its knob directly, so a
 * change made elsewhere shows in the same way as a drag.
 */
#include "features/editor/presentation/chrome/zoom_slider.h"

#include "l10n/l10n.h"

#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "features/editor/application/editor_chrome_toolbar.h"
#include "features/editor/application/timeline_controllers.h"

#include <QMouseEvent>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>

namespace tessaro {

ZoomSlider::ZoomSlider(TimelineZoomController* controller, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tb-zoom-slider"));
    setFixedSize(KvScale::ipx(90), KvScale::ipx(24));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    kvEnsureAccessibility();
    // A null controller equals the initial member, so this returns at once and leaves the slider
    // at 0, ignoring input until one is set.
    setController(controller);
}

QString ZoomSlider::accessName() const { return L10n::of().a11yZoom(); }

void ZoomSlider::accessSetValue(double value) {
    if (controller_) controller_->set(zoomForSliderT(std::clamp(value, 0.0, 1.0)));
}

// Without a controller the keys stay unclaimed, as they do with any modifier held, so combinations
// such as Ctrl+Left remain free for others.
bool ZoomSlider::claimsKey(const QKeyEvent& e) const {
    return controller_ && e.modifiers() == Qt::NoModifier &&
           (e.key() == Qt::Key_Left || e.key() == Qt::Key_Right || e.key() == Qt::Key_Home || e.key() == Qt::Key_End);
}

void ZoomSlider::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    ringShown_ = kvFocusShown(e->reason());
    update();
}

void ZoomSlider::focusOutEvent(QFocusEvent* e) {
    QWidget::focusOutEvent(e);
    update();
}

void ZoomSlider::keyPressEvent(QKeyEvent* e) {
    if (!claimsKey(*e)) return QWidget::keyPressEvent(e);
    e->accept();
    const double now = t();
    switch (e->key()) {
        // Steps need no bounds check because accessSetValue clamps: from 0.98 the right arrow asks
        // for 1.03 and gets 1.
        case Qt::Key_Left: accessSetValue(now - 0.05); break;
        case Qt::Key_Right: accessSetValue(now + 0.05); break;
        case Qt::Key_Home: accessSetValue(0); break;
        case Qt::Key_End: accessSetValue(1); break;
        default: break;
    }
}

void ZoomSlider::setController(TimelineZoomController* controller) {
    if (controller == controller_) return;
    controller_ = controller;
    // Assigning sub_ replaces the subscription to the previous controller, so only the current one
    // calls follow().
    sub_ = controller_ ? controller_->addListener([this] { follow(); }) : tk::Subscription{};
    follow();
}

double ZoomSlider::t() const { return controller_ ? zoomSliderT(controller_->value()) : 0; }

void ZoomSlider::follow() {
    if (t() != paintedT_) update();
}

void ZoomSlider::setFromX(double x) {
    if (!controller_ || width() <= 0) return;
    const double t = std::clamp(x / width(), 0.0, 1.0);
    controller_->set(zoomForSliderT(t));
}

void ZoomSlider::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) setFromX(e->position().x());
}

void ZoomSlider::mouseMoveEvent(QMouseEvent* e) {
    if (e->buttons() & Qt::LeftButton) setFromX(e->position().x());
}

void ZoomSlider::paintEvent(QPaintEvent*) {
    ++paints_;
    // Recorded before drawing, since follow() compares against it to decide whether the next
    // change needs a repaint.
    paintedT_ = t();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = KvScale::factor();
    const double w = width(), y = height() / 2.0, inset = 4 * s;
    QColor faint = KvColors::text();
    faint.setAlphaF(0.2);
    QPen pen(faint, 2 * s, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.drawLine(QPointF(inset, y), QPointF(w - inset, y));
    // The inset keeps the knob clear of the edges: with width 90 and s 1, position 0.5 gives 4 +
    // 82 * 0.5 = 45.
    const double x = inset + (w - 2 * inset) * paintedT_;
    pen.setColor(Qt::white);
    p.setPen(pen);
    p.drawLine(QPointF(inset, y), QPointF(x, y));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(x, y), 4.5 * s, 4.5 * s);
    if (ringShown_ && hasFocus()) kvPaintFocusRing(p, QRectF(x - 8 * s, y - 8 * s, 16 * s, 16 * s), 8 * s);
}

}  // namespace tessaro
