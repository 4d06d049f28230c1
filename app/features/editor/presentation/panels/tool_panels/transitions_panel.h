// The transitions panel's painted pieces: the animated glyph and the grid of tiles.
#pragma once

#include "core/ui/kv_access.h"
#include "features/editor/application/tool_panel_transitions.h"
#include "toolkit/async/subscription.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

namespace tessaro {

// One shared timer drives every running glyph; it runs only while one does.
class TransitionGlyphTicker {
public:
    static TransitionGlyphTicker& shared();
    tk::Subscription add(std::function<void(std::int64_t nowMs)> onTick);
    std::int64_t now() const;
    int running() const { return int(listeners_.size()); }

private:
    std::map<int, std::function<void(std::int64_t)>> listeners_;
    int next_ = 0;
    struct Timer;
    std::shared_ptr<Timer> timer_;
};

class TransitionGlyph : public QWidget {
public:
    TransitionGlyph(std::string id, bool autoplay, QSize size, QWidget* parent = nullptr);
    double shownT() const { return clock_.t(); }
    bool running() const { return clock_.running(); }
    QSize sizeHint() const override { return size_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    void sync();
    std::string id_;
    QSize size_;
    TransitionGlyphClock clock_;
    tk::Subscription tick_;
};

// The grid of tiles in one widget, laid out by the kit grid's formula.
class TransitionGrid : public QWidget, public KvPaintedPieces {
public:
    struct Cell {
        std::string key;   // the entry id, "none" for the none tile
        std::string glyph; // the transition id to paint; empty for the none tile
        QString label;
        bool selected = false;
        std::int64_t ms = 0;
    };
    struct Options {
        std::function<void(int)> onTap;
        std::function<void(int)> onPreview;
    };
    explicit TransitionGrid(Options o, QWidget* parent = nullptr);
    ~TransitionGrid() override;
    void setCells(std::vector<Cell> cells);
    const std::vector<Cell>& cells() const { return cells_; }
    // "tr-tile-<entry id>" (and "tr-tile-none") and "tile-preview" for the hovered tile's eye.
    std::map<std::string, QRect> keyedRects() const;
    std::vector<KvPiece> actingPieces() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;

protected:
    bool event(QEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    QPointF originOf(int i) const;
    QRectF tileRect(int i) const;
    double tileWidth() const;
    int tileAt(QPointF pos) const;
    bool onEye(int i, QPointF pos) const;
    void hoverTo(int i);
    void startDrag(int i, QPoint global);
    Options o_;
    std::vector<Cell> cells_;
    int hover_ = -1, pressed_ = -1;
    bool pressedEye_ = false, dragging_ = false;
    QPoint pressAt_;
    std::optional<TransitionGlyphClock> clock_;
    tk::Subscription tick_;
};

}  // namespace tessaro
