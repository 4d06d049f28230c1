// A divider the user drags to resize the regions on either side of it.
#pragma once

#include <QWidget>
#include <functional>

class QVariantAnimation;

namespace tessaro {

class SplitHandle : public QWidget {
public:
    // horizontal: a bar across the page, dragged up and down (a height).
    enum class Axis { horizontal, vertical };

    struct Callbacks {
        std::function<void(double)> onDelta;  // logical pixels since the last update
        std::function<void()> onReset;
        std::function<void()> onStart;
        std::function<void()> onEnd;
    };

    SplitHandle(Axis axis, double thickness, Callbacks callbacks, const QString& label, QWidget* parent = nullptr);

    Axis axis() const { return axis_; }
    double thickness() const { return thickness_; }
    bool hovered() const { return hovered_; }
    bool dragging() const { return dragging_; }
    // The grip's current length and alpha (animated towards their targets).
    double gripLength() const { return length_; }
    double gripAlpha() const { return alpha_; }
    void setCallbacks(Callbacks c) { cb_ = std::move(c); }

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;

private:
    void retarget();
    double along(const QPointF& p) const;

    Axis axis_;
    double thickness_;
    Callbacks cb_;
    bool hovered_ = false;
    bool dragging_ = false;
    double last_ = 0;
    double length_ = 36, alpha_ = 0.22;
    double fromLength_ = 36, fromAlpha_ = 0.22, toLength_ = 36, toAlpha_ = 0.22;
    QVariantAnimation* anim_;
};

}  // namespace tessaro
