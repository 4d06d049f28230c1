#pragma once
// On/off controls. They hold no value of their own: the owner passes the value in
// and gets the new one through the change action.
#include "core/ui/kv_pressable.h"

class QVariantAnimation;

namespace tessaro {

class KvSwitch : public KvPressable {
    Q_OBJECT
public:
    KvSwitch(bool value, std::function<void(bool)> onChanged, QWidget* parent = nullptr);
    void setValue(bool value);
    bool value() const { return value_; }
    void setOnChanged(std::function<void(bool)> onChanged);
    QSize sizeHint() const override;
    // Animation progress from off (0) to on (1).
    double progress() const { return progress_; }
    std::optional<bool> toggledState() const override { return value_; }
    QAccessible::Role accessRole() const override { return QAccessible::CheckBox; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool value_;
    double progress_;
    std::function<void(bool)> onChanged_;
    QVariantAnimation* anim_;
};

class KvRowSwitch : public KvPressable {
    Q_OBJECT
public:
    KvRowSwitch(const QString& label, bool value, std::function<void(bool)> onChanged, QWidget* parent = nullptr);
    void setLabel(const QString& label);
    void setValue(bool value);
    bool value() const;
    KvSwitch* switchControl() const { return switch_; }
    std::optional<bool> toggledState() const override { return value(); }
    QAccessible::Role accessRole() const override { return QAccessible::CheckBox; }

private:
    class Label;
    Label* label_;
    KvSwitch* switch_;
    std::function<void(bool)> onChanged_;
};

}  // namespace tessaro
