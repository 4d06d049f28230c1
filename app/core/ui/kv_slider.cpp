#include "core/ui/kv_slider.h"

#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/theme/kv_theme.h"
#include "core/ui/haptics.h"
#include "core/ui/kv_geometry.h"
#include "core/ui/kv_paint.h"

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
    connect(&KvScale::instance(), &KvScale::changed, this, [this] { updateGeometry(); });
}

void KvSlider::setValue(double value) {
    o_.value = value;
    update();
}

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
}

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

}  // namespace tessaro
