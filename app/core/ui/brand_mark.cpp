/*
 * Paints the brand mark and a small aspect-ratio icon as fixed-size widgets that follow the
 * interface scale. BrandMark's looping animation just asks for repaints; paintEvent() then takes
 * the turn from angle() and hands it to paintBrandMark().
 */
#include "core/ui/brand_mark.h"

#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/ui/kv_geometry.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace tessaro {

void paintBrandMark(QPainter& p, const QRectF& rect, const QColor& color, const QColor& accent, double angle) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(rect.topLeft());
    // From here on the mark is drawn in a 100 by 100 space, whatever the size of rect.
    p.scale(rect.width() / 100.0, rect.height() / 100.0);
    p.save();
    // Moves the origin to the centre and back, so that the ring turns about (50, 50) and not about
    // the corner.
    p.translate(50, 50);
    p.rotate(angle * 180.0 / M_PI);
    p.translate(-50, -50);
    // Qt's arcs run counter-clockwise from 3 o'clock: start at +12 degrees and
    // sweep -294, i.e. from 12 degrees above the horizontal clockwise round.
    QPen ring(color, 13, Qt::SolidLine, Qt::FlatCap);
    p.setPen(ring);
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(17, 17, 66, 66), 12 * 16, -294 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(accent);
    // The gap left by the arc runs from 12 to 78 degrees. The dot lies 23.33 right of and above
    // the centre, so at 45 degrees and radius 33: mid-gap, on the ring's centre line.
    p.drawEllipse(QPointF(73.33, 26.67), 7, 7);
    // Ends the rotation, so the play triangle stays upright while the ring spins.
    p.restore();
    QPainterPath play;
    play.moveTo(38.96, 38);
    play.lineTo(61.04, 50);
    play.lineTo(38.96, 62);
    play.closeSubpath();
    p.setBrush(color);
    p.setPen(QPen(color, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(play);
    p.restore();
}

BrandMark::BrandMark(double size, std::optional<QColor> color, bool spinning, QWidget* parent)
    : QWidget(parent), size_(size), color_(color), accent_(KvColors::accent()) {
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    anim_ = new QVariantAnimation(this);
    anim_->setStartValue(0.0);
    anim_->setEndValue(1.0);
    anim_->setDuration(1600);
    anim_->setLoopCount(-1);
    connect(anim_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    // Needs anim_ to exist, since setSpinning() reads its state.
    setSpinning(spinning);
    connect(&KvScale::instance(), &KvScale::changed, this, [this] { updateGeometry(); });
}

void BrandMark::setSpinning(bool spinning) {
    spinning_ = spinning;
    if (spinning && anim_->state() != QAbstractAnimation::Running) anim_->start();
    if (!spinning && anim_->state() == QAbstractAnimation::Running) anim_->stop();
    update();
}

bool BrandMark::isSpinning() const { return spinning_; }

void BrandMark::setColor(std::optional<QColor> color) {
    color_ = color;
    update();
}

// Without a colour of its own the mark reads the token at each paint, whereas accent_ keeps the
// value read at construction.
QColor BrandMark::effectiveColor() const { return color_ ? *color_ : KvColors::fg(); }

double BrandMark::angle() const {
    const bool running = anim_->state() == QAbstractAnimation::Running;
    // A stopped animation may still hold its last value, so 0 is passed unless it is running.
    return kvBrandMarkAngle(running ? anim_->currentValue().toDouble() : 0.0, spinning_ && running);
}

QSize BrandMark::sizeHint() const { return QSize(KvScale::ipx(size_), KvScale::ipx(size_)); }

void BrandMark::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const double side = std::min(width(), height());
    paintBrandMark(p, QRectF((width() - side) / 2, (height() - side) / 2, side, side), effectiveColor(), accent_,
                   angle());
}

AspectIcon::AspectIcon(double ratio, QColor color, double size, QWidget* parent)
    : QWidget(parent), ratio_(ratio), color_(color), size_(size) {
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&KvScale::instance(), &KvScale::changed, this, [this] { updateGeometry(); });
}

QSize AspectIcon::sizeHint() const { return QSize(KvScale::ipx(size_), KvScale::ipx(size_)); }

void AspectIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = KvScale::factor();
    // Back to logical units, because the painter is scaled by s below; the 1.6 pen and the corner
    // radius then scale along. A side of 26 gives a radius of 0.12 * 24.4 = 2.93.
    const double side = std::min(width(), height()) / s;
    const QRectF r = kvAspectIconRect(ratio_, side);
    p.scale(s, s);
    p.translate((width() / s - side) / 2, (height() / s - side) / 2);
    p.setPen(QPen(color_, 1.6));
    p.setBrush(Qt::NoBrush);
    const double radius = 0.12 * (side - 1.6);
    p.drawRoundedRect(r, radius, radius);
}

}  // namespace tessaro
