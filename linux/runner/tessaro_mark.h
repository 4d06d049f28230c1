// The program's mark drawn in code from one 100 × 100 design: an open ring of 49 points
// around a play triangle, with an orange dot in the ring's gap.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPointF>
#include <QRectF>
#include <vector>

class QPainter;

namespace runner::TessaroMarkImage {

inline const QColor kSignal = QColor(0xFF, 0x5A, 0x1F);

std::vector<QPointF> ringPoints(double scale);
// The status item's drawing: ring 12 and triangle in `label`, dot 18 in the signal colour.
void drawStatus(QPainter& painter, const QRectF& rect, const QColor& label);
// The tray icon (18 and 36 px) for a ring and triangle of `label`.
QIcon statusIcon(const QColor& label);
// The ink that stands out on `background`: white on dark, black on light.
QColor inkOn(const QColor& background);
// The program's icon (window, launcher): the mark in white on a rounded black square, drawn
// as the installed tessaro.svg, at 16 to 512 px.
void drawAppIcon(QPainter& painter, const QRectF& rect);
QIcon appIcon();

}  // namespace runner::TessaroMarkImage

namespace runner {

// The mark in the status panel's header, at the top-left of the box it is given and sized by
// its shorter side: ring 13 and triangle white, dot 14.
struct TessaroMarkView {
    static void paint(QPainter& painter, const QRectF& box);
};

}  // namespace runner
