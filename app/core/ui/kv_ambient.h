#pragma once
// A slowly drifting background of soft light pools, optionally over a heavily
// blurred picture.
#include "toolkit/async/scheduler.h"

#include <QColor>
#include <QImage>
#include <QRegion>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <optional>

class QVariantAnimation;
class QVBoxLayout;

namespace tessaro {

// Paints the three pools for a phase in [0, 1].
void paintKvPools(QPainter& p, const QSizeF& size, double phase, double strength, bool light);

class KvAmbient : public QWidget {
    Q_OBJECT
public:
    static constexpr int cycleMs = 40000;
    // The drift advances in steps of this length. The pools are wide, faint gradients: a step
    // changes no pixel by more than a few colour levels (at most 5 on a 2560 x 1440 window), too
    // little to see, while every step repaints the background and every glass panel over it.
    static constexpr int driftStepMs = 2000;

    explicit KvAmbient(QWidget* parent = nullptr);
    ~KvAmbient() override;
    void setChild(QWidget* child);
    void setIntensity(double intensity);
    // A local image file; empty for none. A change cross-fades over 1200 ms.
    void setImagePath(const QString& path);
    // True when the picture is shown (the path names an existing, readable image).
    bool showsImage() const { return !image_.isNull(); }
    double poolStrength() const;
    double phase() const;
    // True while the drift is advancing: shown in an exposed window, and motion not reduced.
    bool drifting() const;
    // Starts or stops the drift of every background after "Reduce motion" changed.
    static void motionChanged();
    // Decodes at a width of 200 and blurs with sigma 60 (scaled to the shown size).
    static QImage loadAmbientImage(const QString& path, const QSize& shownSize);
    static QImage decodeAmbientImage(const QString& path);
    static double ambientSigma(const QSize& picture, const QSize& shownSize);
    // Number of times any ambient drew its background, picture and pools so far.
    static int compositesDrawn();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // Background, picture and pools as one picture: a child's repaint then copies pixels
    // instead of filling gradients again; it is drawn again only when a drift step, the
    // cross-fade, the size, the theme or the strength changes it.
    // The background with the pools at the current phase, drawn at least over `need` (logical).
    const QImage& composite(const QRect& need);
    QRegion seenBackground() const;
    bool paintedOver(const QWidget* w) const;
    QRegion underPanels() const;
    QRegion poolsChanged(const QImage& before) const;
    static bool opaque(const QWidget* w);
    void reloadImage();
    void driftTick();
    bool layStep(QRegion area, const QList<QWidget*>& stale);
    void startDrift();
    double intensity_ = 1;
    QString path_;
    QImage image_, oldImage_;
    // The picture decoded at a width of 200 (once per path) and its last blur, by sigma.
    QImage decoded_;
    double blurredSigma_ = -1;
    double fade_ = 1;
    long long driftSteps_ = 0;
    bool stepping_ = false;  // inside a drift step's repaint
    // While a step lays it: the window's picture over its backgrounds.
    const QImage* over_ = nullptr;
    QPoint overAt_;  // this widget's top-left in that picture
    tk::ScopedTask drift_;
    // The window the drift waits on to be exposed again.
    QPointer<QWindow> awaitingExpose_;
    QVariantAnimation* crossFade_;
    QImage composite_, pools_, base_;
    // What the background and the picture depend on; the pools add their strength, the
    // composite the drift's phase too. Compared on every paint, so kept as plain values.
    struct BaseKey {
        int width = 0, height = 0;
        double dpr = 0;
        QRgb bg = 0;
        bool light = false;
        double opacity = 0, fade = 0;
        qint64 image = 0, oldImage = 0;
        bool operator==(const BaseKey&) const = default;
    };
    struct PoolsKey {
        BaseKey base;
        double strength = 0;
        bool operator==(const PoolsKey&) const = default;
    };
    struct CompositeKey {
        PoolsKey pools;
        double phase = 0;
        bool operator==(const CompositeKey&) const = default;
    };
    std::optional<CompositeKey> compositeKey_;
    std::optional<BaseKey> baseKey_;
    QRegion compositeDone_;              // device pixels of composite_ drawn for compositeKey_
    std::optional<PoolsKey> poolsKey_;  // what pools_ were drawn for
    QVBoxLayout* layout_;
    QWidget* child_ = nullptr;
};

}  // namespace tessaro
