// The toolbar's zoom slider: a logarithmic 4..600 px/s scale over the
// timeline's zoom controller. It keeps no state; the knob follows the
// controller, and only a changed position repaints.
#pragma once

#include "toolkit/state/listenable.h"

#include <QWidget>

namespace tessaro {

class TimelineZoomController;

class ZoomSlider : public QWidget {
    Q_OBJECT
public:
    explicit ZoomSlider(TimelineZoomController* controller, QWidget* parent = nullptr);
    void setController(TimelineZoomController* controller);
    double t() const;
    int paintCount() const { return paints_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    void setFromX(double x);
    void follow();
    TimelineZoomController* controller_ = nullptr;
    tk::Subscription sub_;
    double paintedT_ = -1;
    int paints_ = 0;
};

}  // namespace tessaro
