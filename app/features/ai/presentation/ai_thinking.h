// The animated "AI is working" indicator: seven bars on a sine wave beside one caption line.
#pragma once

#include <QWidget>

#include <optional>

class QVariantAnimation;

namespace tessaro {

// Paints the bars into `box` (logical units) at animation value t.
void paintAiThinkingBars(QPainter& p, const QRectF& box, double t);

class AiThinking : public QWidget {
    Q_OBJECT
public:
    static constexpr int loopMs = 1100;
    explicit AiThinking(std::optional<QString> label = std::nullopt, QWidget* parent = nullptr);
    void setLabel(std::optional<QString> label);
    QString shownLabel() const;
    double phase() const { return phase_; }
    void setPhase(double t);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    std::optional<QString> label_;
    double phase_ = 0;
    QVariantAnimation* anim_;
};

}  // namespace tessaro
