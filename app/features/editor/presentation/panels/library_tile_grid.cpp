/*
 * Lays out, paints and drives a grid of library tiles inside a single widget. The geometry helpers
 * turn an index into a rectangle and a point back into an index, and painting, hit testing, focus
 * scrolling and accessibility share them. Tiles at rest come from a pixmap cache that is filled
 * over several frames, while the hovered, pressed or dragged tile is painted directly. A press
 * records a tile, and then either a move turns it into a drag session or the release activates it.
 * Hover, press, focus and drag are indices into the current items, with -1 for none, so setItems
 * must reset or clamp them.
 */
#include "features/editor/presentation/panels/library_tile_grid.h"

#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_theme.h"
#include "core/ui/haptics.h"
#include "core/ui/kv_icons.h"
#include "core/ui/panel_layout.h"
#include "core/ui/kv_tile.h"
#include "core/ui/library_draggable.h"
#include "toolkit/input/drag_session.h"

#include <QAccessible>
#include <QCache>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QScrollArea>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace tessaro {
namespace library_tile_grid_impl {
namespace {

// Idle pictures drawn in one frame before the rest wait for the next ones: a cold grid
// shows its boxes in its first frame and fills them in over the next few instead of
// stalling the first.
constexpr qint64 kDrawBudgetNs = 3'000'000;
// The hover ticker's period, about 30 steps a second. A step whose shown time has not changed
// repaints nothing.
constexpr int kTickMs = 33;
constexpr int kFrameMs = 16;  // the missing pictures come one frame later

// One cache for every grid in the process. Entries cost their size in bytes, so a 200 x 200 pixel
// picture counts 160,000 and about 314 of them fit before QCache drops the least recently used.
QCache<QString, QPixmap>& pictureCache() {
    static QCache<QString, QPixmap> cache(48 * 1024 * 1024);  // bytes
    return cache;
}

// Whatever changes a tile's pixels has to be part of this key, because a kept picture is never
// compared with its source again. A theme or scale change simply leads to new keys, and the old
// entries stay until they are pushed out or the cache is cleared.
QString pictureKey(const QString& key, QSize px, double dpr) {
    return key + QLatin1Char('|') + QString::number(px.width()) + QLatin1Char('x') + QString::number(px.height()) +
           QLatin1Char('@') + QString::number(dpr) + QLatin1Char('|') + QString::number(KvScale::factor()) +
           // The colours the tile is painted with, dark or light, forced dark or not.
           QLatin1Char('|') + QString::number(KvColors::surfaceHigh().rgba(), 16) + QLatin1Char('|') +
           QString::number(KvColors::text().rgba(), 16) + QLatin1Char('|') + QString::number(KvColors::stroke().rgba(), 16);
}

}  // namespace
}  // namespace library_tile_grid_impl

using namespace library_tile_grid_impl;

// The height depends on the width through the column count, so the size policy makes layouts ask
// heightForWidth.
LibraryTileGrid::LibraryTileGrid(Options o, QWidget* parent) : QWidget(parent), o_(std::move(o)) {
    QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    // Without tracking, move events arrive only while a button is held, and hover is driven by
    // mouseMoveEvent.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    kvEnsureAccessibility();
    // With this attribute Qt repaints the whole widget on enter and leave. setHover updates just
    // the two tiles concerned.
    setAttribute(Qt::WA_Hover, false);
}

// A drag session can outlive the grid that started it, so it is cancelled here. The notifier is a
// raw pointer the grid does not delete, and it must still exist at this point.
LibraryTileGrid::~LibraryTileGrid() {
    if (dragging_ >= 0) {
        if (auto* s = tk::input::DragSession::current()) s->cancel();
        if (o_.dropValid) o_.dropValid->setState(std::nullopt);
    }
}

// Affects all grids, since they share the cache. Their next paint starts again from boxes and
// refills.
void LibraryTileGrid::clearPictureCache() { pictureCache().clear(); }

void LibraryTileGrid::setItems(std::vector<LibraryTileItem> items) {
    // Ends the drag while the old items are still in place, because dragging_ is an index into
    // them. No drop is delivered.
    if (dragging_ >= 0) endDrag(std::nullopt);
    items_ = std::move(items);
    prepared_.assign(items_.size(), false);
    // Items without a prepare function count as prepared from the start, so their pictures never
    // wait for prepareNext.
    for (std::size_t i = 0; i < items_.size(); ++i) prepared_[i] = !items_[i].art.prepare;
    // These indices belong to the old list. Clearing pressed_ also means that a button still held
    // down activates nothing on release, and hover returns with the next mouse move.
    hover_ = pressed_ = -1;
    tick_.cancel();
    // Focus keeps its position where it can: index 9 becomes 4 in a list of five, and -1 becomes 0
    // as soon as there are items.
    focus_ = items_.empty() ? -1 : std::clamp(focus_, 0, int(items_.size()) - 1);
    updateGeometry();
    update();
}

// No cached picture needs dropping, since the selection is part of the key and the repaint looks
// up the other picture. An unknown index or an unchanged value does nothing.
void LibraryTileGrid::setSelected(int index, bool selected) {
    if (index < 0 || index >= int(items_.size()) || items_[std::size_t(index)].selected == selected) return;
    items_[std::size_t(index)].selected = selected;
    updateTile(index);
}

// A linear search in which the first of several equal names wins. Returns -1 when there is none.
int LibraryTileGrid::indexOf(const QString& name) const {
    for (int i = 0; i < int(items_.size()); ++i)
        if (items_[std::size_t(i)].name == name) return i;
    return -1;
}

// ---- layout ----

int LibraryTileGrid::columns() const {
    // The layout works in logical units, hence the conversion from widget pixels. At least one
    // column is returned, since tileRectAt divides by this number.
    return std::max(1, gridLayout(KvScale::toLogical(width()), int(items_.size()), o_.minTileWidth, o_.gap,
                                  o_.maxColumns)
                           .columns);
}

double LibraryTileGrid::tileWidth() const {
    return gridLayout(KvScale::toLogical(width()), int(items_.size()), o_.minTileWidth, o_.gap, o_.maxColumns)
        .tileWidth;
}

// Gaps lie only between rows: three rows of 100 with a gap of 8 make 3 * 100 + 2 * 8 = 316 logical
// units. The scaled result is rounded up so the last row is not cut, and an empty grid takes no
// height.
int LibraryTileGrid::heightForWidth(int w) const {
    const auto g = gridLayout(KvScale::toLogical(w), int(items_.size()), o_.minTileWidth, o_.gap, o_.maxColumns);
    if (g.rows <= 0) return 0;
    return int(std::ceil(KvScale::px(g.rows * KvTilePainter::height(g.tileWidth) + (g.rows - 1) * o_.gap)));
}

// Room for three tiles of the minimum width and the two gaps between them, 3 * 72 + 2 * 8 = 232
// logical units with the default options.
QSize LibraryTileGrid::sizeHint() const {
    const int w = KvScale::ipx(3 * o_.minTileWidth + 2 * o_.gap);
    return {w, heightForWidth(w)};
}

// Tiles run row by row: with 4 columns, tile 6 sits in column 2 of row 1. The index is not
// checked, so callers pass a valid one. The result is in widget pixels.
QRectF LibraryTileGrid::tileRectAt(int i) const {
    const int cols = columns();
    const double tw = tileWidth();
    const double th = KvTilePainter::height(tw);
    return QRectF(KvScale::px((i % cols) * (tw + o_.gap)), KvScale::px((i / cols) * (th + o_.gap)), KvScale::px(tw),
                  KvScale::px(th));
}

// The inverse of tileRectAt. Negative positions are turned away first because the cast to int
// rounds towards zero and would put x = -3 in column 0.
int LibraryTileGrid::tileAt(QPointF pos) const {
    if (items_.empty() || pos.x() < 0 || pos.y() < 0) return -1;
    const double tw = tileWidth();
    const int cols = columns();
    const int c = int(pos.x() / KvScale::px(tw + o_.gap));
    const int r = int(pos.y() / KvScale::px(KvTilePainter::height(tw) + o_.gap));
    const int i = r * cols + c;
    // The strip right of the last column gives c >= cols. With 4 columns, c = 4 in row 0 would
    // compute index 4, which is the first tile of the next row.
    if (c >= cols || i >= int(items_.size())) return -1;
    return tileRectAt(i).contains(pos) ? i : -1;  // the gaps belong to no tile
}

// False for every tile when the grid has no preview callback. The index may be -1, as it is after
// a press between tiles.
bool LibraryTileGrid::onEye(int i, QPointF pos) const {
    if (!o_.onPreview || i < 0) return false;
    return KvTilePainter::eyeRect(tileRectAt(i).topLeft(), tileWidth()).contains(pos);
}

QRect LibraryTileGrid::tileRect(const QString& name) const {
    const int i = indexOf(name);
    return i < 0 ? QRect() : tileRectAt(i).toAlignedRect();
}

QMap<QString, QRect> LibraryTileGrid::keyedRects() const {
    QMap<QString, QRect> out;
    for (int i = 0; i < int(items_.size()); ++i) out.insert(items_[std::size_t(i)].name, tileRectAt(i).toAlignedRect());
    if (hover_ >= 0 && o_.onPreview)
        out.insert(QStringLiteral("tile-preview"),
                   KvTilePainter::eyeRect(tileRectAt(hover_).topLeft(), tileWidth()).toAlignedRect());
    return out;
}

// Takes any index, -1 included, so callers can pass a former hover, press or focus without
// checking it.
void LibraryTileGrid::updateTile(int i) {
    if (i < 0 || i >= int(items_.size())) return;
    // The focus ring and the pressed scale stay within a few pixels of the tile.
    const int m = KvScale::ipx(4);
    update(tileRectAt(i).toAlignedRect().adjusted(-m, -m, m, m));
}

void LibraryTileGrid::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // A new width can change the columns and with them the height needed. Asking for a new layout
    // only when the height differs lets the exchange end once the size fits.
    if (heightForWidth(width()) != height()) updateGeometry();
}

// ---- painting ----

std::optional<std::int64_t> LibraryTileGrid::hoveredTime() const {
    if (hover_ < 0) return std::nullopt;
    const auto& art = items_[std::size_t(hover_)].art;
    return art.timeAt ? shown_ : art.idleTime;
}

void LibraryTileGrid::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double tw = tileWidth();
    QElapsedTimer spent;
    spent.start();
    pendingCount_ = 0;
    waitingPrepare_ = -1;
    for (int i = 0; i < int(items_.size()); ++i) {
        const QRectF rect = tileRectAt(i);
        // The margin of 8 pixels brings in tiles that lie just outside the dirty area but whose
        // focus ring reaches into it.
        if (!rect.adjusted(-8, -8, 8, 8).intersects(QRectF(e->rect()))) continue;
        const LibraryTileItem& item = items_[std::size_t(i)];
        // Hovered, pressed and dragged tiles can move, show the eye, shrink or fade, none of which
        // a kept picture contains.
        const bool still = i != hover_ && i != pressed_ && i != dragging_;
        if (still && !item.art.cacheKey.isEmpty()) {
            // A tile at rest is one kept picture: box, art and caption drawn once per look.
            const bool ready = i < int(prepared_.size()) && prepared_[std::size_t(i)];
            // A missing picture is drawn only if its prepare has run, a first frame has already
            // been painted and time is left. The clock is read before each picture, so the last
            // one started may run past the budget.
            const QPixmap pm = tilePixmap(i, ready && painted_ && spent.nsecsElapsed() < kDrawBudgetNs);
            if (pm.isNull()) {
                ++pendingCount_;
                // Only the first unprepared tile is noted, since prepareNext handles one per
                // refill.
                if (!ready && waitingPrepare_ < 0) waitingPrepare_ = i;
                const QRectF box = KvTilePainter::previewRect(rect.topLeft(), tw);
                p.setPen(Qt::NoPen);
                p.setBrush(KvColors::surfaceHigh());
                p.drawRoundedRect(box, KvScale::px(KvTilePainter::radius), KvScale::px(KvTilePainter::radius));
            } else {
                p.drawPixmap(rect.topLeft(), pm);
            }
        } else {
            p.save();
            if (i == dragging_) p.setOpacity(0.45);
            if (i == pressed_ && !pressedEye_ && dragging_ < 0) {
                const QPointF c = rect.center();
                // Moves the centre to the origin for the scaling and back again, otherwise the
                // tile would shrink towards the widget's top left corner.
                p.translate(c);
                p.scale(0.94, 0.94);
                p.translate(-c);
            }
            paintTile(p, i, rect.topLeft(), i == hover_ && bool(item.art.timeAt), true);
            p.restore();
        }
        // Drawn over the tile and never into its kept picture, so a change of focus needs no new
        // pixmap.
        if (i == focus_ && focusShown_ && hasFocus()) {
            const QRectF box = KvTilePainter::previewRect(rect.topLeft(), tw).adjusted(-2, -2, 2, 2);
            p.setPen(QPen(KvColors::accent(), KvScale::px(2)));
            p.setBrush(Qt::NoBrush);
            const double rr = KvScale::px(KvTilePainter::radius + 2);
            p.drawRoundedRect(box, rr, rr);
        }
    }
    painted_ = true;
    // One refill timer at a time: paints that happen meanwhile, such as hover changes, do not push
    // it back. The chain ends with the first paint that finds nothing pending.
    if (pendingCount_ > 0 && !refill_.isActive()) {
        QPointer<LibraryTileGrid> self(this);
        refill_ = tk::Scheduler::current().timer(tk::Millis(kFrameMs), [self] {
            if (!self) return;
            self->prepareNext();
            self->update();
        });
    }
}

void LibraryTileGrid::prepareNext() {
    const int i = std::exchange(waitingPrepare_, -1);
    // The items may have been replaced since the paint that noted this index, so it is checked
    // again. If it now names another tile, that one is prepared instead.
    if (i < 0 || i >= int(items_.size()) || prepared_[std::size_t(i)]) return;
    prepared_[std::size_t(i)] = true;
    if (const auto& prepare = items_[std::size_t(i)].art.prepare) prepare();
}

// Serves both the widget and the kept pixmap, which differ in origin. The pixmap passes false for
// `live` and `withEye`, so it depends on neither the hover time nor the pointer.
void LibraryTileGrid::paintTile(QPainter& p, int i, QPointF origin, bool live, bool withEye) const {
    const LibraryTileItem& item = items_[std::size_t(i)];
    const double tw = tileWidth();
    auto preview = [&](QPainter& pp, const QRectF& box, bool) {
        if (!item.art.paint) return;
        QSizeF s = item.art.size ? KvScale::px(1) * item.art.size(tw) : box.size();
        // Each side is limited on its own, then the result is centred: a 100 x 40 picture in an 80
        // x 60 box becomes 80 x 40 and starts 10 below the top.
        s = s.boundedTo(box.size());
        const QRectF r(box.center() - QPointF(s.width() / 2, s.height() / 2), s);
        pp.save();
        pp.setRenderHint(QPainter::TextAntialiasing);
        pp.setRenderHint(QPainter::SmoothPixmapTransform);
        pp.translate(r.topLeft());
        item.art.paint(pp, QRectF(QPointF(0, 0), r.size()), live ? shown_ : item.art.idleTime);
        pp.restore();
    };
    KvTilePainter::paint(p, origin, tw, item.label, item.selected,
                         withEye && i == hover_ && bool(o_.onPreview) && dragging_ < 0, preview);
}

QPixmap LibraryTileGrid::tilePixmap(int i, bool mayDraw) const {
    const LibraryTileItem& item = items_[std::size_t(i)];
    const QRectF r = tileRectAt(i);
    const double dpr = devicePixelRatioF();
    // Rounded up to whole device pixels, so 72.5 at a ratio of 1.5 is 108.75 and becomes 109. The
    // minimum of 1 avoids a null pixmap, which paintEvent would read as a missing picture.
    const QSize px(std::max(1, int(std::ceil(r.width() * dpr))), std::max(1, int(std::ceil(r.height() * dpr))));
    const QString key = pictureKey(item.art.cacheKey + QLatin1Char('|') + item.label +
                                       (item.selected ? QStringLiteral("|on") : QStringLiteral("|off")),
                                   px, dpr);
    // Returned by value because the cache may delete its own object at a later insert. The copy
    // shares the pixel data.
    if (const QPixmap* kept = pictureCache().object(key)) return *kept;
    if (!mayDraw) return {};
    QPixmap pm(px);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    {
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        paintTile(p, i, QPointF(0, 0), false, false);
    }
    // The cache takes ownership and may delete the new object at once if it costs too much, so the
    // local pixmap is what gets returned. Four bytes are counted per pixel.
    pictureCache().insert(key, new QPixmap(pm), px.width() * px.height() * 4);
    return pm;
}

// ---- hover and its ticker ----

void LibraryTileGrid::setHover(int i) {
    if (i == hover_) return;
    const int was = std::exchange(hover_, i);
    // Stops the previous tile's ticker before another can start, so at most one runs. With i = -1
    // it stays stopped.
    tick_.cancel();
    updateTile(was);
    if (i >= 0) {
        const auto& art = items_[std::size_t(i)].art;
        shown_ = art.idleTime;
        if (art.timeAt) {
            auto& sched = tk::Scheduler::current();
            started_ = sched.now();
            // Sets the first moving frame right away, instead of leaving the idle time up until
            // the first tick.
            shown_ = art.timeAt(0);
            QPointer<LibraryTileGrid> self(this);
            tick_ = sched.periodic(tk::Millis(kTickMs), [self] {
                if (self) self->tick();
            });
        }
        updateTile(i);
    }
}

void LibraryTileGrid::tick() {
    if (hover_ < 0) return;
    const auto& art = items_[std::size_t(hover_)].art;
    if (!art.timeAt) return;
    // Measured from the start of the hover and not by counting ticks, so late ticks skip ahead and
    // do not slow the motion.
    const std::int64_t t = art.timeAt((tk::Scheduler::current().now() - started_).count());
    if (t == shown_) return;  // repaint only when the shown time changes
    shown_ = t;
    updateTile(hover_);
}

void LibraryTileGrid::leaveEvent(QEvent* e) {
    QWidget::leaveEvent(e);
    if (dragging_ < 0) setHover(-1);
}

// ---- pointer ----

void LibraryTileGrid::mouseMoveEvent(QMouseEvent* e) {
    if (dragging_ >= 0) {
        const QPoint global = e->globalPosition().toPoint();
        auto* s = tk::input::DragSession::current();
        if (!s) return;
        QWidget* win = s->window();
        if (win && !win->rect().contains(win->mapFromGlobal(global))) {
            // Out of the window: the system's drag carries it on (another window, another program).
            const QPixmap picture = s->ghost() ? s->ghost()->grab() : QPixmap();
            const LibraryDrag drag = *items_[std::size_t(dragging_)].drag;
            tk::input::handOffToSystemDrag(this, std::any(drag), picture);
            endDrag(std::nullopt);
            return;
        }
        s->moveTo(global);
        return;
    }
    // The threshold is the sum of both distances: a move by (2, 1) starts a drag, (1, 1) does not.
    // Shorter moves, and tiles without a payload, fall through to hover.
    if (pressed_ >= 0 && (e->buttons() & Qt::LeftButton)) {
        // Mouse drags start at once, on the first real move.
        if (!pressedEye_ && items_[std::size_t(pressed_)].drag && (e->position() - pressAt_).manhattanLength() >= 3) {
            beginDrag(e->globalPosition().toPoint());
            return;
        }
    }
    setHover(tileAt(e->position()));
}

void LibraryTileGrid::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    pressed_ = tileAt(e->position());
    pressAt_ = e->position();
    pressedEye_ = onEye(pressed_, e->position());
    if (pressed_ >= 0) {
        // A click moves the focus without showing the ring, which is kept for the keyboard.
        focusShown_ = false;
        setFocusTile(pressed_);
    }
    updateTile(pressed_);
}

void LibraryTileGrid::mouseReleaseEvent(QMouseEvent* e) {
    // Cleared before anything else, so the repaint shows the tile at full size and callbacks find
    // no press in progress.
    const int was = std::exchange(pressed_, -1);
    const bool eye = std::exchange(pressedEye_, false);
    if (dragging_ >= 0) {
        endDrag(e->globalPosition().toPoint());
        return;
    }
    updateTile(was);
    if (e->button() != Qt::LeftButton || was < 0 || tileAt(e->position()) != was) return;
    // The preview needs both press and release on the eye. A press on the eye that is released
    // elsewhere on the same tile counts as a tap.
    activate(was, eye && onEye(was, e->position()));
}

void LibraryTileGrid::activate(int i, bool eye) {
    // Accessibility passes its index straight in, so the range is checked here.
    if (i < 0 || i >= int(items_.size())) return;
    Haptics::tap();
    // The callbacks may replace the items (a relist): nothing of this grid is read after them.
    if (eye) {
        if (o_.onPreview) o_.onPreview(i);
    } else if (o_.onTap) {
        o_.onTap(i);
    }
}

void LibraryTileGrid::beginDrag(QPoint global) {
    if (pressed_ < 0 || !items_[std::size_t(pressed_)].drag) return;
    // pressed_ stays set during the drag, and paintEvent tests dragging_ so that the tile fades
    // without also shrinking.
    dragging_ = pressed_;
    setHover(-1);
    if (o_.dropValid) o_.dropValid->setState(std::nullopt);
    Haptics::medium();
    updateTile(dragging_);
    const LibraryDrag drag = *items_[std::size_t(dragging_)].drag;
    const std::string label = libraryGhostLabel(drag);
    const QIcon icon = kvIcon(QString::fromStdString(libraryGhostIcon(drag)));
    auto* valid = o_.dropValid;
    auto& session = tk::input::DragSession::start(this, std::any(drag), [label, icon, valid](QWidget* window) {
        return new LibraryDragGhost(label, icon, std::nullopt, valid, window);
    });
    session.moveTo(global);
}

// Ends the drag with a drop at the given global point, or cancels it when there is none. Does
// nothing if no drag is running.
void LibraryTileGrid::endDrag(std::optional<QPoint> dropAt) {
    if (dragging_ < 0) return;
    // The index is cleared before the drop runs, so a drop that leads to setItems does not try to
    // end the same drag again.
    updateTile(std::exchange(dragging_, -1));
    if (auto* s = tk::input::DragSession::current()) {
        if (dropAt)
            s->drop(*dropAt);
        else
            s->cancel();
    }
    if (o_.dropValid) o_.dropValid->setState(std::nullopt);
}

// ---- keyboard, tooltips and accessibility ----

std::vector<KvAccessItem> LibraryTileGrid::accessItems() const {
    // Entries follow the tile order, so their positions match the indices used by
    // accessActivateItem and accessCurrentItem.
    std::vector<KvAccessItem> out;
    for (int i = 0; i < int(items_.size()); ++i)
        out.push_back(KvAccessItem{.name = items_[std::size_t(i)].label, .rect = tileRectAt(i),
                                   .selected = items_[std::size_t(i)].selected});
    return out;
}

void LibraryTileGrid::setFocusTile(int i) {
    if (items_.empty()) return;
    i = std::clamp(i, 0, int(items_.size()) - 1);
    const int was = std::exchange(focus_, i);
    updateTile(was);
    updateTile(i);
    kvAnnounceItemFocus(this, i);
}

void LibraryTileGrid::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    // Only focus that arrives by keyboard shows the ring at once. After a click it appears with
    // the first key that moves or activates.
    focusShown_ = e->reason() == Qt::TabFocusReason || e->reason() == Qt::BacktabFocusReason ||
                  e->reason() == Qt::ShortcutFocusReason;
    setFocusTile(focus_ < 0 ? 0 : focus_);
}

void LibraryTileGrid::focusOutEvent(QFocusEvent* e) {
    QWidget::focusOutEvent(e);
    // paintEvent also tests hasFocus(), so this repaint is enough to remove the ring while focus_
    // keeps the place.
    updateTile(focus_);
}

void LibraryTileGrid::keyPressEvent(QKeyEvent* e) {
    if (items_.empty()) return QWidget::keyPressEvent(e);
    const int cols = columns();
    int next = focus_ < 0 ? 0 : focus_;
    switch (e->key()) {
        case Qt::Key_Left: next -= 1; break;
        case Qt::Key_Right: next += 1; break;
        // Up and Down move by a whole row: with 4 columns, tile 5 goes to 1 or 9. Left and Right
        // run across row ends, from 4 to 3.
        case Qt::Key_Up: next -= cols; break;
        case Qt::Key_Down: next += cols; break;
        case Qt::Key_Home: next = 0; break;
        case Qt::Key_End: next = int(items_.size()) - 1; break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            focusShown_ = true;
            // Shift opens the preview, as the eye does.
            activate(focus_ < 0 ? 0 : focus_, (e->modifiers() & Qt::ShiftModifier) && bool(o_.onPreview));
            return;
        default: return QWidget::keyPressEvent(e);
    }
    if (next < 0 || next >= int(items_.size())) return;  // the edges stop; Tab leaves the grid
    focusShown_ = true;
    setFocusTile(next);
    // Keep the focused tile in view when the grid sits in a scrolling column.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(w);
        if (!area || !area->widget() || !area->widget()->isAncestorOf(this)) continue;
        const QRect r = tileRectAt(next).toAlignedRect();
        // ensureVisible expects coordinates of the scrolled widget. The centre with half the
        // tile's size plus 8 as margins brings in the whole tile, and only the nearest scroll area
        // is moved.
        const QPoint c = mapTo(area->widget(), r.center());
        area->ensureVisible(c.x(), c.y(), r.width() / 2 + KvScale::ipx(8), r.height() / 2 + KvScale::ipx(8));
        break;
    }
}

bool LibraryTileGrid::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* he = static_cast<QHelpEvent*>(e);
        const int i = tileAt(he->pos());
        if (i >= 0)
            QToolTip::showText(he->globalPos(), items_[std::size_t(i)].label, this, tileRectAt(i).toAlignedRect());
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(e);
}

}  // namespace tessaro
