/*
 * Evaluates effect layers into a plan, draws that plan over a picture, and animates the result in
 * a tile. The colour matrix and blur change the picture first, then it is drawn under the plan's
 * transform, and the overlays follow in list order, fixed to the tile rather than to the moving
 * picture. The tile's periodic task only advances the time and asks for a repaint; paintEvent()
 * crops the sample to the tile and renders it at that time.
 */
#include "features/editor/presentation/canvas/thumb_fx.h"

#include "features/editor/presentation/canvas/fx_painters.h"
#include "toolkit/canvas/color_ops.h"
#include "toolkit/canvas/image_filters.h"

#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace tessaro {
namespace thumb_fx_impl {
namespace {

// Clear up to 55% of the radius, then darkening outwards. On a 100 by 100 tile the radius is 85,
// so at full strength a corner, about 71 from the centre, gets roughly 63% black.
void fxVignette(QPainter& p, double W, double H, double x) {
    QRadialGradient g(QPointF(W / 2, H / 2), 0.85 * std::min(W, H));
    QColor edge(0, 0, 0);
    edge.setAlphaF(static_cast<float>(std::clamp(x, 0.0, 1.0)));
    g.setColorAt(0, QColor(0, 0, 0, 0));
    g.setColorAt(0.55, QColor(0, 0, 0, 0));
    g.setColorAt(1, edge);
    p.fillRect(QRectF(0, 0, W, H), g);
}

// Splits the height into rounded shares of about a thousand. For x = 0.1 they are 100, 800 and
// 100, so each bar is a tenth of the height. For x = 0.6 the middle is held at 1, so each bar is
// 600/1201 and a sliver of picture remains.
void fxLetterbox(QPainter& p, double W, double H, double x) {
    const double outer = std::max(0.0, std::round(1000 * x));
    const double middle = std::round(std::clamp(1000 * (1 - 2 * x), 1.0, 1000.0));
    const double total = 2 * outer + middle;
    if (!(total > 0) || outer == 0) return;
    const double bar = H * outer / total;
    p.fillRect(QRectF(0, 0, W, bar), Qt::black);
    p.fillRect(QRectF(0, H - bar, W, bar), Qt::black);
}

void fxLightLeak(QPainter& p, double W, double H, double g, double opacity) {
    // Maps a range of -1 to 1 onto the tile: as g goes from 0 to 1 the glow's centre moves from
    // 20% to 80% of the width, staying at 30% of the height.
    const QPointF c((1.2 * g - 0.6 + 1) / 2 * W, (-0.4 + 1) / 2 * H);
    QRadialGradient grad(c, 1.1 * std::min(W, H));
    grad.setColorAt(0, QColor::fromRgba(0xCCFF8C33));
    grad.setColorAt(1, QColor::fromRgba(0x00FF3366));
    p.save();
    p.setOpacity(opacity);
    p.fillRect(QRectF(0, 0, W, H), grad);
    p.restore();
}

}  // namespace
}  // namespace thumb_fx_impl

using namespace thumb_fx_impl;

QImage ThumbFx::render(const QImage& child, const LayerList& layers, std::int64_t timeMs) {
    return render(child, ThumbFxModel::plan(layers, timeMs));
}

QImage ThumbFx::render(const QImage& child, const ThumbFxPlan& plan) {
    if (!plan.active || child.isNull()) return child;
    const double W = child.width(), H = child.height();
    QImage picture = child.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (plan.matrix) tk::applyColorMatrix(picture, *plan.matrix);
    if (plan.blurred()) {
        // Intensity is unclamped: past the tile's longer side a wider kernel
        // gives the same flat average, so no input builds a giant kernel.
        const double cap = std::max(W, H);
        tk::gaussianBlur(picture, std::min(plan.sigmaX(), cap), std::min(plan.sigmaY(), cap), tk::BlurEdge::clamp);
    }
    QImage out(child.size(), QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(child.devicePixelRatio());
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipRect(QRectF(0, 0, W, H));
    if (plan.transformed()) {
        // A point is scaled, then turned, then moved; dy is a fraction of the width too.
        p.translate(W / 2 + plan.dx * W, H / 2 + plan.dy * W);
        p.rotate(plan.rot);
        p.scale(plan.s, plan.s);
        // Together with the first translate this makes the zoom and turn pivot on the picture's
        // centre.
        p.translate(-W / 2, -H / 2);
    }
    p.drawImage(QPointF(0, 0), picture);
    // Overlays cover the tile itself, so they must not inherit the picture's move, turn or zoom.
    p.resetTransform();
    for (const FxOverlay& o : plan.overlays) {
        switch (o.kind) {
            case FxOverlay::Kind::color: {
                QColor c = o.color;
                // The layer's opacity scales the colour's own alpha: 0.5 of a half transparent
                // colour paints at 0.25.
                c.setAlphaF(static_cast<float>(std::clamp(o.opacity, 0.0, 1.0) * o.color.alphaF()));
                p.fillRect(QRectF(0, 0, W, H), c);
                break;
            }
            case FxOverlay::Kind::pattern: PatternPainter(o.pattern, o.amount, plan.seconds).paint(p, {W, H}); break;
            case FxOverlay::Kind::drawn: FxDrawnPainter(o.drawn, o.amount, plan.seconds).paint(p, {W, H}); break;
            case FxOverlay::Kind::vignette: fxVignette(p, W, H, o.amount); break;
            case FxOverlay::Kind::letterbox: fxLetterbox(p, W, H, o.amount); break;
            case FxOverlay::Kind::lightLeak: fxLightLeak(p, W, H, o.progress, o.opacity); break;
            case FxOverlay::Kind::tiltShift: {
                // The bands work on the image itself, including overlays already painted, so the
                // painter has to let go of it first. A new begin() starts with default state,
                // which is why the hint and the clip are set again.
                p.end();
                TiltShiftBands(o.amount).apply(out);
                p.begin(&out);
                p.setRenderHint(QPainter::Antialiasing);
                p.setClipRect(QRectF(0, 0, W, H));
                break;
            }
        }
    }
    return out;
}

ThumbFxTile::ThumbFxTile(tk::Scheduler& scheduler, LayerPtr effect, QImage sample, QWidget* parent)
    : QWidget(parent), scheduler_(scheduler), layers_{std::move(effect)}, sample_(std::move(sample)) {
    // At least 1, because the tick takes the time modulo this length; without an effect the time
    // just stays at 0.
    length_ = layers_.front() ? std::max<std::int64_t>(1, layers_.front()->end()) : 1;
}

ThumbFxTile::~ThumbFxTile() { tick_.cancel(); }

void ThumbFxTile::showEvent(QShowEvent*) {
    if (tick_.isActive()) return;
    tick_ = scheduler_.periodic(kTick, [this] {
        // Keeps the remainder when it wraps: with a length of 1000, 990 is followed by 56.
        timeMs_ = (timeMs_ + kTick.count()) % length_;
        update();
    });
}

void ThumbFxTile::hideEvent(QHideEvent*) { tick_.cancel(); }

void ThumbFxTile::paintEvent(QPaintEvent*) {
    if (width() <= 0 || height() <= 0) return;
    const qreal dpr = devicePixelRatioF();
    // Scales the sample to cover the tile, then cuts out the middle. A 100 by 50 tile at a device
    // ratio of 2 needs 200 by 100 pixels; a square sample becomes 200 by 200 and is cut from y =
    // 50.
    QImage child = sample_.scaled(QSize(width(), height()) * dpr, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    child = child.copy((child.width() - int(width() * dpr)) / 2, (child.height() - int(height() * dpr)) / 2,
                       int(width() * dpr), int(height() * dpr));
    const QImage shown = ThumbFx::render(child, layers_, timeMs_);
    QPainter p(this);
    p.drawImage(rect(), shown);
}

}  // namespace tessaro
