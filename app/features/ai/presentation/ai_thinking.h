// The animated "AI is working" indicator: seven bars on a sine wave beside one caption line.
#pragma once

#include <QFont>
#include <QStaticText>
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
    void paintEvent(QPaintEvent* e) override;
    void changeEvent(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    struct Text {
        double scale = 0;
        int width = 0, height = 0;
        QString label;
        QFont font;
        QStaticText text;
        QPointF at;
    };
    QRect barsRect() const;
    std::optional<QString> label_;
    std::optional<Text> text_;
    double phase_ = 0;
    QVariantAnimation* anim_;
};

}  // namespace tessaro
