/*
 * Shows and edits how a project's captions look and are split, through a grid of style thumbnails,
 * wrapping chips for the transcript's words and a column of setting controls. The panel's
 * constructor wires the controls, and refresh() later fills them from the editor state. A changed
 * setting goes the other way: the current caption settings are copied with a small patch and
 * handed to the controller by set(). Slider and colour drags take one checkpoint at their start
 * and then write without history. The entrance, animation and language rows and the block
 * inspector are made during refresh(), because what they offer depends on the style, the words or
 * the selection.
 */
#include "features/editor/presentation/panels/tool_panels/captions_panel.h"

#include "core/ui/kv_press_proxy.h"
#include "core/app_log.h"
#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/ui/kv_choice_row.h"
#include "core/ui/kv_icons.h"
#include "core/ui/kv_overlay.h"
#include "core/ui/kv_slider.h"
#include "core/ui/kv_switch.h"
#include "features/captions/presentation/caption_style_thumb.h"
#include "features/catalog/application/catalog_providers.h"
#include "features/catalog/domain/catalog_content.h"
#include "features/catalog/presentation/catalog_labels.h"
#include "features/editor/application/editor_controller.h"
#include "core/ui/panel_layout.h"
#include "features/editor/presentation/editor_screen.h"
#include "features/editor/presentation/panels/caption_inspector.h"
#include "core/ui/color_picker.h"
#include "core/ui/kv_tile.h"
#include "features/editor/presentation/panels/library_preview.h"
#include "features/editor/presentation/panels/tool_panels/tool_panel_host.h"
#include "features/editor/presentation/panels/tool_panels/tool_panel_kit.h"
#include "features/editor/presentation/panels/tool_panels/tool_panels.h"
#include "features/captions/application/transcription_language.h"
#include "features/editor/presentation/panels/tool_panels/transitions_panel.h"
#include "l10n/lang_labels.h"
#include "l10n/l10n.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include "l10n/l10n_format.h"

namespace tessaro {
namespace captions_panel_impl {
namespace {

// There is no default case, so a compiler that checks enum switches can point here when an
// animation is added. A value outside the listed ones falls through to an empty label.
QString animLabel(const L10n& l, CaptionAnimation a) {
    switch (a) {
        case CaptionAnimation::none: return l.edCapAnimNone();
        case CaptionAnimation::pop: return l.edCapAnimPop();
        case CaptionAnimation::karaoke: return l.edCapAnimKaraoke();
        case CaptionAnimation::bounce: return l.edCapAnimBounce();
        case CaptionAnimation::typewriter: return l.edCapAnimType();
        case CaptionAnimation::box: return l.edCapAnimBox();
        case CaptionAnimation::underline: return l.edCapAnimUnderline();
        case CaptionAnimation::dim: return l.edCapAnimDim();
        case CaptionAnimation::marker: return l.edCapAnimMarker();
        case CaptionAnimation::glow: return l.edCapAnimGlow();
    }
    return {};
}

QString appearLabel(const L10n& l, CaptionAppear a) {
    switch (a) {
        case CaptionAppear::none: return l.capAppearNone();
        case CaptionAppear::pop: return l.capAppearPop();
        case CaptionAppear::fade: return l.capAppearFade();
        case CaptionAppear::slide: return l.capAppearSlide();
        case CaptionAppear::typewriter: return l.capAppearType();
        case CaptionAppear::words: return l.capAppearWords();
    }
    return {};
}

// Rounds to the nearest whole number, as the slider callbacks do with llround when they store the
// value, so the label and the stored number agree. For example 6.6 shows as 7 and is stored as 7.
QString intLabel(double v) { return QString::number(std::llround(v)); }
QString secondsLabel(double v) { return fmtSeconds(v, 1); }

// The cast is unchecked, so T must be exactly the type the row was created with. The entrance row,
// for instance, holds std::optional<CaptionAppear>; asking for plain CaptionAppear would compile
// and then be undefined behaviour.
template <typename T>
KvChoiceRow<T>* rowOf(KvChoiceRowBase* r) {
    return static_cast<KvChoiceRow<T>*>(r);
}

}  // namespace
}  // namespace captions_panel_impl

using namespace captions_panel_impl;

// ---------------------------------------------------------------- style grid

struct CaptionStylesGrid::Hover {
    // Tile under the pointer as an index into ids_, or -1 for none. The struct sits behind a
    // shared_ptr because the tile painters and the tick callback hold it too and may run at any
    // later time.
    int index = -1;
    // Ticker time at which the hovered tile began to play; empty while no tile plays.
    std::optional<std::int64_t> startMs;
    // Time of the latest tick. The painter subtracts startMs from it to get the elapsed time.
    std::int64_t nowMs = 0;
};

// Lays out the tab holder above the tile grid, hooks the viewport for hover and resize, then
// follows the catalog. Picking is left to onPick, which gets the catalog id; the grid does not
// change its own highlighted style, so that has to come back through setStyleId().
CaptionStylesGrid::CaptionStylesGrid(EditorScreen& page, std::function<void(const std::string&)> onPick,
                                     QWidget* parent)
    : QWidget(parent), page_(page), onPick_(std::move(onPick)), hover_(std::make_shared<Hover>()) {
    setObjectName("caption-styles-grid");
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(8);
    tabsHolder_ = new QWidget;
    auto* th = new QVBoxLayout(tabsHolder_);
    th->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(tabsHolder_);
    grid_ = new KvTileGrid({.minTileWidth = 104, .gap = 8, .maxColumns = 12,
                            .onTap = [this](int i) {
                                // The tile number is an index into ids_, not into the catalog
                                // list, since rebuild() leaves out entries it cannot turn into a
                                // style.
                                if (i >= 0 && i < int(ids_.size()) && onPick_) onPick_(ids_[std::size_t(i)]);
                            },
                            .onPreview = [this](int i) {
                                // Looks the entry up again by id in the present catalog, so the
                                // preview simply does not open when the catalog or the entry is
                                // gone.
                                const AppCatalogPtr cat = page_.container().read(catalogProvider);
                                if (!cat || i < 0 || i >= int(ids_.size())) return;
                                const CatalogEntryPtr e = cat->entry(ids_[std::size_t(i)]);
                                if (!e) return;
                                const L10n& l = L10n::of();
                                const QString label = catalogEntryLabel(l, langOf(QLocale(L10n::of().localeName)).toStdString(), *e);
                                auto style = captionStyleOf(*e, label.toStdString());
                                const std::string sample = l.capSample().toStdString();
                                // The sheet's thumb plays from the start.
                                struct Thumb : QWidget {
                                    CaptionStylePtr s;
                                    std::string text;
                                    std::int64_t start;
                                    // Kept inside the widget it repaints, so the subscription is
                                    // dropped together with the thumb.
                                    tk::Subscription tick;
                                    void paintEvent(QPaintEvent*) override {
                                        QPainter p(this);
                                        // Elapsed time is counted from the thumb's own start on
                                        // the shared ticker, the same clock the hovered tiles use.
                                        const std::int64_t el = TransitionGlyphTicker::shared().now() - start;
                                        CaptionThumbPainter(s, text, captionThumbTimeAt(el)).paint(p, QSizeF(size()));
                                    }
                                };
                                auto* thumb = new Thumb;
                                thumb->s = style;
                                thumb->text = sample;
                                thumb->start = TransitionGlyphTicker::shared().now();
                                thumb->setFixedSize(416, int(captionThumbHeight(416)));
                                thumb->tick = TransitionGlyphTicker::shared().add([thumb](std::int64_t) { thumb->update(); });
                                const std::string id = e->id;
                                // The preview can outlast this grid, so its button tests a
                                // QPointer before picking. The id is copied for a similar reason:
                                // ids_ is refilled by every completed rebuild.
                                QPointer<CaptionStylesGrid> self(this);
                                showLibraryPreview(this, label, l.toolCaptions(), l.capLibStyle(), thumb,
                                                   [self, id] {
                                                       if (self && self->onPick_) self->onPick_(id);
                                                   },
                                                   l.libPreviewAdd());
                            }});
    grid_->setObjectName("caption-styles-tiles");
    // The panel's column scrolls; the grid shows all its rows.
    grid_->setFrameShape(QFrame::NoFrame);
    grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid_->viewport()->setAutoFillBackground(false);
    grid_->setAutoFillBackground(false);
    grid_->setStyleSheet("background: transparent");
    // Without mouse tracking Qt sends move events only while a button is held, and plain hovering
    // would go unnoticed.
    grid_->viewport()->setMouseTracking(true);
    // Mouse and resize events of a scrolling view arrive at its viewport, so the filter goes there
    // and not on the grid itself.
    grid_->viewport()->installEventFilter(this);
    lay->addWidget(grid_);
    catalogSub_ = page.container().listen(catalogProvider, [this](const AppCatalogPtr&, const AppCatalogPtr&) { rebuild(); });
    // Comes after the tab holder and the grid exist, because rebuild() uses both.
    rebuild();
}

// The early return matters because the panel's refresh() calls this on each pass that has a
// project. Without it, every step of a slider drag that leads to a refresh would recreate all the
// tiles.
void CaptionStylesGrid::setStyleId(const std::string& id) {
    if (id == styleId_) return;
    styleId_ = id;
    rebuild();
}

// Handles two things on the grid's viewport: a resize may change the number of columns and so the
// needed height, and pointer moves decide which tile plays. Events are then passed to the base
// class and not swallowed, so the grid still handles its own clicks.
bool CaptionStylesGrid::eventFilter(QObject* watched, QEvent* e) {
    if (watched == grid_->viewport() && e->type() == QEvent::Resize) fitHeight();
    if (watched == grid_->viewport() && (e->type() == QEvent::MouseMove || e->type() == QEvent::Leave)) {
        int at = -1;
        if (e->type() == QEvent::MouseMove) {
            const QPoint pos = static_cast<QMouseEvent*>(e)->position().toPoint();
            const auto rects = grid_->keyedRects();
            // Tile keys look like "tile-3", and mid(5) leaves "3", the index. "tile-preview" has
            // to be skipped because toInt() turns "preview" into 0, which would start the first
            // tile.
            for (auto it = rects.begin(); it != rects.end(); ++it)
                if (it.key().startsWith("tile-") && it.key() != "tile-preview" && it.value().contains(pos))
                    at = it.key().mid(5).toInt();
        }
        // Acts just when the tile changes. Moving within one tile keeps its start time, so the
        // animation does not jump back with each mouse move.
        if (at != hover_->index) {
            hover_->index = at;
            hover_->startMs.reset();
            // Drops the running tick before a new one is set up. When the pointer has left the
            // tiles, at is -1 and nothing is subscribed again, so idle tiles cost no repaints.
            tick_ = {};
            if (at >= 0) {
                // Only the hovered tile runs, from its start.
                hover_->startMs = TransitionGlyphTicker::shared().now();
                hover_->nowMs = *hover_->startMs;
                // The tick captures the shared hover state and a guarded viewport pointer, not
                // this, so it does not depend on the grid object being alive.
                auto h = hover_;
                QPointer<QWidget> vp(grid_->viewport());
                tick_ = TransitionGlyphTicker::shared().add([h, vp](std::int64_t now) {
                    h->nowMs = now;
                    if (vp) vp->update();
                });
            }
            // One repaint for the change itself, so that the tile just left goes back to its still
            // picture even though its ticking has stopped.
            grid_->viewport()->update();
        }
    }
    return QWidget::eventFilter(watched, e);
}

// Recreates the tiles from the catalog and brings the tabs in line with it. It runs when the
// catalog, the picked tab or the chosen style changes. With no catalog yet it returns early and
// leaves what is shown untouched.
void CaptionStylesGrid::rebuild() {
    const AppCatalogPtr cat = page_.container().read(catalogProvider);
    if (!cat) return;
    const auto cats = cat->categoriesOf("caption");
    // The same value drives the tab highlight and the entry filter below, so the marked tab and
    // the tiles shown cannot disagree.
    const std::optional<std::string> effective = catalogTabHighlight(cats, category_);
    std::vector<std::string> catIds;
    for (const auto& c : cats) catIds.push_back(c.id);
    // Tabs appear from two categories up; with one or none there is nothing to choose between.
    if (cats.size() >= 2) {
        // The tab widget is replaced just when the category ids or their order differ, otherwise
        // its value is updated. It goes through deleteLater() because rebuild() can be running
        // inside that widget's own callback, where deleting it at once would destroy the code
        // being executed.
        if (!tabs_ || catIds != tabIds_) {
            if (tabs_) tabs_->deleteLater();
            tabs_ = new CatalogTabs(cats, effective, [this](const std::optional<std::string>& id) {
                category_ = id;
                rebuild();
            });
            tabsHolder_->layout()->addWidget(tabs_);
        } else {
            tabs_->setValue(effective);
        }
        tabIds_ = catIds;
    } else if (tabs_) {
        tabs_->deleteLater();
        // Cleared at once, since deleteLater() leaves the object alive for now and the visibility
        // test below looks at the pointer.
        tabs_ = nullptr;
        tabIds_.clear();
    }
    tabsHolder_->setVisible(tabs_ != nullptr);
    const CatalogEntryList entries =
        effective ? cat->visible("caption", std::string_view(*effective)) : cat->visible("caption");
    const L10n& l = L10n::of();
    const std::string lang = langOf(QLocale(L10n::of().localeName)).toStdString();
    const std::string sample = l.capSample().toStdString();
    std::vector<KvTileGrid::Item> items;
    // ids_ is refilled in step with items, which keeps the rule that tile i stands for ids_[i].
    // The tap, preview and hover code all rely on it.
    ids_.clear();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const CatalogEntryPtr& e = entries[i];
        const QString label = catalogEntryLabel(l, lang, *e);
        CaptionStylePtr style;
        // An entry whose style cannot be built is left out before its id is stored, so one bad
        // entry does not empty the grid and leaves no gap. With entries A, B and C where B throws,
        // ids_ becomes A, C and the tile of C has index 1, although i is 2.
        try {
            style = captionStyleOf(*e, label.toStdString());
        } catch (...) {
            continue;
        }
        const int index = int(ids_.size());
        ids_.push_back(e->id);
        auto h = hover_;
        // The painter runs long after this loop, so it captures the style pointer, sample text,
        // hover state and index by value and no loop references.
        items.push_back({label, e->id == styleId_, [style, sample, h, index](QPainter& p, const QRectF& box, bool) {
                             std::optional<std::int64_t> t;
                             // Only the hovered tile gets a time; for the others t stays empty and
                             // the thumb is drawn without one.
                             if (h->index == index && h->startMs) t = captionThumbTimeAt(h->nowMs - *h->startMs);
                             p.save();
                             // The thumb painter is given a size and no position, so the origin is
                             // moved to the tile's corner first and restored afterwards for the
                             // next tile.
                             p.translate(box.topLeft());
                             CaptionThumbPainter(style, sample, t).paint(p, box.size());
                             p.restore();
                         }});
    }
    grid_->setItems(std::move(items));
    fitHeight();
}

// Sets the grid's height to fit all rows, with a rounded-up division for the row count. Seven
// tiles in three columns give (7 + 2) / 3 = 3 rows, so three tile heights plus two gaps of 8. The
// sum is in logical units and is scaled to pixels, rounded up and given 2 spare pixels. No tiles
// give just those 2 pixels.
void CaptionStylesGrid::fitHeight() {
    const int n = int(ids_.size());
    // At least one column, so the division below holds even if the grid reports none.
    const int cols = std::max(1, grid_->columns());
    const int rows = (n + cols - 1) / cols;
    const double h = rows == 0 ? 0 : rows * (KvTilePainter::height(grid_->tileWidth()) + 8) - 8;
    const int px = int(std::ceil(KvScale::px(h))) + 2;
    // Changing the height resizes the viewport, which leads back here through the event filter.
    // The comparison ends that loop once the height fits.
    if (grid_->height() != px) grid_->setFixedHeight(px);
}

// ---------------------------------------------------------------- keyword chips

KeywordChips::KeywordChips(Options o, QWidget* parent) : QWidget(parent), o_(std::move(o)) {
    setObjectName("caption-keyword-chips");
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Each word is a toggle: emphasised or not.
    kvMakeItems(this, {.items =
                           [this] {
                               // Items are listed in the order of placed_, so the item number
                               // given to the two callbacks below can be used directly as an index
                               // into placed_.
                               std::vector<KvAccessItem> out;
                               // placed_ is in logical units while the accessibility rectangles
                               // are in widget pixels, hence the scaling.
                               const double s = KvScale::factor();
                               for (const Placed& p : placed_) {
                                   const KeywordChip& c = rows_[p.row][p.col];
                                   out.push_back({.name = c.text,
                                                  .rect = QRectF(p.rect.x() * s, p.rect.y() * s, p.rect.width() * s,
                                                                 p.rect.height() * s),
                                                  .role = QAccessible::CheckBox,
                                                  .selected = selected_ == c.index,
                                                  .checked = c.emphasised});
                               }
                               return out;
                           },
                       .activate =
                           [this](int i) {
                               if (i < 0 || i >= int(placed_.size()) || !o_.onTap) return;
                               // Copied before the call because the handler may lead to setRows(),
                               // which replaces rows_ and would leave a reference to the chip
                               // dangling. The bounds test above covers an item number that has
                               // become too high.
                               const KeywordChip copy = rows_[placed_[std::size_t(i)].row][placed_[std::size_t(i)].col];
                               auto fn = o_.onTap;
                               fn(copy);
                           },
                       .menu =
                           [this](int i) {
                               // Without a menu handler of its own the keyboard menu does the same
                               // as a long press.
                               auto fn = o_.onMenu ? o_.onMenu : o_.onLongPress;
                               if (i < 0 || i >= int(placed_.size()) || !fn) return;
                               const KeywordChip copy = rows_[placed_[std::size_t(i)].row][placed_[std::size_t(i)].col];
                               fn(copy);
                           }});
}

// Turns a word index of the transcript into the chip's position, which is what the focus helper
// expects. The two can differ, since a chip carries its own word index. If no chip has that index,
// the focus stays where it was.
void KeywordChips::focusWord(std::int64_t index) {
    for (std::size_t i = 0; i < placed_.size(); ++i)
        if (rows_[placed_[i].row][placed_[i].col].index == index) {
            kvFocusItem(this, int(i));
            return;
        }
}

// Replaces the content and lays it out in the same call. That must not be put off: placed_ stores
// row and column numbers into rows_, and old numbers could point past the end of the new rows when
// painting or handling a click.
void KeywordChips::setRows(std::vector<std::vector<KeywordChip>> rows, std::optional<std::int64_t> selected,
                           Argb highlight, Argb text) {
    rows_ = std::move(rows);
    selected_ = selected;
    highlight_ = highlight;
    text_ = text;
    layout(KvScale::toLogical(width()), &placed_);
    updateGeometry();
    update();
}

// Flows the chips from left to right and returns the total height in logical units. With out it
// also records each chip's place; with nullptr it just measures. For a width of 100 and chips of
// 40, 50 and 30, the second starts at 46 and ends at 96, so it fits; the third would start at 102
// and moves to the next line.
double KeywordChips::layout(double width, std::vector<Placed>* out) const {
    if (out) out->clear();
    const double gap = 6, padX = 8, chipH0 = 22;
    double y = 0;
    QFont f = KvText::caption().font();
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        double x = 0, rowH = 0;
        for (std::size_t c = 0; c < rows_[r].size(); ++c) {
            const KeywordChip& chip = rows_[r][c];
            // Words repeat a lot in a transcript: measure each text and size once.
            const QString key = chip.text + QChar(0x1F) + QString::number(chip.fontSize, 'f', 2) +
                                QChar(0x1F) + QString::number(KvScale::factor(), 'f', 3);
            // The key holds the text, the font size and the scale factor, because the same word
            // can appear in another size and the measured width may change with the scale. The
            // separator character keeps the three parts from running into each other.
            auto it = widths_.find(key);
            if (it == widths_.end()) {
                // Converts pixels to points at 96 dpi, 72 / 96 = 0.75, so 16 becomes 12 points.
                // paintEvent() must use the same factor, or the drawn text no longer matches the
                // width measured here.
                f.setPointSizeF(chip.fontSize * 0.75);
                it = widths_.insert(key, QFontMetricsF(f).horizontalAdvance(chip.text) / KvScale::factor());
            }
            const double tw = *it;
            // A word wider than the whole row is cut down to the row's width, so the chip does not
            // stick out of the widget.
            const double w = std::min(width, tw + 2 * padX);
            // Up to a font size of 12 the chip is 22 high; above that it grows with the text, so
            // size 16 gives 26.
            const double h = std::max(chipH0, chip.fontSize + 10);
            // The test for x > 0 keeps the first chip of a line where it is; there is nothing
            // before it to break away from.
            if (x > 0 && x + w > width) {
                y += rowH + gap;
                x = 0;
                rowH = 0;
            }
            if (out) out->push_back({QRectF(x, y, w, h), r, c});
            x += w + gap;
            // The line is as high as its tallest chip, so an enlarged word pushes the next line
            // down and does not overlap it.
            rowH = std::max(rowH, h);
        }
        // Each row of input ends its line here, so chips of two rows do not share a line even when
        // there is space.
        y += rowH + gap;
    }
    // Takes off the gap added after the last row. With no rows y is 0 and the maximum turns -6
    // into 0.
    return std::max(0.0, y - gap);
}

// Measures with nullptr on purpose: a layout may ask about widths the widget does not have, and
// storing those places would move the chips away from where they are painted and clicked.
int KeywordChips::heightForWidth(int w) const {
    return int(std::ceil(KvScale::px(layout(KvScale::toLogical(w), nullptr))));
}

// Wants 240 as its width, but computes the height for the real width once that is larger, so the
// hint does not ask for more lines than are needed.
QSize KeywordChips::sizeHint() const { return {240, heightForWidth(std::max(240, width()))}; }

void KeywordChips::resizeEvent(QResizeEvent*) { layout(KvScale::toLogical(width()), &placed_); }

// The key carries the word's index in the transcript and not the chip's position, so "kw-word-12"
// stays the same word when the lines wrap differently.
std::map<std::string, QRect> KeywordChips::keyedRects() const {
    std::map<std::string, QRect> out;
    const double s = KvScale::factor();
    for (const Placed& p : placed_) {
        const QRectF r(p.rect.x() * s, p.rect.y() * s, p.rect.width() * s, p.rect.height() * s);
        out["kw-word-" + std::to_string(rows_[p.row][p.col].index)] = r.toAlignedRect();
    }
    return out;
}

std::vector<KvPiece> KeywordChips::actingPieces() const { return kvPiecesOf(keyedRects()); }

void KeywordChips::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = KvScale::factor();
    const QColor hl = QColor::fromRgba(highlight_), tx = QColor::fromRgba(text_);
    QFont f = KvText::caption().font();
    for (const Placed& pl : placed_) {
        const QRectF r(pl.rect.x() * s, pl.rect.y() * s, pl.rect.width() * s, pl.rect.height() * s);
        // Skips chips outside the area being repainted, which saves most of the work when a long
        // transcript is scrolled.
        if (!r.intersects(e->rect())) continue;
        const KeywordChip& c = rows_[pl.row][pl.col];
        // Alpha 51 of 255 is 20 %, so the word stays readable on a tint of its highlight colour.
        QColor fill = c.emphasised ? QColor(hl.red(), hl.green(), hl.blue(), 51) : KvColors::surface();
        // Selection wins over emphasis: a word that is both gets the thicker text-coloured border,
        // and its tinted fill still shows the emphasis.
        QPen border = selected_ == c.index ? QPen(tx, 2 * s)
                      : c.emphasised       ? QPen(hl, 1 * s)
                                           : QPen(KvColors::stroke(), 1 * s);
        p.setPen(border);
        p.setBrush(fill);
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 6 * s, 6 * s);
        f.setPointSizeF(c.fontSize * 0.75);
        p.setFont(f);
        // The word's own colour comes first, then the highlight colour if it is emphasised, then
        // the normal text colour.
        p.setPen(c.color ? QColor::fromRgba(*c.color) : c.emphasised ? hl : tx);
        p.drawText(r, Qt::AlignCenter, c.text);
    }
}

// Returns a pointer into rows_, which is good until the next setRows(). A position in the gaps
// between chips gives nullptr.
const KeywordChip* KeywordChips::chipAt(QPointF pos) const {
    const double s = KvScale::factor();
    for (const Placed& pl : placed_) {
        const QRectF r(pl.rect.x() * s, pl.rect.y() * s, pl.rect.width() * s, pl.rect.height() * s);
        if (r.contains(pos)) return &rows_[pl.row][pl.col];
    }
    return nullptr;
}

// Starts a gesture and first clears what the last one left behind. The right button acts at once
// through onLongPress; the left one is remembered and becomes a tap on release or a long press
// after 500 ms.
void KeywordChips::mousePressEvent(QMouseEvent* e) {
    const KeywordChip* c = chipAt(e->position());
    pressed_.reset();
    longFired_ = false;
    longTimer_ = {};
    if (!c) return;
    if (e->button() == Qt::RightButton) {
        if (o_.onLongPress) o_.onLongPress(*c);
        return;
    }
    if (e->button() != Qt::LeftButton) return;
    // Remembers the word's index and not the chip pointer, because the rows can be replaced while
    // the button is held down.
    pressed_ = c->index;
    longTimer_ = tk::Scheduler::current().timer(tk::Millis(500), [this] {
        if (!pressed_) return;
        // Set before the handler runs, so the release that follows is not taken as a tap as well.
        longFired_ = true;
        // Finds the pressed word again in the present rows; if it has gone meanwhile, nothing
        // happens.
        for (const auto& row : rows_)
            for (const auto& chip : row)
                if (chip.index == *pressed_ && o_.onLongPress) {
                    // The handler gets a copy and the loop is left right after the call, as the
                    // call may replace the very rows being walked.
                    const KeywordChip copy = chip;
                    o_.onLongPress(copy);
                    return;
                }
    });
}

// A tap counts only when the left button is released over the word it was pressed on and no long
// press has fired. Sliding off to another chip therefore cancels it. The timer is dropped first,
// so it cannot fire after the release.
void KeywordChips::mouseReleaseEvent(QMouseEvent* e) {
    longTimer_ = {};
    const auto was = pressed_;
    pressed_.reset();
    if (!was || longFired_ || e->button() != Qt::LeftButton) return;
    const KeywordChip* c = chipAt(e->position());
    if (c && c->index == *was && o_.onTap) {
        const KeywordChip copy = *c;
        o_.onTap(copy);
    }
}

// ---------------------------------------------------------------- panel

class CaptionsPanel::Parts {
public:
    // The pointers here do not own their widgets; Qt's parent tree does. Most are set in the
    // constructor, while appear, animation, lang and block stay null until refresh() has created
    // them.
    KvRowSwitch* enabled = nullptr;
    QLabel* empty = nullptr;
    QLabel* failed = nullptr;
    CaptionStylesGrid* styles = nullptr;
    // Rows with different value types share this base pointer; refresh() gets the real type back
    // through rowOf().
    KvChoiceRowBase *position = nullptr, *background = nullptr, *appear = nullptr, *animation = nullptr,
                    *mode = nullptr, *maxLines = nullptr;
    KvSlider *y = nullptr, *size = nullptr, *stroke = nullptr, *wordsPerLine = nullptr, *maxChars = nullptr,
             *maxWords = nullptr, *minDur = nullptr, *maxDur = nullptr, *pause = nullptr;
    QLabel *strokeReset = nullptr, *highlightReset = nullptr, *textReset = nullptr, *resplit = nullptr,
           *blocks = nullptr;
    KvColorPicker *highlight = nullptr, *text = nullptr;
    QWidget *langSection = nullptr, *langHolder = nullptr, *sentenceBox = nullptr, *exportRow = nullptr,
            *keywords = nullptr;
    KvChoiceRowBase* lang = nullptr;
    // The languages the present language row was built from; refresh() compares against them to
    // decide whether to build a new row.
    std::vector<std::string> langs;
    CaptionStylePtr appearStyle;
    // keywords
    QLabel *kwNote = nullptr, *wordLabel = nullptr, *wordReset = nullptr;
    KvColorPicker* wordColor = nullptr;
    KvSlider* wordSize = nullptr;
    QWidget* wordBox = nullptr;
    KeywordChips* chips = nullptr;
    // Index into the project's caption words whose colour and size are being edited, or empty.
    // refresh() clears it when the word list has become too short for it.
    std::optional<std::int64_t> selectedWord;
    // The selected block's editor in narrow layouts, keyed by its first word.
    QWidget *blockSection = nullptr, *blockHolder = nullptr;
    CaptionInspector* block = nullptr;
    // The word the present inspector was built for. While it stays the same, syncBlock() updates
    // that inspector and does not replace it.
    std::optional<std::int64_t> blockWord;
    // The style's own entrance at the time the row was built. It is part of a label, so a
    // different value means a new row.
    std::optional<CaptionAppear> shownAppearStyle;
    std::optional<CaptionAnimation> shownAnimStyle;
    // Handed to keywordRows() and kept here so that it lasts from one refresh to the next.
    KeywordFlagsMemo flagsMemo;
};

// Builds the fixed controls and connects them. The values given to them here are just starting
// ones until refresh() sets those of the project. The callbacks read the project when they run, so
// the panel need not be rebuilt for another state.
CaptionsPanel::CaptionsPanel(EditorScreen& page, QWidget* parent)
    : QWidget(parent), page_(page), parts_(std::make_shared<Parts>()) {
    setObjectName("captions-panel");
    const L10n& l = L10n::of();
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    auto* col = new ToolPanelColumn(this);
    lay->addWidget(col);
    EditorController* c = &page.controller();
    Parts& P = *parts_;
    // Without a project the default settings are used, so the callbacks need no null test of their
    // own.
    auto caps = [c]() -> CaptionSettings { return c->project() ? c->project()->settings().captions() : CaptionSettings{}; };
    // Starts from the settings at the time of the call and not from a copy taken when the panel
    // was built; otherwise changing one control would bring back old values of the others.
    auto patch = [this, caps](const CaptionSettings::Patch& p, bool history = true) { set(caps().copyWith(p), history); };
    // Called once when a drag begins. The steps of the drag then pass false for history, so they
    // do not each record an entry.
    auto start = [c] { c->checkpoint(); };

    P.enabled = col->add(new KvRowSwitch(l.captionsEnabled(), true, [patch](bool v) { patch({.enabled = v}); }));
    P.enabled->setObjectName("captionsEnabled");
    P.empty = col->add(toolPanelNote(l.capEmpty()));
    P.empty->setObjectName("capEmpty");
    // Why there are none, when the automatic edit could not transcribe.
    P.failed = col->add(toolPanelNote(QString()));
    P.failed->setObjectName("capTranscribeFailed");
    P.failed->setWordWrap(true);
    P.failed->hide();

    // The holder stays in place while the inspector inside it is replaced. syncBlock() fills it
    // and shows or hides the whole section.
    P.blockHolder = new QWidget;
    new QVBoxLayout(P.blockHolder);
    P.blockHolder->layout()->setContentsMargins(0, 0, 0, 0);
    P.blockSection = col->add(new KvSection(l.capBlock(), P.blockHolder));
    P.blockSection->setObjectName("capBlock");

    P.styles = new CaptionStylesGrid(page, [patch](const std::string& id) { patch({.styleId = id}); });
    col->add(new KvSection(l.capStyles(), P.styles));

    // Position
    auto* pos = new QWidget;
    auto* pl = new QVBoxLayout(pos);
    pl->setContentsMargins(0, 0, 0, 0);
    pl->setSpacing(8);
    // Picking one of the three places also clears the custom height, so a height set earlier with
    // the slider does not stay behind next to the new choice.
    auto* posRow = new KvChoiceRow<CaptionPosition>(
        {CaptionPosition::top, CaptionPosition::middle, CaptionPosition::bottom}, CaptionPosition::bottom,
        {.label =
             [&l](const CaptionPosition& p) {
                 return p == CaptionPosition::top      ? l.capPosTop()
                        : p == CaptionPosition::middle ? l.capPosMiddle()
                                                       : l.capPosBottom();
             },
         .onChanged = [patch](const CaptionPosition& p) { patch({.position = p, .clearY = true}); }});
    posRow->setObjectName("capPosition");
    P.position = posRow;
    pl->addWidget(posRow);
    P.y = new KvSlider({.value = 0.8, .min = 0.06, .max = 0.94, .label = l.edCapPosY(),
                        .format = [](double v) -> std::optional<QString> { return percentLabel(v); },
                        .onChanged = [patch](double v) { patch({.y = v}, false); },
                        .onStart = start});
    P.y->setObjectName("edCapPosY");
    pl->addWidget(P.y);
    // The range 0.6 to 1.6 appears again in the clamp in refresh(), so both have to be changed
    // together. The same goes for the sliders further down that are clamped there.
    P.size = new KvSlider({.value = 1, .min = 0.6, .max = 1.6, .label = l.capSize(),
                           .format = [](double v) -> std::optional<QString> { return percentLabel(v); },
                           .onChanged = [patch](double v) { patch({.scale = v}, false); },
                           .onStart = start});
    P.size->setObjectName("capSize");
    pl->addWidget(P.size);
    col->add(new KvSection(l.capPosition(), pos));

    // Outline
    auto* outline = new QWidget;
    auto* ol = new QVBoxLayout(outline);
    ol->setContentsMargins(0, 0, 0, 0);
    P.stroke = new KvSlider({.value = 0, .min = 0, .max = 8, .label = l.capOutline(),
                             .format = [&l](double v) -> std::optional<QString> {
                                 return v <= 0 ? l.capBgNone() : fmtDecimal(v, 1);
                             },
                             .onChanged = [patch](double v) { patch({.strokeWidth = v}, false); },
                             .onStart = start});
    P.stroke->setObjectName("capOutline");
    ol->addWidget(P.stroke);
    // Removes the project's own outline width so that the style's applies again, which is not the
    // same as setting it to 0. refresh() shows the link just while such a width is set.
    P.strokeReset = toolPanelLink(l.edCapResetStyle(), [patch] { patch({.clearStroke = true}); });
    P.strokeReset->setObjectName("capOutlineReset");
    ol->addWidget(P.strokeReset);
    col->add(new KvSection(l.capOutline(), outline));

    // Background
    auto* bg = new KvChoiceRow<CaptionBgChoice>(
        {CaptionBgChoice::fromStyle, CaptionBgChoice::none, CaptionBgChoice::dark, CaptionBgChoice::light},
        CaptionBgChoice::fromStyle,
        {.label =
             [&l](const CaptionBgChoice& b) {
                 switch (b) {
                     case CaptionBgChoice::fromStyle: return l.capAsStyle();
                     case CaptionBgChoice::none: return l.capBgNone();
                     case CaptionBgChoice::dark: return l.capBgDark();
                     case CaptionBgChoice::light: return l.capBgLight();
                 }
                 return QString();
             },
         .onChanged = [patch](const CaptionBgChoice& b) {
             // An empty result means the choice has no value of its own. A patch field left unset
             // cannot say "remove this", so the separate clear flag is used.
             const auto v = captionBgValue(b);
             if (v)
                 patch({.background = *v});
             else
                 patch({.clearBackground = true});
         }});
    bg->setObjectName("capBackground");
    P.background = bg;
    col->add(new KvSection(l.capBackground(), bg));

    // Entrance and word animation: rebuilt when the style's own value changes (their "From style" label).
    P.appear = nullptr;
    P.animation = nullptr;
    // Left empty here. refresh() finds this box by its object name to put the row in, so the name
    // below and the one looked up there must stay the same.
    auto* appearBox = new QWidget;
    new QVBoxLayout(appearBox);
    appearBox->layout()->setContentsMargins(0, 0, 0, 0);
    appearBox->setObjectName("capAppearBox");
    col->add(new KvSection(l.capAppear(), appearBox));
    // Same arrangement as the entrance box, and its name is looked up in refresh() too.
    auto* animBox = new QWidget;
    new QVBoxLayout(animBox);
    animBox->layout()->setContentsMargins(0, 0, 0, 0);
    animBox->setObjectName("edCapAnimBox");
    col->add(new KvSection(l.edCapAnim(), animBox));

    // Colours
    auto* hlBox = new QWidget;
    auto* hl = new QVBoxLayout(hlBox);
    hl->setContentsMargins(0, 0, 0, 0);
    P.highlight = new KvColorPicker({.value = 0xFFFFFFFF,
                                     .onChanged = [patch](Argb v) { patch({.highlightColor = v}, false); },
                                     .showAlpha = false,
                                     .onStart = start});
    P.highlight->setObjectName("edCapKeywordColor");
    hl->addWidget(P.highlight);
    P.highlightReset = toolPanelLink(l.edCapResetStyle(), [patch] { patch({.clearHighlight = true}); });
    hl->addWidget(P.highlightReset);
    col->add(new KvSection(l.edCapKeywordColor(), hlBox));
    auto* txBox = new QWidget;
    auto* tx = new QVBoxLayout(txBox);
    tx->setContentsMargins(0, 0, 0, 0);
    P.text = new KvColorPicker({.value = 0xFFFFFFFF,
                                .onChanged = [patch](Argb v) { patch({.textColor = v}, false); },
                                .showAlpha = true,
                                .onStart = start});
    P.text->setObjectName("edCapTextColor");
    tx->addWidget(P.text);
    P.textReset = toolPanelLink(l.edCapResetStyle(), [patch] { patch({.clearTextColor = true}); });
    tx->addWidget(P.textReset);
    col->add(new KvSection(l.edCapTextColor(), txBox));

    // Language
    P.langHolder = new QWidget;
    new QVBoxLayout(P.langHolder);
    P.langHolder->layout()->setContentsMargins(0, 0, 0, 0);
    P.langSection = col->add(new KvSection(l.edCapLang(), P.langHolder));

    // Splitting
    auto* split = new QWidget;
    auto* sl = new QVBoxLayout(split);
    sl->setContentsMargins(0, 0, 0, 0);
    sl->setSpacing(8);
    auto* mode = new KvChoiceRow<CaptionSplitMode>(
        {CaptionSplitMode::sentence, CaptionSplitMode::words}, CaptionSplitMode::sentence,
        {.label = [&l](const CaptionSplitMode& m) {
             return m == CaptionSplitMode::sentence ? l.capSplitSentence() : l.capSplitWords();
         },
         .onChanged = [patch](const CaptionSplitMode& m) { patch({.mode = m}); }});
    mode->setObjectName("capSplitMode");
    P.mode = mode;
    sl->addWidget(mode);
    // Five divisions between 1 and 6 give steps of one whole word. The character slider (16 to 44
    // in 28) and the word slider (2 to 14 in 12) follow the same rule, so a new range needs a new
    // number of divisions.
    P.wordsPerLine = new KvSlider({.value = 3, .min = 1, .max = 6, .label = l.captionsWordsPerLine(),
                                   .format = [](double v) -> std::optional<QString> { return intLabel(v); },
                                   .onChanged = [patch](double v) { patch({.wordsPerLine = std::llround(v)}, false); },
                                   .onStart = start,
                                   .divisions = 5});
    P.wordsPerLine->setObjectName("captionsWordsPerLine");
    sl->addWidget(P.wordsPerLine);
    P.sentenceBox = new QWidget;
    auto* sb = new QVBoxLayout(P.sentenceBox);
    sb->setContentsMargins(0, 0, 0, 0);
    sb->setSpacing(8);
    P.maxChars = new KvSlider({.value = 32, .min = 16, .max = 44, .label = l.capMaxChars(),
                               .format = [](double v) -> std::optional<QString> { return intLabel(v); },
                               .onChanged = [patch](double v) { patch({.maxChars = std::llround(v)}, false); },
                               .onStart = start,
                               .divisions = 28});
    P.maxChars->setObjectName("capMaxChars");
    sb->addWidget(P.maxChars);
    auto* lines = new KvChoiceRow<std::int64_t>(
        {1, 2, 3}, 2,
        {.label = [&l](const std::int64_t& n) { return QString::number(n) + " " + l.capMaxLines().toLower(); },
         .onChanged = [patch](const std::int64_t& n) { patch({.maxLines = n}); }});
    lines->setObjectName("capMaxLines");
    P.maxLines = lines;
    sb->addWidget(lines);
    P.maxWords = new KvSlider({.value = 7, .min = 2, .max = 14, .label = l.capMaxWords(),
                               .format = [](double v) -> std::optional<QString> { return intLabel(v); },
                               .onChanged = [patch](double v) { patch({.maxWords = std::llround(v)}, false); },
                               .onStart = start,
                               .divisions = 12});
    P.maxWords->setObjectName("capMaxWords");
    sb->addWidget(P.maxWords);
    // The slider works in seconds and the settings in milliseconds, so 0.8 is stored as 800.
    // refresh() divides by 1000 on the way back.
    P.minDur = new KvSlider({.value = 0.8, .min = 0.3, .max = 2, .label = l.capMinDur(),
                             .format = [](double v) -> std::optional<QString> { return secondsLabel(v); },
                             .onChanged = [patch](double v) { patch({.minDurationMs = std::llround(v * 1000)}, false); },
                             .onStart = start});
    P.minDur->setObjectName("capMinDur");
    sb->addWidget(P.minDur);
    // Starts at 2 seconds, where the slider for the shortest duration ends, so the two sliders
    // cannot set a longest duration below the shortest.
    P.maxDur = new KvSlider({.value = 5, .min = 2, .max = 8, .label = l.capMaxDur(),
                             .format = [](double v) -> std::optional<QString> { return secondsLabel(v); },
                             .onChanged = [patch](double v) { patch({.maxDurationMs = std::llround(v * 1000)}, false); },
                             .onStart = start});
    P.maxDur->setObjectName("capMaxDur");
    sb->addWidget(P.maxDur);
    sl->addWidget(P.sentenceBox);
    // Thirteen divisions between 0.2 and 1.5 give steps of 0.1 seconds, which matches the value as
    // stored in steps of 100 milliseconds.
    P.pause = new KvSlider({.value = 0.6, .min = 0.2, .max = 1.5, .label = l.capPause(),
                            .format = [](double v) -> std::optional<QString> { return secondsLabel(v); },
                            .onChanged = [patch](double v) { patch({.pauseMs = std::llround(v * 1000)}, false); },
                            .onStart = start,
                            .divisions = 13});
    P.pause->setObjectName("capPause");
    sl->addWidget(P.pause);
    P.resplit = toolPanelLink(l.capResplit(), [c] { c->resetCaptionSplits(); });
    P.resplit->setObjectName("capResplit");
    sl->addWidget(P.resplit);
    sl->addWidget(toolPanelNote(l.capEditHint()));
    // Shown with the section's title; refresh() writes the number of caption blocks into it.
    P.blocks = toolPanelNote(QString());
    P.blocks->setObjectName("capBlocks");
    col->add(new KvSection(l.capSplit(), split, P.blocks));

    // Export
    P.exportRow = new KvActionRow({KvAction{"subtitles", l.capExportSrt(), [this] { exportCaptions(CaptionFileFormat::srt); }},
                                   KvAction{"subtitles", l.capExportVtt(), [this] { exportCaptions(CaptionFileFormat::vtt); }}},
                                  false);
    P.exportRow->setObjectName("capExport");
    col->add(new KvSection(l.capExport(), P.exportRow));

    // Keywords
    auto* kw = new QWidget;
    auto* kl = new QVBoxLayout(kw);
    kl->setContentsMargins(0, 0, 0, 0);
    kl->setSpacing(8);
    P.kwNote = toolPanelNote(QString());
    kl->addWidget(P.kwNote);
    kl->addWidget(toolPanelNote(l.edCapWordHint()));
    P.wordBox = new QWidget;
    auto* wb = new QVBoxLayout(P.wordBox);
    wb->setContentsMargins(0, 0, 0, 0);
    wb->setSpacing(6);
    P.wordLabel = toolPanelNote(QString());
    wb->addWidget(P.wordLabel);
    // A plain pointer to the shared parts lets the word callbacks read the selected word at the
    // time they run, not the one selected when they were made.
    Parts* pp = parts_.get();
    P.wordColor = new KvColorPicker({.value = 0xFFFFFFFF,
                                     .onChanged = [c, pp](Argb v) {
                                         if (!pp->selectedWord) return;
                                         // The change is given as a function from the current word
                                         // to a new one, so other properties of the word are kept.
                                         // It passes false for history because the start of the
                                         // drag has already taken the checkpoint.
                                         c->updateCaptionWord(*pp->selectedWord, [v](const CaptionWordPtr& w) {
                                             return makeCaptionWord(w->copyWith({.color = v}));
                                         }, false);
                                     },
                                     .showAlpha = false,
                                     .onStart = start});
    P.wordColor->setObjectName("edCapWordColor");
    wb->addWidget(P.wordColor);
    P.wordSize = new KvSlider({.value = 1, .min = 0.5, .max = 2.0, .label = l.edCapWordSize(),
                               .format = [](double v) -> std::optional<QString> { return percentLabel(v); },
                               .onChanged = [c, pp](double v) {
                                   if (!pp->selectedWord) return;
                                   c->updateCaptionWord(*pp->selectedWord, [v](const CaptionWordPtr& w) {
                                       return makeCaptionWord(w->copyWith({.size = v}));
                                   }, false);
                               },
                               .onStart = start});
    P.wordSize->setObjectName("edCapWordSize");
    wb->addWidget(P.wordSize);
    // Clears the colour and puts the size back to 1.0 in one update, so both go back together.
    P.wordReset = toolPanelLink(l.edCapWordReset(), [c, pp] {
        if (!pp->selectedWord) return;
        c->updateCaptionWord(*pp->selectedWord, [](const CaptionWordPtr& w) {
            return makeCaptionWord(w->copyWith({.clearColor = true, .size = 1.0}));
        });
    });
    P.wordReset->setObjectName("edCapWordReset");
    wb->addWidget(P.wordReset);
    kl->addWidget(P.wordBox);
    P.chips = new KeywordChips({.onTap = [c](const KeywordChip& chip) { c->toggleCaptionKeyword(chip.index, chip.emphasised); },
                                .onLongPress = [this, pp](const KeywordChip& chip) {
                                    // A long press works as a switch: on another word it moves the
                                    // selection there, on the selected word it clears it. With
                                    // word 4 selected, pressing 4 again hides the colour and size
                                    // controls.
                                    pp->selectedWord = pp->selectedWord == chip.index ? std::nullopt
                                                                                      : std::optional<std::int64_t>(chip.index);
                                    refresh();
                                },
                                // From the keys the word's colour and size open with the focus in them.
                                .onMenu = [this, pp](const KeywordChip& chip) {
                                    // Unlike a long press this selects without toggling, since the
                                    // focus is about to move into the word's controls and they
                                    // have to be open.
                                    pp->selectedWord = chip.index;
                                    // Must run before the search for a focus target: it makes the
                                    // word's controls visible, and the loop accepts visible
                                    // widgets only.
                                    refresh();
                                    // The focus chain is a ring, so the walk ends when it comes
                                    // back to the box. The first enabled descendant that takes Tab
                                    // focus gets it.
                                    for (QWidget* w = pp->wordBox->nextInFocusChain(); w && w != pp->wordBox;
                                         w = w->nextInFocusChain())
                                        if (pp->wordBox->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) &&
                                            w->isVisible() && w->isEnabled()) {
                                            w->setFocus(Qt::TabFocusReason);
                                            break;
                                        }
                                }});
    kvCloseOnEscape(P.wordBox, [this, pp] {
        // Kept before the selection is cleared, because the focus goes back to this word's chip.
        // That happens after refresh(), which lays the chips out anew, so the position found is
        // the current one.
        const auto word = pp->selectedWord;
        pp->selectedWord.reset();
        refresh();
        if (word) pp->chips->focusWord(*word);
    });
    // The chips scroll in an area of their own with a limited height, so a long transcript does
    // not stretch the panel's column.
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMaximumHeight(int(KvScale::px(260)));
    scroll->setWidget(P.chips);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet("QScrollArea { background: transparent; }");
    kl->addWidget(scroll);
    P.keywords = col->add(new KvSection(l.captionsKeywords(), kw));
    P.keywords->setObjectName("captionsKeywords");

    // Comes last because refresh() uses the controls built above.
    followEditorPage(this, page, [this] { refresh(); });
}

// Replaces the caption settings inside whatever the edit settings are when the controller applies
// the function, so other settings are carried over as they stand.
void CaptionsPanel::set(const CaptionSettings& captions, bool history) {
    page_.controller().updateSettings(
        [captions](const EditSettings& s) { return s.copyWith({.captions = captions}); }, history);
}

namespace {

// Arguments by value: the panel may be gone when the dialog closes.
QCoro::Task<> saveCaptionsFor(QPointer<CaptionsPanel> self, ProjectPtr project, CaptionFileFormat format,
                              CaptionSaveDialog dialog) {
    const std::string fallback = L10n::of().projectUntitled().toStdString();
    try {
        // The task works on the project by reference across the suspension. The coroutine's own
        // ProjectPtr parameter keeps that object alive until the dialog is done.
        QCoro::Task<std::optional<std::string>> saving = saveCaptionFile(*project, format, fallback, self.data(), dialog);
        const std::optional<std::string> name = co_await std::move(saving);
        // Without a file name no message is shown. The panel is tested again here because it can
        // have been closed while the task was suspended.
        if (name && self) {
            showKvToast(self, L10n::of().capExportDone(QString::fromStdString(*name)), kvIcon("subtitles"));
        }
    } catch (...) {
        // Nobody awaits this task, so a failure is caught and logged here. The log entry is
        // written even when the panel is gone and no message can be shown.
        AppLog::write("caption export failed: " + AppLog::describe(std::current_exception()));
        if (self) showKvToast(self, L10n::of().capExportFail());
    }
}

}  // namespace

void CaptionsPanel::exportCaptions(CaptionFileFormat format) {
    const ProjectPtr p = page_.controller().project();
    // With no project or no words there is nothing to write, so no dialog opens.
    if (!p || p->captions().empty()) return;
    unawaited(saveCaptionsFor(QPointer<CaptionsPanel>(this), p, format, toolPanelDialogs().saveCaptions));
}

// Keeps the block editor in step with the selected caption word. A different word gets a new
// inspector, the same word just passes its changed block on, and with no block or in a wide layout
// the inspector is removed and the section hidden.
void CaptionsPanel::syncBlock() {
    Parts& P = *parts_;
    const auto s = page_.controller().state();
    // Wide layouts edit the block in the inspector column instead.
    const bool narrow = page_.model().compact() || page_.model().view().width < 1100;
    std::optional<CaptionLine> block;
    if (narrow && s && s->selectedCaption()) block = page_.controller().captionBlockAt(s->selectedCaption());
    // Depends on the block and not just on the selection: a selected word for which no block is
    // found counts as none. A block exists only if s does, so s can be dereferenced here.
    const std::optional<std::int64_t> word = block ? s->selectedCaption() : std::nullopt;
    if (word != P.blockWord) {
        // Deleted later and not at once, since this may be running as a result of an edit made in
        // that same inspector.
        if (P.block) P.block->deleteLater();
        P.block = nullptr;
        P.blockWord = word;
        if (block) {
            P.block = new CaptionInspector(page_, *block, P.blockHolder);
            P.block->setObjectName(QStringLiteral("cap%1").arg(*word));
            P.blockHolder->layout()->addWidget(P.block);
        }
    } else if (P.block && block) {
        // Keeping the widget matters while the user is editing in it: a new one would lose the
        // focus and the cursor position.
        P.block->setBlock(*block);
    }
    P.blockSection->setVisible(P.block != nullptr);
}

// Brings all controls in line with the editor state. Without a project it returns early and leaves
// them as they are. The order counts in places: rows are created before their selection is set,
// and an outdated selected word is dropped before it is used.
void CaptionsPanel::refresh() {
    const auto s = page_.controller().state();
    if (!s || !s->project()) return;
    const L10n& l = L10n::of();
    Parts& P = *parts_;
    EditorController* c = &page_.controller();
    const ProjectPtr& p = s->project();
    const CaptionSettings& cs = p->settings().captions();
    const CaptionWords& words = p->captions();
    const CaptionStylePtr style = cs.style();
    const bool hasWords = !words.empty();
    // The rows made below keep this callback long after refresh() has returned, so it captures no
    // local settings and reads the current ones at the time of the click.
    auto patch = [this, c](const CaptionSettings::Patch& pt) {
        if (c->project()) set(c->project()->settings().captions().copyWith(pt));
    };

    P.enabled->setValue(cs.enabled);
    P.empty->setVisible(!hasWords);
    {
        const auto& failures = page_.container().read(transcriptionFailuresProvider);
        const auto failure = failures.find(c->projectId());
        // The reason for a failed transcription is shown only while there are no words; once there
        // are captions it no longer matters.
        const bool showFailure = !hasWords && failure != failures.end();
        if (showFailure) P.failed->setText(transcriptionFailureNote(failure->second, l));
        P.failed->setVisible(showFailure);
    }
    syncBlock();
    P.styles->setStyleId(cs.styleId);
    rowOf<CaptionPosition>(P.position)->setSelected(cs.position);
    P.y->setValue(captionShownY(cs));
    // Clamps what the slider shows; the stored setting is not changed here, so a project with a
    // scale of 2 shows 160 % and keeps its 2.
    P.size->setValue(std::clamp(cs.scale, 0.6, 1.6));
    P.stroke->setValue(captionShownStroke(cs, *style));
    // The reset links are visible just while the project overrides the style, here and for the two
    // colours below.
    P.strokeReset->setVisible(cs.strokeWidth.has_value());
    rowOf<CaptionBgChoice>(P.background)->setSelected(captionBgChoice(cs.background));

    // The unset choice names the style's own value, so the rows follow the style.
    if (!P.appear || P.shownAppearStyle != style->appear) {
        if (P.appear) P.appear->deleteLater();
        // A copy for the label below, which is asked for later than this call and must still name
        // the value the row was built for.
        const CaptionAppear own = style->appear;
        auto* row = new KvChoiceRow<std::optional<CaptionAppear>>(
            {std::nullopt, CaptionAppear::none, CaptionAppear::pop, CaptionAppear::fade, CaptionAppear::slide,
             CaptionAppear::typewriter, CaptionAppear::words},
            cs.appear,
            {.label = [&l, own](const std::optional<CaptionAppear>& a) {
                 // The unset choice has the style's value in brackets, so the user can see what
                 // following the style leads to.
                 return a ? appearLabel(l, *a) : l.edCapAnimStyle() + " (" + appearLabel(l, own) + ")";
             },
             .onChanged = [patch](const std::optional<CaptionAppear>& a) {
                 if (a)
                     patch({.appear = *a});
                 else
                     patch({.clearAppear = true});
             }});
        row->setObjectName("capAppear");
        findChild<QWidget*>("capAppearBox")->layout()->addWidget(row);
        P.appear = row;
        // Remembered so that the next refresh keeps the row as long as the style's value is the
        // same.
        P.shownAppearStyle = own;
    }
    // Outside the block above, because the choice can change while the style and therefore the row
    // stay the same.
    rowOf<std::optional<CaptionAppear>>(P.appear)->setSelected(cs.appear);
    if (!P.animation || P.shownAnimStyle != style->animation) {
        if (P.animation) P.animation->deleteLater();
        const CaptionAnimation own = style->animation;
        auto* row = new KvChoiceRow<std::optional<CaptionAnimation>>(
            {std::nullopt, CaptionAnimation::none, CaptionAnimation::pop, CaptionAnimation::karaoke,
             CaptionAnimation::bounce, CaptionAnimation::typewriter, CaptionAnimation::box, CaptionAnimation::underline,
             CaptionAnimation::dim, CaptionAnimation::marker, CaptionAnimation::glow},
            cs.animation,
            {.label = [&l, own](const std::optional<CaptionAnimation>& a) {
                 return a ? animLabel(l, *a) : l.edCapAnimStyle() + " (" + animLabel(l, own) + ")";
             },
             .onChanged = [patch](const std::optional<CaptionAnimation>& a) {
                 if (a)
                     patch({.animation = *a});
                 else
                     patch({.clearAnimation = true});
             }});
        row->setObjectName("edCapAnim");
        findChild<QWidget*>("edCapAnimBox")->layout()->addWidget(row);
        P.animation = row;
        P.shownAnimStyle = own;
    }
    rowOf<std::optional<CaptionAnimation>>(P.animation)->setSelected(cs.animation);

    // Shows the style's colour when the project has none of its own, without storing it, so a
    // later change of style still takes effect.
    P.highlight->setValue(cs.highlightColor.value_or(style->highlightColor));
    P.highlightReset->setVisible(cs.highlightColor.has_value());
    P.text->setValue(cs.textColor.value_or(style->textColor));
    P.textReset->setVisible(cs.textColor.has_value());

    const std::vector<std::string> langs = captionLanguages(words);
    P.langSection->setVisible(langs.size() >= 2);
    // Built anew when the list of languages differs from the last one. With fewer than two
    // languages the old row is left in its hidden section.
    if (langs.size() >= 2 && (langs != P.langs || !P.lang)) {
        if (P.lang) P.lang->deleteLater();
        // The empty first value stands for all languages and is stored by clearing the setting.
        std::vector<std::optional<std::string>> values{std::nullopt};
        for (const auto& t : langs) values.emplace_back(t);
        auto* row = new KvChoiceRow<std::optional<std::string>>(
            values, cs.lang,
            {.label = [&l](const std::optional<std::string>& t) {
                 return t ? langFull(QString::fromStdString(*t)) : l.edCapLangAll();
             },
             .onChanged = [patch](const std::optional<std::string>& t) {
                 if (t)
                     patch({.lang = *t});
                 else
                     patch({.clearLang = true});
             }});
        row->setObjectName("edCapLang");
        P.langHolder->layout()->addWidget(row);
        P.lang = row;
        P.langs = langs;
    }
    // The row may not exist yet, as a transcript in a single language does not create one.
    if (P.lang) rowOf<std::optional<std::string>>(P.lang)->setSelected(cs.lang);

    rowOf<CaptionSplitMode>(P.mode)->setSelected(cs.mode);
    // The two ways of splitting have different controls: words per line for one, the box with
    // length and duration limits for the other. The pause slider is shown for both.
    const bool words_ = cs.mode == CaptionSplitMode::words;
    P.wordsPerLine->setVisible(words_);
    P.sentenceBox->setVisible(!words_);
    P.wordsPerLine->setValue(std::clamp<double>(double(cs.wordsPerLine), 1, 6));
    P.maxChars->setValue(std::clamp<double>(double(cs.maxChars), 16, 44));
    rowOf<std::int64_t>(P.maxLines)->setSelected(std::clamp<std::int64_t>(cs.maxLines, 1, 3));
    P.maxWords->setValue(std::clamp<double>(double(cs.maxWords), 2, 14));
    // Back from milliseconds to seconds, so 800 becomes 0.8, and limited to the slider's own
    // range.
    P.minDur->setValue(std::clamp(double(cs.minDurationMs) / 1000.0, 0.3, 2.0));
    P.maxDur->setValue(std::clamp(double(cs.maxDurationMs) / 1000.0, 2.0, 8.0));
    P.pause->setValue(std::clamp(double(cs.pauseMs) / 1000.0, 0.2, 1.5));
    P.resplit->setVisible(captionHasManualSplits(words));
    P.exportRow->setEnabled(hasWords);

    // Keywords
    P.keywords->setVisible(hasWords);
    if (hasWords) {
        const CaptionStylePtr eff = cs.effectiveStyle(std::nullopt);
        P.kwNote->setText(eff->autoKeywords ? l.captionsKeywordsAuto() : l.captionsKeywordsHint());
        // The words can have become fewer since the selection was made. With 5 words the last
        // valid index is 4, so 5 is dropped already. This has to come before the box is shown and
        // the word is read below.
        if (P.selectedWord && *P.selectedWord >= std::int64_t(words.size())) P.selectedWord.reset();
        P.wordBox->setVisible(P.selectedWord.has_value());
        if (P.selectedWord) {
            const CaptionWord& w = *words[std::size_t(*P.selectedWord)];
            P.wordLabel->setText(l.edCapWord(QString::fromStdString(w.text)));
            // A word without a colour of its own shows the text colour.
            P.wordColor->setValue(w.color.value_or(eff->textColor));
            P.wordSize->setValue(keywordSliderSize(w.size));
        }
        const auto blocks = keywordRows(words, cs, &P.flagsMemo);
        // keywordRows() returns a row per caption block, so the number of rows is the number of
        // blocks shown next to the section's title.
        P.blocks->setText(l.capBlocks(int(blocks.size())));
        P.chips->setRows(blocks, P.selectedWord, eff->highlightColor, KvColors::text().rgba());
    } else {
        // Clears the count, which would otherwise still show the blocks of the words that were
        // there before.
        P.blocks->setText(QString());
    }
}

}  // namespace tessaro
