// The thin progress bar of exports and uploads: a faint track and a fill that eases to
// each new value.
#pragma once

#include <QColor>
#include <QWidget>
#include <chrono>
#include <map>
#include <optional>
#include <string>

class QVariantAnimation;

namespace tessaro {

class ExportProgressBar : public QWidget {
    Q_OBJECT
public:
    // height in logical units; no colour: the theme's own.
    explicit ExportProgressBar(double value = 0, double height = 6, std::optional<QColor> color = std::nullopt,
                               std::chrono::milliseconds duration = std::chrono::milliseconds(300),
                               QWidget* parent = nullptr);

    // Eases from the shown value to the new one.
    void setValue(double value);
    // The value clamped to 0..1, NaN as 0.
    double value() const { return value_; }
    // The fill fraction drawn now.
    double shown() const { return shown_; }
    // "42 %"
    QString valueText() const;
    // "export-progress-fill" → the fill.
    std::map<std::string, QRectF> keyedRects() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static double clampValue(double v);

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* e) override;

private:
    double value_ = 0;
    double shown_ = 0;
    double height_;
    std::optional<QColor> color_;
    QVariantAnimation* anim_;
};

}  // namespace tessaro
