#include "core/ui/kv_ambient.h"

#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_theme.h"
#include "core/ui/kv_blur.h"
#include "core/ui/kv_geometry.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QRadialGradient>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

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

// The pools sit on their own layer so the drift repaints them, not the child.
class KvAmbient::Pools : public QWidget {
public:
    explicit Pools(KvAmbient* owner) : QWidget(owner), owner_(owner) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.scale(KvScale::factor(), KvScale::factor());
        paintKvPools(p, QSizeF(width(), height()) / KvScale::factor(), owner_->phase(), owner_->poolStrength(),
                     KvTheme::isLight());
    }

private:
    KvAmbient* owner_;
};

KvAmbient::KvAmbient(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    pools_ = new Pools(this);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    drift_ = new QVariantAnimation(this);
    drift_->setStartValue(0.0);
    drift_->setEndValue(1.0);
    drift_->setDuration(cycleMs);
    drift_->setLoopCount(-1);
    connect(drift_, &QVariantAnimation::valueChanged, pools_, [this] { pools_->update(); });
    drift_->start();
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

void KvAmbient::setChild(QWidget* child) {
    if (child_) child_->deleteLater();
    child_ = child;
    if (child_) layout_->addWidget(child_);
    pools_->lower();
}

void KvAmbient::setIntensity(double intensity) {
    intensity_ = intensity;
    update();
}

double KvAmbient::phase() const { return drift_->currentValue().toDouble(); }

double KvAmbient::poolStrength() const { return showsImage() ? intensity_ * 0.6 : intensity_; }

void KvAmbient::setImagePath(const QString& path) {
    if (path == path_) return;
    path_ = path;
    oldImage_ = image_;
    reloadImage();
    if (!oldImage_.isNull() || !image_.isNull()) {
        fade_ = 0;
        crossFade_->stop();
        crossFade_->start();
    }
    update();
}

void KvAmbient::reloadImage() {
    image_ = QImage();
    if (path_.isEmpty() || !QFileInfo::exists(path_)) return;
    image_ = loadAmbientImage(path_, size());
}

QImage KvAmbient::loadAmbientImage(const QString& path, const QSize& shown) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize natural = reader.size();
    if (natural.isValid() && natural.width() > 0) {
        reader.setScaledSize(QSize(200, std::max(1, natural.height() * 200 / natural.width())));
    }
    QImage img = reader.read();
    if (img.isNull()) return img;
    if (img.width() != 200) img = img.scaledToWidth(200, Qt::FastTransformation);
    img = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Sigma 60 on screen; the picture is covered onto the shown size from 200 wide.
    // Not laid out yet: blur as if shown at the picture's own width, not with a radius in the
    // millions (which allocates gigabytes and overflows the box sums).
    const double cover =
        shown.isEmpty() ? 1.0 : std::max(shown.width() / double(img.width()), shown.height() / double(img.height()));
    const double sigma = 60 * KvScale::factor() / std::max(cover, 1e-6);
    kvGaussianBlur(img, sigma, KvBlurEdge::transparent);
    return img;
}

void KvAmbient::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    pools_->setGeometry(rect());
    pools_->lower();
    if (!path_.isEmpty()) reloadImage();
}

void KvAmbient::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), KvColors::bg());
    // The file is checked at each paint: a deleted picture disappears.
    if (!image_.isNull() && !QFileInfo::exists(path_)) image_ = QImage();
    const double opacity = kvAmbientImageOpacity(intensity_, KvTheme::isLight());
    auto cover = [&](const QImage& img, double alpha) {
        if (img.isNull() || alpha <= 0) return;
        const double k = std::max(width() / double(img.width()), height() / double(img.height()));
        const QSizeF sz(img.width() * k, img.height() * k);
        p.setOpacity(alpha);
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        p.drawImage(QRectF((width() - sz.width()) / 2, (height() - sz.height()) / 2, sz.width(), sz.height()), img);
    };
    cover(oldImage_, opacity * (1 - fade_));
    cover(image_, opacity * fade_);
    p.setOpacity(1);
}

}  // namespace tessaro
