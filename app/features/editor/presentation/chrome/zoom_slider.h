// The toolbar's zoom slider: a logarithmic 4..600 px/s scale over the
// timeline's zoom controller. It keeps no state; the knob follows the
// controller, and only a changed position repaints.
#pragma once

#include "core/ui/kv_access.h"
#include "toolkit/state/listenable.h"

#include <QWidget>

namespace tessaro {

class TimelineZoomController;

class ZoomSlider : public QWidget, public KvAccessible {
    Q_OBJECT
public:
    explicit ZoomSlider(TimelineZoomController* controller, QWidget* parent = nullptr);
    void setController(TimelineZoomController* controller);
    double t() const;
    int paintCount() const { return paints_; }

    // A slider over the zoom's position, stepped by the arrow keys.
    QAccessible::Role accessRole() const override { return QAccessible::Slider; }
    QString accessName() const override;
    QStringList accessActions() const override { return {}; }
    std::optional<Value> accessValue() const override { return Value{t(), 0, 1, 0.05}; }
    void accessSetValue(double value) override;
    bool claimsKey(const QKeyEvent& e) const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    bool ringShown_ = false;
    void setFromX(double x);
    void follow();
    TimelineZoomController* controller_ = nullptr;
    tk::Subscription sub_;
    double paintedT_ = -1;
    int paints_ = 0;
};

}  // namespace tessaro
