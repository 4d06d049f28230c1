// One adjust slider of the grade panel: label, slider and number field, double-click to reset.
#pragma once

#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QLabel;

namespace tessaro {

class KvSlider;
class KvNumberField;

class GradeSliderRow : public QWidget {
    Q_OBJECT
public:
    struct Props {
        QString key;  // the adjust key; the row is named "grade-" + key
        QString label;
        double value = 0;
        std::function<void(double, bool history)> onChanged;
        std::function<void()> onCheckpoint;
        bool dark = true;
    };
    explicit GradeSliderRow(Props props, QWidget* parent = nullptr);

    // Updates in place; a running drag keeps going.
    void setProps(Props props);
    double value() const { return props_.value; }
    KvSlider* slider() const { return slider_; }
    KvNumberField* field() const { return field_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void start();
    void refreshLabel();
    Props props_;
    QLabel* label_ = nullptr;
    KvSlider* slider_ = nullptr;
    KvNumberField* field_ = nullptr;
    // The value before the first press of a possible double-click, and whether that press
    // already opened the undo step.
    double beforePress_ = 0;
    bool pressOpenedStep_ = false;
    bool inPress_ = false;
    std::optional<std::chrono::milliseconds> lastPressAt_;
};

}  // namespace tessaro
