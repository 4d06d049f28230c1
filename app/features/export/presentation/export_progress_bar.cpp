/*
 * Keeps two numbers: the target value, which the accessible text reports, and the fraction drawn,
 * which an animation moves towards it. setValue changes the target and restarts the animation. Its
 * ticks store the new fraction and ask for a repaint, and paintEvent takes the fill from
 * keyedRects, so the reported rectangle is the drawn one.
 */
#include "features/export/presentation/export_progress_bar.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <cmath>

#include "core/theme/kv_colors.h"
#include "model/easing_curves.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_theme.h"

namespace tessaro {

double ExportProgressBar::clampValue(double v) {
    // std::clamp would hand NaN straight back, since its comparisons with NaN are false.
    if (std::isnan(v)) return 0;
    return std::clamp(v, 0.0, 1.0);
}

ExportProgressBar::ExportProgressBar(double value, double height, std::optional<QColor> color,
                                     std::chrono::milliseconds duration, QWidget* parent)
    : QWidget(parent), height_(height), color_(color), anim_(new QVariantAnimation(this)) {
    // The first value is drawn at once; easing starts with later calls to setValue.
    value_ = shown_ = clampValue(value);
    anim_->setDuration(static_cast<int>(duration.count()));
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.0, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    anim_->setEasingCurve(curve);
    connect(anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        shown_ = v.toDouble();
        update();
    });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAccessibleDescription(valueText());
}

void ExportProgressBar::setValue(double value) {
    const double v = clampValue(value);
    if (v == value_) return;
    value_ = v;
    setAccessibleDescription(valueText());
    anim_->stop();
    if (anim_->duration() <= 0) {
        shown_ = v;
        update();
        return;
    }
    // Starts from what is on screen, not the old target: if 0.8 arrives while a run to 0.6 shows
    // 0.3, the fill goes on from 0.3 without a jump.
    anim_->setStartValue(shown_);
    anim_->setEndValue(v);
    anim_->start();
}

QString ExportProgressBar::valueText() const {
    return QString::number(std::llround(value_ * 100)) + QStringLiteral(" %");
}

std::map<std::string, QRectF> ExportProgressBar::keyedRects() const {
    // Anchored at the start edge: the right one in right-to-left text.
    const double w = width() * shown_;
    // At width 200 and fraction 0.25 the fill is 50 wide, at x 0, or x 150 in right-to-left text.
    const double x = layoutDirection() == Qt::RightToLeft ? width() - w : 0;
    return {{"export-progress-fill", QRectF(x, 0, w, height())}};
}

// At least one pixel, so a small scale cannot round the bar away.
QSize ExportProgressBar::sizeHint() const { return {KvScale::ipx(120), std::max(1, KvScale::ipx(height_))}; }
QSize ExportProgressBar::minimumSizeHint() const { return {0, std::max(1, KvScale::ipx(height_))}; }

void ExportProgressBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    const double radius = r.height() / 2;
    QPainterPath clip;
    clip.addRoundedRect(r, radius, radius);
    p.setClipPath(clip);
    const bool light = KvTheme::isLight();
    p.fillRect(r, light ? kvArgb(0x1C000000) : kvArgb(0x29FFFFFF));
    const QColor fill = color_.value_or(light ? kvArgb(0xFF141416) : QColor(Qt::white));
    if (shown_ > 0) p.fillRect(keyedRects().at("export-progress-fill"), fill);
}

void ExportProgressBar::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::StyleChange || e->type() == QEvent::PaletteChange) update();
}

}  // namespace tessaro
