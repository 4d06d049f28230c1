#include "features/ai/presentation/gen_painters.h"

#include "features/ai/application/gen_views.h"

#include <QFont>
#include <QImage>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <vector>
#include <numbers>

namespace tessaro {

void FormatGlyphPainter::paint(QPainter& p, QSizeF canvas) const {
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

void SafeZonePainter::paint(QPainter& p, QSizeF canvas) const {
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
    // One font for the label of every overlay: made once, not per frame (never freed: it must
    // not outlive the application object at exit).
    static const auto* label10 = [] {
        auto* font = new QFont(QStringLiteral("Poppins"));
        font->setPixelSize(10);
        font->setWeight(QFont::DemiBold);
        return font;
    }();
    static const double labelHeight = QFontMetricsF(*label10).height();
    static const double labelAscent = QFontMetricsF(*label10).ascent();
    p.setFont(*label10);
    p.setPen(QColor::fromRgba(0xE6FFFFFF));
    const double y = (layout->topBand - labelHeight) / 2;
    p.drawText(QPointF(8, y + labelAscent), label);
    p.restore();
}

namespace gen_painters_impl {
namespace {

constexpr double kGlowRadius = 0.6;  // of the longer side
constexpr float kGlowAlpha = 0.10f, kSheenAlpha = 0.09f;
constexpr double kSheenFrom = 0.35, kSheenPeak = 0.5, kSheenTo = 0.65;

// The glow (a disc fading out from its centre) and the sheen (a diagonal band across the
// tile, laid out for a band starting at x = 0), in premultiplied pixels.
struct ShimmerPictures {
    int w = 0, h = 0;
    QRgb color = 0;
    QImage glow;
    QImage sheen;
    double sheenLeft = 0;  // where the sheen picture starts, relative to the band's start
};

ShimmerPictures makePictures(int w, int h, const QColor& color) {
    ShimmerPictures out;
    out.w = w;
    out.h = h;
    out.color = color.rgba();
    const double r = kGlowRadius * std::max(w, h);
    const int side = static_cast<int>(std::ceil(2 * r));
    out.glow = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
    out.glow.fill(Qt::transparent);
    {
        QPainter gp(&out.glow);
        QRadialGradient g(QPointF(side / 2.0, side / 2.0), r);
        QColor c0 = color, c1 = color;
        c0.setAlphaF(kGlowAlpha);
        c1.setAlphaF(0);
        g.setColorAt(0, c0);
        g.setColorAt(1, c1);
        gp.fillRect(out.glow.rect(), g);
    }
    // The band runs from (0, 0) to (w, h); points outside t in [from, to] stay clear, so the
    // picture spans only the columns where some row is inside the band.
    const double len2 = double(w) * w + double(h) * h;
    const double x0 = std::min(0.0, (kSheenFrom * len2 - double(h) * h) / w);
    const double x1 = std::max(double(w), kSheenTo * len2 / w);
    out.sheenLeft = std::floor(x0);
    out.sheen = QImage(static_cast<int>(std::ceil(x1) - out.sheenLeft), h, QImage::Format_ARGB32_Premultiplied);
    out.sheen.fill(Qt::transparent);
    {
        QPainter sp(&out.sheen);
        QLinearGradient g(QPointF(-out.sheenLeft, 0), QPointF(-out.sheenLeft + w, h));
        QColor s = color;
        s.setAlphaF(0);
        g.setColorAt(kSheenFrom, s);
        s.setAlphaF(kSheenAlpha);
        g.setColorAt(kSheenPeak, s);
        s.setAlphaF(0);
        g.setColorAt(kSheenTo, s);
        sp.fillRect(out.sheen.rect(), g);
    }
    return out;
}

// A few sizes at once (the home grid's tiles share one): the most recent first.
const ShimmerPictures& picturesFor(int w, int h, const QColor& color) {
    static std::vector<ShimmerPictures> kept;
    const QRgb rgba = color.rgba();
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (kept[i].w == w && kept[i].h == h && kept[i].color == rgba) {
            if (i != 0) std::rotate(kept.begin(), kept.begin() + i, kept.begin() + i + 1);
            return kept.front();
        }
    }
    kept.insert(kept.begin(), makePictures(w, h, color));
    if (kept.size() > 6) kept.pop_back();
    return kept.front();
}

}  // namespace
}  // namespace gen_painters_impl

void prepareGenShimmer(QSizeF canvas, const QColor& color) {
    const int w = static_cast<int>(std::ceil(canvas.width())), h = static_cast<int>(std::ceil(canvas.height()));
    if (w > 0 && h > 0) (void)gen_painters_impl::picturesFor(w, h, color);
}

void paintGenShimmer(QPainter& p, QSizeF canvas, double a, const QColor& color) {
    using namespace gen_painters_impl;
    const int w = static_cast<int>(std::ceil(canvas.width())), h = static_cast<int>(std::ceil(canvas.height()));
    if (w <= 0 || h <= 0) return;
    const ShimmerPictures& pics = picturesFor(w, h, color);
    p.save();
    // Whole pixels: the pictures are copied, never resampled.
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const double turn = 2 * std::numbers::pi * a;
    const QPointF centre((0.5 + 0.28 * std::cos(turn)) * w, (0.45 + 0.18 * std::sin(turn)) * h);
    const QRect tile(0, 0, w, h);
    const QPoint glowAt(qRound(centre.x() - pics.glow.width() / 2.0), qRound(centre.y() - pics.glow.height() / 2.0));
    const QRect glowPart = tile.intersected(QRect(glowAt, pics.glow.size()));
    if (!glowPart.isEmpty()) p.drawImage(glowPart.topLeft(), pics.glow, glowPart.translated(-glowAt));
    const double left = -w + 3 * w * a;
    const QPoint sheenAt(qRound(left + pics.sheenLeft), 0);
    const QRect sheenPart = tile.intersected(QRect(sheenAt, pics.sheen.size()));
    if (!sheenPart.isEmpty()) p.drawImage(sheenPart.topLeft(), pics.sheen, sheenPart.translated(-sheenAt));
    p.restore();
}

}  // namespace tessaro
