// One lift, gamma or gain wheel: label, painted hue disc with a puck, luminance slider.
#pragma once

#include "core/ui/kv_access.h"
#include "features/effects/application/canvas_gesture.h"
#include "features/effects/application/wheel_edit.h"

#include <QPixmap>
#include <QWidget>

#include <map>
#include <memory>

class QLabel;

namespace tessaro {

class KvSlider;

// The hue disc and its centre fade for a radius and background; kept as a picture so a puck
// move repaints only the puck.
QPixmap colorWheelDisc(double radius, const QColor& background, double devicePixelRatio);

class ColorWheelDisc : public QWidget, public KvPaintedPieces {
    Q_OBJECT
public:
    ColorWheelDisc(WheelEdit& edit, bool dark, QWidget* parent = nullptr);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return w; }
    QSize sizeHint() const override;
    void syncGeometry();
    // The puck.
    std::vector<KvPiece> actingPieces() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    WheelEdit& edit_;
    bool dark_;
    std::unique_ptr<CanvasGesture> gesture_;
    QPixmap disc_;
    double discRadius_ = -1;
};

class ColorWheel : public QWidget {
    Q_OBJECT
public:
    struct Props {
        WheelValue value;
        QString label, luminanceLabel;
        std::function<void(const WheelValue&, bool history)> onChanged;
        std::function<void()> onCheckpoint;
        bool dark = true;
    };
    explicit ColorWheel(Props props, QWidget* parent = nullptr);
    ~ColorWheel() override;

    void setProps(Props props);
    const WheelEdit& edit() const { return *edit_; }
    ColorWheelDisc* disc() const { return disc_; }
    std::map<QString, QRect> keyedRects() const;

private:
    void refreshLabel();
    Props props_;
    std::unique_ptr<WheelEdit> edit_;
    QLabel* label_ = nullptr;
    ColorWheelDisc* disc_ = nullptr;
    KvSlider* luminance_ = nullptr;
};

}  // namespace tessaro
