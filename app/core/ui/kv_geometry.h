#pragma once
// The kit's layout and painting maths as plain functions, in logical units.
#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace tessaro {

// ---- Context menu ----
namespace KvMenuMetrics {
inline constexpr double width = 236;
inline constexpr double margin = 8;
inline constexpr double rowHeight = 38;
inline constexpr double dividerHeight = 9;  // a 1-high line with 4 above and below
inline constexpr double verticalPadding = 6;
inline constexpr double minMaxHeight = 120;
}  // namespace KvMenuMetrics

struct KvMenuPlacement {
    QRectF panel;          // in window coordinates
    double maxHeight = 0;  // rows scroll when the content is taller
    bool openedLeft = false;
    bool openedAbove = false;
    // The point the panel grows from, relative to the panel (0 or its width/height).
    QPointF growOrigin() const;
};

// Height of the menu's content: 12 + 9 per separator + 38 per row.
double kvMenuContentHeight(const std::vector<bool>& isDivider);
KvMenuPlacement kvPlaceMenu(QSizeF window, double safeTop, double safeBottom, QPointF pointer,
                            const std::vector<bool>& isDivider);
// Entrance progress of the row at `index` (separators count) for the route value t.
double kvMenuRowProgress(int index, double t);

// ---- Slider ----
double kvSliderFraction(double value, double min, double max);
// Left edge of the 16-wide thumb in a strip `width` wide.
double kvSliderThumbLeft(double fraction, double width);
struct KvSliderStep {
    double fraction;
    double value;
    int tick;  // round(10 x fraction): haptic ticks are limited to the eleven tenths
};
KvSliderStep kvSliderStep(double x, double width, std::optional<int> divisions, double min, double max);
QString kvSliderValueText(double value, const std::function<std::optional<QString>(double)>& formatter);

// ---- Buttons ----
struct KvButtonMetrics {
    double height, minWidth, horizontalPadding, iconSize;
};
KvButtonMetrics kvButtonMetrics(bool compact);

// ---- Switch ----
namespace KvSwitchMetrics {
inline constexpr double width = 38, height = 22, padding = 2, knob = 18;
}
// Knob left edge for the animation progress (0 off, 1 on).
double kvSwitchKnobLeft(double progress);

// ---- Glass ----
// Strength of the white fill: tint when dark, tint x 1.2 + 0.42 when light;
// 0.2 / 0.95 when transparency is reduced.
double kvGlassStrength(double tint, bool light, bool reduceTransparency);
// The fill's alphas at the stops 0, 0.55 and 1 (capped at 1).
std::array<double, 3> kvGlassFillAlphas(double strength);
std::array<QColor, 4> kvGlassRimColors(bool light);
// Height of the sheen band for a panel `height` high.
double kvGlassSheenHeight(double height);

// ---- Ambient pools ----
struct KvPool {
    QPointF centre;
    double radius;
    double alpha;  // at the centre, already times strength (and 0.45 in light)
    QColor color;  // white in dark, black in light
};
std::array<KvPool, 3> kvPools(QSizeF size, double phase, double strength, bool light);
// Opacity of the blurred ambient picture.
double kvAmbientImageOpacity(double intensity, bool light);

// ---- Brand mark ----
// Rotation in radians for the spinning animation value.
double kvBrandMarkAngle(double animationValue, bool spinning);

// ---- Aspect icon ----
QRectF kvAspectIconRect(double ratio, double size);

// ---- Toast ----
// The pill's rectangle in a window: centred, at most the width minus 24 per side,
// its bottom (safe bottom + 40) above the window's bottom.
QRectF kvToastRect(QSizeF window, double safeBottom, QSizeF pill);

// ---- Sheet ----
double kvSheetBottomInset(bool dialog, double bottomViewPadding);

}  // namespace tessaro
