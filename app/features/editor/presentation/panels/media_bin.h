// The media tool's panel: the project's media library. Import, the source
// tiles (tap to add at the playhead, menu, drag onto the timeline or the
// preview), colour clips, and the selected clip's header while the selection
// inspector has no column of its own.
#pragma once

#include <QMap>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "core/ui/kv_access.h"
#include "features/editor/application/media_bin.h"
#include "features/editor/presentation/panels/content_tool_panels.h"

class QLabel;
class QTimer;
class QVBoxLayout;

namespace tessaro {

class KvButton;

// One tile of the bin: the source's colour or its cover-fitted thumbnail (an icon until one is
// ready), a dark strip with its kind, length and name, and a hairline border.
struct MediaTile {
    const MediaSource& source;
    const std::function<std::shared_ptr<MediaEngine>()>& engine;
    double opacity = 1;
    void paint(QPainter& p, const QRectF& r) const;
};

// Every tile of the bin drawn in one widget.
class MediaTileGrid : public QWidget, public KvPaintedPieces {
public:
    struct Options {
        std::function<void(const MediaSourcePtr&)> onTap;
        std::function<void(const MediaSourcePtr&, QPoint global)> onMenu;
        std::function<std::shared_ptr<MediaEngine>()> engine;
    };
    explicit MediaTileGrid(Options o, QWidget* parent = nullptr);
    void setSources(MediaSourceList sources);
    const MediaSourceList& sources() const { return sources_; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;
    // "ml-tile-<source id>" in widget coordinates.
    QMap<QString, QRect> keyedRects() const;
    std::vector<KvPiece> actingPieces() const override;
    // The source being dragged, if any.
    std::optional<std::string> dragging() const { return dragging_; }
    // The tile's picture as drawn (for the drag picture and tests).
    QPixmap tilePixmap(int index) const;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void contextMenuEvent(QContextMenuEvent*) override;

private:
    QRectF tileRect(int i) const;
    int tileAt(QPointF pos) const;
    void endDrag(std::optional<QPoint> dropAt);
    Options o_;
    MediaSourceList sources_;
    int pressed_ = -1;
    QPointF pressAt_;
    bool longPressed_ = false;
    QTimer* longPress_ = nullptr;
    std::optional<std::string> dragging_;
    tk::Subscription thumbs_;
};

class MediaToolPanel : public QWidget {
public:
    explicit MediaToolPanel(ToolPanelEnv env, QWidget* parent = nullptr);
    ~MediaToolPanel() override;
    MediaBinModel& model() { return *model_; }
    MediaTileGrid* grid() const { return grid_; }
    void refresh();
    void startImport();
    void makeColorClip(Argb color);
    // The source menu at a global position; the playhead is read now.
    void openMenu(const MediaSourcePtr& source, QPoint global);

private:
    void rebuildHeader();
    void syncBusy();
    ToolPanelEnv env_;
    std::shared_ptr<MediaBinModel> model_;
    QVBoxLayout* col_ = nullptr;
    QWidget* header_ = nullptr;
    std::optional<int> headerClip_;
    KvButton* import_ = nullptr;
    MediaTileGrid* grid_ = nullptr;
    QLabel* empty_ = nullptr;
    QWidget* swatches_ = nullptr;
    QLabel* importing_ = nullptr;
    std::vector<tk::Subscription> subs_;
};

}  // namespace tessaro
