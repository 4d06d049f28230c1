#include "features/ai/presentation/gen_painters.h"

#include "features/ai/application/gen_views.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <numbers>

namespace tessaro {

void paintFormatGlyph(QPainter& p, QSizeF canvas, double ratio, const QColor& color, bool dashed) {
    const QRectF r = formatGlyphRect(ratio, canvas.width(), canvas.height());
    if (r.isEmpty()) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    outline.addRoundedRect(r, formatGlyphRadius, formatGlyphRadius);
    QPen pen(color, formatGlyphStroke);
    if (!dashed) {
        QColor fill = color;
        fill.setAlphaF(0.16f);
        p.fillPath(outline, fill);
        p.strokePath(outline, pen);
    } else {
        // Dashes measured along the outline from where it starts, the last one cut at the end.
        const double length = outline.length();
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        for (double at = 0; at < length; at += formatGlyphDashEvery) {
            const double end = std::min(length, at + formatGlyphDash);
            QPainterPath dash;
            const int steps = 4;
            for (int i = 0; i <= steps; ++i) {
                const double d = at + (end - at) * i / steps;
                const QPointF pt = outline.pointAtPercent(outline.percentAtLength(d));
                if (i == 0)
                    dash.moveTo(pt);
                else
                    dash.lineTo(pt);
            }
            p.drawPath(dash);
        }
        const double arm = formatGlyphPlus * std::min(r.width(), r.height());
        const QPointF c = r.center();
        p.drawLine(QPointF(c.x() - arm, c.y()), QPointF(c.x() + arm, c.y()));
        p.drawLine(QPointF(c.x(), c.y() - arm), QPointF(c.x(), c.y() + arm));
    }
    p.restore();
}

void paintSafeZones(QPainter& p, QSizeF canvas, const std::string& zone, const QString& label) {
    const auto layout = safeZoneLayout(zone, canvas.width(), canvas.height());
    if (!layout) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    for (const QRectF& area : layout->covered) {
        p.save();
        p.setClipRect(area);
        p.fillRect(area, QColor::fromRgba(0x66000000));
        p.setPen(QPen(QColor::fromRgba(0x40FFFFFF), 1.0));
        for (double x : safeZoneHatchStarts(area))
            p.drawLine(QPointF(x, area.bottom()), QPointF(x + area.height(), area.top()));
        p.restore();
    }
    QPen dashed(QColor::fromRgba(0xCCFFFFFF), 1.2);
    // Dash pattern in units of the pen width: 4 on, 4 off.
    dashed.setDashPattern({4 / 1.2, 4 / 1.2});
    p.setPen(dashed);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(layout->safe, 6, 6);
    QFont font(QStringLiteral("Poppins"));
    font.setPixelSize(10);
    font.setWeight(QFont::DemiBold);
    p.setFont(font);
    p.setPen(QColor::fromRgba(0xE6FFFFFF));
    const QFontMetricsF fm(font);
    const double y = (layout->topBand - fm.height()) / 2;
    p.drawText(QPointF(8, y + fm.ascent()), label);
    p.restore();
}

void paintGenShimmer(QPainter& p, QSizeF canvas, double a, const QColor& color) {
    const double w = canvas.width(), h = canvas.height();
    if (w <= 0 || h <= 0) return;
    p.save();
    const double turn = 2 * std::numbers::pi * a;
    QRadialGradient glow(QPointF((0.5 + 0.28 * std::cos(turn)) * w, (0.45 + 0.18 * std::sin(turn)) * h),
                         0.6 * std::max(w, h));
    QColor c0 = color, c1 = color;
    c0.setAlphaF(0.10f);
    c1.setAlphaF(0);
    glow.setColorAt(0, c0);
    glow.setColorAt(1, c1);
    p.fillRect(QRectF(0, 0, w, h), glow);
    const double left = -w + 3 * w * a;
    QLinearGradient sheen(QPointF(left, 0), QPointF(left + w, h));
    QColor s = color;
    s.setAlphaF(0);
    sheen.setColorAt(0.35, s);
    s.setAlphaF(0.09f);
    sheen.setColorAt(0.5, s);
    s.setAlphaF(0);
    sheen.setColorAt(0.65, s);
    p.fillRect(QRectF(0, 0, w, h), sheen);
    p.restore();
}

}  // namespace tessaro
