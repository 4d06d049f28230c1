/*
 * Builds the effects panel of the editor, for the rail or for the clip inspector, plus factory
 * functions for the neighbouring brand, audio and text template widgets. refresh() follows the
 * editor state and updates the inspector, caption and highlights; relist() follows the catalog,
 * the category and the query, and rebuilds tabs or tiles when their ids differ. The listing that
 * relist() stores is what tile indexes, the caption and the preview refer to, so it has to come
 * before them. A tap, or Apply in the preview, ends in add(), which hands a new layer to the
 * controller. Whether a clip range callback was passed decides between the two modes.
 */
#include "features/editor/presentation/panels/effects_library.h"

#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/ui/haptics.h"
#include "core/ui/kv_icons.h"
#include "core/ui/kv_label.h"
#include "core/ui/kv_retire.h"
#include "features/catalog/application/catalog_providers.h"
#include "features/catalog/presentation/catalog_labels.h"
#include "features/editor/application/inspector_clip.h"
#include "core/ui/panel_layout.h"
#include "features/editor/presentation/editor_screen.h"
#include "features/editor/presentation/panels/audio_tool_panel.h"
#include "features/editor/presentation/panels/brand_panel.h"
#include "features/editor/presentation/panels/effect_inspector.h"
#include "features/editor/presentation/panels/text_templates.h"
#include "features/editor/application/text_tool_panel.h"
#include "features/editor/presentation/panels/inspector_panel.h"
#include "core/ui/kv_tile.h"
#include "features/editor/presentation/panels/library_tile_grid.h"
#include "features/editor/presentation/panels/library_preview.h"
#include "core/ui/panel_controls.h"
#include "core/ui/panel_kit.h"
#include "features/editor/presentation/panels/panel_slots.h"
#include "features/editor/presentation/panels/tool_panels/tool_panel_host.h"
#include "features/editor/presentation/panels/tool_panels/tool_panel_kit.h"
#include "features/editor/presentation/panels/tool_panels/tool_panels.h"
#include "core/ui/library_draggable.h"
#include "features/effects/presentation/effect_labels.h"
#include "l10n/l10n.h"

#include <QFrame>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include "l10n/l10n_format.h"

namespace tessaro {
namespace effects_library_impl {
namespace {

// The locale is read on each call rather than stored, so a relist after a change of language
// labels the entries in the new one.
std::string uiLanguage() { return langOf(QLocale(L10n::of().localeName)).toStdString(); }

}  // namespace
}  // namespace effects_library_impl

using namespace effects_library_impl;

// Sets up the fixed column only. The three holders start empty and are filled by refresh() and
// relist(), so the inspector, tabs or grid can be swapped later without disturbing the order of
// the column.
EffectsToolPanel::EffectsToolPanel(EditorScreen& page, ClipRange clipRange, QWidget* parent)
    : QWidget(parent), page_(page), clipRange_(std::move(clipRange)) {
    // The member list has already set clipRange_, so clipMode() can be asked here.
    setObjectName(clipMode() ? QStringLiteral("clip-effects-panel") : QStringLiteral("effects-panel"));
    const L10n& l10n = L10n::of();
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(KvScale::ipx(10));
    inspectorHolder_ = new QWidget(this);
    auto* ih = new QVBoxLayout(inspectorHolder_);
    ih->setContentsMargins(0, 0, 0, 0);
    ih->setSpacing(KvScale::ipx(10));
    col->addWidget(inspectorHolder_);
    tabsHolder_ = new QWidget(this);
    auto* th = new QVBoxLayout(tabsHolder_);
    th->setContentsMargins(0, 0, 0, 0);
    col->addWidget(tabsHolder_);
    search_ = new KvSearchField(l10n.fxSearch(), [this](const QString& q) { setQuery(q); }, this);
    search_->setObjectName(QStringLiteral("effects-search"));
    col->addWidget(search_);
    caption_ = kvStyledLabel(QString(), KvText::caption().withSize(11).withColor(KvColors::textMuted()), this);
    caption_->setWordWrap(true);
    caption_->setObjectName(QStringLiteral("effects-caption"));
    // refresh() writes no caption in clip mode, where the target is fixed, so the empty label
    // stays hidden there.
    caption_->setVisible(!clipMode());
    col->addWidget(caption_);
    gridHolder_ = new QWidget(this);
    auto* gh = new QVBoxLayout(gridHolder_);
    gh->setContentsMargins(0, 0, 0, 0);
    col->addWidget(gridHolder_);
    noResults_ = kvStyledLabel(l10n.fxNoResults(), KvText::bodyMuted(), this);
    noResults_->setAlignment(Qt::AlignCenter);
    noResults_->setObjectName(QStringLiteral("effects-no-results"));
    col->addWidget(noResults_);
    col->addStretch(1);

    followEditorPage(this, page, [this] { refresh(); });
    // The player callback holds the page's alive flag weakly and the panel through a QPointer, so
    // an event that comes after either has gone does nothing.
    std::weak_ptr<bool> alive = page.model().aliveFlag();
    QPointer<EffectsToolPanel> self(this);
    subs_.push_back(page.playerHandle().listen([self, alive] {
        // inspector_ is checked as well because it is null whenever no effect layer is being
        // inspected here.
        if (auto a = alive.lock(); a && *a && self && self->inspector_) self->inspector_->playerMoved();
    }));
    // Both catalog values are ignored since relist() reads the provider itself. A catalog that
    // arrives after the panel was built fills it through this call.
    subs_.push_back(page.container().listen(catalogProvider, [self](const AppCatalogPtr&, const AppCatalogPtr&) {
        if (self) self->relist();
    }));
}

// Brings the panel in line with the editor state. Without a project it hides and keeps its
// contents as they are; otherwise it settles the inspector, then the caption, then the highlights.
void EffectsToolPanel::refresh() {
    const EditorStatePtr s = page_.controller().state();
    const bool shown = s && s->project();
    setVisible(shown);
    if (!shown) return;
    // The inspector on top: the selected effect layer, unless the inspector has its own column.
    std::string inspect;
    // The id stays empty in clip mode, in the three-column layout, without a selected layer, or
    // when that layer is not an effect. Empty means that no inspector is shown.
    if (!clipMode() && !page_.model().threeColumns() && s->selectedLayer())
        if (const auto l = s->project()->layer(*s->selectedLayer()); l && l->asEffect()) inspect = l->id();
    // The inspector is built anew only when a different layer is to be shown. While the id stays
    // the same, the branch below passes the changed layer into the existing widget, which
    // therefore lives through edits.
    if (inspect != inspectedId_) {
        inspectedId_ = inspect;
        // takeAt() gives up the layout item but not its widget, so the item is deleted here and
        // the widget is retired separately. The divider leaves by the same loop.
        while (auto* item = inspectorHolder_->layout()->takeAt(0)) {
            if (auto* w = item->widget()) kvRetire(w);
            delete item;
        }
        // The old inspector has just been retired, so the pointer is cleared before anything can
        // reach it, such as the player callback.
        inspector_ = nullptr;
        if (!inspect.empty()) {
            inspector_ = new EffectInspector(layerPanelCtxOf(page_), s->project()->layer(inspect), inspectorHolder_);
            inspectorHolder_->layout()->addWidget(inspector_);
            auto* line = new QFrame(inspectorHolder_);
            line->setFrameShape(QFrame::HLine);
            line->setObjectName(QStringLiteral("effects-divider"));
            inspectorHolder_->layout()->addWidget(line);
        }
    } else if (inspector_) {
        // inspector_ is set only together with a non-empty id, and that id was looked up in this
        // same project above, so the layer exists.
        inspector_->setLayer(s->project()->layer(inspect));
    }
    inspectorHolder_->setVisible(inspector_ != nullptr);
    if (!clipMode()) {
        const L10n& l10n = L10n::of();
        // The category comes from the last listing, not from category_, so the caption describes
        // what the grid shows.
        switch (effectsCaption(s->selectedSegment().has_value(), listing_.category, query_.trimmed())) {
            case EffectsCaption::onClip: caption_->setText(l10n.effectsOnClip()); break;
            case EffectsCaption::onCut: caption_->setText(l10n.effectsOnCut()); break;
            case EffectsCaption::atPlayhead: caption_->setText(l10n.effectsAtPlayhead()); break;
        }
    }
    // This is the first fill. Once a grid exists, later refreshes skip the catalog; while the
    // catalog can't be read, grid_ stays null and the next refresh tries again.
    if (shownIds_.empty() && !grid_) relist();
    syncHighlights();
}

// Choosing a category ends a running search, so the new tab shows its whole content and not just
// the matches of the old query.
void EffectsToolPanel::setCategory(const std::optional<std::string>& category) {
    category_ = category;
    if (!query_.isEmpty()) {
        // query_ is emptied before the field, and the field's signals are blocked meanwhile.
        // Should the field still report the change, setQuery() finds equal text and returns.
        query_.clear();
        const QSignalBlocker block(search_);
        search_->clear();
    }
    // relist() goes first because refresh() takes its caption and highlights from listing_.
    relist();
    refresh();
}

void EffectsToolPanel::setQuery(const QString& query) {
    // The query is compared and kept as typed, spaces included; refresh() trims it just for the
    // caption.
    if (query == query_) return;
    query_ = query;
    relist();
    refresh();
}

// Lists the catalog for the current category, query and mode, then replaces only the widgets whose
// content differs. Without a catalog the previous listing stays on show.
void EffectsToolPanel::relist() {
    const AppCatalogPtr catalog = page_.container().read(catalogProvider);
    if (!catalog) return;
    const L10n& l = L10n::of();
    const std::string lang = uiLanguage();
    listing_ = listEffects(*catalog, category_, query_, clipMode(),
                           [&l, &lang](const CatalogEntry& e) { return catalogEntryLabel(l, lang, e); });
    std::vector<std::string> catIds;
    for (const auto& c : listing_.categories) catIds.push_back(c.id);
    // A click on a tab arrives here through setCategory(). With unchanged ids the tabs that sent
    // it are kept and only their value moves.
    if (catIds != tabIds_ || !tabs_) {
        tabIds_ = catIds;
        if (tabs_) kvRetire(tabs_);
        tabs_ = new CatalogTabs(listing_.categories, listing_.category,
                                [this](const std::optional<std::string>& id) { setCategory(id); });
        tabs_->setObjectName(QStringLiteral("effects-tabs"));
        tabsHolder_->layout()->addWidget(tabs_);
    } else {
        tabs_->setValue(listing_.category);
    }
    std::vector<std::string> ids;
    // The label is joined to the id so that a new language also counts as a change: "glow"
    // labelled "Glow" gives "glow|Glow". The order of the items counts too.
    for (const auto& i : listing_.items) ids.push_back(i.entry->id + "|" + i.label.toStdString());
    // Equal ids in equal order mean that the old grid's indexes still fit the new listing_. The
    // test for a missing grid makes even an empty listing build one, which stops refresh() from
    // relisting each time.
    if (ids != shownIds_ || !grid_) {
        shownIds_ = std::move(ids);
        rebuildGrid();
    }
    noResults_->setVisible(listing_.items.empty());
    gridHolder_->setVisible(!listing_.items.empty());
}

// Makes one tile per item in the same order, so a tile's index is the item's index; the callbacks
// here and syncHighlights() both count on that.
LibraryTileGrid* buildEffectGrid(const std::vector<EffectListItem>& items, bool clipMode,
                                 LibraryDropValidNotifier* valid, EffectTileActions actions, QWidget* parent) {
    // The callbacks share their own copy of the items, since the caller's vector is replaced by
    // the next relist.
    auto shared = std::make_shared<const std::vector<EffectListItem>>(items);
    auto acts = std::make_shared<EffectTileActions>(std::move(actions));
    LibraryTileGrid::Options o;
    o.minTileWidth = 72;
    o.gap = 8;
    o.maxColumns = 12;
    o.dropValid = valid;
    o.onTap = [shared, acts](int i) {
        // An unset action, or an index outside the copied items, is ignored.
        if (acts->onTap && i >= 0 && i < int(shared->size())) acts->onTap((*shared)[std::size_t(i)]);
    };
    o.onPreview = [shared, acts](int i) {
        if (acts->onPreview && i >= 0 && i < int(shared->size())) acts->onPreview((*shared)[std::size_t(i)]);
    };
    auto* grid = new LibraryTileGrid(std::move(o), parent);
    grid->setObjectName(QStringLiteral("effects-grid"));
    std::vector<LibraryTileItem> tiles;
    tiles.reserve(items.size());
    for (const EffectListItem& item : items) {
        LibraryTileItem t;
        t.name = QString::fromStdString((clipMode ? "clip-fx-tile-" : "fx-tile-") + item.entry->id);
        t.label = item.label;
        if (clipMode) {
            // An effect without an icon of its own falls back to "flare".
            const QString icon = QString::fromStdString(item.def.icon.empty() ? std::string("flare") : item.def.icon);
            t.art.size = [](double) { return QSizeF(20, 20); };
            t.art.paint = [icon](QPainter& p, const QRectF& r, std::int64_t) { kvIcon(icon).paint(&p, r.toAlignedRect()); };
            // The icon painter ignores the time it is given, so the icon name is enough for the
            // key, and effects with the same icon share it.
            t.art.cacheKey = QStringLiteral("fx-icon|") + icon;
        } else {
            // The painter and the drag payload share this copy of the definition, because item
            // refers into the caller's vector and neither may depend on it.
            const auto def = std::make_shared<const EffectDef>(item.def);
            const std::int64_t length = effectThumbLength(def->defaultMs);
            t.art.size = [](double) { return QSizeF(52, 34); };
            t.art.paint = [def, length](QPainter& p, const QRectF& r, std::int64_t at) {
                EffectThumb::paintFrame(p, r, *def, length, at);
            };
            // The idle picture asks effectThumbTime() without an elapsed time; timeAt asks it with
            // one.
            t.art.idleTime = effectThumbTime(std::nullopt, length);
            t.art.timeAt = [length](std::int64_t elapsed) { return effectThumbTime(elapsed, length); };
            // The key names the id, default intensity and length, for example "fx|glow|0.5|1200".
            // A definition that keeps its id but changes its intensity thus gets another key.
            t.art.cacheKey = QStringLiteral("fx|") + QString::fromStdString(def->id) + QLatin1Char('|') +
                             QString::number(def->defaultIntensity) + QLatin1Char('|') + QString::number(length);
            t.drag = LibraryDrag(EffectDrag{def, item.label.toStdString(), item.def.icon, item.def.defaultMs});
        }
        tiles.push_back(std::move(t));
    }
    grid->setItems(std::move(tiles));
    return grid;
}

// Replaces the grid with one made from listing_, which relist() must have stored before. New tiles
// carry no highlight yet, hence the sync at the end.
void EffectsToolPanel::rebuildGrid() {
    if (grid_) kvRetire(grid_);
    // The actions are kept by the grid, so they reach the panel through a QPointer and do nothing
    // once it is gone.
    QPointer<EffectsToolPanel> self(this);
    EffectTileActions acts;
    acts.onTap = [self](const EffectListItem& item) {
        if (self) self->add(item.def);
    };
    acts.onPreview = [self](const EffectListItem& item) {
        if (self) self->openPreview(item);
    };
    grid_ = buildEffectGrid(listing_.items, clipMode(), &page_.container().notifier(libraryDropValidProvider),
                            std::move(acts), gridHolder_);
    gridHolder_->layout()->addWidget(grid_);
    syncHighlights();
}

// In clip mode a tile is lit when a layer with its effect overlaps the clip, so several can be lit
// at once. In the rail only the effect of the selected layer is lit, and none without such a
// layer.
void EffectsToolPanel::syncHighlights() {
    const EditorStatePtr s = page_.controller().state();
    if (!s || !s->project() || !grid_) return;
    const Project& p = *s->project();
    std::optional<EffectRange> range = clipRange_ ? clipRange_() : std::nullopt;
    std::string selectedEffect;
    if (!clipMode() && s->selectedLayer())
        if (const auto l = p.layer(*s->selectedLayer()); l && l->asEffect()) selectedEffect = l->asEffect()->effect();
    for (std::size_t i = 0; i < listing_.items.size(); ++i) {
        const auto& item = listing_.items[i];
        bool on = false;
        if (clipMode()) {
            // Without a range, as when the clip can't be found, each tile is switched off.
            if (range)
                for (const auto& l : p.layers())
                    if (const auto* e = l->asEffect(); e && e->effect() == item.def.id && effectOverlaps(*l, *range)) on = true;
        } else {
            on = !selectedEffect.empty() && selectedEffect == item.def.id;
        }
        grid_->setSelected(int(i), on);
    }
}

// Gathers what the placement may depend on, lets effectAddRange() choose the span, and adds the
// layer. Taps and the preview's Apply both come through here, so they place an effect by the same
// rules.
void EffectsToolPanel::add(const EffectDef& def) {
    const EditorStatePtr s = page_.controller().state();
    if (!s || !s->project()) return;
    const LayerPanelCtx ctx = layerPanelCtxOf(page_);
    EffectPlacement at;
    // This borrows the timeline from the project held by s, so s has to live until
    // effectAddRange() has returned.
    at.main = &s->project()->timeline();
    at.selectedSegment = s->selectedSegment();
    at.clip = clipRange_ ? clipRange_() : std::nullopt;
    // In clip mode a missing range means there is no clip to cover. Going on would leave the
    // placement with just the selected segment and the playhead.
    if (clipMode() && !at.clip) return;
    at.total = ctx.total();
    at.playhead = ctx.pos();
    const auto layer = newEffectLayer(newLayerId(), def, effectAddRange(def, at));
    // In the rail the new layer becomes the selection, which is what syncHighlights() lights
    // there. In clip mode the selection is left alone, and the tile lights by overlap instead.
    page_.controller().addLayer(layer, {.select = !clipMode()});
    Haptics::medium();
    ctx.preview(*layer);
}

void EffectsToolPanel::openPreview(const EffectListItem& item) {
    const L10n& l10n = L10n::of();
    // The label of the definition's category is the fallback; a listed category with the entry's
    // own category id replaces it with the catalog's name.
    QString cat = effectCategoryLabel(l10n, item.def.category);
    for (const auto& c : listing_.categories)
        if (c.id == item.entry->category) {
            cat = catalogCategoryLabel(l10n, uiLanguage(), c);
            break;
        }
    // The length is shown in seconds with one decimal: 1500 ms is passed on as 1.5.
    const QString sub = l10n.toolEffects() + QStringLiteral(" · ") + cat + QStringLiteral(" · ") +
                        fmtSeconds(double(item.def.defaultMs) / 1000.0, 1);
    QPointer<EffectsToolPanel> self(this);
    // The definition is copied because Apply runs later, when a relist may already have replaced
    // the grid that holds item.
    const EffectDef def = item.def;
    showLibraryPreview(this, item.label, sub, l10n.libPreviewEffect(), new EffectThumb(def, true, QSize(416, 260)),
                       [self, def] {
                           if (self) self->add(def);
                       },
                       l10n.libPreviewApply());
}

}  // namespace tessaro

namespace tessaro {

// The rail's panels scroll when taller than the rail.
QWidget* buildEffectsToolPanel(EditorScreen& page, QWidget* parent) {
    auto* col = new ToolPanelColumn(parent);
    // The empty braces are the clip range: without a callback clipMode() is false, and the panel
    // works as the rail's.
    col->add(new EffectsToolPanel(page, {}));
    return col;
}

QWidget* buildBrandToolPanel(EditorScreen& page, QWidget* parent) {
    auto* col = new ToolPanelColumn(parent);
    col->add(new BrandToolPanel(page));
    return col;
}

QWidget* buildAudioToolPanel(EditorScreen& page, QWidget* parent) {
    auto* col = new ToolPanelColumn(parent);
    col->add(new AudioToolPanel(page));
    return col;
}

// The clip inspector's own clip, which need not be the selected segment.
QWidget* buildClipEffectsLibrary(EditorScreen& page, int clipIndex, QWidget* parent) {
    // The callback keeps the clip's index and works out the range on each call, so a trimmed or
    // shifted clip gives its present extent. No project or no such clip gives no range, and add()
    // then does nothing.
    EditorController* ctl = &page.controller();
    return new EffectsToolPanel(
        page,
        [ctl, clipIndex]() -> std::optional<EffectRange> {
            const auto s = ctl->state();
            if (!s || !s->project()) return std::nullopt;
            const auto r = clipOutputRange(s->project()->timeline(), clipIndex);
            if (!r) return std::nullopt;
            return EffectRange{r->start, r->end};
        },
        parent);
}

QWidget* buildTextTemplatesGrid(EditorScreen& page, QWidget* parent) {
    EditorController* ctl = &page.controller();
    QPointer<EditorScreen> pg(&page);
    return new TextTemplatesGrid(
        page.container(),
        [ctl, pg](const CatalogEntry& entry) {
            // Once the page is gone nothing is added, and ctl is not touched.
            if (!pg) return;
            // Each playback callback checks the page again, as it may be called later than the tap
            // itself. Templates count in milliseconds and the player in microseconds, so a seek to
            // 1500 ms becomes 1500000.
            PanelPlayback pb{.seek = [pg](Millis t) {
                                 if (pg) pg->playerHandle().seek(toMicros(t));
                             },
                             .play = [pg] {
                                 if (pg) pg->playerHandle().play();
                             }};
            addTextTemplate(*ctl, entry, toMs(pg->playerHandle().position()), L10n::of().textDefault().toStdString(), pb);
        },
        parent);
}

}  // namespace tessaro
