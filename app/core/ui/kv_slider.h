#pragma once
// A horizontal slider with an optional header (label and value text), optional
// divisions and a haptic tick at each tenth of its range.
#include "core/ui/kv_access.h"

#include <QWidget>
#include <functional>
#include <optional>

namespace tessaro {

class KvSlider : public QWidget, public KvAccessible {
    Q_OBJECT
public:
    struct Options {
        double value = 0, min = 0, max = 1;  // max must be above min
        std::optional<QString> label{};
        std::function<std::optional<QString>(double)> format{};
        std::function<void(double)> onChanged{};
        std::function<void()> onStart{};
        std::optional<int> divisions{};
    };

    explicit KvSlider(Options options, QWidget* parent = nullptr);
    void setValue(double value);
    // A new header label (only for a slider built with one).
    void setLabel(const QString& label);
    double value() const { return o_.value; }
    // The value text of the header ("" without a label).
    QString valueText() const;
    bool hasHeader() const { return o_.label.has_value(); }
    // Counts the current value as the last tick, so that a press where the thumb already is
    // gives no tick.
    void settleTick();
    // The strip where the track is drawn and hits land, in widget coordinates.
    QRect stripRect() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // A slider to assistive technology; the arrow keys step it by a division (a twentieth of
    // the range without divisions), Page keys by a quarter, Home and End to the ends.
    QAccessible::Role accessRole() const override { return QAccessible::Slider; }
    QString accessName() const override { return o_.label.value_or(QString()); }
    bool accessDisabled() const override { return !o_.onChanged; }
    QStringList accessActions() const override { return {}; }
    std::optional<Value> accessValue() const override;
    void accessSetValue(double value) override;
    QString accessValueText() const override;
    bool claimsKey(const QKeyEvent& e) const override;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    void updateFrom(double x);
    double headerHeight() const;
    Options o_;
    int lastTick_ = -1;
    bool dragging_ = false;
    bool ringShown_ = false;
};

}  // namespace tessaro
