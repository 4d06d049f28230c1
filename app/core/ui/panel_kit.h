// Typed fields of the panel kit. They commit on Return and on focus loss,
// never replace typed text while focused, and report only a changed value.
#pragma once

#include "core/ui/field_model.h"

#include <QLineEdit>

#include <functional>
#include <optional>

namespace tessaro {

class KvNumberField : public QLineEdit {
public:
    struct Options {
        double value = 0;
        std::function<void(double)> onChanged{};
        std::function<void()> onStart{};
        double min = 0, max = 1;
        QString unit{};
        int decimals = 0;
        std::optional<double> width{};
    };
    explicit KvNumberField(Options o, QWidget* parent = nullptr);
    // A new value from the owner; the text follows unless the field is focused.
    void setValue(double value);
    double value() const { return o_.value; }
    // For owners that update in place.
    void setRange(double min, double max) { o_.min = min; o_.max = max; }
    void setOnChanged(std::function<void(double)> fn) { o_.onChanged = std::move(fn); }
    void submit();

protected:
    void focusOutEvent(QFocusEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void restyle();
    Options o_;
    bool edited_ = false;
};

class KvTimecodeField : public QLineEdit {
public:
    struct Options {
        std::int64_t value = 0;
        double fps = 30;
        std::int64_t min = 0, max = 0;
        std::function<void(std::int64_t)> onChanged{};
    };
    explicit KvTimecodeField(Options o, QWidget* parent = nullptr);
    void setValue(std::int64_t value, double fps);
    void setRange(std::int64_t min, std::int64_t max) { o_.min = min; o_.max = max; }
    void setOnChanged(std::function<void(std::int64_t)> fn) { o_.onChanged = std::move(fn); }
    bool hasError() const { return error_; }
    void submit();

protected:
    void focusOutEvent(QFocusEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void restyle();
    Options o_;
    bool error_ = false;
    bool edited_ = false;
};

}  // namespace tessaro
