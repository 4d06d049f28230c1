/*
 * Paints procedural effects with QPainter and blurs picture bands for a tilt-shift look.
 * PatternPainter and FxDrawnPainter check the size, scale lengths to the shorter side and pass on
 * to one free function per kind. Those functions keep no particles between frames: positions are
 * computed anew from the seconds and from hashes of an index. TiltShiftBands instead changes a
 * QImage in place.
 */
#include "features/editor/presentation/canvas/fx_painters.h"

#include "core/ui/kv_paint.h"
#include "toolkit/canvas/image_filters.h"

#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace tessaro {
namespace fx_painters_impl {
namespace {

// Rounding down keeps negative input within 0 to 1 as well: -0.25 gives 0.75.
double patternFract(double v) { return v - std::floor(v); }

QColor fxRgba(int r, int g, int b, double a) { return kvWithAlpha(QColor(r, g, b), a); }

void patternDots(QPainter& p, double W, double H, double u, double amount) {
    // The floor of 3 pixels keeps the dots apart and limits their number in small views. At u = 1
    // the pitch is 14 pixels and the dot radius 3.92.
    const double c = std::max(3.0, 14 * u);
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_Multiply);
    p.setPen(Qt::NoPen);
    p.setBrush(fxRgba(0, 0, 0, amount));
    const double r = 0.28 * c;
    for (double y = c / 2; y < H; y += c)
        for (double x = c / 2; x < W; x += c) p.drawEllipse(QPointF(x, y), r, r);
    p.restore();
}

void patternLines(QPainter& p, double W, double H, double u, double amount) {
    const double period = std::max(2.0, 4 * u);
    const QColor c = fxRgba(0, 0, 0, amount);
    // Each period is half dark and half untouched.
    for (double y = 0; y < H; y += period) p.fillRect(QRectF(0, y, W, period / 2), c);
}

void patternFrame(QPainter& p, double W, double H, double amount) {
    const double k = 0.05 * H * amount;
    QPainterPath path;
    // With the odd-even rule the inner rounded rectangle becomes a hole, so only the border is
    // filled. At H = 1080 and full amount it is 54 pixels wide with a corner radius of 81.
    path.setFillRule(Qt::OddEvenFill);
    path.addRect(QRectF(0, 0, W, H));
    path.addRoundedRect(QRectF(k, k, W - 2 * k, H - 2 * k), 1.5 * k, 1.5 * k);
    p.fillPath(path, QColor(0x0A, 0x08, 0x06));
    const double S = std::min(W, H);
    // Clear out to half the radius, then darkening; beyond the radius the gradient's default pad
    // spread holds the last colour into the corners.
    QRadialGradient g(QPointF(W / 2, H / 2), 0.9 * S);
    g.setColorAt(0, fxRgba(0, 0, 0, 0));
    g.setColorAt(0.5, fxRgba(0, 0, 0, 0));
    g.setColorAt(1, fxRgba(0, 0, 0, 0.5 * amount));
    p.fillRect(QRectF(0, 0, W, H), g);
}

void patternRays(QPainter& p, double W, double H, double amount, double t) {
    // Goes from 0 to 1 every 20 seconds and shifts the gradient sideways by up to 0.2 W. At t = 10
    // it is 0.5, so the gradient starts at x = 0.1 W.
    const double o = patternFract(0.05 * t);
    auto at = [&](double rx, double ry) { return QPointF((rx + 1) / 2 * W, (ry + 1) / 2 * H); };
    QLinearGradient g(at(0.4 * o - 1, -1), at(0.4 * o + 1, 1));
    const QColor clear = fxRgba(255, 255, 255, 0);
    g.setColorAt(0, clear);
    g.setColorAt(0.12, fxRgba(255, 245, 220, amount));
    g.setColorAt(0.24, clear);
    g.setColorAt(0.36, fxRgba(255, 245, 220, 0.6 * amount));
    g.setColorAt(0.5, clear);
    g.setColorAt(0.62, fxRgba(255, 245, 220, 0.8 * amount));
    g.setColorAt(0.8, clear);
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_Screen);
    p.fillRect(QRectF(0, 0, W, H), g);
    p.restore();
}

double particleHash(int i, int k) { return fxHash(i, k); }

void drawnRain(QPainter& p, double W, double H, double u, double a, double t) {
    p.fillRect(QRectF(0, 0, W, H), fxRgba(0, 0, 0, 0.12 * a));
    QPen pen;
    pen.setWidthF(std::max(1.0, 2.2 * u));
    pen.setCapStyle(Qt::RoundCap);
    for (int i = 0; i < 140; ++i) {
        const double e = (0.05 + 0.05 * particleHash(i, 2)) * H;
        // The wrap covers the height plus the streak length, so a drop starts just above the top
        // edge and has left the bottom before it returns.
        const double y = patternFract(particleHash(i, 4) + (0.9 + 0.6 * particleHash(i, 1)) * t) * (H + e) - e;
        // Drops drift right by 0.18 of their fall, the same slope the streak is drawn with.
        // Starting up to 0.3 H left of the view keeps the lower left corner supplied.
        const double x = particleHash(i, 3) * (W + 0.3 * H) - 0.3 * H + 0.18 * y;
        pen.setColor(fxRgba(255, 255, 255, (0.25 + 0.35 * particleHash(i, 5)) * a));
        p.setPen(pen);
        p.drawLine(QPointF(x, y), QPointF(x + 0.18 * e, y + e));
    }
}

void drawnSnow(QPainter& p, double W, double H, double u, double a, double t) {
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 110; ++i) {
        const double r = std::max(1.0, (4 + 10 * particleHash(i, 2)) * u);
        const double y = patternFract(particleHash(i, 3) + (0.08 + 0.12 * particleHash(i, 1)) * t) * (H + 2 * r) - r;
        // Adding the index to the phase keeps the flakes from swaying in step.
        const double x = particleHash(i, 4) * W + 0.02 * W * std::sin((0.6 + 0.8 * particleHash(i, 5)) * t + i);
        p.setBrush(fxRgba(255, 255, 255, (0.55 + 0.4 * particleHash(i, 6)) * a));
        p.drawEllipse(QPointF(x, y), r, r);
    }
}

void drawnConfetti(QPainter& p, double W, double H, double u, double a, double t) {
    static const QRgb kPalette[] = {0xFFFF2D55, 0xFFFFD60A, 0xFF30D158, 0xFF0A84FF, 0xFFBF5AF2, 0xFFFF9F0A};
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 80; ++i) {
        const double q = std::max(2.0, (14 + 16 * particleHash(i, 2)) * u);
        const double y = patternFract(particleHash(i, 3) + (0.18 + 0.2 * particleHash(i, 1)) * t) * (H + 2 * q) - q;
        const double x = particleHash(i, 4) * W + 0.03 * W * std::sin((1 + 2 * particleHash(i, 5)) * t + 1.7 * i);
        const double angle = (2 + 4 * particleHash(i, 6)) * t + i;
        // Imitates a piece turning over: the width below swings between 30% and 100% of q while
        // the height stays fixed.
        const double f = std::abs(std::cos((3 + 3 * particleHash(i, 7)) * t + i));
        // The remainder keeps the index inside the palette even for a hash of exactly 1.
        QColor c = QColor::fromRgba(kPalette[static_cast<int>(std::floor(6 * particleHash(i, 8))) % 6]);
        c.setAlphaF(static_cast<float>(a));
        p.save();
        p.translate(x, y);
        // The angle is in radians, while QPainter::rotate takes degrees.
        p.rotate(angle * 180 / M_PI);
        const double w = (0.3 + 0.7 * f) * q, h = 0.6 * q;
        p.fillRect(QRectF(-w / 2, -h / 2, w, h), c);
        p.restore();
    }
}

void drawnSpotlight(QPainter& p, double W, double H, double a, double t) {
    const double S = std::min(W, H);
    // The centre wanders between 0.25 and 0.75 of the width and between 0.35 and 0.65 of the
    // height. Pad spread keeps everything outside the gradient's radius at the final darkness.
    const QPointF c(W * (0.5 + 0.25 * std::sin(0.7 * t)), H * (0.5 + 0.15 * std::sin(1.1 * t + 1)));
    QRadialGradient g(c, 0.35 * S);
    g.setColorAt(0, fxRgba(0, 0, 0, 0));
    g.setColorAt(0.6, fxRgba(0, 0, 0, 0));
    g.setColorAt(1, fxRgba(0, 0, 0, 0.8 * a));
    p.fillRect(QRectF(0, 0, W, H), g);
}

void drawnBokeh(QPainter& p, double W, double H, double a, double t) {
    const double S = std::min(W, H);
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_Screen);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 14; ++i) {
        const QPointF c(particleHash(i, 1) * W + 0.03 * W * std::sin(0.3 * t + i), particleHash(i, 2) * H + 0.03 * H * std::cos(0.25 * t + i));
        const double r = (0.04 + 0.08 * particleHash(i, 3)) * S;
        // At full amount each disc pulses between 0.07 and 0.35 opacity.
        const double alpha = std::clamp(0.35 * a * (0.6 + 0.4 * std::sin(i + 1.3 * t)), 0.0, 1.0);
        const int G = static_cast<int>(std::lround(200 + 55 * particleHash(i, 4)));
        const int B = static_cast<int>(std::lround(140 + 80 * particleHash(i, 5)));
        QRadialGradient g(c, r);
        g.setColorAt(0, fxRgba(255, G, B, alpha));
        g.setColorAt(0.6, fxRgba(255, G, B, alpha));
        g.setColorAt(1, fxRgba(255, G, B, 0));
        p.setBrush(g);
        p.drawEllipse(c, r, r);
    }
    p.restore();
}

void drawnSunset(QPainter& p, double W, double H, double a) {
    QLinearGradient g(QPointF(W / 2, 0), QPointF(W / 2, H));
    g.setColorAt(0, fxRgba(255, 140, 60, 0.85 * a));
    g.setColorAt(1, fxRgba(200, 60, 140, 0.75 * a));
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_SoftLight);
    p.fillRect(QRectF(0, 0, W, H), g);
    p.restore();
}

void drawnFilm(QPainter& p, double W, double H, double u, double a, double t) {
    // Time advances in steps of a twelfth of a second, and every hash below depends on the step,
    // so flicker, scratches and specks hold still within one. At t = 1.3 the step is 15.
    const double f = std::floor(12 * t);
    p.fillRect(QRectF(0, 0, W, H), fxRgba(0, 0, 0, 0.1 * a * fxHash(f, 33)));
    for (int i = 0; i < 3; ++i) {
        if (fxHash(f + i, 35) <= 0.5) continue;
        const double x = fxHash(3 * f + i, 37) * W, w = std::max(1.0, 1.5 * u);
        p.fillRect(QRectF(x, 0, w, H), fxRgba(255, 250, 235, 0.25 * a));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(fxRgba(0, 0, 0, 0.45 * a));
    for (int i = 0; i < 6; ++i) {
        if (fxHash(f + i, 39) <= 0.6) continue;
        const double r = 2 * (1 + 2.5 * fxHash(f, 61 + i)) * u;
        p.drawEllipse(QPointF(fxHash(f, 41 + i) * W, fxHash(f, 51 + i) * H), r, r);
    }
}

void drawnCrtFrame(QPainter& p, double W, double H, double a) {
    const double r = 0.07 * std::min(W, H);
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    path.addRect(QRectF(0, 0, W, H));
    // Has the same bounds as the outer rectangle, so the odd-even fill covers only the four
    // corners outside the rounding.
    path.addRoundedRect(QRectF(0, 0, W, H), r, r);
    p.fillPath(path, fxRgba(0, 0, 0, a));
}

}  // namespace
}  // namespace fx_painters_impl

using namespace fx_painters_impl;

void PatternPainter::paint(QPainter& canvas, QSizeF size) const {
    const double W = size.width(), H = size.height();
    if (W <= 0 || H <= 0) return;
    // Pixel sizes in the pattern functions are meant for a shorter side of 1080, where this is 1;
    // a 1280 by 720 view gives 0.667.
    const double u = std::min(W, H) / 1080;
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing);
    switch (pattern) {
        case FxPattern::dots: patternDots(canvas, W, H, u, amount); break;
        case FxPattern::lines: patternLines(canvas, W, H, u, amount); break;
        case FxPattern::frame: patternFrame(canvas, W, H, amount); break;
        case FxPattern::rays: patternRays(canvas, W, H, amount, seconds); break;
    }
    canvas.restore();
}

bool PatternPainter::shouldRepaint(const PatternPainter& old) const {
    if (old.pattern != pattern || old.amount != amount) return true;
    // Rays is the only pattern that uses the time, so the others need no repaint as it advances.
    return pattern == FxPattern::rays && old.seconds != seconds;
}

void FxDrawnPainter::paint(QPainter& canvas, QSizeF size) const {
    // The finite check has to come first, since std::clamp would let NaN through; NaN and
    // infinities count as 0 and draw nothing.
    const double a = std::clamp(std::isfinite(amount) ? amount : 0.0, 0.0, 1.0);
    const double W = size.width(), H = size.height();
    if (a <= 0.001 || W <= 0 || H <= 0) return;
    const double u = std::min(W, H) / 1080, t = seconds;
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing);
    switch (kind) {
        case FxDrawn::rain: drawnRain(canvas, W, H, u, a, t); break;
        case FxDrawn::snow: drawnSnow(canvas, W, H, u, a, t); break;
        case FxDrawn::confetti: drawnConfetti(canvas, W, H, u, a, t); break;
        case FxDrawn::spotlight: drawnSpotlight(canvas, W, H, a, t); break;
        case FxDrawn::bokeh: drawnBokeh(canvas, W, H, a, t); break;
        case FxDrawn::sunset: drawnSunset(canvas, W, H, a); break;
        case FxDrawn::film: drawnFilm(canvas, W, H, u, a, t); break;
        case FxDrawn::crtFrame: drawnCrtFrame(canvas, W, H, a); break;
    }
    canvas.restore();
}

bool FxDrawnPainter::shouldRepaint(const FxDrawnPainter& old) const {
    return old.kind != kind || old.amount != amount || old.seconds != seconds;
}

void TiltShiftBands::apply(QImage& picture) const {
    // Written as a negated comparison so that NaN is turned away too.
    if (picture.isNull() || !(strength > 0)) return;
    const double W = picture.width(), H = picture.height();
    const double S = std::min(W, H);
    struct Band {
        double from, to, sigma;
    };
    // Bands are fractions of the height, with blur falling towards the middle; the part from 0.34
    // to 0.66 stays sharp.
    static constexpr Band kBands[] = {{0.0, 0.1, 18}, {0.1, 0.2, 12}, {0.2, 0.28, 7}, {0.28, 0.34, 3}};
    // Every band blurs what lies behind it: the picture as it was before the bands.
    const QImage behind = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&picture);
    for (const Band& b : kBands) {
        // At strength 1 the outermost band of a 1280 by 720 picture gets a sigma of 12. The cap at
        // the longer side bounds the blur for large strengths.
        const double sigma = std::min(S / 1080 * b.sigma * strength, std::max(W, H));
        QImage copy = behind.copy();
        tk::gaussianBlur(copy, sigma, sigma, tk::BlurEdge::clamp);
        // One blurred copy serves a band and its mirror image: 0.1 to 0.2 of the height also fills
        // 0.8 to 0.9.
        for (const auto& [y0, y1] : {std::pair{b.from * H, b.to * H}, std::pair{(1 - b.to) * H, (1 - b.from) * H}}) {
            const QRectF band(0, y0, W, y1 - y0);
            p.save();
            p.setClipRect(band);
            // Replaces the pixels instead of blending, so the sharp picture does not show through
            // where the blurred one is translucent.
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(band, copy, band);
            p.restore();
        }
    }
}

}  // namespace tessaro
