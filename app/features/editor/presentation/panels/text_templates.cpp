/*
 * The grid lists the catalog's text entries as tiles and hands a picked one to its owner. relist()
 * is the centre of it: the constructor, the catalog listener and a category change all end there,
 * and it replaces tabs or tiles only when their ids or labels differ. Tiles draw through
 * ThumbPainter, which fits a sample layer into a fixed reference frame, using one renderer for
 * measuring and drawing. The large preview is a LayerStyleThumb, which runs the same painter on
 * its own clock.
 */
#include "features/editor/presentation/panels/text_templates.h"

#include "core/theme/kv_scale.h"
#include "core/ui/kv_retire.h"
#include "features/catalog/application/catalog_providers.h"
#include "features/catalog/domain/catalog_content.h"
#include "features/catalog/presentation/catalog_labels.h"
#include "features/editor/application/effect_library.h"
#include "core/ui/panel_layout.h"
#include "features/editor/application/tool_panel_values.h"
#include "core/ui/kv_tile.h"
#include "features/editor/presentation/panels/library_tile_grid.h"
#include "features/editor/presentation/panels/library_preview.h"
#include "core/ui/panel_controls.h"
#include "features/editor/presentation/panels/tool_panels/tool_panels.h"
#include "core/ui/library_draggable.h"
#include "features/layers/render/layer_boxes.h"
#include "features/layers/render/layer_painter.h"
#include "l10n/l10n.h"

#include <QEvent>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>

namespace tessaro {
namespace text_templates_impl {
namespace {

// The reference frame in which samples are measured and drawn. It also sets the picture's shape:
// 90 wide gives 90 * 840 / 1080 = 70 high.
constexpr double kRefW = 1080, kRefH = 840;

std::string templatesLanguage() { return langOf(QLocale(L10n::of().localeName)).toStdString(); }

// Made on first use and kept until the program ends. Measuring and painting share it, so the fit
// worked out in the constructor holds for what is drawn later.
LayerRenderer& referenceRenderer() {
    static LayerRenderer r(LayerRenderer::Params{.size = QSizeF(kRefW, kRefH)});
    return r;
}

}  // namespace
}  // namespace text_templates_impl

using namespace text_templates_impl;

std::shared_ptr<const TextLayer> textTemplateSample(const CatalogEntry& entry, std::string id) {
    // The base has default style, animation and look and sits in the middle of the frame.
    // textLayerOf then applies the entry to it.
    auto base = TextLayer::make({.id = std::move(id), .start = 0, .end = 4000, .z = 0},
                                {.text = textSampleOf(entry),
                                 .x = 0.5,
                                 .y = 0.5,
                                 .scale = 1,
                                 .rot = 0,
                                 .opacity = 1,
                                 .role = "title",
                                 .style = TextStyleSpec{},
                                 .anim = TextAnim{},
                                 .blend = "normal",
                                 .look = LayerLook{}});
    return textLayerOf(entry, base);
}

// ---- painter ----

ThumbPainter::ThumbPainter(std::shared_ptr<const TextLayer> layer)
    : layer_(layer ? layer->copyWith({.x = 0.5, .y = 0.5, .scale = 1.0}) : nullptr) {
    if (!layer_) return;
    const auto box = boxOf(referenceRenderer(), *layer_, 2000);
    // Position and scale were reset above, so this fit alone decides the size in the frame. A
    // layer without a box passes nullopt on and leaves the choice to layerStyleThumbFit.
    fit_ = layerStyleThumbFit(box ? std::optional(std::pair{box->size.width(), box->size.height()}) : std::nullopt);
}

void ThumbPainter::paint(QPainter& p, QSizeF size, std::int64_t t) const {
    if (!layer_ || size.width() <= 0) return;
    p.save();
    // Only the width sets the scale: 270 gives 0.25 and a frame of 270 by 210. The fit is then
    // applied around the frame's centre by moving that point to the origin, scaling and moving
    // back, so the centre stays at (135, 105) whatever the fit is.
    const double s = size.width() / kRefW;
    p.scale(s, s);
    p.translate(kRefW / 2, kRefH / 2);
    p.scale(fit_, fit_);
    p.translate(-kRefW / 2, -kRefH / 2);
    referenceRenderer().paintLayer(p, *layer_, t);
    p.restore();
}

// ---- thumb ----

LayerStyleThumb::LayerStyleThumb(std::shared_ptr<const TextLayer> layer, double width, bool autoplay, QWidget* parent)
    : QWidget(parent), painter_(layer), end_(layer ? layer->end() : 4000), width_(width),
      shown_(layerStyleThumbTime(std::nullopt, end_)) {
    setFixedSize(sizeHint());
    // Autoplay is a hover that nobody has ended: it runs until setHovered(false) or the
    // destructor.
    if (autoplay) setHovered(true);
}

LayerStyleThumb::~LayerStyleThumb() { tick_.cancel(); }

QSize LayerStyleThumb::sizeHint() const {
    return {KvScale::ipx(width_), KvScale::ipx(layerStyleThumbHeight(width_))};
}

// Lets another widget drive the animation: its Enter and Leave events reach eventFilter, which
// starts or stops the clock and passes them on.
void LayerStyleThumb::followHover(QWidget* w) {
    if (w) w->installEventFilter(this);
}

bool LayerStyleThumb::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::Enter) setHovered(true);
    if (e->type() == QEvent::Leave) setHovered(false);
    return QWidget::eventFilter(watched, e);
}

void LayerStyleThumb::setHovered(bool on) {
    // The running timer is itself the hover state, so a second Enter does not restart the
    // animation.
    if (on == tick_.isActive()) return;
    if (!on) {
        tick_.cancel();
        // A negative time stands for no elapsed time and brings back the resting picture.
        advance(-1);
        return;
    }
    auto& sched = tk::Scheduler::current();
    // Time is measured from this moment and not by counting ticks, so a late tick skips ahead and
    // does not slow the animation. A tick each 33 ms gives about 30 pictures a second.
    started_ = sched.now();
    advance(0);
    QPointer<LayerStyleThumb> self(this);
    tick_ = sched.periodic(tk::Millis(33), [self] {
        if (self) self->advance((tk::Scheduler::current().now() - self->started_).count());
    });
}

void LayerStyleThumb::advance(std::int64_t elapsedMs) {
    const std::int64_t t = layerStyleThumbTime(elapsedMs < 0 ? std::nullopt : std::optional(elapsedMs), end_);
    // Ticks that map to the time already shown cause no repaint.
    if (t == shown_) return;
    shown_ = t;
    update();
}

void LayerStyleThumb::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setClipRect(rect());
    // The frame's height follows the width; the picture is centred in the box.
    const double h = width() * kRefH / kRefW;
    p.translate(0, (height() - h) / 2);
    painter_.paint(p, QSizeF(width(), h), shown_);
}

// ---- grid ----

TextTemplatesGrid::TextTemplatesGrid(tk::ProviderContainer& container, OnPick onPick, QWidget* parent)
    : QWidget(parent), container_(container), onPick_(std::move(onPick)) {
    setObjectName(QStringLiteral("text-templates"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(KvScale::ipx(8));
    // The two holders fix the order, tabs above grid, although their contents are made later and
    // the tabs can come and go.
    tabsHolder_ = new QWidget(this);
    auto* th = new QVBoxLayout(tabsHolder_);
    th->setContentsMargins(0, 0, 0, 0);
    col->addWidget(tabsHolder_);
    gridHolder_ = new QWidget(this);
    auto* gh = new QVBoxLayout(gridHolder_);
    gh->setContentsMargins(0, 0, 0, 0);
    col->addWidget(gridHolder_);
    QPointer<TextTemplatesGrid> self(this);
    sub_ = container.listen(catalogProvider, [self](const AppCatalogPtr&, const AppCatalogPtr&) {
        if (self) self->relist();
    });
    // Without a catalog this returns at once, and the listener fills the grid when one arrives.
    relist();
}

void TextTemplatesGrid::setCategory(const std::optional<std::string>& category) {
    category_ = category;
    relist();
}

void TextTemplatesGrid::relist() {
    const AppCatalogPtr catalog = container_.read(catalogProvider);
    if (!catalog) return;
    const auto cats = catalog->categoriesOf("text");
    // category_ is what was asked for, and shown is the tab that fits the categories present now.
    // When it is empty, the entries of all categories are listed.
    const std::optional<std::string> shown = catalogTabHighlight(cats, category_);
    std::vector<std::string> catIds;
    for (const auto& c : cats) catIds.push_back(c.id);
    // Tabs appear only when there is a choice. With the same ids the existing tabs just take the
    // new value, which also keeps them alive while a tap on them runs setCategory and comes back
    // here.
    if (cats.size() > 1) {
        if (catIds != tabIds_ || !tabs_) {
            if (tabs_) kvRetire(tabs_);
            tabs_ = new CatalogTabs(cats, shown, [this](const std::optional<std::string>& id) { setCategory(id); });
            tabs_->setObjectName(QStringLiteral("text-templates-tabs"));
            tabsHolder_->layout()->addWidget(tabs_);
        } else {
            tabs_->setValue(shown);
        }
    } else if (tabs_) {
        kvRetire(tabs_);
        tabs_ = nullptr;
    }
    tabIds_ = catIds;
    tabsHolder_->setVisible(tabs_ != nullptr);
    entries_ = shown ? catalog->visible("text", *shown) : catalog->visible("text");
    std::vector<std::string> ids;
    const L10n& l10n = L10n::of();
    const std::string lang = templatesLanguage();
    // The label is part of the comparison, so an entry whose label reads differently, for example
    // in another language, counts as a change though its id is the same.
    for (const auto& e : entries_) ids.push_back(e->id + "|" + catalogEntryLabel(l10n, lang, *e).toStdString());
    if (ids == shownIds_ && grid_) return;
    shownIds_ = std::move(ids);
    if (!grid_) {
        QPointer<TextTemplatesGrid> self(this);
        LibraryTileGrid::Options o;
        o.minTileWidth = 88;
        o.gap = 8;
        o.maxColumns = 12;
        o.dropValid = &container_.notifier(libraryDropValidProvider);
        o.onTap = [self](int i) {
            if (!self || i < 0 || i >= int(self->entries_.size())) return;
            // The shared pointer is copied out first, since the owner's callback may lead to a
            // relist that replaces entries_.
            const CatalogEntryPtr entry = self->entries_[std::size_t(i)];
            if (self->onPick_) self->onPick_(*entry);
        };
        o.onPreview = [self](int i) {
            if (self && i >= 0 && i < int(self->entries_.size())) self->openPreview(self->entries_[std::size_t(i)]);
        };
        grid_ = new LibraryTileGrid(std::move(o), gridHolder_);
        grid_->setObjectName(QStringLiteral("text-templates-grid"));
        gridHolder_->layout()->addWidget(grid_);
    }
    std::vector<LibraryTileItem> tiles;
    tiles.reserve(entries_.size());
    for (const auto& entry : entries_) {
        LibraryTileItem t;
        t.name = QString::fromStdString("text-tile-" + entry->id);
        t.label = catalogEntryLabel(l10n, lang, *entry);
        // The sample and its painter (which measures the sample's box) are made at the tile's
        // first picture: a grid lists every template, but draws only those in view.
        struct Lazy {
            CatalogEntryPtr entry;
            std::shared_ptr<const TextLayer> sample;
            std::optional<ThumbPainter> painter;
            // Makes only the sample, which is all timeAt needs to know the end. make() goes
            // further and builds the painter, with its measuring.
            const TextLayer* layer() {
                if (!sample) sample = textTemplateSample(*entry, "thumb_" + entry->id);
                return sample.get();
            }
            void make() {
                if (painter) return;
                layer();
                painter.emplace(sample);
            }
        };
        // prepare, paint and timeAt share this one object, so whichever runs first does the work
        // for the others.
        auto lazy = std::make_shared<Lazy>(Lazy{entry, nullptr, std::nullopt});
        // Measuring the sample costs about as much as drawing it: done in a turn of its own.
        t.art.prepare = [lazy] { lazy->make(); };
        t.art.size = [](double tw) { return QSizeF(tw, layerStyleThumbHeight(tw)); };
        t.art.paint = [lazy](QPainter& p, const QRectF& r, std::int64_t at) {
            // Covers a picture asked for without a prepare. Once the painter exists this returns
            // at once.
            lazy->make();
            // The frame's height follows the width; the picture is centred in the box.
            const double h = r.width() * kRefH / kRefW;
            p.save();
            p.translate(r.left(), r.top() + (r.height() - h) / 2);
            lazy->painter->paint(p, QSizeF(r.width(), h), at);
            p.restore();
        };
        // No elapsed time asks for the resting picture. The end is given as 0, so no sample has to
        // be made just to read it.
        t.art.idleTime = layerStyleThumbTime(std::nullopt, 0);
        t.art.timeAt = [lazy](std::int64_t elapsed) {
            const TextLayer* l = lazy->layer();
            return layerStyleThumbTime(elapsed, l ? l->end() : 4000);
        };
        // The hash of family and params gives a preset changed under the same id a new key, so a
        // picture of its old look is not taken for the new one.
        t.art.cacheKey = QStringLiteral("tpl|") + QString::fromStdString(entry->id) + QLatin1Char('|') +
                         QString::number(qulonglong(std::hash<std::string>{}(entry->family + entry->params.dump())));
        t.drag = LibraryDrag(TextDrag{entry, t.label.toStdString()});
        tiles.push_back(std::move(t));
    }
    grid_->setItems(std::move(tiles));
}

void TextTemplatesGrid::openPreview(const CatalogEntryPtr& entry) {
    const L10n& l10n = L10n::of();
    const QString label = catalogEntryLabel(l10n, templatesLanguage(), *entry);
    QPointer<TextTemplatesGrid> self(this);
    // The callback owns its entry, so a relist while the preview is open cannot take it away. If
    // the grid itself has gone, adding does nothing.
    showLibraryPreview(this, label, l10n.textPresets(), l10n.libPreviewStyle(),
                       new LayerStyleThumb(textTemplateSample(*entry, "prev_" + entry->id), 416, true),
                       [self, entry] {
                           if (self && self->onPick_) self->onPick_(*entry);
                       },
                       l10n.libPreviewAdd());
}

}  // namespace tessaro
