// The levels of one channel on a painted canvas: histogram, input and output bars with handles.
#pragma once

#include "core/ui/kv_access.h"
#include "features/effects/application/canvas_gesture.h"
#include "features/effects/application/levels_edit.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tessaro {

struct LevelsPainter {
    LevelsChannel channel;
    std::optional<std::vector<std::int64_t>> bins;
    QColor channelColour, background, line;

    void paint(QPainter& p, const LevelsGeometry& g) const;
    bool operator==(const LevelsPainter&) const = default;
};

// The canvas part of the levels editor; the number fields sit under it in the panel.
class LevelsEditor : public QWidget, public KvPaintedPieces {
    Q_OBJECT
public:
    struct Props {
        LevelsChannel channel;
        QString channelName = QStringLiteral("rgb");
        std::optional<std::vector<std::int64_t>> bins;
        std::function<void(const LevelsChannel&, bool history)> onChanged;
        std::function<void()> onCheckpoint;
        bool dark = true;
    };

    explicit LevelsEditor(Props props, QWidget* parent = nullptr);
    ~LevelsEditor() override;

    void setProps(Props props);
    const LevelsEdit& edit() const { return *edit_; }
    LevelsEdit& edit() { return *edit_; }
    LevelsPainter painterState() const;
    // "handle-<name>" around each handle's triangle.
    std::map<QString, QRect> keyedRects() const;
    std::vector<KvPiece> actingPieces() const override;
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
    std::unique_ptr<LevelsEdit> edit_;
    std::unique_ptr<CanvasGesture> gesture_;
    std::optional<LevelsPainter> painted_;
};

}  // namespace tessaro
