// The tone curve of one channel on a painted square: click adds, drag moves, double-click removes.
#pragma once

#include "core/ui/kv_access.h"
#include "features/effects/application/canvas_gesture.h"
#include "features/effects/application/curves_edit.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tessaro {

// What one frame of the curves square shows; a frame is painted again only when it differs.
struct CurvesPainter {
    GradeCurve curve;
    QColor channelColour;
    std::optional<std::vector<std::int64_t>> bins;
    std::optional<std::size_t> active;
    QColor background, grid, diagonal;

    void paint(QPainter& p, double side, double scale) const;
    bool operator==(const CurvesPainter&) const = default;
};

class CurvesEditor : public QWidget, public KvPaintedPieces {
    Q_OBJECT
public:
    struct Props {
        GradeCurve curve;
        QString channel = QStringLiteral("rgb");
        std::optional<std::vector<std::int64_t>> bins;
        std::function<void(const GradeCurve&, bool history)> onChanged;
        std::function<void()> onCheckpoint;
        bool dark = true;
    };

    explicit CurvesEditor(Props props, QWidget* parent = nullptr);
    ~CurvesEditor() override;

    // Updates in place; the gesture state survives.
    void setProps(Props props);
    const CurvesEdit& edit() const { return *edit_; }
    CurvesPainter painterState() const;
    std::map<QString, QRect> keyedRects() const;
    std::vector<KvPiece> actingPieces() const override;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return w; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    void syncGeometry();
    void refresh();
    Props props_;
    std::unique_ptr<CurvesEdit> edit_;
    std::unique_ptr<CanvasGesture> gesture_;
    std::optional<CurvesPainter> painted_;
};

}  // namespace tessaro
