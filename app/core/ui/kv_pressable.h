#pragma once
// The shared feel of the kit's controls: shrinks on a spring while pressed, grows
// a little under the mouse, dims while pressed or disabled, ticks a haptic.
#include "core/theme/kv_spring.h"
#include "toolkit/async/scheduler.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QTimer;
class QVariantAnimation;
class QHBoxLayout;

namespace tessaro {

class KvTransformEffect;

class KvPressable : public QWidget {
    Q_OBJECT
public:
    static constexpr SpringDescription spring{1, 520, 24};
    // How long a press must be held to be a long press.
    static constexpr tk::Millis longPressDelay{500};

    explicit KvPressable(QWidget* parent = nullptr);

    void setChild(QWidget* child);
    QWidget* child() const { return child_; }
    void setOnTap(std::function<void()> action);
    void setOnLongPress(std::function<void()> action);
    void setPressedScale(double s) { pressedScale_ = s; }
    void setHoverScale(double s) { hoverScale_ = s; }
    void setSemanticLabel(const QString& label);

    // Enabled when it has a tap or a long-press action.
    bool isActive() const { return bool(onTap_) || bool(onLongPress_); }
    bool isPressed() const { return pressed_; }
    bool isHovered() const { return hovered_; }
    double targetScale() const { return animator_.target(); }
    double currentScale() const;
    // Where the opacity animation goes: 0.4 disabled, 0.82 pressed, else 1.
    double targetOpacity() const;
    // For assistive technology: a toggle's state, none for a plain button.
    virtual std::optional<bool> toggledState() const { return std::nullopt; }

protected:
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    // The press effect, for controls that add a shadow under their drawing.
    KvTransformEffect* pressEffect() const { return effect_; }
    // Called when enabled state changes, so subclasses can repaint.
    virtual void activeChanged() {}

private:
    void setPressed(bool pressed);
    void springTo(double target);
    void tick();
    void refreshLook();
    double now() const;

    std::function<void()> onTap_, onLongPress_;
    double pressedScale_ = 0.94, hoverScale_ = 1.02;
    bool pressed_ = false, hovered_ = false, longPressed_ = false;
    SpringAnimator animator_{spring, 1.0};
    QElapsedTimer clock_;
    QTimer* frame_ = nullptr;
    QVariantAnimation* fade_ = nullptr;
    KvTransformEffect* effect_ = nullptr;
    QHBoxLayout* layout_ = nullptr;
    QWidget* child_ = nullptr;
    tk::ScopedTask longPress_;
};

}  // namespace tessaro
