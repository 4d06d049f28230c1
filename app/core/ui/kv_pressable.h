#pragma once
// The shared feel of the kit's controls: shrinks on a spring while pressed, grows
// a little under the mouse, dims while pressed or disabled, ticks a haptic.
#include "core/theme/kv_spring.h"
#include "core/ui/kv_access.h"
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

class KvPressable : public QWidget, public KvAccessible {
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
    // Runs the tap action as a tap does (the long-press action when there is no tap action):
    // what Space, Enter and assistive technology press.
    void activate();

    // Announced as a button (a check box for toggles) with its semantic label; pressed with
    // the tap action, and with the long-press action as its menu.
    std::optional<bool> accessChecked() const override { return toggledState(); }
    bool accessDisabled() const override { return !isActive(); }
    QStringList accessActions() const override;
    void accessDo(const QString& action) override;
    bool claimsKey(const QKeyEvent& e) const override;
    // Members of one group (the chips of a row, the segments of a bar) pass the focus to one
    // another with the arrow keys; Tab still visits each.
    void setArrowGroup(bool on) { arrowGroup_ = on; }

protected:
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    // Corner radius of the focus ring, in Qt pixels: a pill for controls up to a bar's
    // height, else a card's corner.
    virtual double focusRingRadius() const;
    // The press effect, for controls that add a shadow under their drawing.
    KvTransformEffect* pressEffect() const { return effect_; }
    // Called when enabled state changes, so subclasses can repaint.
    virtual void activeChanged() {}

private:
    void setPressed(bool pressed);
    void springTo(double target);
    void tick();
    void refreshLook();
    void showRing(bool on);
    double now() const;

    std::function<void()> onTap_, onLongPress_;
    double pressedScale_ = 0.94, hoverScale_ = 1.02;
    bool pressed_ = false, hovered_ = false, longPressed_ = false, arrowGroup_ = false;
    SpringAnimator animator_{spring, 1.0};
    QElapsedTimer clock_;
    QTimer* frame_ = nullptr;
    QVariantAnimation* fade_ = nullptr;
    KvTransformEffect* effect_ = nullptr;
    QHBoxLayout* layout_ = nullptr;
    QWidget* child_ = nullptr;
    QWidget* ring_ = nullptr;  // made on the first keyboard focus
    tk::ScopedTask longPress_;
};

}  // namespace tessaro
