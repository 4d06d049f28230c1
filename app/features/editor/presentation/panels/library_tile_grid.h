// The library grids (effects, text templates) drawn in one widget: every tile's
// box, caption, eye, selection, press and focus are painted here, and each
// tile's picture by its own painter into the tile's box. Idle pictures are
// drawn once per size and kept; only the hovered tile animates and repaints.
// Tiles are addressed by name ("fx-tile-<id>") for tests and automation.
#pragma once

#include "core/ui/kv_access.h"
#include "core/ui/library_drag.h"
#include "toolkit/async/scheduler.h"

#include <QMap>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tessaro {

// What a tile shows in its box and how it moves while hovered.
struct LibraryTileArt {
    // The picture's logical size for a tile `tileWidth` wide; centred in the box.
    std::function<QSizeF(double tileWidth)> size;
    // Paints the picture at time `t` into `r` (already clipped to the box).
    std::function<void(QPainter& p, const QRectF& r, std::int64_t t)> paint;
    // The time shown when idle, and the shown time `elapsedMs` after the pointer came in;
    // without `timeAt` the picture never moves.
    std::int64_t idleTime = 0;
    std::function<std::int64_t(std::int64_t elapsedMs)> timeAt;
    // Names the idle picture in the shared cache (with size, scale and theme); empty: not kept.
    QString cacheKey;
    // Makes what the picture needs (a laid-out sample, say) in a turn of its own before the
    // frame that first draws it, so neither turn holds the interface long. Runs once; may be empty.
    std::function<void()> prepare;
};

struct LibraryTileItem {
    QString name;   // the tile's key: "fx-tile-<id>", "text-tile-<id>", …
    QString label;  // caption, tooltip and accessible name
    bool selected = false;
    LibraryTileArt art;
    std::optional<LibraryDrag> drag;  // none: not draggable
};

class LibraryTileGrid : public QWidget, public KvAccessible {
public:
    struct Options {
        double minTileWidth = 72, gap = 8;
        int maxColumns = 12;
        std::function<void(int)> onTap;
        std::function<void(int)> onPreview;  // none: no eye buttons
        LibraryDropValidNotifier* dropValid = nullptr;
    };
    explicit LibraryTileGrid(Options o, QWidget* parent = nullptr);
    ~LibraryTileGrid() override;

    void setItems(std::vector<LibraryTileItem> items);
    const std::vector<LibraryTileItem>& items() const { return items_; }
    void setSelected(int index, bool selected);
    int indexOf(const QString& name) const;

    // The tile named `name` in this widget's coordinates (empty when unknown).
    QRect tileRect(const QString& name) const;
    // Every tile by name, and "tile-preview" for the hovered tile's eye.
    QMap<QString, QRect> keyedRects() const;
    int hovered() const { return hover_; }
    int focusedTile() const { return focus_; }
    // The shown time of the hovered tile's picture (its idle time when none moves).
    std::optional<std::int64_t> hoveredTime() const;
    bool ticking() const { return tick_.isActive(); }
    bool dragging() const { return dragging_ >= 0; }
    // Idle pictures still to draw for the tiles in view (drawn a few per frame).
    int pendingPictures() const { return pendingCount_; }

    int columns() const;
    double tileWidth() const;  // logical
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;

    // The tiles are its items, pressed as a tap on them; the eye's preview is their menu.
    QAccessible::Role accessRole() const override { return QAccessible::List; }
    QStringList accessActions() const override { return {}; }
    std::vector<KvAccessItem> accessItems() const override;
    int accessCurrentItem() const override { return focus_; }
    void accessActivateItem(int index) override { activate(index, false); }
    bool claimsKey(const QKeyEvent& e) const override { return kvIsActivateKey(e) || kvIsMoveKey(e); }

    // Drops every kept picture (theme or scale change).
    static void clearPictureCache();

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    QRectF tileRectAt(int i) const;
    int tileAt(QPointF pos) const;
    bool onEye(int i, QPointF pos) const;
    void setHover(int i);
    void setFocusTile(int i);
    void updateTile(int i);
    void tick();
    void activate(int i, bool eye);
    void beginDrag(QPoint global);
    void endDrag(std::optional<QPoint> dropAt);
    void paintTile(QPainter& p, int i, QPointF origin, bool live, bool withEye) const;
    // The tile at rest, drawn once per look and kept; none when not kept and `mayDraw` is off.
    QPixmap tilePixmap(int i, bool mayDraw) const;

    Options o_;
    std::vector<LibraryTileItem> items_;
    int hover_ = -1, pressed_ = -1, focus_ = -1, dragging_ = -1;
    bool pressedEye_ = false;
    std::int64_t shown_ = 0;
    tk::Millis started_{0};
    tk::ScopedTask tick_, refill_;
    mutable int pendingCount_ = 0;
    // Per item: its `prepare` has run (or it has none).
    std::vector<bool> prepared_;
    // The first tile in view whose picture waits for its `prepare`, else -1.
    mutable int waitingPrepare_ = -1;
    void prepareNext();
    QPointF pressAt_;
    bool focusShown_ = false;
    bool painted_ = false;
};

}  // namespace tessaro
