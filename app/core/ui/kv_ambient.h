#pragma once
// A slowly drifting background of soft light pools, optionally over a heavily
// blurred picture.
#include <QImage>
#include <QWidget>

class QVariantAnimation;
class QVBoxLayout;

namespace tessaro {

// Paints the three pools for a phase in [0, 1].
void paintKvPools(QPainter& p, const QSizeF& size, double phase, double strength, bool light);

class KvAmbient : public QWidget {
    Q_OBJECT
public:
    static constexpr int cycleMs = 40000;

    explicit KvAmbient(QWidget* parent = nullptr);
    void setChild(QWidget* child);
    void setIntensity(double intensity);
    // A local image file; empty for none. A change cross-fades over 1200 ms.
    void setImagePath(const QString& path);
    // True when the picture is shown (the path names an existing, readable image).
    bool showsImage() const { return !image_.isNull(); }
    double poolStrength() const;
    double phase() const;
    // Decodes at a width of 200 and blurs with sigma 60 (scaled to the shown size).
    static QImage loadAmbientImage(const QString& path, const QSize& shownSize);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    class Pools;
    void reloadImage();
    double intensity_ = 1;
    QString path_;
    QImage image_, oldImage_;
    double fade_ = 1;
    QVariantAnimation* drift_;
    QVariantAnimation* crossFade_;
    Pools* pools_;
    QVBoxLayout* layout_;
    QWidget* child_ = nullptr;
};

}  // namespace tessaro
