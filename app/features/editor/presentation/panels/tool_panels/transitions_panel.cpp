/*
 * Shows the transitions that the chosen cut can take and writes the picked one to the timeline.
 * Editor changes arrive through refresh, which finds the target cut and its present transition,
 * and relist then turns the catalog, the category and the search text into tiles for the painted
 * grid. Taps and previews come back from the grid as cell numbers, which are one ahead of the
 * listing when it begins with the none tile. Animated glyphs share one timer, which exists while
 * at least one listener is subscribed to it.
 */
#include "features/editor/presentation/panels/tool_panels/transitions_panel.h"

#include "core/ui/kv_press_proxy.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/ui/haptics.h"
#include "core/ui/kv_icons.h"
#include "core/ui/kv_slider.h"
#include "core/utils/timecode.h"
#include "features/catalog/application/catalog_providers.h"
#include "features/catalog/presentation/catalog_labels.h"
#include "features/editor/application/editor_controller.h"
#include "core/ui/panel_layout.h"
#include "core/ui/library_drag.h"
#include "features/editor/presentation/editor_screen.h"
#include "core/ui/kv_tile.h"
#include "features/editor/presentation/panels/library_preview.h"
#include "features/editor/presentation/panels/tool_panels/tool_panel_host.h"
#include "features/editor/presentation/panels/tool_panels/tool_panel_kit.h"
#include "features/editor/presentation/panels/tool_panels/tool_panels.h"
#include "features/catalog/presentation/transition_labels.h"
#include "features/editor/presentation/panels/transition_painter.h"
#include "core/ui/library_draggable.h"
#include "l10n/l10n.h"
#include "toolkit/async/scheduler.h"
#include "toolkit/input/drag_session.h"

#include <QApplication>
#include <QToolTip>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include "l10n/l10n_format.h"

namespace tessaro {
namespace transitions_panel_impl {
namespace {

// Logical units: gridLayout works on the logical width, and KvScale::px turns its results into
// widget pixels afterwards.
constexpr double kTrMinTile = 72, kTrGap = 8;
constexpr int kTrMaxColumns = 12;

// Draws the transition frozen halfway, at t = 0.5, for the chip carried by a drag. The pixmap is
// cleared first because a new QPixmap has undefined contents and the painter leaves the rounded
// corners uncovered.
QPixmap glyphPixmap(const std::string& id, QSize size) {
    QPixmap pm(size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    TransitionPreviewPainter(id, 0.5).paint(p, QSizeF(size));
    return pm;
}

}  // namespace
}  // namespace transitions_panel_impl

using namespace transitions_panel_impl;

// ---------------------------------------------------------------- glyph clock

struct TransitionGlyphTicker::Timer {
    // Kept inside a struct the header merely declares, so the header needs no scheduler types.
    tk::ScopedTask task;
};

// Built on the first call and then shared by the standalone glyphs and the hovered tile of a grid.
TransitionGlyphTicker& TransitionGlyphTicker::shared() {
    static TransitionGlyphTicker t;
    return t;
}

// Glyph clocks are created, entered and ticked with times from here; a time from another clock
// would give them a meaningless elapsed span.
std::int64_t TransitionGlyphTicker::now() const { return tk::Scheduler::current().now().count(); }

// Registers a listener and starts the timer if there is none. The returned subscription carries
// the cleanup: it erases this id and drops the timer when the list becomes empty. Ids are counted
// upwards and not reused, so a late cleanup cannot remove a newer listener.
tk::Subscription TransitionGlyphTicker::add(std::function<void(std::int64_t)> onTick) {
    const int id = next_++;
    listeners_[id] = std::move(onTick);
    if (!timer_) {
        timer_ = std::make_shared<Timer>();
        // 16 ms gives about 62 ticks a second.
        timer_->task = tk::Scheduler::current().periodic(tk::Millis(16), [this] {
            const std::int64_t n = now();
            // A listener may add or release subscriptions while it runs, which could invalidate an
            // iterator over the live map, so the loop walks a copy. The count check skips
            // listeners removed earlier in the same tick, and those added during it wait for the
            // next one.
            auto copy = listeners_;
            for (auto& [k, fn] : copy)
                if (listeners_.count(k)) fn(n);
        });
    }
    return tk::Subscription([this, id] {
        listeners_.erase(id);
        if (listeners_.empty()) timer_.reset();
    });
}

// The ticks are not subscribed to directly; sync does that if the clock is already running once it
// is built.
TransitionGlyph::TransitionGlyph(std::string id, bool autoplay, QSize size, QWidget* parent)
    : QWidget(parent), id_(std::move(id)), size_(size),
      clock_(autoplay, TransitionGlyphTicker::shared().now()) {
    setFixedSize(size);
    setObjectName("transition-glyph");
    sync();
}

// Brings the tick subscription in line with the clock, so it has to follow each call that may
// start or stop the clock. Calling it again without a change does nothing harmful: an active
// subscription is kept rather than doubled.
void TransitionGlyph::sync() {
    if (clock_.running() && !tick_.active()) {
        // A repaint is requested when the clock reports a change, so ticks without one cost no
        // painting.
        tick_ = TransitionGlyphTicker::shared().add([this](std::int64_t now) {
            if (clock_.tick(now)) update();
        });
    } else if (!clock_.running()) {
        tick_ = {};
    }
}

void TransitionGlyph::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    TransitionPreviewPainter(id_, clock_.t()).paint(p, QSizeF(size_));
}

void TransitionGlyph::enterEvent(QEnterEvent*) {
    clock_.enter(TransitionGlyphTicker::shared().now());
    sync();
}

// Whether a frame was showing has to be read before leave() alters the clock. The explicit update
// is needed because sync may have just ended the ticks that would otherwise have asked for the
// last repaint.
void TransitionGlyph::leaveEvent(QEvent*) {
    const bool was = clock_.shown().has_value();
    clock_.leave();
    sync();
    if (was) update();
}

// ---------------------------------------------------------------- grid

TransitionGrid::TransitionGrid(Options o, QWidget* parent) : QWidget(parent), o_(std::move(o)) {
    setObjectName("transitions-grid");
    // Without tracking, Qt sends move events only while a button is held, and hovering would not
    // be noticed.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The tiles are painted rather than being child widgets, so their names, rectangles and
    // selection are handed over here. The list is built anew on each call and therefore follows
    // setCells and resizing.
    kvMakeItems(this, {.items =
                           [this] {
                               std::vector<KvAccessItem> out;
                               for (int i = 0; i < int(cells_.size()); ++i)
                                   out.push_back({.name = cells_[std::size_t(i)].label,
                                                  .rect = tileRect(i),
                                                  .selected = cells_[std::size_t(i)].selected});
                               return out;
                           },
                       .activate =
                           [this](int i) {
                               // Calls a copy of the callback, which stays alive even if the tap
                               // replaces the options or destroys the grid.
                               if (auto fn = o_.onTap) fn(i);
                           },
                       .ringRadius = 12});
}

TransitionGrid::~TransitionGrid() {
    // A drag must not outlive the tile it came from.
    if (dragging_)
        if (auto* s = tk::input::DragSession::current()) s->cancel();
}

// Swaps in new tiles. With an unchanged count the hover index stays in range and the running glyph
// is left alone, so a plain refresh of the selection does not restart it. A different count clears
// the hover and asks the layout for a new height.
void TransitionGrid::setCells(std::vector<Cell> cells) {
    const bool sameShape = cells.size() == cells_.size();
    cells_ = std::move(cells);
    if (!sameShape) {
        hoverTo(-1);
        updateGeometry();
    }
    update();
}

// In logical units; callers that need widget pixels pass it through KvScale::px.
double TransitionGrid::tileWidth() const {
    return gridLayout(KvScale::toLogical(width()), int(cells_.size()), kTrMinTile, kTrGap, kTrMaxColumns).tileWidth;
}

// Three rows need three tile heights plus two gaps, 16 logical units in all. The early return
// matters because zero rows would otherwise give one negative gap, -8. The result is rounded up so
// the last row is not cut.
int TransitionGrid::heightForWidth(int w) const {
    const GridLayout g = gridLayout(KvScale::toLogical(w), int(cells_.size()), kTrMinTile, kTrGap, kTrMaxColumns);
    if (g.rows == 0) return 0;
    return int(std::ceil(KvScale::px(g.rows * KvTilePainter::height(g.tileWidth) + (g.rows - 1) * kTrGap)));
}

// A widget not yet laid out may be very narrow, so the height is worked out for a width of at
// least 240.
QSize TransitionGrid::sizeHint() const { return {240, heightForWidth(std::max(width(), 240))}; }

// Tiles run row by row: with three columns, cell 4 sits in column 1 of row 1, counting from zero.
// The max guards the division when the layout reports no columns.
QPointF TransitionGrid::originOf(int i) const {
    const GridLayout g = gridLayout(KvScale::toLogical(width()), int(cells_.size()), kTrMinTile, kTrGap, kTrMaxColumns);
    const int c = i % std::max(1, g.columns), r = i / std::max(1, g.columns);
    return {KvScale::px(c * (g.tileWidth + kTrGap)), KvScale::px(r * (KvTilePainter::height(g.tileWidth) + kTrGap))};
}

QRectF TransitionGrid::tileRect(int i) const {
    const double w = tileWidth();
    return QRectF(originOf(i), QSizeF(KvScale::px(w), KvScale::px(KvTilePainter::height(w))));
}

// Gives -1 for a point in a gap or past the last tile; the callers treat that as no tile.
int TransitionGrid::tileAt(QPointF pos) const {
    for (int i = 0; i < int(cells_.size()); ++i)
        if (tileRect(i).contains(pos)) return i;
    return -1;
}

// The index test has to come first, since -1 is passed in for a press between tiles. The none tile
// has an empty glyph and so no eye.
bool TransitionGrid::onEye(int i, QPointF pos) const {
    if (i < 0 || cells_[std::size_t(i)].glyph.empty() || !o_.onPreview) return false;
    return KvTilePainter::eyeRect(originOf(i), tileWidth()).contains(pos);
}

std::map<std::string, QRect> TransitionGrid::keyedRects() const {
    std::map<std::string, QRect> out;
    const double w = tileWidth();
    for (int i = 0; i < int(cells_.size()); ++i)
        out["tr-tile-" + cells_[std::size_t(i)].key] = tileRect(i).toAlignedRect();
    // The eye exists on the hovered tile alone, so this key comes and goes with the pointer.
    if (hover_ >= 0 && !cells_[std::size_t(hover_)].glyph.empty() && o_.onPreview)
        out["tile-preview"] = KvTilePainter::eyeRect(originOf(hover_), w).toRect();
    return out;
}

std::vector<KvPiece> TransitionGrid::actingPieces() const { return kvPiecesOf(keyedRects(), QStringLiteral("tr-tile-")); }

void TransitionGrid::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = tileWidth();
    const QRectF dirty = QRectF(e->rect());
    for (int i = 0; i < int(cells_.size()); ++i) {
        const Cell& c = cells_[std::size_t(i)];
        const QPointF o = originOf(i);
        // A tick of the hovered glyph invalidates just its preview area, and this test keeps the
        // other tiles from being painted again for it.
        if (!dirty.intersects(tileRect(i))) continue;
        // Tiles at rest show the transition halfway, where both scenes are usually in view.
        const double t = (i == hover_ && clock_) ? clock_->t() : 0.5;
        KvTilePainter::PreviewPaint preview;
        if (c.glyph.empty()) {
            preview = [](QPainter& pp, const QRectF& box, bool) {
                // The icon is a centred square with 45% of the shorter side: a box of 80 by 50
                // gives 22.5.
                const double s = std::min(box.width(), box.height()) * 0.45;
                kvIcon("block").paint(&pp, QRectF(box.center().x() - s / 2, box.center().y() - s / 2, s, s).toRect());
            };
        } else {
            // The transition painter draws from (0, 0), so the origin is moved to the box, and
            // restore keeps that shift out of whatever the tile paints next. The id is captured by
            // value along with the time.
            preview = [id = c.glyph, t](QPainter& pp, const QRectF& box, bool) {
                pp.save();
                pp.translate(box.topLeft());
                TransitionPreviewPainter(id, t).paint(pp, box.size());
                pp.restore();
            };
        }
        KvTilePainter::paint(p, o, w, c.label, c.selected, i == hover_ && !c.glyph.empty() && bool(o_.onPreview),
                             preview);
    }
}

bool TransitionGrid::event(QEvent* e) {
    // A name cut short on its tile reads whole on hover.
    if (e->type() == QEvent::ToolTip) {
        auto* he = static_cast<QHelpEvent*>(e);
        const int i = tileAt(he->pos());
        if (i >= 0)
            QToolTip::showText(he->globalPos(), cells_[std::size_t(i)].label, this, tileRect(i).toAlignedRect());
        else
            QToolTip::hideText();
        // Reports the event as handled in the gaps too, where any open tip has just been hidden.
        return true;
    }
    return QWidget::event(e);
}

// Moves the animation to tile i, or ends it for -1. The old subscription and clock go first, so no
// tick for the former tile can reach the new clock.
void TransitionGrid::hoverTo(int i) {
    if (i == hover_) return;
    const int old = hover_;
    hover_ = i;
    tick_ = {};
    clock_.reset();
    if (i >= 0 && !cells_[std::size_t(i)].glyph.empty()) {
        // Only the hovered tile runs; it starts from the beginning each time.
        clock_.emplace(false, TransitionGlyphTicker::shared().now());
        clock_->enter(TransitionGlyphTicker::shared().now());
        tick_ = TransitionGlyphTicker::shared().add([this](std::int64_t now) {
            // Each tick repaints the preview rectangle alone, not the label or the neighbouring
            // tiles.
            if (clock_ && clock_->tick(now) && hover_ >= 0) {
                const double w = tileWidth();
                update(KvTilePainter::previewRect(originOf(hover_), w).toAlignedRect());
            }
        });
    }
    // Both tiles change, because the eye moves from one to the other. The old index is checked
    // against the size since setCells may have just put in a shorter list. The rectangles are
    // widened by 2 pixels to take in edges that spill over.
    for (int k : {old, i})
        if (k >= 0 && k < int(cells_.size()))
            update(tileRect(k).toAlignedRect().adjusted(-2, -2, 2, 2));
}

// A move does one of three things: it steers a running drag, turns a press into a drag, or updates
// the hover. The distance is the sum of both axes, so 6 pixels right and 4 down count as 10. A
// press on the eye or on the none tile does not become a drag.
void TransitionGrid::mouseMoveEvent(QMouseEvent* e) {
    if (dragging_) {
        if (auto* s = tk::input::DragSession::current()) s->moveTo(e->globalPosition().toPoint());
        return;
    }
    if (pressed_ >= 0 && !pressedEye_ && !cells_[std::size_t(pressed_)].glyph.empty() &&
        (e->position().toPoint() - pressAt_).manhattanLength() >= QApplication::startDragDistance()) {
        startDrag(pressed_, e->globalPosition().toPoint());
        return;
    }
    hoverTo(tileAt(e->position()));
}

void TransitionGrid::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    pressed_ = tileAt(e->position());
    // Where the press began is kept, because the release needs it to tell a preview from a tap.
    pressedEye_ = onEye(pressed_, e->position());
    pressAt_ = e->position().toPoint();
}

void TransitionGrid::mouseReleaseEvent(QMouseEvent* e) {
    const int i = pressed_;
    // Cleared before any callback runs, since a callback may replace the tiles this index refers
    // to.
    pressed_ = -1;
    // The end of a drag is a drop and returns here, so it does not also count as a tap.
    if (dragging_) {
        dragging_ = false;
        if (auto* s = tk::input::DragSession::current()) s->drop(e->globalPosition().toPoint());
        return;
    }
    // Sliding off the pressed tile before letting go cancels the click.
    if (i < 0 || i != tileAt(e->position())) return;
    // A preview takes both press and release on the eye; any other click within the tile is a tap.
    if (pressedEye_ && onEye(i, e->position())) {
        if (o_.onPreview) o_.onPreview(i);
    } else if (o_.onTap) {
        o_.onTap(i);
    }
}

void TransitionGrid::leaveEvent(QEvent*) {
    // The pointer normally leaves the grid during a drag, and the source tile keeps its hover
    // until then.
    if (!dragging_) hoverTo(-1);
}

// Wraps the tile's transition as a drag payload and opens a session that later mouse moves and the
// release feed. The flag is set before the session starts, so those events, and the destructor,
// find it raised.
void TransitionGrid::startDrag(int i, QPoint global) {
    const Cell& c = cells_[std::size_t(i)];
    dragging_ = true;
    Haptics::medium();
    const LibraryDrag drag = TransitionDrag{c.glyph, c.ms, c.label.toStdString(), drag_icons::kCompareArrows};
    const QPixmap chip = glyphPixmap(c.glyph, QSize(34, 24));
    const std::string label = libraryGhostLabel(drag);
    const QIcon icon = kvIcon(QString::fromStdString(libraryGhostIcon(drag)));
    // The ghost is built by this callback for a window handed to it, so label, icon and chip are
    // captured by value and do not depend on the cell.
    auto& session = tk::input::DragSession::start(this, std::any(drag), [label, icon, chip](QWidget* window) {
        return new LibraryDragGhost(label, icon, chip, nullptr, window);
    });
    // Places the ghost under the pointer now instead of at the next mouse move.
    session.moveTo(global);
}

// ---------------------------------------------------------------- panel

QString trNone(const L10n& l10n) { return l10n.trNone(); }

QString TransitionsToolPanel::labelOf(const L10n& l10n, std::string_view id) { return transitionLabel(l10n, id); }

QString TransitionsToolPanel::categoryLabel(const L10n& l10n, TransitionCategory category) {
    return transitionCategoryLabel(l10n, category);
}

TransitionsToolPanel::TransitionsToolPanel(EditorScreen& page, QWidget* parent) : QWidget(parent), page_(page) {
    setObjectName("transitions-panel");
    const L10n& l = L10n::of();
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    auto* col = new ToolPanelColumn(this);
    lay->addWidget(col);
    // The slider and the action buttons keep this raw pointer, so the controller must outlive the
    // panel.
    EditorController* c = &page.controller();

    // Shares its place with the cut time line below: refresh shows the one without a target cut
    // and the other with it.
    needTwo_ = col->add(new QWidget);
    auto* nt = new QHBoxLayout(needTwo_);
    nt->setContentsMargins(0, 0, 0, 0);
    nt->setSpacing(6);
    auto* icon = new QLabel;
    icon->setPixmap(kvIcon("info_outline").pixmap(13, 13));
    nt->addWidget(icon);
    // Wraps: on one line the longer languages widen the whole column past the panel.
    auto* ntText = toolPanelNote(l.trNeedTwo());
    ntText->setObjectName("trNeedTwo");
    nt->addWidget(ntText, 1);
    cutAt_ = col->add(toolPanelNote(QString()));
    cutAt_->setObjectName("trCutAt");

    // Tabs, search, grid and the no-results note sit in one block so refresh can disable and dim
    // them together.
    catalogBlock_ = col->add(new QWidget);
    auto* cb = new QVBoxLayout(catalogBlock_);
    cb->setContentsMargins(0, 0, 0, 0);
    cb->setSpacing(0);
    // Keeps the place above the search field while relist replaces the tabs inside it.
    tabsHolder_ = new QWidget;
    auto* th = new QVBoxLayout(tabsHolder_);
    th->setContentsMargins(0, 0, 0, 0);
    cb->addWidget(tabsHolder_);
    cb->addSpacing(8);
    search_ = new KvSearchField(l.trSearch(), [this](const QString& q) { setQuery(q); });
    search_->setObjectName("transitions-search");
    cb->addWidget(search_);
    cb->addSpacing(10);
    grid_ = new TransitionGrid({.onTap = [this](int cell) {
                                    if (listing_.noneTile && cell == 0) {
                                        apply(std::nullopt);
                                        return;
                                    }
                                    // With the none tile in front, cell 3 is listing item 2;
                                    // without it the two numbers agree.
                                    use(cell - (listing_.noneTile ? 1 : 0));
                                },
                                .onPreview = [this](int cell) {
                                    const int i = cell - (listing_.noneTile ? 1 : 0);
                                    if (i < 0 || i >= int(listing_.items.size())) return;
                                    const TransitionItem item = listing_.items[std::size_t(i)];
                                    const L10n& l10n = L10n::of();
                                    const std::string lang = langOf(QLocale(L10n::of().localeName)).toStdString();
                                    // The raw category id stands in when the catalog is not loaded
                                    // or does not list that category.
                                    QString cat = QString::fromStdString(item.entry->category);
                                    if (auto a = page_.container().read(catalogProvider))
                                        for (const auto& k : a->categoriesOf("transition"))
                                            if (k.id == item.entry->category) {
                                                cat = catalogCategoryLabel(l10n, lang, k);
                                                break;
                                            }
                                    const QString sub = l10n.toolTransitions() + " · " + cat + " · " +
                                                        fmtSeconds(double(item.def.ms) / 1000.0, 1);
                                    // The preview may still be open when the panel is gone, so the
                                    // apply callback checks this pointer first.
                                    QPointer<TransitionsToolPanel> self(this);
                                    // Remembers the entry id, not its position, because a search
                                    // or a catalog change can reorder the listing while the
                                    // preview is open. If the entry is no longer listed, applying
                                    // does nothing.
                                    const std::string key = item.entry->id;
                                    showLibraryPreview(this, item.label, sub, l10n.libPreviewTransition(),
                                                       new TransitionGlyph(item.def.id, true, QSize(416, 260)),
                                                       [self, key] {
                                                           if (!self) return;
                                                           for (int k = 0; k < int(self->listing_.items.size()); ++k)
                                                               if (self->listing_.items[std::size_t(k)].entry->id == key)
                                                                   return self->use(k);
                                                       },
                                                       l10n.libPreviewApply());
                                }});
    cb->addWidget(grid_);
    noResults_ = toolPanelNote(l.trNoResults());
    noResults_->setAlignment(Qt::AlignCenter);
    noResults_->setContentsMargins(0, 12, 0, 12);
    noResults_->setObjectName("trNoResults");
    cb->addWidget(noResults_);

    afterCut_ = col->add(new QWidget);
    auto* ac = new QVBoxLayout(afterCut_);
    ac->setContentsMargins(0, 4, 0, 0);
    ac->setSpacing(6);
    duration_ = new KvSlider({.value = 0.6, .min = 0.2, .max = 2.5, .label = l.trDuration(),
                              .format = [](double v) -> std::optional<QString> {
                                  return fmtSeconds(v, 1);
                              },
                              .onChanged = [this, c](double v) {
                                  // The cut or its transition may have gone since the slider was
                                  // shown.
                                  if (!target_ || !current_) return;
                                  // The slider counts in seconds and the clip in milliseconds: 0.6
                                  // becomes 600. onStart has already taken a checkpoint for the
                                  // whole slide, and the moves pass false so as not to record a
                                  // step each.
                                  c->setTransition(*target_, ClipTransition{current_->k, std::llround(v * 1000)}, false);
                              },
                              .onStart = [c] { c->checkpoint(); }});
    duration_->setObjectName("trDuration");
    ac->addWidget(duration_);
    auto* hint = toolPanelNote(l.trHandlesHint());
    QFont hf = hint->font();
    hf.setPointSizeF(10);
    hint->setFont(hf);
    ac->addWidget(hint);
    ac->addSpacing(6);
    ac->addWidget(new KvActionRow(
        {KvAction{"done_all", l.trApplyAll(), [this, c] { c->setTransitionAll(transitionForAll(current_)); }},
         KvAction{"layers_clear", l.trRemoveAll(), [c] { c->setTransitionAll(std::optional<ClipTransition>()); }}},
        false));
    // Picks up the row added just above as the layout's last item; adding anything between the two
    // would name the wrong widget.
    actions_ = ac->itemAt(ac->count() - 1)->widget();
    actions_->setObjectName("transitions-actions");

    followEditorPage(this, page, [this] { refresh(); });
    // A catalog change does not move the target cut, so relisting is enough, while an editor
    // change needs the full refresh.
    catalogSub_ = page.container().listen(catalogProvider, [this](const AppCatalogPtr&, const AppCatalogPtr&) { relist(); });
}

// Choosing a category ends a search. query_ is emptied before the field, so a text change that
// still got through the blocker would equal it and be ignored by setQuery; relist then runs once.
void TransitionsToolPanel::setCategory(const std::optional<std::string>& category) {
    category_ = category;
    if (!query_.isEmpty()) {
        query_.clear();
        const QSignalBlocker block(search_);
        search_->clear();
    }
    relist();
}

void TransitionsToolPanel::setQuery(const QString& query) {
    if (query == query_) return;
    query_ = query;
    relist();
}

// Works out the target cut from the timeline, the selected segment and the playhead, then sets all
// that depends on it. Without a project it returns early and leaves the panel as it was.
void TransitionsToolPanel::refresh() {
    const auto s = page_.controller().state();
    if (!s || !s->project()) return;
    const Timeline& tl = s->project()->timeline();
    target_ = transitionTargetIndex(tl, s->selectedSegment(), page_.playerHandle().position());
    current_ = target_ ? tl[std::size_t(*target_)]->transition() : std::nullopt;
    needTwo_->setVisible(!target_);
    cutAt_->setVisible(target_.has_value());
    if (target_) {
        const Micros cut = transitionCutTime(tl, *target_);
        cutAt_->setText(L10n::of().trCutAt(QString::fromStdString(formatTimecode(std::chrono::microseconds(cut), true))));
    }
    // Without a cut the catalog shows, dimmed, what there would be to choose.
    catalogBlock_->setEnabled(target_.has_value());
    if (!target_) {
        // Refresh runs repeatedly, so the effect is made just when there is none. The widget owns
        // it, and setting nullptr below deletes it.
        if (!catalogBlock_->graphicsEffect()) {
            auto* dim = new QGraphicsOpacityEffect(catalogBlock_);
            dim->setOpacity(0.4);
            catalogBlock_->setGraphicsEffect(dim);
        }
    } else if (catalogBlock_->graphicsEffect()) {
        catalogBlock_->setGraphicsEffect(nullptr);
    }
    afterCut_->setVisible(target_.has_value());
    duration_->setVisible(current_.has_value());
    // A longer stored duration reads as it is, the knob at the end; the first move brings it in range.
    if (current_) duration_->setValue(double(current_->d) / 1000.0);
    relist();
}

// Rebuilds tabs and tiles from the catalog, category_, query_ and current_. It ends every
// completed refresh, since the selected tile depends on the cut; without a catalog the old tiles
// stay.
void TransitionsToolPanel::relist() {
    const AppCatalogPtr catalog = page_.container().read(catalogProvider);
    if (!catalog) return;
    const L10n& l = L10n::of();
    const std::string lang = langOf(QLocale(L10n::of().localeName)).toStdString();
    listing_ = listTransitions(*catalog, category_, query_,
                               [&l, &lang](const CatalogEntry& e) { return catalogEntryLabel(l, lang, e); });
    // Tabs: rebuilt only when the categories change.
    const auto cats = catalog->categoriesOf("transition");
    std::vector<std::string> ids;
    for (const auto& k : cats) ids.push_back(k.id);
    const std::optional<std::string> shown = catalogTabHighlight(cats, category_);
    // The comparison includes the order, so the same categories in a new order also rebuild the
    // tabs.
    if (ids != tabIds_ || !tabs_) {
        tabIds_ = ids;
        // This can run inside the old tabs' own change callback, through setCategory, so they must
        // not be deleted on the spot.
        if (tabs_) tabs_->deleteLater();
        tabs_ = new CatalogTabs(cats, shown, [this](const std::optional<std::string>& id) { setCategory(id); });
        tabsHolder_->layout()->addWidget(tabs_);
    } else {
        tabs_->setValue(shown);
    }
    std::vector<TransitionGrid::Cell> cells;
    // The empty glyph marks the none tile for the grid: no eye, no animation, no drag. It is
    // selected when there is a cut and that cut has no transition.
    if (listing_.noneTile)
        cells.push_back({"none", "", l.trNone(), target_.has_value() && !current_.has_value(), 0});
    for (const auto& item : listing_.items)
        cells.push_back({item.entry->id, item.def.id, item.label, isSel(item, current_), item.def.ms});
    // The none tile does not count as a result, so a search that finds nothing hides the grid and
    // shows the note.
    grid_->setVisible(!listing_.items.empty());
    noResults_->setVisible(listing_.items.empty());
    grid_->setCells(std::move(cells));
}

void TransitionsToolPanel::use(int item) {
    if (item < 0 || item >= int(listing_.items.size())) return;
    const TransitionItem& it = listing_.items[std::size_t(item)];
    // The length is worked out from both the picked item and the transition already on the cut.
    apply(ClipTransition{it.def.id, transitionMsFor(it, current_)});
}

// Sets the transition on the cut, or removes it for nullopt, then plays the spot. The target is
// found again here rather than taken from target_, because the playhead may have moved since the
// last refresh.
void TransitionsToolPanel::apply(const std::optional<ClipTransition>& t) {
    const auto s = page_.controller().state();
    if (!s || !s->project()) return;
    const Timeline& tl = s->project()->timeline();
    const auto target = transitionTargetIndex(tl, s->selectedSegment(), page_.playerHandle().position());
    if (!target) return;
    // Taken from the state read above, before the edit below can replace it.
    const Micros cut = transitionCutTime(tl, *target);
    // A tap that changes nothing records no step (and keeps redo); the preview still plays.
    if (tl[std::size_t(*target)]->transition() != t) page_.controller().setTransition(*target, t);
    EditorPagePlayer& pl = page_.playerHandle();
    // The seek comes first so that playback starts at the preview position and not where the
    // playhead was.
    pl.seek(transitionPreviewStart(cut, t));
    pl.play();
}

// ---------------------------------------------------------------- catalog tabs

std::vector<std::optional<std::string>> CatalogTabs::valuesOf(const std::vector<CatalogCategory>& categories) {
    // The leading empty value is the tab for all categories.
    std::vector<std::optional<std::string>> out{std::nullopt};
    for (const auto& c : categories) out.emplace_back(c.id);
    return out;
}

CatalogTabs::CatalogTabs(const std::vector<CatalogCategory>& categories, const std::optional<std::string>& selected,
                         std::function<void(const std::optional<std::string>&)> onChanged, QWidget* parent)
    : KvTabs<std::optional<std::string>>(
          valuesOf(categories), catalogTabHighlight(categories, selected), std::move(onChanged),
          [categories](const std::optional<std::string>& id) -> QString {
              const L10n& l = L10n::of();
              // No id means all categories. The categories are captured by value because labels
              // can be asked for after the constructor's arguments are gone; an id not among them
              // is shown as it is.
              if (!id) return l.catAll();
              const std::string lang = langOf(QLocale(L10n::of().localeName)).toStdString();
              for (const auto& c : categories)
                  if (c.id == *id) return catalogCategoryLabel(l, lang, c);
              return QString::fromStdString(*id);
          },
          false, parent) {
    setObjectName("catalog-tabs");
}

}  // namespace tessaro
