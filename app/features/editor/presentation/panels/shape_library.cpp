/*
 * Turns catalog entries into tiles, and a tap or drag on a tile into a new layer or a drag
 * payload. The grid throws its body away and builds it again when the category or the catalog
 * changes; each new tile gets a callback that leads back to the grid's add. A tile paints the icon
 * shape, while tap and drag both start from the library shape, so a plain icon's colour never
 * reaches the project. During a drag the tile starts the session, then moves and drops whichever
 * session is current.
 */
#include "features/editor/presentation/panels/shape_library.h"
#include "core/ui/kv_press_proxy.h"

#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/ui/haptics.h"
#include "features/catalog/application/catalog_providers.h"
#include "features/catalog/domain/catalog_content.h"
#include "features/catalog/presentation/catalog_labels.h"
#include "features/editor/application/layer_canvas_logic.h"
#include "core/ui/panel_layout.h"
#include "features/editor/presentation/editor_screen.h"
#include "features/editor/presentation/panels/inspector_panel.h"
#include "core/ui/panel_controls.h"
#include "features/catalog/domain/shape_vocabulary.h"
#include "features/editor/presentation/panels/tool_panels/tool_panels.h"
#include "core/ui/library_draggable.h"
#include "features/layers/domain/shape_geometry.h"
#include "l10n/l10n.h"
#include "toolkit/input/drag_session.h"

#include <QLocale>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>
#include <cmath>

namespace tessaro {
namespace shape_library_impl {
namespace {

void shapeTileFrame(QPainter& p, const QRectF& r) {
    QPainterPath path;
    // The half-pixel inset keeps the outline inside r: a 1-wide stroke centred on x = 0.5 covers 0
    // to 1.
    path.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    QColor faint = KvColors::fg();
    faint.setAlphaF(0.06);
    p.fillPath(path, faint);
    p.setPen(QPen(KvColors::stroke(), 1));
    p.drawPath(path);
}

Json shapeParamsJson(const PropMap& m) {
    Json out = Json::object();
    for (const auto& [k, v] : m.entries()) out[k] = v;
    return out;
}

}  // namespace
}  // namespace shape_library_impl

using namespace shape_library_impl;

void ShapeIconPainter::paint(QPainter& p, QSizeF size, std::optional<QColor> fill) const {
    const QRectF box = shapeIconBox(spec_.aspect, size.width(), size.height());
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(shapePath(spec_, box), fill.value_or(QColor::fromRgba(spec_.fill)));
    p.restore();
}

bool ShapeIconPainter::shouldRepaint(const ShapeIconPainter& old) const {
    // The parameters are compared as values, not as pointers, so equal maps held separately need
    // no repaint. Both pointers must be set.
    return spec_.kind != old.spec_.kind || !(*spec_.params == *old.spec_.params);
}

ShapeSpec libraryShapeOf(const CatalogEntry& entry) { return shapeOf(entry, shapeBaseSpec(entry.family)); }

ShapeSpec iconShapeOf(const CatalogEntry& entry) {
    const auto own = entry.params.find("shape");
    if (own != entry.params.end() && own->is_object()) return libraryShapeOf(entry);
    return shapeBaseSpec(entry.family).copyWith({.fill = 0xFFFFFFFF});
}

ShapeDrag shapeDragOf(const CatalogEntry& entry) {
    // Only the kind and the parameters travel; the library shape's fill and aspect are not in the
    // payload.
    return ShapeDrag{entry.family, shapeParamsJson(*libraryShapeOf(entry).params)};
}

// ---- tile ----

ShapeLibraryTile::ShapeLibraryTile(CatalogEntryPtr entry, double size, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), entry_(std::move(entry)), icon_(iconShapeOf(*entry_)), onTap_(std::move(onTap)) {
    // Must stay the same test as in iconShapeOf: a "shape" that is not an object counts as absent
    // there and gives the white base shape. ownShape_ then decides whether painting keeps the
    // shape's fill or replaces it with the theme's foreground.
    const auto own = entry_->params.find("shape");
    ownShape_ = own != entry_->params.end() && own->is_object();
    setObjectName(QStringLiteral("shape-tile-") + QString::fromStdString(entry_->id));
    const QString label = catalogEntryLabel(L10n::of(), langOf(QLocale(L10n::of().localeName)).toStdString(), *entry_);
    setToolTip(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    kvMakePressable(this, {.press = [this] {
                               // Runs on a copy, so the closure stays alive even if the tap ends
                               // up destroying this tile.
                               if (auto fn = onTap_) fn();
                           }});
    // Scaled, then rounded to whole pixels: a size of 50 at a factor of 1.25 is 62.5 and becomes
    // 63.
    const int px = int(std::lround(size * KvScale::factor()));
    setFixedSize(px, px);
}

QPixmap ShapeLibraryTile::picture() const {
    const qreal dpr = devicePixelRatioF();
    // Allocated in device pixels but painted in widget units: a 60-wide tile at a ratio of 2 gets
    // 120 pixels across.
    QPixmap pm(size() * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    shapeTileFrame(p, QRectF(rect()));
    icon_.paint(p, QSizeF(size()), ownShape_ ? std::nullopt : std::optional<QColor>(KvColors::fg()));
    return pm;
}

void ShapeLibraryTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The tile stays in place, faded, while its shape is carried.
    if (dragging_) p.setOpacity(0.4);
    shapeTileFrame(p, QRectF(rect()));
    // Plain icons are white on the dark theme; the light theme draws them in its foreground to stay legible.
    icon_.paint(p, QSizeF(size()), ownShape_ ? std::nullopt : std::optional<QColor>(KvColors::fg()));
}

void ShapeLibraryTile::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) pressAt_ = e->position();
}

void ShapeLibraryTile::mouseMoveEvent(QMouseEvent* e) {
    if (!pressAt_ || !(e->buttons() & Qt::LeftButton)) return;
    if (!dragging_) {
        // The two axes are added up: 1 across and 1 down is 2 and still a tap, 2 across and 1 down
        // is 3 and starts the drag.
        if ((e->position() - *pressAt_).manhattanLength() < 3) return;
        dragging_ = true;
        update();
        // picture() does not look at dragging_, so the carried copy keeps full strength while the
        // tile fades.
        const QPixmap pm = picture();
        tk::input::DragSession::start(this, std::any(shapeDragOf(*entry_)),
                                      [pm](QWidget* window) { return new LibraryPictureGhost(pm, window); });
    }
    // Also reached by the move that started the drag, so the session has a position from the
    // outset.
    if (auto* s = tk::input::DragSession::current()) s->moveTo(e->globalPosition().toPoint());
}

void ShapeLibraryTile::mouseReleaseEvent(QMouseEvent* e) {
    const bool pressed = pressAt_.has_value();
    pressAt_.reset();
    // A release that ends a drag returns before the tap test, so carrying a shape does not add it
    // a second time through onTap_.
    if (dragging_) {
        dragging_ = false;
        update();
        if (auto* s = tk::input::DragSession::current()) s->drop(e->globalPosition().toPoint());
        return;
    }
    if (pressed && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap_) onTap_();
}

// ---- grid ----

ShapeLibraryGrid::ShapeLibraryGrid(LayerPanelCtx ctx, CatalogRead catalog, QWidget* parent)
    : QWidget(parent), ctx_(std::move(ctx)), catalog_(std::move(catalog)) {
    setObjectName(QStringLiteral("shape-library-grid"));
    col_ = new QVBoxLayout(this);
    col_->setContentsMargins(0, 0, 0, 0);
    col_->setSpacing(0);
    relist();
}

void ShapeLibraryGrid::setCategory(std::optional<std::string> id) {
    category_ = std::move(id);
    relist();
}

void ShapeLibraryGrid::relist() {
    const AppCatalogPtr cat = catalog_ ? catalog_() : nullptr;
    if (body_) {
        // Hidden at once so the layout gives it no more room, but deleted later, since a tile or
        // tab inside it may still be running the callback that led here.
        body_->hide();
        body_->deleteLater();
    }
    body_ = new QWidget(this);
    auto* col = new QVBoxLayout(body_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    col_->addWidget(body_);
    if (!cat) return;
    const auto categories = cat->categoriesOf("shape");
    // A remembered category that is gone shows everything.
    std::optional<std::string> selected;
    for (const auto& c : categories) {
        // category_ itself is left as it is, so the choice comes back if a later catalog has the
        // category again.
        if (category_ && c.id == *category_) selected = category_;
    }
    if (categories.size() > 1) {
        auto* tabs = new CatalogTabs(categories, selected, [this](const std::optional<std::string>& id) {
            const auto chosen = id;
            // Queued because setCategory replaces the body that holds these tabs, which are still
            // inside their own callback. The id is copied first, as the reference may not last
            // until then.
            QMetaObject::invokeMethod(this, [this, chosen] { setCategory(chosen); }, Qt::QueuedConnection);
        }, body_);
        tabs->setObjectName(QStringLiteral("shape-tabs"));
        col->addWidget(tabs);
    }
    const CatalogEntryList entries =
        selected ? cat->visible("shape", std::string_view(*selected)) : cat->visible("shape");
    QPointer<ShapeLibraryGrid> self(this);
    // The builder keeps its own copy of the entries, so it can make tiles after this function has
    // returned.
    auto* grid = new KvGrid(
        int(entries.size()),
        [entries, self](int i, double w) -> QWidget* {
            CatalogEntryPtr e = entries[std::size_t(i)];
            return new ShapeLibraryTile(e, w, [self, e] {
                if (self) self->add(*e);
            });
        },
        46, 6, 12, body_);
    grid->setObjectName(QStringLiteral("shape-grid"));
    col->addWidget(grid);
    updateGeometry();
}

QSize ShapeLibraryGrid::minimumSizeHint() const {
    // The height needed depends on the width, as a narrower grid wraps into more rows; a zero
    // width falls back to the hint's.
    const int w = width() > 0 ? width() : sizeHint().width();
    const int h = col_->hasHeightForWidth() ? col_->totalHeightForWidth(w) : col_->totalSizeHint().height();
    return {0, h};
}

void ShapeLibraryGrid::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // Stops at a change of height alone, which the updateGeometry below can itself cause;
    // otherwise the two could keep triggering each other.
    if (e->size().width() == e->oldSize().width()) return;
    // The grid sizes its tiles on its own resize: ask again once it has.
    QPointer<ShapeLibraryGrid> self(this);
    QMetaObject::invokeMethod(this, [self] {
        if (self) self->updateGeometry();
    }, Qt::QueuedConnection);
}

void ShapeLibraryGrid::add(const CatalogEntry& entry) {
    const auto slot = ctx_.slot(3000);
    // An id is requested on each call, so tapping one tile twice adds two layers.
    const auto layer = libraryShapeLayer(newLayerId(), libraryShapeOf(entry), slot.start, slot.end);
    ctx_.ctl().addLayer(layer);
    Haptics::medium();
    ctx_.preview(*layer);
}

QWidget* makeShapeLibraryGrid(EditorScreen& page, QWidget* parent) {
    // The grid's reader keeps this raw pointer, so the container must outlive every relist.
    tk::ProviderContainer* container = &page.container();
    auto* grid = new ShapeLibraryGrid(layerPanelCtxOf(page), [container] { return container->read(catalogProvider); },
                                      parent);
    QPointer<ShapeLibraryGrid> guard(grid);
    grid->keep(container->listen(catalogProvider, [guard](const AppCatalogPtr&, const AppCatalogPtr&) {
        if (guard) guard->relist();
    }));
    return grid;
}

}  // namespace tessaro
