// The shape library grid of the stickers panel and the icon painter every
// shape tile uses: a tap adds the shape at the playhead, a drag carries it
// onto the preview.
#pragma once

#include "features/catalog/application/catalog_controller.h"
#include "features/catalog/domain/app_catalog.h"
#include "features/editor/application/layer_panel_ctx.h"
#include "model/shape.h"
#include "toolkit/async/subscription.h"

#include <QColor>
#include <QRectF>
#include <QWidget>
#include <functional>
#include <optional>

class QPainter;
class QVBoxLayout;

namespace tessaro {

class EditorScreen;
struct ShapeDrag;

// Paints one shape as an icon: filled in the box of `shapeIconBox`.
class ShapeIconPainter {
public:
    explicit ShapeIconPainter(ShapeSpec spec) : spec_(std::move(spec)) {}
    // `fill` replaces the shape's own fill (a plain icon in the theme's colour).
    void paint(QPainter& p, QSizeF size, std::optional<QColor> fill = std::nullopt) const;
    // Only another kind or other parameters need a repaint.
    bool shouldRepaint(const ShapeIconPainter& old) const;
    const ShapeSpec& spec() const { return spec_; }

private:
    ShapeSpec spec_;
};

// The base shape of the entry's kind under the entry's own "shape" params.
ShapeSpec libraryShapeOf(const CatalogEntry& entry);
// What its tile shows: the library shape when the entry brings its own, else the base shape in white.
ShapeSpec iconShapeOf(const CatalogEntry& entry);
// The drag payload of an entry: its kind and the library shape's parameters.
ShapeDrag shapeDragOf(const CatalogEntry& entry);

// One library tile: W × W, a tap adds, a plain drag carries a ShapeDrag.
class ShapeLibraryTile : public QWidget {
public:
    ShapeLibraryTile(CatalogEntryPtr entry, double size, std::function<void()> onTap, QWidget* parent = nullptr);
    const CatalogEntry& entry() const { return *entry_; }
    bool dragging() const { return dragging_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    QPixmap picture() const;
    CatalogEntryPtr entry_;
    ShapeIconPainter icon_;
    bool ownShape_ = false;
    std::function<void()> onTap_;
    std::optional<QPointF> pressAt_;
    bool dragging_ = false;
};

class ShapeLibraryGrid : public QWidget {
public:
    using CatalogRead = std::function<AppCatalogPtr()>;
    ShapeLibraryGrid(LayerPanelCtx ctx, CatalogRead catalog, QWidget* parent = nullptr);
    // The catalog changed.
    void relist();
    // Adds the entry's shape as a new layer at the playhead, selected, and plays it.
    void add(const CatalogEntry& entry);
    std::optional<std::string> category() const { return category_; }
    void setCategory(std::optional<std::string> id);
    void keep(tk::Subscription sub) { sub_ = std::move(sub); }
    // Hosts that squeeze to minimum sizes (scrolling tool panels) still get every row.
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    LayerPanelCtx ctx_;
    CatalogRead catalog_;
    std::optional<std::string> category_;
    QVBoxLayout* col_ = nullptr;
    QWidget* body_ = nullptr;
    tk::Subscription sub_;
};

QWidget* makeShapeLibraryGrid(EditorScreen& page, QWidget* parent);

}  // namespace tessaro
