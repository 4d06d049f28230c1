#pragma once
// The product's mark: a broken ring with an accent dot around a play triangle.
// It can spin as a busy indicator.
#include <QColor>
#include <QWidget>
#include <optional>

class QVariantAnimation;

namespace tessaro {

// Paints the mark into `rect` (a square), ring and dot rotated by `angle` radians.
void paintBrandMark(QPainter& p, const QRectF& rect, const QColor& color, const QColor& accent, double angle);

class BrandMark : public QWidget {
    Q_OBJECT
public:
    // size in logical units; no colour = the token fg of the moment.
    explicit BrandMark(double size = 48, std::optional<QColor> color = std::nullopt, bool spinning = false,
                       QWidget* parent = nullptr);
    void setSpinning(bool spinning);
    bool isSpinning() const;
    void setColor(std::optional<QColor> color);
    QColor effectiveColor() const;
    double angle() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double size_;
    std::optional<QColor> color_;
    QColor accent_;
    bool spinning_ = false;
    QVariantAnimation* anim_;
};

class AspectIcon : public QWidget {
    Q_OBJECT
public:
    // ratio = width / height; size = side of the square, logical units.
    AspectIcon(double ratio, QColor color, double size = 26, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double ratio_;
    QColor color_;
    double size_;
};

}  // namespace tessaro
