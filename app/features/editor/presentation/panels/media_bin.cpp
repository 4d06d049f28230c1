/*
 * Shows a project's media as painted thumbnail tiles and lets the user import more, make a clip
 * from a colour swatch, and place a source by tap, drag or menu. The panel subscribes to the
 * controller, the layout and its model; a controller or layout change re-reads the project, hands
 * the listed sources to the grid and rebuilds the selected clip's header, while a model change
 * updates just the busy state. The grid holds no child widget per tile: painting, hit testing and
 * accessibility go through one index-to-rectangle function, so they agree. Mouse handling shares
 * the pressed index, the long-press flag and the dragged id, which decide whether a press ends as
 * a tap, a menu or a drop.
 */
#include "features/editor/presentation/panels/media_bin.h"

#include "core/ui/kv_press_proxy.h"
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/app_log.h"
#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/ui/kv_retire.h"
#include "core/ui/kv_button.h"
#include "core/ui/kv_icons.h"
#include "core/ui/kv_label.h"
#include "core/ui/kv_overlay.h"
#include "core/ui/kv_paint.h"
#include "core/utils/timecode.h"
#include "features/editor/application/editor_media.h"
#include "core/ui/panel_layout.h"
#include "core/ui/library_drag.h"
#include "core/ui/panel_controls.h"
#include "features/editor/presentation/panels/panel_slots.h"
#include "core/ui/library_draggable.h"
#include "l10n/l10n.h"
#include "toolkit/input/drag_session.h"

namespace tessaro {
namespace media_bin_ui_impl {
namespace {

// Logical units, scaled when used. The ratio is height over width, so a tile 100 wide is 72 tall.
constexpr double kTileMin = 88, kTileGap = 8, kTileRatio = 0.72;
constexpr int kTileMaxColumns = 12;
constexpr double kSwatch = 30, kSwatchGap = 8;

// The mask drops the alpha byte: 0xFF1A2B3C gives "1A2B3C".
QString hex6(Argb c) { return QString::asprintf("%06X", unsigned(c & 0xFFFFFFu)); }

// Gives no colour when the entry is missing, is not a string or does not parse; the tile then
// falls back to the faint fill with a thumbnail or icon.
std::optional<QColor> colorOf(const MediaSource& s) {
    const auto it = s.extra.find("color");
    if (it == s.extra.end() || !it->is_string()) return std::nullopt;
    QColor c(QString::fromStdString(it->get<std::string>()));
    if (!c.isValid()) return std::nullopt;
    // A parsed string may carry its own alpha; the tile fill has to be opaque.
    c.setAlpha(255);
    return c;
}


// One colour square. A left release inside it and the press handler registered through
// kvMakePressable both end in the same callback.
class Swatch : public QWidget {
public:
    Swatch(Argb color, std::function<void()> onTap, QWidget* parent)
        : QWidget(parent), color_(color), onTap_(std::move(onTap)) {
        setObjectName("ml-swatch-" + hex6(color));
        setFixedSize(KvScale::ipx(kSwatch), KvScale::ipx(kSwatch));
        setCursor(Qt::PointingHandCursor);
        setToolTip("#" + hex6(color));
        kvMakePressable(this, {.press = [this] {
                                   // Calls a local copy, so the function object outlives the call
                                   // even if the callback destroys this widget.
                                   if (auto fn = onTap_) fn();
                               }});
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The panel disables the whole row while the model is busy, and Qt passes that state down
        // to the swatches, which then paint faded.
        if (!isEnabled()) p.setOpacity(0.4);
        p.setPen(QPen(KvColors::stroke(), 1));
        p.setBrush(QColor::fromRgba(color_));
        // A one-pixel pen is centred on its path; the half-pixel inset keeps the stroke inside the
        // widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), KvScale::px(8), KvScale::px(8));
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // Letting go outside the square abandons the press.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap_) onTap_();
    }

private:
    Argb color_;
    std::function<void()> onTap_;
};

// The swatches in a wrapping row.
class SwatchRow : public QWidget {
public:
    explicit SwatchRow(QWidget* parent) : QWidget(parent) {
        QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // Without this flag the parent layout would not ask for the wrapped height.
        sp.setHeightForWidth(true);
        setSizePolicy(sp);
    }
    bool hasHeightForWidth() const override { return true; }
    // Measuring and placing run the same loop, so the reported height matches where the swatches
    // land.
    int heightForWidth(int w) const override { return place(w, false); }
    // Suggests four to a row: 4 * (30 + 8) = 152 logical units, where the fourth swatch ends at
    // 144 and a fifth would end at 182 and wraps.
    QSize sizeHint() const override { return QSize(KvScale::ipx(4 * (kSwatch + kSwatchGap)), heightForWidth(KvScale::ipx(4 * (kSwatch + kSwatchGap)))); }

protected:
    void resizeEvent(QResizeEvent*) override { place(width(), true); }

private:
    // Walks the children left to right, wrapping as needed, and returns the total height; it moves
    // them if asked to. At scale 1 and width 152, six swatches make rows of four and two, and the
    // height is 38 + 30 = 68.
    int place(int width, bool move) const {
        const int side = KvScale::ipx(kSwatch), gap = KvScale::ipx(kSwatchGap);
        int x = 0, y = 0;
        // Direct children come in the order they were added, which is the order of the colour
        // list.
        const auto kids = findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        for (QWidget* k : kids) {
            // The x > 0 test lets a row keep its first swatch even when the width is smaller than
            // one swatch, so no empty rows appear.
            if (x > 0 && x + side > width) {
                x = 0;
                y += side + gap;
            }
            if (move) const_cast<QWidget*>(k)->move(x, y);
            x += side + gap;
        }
        return kids.isEmpty() ? 0 : y + side;
    }
};

}  // namespace
}  // namespace media_bin_ui_impl

using namespace media_bin_ui_impl;

// ---- tiles ----

MediaTileGrid::MediaTileGrid(Options o, QWidget* parent) : QWidget(parent), o_(std::move(o)) {
    setObjectName("ml-tiles");
    setMouseTracking(false);
    // Tiles are painted rather than being widgets, so their names and rectangles are supplied
    // here. The item index is the index into sources_, which the activation handler relies on.
    kvMakeItems(this, {.items =
                           [this] {
                               std::vector<KvAccessItem> out;
                               for (int i = 0; i < int(sources_.size()); ++i)
                                   out.push_back({.name = QString::fromStdString(
                                                      MediaSourceUi::displayName(*sources_[std::size_t(i)])),
                                                  .rect = tileRect(i)});
                               return out;
                           },
                       .activate =
                           [this](int i) {
                               if (auto fn = o_.onTap) fn(sources_[std::size_t(i)]);
                           },
                       .ringRadius = 10});
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    // A left press starts this timer; a release or the start of a drag stops it.
    longPress_ = new QTimer(this);
    longPress_->setSingleShot(true);
    longPress_->setInterval(500);
    connect(longPress_, &QTimer::timeout, this, [this] {
        // The source list can be replaced while the button is held, so the pressed index is
        // checked against the current size.
        if (pressed_ < 0 || dragging_ || pressed_ >= int(sources_.size())) return;
        // Set before the menu opens, so the release that follows is not taken for a tap and
        // further movement does not start a drag.
        longPressed_ = true;
        if (o_.onMenu) o_.onMenu(sources_[std::size_t(pressed_)], mapToGlobal(pressAt_.toPoint()));
    });
    // The listener holds a guarded pointer instead of this, so a notification that comes after the
    // grid is gone does nothing.
    QPointer<MediaTileGrid> self(this);
    thumbs_ = MediaThumbCache::instance().addListener([self] {
        if (self) self->update();
    });
}

// The height depends on the width and the number of tiles, so a new layout is requested when the
// count changes. The repaint is unconditional, because names or pictures may differ at the same
// count.
void MediaTileGrid::setSources(MediaSourceList sources) {
    const bool sameCount = sources.size() == sources_.size();
    sources_ = std::move(sources);
    if (!sameCount) updateGeometry();
    update();
}

// Works in logical units and scales the result once. Three rows of tiles 100 wide need 3 * 72 + 2
// * 8 = 232; the max keeps an empty list from producing a negative gap.
int MediaTileGrid::heightForWidth(int w) const {
    const GridLayout g = gridLayout(KvScale::toLogical(w), int(sources_.size()), kTileMin, kTileGap, kTileMaxColumns);
    return KvScale::ipx(g.rows * g.tileWidth * kTileRatio + std::max(0, g.rows - 1) * kTileGap);
}

QSize MediaTileGrid::sizeHint() const {
    // Room for three tiles of minimum width: 3 * 88 + 2 * 8 = 280 logical units.
    const int w = KvScale::ipx(3 * kTileMin + 2 * kTileGap);
    return QSize(w, heightForWidth(w));
}

// Derives column and row from the index. With three columns of width 100, index 4 is column 1, row
// 1, so at scale 1 it starts at x = 108, y = 80.
QRectF MediaTileGrid::tileRect(int i) const {
    const GridLayout g = gridLayout(KvScale::toLogical(width()), int(sources_.size()), kTileMin, kTileGap, kTileMaxColumns);
    // Guards the modulo and the division below against a column count of zero.
    const int cols = std::max(1, g.columns);
    const double w = g.tileWidth, h = w * kTileRatio;
    return QRectF(KvScale::px((i % cols) * (w + kTileGap)), KvScale::px((i / cols) * (h + kTileGap)), KvScale::px(w),
                  KvScale::px(h));
}

// A point in the gap between tiles belongs to none and gives -1.
int MediaTileGrid::tileAt(QPointF pos) const {
    for (int i = 0; i < int(sources_.size()); ++i)
        if (tileRect(i).contains(pos)) return i;
    return -1;
}

// Rectangles are rounded outwards to whole pixels, so each covers its painted tile. Keys use the
// source id and stay the same when the list is reordered.
QMap<QString, QRect> MediaTileGrid::keyedRects() const {
    QMap<QString, QRect> out;
    for (int i = 0; i < int(sources_.size()); ++i)
        out.insert(QString::fromStdString("ml-tile-" + sources_[std::size_t(i)]->id), tileRect(i).toAlignedRect());
    return out;
}

std::vector<KvPiece> MediaTileGrid::actingPieces() const { return kvPiecesOf(keyedRects()); }

// Paints one tile into any painter, which lets the grid and the drag picture share it. The layers
// go from back to front: fill, thumbnail or icon, dark strip, texts, border.
void MediaTile::paint(QPainter& p, const QRectF& r) const {
    const MediaSource& s = source;
    p.save();
    p.setOpacity(opacity);
    const double radius = KvScale::px(10);
    QPainterPath clip;
    clip.addRoundedRect(r, radius, radius);
    // A colour source whose colour cannot be read counts as having none here, so it goes on to the
    // thumbnail branch instead of showing a wrong fill.
    const std::optional<QColor> color = MediaSourceUi::isColor(s) ? colorOf(s) : std::nullopt;
    QColor faint = KvColors::text();
    faint.setAlphaF(0.06);
    p.fillPath(clip, color ? *color : faint);
    const bool audio = MediaSourceUi::isAudio(s);
    if (!color) {
        const MediaThumbPlan plan = mediaThumbPlan(s);
        // Stays empty when there is nothing to fetch or the cache has no picture, and the icon is
        // drawn instead. The grid repaints when the cache notifies its listeners.
        std::optional<QImage> thumb;
        if (plan.kind != MediaThumbPlan::Kind::none)
            thumb = MediaThumbCache::instance().get(plan, engine ? engine() : nullptr);
        if (thumb && !thumb->isNull()) {
            p.save();
            p.setClipPath(clip);
            const QSizeF src = thumb->size();
            // The larger ratio makes the image cover the tile. A 200 by 100 image in a 100 by 72
            // tile has ratios 0.5 and 0.72, so it is drawn 144 by 72 and the clip cuts 22 from
            // each side.
            const double scale = std::max(r.width() / src.width(), r.height() / src.height());
            const QSizeF drawn = src * scale;
            const QRectF target(r.center().x() - drawn.width() / 2, r.center().y() - drawn.height() / 2, drawn.width(),
                                drawn.height());
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(target, *thumb);
            p.restore();
        } else {
            const double icon = KvScale::px(22);
            kvPaintIcon(p, kvIcon(audio ? "music_note" : "movie"),
                        QRectF(r.center().x() - icon / 2, r.center().y() - icon / 2 - KvScale::px(6), icon, icon),
                        KvColors::textMuted());
        }
    }
    // The bottom strip.
    const double stripH = KvScale::px(22);
    // Darkens towards the bottom edge so the white icon and texts stay readable over a bright
    // picture.
    const QRectF strip(r.left(), r.bottom() - stripH, r.width(), stripH);
    QLinearGradient g(strip.topLeft(), strip.bottomLeft());
    g.setColorAt(0, QColor(0, 0, 0, 0));
    g.setColorAt(1, QColor::fromRgba(0xB3000000));
    p.save();
    // The strip is a plain rectangle; clipping it to the tile's shape keeps the lower corners
    // round.
    p.setClipPath(clip);
    p.fillRect(strip, g);
    p.restore();
    const double pad = KvScale::px(6), kind = KvScale::px(10);
    const bool still = MediaSourceUi::isStill(s);
    const QString kindIcon = audio ? "music_note" : (still ? "image" : "videocam");
    const double baseY = strip.bottom() - pad;
    kvPaintIcon(p, kvIcon(kindIcon), QRectF(strip.left() + pad, baseY - kind, kind, kind), Qt::white);
    // The right limit for the name. It moves left when a duration is drawn, so the two texts do
    // not overlap.
    double right = strip.right() - pad;
    // Stills and sources without a positive duration show no time, and the name gets that space.
    if (!still && s.duration > 0) {
        const KvTextStyle st = KvText::caption().withSize(8.5).withColor(QColor::fromRgba(0xCCFFFFFF));
        const QString d = QString::fromStdString(formatTimecode(std::chrono::microseconds(s.duration)));
        p.setFont(st.font());
        const double w = p.fontMetrics().horizontalAdvance(d) + 1;
        p.setPen(st.color);
        p.drawText(QRectF(right - w, baseY - kind - KvScale::px(2), w, kind + KvScale::px(4)),
                   Qt::AlignRight | Qt::AlignVCenter, d);
        right -= w + KvScale::px(4);
    }
    const KvTextStyle nameSt = KvText::caption().withSize(9).withColor(Qt::white);
    p.setFont(nameSt.font());
    p.setPen(nameSt.color);
    const double nx = strip.left() + pad + kind + KvScale::px(4);
    // In a very narrow tile the limit can fall left of the name's start, so the width is held at
    // zero. At scale 1, a tile 100 wide with a duration 30 wide leaves 60 - 20 = 40 for the name.
    const double nw = std::max(0.0, right - nx);
    const QString name = QString::fromStdString(MediaSourceUi::displayName(s));
    p.drawText(QRectF(nx, baseY - kind - KvScale::px(2), nw, kind + KvScale::px(4)), Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(name, Qt::ElideRight, int(nw)));
    p.setOpacity(opacity);
    p.setPen(QPen(KvColors::stroke(), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p.restore();
}

void MediaTileGrid::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < int(sources_.size()); ++i) {
        const auto& s = sources_[std::size_t(i)];
        // The dragged tile is found by id, not by index, so the right one stays faded if the list
        // changes during the drag.
        MediaTile{.source = *s, .engine = o_.engine, .opacity = dragging_ && *dragging_ == s->id ? 0.4 : 1.0}.paint(
            p, tileRect(i));
    }
}

// Renders a tile on its own for the drag ghost; an index outside the list gives a null pixmap.
QPixmap MediaTileGrid::tilePixmap(int index) const {
    if (index < 0 || index >= int(sources_.size())) return {};
    const QRectF r = tileRect(index);
    const qreal dpr = devicePixelRatioF();
    // Allocated in device pixels to stay sharp: a 100 by 72 tile at ratio 2 gets 200 by 144
    // pixels, while the painter keeps using the widget's units.
    QPixmap pm((r.size() * dpr).toSize());
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    MediaTile{.source = *sources_[std::size_t(index)], .engine = o_.engine}.paint(p, QRectF(QPointF(0, 0), r.size()));
    return pm;
}

// Any button records the pressed tile, but the left one alone starts the hold timer.
void MediaTileGrid::mousePressEvent(QMouseEvent* e) {
    pressed_ = tileAt(e->position());
    pressAt_ = e->position();
    longPressed_ = false;
    if (pressed_ >= 0 && e->button() == Qt::LeftButton) longPress_->start();
}

void MediaTileGrid::mouseMoveEvent(QMouseEvent* e) {
    // Nothing to drag when the press missed the tiles, when the hold has already opened the menu,
    // or when the left button is up.
    if (pressed_ < 0 || longPressed_ || !(e->buttons() & Qt::LeftButton)) return;
    const QPoint global = e->globalPosition().toPoint();
    if (!dragging_) {
        // A plain drag: it starts on the first real move, with no hold.
        if ((e->position() - pressAt_).manhattanLength() < 3) return;
        // A running timer would otherwise open the menu in the middle of the drag.
        longPress_->stop();
        const MediaSourcePtr& s = sources_[std::size_t(pressed_)];
        dragging_ = s->id;
        update();
        const QPixmap picture = tilePixmap(pressed_);
        // The ghost factory captures the finished pixmap by value, so it needs nothing from the
        // grid when it runs.
        tk::input::DragSession::start(this, std::any(MediaDrag{s->id}),
                                      [picture](QWidget* window) { return new LibraryPictureGhost(picture, window); });
    }
    // Also runs for the move that started the drag, so the session gets a position at once. The
    // session may already have ended, hence the check.
    if (auto* session = tk::input::DragSession::current()) session->moveTo(global);
}

// Drops at the given global point, or cancels when there is none.
void MediaTileGrid::endDrag(std::optional<QPoint> dropAt) {
    if (!dragging_) return;
    // Cleared before the session is told, so a drop handler that leads back here returns at the
    // check above.
    dragging_.reset();
    update();
    if (auto* s = tk::input::DragSession::current()) {
        if (dropAt)
            s->drop(*dropAt);
        else
            s->cancel();
    }
}

void MediaTileGrid::mouseReleaseEvent(QMouseEvent* e) {
    longPress_->stop();
    // Takes the index and resets it in one step, so every way out below leaves the grid with no
    // press pending.
    const int pressed = std::exchange(pressed_, -1);
    if (dragging_) {
        endDrag(e->globalPosition().toPoint());
        return;
    }
    // A tap needs a left release on the tile where the press began, with no menu opened by the
    // hold in between.
    if (longPressed_ || e->button() != Qt::LeftButton || pressed < 0 || tileAt(e->position()) != pressed) return;
    if (o_.onTap) o_.onTap(sources_[std::size_t(pressed)]);
}

// The right-click route to the same menu callback as the long press; a click between tiles opens
// nothing.
void MediaTileGrid::contextMenuEvent(QContextMenuEvent* e) {
    const int i = tileAt(e->pos());
    if (i < 0 || !o_.onMenu) return;
    e->accept();
    o_.onMenu(sources_[std::size_t(i)], e->globalPos());
}

// ---- panel ----

MediaToolPanel::MediaToolPanel(ToolPanelEnv env, QWidget* parent) : QWidget(parent), env_(std::move(env)) {
    setObjectName("media-tool-panel");
    // The toast callback is handed to the model's operations and may run after the panel is gone,
    // so it checks a guarded pointer first.
    QPointer<MediaToolPanel> self(this);
    auto toast = [self](const QString& text) {
        if (!self) return;
        if (self->env_.toast)
            self->env_.toast(text);
        else
            showKvToast(self, text, kvIcon("error_outline"));
    };
    MediaBinModel::Ops ops;
    // Without a controller the operations stay default-constructed, but the model still exists, so
    // the code below can use it without a null check.
    if (env_.ctl) ops = MediaBinModel::forController(*env_.ctl, env_.position, this, toast);
    model_ = std::make_shared<MediaBinModel>(std::move(ops));

    const L10n& l10n = L10n::of();
    // The sidebar gives the panel a fixed height: its column scrolls as one piece instead of
    // squeezing the clip header and the tiles into what is left.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("ml-scroll");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet("QScrollArea { background: transparent; }");
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setAttribute(Qt::WA_TranslucentBackground);
    col_ = new QVBoxLayout(content);
    col_->setContentsMargins(0, 0, 0, 0);
    col_->setSpacing(KvScale::ipx(12));
    import_ = new KvButton(l10n.mlImport(), [this] { startImport(); }, KvButtonKind::primary, this);
    import_->setObjectName("mlImport");
    import_->setIcon(kvIcon("add"));
    import_->setExpand(true);
    col_->addWidget(import_);
    auto* hintLabel = kvStyledLabel(l10n.mlHint(), KvText::caption().withColor(KvColors::textMuted()), this);
    hintLabel->setWordWrap(true);
    col_->addWidget(hintLabel);
    EditorController* ctl = env_.ctl;
    auto position = env_.position;
    // Reads the playhead at the moment of the tap, not when the panel is built; with no position
    // source the media goes in at zero.
    grid_ = new MediaTileGrid({.onTap = [ctl, position](const MediaSourcePtr& s) {
                                   if (ctl && s) addSourceAt(*ctl, *s, position ? position() : Micros(0));
                               },
                               .onMenu = [this](const MediaSourcePtr& s, QPoint global) { openMenu(s, global); },
                               .engine = [ctl] { return ctl ? ctl->services().engine : nullptr; }},
                              this);
    col_->addWidget(grid_);
    empty_ = kvStyledLabel(l10n.mlEmpty(), KvText::caption().withColor(KvColors::textMuted()), this);
    empty_->setObjectName("mlEmpty");
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setWordWrap(true);
    col_->addWidget(empty_);
    swatches_ = new SwatchRow(nullptr);
    // Each swatch is a child of the row, which owns it and lays it out in this order.
    for (Argb c : mediaSwatchColors()) new Swatch(c, [this, c] { makeColorClip(c); }, swatches_);
    auto* section = new KvSection(l10n.mlColorClip(), swatches_, nullptr, this);
    section->setObjectName("mlColorClip");
    col_->addWidget(section);
    importing_ = kvStyledLabel(l10n.mlImporting(), KvText::caption().withColor(KvColors::textMuted()), this);
    importing_->setObjectName("mlImporting");
    col_->addWidget(importing_);
    col_->addStretch(1);
    scroll->setWidget(content);
    content->setAutoFillBackground(false);  // the scroll area turns it on; the panel's card shows through
    outer->addWidget(scroll);

    subs_.push_back(model_->addListener([this] { syncBusy(); }));
    if (env_.ctl)
        subs_.push_back(env_.ctl->listen([this](const EditorStatePtr&, const EditorStatePtr&) { refresh(); }));
    // A layout change can switch the three-column state, which decides whether the clip header
    // belongs here.
    if (env_.listenLayout) subs_.push_back(env_.listenLayout([this] { refresh(); }));
    // The subscriptions report later changes, so the first state is filled in by hand.
    syncBusy();
    refresh();
}

// Ends the subscriptions before the members and child widgets go, because the callbacks use them.
MediaToolPanel::~MediaToolPanel() { subs_.clear(); }

// Brings the panel in line with the controller's state. With no project the controls and both
// messages are hidden, and nothing is listed.
void MediaToolPanel::refresh() {
    const EditorStatePtr s = env_.ctl ? env_.ctl->state() : nullptr;
    const bool shown = s && s->project();
    for (QWidget* w : {static_cast<QWidget*>(import_), static_cast<QWidget*>(grid_), swatches_->parentWidget()})
        w->setVisible(shown);
    if (!shown) {
        empty_->hide();
        importing_->hide();
        return;
    }
    const MediaSourceList listed = listedMediaSources(*s->project());
    grid_->setSources(listed);
    // Refines the visibility set above: with a project open, either the tiles or the empty message
    // shows, not both.
    grid_->setVisible(!listed.empty());
    empty_->setVisible(listed.empty());
    rebuildHeader();
    syncBusy();
}

// Shows the inspector and danger actions of the selected clip above the import button, except in
// the three-column layout.
void MediaToolPanel::rebuildHeader() {
    const EditorStatePtr s = env_.ctl ? env_.ctl->state() : nullptr;
    std::optional<int> clip;
    if (s && s->project() && s->selectedSegment() && !(env_.threeColumns && env_.threeColumns())) {
        const auto i = *s->selectedSegment();
        const Timeline& tl = s->project()->timeline();
        // The selected index is used only if it lies within the timeline and its source is found
        // in the project; otherwise there is no header.
        if (i >= 0 && std::size_t(i) < tl.size() && s->project()->source(tl[std::size_t(i)]->src())) clip = int(i);
    }
    // This runs on every controller change, so an unchanged clip index keeps the existing widgets.
    // Going from clip 2 to clip 3 replaces the header; losing the selection removes it.
    if (header_ && clip == headerClip_) return;
    headerClip_ = clip;
    kvRetire(header_);
    header_ = nullptr;
    if (!clip) return;
    header_ = new QWidget(col_->parentWidget());
    header_->setObjectName("ml-clip-header");
    auto* col = new QVBoxLayout(header_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    // A placeholder stands in when the factory is not set or returns null; the same goes for the
    // danger actions.
    QWidget* inspector = env_.clipInspector ? env_.clipInspector(*clip, header_) : nullptr;
    col->addWidget(inspector ? inspector : slotPlaceholder("ClipInspector", header_));
    QWidget* danger = env_.clipDangerActions ? env_.clipDangerActions(*clip, header_) : nullptr;
    col->addWidget(danger ? danger : slotPlaceholder("ClipDangerActions", header_));
    auto* divider = new QWidget(header_);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette pal = divider->palette();
    pal.setColor(QPalette::Window, KvColors::stroke());
    divider->setPalette(pal);
    col->addSpacing(KvScale::ipx(12));
    col->addWidget(divider);
    // The outer column adds its own spacing after the header, so that amount is subtracted to
    // leave 12 units below the divider, matching the 12 above it.
    col->addSpacing(KvScale::ipx(12) - col_->spacing());
    col_->insertWidget(0, header_);
}

// Called for model changes and again from refresh, because the importing label depends on both the
// busy flag and an open project.
void MediaToolPanel::syncBusy() {
    const bool busy = model_->busy();
    // An empty callback takes the tap action away while work is running, so a second import cannot
    // be started from the button.
    import_->setOnTap(busy ? std::function<void()>() : [this] { startImport(); });
    swatches_->setEnabled(!busy);
    const EditorStatePtr s = env_.ctl ? env_.ctl->state() : nullptr;
    importing_->setVisible(busy && s && s->project());
}

// Returns without waiting; progress comes back through the model's listener, which calls syncBusy.
void MediaToolPanel::startImport() { unawaited(MediaBinModel::importMedia(model_)); }

void MediaToolPanel::makeColorClip(Argb color) { unawaited(MediaBinModel::makeColorClip(model_, color)); }

void MediaToolPanel::openMenu(const MediaSourcePtr& source, QPoint global) {
    if (!source || !env_.ctl) return;
    // Read once as the menu opens, so the chosen action uses that time even if playback moves on
    // while the menu is up.
    const Micros playhead = env_.position ? env_.position() : Micros(0);
    const L10n& l10n = L10n::of();
    EditorController* ctl = env_.ctl;
    std::vector<KvMenuItem> items;
    for (const MediaMenuEntry& entry : mediaMenuEntries(*source)) {
        KvMenuItem item;
        switch (entry.action) {
            case MediaMenuAction::addToTrack: item.label = l10n.mlAddToTrack(); item.icon = kvIcon("movie"); break;
            case MediaMenuAction::addAsOverlay:
                item.label = l10n.mlAddAsOverlay();
                item.icon = kvIcon("picture_in_picture");
                break;
            case MediaMenuAction::addAsMusic: item.label = l10n.mlAddAsMusic(); item.icon = kvIcon("music_note"); break;
            case MediaMenuAction::addAsVoice: item.label = l10n.mlAddAsVoice(); item.icon = kvIcon("mic"); break;
            case MediaMenuAction::addAsSfx: item.label = l10n.mlAddAsSfx(); item.icon = kvIcon("equalizer"); break;
            case MediaMenuAction::remove:
                // The separator goes in before the item itself is added after the switch, which
                // puts it directly above the remove entry.
                items.push_back(KvMenuItem::separator());
                item.label = l10n.mlRemove();
                item.icon = kvIcon("delete");
                item.destructive = true;
                break;
        }
        item.enabled = entry.enabled;
        const MediaMenuAction action = entry.action;
        // Captures the source pointer and not a tile index, so the action still applies to the
        // same source if the list changes while the menu is open.
        item.action = [ctl, source, action, playhead] { runMediaMenuAction(*ctl, *source, action, playhead); };
        items.push_back(std::move(item));
    }
    showKvContextMenu(this, global, std::move(items));
}

}  // namespace tessaro
