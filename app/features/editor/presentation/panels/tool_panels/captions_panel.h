// The captions panel's own pieces: the caption style grid and the keyword list.
#pragma once

#include "core/ui/kv_access.h"
#include "features/editor/application/tool_panel_values.h"
#include "toolkit/async/scheduler.h"
#include "toolkit/async/subscription.h"

#include <QHash>
#include <QLabel>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

namespace tessaro {

class CatalogTabs;
class EditorScreen;
class KvColorPicker;
class KvSlider;
class KvTileGrid;


// The caption looks of the catalog as tiles, animating under the pointer.
class CaptionStylesGrid : public QWidget {
public:
    CaptionStylesGrid(EditorScreen& page, std::function<void(const std::string&)> onPick, QWidget* parent = nullptr);
    void setStyleId(const std::string& id);
    KvTileGrid* grid() const { return grid_; }
    const std::vector<std::string>& shownIds() const { return ids_; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void rebuild();
    void fitHeight();
    EditorScreen& page_;
    std::function<void(const std::string&)> onPick_;
    std::string styleId_;
    std::optional<std::string> category_;
    std::vector<std::string> tabIds_;
    std::vector<std::string> ids_;
    QWidget* tabsHolder_ = nullptr;
    CatalogTabs* tabs_ = nullptr;
    KvTileGrid* grid_ = nullptr;
    struct Hover;
    std::shared_ptr<Hover> hover_;
    tk::Subscription catalogSub_, tick_;
};

// The words of every caption block as chips in one painted widget.
class KeywordChips : public QWidget, public KvPaintedPieces {
public:
    struct Options {
        std::function<void(const KeywordChip&)> onTap;
        std::function<void(const KeywordChip&)> onLongPress;
        // The same menu opened from the keyboard or assistive technology; none: onLongPress.
        std::function<void(const KeywordChip&)> onMenu{};
    };
    explicit KeywordChips(Options o, QWidget* parent = nullptr);
    void setRows(std::vector<std::vector<KeywordChip>> rows, std::optional<std::int64_t> selected, Argb highlight,
                 Argb text);
    // "kw-word-<index>" for every chip, in this widget's coordinates.
    std::map<std::string, QRect> keyedRects() const;
    std::vector<KvPiece> actingPieces() const override;
    const std::vector<std::vector<KeywordChip>>& rows() const { return rows_; }
    // Puts the keyboard on the chip of caption word `index`.
    void focusWord(std::int64_t index);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    struct Placed {
        QRectF rect;
        std::size_t row, col;
    };
    // Lays the chips out for a width; answers the height.
    double layout(double width, std::vector<Placed>* out) const;
    const KeywordChip* chipAt(QPointF pos) const;
    Options o_;
    std::vector<std::vector<KeywordChip>> rows_;
    std::vector<Placed> placed_;
    std::optional<std::int64_t> selected_;
    Argb highlight_ = 0xFFFFFFFF, text_ = 0xFFFFFFFF;
    std::optional<std::int64_t> pressed_;
    bool longFired_ = false;
    tk::ScopedTask longTimer_;
    mutable QHash<QString, double> widths_;
};

}  // namespace tessaro
