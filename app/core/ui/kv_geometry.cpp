/*
 * Holds the arithmetic behind the controls: menu placement, slider steps, switch and toast
 * positions, glass opacities and moving light pools. The functions keep no state and work from
 * their arguments and fixed metrics, so painting code can call them on each frame. Several results
 * are clamped so that tiny windows, empty ranges or extreme values still give usable numbers.
 */
#include "core/ui/kv_geometry.h"

#include "model/easing_curves.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <numbers>
#include "l10n/l10n_format.h"

namespace tessaro {

QPointF KvMenuPlacement::growOrigin() const {
    // The corner of the panel nearest the pointer, in the panel's own coordinates: opening to the
    // left grows from the right edge, opening above from the bottom.
    return {openedLeft ? panel.width() : 0.0, openedAbove ? panel.height() : 0.0};
}

double kvMenuContentHeight(const std::vector<bool>& isDivider) {
    double h = 2 * KvMenuMetrics::verticalPadding;
    for (bool d : isDivider) h += d ? KvMenuMetrics::dividerHeight : KvMenuMetrics::rowHeight;
    return h;
}

KvMenuPlacement kvPlaceMenu(QSizeF window, double safeTop, double safeBottom, QPointF pointer,
                            const std::vector<bool>& isDivider) {
    using namespace KvMenuMetrics;
    const double W = window.width(), H = window.height();
    KvMenuPlacement p;
    const double topLimit = safeTop + margin;
    p.maxHeight = std::max(minMaxHeight, H - topLimit - margin - safeBottom);
    // A menu taller than the room available is cut to maxHeight, so the panel can be shorter than
    // its content.
    const double expected = std::min(p.maxHeight, kvMenuContentHeight(isDivider));

    double x = pointer.x();
    // If width were 200 and margin 8, a pointer at 900 in a 1000 wide window would give 1100 >
    // 992, and the panel would open leftwards from 700.
    if (x + width > W - margin) {
        p.openedLeft = true;
        x = pointer.x() - width;
    }
    // In a window narrower than the panel and its margins the bounds cross; the
    // left margin wins so the panel's start stays on screen.
    const double left = std::max(margin, std::min(x, W - width - margin));

    double top = pointer.y();
    if (pointer.y() + expected > H - margin - safeBottom) {
        // The outer max keeps the upper bound from falling below topLimit, which std::clamp
        // requires. With H 600, margin 8, no safe areas and a 300 high menu, a pointer at 400
        // overflows and gives top 100; a pointer at 296 would give -4 and is held at 8.
        const double upper = std::max(topLimit, H - safeBottom - margin - expected);
        top = std::clamp(pointer.y() - expected, topLimit, upper);
    }
    // Read from the final top and not from the branch taken, since clamping in a very low window
    // can leave the panel starting at or below the pointer.
    p.openedAbove = top < pointer.y();
    p.panel = QRectF(left, top, width, expected);
    return p;
}

double kvMenuRowProgress(int index, double t) {
    // Rows start one after another and all end at t = 1: row 3 starts at 0.15, and from row 10 on
    // they share a start at 0.5.
    const double begin = std::min(0.05 * index, 0.5);
    return KvCurves::easeOut(kvInterval(t, begin, 1.0));
}

double kvSliderFraction(double value, double min, double max) {
    // An empty or reversed range gives 0 and avoids a division by zero; written this way, the test
    // also catches NaN bounds.
    if (!(max > min)) return 0;
    return std::clamp((value - min) / (max - min), 0.0, 1.0);
}

double kvSliderThumbLeft(double fraction, double width) {
    // Centres a 16 wide thumb on the value and keeps it on the track: for width 100, fractions 0,
    // 0.5 and 1 give 0, 42 and 84. The inner max keeps the bounds in order when the track is
    // narrower than the thumb.
    return std::clamp(fraction * width - 8, 0.0, std::max(0.0, width - 16));
}

KvSliderStep kvSliderStep(double x, double width, std::optional<int> divisions, double min, double max) {
    double f = width > 0 ? std::clamp(x / width, 0.0, 1.0) : 0.0;
    // With x 37, width 100 and 4 divisions, 0.37 * 4 = 1.48 rounds to 1, so f is 0.25. Over 0 to
    // 200 the value is 50, and the last field is lround(2.5) = 3. Missing or zero divisions leave
    // f continuous.
    if (divisions && *divisions >= 1) f = std::round(f * *divisions) / *divisions;
    return {f, min + f * (max - min), static_cast<int>(std::lround(10 * f))};
}

QString kvSliderValueText(double value, const std::function<std::optional<QString>(double)>& formatter) {
    if (formatter) {
        // A formatter may decline a value by answering nothing; the plain decimal form is then
        // used.
        if (auto text = formatter(value)) return *text;
    }
    return fmtDecimal(value, 2);
}

KvButtonMetrics kvButtonMetrics(bool compact) {
    return compact ? KvButtonMetrics{36, 64, 14, 16} : KvButtonMetrics{50, 120, 22, 20};
}

double kvSwitchKnobLeft(double progress) {
    using namespace KvSwitchMetrics;
    // Progress 0 puts the knob at the left padding, and 1 puts its right edge at the right
    // padding.
    return padding + progress * (width - 2 * padding - knob);
}

double kvGlassStrength(double tint, bool light, bool reduce) {
    // Reduced mode ignores the tint. Otherwise a tint of 0.12 stays 0.12 in dark and becomes 0.144
    // + 0.42 = 0.564 in light.
    if (reduce) return light ? 0.95 : 0.2;
    return light ? tint * 1.2 + 0.42 : tint;
}

// The caps matter for strong glass: 0.95 gives 1 in place of 1.425, then 0.5225 and 0.855.
std::array<double, 3> kvGlassFillAlphas(double a) { return {std::min(1.0, 1.5 * a), std::min(1.0, 0.55 * a), std::min(1.0, 0.9 * a)}; }

std::array<QColor, 4> kvGlassRimColors(bool light) {
    if (light) {
        return {QColor::fromRgba(0x14000000), QColor::fromRgba(0x0F000000), QColor::fromRgba(0x0F000000),
                QColor::fromRgba(0x1F000000)};
    }
    return {QColor::fromRgba(0x8CFFFFFF), QColor::fromRgba(0x14FFFFFF), QColor::fromRgba(0x0AFFFFFF),
            QColor::fromRgba(0x40FFFFFF)};
}

// A height of 50 gives 22.5; heights below about 18 get 8, and those above about 133 get 60.
double kvGlassSheenHeight(double height) { return std::clamp(0.45 * height, 8.0, 60.0); }

std::array<KvPool, 3> kvPools(QSizeF size, double phase, double strength, bool light) {
    const double W = size.width(), H = size.height(), L = std::max(W, H);
    // One phase unit is a full turn, and the angles below use whole multiples of it, so phase 1
    // meets phase 0 without a jump.
    const double a = phase * 2 * std::numbers::pi;
    const double k = light ? 0.45 : 1.0;
    const QColor c = light ? QColor(0, 0, 0) : QColor(255, 255, 255);
    return {KvPool{{(0.18 + 0.10 * std::sin(a)) * W, (0.12 + 0.06 * std::cos(a)) * H}, 0.55 * L, 0.13 * k * strength, c},
            KvPool{{(0.88 + 0.08 * std::cos(2 * a)) * W, (0.45 + 0.10 * std::sin(a)) * H}, 0.45 * L, 0.08 * k * strength, c},
            KvPool{{(0.35 + 0.12 * std::sin(a + 2)) * W, (0.95 + 0.04 * std::cos(3 * a)) * H}, 0.50 * L,
                   0.07 * k * strength, c}};
}

double kvAmbientImageOpacity(double intensity, bool light) { return (light ? 0.28 : 0.55) * intensity; }

double kvBrandMarkAngle(double v, bool spinning) {
    // Runs from 0 to a full turn, so the end looks like the start and repeated turns join up.
    return spinning ? KvCurves::easeInOutCubic(v) * 2 * std::numbers::pi : 0.0;
}

QRectF kvAspectIconRect(double ratio, double size) {
    // For size 24 the longer side is 22.4. A ratio of 2 gives 22.4 by 11.2 at (0.8, 6.4), and 0.5
    // gives 11.2 by 22.4.
    const double s = size - 1.6;
    double w = s, h = s;
    if (ratio >= 1) h = s / ratio;
    else w = ratio * s;
    return QRectF((size - w) / 2, (size - h) / 2, w, h);
}

QRectF kvToastRect(QSizeF window, double safeBottom, QSizeF pill) {
    // Leaves at least 24 at each side: in a 400 wide window a 500 wide pill is cut to 352 and
    // starts at 24.
    const double maxW = std::max(0.0, window.width() - 48);
    const double w = std::min(pill.width(), maxW);
    const double bottom = window.height() - safeBottom - 40;
    return QRectF((window.width() - w) / 2, bottom - pill.height(), w, pill.height());
}

double kvSheetBottomInset(bool dialog, double bottomViewPadding) {
    if (dialog) return 0;
    // The first 8 units of the view padding are not added: 34 gives 26, and 8 or less gives 0.
    return bottomViewPadding > 8 ? bottomViewPadding - 8 : 0;
}

}  // namespace tessaro
