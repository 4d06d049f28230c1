/*
 * Offers font families in a searchable grid where each tile is drawn in its own face. FontPicker
 * holds the category and the query; a change to either, or new options, runs apply(), which passes
 * the resulting families to FontGrid. The grid paints from a cache of tile pictures, filled on
 * demand by painting and in advance by a timer for tiles near the view. A tap is only reported
 * outwards, and the highlight moves when the owner hands the new family back through setInputs().
 */
#include "features/editor/presentation/panels/font_picker.h"

#include "core/ui/kv_press_proxy.h"
#include "core/theme/kv_colors.h"
#include "core/theme/kv_fonts.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/theme/kv_theme.h"
#include "core/ui/kv_choice_row.h"
#include "core/ui/kv_paint.h"
#include "core/ui/panel_controls.h"
#include "l10n/l10n.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace tessaro {
namespace font_picker_impl {
namespace {

QString categoryLabel(FontCategory c, const L10n& l) {
    switch (c) {
        case FontCategory::all: return l.fontAll();
        case FontCategory::sans: return l.fontSans();
        case FontCategory::serif: return l.fontSerif();
        case FontCategory::display: return l.fontDisplay();
        case FontCategory::script: return l.fontScript();
        case FontCategory::mono: return l.fontMono();
    }
    // Reached only by a value outside the enum; the switch has no default, so a compiler can point
    // out a new category that lacks a label.
    return l.fontAll();
}

constexpr double kTilePad = 12;

// The Qt family that draws `family`: the shipped face of weight 400, else a
// registered family named after it ("Big Shoulders Display Thin" is how one
// package names its regular file), else the name itself.
QString drawnFamily(const QString& family) {
    // One cache serves all grids for the whole run. It has no lock, so this may be called from the
    // painting thread only.
    static QHash<QString, QString> cache;
    auto it = cache.find(family);
    if (it != cache.end()) return *it;
    QString out = KvFonts::familyFor(family, 400);
    if (!QFontDatabase::hasFamily(out)) {
        for (const QString& f : QFontDatabase::families()) {
            // The added space asks for a whole word: without it "Inter" would also accept a family
            // called "Internal".
            if (f.startsWith(family + " ")) {
                out = f;
                break;
            }
        }
    }
    // A family not loaded yet (a project font on its way) is looked up again next time.
    if (QFontDatabase::hasFamily(out)) cache.insert(family, out);
    return out;
}

}  // namespace
}  // namespace font_picker_impl

// Draws a tile from its arguments plus the current theme and scale. pictureKey() has to cover
// those outside influences, or cached tiles would keep an old look.
void paintFontTile(QPainter& p, const QRectF& r, const std::string& family, const QString& sample, bool selected) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const double radius = KvScale::px(12);
    // A one-pixel pen is centred on its path, so half a pixel of inset keeps the outline inside r
    // and sharp.
    const QRectF box = r.adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(selected ? QColor(Qt::white) : KvColors::stroke(), 1));
    p.setBrush(selected ? QColor(Qt::white) : KvColors::surfaceHigh());
    p.drawRoundedRect(box, radius, radius);

    const QString fam = QString::fromStdString(family);
    QFont sampleFont(font_picker_impl::drawnFamily(fam));
    // QFont accepts only pixel sizes above zero, hence the lower limit of 1 after rounding.
    sampleFont.setPixelSize(std::max(1, int(std::lround(KvScale::fontPx(19)))));
    const QFontMetricsF sm(sampleFont);
    const KvTextStyle cap = KvText::caption().withColor(selected ? QColor::fromRgba(0xFF555555) : KvColors::textMuted());
    const QFont capFont = cap.font();
    const QFontMetricsF cm(capFont);
    // The sample's line height comes from the nominal size, not from the face's own metrics, so
    // samples and captions line up across tiles. A font size of 19 px gives 21.85.
    const double sampleH = KvScale::fontPx(19) * 1.15;
    const double gap = KvScale::px(3);
    const double total = sampleH + gap + cm.height();
    const double x = r.left() + KvScale::px(font_picker_impl::kTilePad);
    const double w = std::max(0.0, r.width() - 2 * KvScale::px(font_picker_impl::kTilePad));
    double y = r.top() + (r.height() - total) / 2;
    p.setFont(sampleFont);
    p.setPen(selected ? QColor(Qt::black) : KvColors::text());
    const QString line = sm.elidedText(sample, Qt::ElideRight, w);
    p.drawText(QRectF(x, y, w, sampleH), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
    y += sampleH + gap;
    p.setFont(capFont);
    p.setPen(cap.color);
    p.drawText(QRectF(x, y, w, cm.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               cm.elidedText(fam, Qt::ElideRight, w));
    p.restore();
}

// ---- FontGrid ----

FontGrid::FontGrid(std::function<void(const std::string&)> onTap, QWidget* parent)
    : QAbstractScrollArea(parent), onTap_(std::move(onTap)) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With tracking on, moves arrive without a pressed button, which the hand cursor in
    // mouseMoveEvent() needs.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setFixedHeight(KvScale::ipx(FontGridMetrics::boxHeight));
    // Every family is an item, in view or not; the arrows scroll the one they reach into view.
    kvMakeItems(this, {.items =
                           [this] {
                               std::vector<KvAccessItem> out;
                               // tileRect() counts from the top of the content, while items are
                               // placed within the widget. Scrolled by 150, a tile at 200 lies at
                               // 50 below the viewport's top.
                               const QPointF at = QPointF(viewport()->pos()) - QPointF(0, verticalScrollBar()->value());
                               for (int i = 0; i < int(families_.size()); ++i)
                                   out.push_back({.name = QString::fromStdString(families_[std::size_t(i)]),
                                                  .rect = tileRect(i).translated(at),
                                                  .selected = families_[std::size_t(i)] == current_});
                               return out;
                           },
                       .activate =
                           [this](int i) {
                               // A copy of the callback is called, so the function object itself
                               // outlasts whatever the tap sets off.
                               if (auto fn = onTap_) fn(families_[std::size_t(i)]);
                           },
                       .reveal =
                           [this](int i) {
                               const QRectF r = tileRect(i);
                               auto* bar = verticalScrollBar();
                               // Scrolls no further than needed, and rounds outwards so that no
                               // edge of the tile is cut. In a view 200 high at position 0, a tile
                               // from 300 to 356 moves the bar to 156.
                               if (r.top() < bar->value()) bar->setValue(int(std::floor(r.top())));
                               else if (r.bottom() > bar->value() + viewport()->height())
                                   bar->setValue(int(std::ceil(r.bottom())) - viewport()->height());
                           }});
}

QSize FontGrid::sizeHint() const { return {KvScale::ipx(300), KvScale::ipx(FontGridMetrics::boxHeight)}; }

// Worked out from the present width on each call, so it can't go stale. The values are in logical
// units, and callers turn them into pixels with KvScale::px().
FontGridMetrics FontGrid::metrics() const { return fontGridFor(KvScale::toLogical(viewport()->width())); }

void FontGrid::setFamilies(std::vector<std::string> families, std::string current, QString sample) {
    // The sample text is not part of the picture key, so a new one has to empty the cache. A
    // different list of families alone keeps it, and typing in the search reuses tiles already
    // drawn. The comparison must come before the moves below.
    if (sample != sample_ || current != current_) pictures_.clear();
    families_ = std::move(families);
    current_ = std::move(current);
    sample_ = std::move(sample);
    relayout();
    viewport()->update();
}

void FontGrid::relayout() {
    const auto m = metrics();
    const int content = int(std::ceil(KvScale::px(m.contentHeight(int(families_.size())))));
    // Content 500 high in a view of 180 scrolls from 0 to 320, and content that fits does not
    // scroll. Qt pulls the current value into the new range, so a shorter list can't leave the
    // view beyond its end.
    verticalScrollBar()->setRange(0, std::max(0, content - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(KvScale::ipx(m.rowStride()));
}

// Gives the tile's place in pixels from the top of the content, before scrolling. With three
// columns, tile 7 is in row 2 and column 1, both counted from 0. The division needs at least one
// column.
QRectF FontGrid::tileRect(int i) const {
    const auto m = metrics();
    const int row = i / m.columns, colI = i % m.columns;
    return QRectF(KvScale::px(colI * (m.tileWidth + FontGridMetrics::gap)), KvScale::px(row * m.rowStride()),
                  KvScale::px(m.tileWidth), KvScale::px(FontGridMetrics::tileHeight));
}

// Takes a viewport position and adds the scroll offset to compare it with tileRect(). The gaps
// between tiles and the space after the last one give -1.
int FontGrid::tileAt(QPoint pos) const {
    const QPointF c(pos.x(), pos.y() + verticalScrollBar()->value());
    for (int i = 0; i < int(families_.size()); ++i) {
        if (tileRect(i).contains(c)) return i;
    }
    return -1;
}

// Lists only tiles that touch the viewport, in viewport coordinates and keyed by family.
QMap<QString, QRect> FontGrid::keyedRects() const {
    QMap<QString, QRect> out;
    const int top = verticalScrollBar()->value();
    for (int i = 0; i < int(families_.size()); ++i) {
        const QRect r = tileRect(i).translated(0, -top).toAlignedRect();
        if (r.intersects(viewport()->rect())) out.insert("font-" + QString::fromStdString(families_[i]), r);
    }
    return out;
}

std::vector<KvPiece> FontGrid::actingPieces() const {
    auto out = kvPiecesOf(keyedRects());
    // keyedRects() counts from the viewport; the shift makes the pieces count from the grid
    // itself.
    for (KvPiece& p : out) p.rect.translate(viewport()->pos());
    return out;
}

// Rounded once for all tiles, so painting and prefetching ask the cache for the same size.
QSize FontGrid::tilePixels() const {
    const auto m = metrics();
    return QSize(int(std::lround(KvScale::px(m.tileWidth))), int(std::lround(KvScale::px(FontGridMetrics::tileHeight))));
}

// Covers what may change while pictures are kept: size, selection, surface colour and font scale.
// QChar(1) separates the family name from the digits that follow, as names may end in digits
// themselves.
QString FontGrid::pictureKey(int i, QSize size) const {
    const bool selected = families_[i] == current_;
    return QString::fromStdString(families_[i]) + QChar(1) + QString::number(size.width()) + "x" +
           QString::number(size.height()) + (selected ? "s" : "") +
           QString::number(KvColors::surfaceHigh().rgba(), 16) + QString::number(KvScale::fontPx(19));
}

// The reference points into the cache and is good only until the cache changes, so callers use it
// at once.
const QPixmap& FontGrid::pictureOf(int i, QSize size) {
    const QString key = pictureKey(i, size);
    auto it = pictures_.find(key);
    if (it != pictures_.end()) return *it;
    const qreal dpr = devicePixelRatioF();
    // At a pixel ratio of 2, a tile of 150 x 56 gets 300 x 112 real pixels but is still drawn at
    // 150 x 56, which keeps text sharp.
    QPixmap pm(size * dpr);
    pm.setDevicePixelRatio(dpr);
    // A new pixmap has undefined content, and the rounded corners leave some of it uncovered.
    pm.fill(Qt::transparent);
    {
        // The painter ends with this block, so none is active on the pixmap when it is stored.
        QPainter p(&pm);
        paintFontTile(p, QRectF(QPointF(0, 0), QSizeF(size)), families_[i], sample_, families_[i] == current_);
    }
    return *pictures_.insert(key, pm);
}

// Draws at most one tile per turn of the event loop, so input and painting get their turn in
// between. The flag keeps a single timer pending however often painting asks, and the chain ends
// when prefetchOne() finds nothing to draw.
void FontGrid::schedulePrefetch() {
    if (prefetchPending_) return;
    prefetchPending_ = true;
    QTimer::singleShot(0, this, [this] {
        prefetchPending_ = false;
        if (prefetchOne()) schedulePrefetch();
    });
}

bool FontGrid::prefetchOne() {
    const int top = verticalScrollBar()->value();
    const int h = viewport()->height();
    const QSize size = tilePixels();
    for (int i = 0; i < int(families_.size()); ++i) {
        const QRectF r = tileRect(i).translated(0, -top);
        // Looks one view height beyond the view on either side: with h = 300, tiles lying wholly
        // above -300 or below 600 are skipped.
        if (r.bottom() < -h || r.top() > 2 * h) continue;
        if (pictures_.contains(pictureKey(i, size))) continue;
        pictureOf(i, size);
        return true;
    }
    return false;
}

void FontGrid::paintVisible(QPainter& p) {
    const int top = verticalScrollBar()->value();
    const QRect view = viewport()->rect();
    const QSize size = tilePixels();
    for (int i = 0; i < int(families_.size()); ++i) {
        const QRectF r = tileRect(i).translated(0, -top);
        if (r.bottom() < view.top()) continue;
        // Tiles run row by row, so the first one below the view ends the search.
        if (r.top() > view.bottom()) break;
        p.save();
        if (i == pressed_) {
            // Pressed tiles shrink a little, as pressables do.
            p.translate(r.center());
            p.scale(0.94, 0.94);
            p.translate(-r.center());
        }
        p.drawPixmap(r.topLeft().toPoint(), pictureOf(i, size));
        p.restore();
    }
    // Visible tiles have been drawn by now, so the timer is left with the neighbours.
    schedulePrefetch();
}

void FontGrid::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    paintVisible(p);
}

void FontGrid::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    // The tile size follows the width and is part of the key, so pictures of the old size would
    // mostly lie unused.
    pictures_.clear();
    relayout();
}

void FontGrid::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    // Remembers the tile under the press, or -1 for a gap; the release compares against it.
    pressed_ = tileAt(e->position().toPoint());
    viewport()->update();
}

void FontGrid::mouseReleaseEvent(QMouseEvent* e) {
    const int was = pressed_;
    // Cleared before the checks, so the tile returns to full size even when the release doesn't
    // count as a tap.
    pressed_ = -1;
    viewport()->update();
    // A tap needs press and release on the same tile, so sliding off it before letting go cancels.
    if (e->button() != Qt::LeftButton || was < 0 || tileAt(e->position().toPoint()) != was) return;
    // A tap only reports; the owner passes the new family back in.
    if (onTap_) onTap_(families_[was]);
}

void FontGrid::mouseMoveEvent(QMouseEvent* e) {
    const int h = tileAt(e->position().toPoint());
    if (h != hover_) {
        hover_ = h;
        viewport()->setCursor(h >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
}

// Forgetting the tile makes a return to the same one count as a change, which sets the cursor
// again.
void FontGrid::leaveEvent(QEvent*) { hover_ = -1; }

// ---- FontPicker ----

FontPicker::FontPicker(Options o, QWidget* parent) : QWidget(parent), o_(std::move(o)) {
    const L10n& l10n = L10n::of();
    // The fonts are loaded before apply() at the end fills the grid, so the tiles can find their
    // faces.
    KvFonts::ensureLoaded();
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(KvScale::ipx(8));
    search_ = new KvSearchField(l10n.fontSearch(), [this](const QString& q) { setQuery(q); }, this);
    search_->setObjectName("font-search");
    col->addWidget(search_);
    std::vector<FontCategory> cats(kFontCategories.begin(), kFontCategories.end());
    auto* row = new KvChoiceRow<FontCategory>(
        cats, category_,
        {.label = [](const FontCategory& c) { return font_picker_impl::categoryLabel(c, L10n::of()); },
         .onChanged = [this](const FontCategory& c) { setCategory(c); }},
        this);
    row_ = row;
    col->addWidget(row);
    grid_ = new FontGrid([this](const std::string& f) {
        // o_ is read at the time of the tap, so a callback replaced through setInputs() takes
        // effect without a new grid.
        if (o_.onChanged) o_.onChanged(f);
    }, this);
    grid_->setObjectName("font-grid");
    col->addWidget(grid_);
    apply();
}

// Replaces the options as a whole, the callback included. Category and query belong to the picker
// and survive.
void FontPicker::setInputs(Options o) {
    o_ = std::move(o);
    apply();
}

void FontPicker::setCategory(FontCategory c) {
    // category_ is stored before the row is told, so if the row reported the same value back, this
    // check would end the round.
    if (c == category_) return;
    category_ = c;
    static_cast<KvChoiceRow<FontCategory>*>(row_)->setSelected(c);
    apply();
}

void FontPicker::setQuery(const QString& q) {
    if (q == query_) return;
    query_ = q;
    apply();
}

// The candidates come from the families and the brand font, and category and query then narrow
// them. It needs grid_, so the constructor calls it last.
void FontPicker::apply() {
    const auto shown = shownFamilies(fontCandidates(o_.families, o_.brandFont), category_, query_);
    grid_->setFamilies(shown, o_.current, fontSampleText(o_.sample));
}

}  // namespace tessaro
