// The font picker: a search field, category chips and one painted, scrolling
// grid of family tiles, each drawing a sample of the layer's text in its face.
#pragma once

#include "core/ui/kv_access.h"
#include "features/editor/application/font_candidates.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QMap>
#include <QPixmap>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessaro {

class KvSearchField;
class KvChoiceRowBase;

// The grid: tiles in view only; each tile's picture is kept until what it shows changes.
class FontGrid : public QAbstractScrollArea, public KvPaintedPieces {
public:
    FontGrid(std::function<void(const std::string&)> onTap, QWidget* parent = nullptr);
    void setFamilies(std::vector<std::string> families, std::string current, QString sample);
    const std::vector<std::string>& families() const { return families_; }
    FontGridMetrics metrics() const;
    // "font-<family>" → the tile in viewport coordinates, for tiles in view.
    QMap<QString, QRect> keyedRects() const;
    std::vector<KvPiece> actingPieces() const override;
    // Paints the visible tiles (what a frame costs), for benchmarks.
    void paintVisible(QPainter& p);
    QSize sizeHint() const override;
    void clearPictures() { pictures_.clear(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    QRectF tileRect(int i) const;  // content coordinates
    int tileAt(QPoint viewportPos) const;
    const QPixmap& pictureOf(int i, QSize size);
    QString pictureKey(int i, QSize size) const;
    QSize tilePixels() const;
    // Draws, one tile per idle turn, the pictures of tiles just outside the
    // view, so a scroll by a row finds its samples (and faces) ready.
    void schedulePrefetch();
    bool prefetchOne();
    void relayout();
    bool prefetchPending_ = false;
    std::function<void(const std::string&)> onTap_;
    std::vector<std::string> families_;
    std::string current_;
    QString sample_;
    QHash<QString, QPixmap> pictures_;
    int pressed_ = -1;
    int hover_ = -1;
};

// Paints one family tile (also for gallery renders).
void paintFontTile(QPainter& p, const QRectF& r, const std::string& family, const QString& sample, bool selected);

class FontPicker : public QWidget {
public:
    struct Options {
        std::vector<std::string> families;
        std::string current;
        QString sample;
        std::function<void(const std::string&)> onChanged{};
        std::optional<std::string> brandFont;
    };
    explicit FontPicker(Options o, QWidget* parent = nullptr);
    // The owner's new inputs; the category and the search stay.
    void setInputs(Options o);
    FontCategory category() const { return category_; }
    const QString& query() const { return query_; }
    void setCategory(FontCategory c);
    void setQuery(const QString& q);
    FontGrid* grid() const { return grid_; }
    KvSearchField* searchField() const { return search_; }
    KvChoiceRowBase* categories() const { return row_; }

private:
    void apply();
    Options o_;
    FontCategory category_ = FontCategory::all;
    QString query_;
    KvSearchField* search_ = nullptr;
    KvChoiceRowBase* row_ = nullptr;
    FontGrid* grid_ = nullptr;
};

}  // namespace tessaro
