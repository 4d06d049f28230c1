/*
 * Draws the mark at whatever size is asked for by scaling a 100-unit design. The icon builders
 * paint into transparent pixmaps through drawStatus() or drawAppIcon(), and these, like the
 * panel's view, end in drawMark(), which takes its ring from ringPoints(). Callers differ in ink,
 * ring width and dot size.
 */
#include "runner/tessaro_mark.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>

namespace runner::TessaroMarkImage {

std::vector<QPointF> ringPoints(double scale) {
    std::vector<QPointF> points;
    points.reserve(49);
    for (int i = 0; i < 49; ++i) {
        // 48 steps of 6.125 degrees lead from -12 to 282. With y pointing down this runs clockwise
        // and leaves a gap of 66 degrees at the upper right.
        double a = (i * 294.0 / 48.0 - 12.0) * M_PI / 180.0;
        points.emplace_back((50 + 33 * std::cos(a)) * scale, (50 + 33 * std::sin(a)) * scale);
    }
    return points;
}

namespace {

// ringWidth and dot are in design units, dot being a diameter: 18 at s = 0.36 gives a radius of
// 3.24 pixels. The painter's state is restored at the end.
void drawMark(QPainter& p, QPointF origin, double s, const QColor& ink, double ringWidth, double dot,
              const QColor& dotColour) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(origin);
    QPainterPath ring;
    auto points = ringPoints(s);
    ring.moveTo(points[0]);
    for (size_t i = 1; i < points.size(); ++i) ring.lineTo(points[i]);
    // Flat caps stop the stroke at the first and last points, so the gap keeps its width at any
    // ring width.
    p.setPen(QPen(ink, ringWidth * s, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(ring);
    QPainterPath triangle;
    triangle.moveTo(38.96 * s, 38 * s);
    triangle.lineTo(61.04 * s, 50 * s);
    triangle.lineTo(38.96 * s, 62 * s);
    triangle.closeSubpath();
    p.fillPath(triangle, ink);
    p.setPen(Qt::NoPen);
    p.setBrush(dotColour);
    // The centre lies on the ring's radius of 33 at 315 degrees, the middle of the gap: 50 + 33 ×
    // 0.7071 = 73.33 and 50 - 23.33 = 26.67.
    p.drawEllipse(QPointF(73.33 * s, 26.67 * s), dot * s / 2, dot * s / 2);
    p.restore();
}

}  // namespace

void drawStatus(QPainter& painter, const QRectF& rect, const QColor& label) {
    // Scales by the width alone, so the rectangle is expected to be square.
    drawMark(painter, rect.topLeft(), rect.width() / 100.0, label, 12, 18, kSignal);
}

QIcon statusIcon(const QColor& label) {
    QIcon icon;
    for (int side : {18, 36}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        drawStatus(p, QRectF(0, 0, side, side), label);
        // Painting must have ended before the pixmap is copied into the icon.
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// Lightness runs from 0 to 255: a grey of 127 gets white ink, 128 gets black.
QColor inkOn(const QColor& background) { return background.lightness() < 128 ? QColor(Qt::white) : QColor(Qt::black); }

void drawAppIcon(QPainter& painter, const QRectF& rect) {
    const double s = std::min(rect.width(), rect.height()) / 100.0;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x0A, 0x0A, 0x0A));
    // The square sits at the top left of a longer box, not centred. At 16 pixels s is 0.16 and the
    // corner radius 3.52.
    painter.drawRoundedRect(QRectF(rect.topLeft(), QSizeF(100 * s, 100 * s)), 22 * s, 22 * s);
    painter.restore();
    drawMark(painter, rect.topLeft(), s, Qt::white, 13, 14, kSignal);
}

QIcon appIcon() {
    QIcon icon;
    for (int side : {16, 24, 32, 48, 64, 128, 256, 512}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        drawAppIcon(p, QRectF(0, 0, side, side));
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace runner::TessaroMarkImage

namespace runner {

void TessaroMarkView::paint(QPainter& painter, const QRectF& box) {
    TessaroMarkImage::drawMark(painter, box.topLeft(), std::min(box.width(), box.height()) / 100.0, Qt::white, 13, 14,
                               TessaroMarkImage::kSignal);
}

}  // namespace runner
