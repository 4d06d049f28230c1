/*
 * Translates between points on the square wheel and a WheelValue whose x and y are fractions of
 * the radius, with y growing downwards. Pointer, slider and keyboard input all end in handOver,
 * which stores the value and reports it with history off. Limits to the unit disc and to the
 * luminance range come from WheelValue::copyWith.
 */
#include "features/effects/application/wheel_edit.h"

#include "core/ui/haptics.h"

#include <algorithm>
#include <cmath>

namespace tessaro {
namespace wheel_edit_impl {
namespace {
double round3(double v) { return std::round(v * 1000) / 1000; }
}  // namespace
}  // namespace wheel_edit_impl

bool WheelGeometry::usable() const {
    // The radius is a divisor in set; a side of 4 at scale 1 would leave it at 0.
    return std::isfinite(side) && std::isfinite(scale) && scale > 0 && radius() > 0;
}

double WheelGeometry::radius() const { return side / 2 - 2 * scale; }

QPointF WheelGeometry::puckAt(const WheelValue& v) const {
    const double r = radius();
    return centre() + QPointF(v.x * r, v.y * r);
}

double wheelLuminance(double dragged) {
    if (!std::isfinite(dragged) || std::abs(dragged) < 0.02) return 0;
    return std::round(std::clamp(dragged, -1.0, 1.0) * 100) / 100;
}

void WheelEdit::handOver(const WheelValue& v) {
    value_ = v;
    if (cb_.onChanged) cb_.onChanged(v, false);
}

void WheelEdit::set(QPointF p) {
    if (!geo_.usable() || !std::isfinite(p.x()) || !std::isfinite(p.y())) return;
    const double r = geo_.radius();
    const QPointF c = geo_.centre();
    WheelValue::Patch patch;
    // With side 104 and scale 1 the radius is 50 and the centre 52, so x = 77 gives 0.5. Points
    // outside give more than 1 here and are pulled in by copyWith.
    patch.x = wheel_edit_impl::round3((p.x() - c.x()) / r);
    patch.y = wheel_edit_impl::round3((p.y() - c.y()) / r);
    handOver(value_.copyWith(patch));
}

void WheelEdit::dragStart(QPointF p) {
    if (!geo_.usable()) return;
    Haptics::tap();
    if (cb_.onCheckpoint) cb_.onCheckpoint();
    set(p);
}

void WheelEdit::doubleTap() {
    Haptics::tap();
    if (cb_.onCheckpoint) cb_.onCheckpoint();
    WheelValue::Patch patch;
    patch.x = 0;
    patch.y = 0;
    handOver(value_.copyWith(patch));
}

void WheelEdit::luminanceStart() {
    if (cb_.onCheckpoint) cb_.onCheckpoint();
}

void WheelEdit::luminanceChanged(double dragged) {
    WheelValue::Patch patch;
    patch.lum = wheelLuminance(dragged);
    handOver(value_.copyWith(patch));
}

double WheelEdit::hueOf(const WheelValue& v) {
    if (std::hypot(v.x, v.y) < 1e-9) return 0;
    // Screen y grows downwards, hence the minus sign. atan2 gives negative angles for the lower
    // half, so straight down is -90 and becomes 270.
    const double deg = std::atan2(-v.y, v.x) * 180 / M_PI;
    return deg < 0 ? deg + 360 : deg;
}

double WheelEdit::amountOf(const WheelValue& v) { return std::min(1.0, std::hypot(v.x, v.y)); }

void WheelEdit::setPolar(double hueDegrees, double amount) {
    if (!std::isfinite(hueDegrees) || !std::isfinite(amount)) return;
    const double a = std::clamp(amount, 0.0, 1.0), t = hueDegrees * M_PI / 180;
    WheelValue::Patch patch;
    patch.x = wheel_edit_impl::round3(a * std::cos(t));
    patch.y = wheel_edit_impl::round3(-a * std::sin(t));
    // A step that rounds to the present position opens no undo step, as when a key is pressed at
    // the limit.
    if (*patch.x == value_.x && *patch.y == value_.y) return;
    if (cb_.onCheckpoint) cb_.onCheckpoint();
    handOver(value_.copyWith(patch));
}

}  // namespace tessaro
