#include "core/ui/kv_ambient.h"

#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_theme.h"
#include "core/ui/glass.h"
#include "core/ui/kv_blur.h"
#include "core/ui/kv_geometry.h"
#include "core/ui/kv_paint.h"
#include "core/ui/kv_tween.h"
#include "core/ui/kv_underlay.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGraphicsEffect>
#include <QImageReader>
#include <QPaintEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QSet>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>
#include <cstring>
#include <optional>

namespace tessaro {

void paintKvPools(QPainter& p, const QSizeF& size, double phase, double strength, bool light) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (const KvPool& pool : kvPools(size, phase, strength, light)) {
        if (pool.radius <= 0) continue;
        QRadialGradient g(pool.centre, pool.radius);
        QColor inner = pool.color, outer = pool.color;
        inner.setAlphaF(static_cast<float>(std::clamp(pool.alpha, 0.0, 1.0)));
        outer.setAlphaF(0);
        g.setColorAt(0, inner);
        g.setColorAt(1, outer);
        p.setBrush(g);
        p.drawEllipse(pool.centre, pool.radius, pool.radius);
    }
    p.restore();
}

namespace {
QSet<KvAmbient*>& liveAmbients() {
    static QSet<KvAmbient*> all;
    return all;
}
}  // namespace

KvAmbient::KvAmbient(QWidget* parent) : QWidget(parent) {
    liveAmbients().insert(this);
    // Glass panels draw the background sharp under the blur of what lies on it: it is smooth
    // at the scale of their blur, and a drift step then blurs nothing again.
    kvRegisterUnderlay(this, [this](QPainter& p, const QRectF& r) {
        const QImage& picture = composite(r.toAlignedRect());
        const double dpr = picture.devicePixelRatio();
        p.drawImage(r, picture, QRectF(r.x() * dpr, r.y() * dpr, r.width() * dpr, r.height() * dpr));
    });
    setAttribute(Qt::WA_OpaquePaintEvent);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    crossFade_ = new QVariantAnimation(this);
    crossFade_->setStartValue(0.0);
    crossFade_->setEndValue(1.0);
    crossFade_->setDuration(1200);
    connect(crossFade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        fade_ = v.toDouble();
        update();
    });
    connect(crossFade_, &QVariantAnimation::finished, this, [this] { oldImage_ = QImage(); });
}

KvAmbient::~KvAmbient() {
    liveAmbients().remove(this);
    kvRegisterUnderlay(this, {});
}

void KvAmbient::setChild(QWidget* child) {
    if (child_) child_->deleteLater();
    child_ = child;
    if (child_) layout_->addWidget(child_);
}

void KvAmbient::setIntensity(double intensity) {
    intensity_ = intensity;
    update();
}

double KvAmbient::phase() const {
    return double((driftSteps_ * driftStepMs) % cycleMs) / cycleMs;
}

bool KvAmbient::drifting() const { return drift_.isActive() && !KvTween::reduceMotion; }

void KvAmbient::motionChanged() {
    for (KvAmbient* a : liveAmbients()) {
        if (KvTween::reduceMotion) a->drift_.cancel();
        else if (a->isVisible()) a->startDrift();
    }
}

// The drift runs only while the background is seen: a hidden page, a minimised or covered
// window and reduced motion paint nothing new, so they must not wake the loop either.
void KvAmbient::startDrift() {
    if (KvTween::reduceMotion || drift_.isActive()) return;
    drift_ = tk::Scheduler::current().periodic(tk::Millis(driftStepMs), [this] { driftTick(); });
}

bool KvAmbient::eventFilter(QObject* watched, QEvent* e) {
    if (watched == awaitingExpose_ && e->type() == QEvent::Expose && awaitingExpose_->isExposed()) {
        awaitingExpose_->removeEventFilter(this);
        awaitingExpose_ = nullptr;
        if (isVisible()) startDrift();
    }
    return QWidget::eventFilter(watched, e);
}

void KvAmbient::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // A picture deleted meanwhile disappears when the background is shown again.
    if (!image_.isNull() && !QFileInfo::exists(path_)) {
        image_ = QImage();
        decoded_ = QImage();
        update();
    }
    startDrift();
}

void KvAmbient::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    drift_.cancel();
    // A page left behind keeps no window-sized picture.
    composite_ = QImage();
    pools_ = QImage();
    base_ = QImage();
    compositeKey_.reset();
    baseKey_.reset();
    if (QWidget* top = window()) KvOverBackground::forget(top);
}

namespace {
// Drawn through a transform effect (a page sliding in), a cleared area would only clear the
// effect's own picture: there the background is sampled like any other widget.
bool underEffect(const QWidget* w) {
    for (; w; w = w->parentWidget()) {
        if (w->graphicsEffect() && w->graphicsEffect()->isEnabled()) return true;
        if (w->isWindow()) break;
    }
    return false;
}
}  // namespace

void KvAmbient::driftTick() {
    // Reduced motion holds the pools where they are.
    if (KvTween::reduceMotion) {
        drift_.cancel();
        return;
    }
    QWindow* shownIn = window()->windowHandle();
    if (shownIn && !shownIn->isExposed()) {
        drift_.cancel();
        if (awaitingExpose_ != shownIn) {
            if (awaitingExpose_) awaitingExpose_->removeEventFilter(this);
            awaitingExpose_ = shownIn;
            shownIn->installEventFilter(this);
        }
        return;
    }
    // What lies on the background is as it was: with whatever else was waiting painted first,
    // the step repaints under a scope that lets glass panels keep the window sample they had.
    if (QWidget* top = window()) QCoreApplication::sendPostedEvents(top, QEvent::UpdateRequest);
    const QImage before = pools_;
    const std::optional<PoolsKey> beforeKey = poolsKey_;
    ++driftSteps_;
    (void)composite(QRect());
    // The pools are faint and slow: where a step moved no pixel of them by a colour level, a
    // repaint would lay the same pixels again. Glass panels over a change their window sample
    // has not seen are laid again whole, even over a widget that hides the background.
    const QRegion moved = beforeKey == poolsKey_ ? poolsChanged(before) : QRegion(rect());
    const QRegion seen = seenBackground();
    const QRegion area = seen & moved;
    const QList<QWidget*> stale = KvBackdrop::panelsPaintedUnder(window());
    if (area.isEmpty() && stale.isEmpty()) return;
    if (!underEffect(this) && layStep(area, stale)) return;
    // Drawn through a transform effect, the background is in the samples itself.
    // What lies on it paints the same as at the last step: laid again from its picture.
    std::optional<KvBackdrop::Unchanged> unchanged;
    std::optional<KvLaidAgain> laid;
    if (!underEffect(this)) {
        unchanged.emplace();
        QWidget* top = window();
        const QPoint origin = mapTo(top, QPoint(0, 0));
        QRegion windowArea = area.translated(origin), reach = seen.translated(origin);
        for (QWidget* panel : stale) {
            if (!isAncestorOf(panel)) continue;
            const QRect whole(panel->mapTo(top, QPoint(0, 0)), panel->size());
            windowArea += whole;
            reach += whole;
        }
        laid.emplace(top, windowArea, reach);
    }
    stepping_ = true;
    if (!area.isEmpty()) repaint(area);
    for (QWidget* panel : stale) {
        if (isAncestorOf(panel)) panel->repaint();
    }
    stepping_ = false;
}

// The step lays the background and, over it, the window's picture of all that lies on it: no
// widget paints again. False when the window cannot be laid so.
bool KvAmbient::layStep(QRegion area, const QList<QWidget*>& stale) {
    QWidget* top = window();
    const QPoint origin = mapTo(top, QPoint(0, 0));
    // Panels that laid a sample older than what was painted under them are drawn whole again.
    QRegion panels;
    for (QWidget* panel : stale) {
        if (isAncestorOf(panel)) panels += QRect(panel->mapTo(top, QPoint(0, 0)), panel->size());
    }
    area += panels.translated(-origin);
    // What lies on the background is as it was, but where it was painted since: panels drawn into
    // the picture keep their samples unless something under them was.
    const KvBackdrop::Unchanged unchanged;
    const QImage* over = KvOverBackground::refresh(top, area.translated(origin), panels);
    if (!over) return false;
    const KvOverBackground::Laying laying(top, this);
    over_ = over;
    overAt_ = origin;
    repaint(area & rect());
    over_ = nullptr;
    return true;
}

// The area (logical) whose composite differs between the pools `before` and the current ones:
// each changed block of pool pixels, grown by the reach of their smooth scaling.
QRegion KvAmbient::poolsChanged(const QImage& before) const {
    if (before.size() != pools_.size() || before.format() != pools_.format()) return QRegion(rect());
    constexpr int block = 8;
    const double toLogical = 4 / devicePixelRatioF();
    const int w = pools_.width(), h = pools_.height();
    QRegion moved;
    for (int by = 0; by < h; by += block) {
        const int rows = std::min(block, h - by);
        const auto changed = [&](int bx) {
            const std::size_t bytes = std::size_t(std::min(block, w - bx)) * 4;
            for (int y = by; y < by + rows; ++y) {
                if (std::memcmp(before.constScanLine(y) + qsizetype(bx) * 4, pools_.constScanLine(y) + qsizetype(bx) * 4, bytes))
                    return true;
            }
            return false;
        };
        for (int bx = 0; bx < w; bx += block) {
            if (!changed(bx)) continue;
            int to = bx + block;  // a run of changed blocks is one rectangle
            while (to < w && changed(to)) to += block;
            to = std::min(to, w);
            // A pool pixel reaches the scaled-up pixels up to one pool pixel around it.
            moved += QRectF((bx - 1) * toLogical, (by - 1) * toLogical, (to - bx + 2) * toLogical, (rows + 2) * toLogical)
                         .toAlignedRect();
            bx = to;
        }
    }
    return moved & rect();
}

// Whether `w` is painted over the background: it lies on it, or on a widget stacked above it.
bool KvAmbient::paintedOver(const QWidget* w) const {
    if (isAncestorOf(w)) return true;
    if (w == this || w->isAncestorOf(this)) return false;
    for (const QWidget* a = this; a->parentWidget(); a = a->parentWidget()) {
        const QWidget* parent = a->parentWidget();
        if (!parent->isAncestorOf(w)) continue;
        const QWidget* b = w;
        while (b->parentWidget() != parent) b = b->parentWidget();
        // Of two children, the later one is painted over the earlier.
        const QObjectList& children = parent->children();
        return children.indexOf(b) > children.indexOf(a);
    }
    return false;
}

// Where the background can show: widgets over it that paint every pixel of their own area (or a
// part they paint opaque) hide it there, and a drift step leaves them alone.
QRegion KvAmbient::seenBackground() const {
    QWidget* top = window();
    const QPoint origin = mapTo(top, QPoint(0, 0));
    QRegion hidden, glass;
    for (QWidget* w : top->findChildren<QWidget*>()) {
        if (w->window() != top || !w->isVisible()) continue;
        const bool whole = opaque(w);
        const bool isGlass = w->property("kvGlass").toBool() || w->property(kvLaysBackgroundProperty).toBool();
        const QRegion part = whole ? QRegion() : kvOpaqueAreaOf(w);
        if (!whole && !isGlass && part.isEmpty()) continue;
        if (!paintedOver(w)) continue;
        bool moved = false;  // drawn through a transform effect, it lands elsewhere
        for (const QWidget* a = w; a && a != top; a = a->parentWidget()) {
            if (a->graphicsEffect() && a->graphicsEffect()->isEnabled()) moved = true;
        }
        if (moved) continue;
        const QPoint at = w->mapTo(top, QPoint(0, 0)) - origin;
        if (whole) hidden += w->visibleRegion().translated(at);
        else if (!part.isEmpty()) hidden += (w->visibleRegion() & part).translated(at);
        if (isGlass) glass += w->visibleRegion().translated(at);
    }
    // A glass panel (or anything drawing a glass base) lays the background under its frost
    // whatever it lies on.
    return QRegion(rect()) - (hidden - glass);
}

// Where a glass panel over the background lays it itself, whole, under its frost (inside its
// rounded corners): what the background paints there is painted over in the same pass.
QRegion KvAmbient::underPanels() const {
    QRegion under;
    const double dpr = devicePixelRatioF();
    // At a fractional ratio the panel's copy of the background may land on other device pixels.
    if (dpr != std::floor(dpr) || underEffect(this)) return under;
    QWidget* top = window();
    const QPoint origin = mapTo(top, QPoint(0, 0));
    for (Glass* g : top->findChildren<Glass*>()) {
        if (!g->isVisible() || g->look().circle || g->window() != top || underEffect(g) || !paintedOver(g)) continue;
        const int e = int(std::ceil(kvGlassCornerReach(QSizeF(g->size()), g->look().radius * KvScale::factor()))) + 1;
        const QRect r = g->rect();
        const QRegion inside = QRegion(r.adjusted(e, 1, -e, -1)) + QRegion(r.adjusted(1, e, -1, -e));
        under += (g->visibleRegion() & inside).translated(g->mapTo(top, QPoint(0, 0)) - origin);
    }
    return under;
}

bool KvAmbient::opaque(const QWidget* w) {
    if (w->testAttribute(Qt::WA_OpaquePaintEvent)) return true;
    if (!w->autoFillBackground()) return false;
    const QBrush& b = w->palette().brush(w->backgroundRole());
    return b.style() != Qt::NoBrush && b.isOpaque();
}

double KvAmbient::poolStrength() const { return showsImage() ? intensity_ * 0.6 : intensity_; }

void KvAmbient::setImagePath(const QString& path) {
    if (path == path_) return;
    path_ = path;
    oldImage_ = image_;
    decoded_ = QImage();
    blurredSigma_ = -1;
    reloadImage();
    if (KvTween::reduceMotion) {
        oldImage_ = QImage();
        fade_ = 1;
    } else if (!oldImage_.isNull() || !image_.isNull()) {
        fade_ = 0;
        crossFade_->stop();
        crossFade_->start();
    }
    update();
}

// Decodes the picture once per path and blurs it again only when the shown size changes
// the blur visibly (a window dragged wider must not decode and blur at each step).
void KvAmbient::reloadImage() {
    if (path_.isEmpty()) {
        image_ = QImage();
        return;
    }
    if (decoded_.isNull()) {
        image_ = QImage();
        blurredSigma_ = -1;
        if (!QFileInfo::exists(path_)) return;
        decoded_ = decodeAmbientImage(path_);
        if (decoded_.isNull()) return;
    }
    const double sigma = ambientSigma(decoded_.size(), size());
    if (!image_.isNull() && blurredSigma_ > 0 && std::abs(sigma / blurredSigma_ - 1) < 0.05) return;
    image_ = decoded_;
    kvGaussianBlur(image_, sigma, KvBlurEdge::transparent);
    blurredSigma_ = sigma;
}

QImage KvAmbient::decodeAmbientImage(const QString& path) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize natural = reader.size();
    if (natural.isValid() && natural.width() > 0) {
        reader.setScaledSize(QSize(200, std::max(1, natural.height() * 200 / natural.width())));
    }
    QImage img = reader.read();
    if (img.isNull()) return img;
    if (img.width() != 200) img = img.scaledToWidth(200, Qt::FastTransformation);
    return img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

double KvAmbient::ambientSigma(const QSize& picture, const QSize& shown) {
    // Sigma 60 on screen; the picture is covered onto the shown size from 200 wide.
    // Not laid out yet: blur as if shown at the picture's own width, not with a radius in the
    // millions (which allocates gigabytes and overflows the box sums).
    const double cover = shown.isEmpty() || picture.isEmpty()
                             ? 1.0
                             : std::max(shown.width() / double(picture.width()), shown.height() / double(picture.height()));
    return 60 * KvScale::factor() / std::max(cover, 1e-6);
}

QImage KvAmbient::loadAmbientImage(const QString& path, const QSize& shown) {
    QImage img = decodeAmbientImage(path);
    if (img.isNull()) return img;
    kvGaussianBlur(img, ambientSigma(img.size(), shown), KvBlurEdge::transparent);
    return img;
}

void KvAmbient::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (!path_.isEmpty()) reloadImage();
}

namespace {
int compositesCount = 0;
}  // namespace

int KvAmbient::compositesDrawn() { return compositesCount; }

const QImage& KvAmbient::composite(const QRect& need) {
    const double dpr = devicePixelRatioF();
    const bool light = KvTheme::isLight();
    const double opacity = kvAmbientImageOpacity(intensity_, light);
    const double phase = this->phase();
    const double strength = poolStrength();
    const BaseKey baseKey{width(),  height(), dpr, KvColors::bg().rgba(), light, opacity, fade_, image_.cacheKey(),
                          oldImage_.cacheKey()};
    const CompositeKey key{{baseKey, strength}, phase};
    const QSize px(std::max(1, int(std::ceil(width() * dpr))), std::max(1, int(std::ceil(height() * dpr))));
    if (key != compositeKey_ || composite_.size() != px) {
        compositeKey_ = key;
        compositeDone_ = QRegion();
        ++compositesCount;
        // The background and the picture change only with the size, the theme or the cross-fade:
        // a drift step starts from a copy of them and draws only the pools.
        if (baseKey != baseKey_ || base_.size() != px) {
            baseKey_ = baseKey;
            base_ = QImage(px, QImage::Format_ARGB32_Premultiplied);
            base_.setDevicePixelRatio(dpr);
            base_.fill(KvColors::bg());
            QPainter b(&base_);
            auto cover = [&](const QImage& img, double alpha) {
                if (img.isNull() || alpha <= 0) return;
                const double k = std::max(width() / double(img.width()), height() / double(img.height()));
                const QSizeF sz(img.width() * k, img.height() * k);
                b.setOpacity(alpha);
                b.setRenderHint(QPainter::SmoothPixmapTransform, false);
                b.drawImage(QRectF((width() - sz.width()) / 2, (height() - sz.height()) / 2, sz.width(), sz.height()), img);
            };
            cover(oldImage_, opacity * (1 - fade_));
            cover(image_, opacity * fade_);
        }
        if (composite_.size() != px || composite_.bytesPerLine() != base_.bytesPerLine()) {
            composite_ = QImage(px, QImage::Format_ARGB32_Premultiplied);
        }
        composite_.setDevicePixelRatio(dpr);
        // The pools are faint gradients hundreds of pixels wide: drawn at a quarter of the size
        // and scaled up smoothly they look the same and cost a fraction of full-size gradients.
        const QSize small((px.width() + 3) / 4, (px.height() + 3) / 4);
        if (pools_.size() != small) pools_ = QImage(small, QImage::Format_ARGB32_Premultiplied);
        pools_.fill(Qt::transparent);
        poolsKey_ = key.pools;
        QPainter q(&pools_);
        const double k = KvScale::factor() * dpr / 4;
        q.scale(k, k);
        paintKvPools(q, QSizeF(width(), height()) / KvScale::factor(), phase, strength, light);
    }
    // Only what is shown is drawn: a step under a page that hides most of the background
    // composes just the parts still seen.
    const QRect wanted =
        QRectF(need.x() * dpr, need.y() * dpr, need.width() * dpr, need.height() * dpr).toAlignedRect().intersected(
            composite_.rect());
    const QRegion missing = QRegion(wanted) - compositeDone_;
    if (missing.isEmpty()) return composite_;
    compositeDone_ += missing;
    for (const QRect& m : missing) {
        for (int y = m.top(); y <= m.bottom(); ++y) {
            std::memcpy(composite_.scanLine(y) + qsizetype(m.left()) * 4, base_.constScanLine(y) + qsizetype(m.left()) * 4,
                        std::size_t(m.width()) * 4);
        }
    }
    // Drawn in device pixels, so the clip is exactly the missing pixels.
    composite_.setDevicePixelRatio(1);
    {
        QPainter p(&composite_);
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p.setClipRegion(missing);
        p.drawImage(QRectF(0, 0, pools_.width() * 4, pools_.height() * 4), pools_);
    }
    composite_.setDevicePixelRatio(dpr);
    return composite_;
}

void KvAmbient::paintEvent(QPaintEvent* e) {
    if ((KvBackdrop::capturing() || KvOverBackground::drawing()) && !underEffect(this)) {
        // Glass samples and the window's picture over the background leave it out: panels draw
        // it under their blur, a drift step under the picture.
        QPainter p(this);
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.fillRect(rect(), Qt::transparent);
        return;
    }
    const QImage& picture = composite(e->rect());
    QPainter p(this);
    const double dpr = picture.devicePixelRatio();
    // A step's repaint paints the panels over it in the same pass.
    const QRegion region = stepping_ ? e->region() - underPanels() : e->region();
    // Clipped to one rectangle at a time, the opaque picture is laid by Qt's image blending
    // fast path; under a clip of several rectangles it would go span by span.
    for (const QRect& r : region) {
        const QRectF source(r.x() * dpr, r.y() * dpr, r.width() * dpr, r.height() * dpr);
        p.setClipRect(r);
        p.drawImage(QRectF(r), picture, source);
        if (over_) {  // a drift step: all that lies on the background, as it was
            const QRectF from(QRectF(r.translated(overAt_)).topLeft() * dpr, QSizeF(r.size()) * dpr);
            p.drawImage(QRectF(r), *over_, from);
        }
    }
}

}  // namespace tessaro
