/*
 * Draws a slider with an optional label and value above its strip, and turns dragging, keys and
 * assistive input into new values. The mouse goes through updateFrom and the keys through
 * accessSetValue; both report to onChanged and neither stores the result. The shown value moves
 * only when setValue is called, which does not report back, so calling it from onChanged makes no
 * loop. Both paths share lastTick_, so a haptic is played only when the tick changes.
 */
#include "core/ui/kv_slider.h"

#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/theme/kv_theme.h"
#include "core/ui/haptics.h"
#include "core/ui/kv_geometry.h"
#include "core/ui/kv_paint.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace tessaro {
namespace {
constexpr double kStrip = 24, kHeaderGap = 2, kThumb = 16, kTrack = 3;
}

KvSlider::KvSlider(Options options, QWidget* parent) : QWidget(parent), o_(std::move(options)) {
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    kvEnsureAccessibility();
    connect(&KvScale::instance(), &KvScale::changed, this, [this] { updateGeometry(); });
}

// Repaints even for an equal value, but tells assistive technology only of a real change.
void KvSlider::setValue(double value) {
    const bool changed = value != o_.value;
    o_.value = value;
    update();
    if (changed && QAccessible::isActive()) {
        QAccessibleValueChangeEvent ev(this, value);
        QAccessible::updateAccessibility(&ev);
    }
}

// A slider made without a label stays without one. A repaint is enough, as the header's height
// comes from the text styles, not the words.
void KvSlider::setLabel(const QString& label) {
    if (!o_.label || *o_.label == label) return;
    o_.label = label;
    update();
}

QString KvSlider::valueText() const { return o_.label ? kvSliderValueText(o_.value, o_.format) : QString(); }

double KvSlider::headerHeight() const {
    if (!o_.label) return 0;
    return std::max(KvText::label().lineHeightPx(), KvText::mono().lineHeightPx()) + KvScale::px(kHeaderGap);
}

// Rounding the header up, as sizeHint does, makes the strip end exactly at the hinted height: a
// header of 19.3 and a strip of 24 give a strip from 20 to 44. Presses outside it start no drag.
QRect KvSlider::stripRect() const {
    return QRect(0, static_cast<int>(std::ceil(headerHeight())), width(), KvScale::ipx(kStrip));
}

QSize KvSlider::sizeHint() const {
    return QSize(KvScale::ipx(200), static_cast<int>(std::ceil(headerHeight())) + KvScale::ipx(kStrip));
}
QSize KvSlider::minimumSizeHint() const { return QSize(KvScale::ipx(kThumb), sizeHint().height()); }

void KvSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = KvScale::factor();
    const double W = width();
    if (o_.label) {
        const double hh = headerHeight() - kHeaderGap * s;
        const QString value = valueText();
        const KvTextStyle mono = KvText::mono();
        // The value takes its width first and is drawn without eliding; the label gets what is
        // left and may be cut short.
        const double vw = kvTextWidth(mono, value) + 1;
        kvDrawText(p, QRectF(W - vw, 0, vw, hh), mono, value, Qt::AlignRight | Qt::AlignVCenter, false);
        const QString shown = kvDrawText(p, QRectF(0, 0, std::max(0.0, W - vw - 8 * s), hh), KvText::label(), *o_.label);
        kvTipWhenElided(this, *o_.label, shown);
    }
    const QRectF strip(stripRect());
    const double t = kvSliderFraction(o_.value, o_.min, o_.max);
    const double cy = strip.center().y();
    p.setPen(Qt::NoPen);
    p.setBrush(KvColors::surfaceHigher());
    p.drawRoundedRect(QRectF(0, cy - kTrack * s / 2, W, kTrack * s), 2 * s, 2 * s);
    p.setBrush(KvColors::fg());
    p.drawRoundedRect(QRectF(0, cy - kTrack * s / 2, t * W, kTrack * s), 2 * s, 2 * s);
    const double left = kvSliderThumbLeft(t, W / s) * s;
    const QRectF thumb(left, cy - kThumb * s / 2, kThumb * s, kThumb * s);
    kvPaintShadow(p, thumb, -1, KvShadow{QColor::fromRgba(0x40000000), 4, 0, {0, 1}}, s);
    p.setBrush(QColor(255, 255, 255));
    if (KvTheme::isLight()) p.setPen(QPen(QColor::fromRgba(0x1F000000), 0.5 * s));
    p.drawEllipse(thumb);
    // ringShown_ keeps its last state after the focus leaves, hence the hasFocus check. The
    // 16-unit thumb grown by 3 on each side is 22 wide, so a radius of 11 makes the ring a circle.
    if (ringShown_ && hasFocus()) kvPaintFocusRing(p, thumb.adjusted(-3 * s, -3 * s, 3 * s, 3 * s), 11 * s);
}

// Takes the current value's tick as already felt: a fraction of 0.26 gives 3, so an update landing
// on tick 3 plays no haptic.
void KvSlider::settleTick() {
    lastTick_ = static_cast<int>(std::lround(10 * kvSliderFraction(o_.value, o_.min, o_.max)));
}

void KvSlider::updateFrom(double x) {
    const KvSliderStep step = kvSliderStep(x, width(), o_.divisions, o_.min, o_.max);
    if (step.tick != lastTick_) {
        lastTick_ = step.tick;
        Haptics::tap();
    }
    if (o_.onChanged) o_.onChanged(step.value);
}

void KvSlider::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !stripRect().contains(e->position().toPoint())) {
        QWidget::mousePressEvent(e);
        return;
    }
    dragging_ = true;
    if (o_.onStart) o_.onStart();
    updateFrom(e->position().x());
}

void KvSlider::mouseMoveEvent(QMouseEvent* e) {
    if (dragging_) updateFrom(e->position().x());
}

void KvSlider::mouseReleaseEvent(QMouseEvent*) { dragging_ = false; }

std::optional<KvAccessible::Value> KvSlider::accessValue() const {
    const double range = o_.max - o_.min;
    // On a range of 0 to 100, 4 divisions give a step of 25, and no divisions a step of 5.
    const double step = o_.divisions && *o_.divisions >= 1 ? range / *o_.divisions : range / 20;
    return Value{o_.value, o_.min, o_.max, step};
}

void KvSlider::accessSetValue(double value) {
    // An empty range would divide by zero below.
    if (!o_.onChanged || !(o_.max > o_.min)) return;
    double f = std::clamp((value - o_.min) / (o_.max - o_.min), 0.0, 1.0);
    // Snaps to the nearest division: on 0 to 100 with 4 divisions, 60 becomes 0.6, then 2.4,
    // rounds to 2 and ends as 50.
    if (o_.divisions && *o_.divisions >= 1) f = std::round(f * *o_.divisions) / *o_.divisions;
    // A step from the keyboard is a gesture of its own, as a tap on the strip is.
    if (o_.onStart) o_.onStart();
    const int tick = static_cast<int>(std::lround(10 * f));
    if (tick != lastTick_) {
        lastTick_ = tick;
        Haptics::tap();
    }
    o_.onChanged(o_.min + f * (o_.max - o_.min));
}

QString KvSlider::accessValueText() const { return kvSliderValueText(o_.value, o_.format); }

bool KvSlider::claimsKey(const QKeyEvent& e) const {
    // Keypad arrows carry a modifier of their own and still count; with Ctrl, Shift or Alt held
    // the key is left to others.
    if (!o_.onChanged || (e.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    switch (e.key()) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown: return true;
        default: return false;
    }
}

void KvSlider::keyPressEvent(QKeyEvent* e) {
    if (!claimsKey(*e)) {
        QWidget::keyPressEvent(e);
        return;
    }
    e->accept();
    const Value v = *accessValue();
    // Targets may pass the ends or fall between divisions, as accessSetValue clamps and snaps
    // them: Page Up from 50 on 0 to 100 with 10 divisions asks for 75 and reports 80.
    const double quarter = (v.max - v.min) / 4;
    switch (e->key()) {
        case Qt::Key_Left:
        case Qt::Key_Down: accessSetValue(v.value - v.step); break;
        case Qt::Key_Right:
        case Qt::Key_Up: accessSetValue(v.value + v.step); break;
        case Qt::Key_PageDown: accessSetValue(v.value - quarter); break;
        case Qt::Key_PageUp: accessSetValue(v.value + quarter); break;
        case Qt::Key_Home: accessSetValue(v.min); break;
        case Qt::Key_End: accessSetValue(v.max); break;
        default: break;
    }
}

void KvSlider::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    ringShown_ = kvFocusShown(e->reason());
    update();
}

void KvSlider::focusOutEvent(QFocusEvent* e) {
    QWidget::focusOutEvent(e);
    update();
}

}  // namespace tessaro
