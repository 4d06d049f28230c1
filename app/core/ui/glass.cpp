/*
 * Paints a panel in three layers: the base from paintEvent, the content widget, and a transparent
 * rim overlay that must stay topmost. The fill is handed to KvBackdrop as a callback that reads
 * look_ when it runs, so a new look needs no new registration. The rim sits outside the layout, so
 * event resizes it by hand and raises it whenever a child arrives. Padding is kept in logical
 * units and scaled again at each KvScale change.
 */
#include "core/ui/glass.h"

#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_theme.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace tessaro {

// One flag for all panels; setting it repaints nothing by itself.
bool Glass::reduceTransparency = false;

// The rim is drawn over the content, so it is a transparent sibling on top.
class Glass::RimOverlay : public QWidget {
public:
    explicit RimOverlay(Glass* glass) : QWidget(glass), glass_(glass) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    // The rim depends only on the shape and the theme: it is drawn once for them and copied
    // at every other paint (a panel repaints whenever what lies behind it moves).
    void paintEvent(QPaintEvent*) override {
        const KvGlassLook& look = glass_->look();
        const double dpr = devicePixelRatioF();
        // Whatever changes the rim's look has to be part of this key, or the old picture stays.
        const QString key = QStringLiteral("%1x%2@%3|%4|%5|%6|%7")
                                .arg(width())
                                .arg(height())
                                .arg(dpr)
                                .arg(look.radius)
                                .arg(look.circle)
                                .arg(KvScale::factor())
                                .arg(KvTheme::isLight());
        if (key != key_ || picture_.isNull()) {
            key_ = key;
            // Sized in device pixels, 100 wide at a ratio of 1.5 giving 150, and at least 1 by 1
            // because a QImage with a zero side is null.
            picture_ = QImage(std::max(1, int(std::ceil(width() * dpr))), std::max(1, int(std::ceil(height() * dpr))),
                              QImage::Format_ARGB32_Premultiplied);
            // Set before the painter opens, so the rim is drawn in logical coordinates.
            picture_.setDevicePixelRatio(dpr);
            picture_.fill(Qt::transparent);
            QPainter rim(&picture_);
            kvPaintGlassRim(rim, QRectF(rect()), look);
        }
        QPainter p(this);
        p.drawImage(QPointF(0, 0), picture_);
    }

private:
    Glass* glass_;
    QImage picture_;
    QString key_;
};

Glass::Glass(QWidget* parent) : Glass(KvGlassLook{}, parent) {}

Glass::Glass(const KvGlassLook& look, QWidget* parent) : QWidget(parent), look_(look) {
    KvBackdrop::registerGlass(this, [this](QPainter& p, const QRectF& r) {
        if (Glass::reduceTransparency) p.fillPath(kvGlassShape(r, look_.radius * KvScale::factor(), look_.circle), KvColors::bg());
        kvPaintGlassFill(p, r, look_);
    });
    setAttribute(Qt::WA_NoSystemBackground);
    layout_ = new QVBoxLayout(this);
    layout_->setSpacing(0);
    rim_ = new RimOverlay(this);
    applyPadding();
    connect(&KvScale::instance(), &KvScale::changed, this, [this] { applyPadding(); });
}

void Glass::setChild(QWidget* child) {
    if (child_) {
        layout_->removeWidget(child_);
        // Deferred, so a child that starts the swap from its own event handler is not destroyed
        // while that handler runs.
        child_->deleteLater();
    }
    child_ = child;
    if (child_) layout_->addWidget(child_);
    rim_->raise();
}

void Glass::setLook(const KvGlassLook& look) {
    look_ = look;
    update();
    rim_->update();
}

void Glass::setPadding(double l, double t, double r, double b) {
    pad_[0] = l, pad_[1] = t, pad_[2] = r, pad_[3] = b;
    applyPadding();
}

void Glass::applyPadding() {
    layout_->setContentsMargins(KvScale::ipx(pad_[0]), KvScale::ipx(pad_[1]), KvScale::ipx(pad_[2]),
                                KvScale::ipx(pad_[3]));
}

bool Glass::event(QEvent* e) {
    if (e->type() == QEvent::Resize) {
        rim_->setGeometry(rect());
        rim_->raise();
    } else if (e->type() == QEvent::ChildAdded) {
        // Null while the constructor runs: creating the rim itself sends ChildAdded before rim_ is
        // assigned.
        if (rim_) rim_->raise();
    }
    return QWidget::event(e);
}

void Glass::paintEvent(QPaintEvent*) {
    QPainter p(this);
    kvPaintGlassBase(p, this, QRectF(rect()), look_);
}

}  // namespace tessaro
