/*
 * Draws the editing timeline and turns pointer, key and drop input into gesture calls and host
 * callbacks. setProps copies the host's state into props_ and inputs_; relayout derives from it
 * the lane items and geometry that painting, hit tests and accessibility read. Painting records
 * the rectangles of buttons, pills and badges in keyed_ and headerButtons_, and presses and
 * tooltips are tested against those. A press is routed to these pieces, the compact ruler strip or
 * the gesture detector, and the moves that follow go the same way. Geometry is in logical pixels
 * and is converted by KvScale::factor at the border with Qt.
 */
#include "features/editor/presentation/widgets/timeline_view.h"

#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/theme/kv_theme.h"
#include "core/ui/haptics.h"
#include "core/ui/kv_icons.h"
#include "core/ui/kv_paint.h"
#include "core/utils/timecode.h"
#include "l10n/l10n.h"
#include "features/editor/application/filmstrip.h"
#include "features/editor/application/waveforms.h"
#include "toolkit/input/drag_session.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace tessaro {

// ---- name field ----

RenameField::RenameField(const QString& text, std::function<void(const std::string&)> onDone, QWidget* parent)
    : QLineEdit(text, parent), onDone_(std::move(onDone)) {
    // Return commits through the same path as losing focus; whichever comes first is the one that
    // is reported.
    connect(this, &QLineEdit::returnPressed, this, [this] { finish(this->text()); });
    setStyleSheet(QStringLiteral("QLineEdit{background:rgba(255,255,255,20);border:1px solid rgba(255,255,255,40);"
                                 "border-radius:6px;color:#F5F5F5;padding:2px 6px;}"));
}

// Reports the text at most once. done_ is set before the callback runs because the callback may
// close the field or move the focus, and the focus loss would enter here again.
void RenameField::finish(const QString& text) {
    if (done_) return;
    done_ = true;
    if (onDone_) onDone_(text.toStdString());
}

// Clicking elsewhere counts as a commit and not as a cancel: the text is handed over as it stands.
// The base class goes first so that the line edit finishes its own focus handling before the
// callback can schedule its deletion.
void RenameField::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    finish(text());
}

void RenameField::keyPressEvent(QKeyEvent* e) {
    // Escape is taken here only when a cancel callback is set and no modifier is held; otherwise
    // QLineEdit gets the key. The caption field sets such a callback, the track name field does
    // not.
    if (e->key() == Qt::Key_Escape && onCancel_ && e->modifiers() == Qt::NoModifier) {
        e->accept();
        if (done_) return;
        // Marks the field as finished first, so that the focus loss which follows cannot commit
        // the text being discarded.
        done_ = true;
        onCancel_();
        return;
    }
    QLineEdit::keyPressEvent(e);
}

// ---- view ----

namespace {

// Inset of the header column's content from both of its sides, in logical pixels.
constexpr double kTimelineHeaderRowPad = 8;

QColor tlArgb(unsigned int v) { return QColor::fromRgba(v); }

}  // namespace

TimelineView::TimelineView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("timeline"));
    // Without tracking, Qt delivers moves only while a button is held, and the hover line, the
    // hover highlights and the cursor shapes would not follow a free pointer. Tablet tracking
    // below does the same for a pen.
    setMouseTracking(true);
    // Qt no longer erases the background before a paint, so paintEvent has to cover the whole
    // dirty area itself. Its first fillRect does that; removing it would leave old pixels behind.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    setAttribute(Qt::WA_AcceptTouchEvents, true);
    setAttribute(Qt::WA_TabletTracking, true);
    // Focus arrives by Tab and not by a click, so pressing on the timeline does not take the
    // keyboard focus from another widget.
    setFocusPolicy(Qt::TabFocus);
    kvEnsureAccessibility();
    // A tile whose picture was still loading was painted with an empty slot. The repaint asks the
    // cache again and then finds the picture.
    thumbs_.setOnReady([this] { update(); });
    // The hooks are the way back from the gesture code into this view. A change that moves
    // geometry asks for relayout before the repaint, because painting reads the geometry and does
    // not rebuild it; a new zoom is passed on to the controller, if there is one.
    gestures_ = std::make_unique<TimelineGestures>(
        vp_, TimelineGestures::Hooks{.repaint =
                                         [this](bool layout) {
                                             if (layout) relayout();
                                             update();
                                         },
                                     .zoomChanged =
                                         [this](double z) {
                                             if (props_.zoom) props_.zoom->report(z);
                                         },
                                     .heldModifiers = [] { return tk::input::PointerEventAdapter::heldModifiers(); }});
    // Passes the addresses of two members, not copies. relayout repeats the call whenever it has
    // rebuilt items_.
    gestures_->setInputs(&inputs_, &items_);
    setAcceptDrops(true);
    // In-process library drags: every payload is offered; the resolution says where it lands.
    tk::input::setDropTarget(
        this, {.accepts = [](const std::any& a) { return std::any_cast<LibraryDrag>(&a) != nullptr; },
               .onMove =
                   [this](const std::any& a, QPointF local) {
                       // The drag position comes in Qt pixels and is divided by the interface
                       // scale, like other input, before it meets the logical geometry.
                       if (const auto* d = std::any_cast<LibraryDrag>(&a)) libraryHover(*d, local / KvScale::factor());
                   },
               .onLeave = [this] { libraryLeave(); },
               .onDrop =
                   [this](const std::any& a, QPointF local) {
                       if (const auto* d = std::any_cast<LibraryDrag>(&a)) libraryDrop(*d, local / KvScale::factor());
                   }});
    tk::input::GestureHandlers h;
    h.onTapUp = [this](const tk::input::TapDetails& d) { gestures_->onTap(d); };
    h.onSecondaryTapUp = [this](const tk::input::TapDetails& d) { gestures_->onContext(d.globalPosition, d.position); };
    // A long press runs the same handler as a secondary click, so touch reaches the context action
    // without a second button.
    h.onLongPressStart = [this](const tk::input::TapDetails& d) { gestures_->onContext(d.globalPosition, d.position); };
    h.onScaleStart = [this](const tk::input::ScaleStartDetails& d) { gestures_->onStart(d); };
    h.onScaleUpdate = [this](const tk::input::ScaleUpdateDetails& d) { gestures_->onUpdate(d); };
    h.onScaleEnd = [this](const tk::input::ScaleEndDetails& d) { gestures_->onEnd(d); };
    detector_ = std::make_unique<tk::input::GestureDetector>(std::move(h));
    // The centred layout's ruler strip: a pan zooms and scrubs, a double tap fits.
    tk::input::GestureHandlers rh;
    // The tap detector has to remember the first tap until the second one comes, so it lives in
    // the handler and not in a local. The shared pointer also keeps the lambda copyable, which
    // std::function requires.
    auto rulerTaps = std::make_shared<tk::input::DoubleTapDetector>();
    rh.onTapUp = [this, rulerTaps](const tk::input::TapDetails& d) {
        if (rulerTaps->registerTap(d.position)) gestures_->rulerDoubleTap();
    };
    rh.onScaleStart = [this](const tk::input::ScaleStartDetails&) { gestures_->rulerPanStart(); };
    rh.onScaleUpdate = [this](const tk::input::ScaleUpdateDetails& d) { gestures_->rulerPanUpdate(d.focalDelta); };
    rulerDetector_ = std::make_unique<tk::input::GestureDetector>(std::move(rh));
}

// Both controllers hold callbacks that capture this view, so the bindings must be gone before the
// view is.
TimelineView::~TimelineView() {
    if (props_.zoom) props_.zoom->unbind(this);
    if (props_.drop) props_.drop->unbind(this);
}

// Geometry is in logical pixels; the interface scale maps them to Qt pixels.
double TimelineView::lw() const { return width() / KvScale::factor(); }
double TimelineView::lh() const { return height() / KvScale::factor(); }

std::string TimelineView::text(const std::string& key) const { return props_.label ? props_.label(key) : std::string(); }

// The index is the lane's position in the track list. One past the end gives an empty name instead
// of an out-of-range read.
std::string TimelineView::trackName(std::size_t index) const {
    const auto& specs = props_.tracks.tracks();
    if (index >= specs.size()) return {};
    return timelineTrackName(*specs[index], index, props_.label);
}

// Bundles the present state for the drop and transition helpers. It is built anew for each use, so
// a scroll or zoom made since the last call is taken into account.
TimelineDropScene TimelineView::scene() const {
    return {props_.timeline, props_.tracks, vp_, props_.layers, props_.position, props_.snap, props_.compact};
}

// Takes over new host state in a fixed order. The old controllers and position are remembered
// first, then props_ is replaced and inputs_ refilled from it; relayout, the position source and
// the controllers follow, since all of them read the new props. A field added to both structs has
// to be copied here too, or the gesture code keeps working with its old value.
void TimelineView::setProps(Props props) {
    auto* oldZoom = props_.zoom;
    auto* oldDrop = props_.drop;
    const Micros oldPosition = props_.position;
    props_ = std::move(props);
    inputs_.timeline = props_.timeline;
    inputs_.layers = props_.layers;
    inputs_.tracks = props_.tracks;
    inputs_.captions = props_.captions;
    inputs_.position = props_.position;
    inputs_.desktop = props_.desktop;
    inputs_.rowHeight = props_.rowHeight;
    inputs_.snap = props_.snap;
    inputs_.selectedSegment = props_.selectedSegment;
    inputs_.selectedCaption = props_.selectedCaption;
    inputs_.selectedLayer = props_.selectedLayer;
    inputs_.multiSelection = props_.selectedLayers;
    inputs_.workArea = props_.workArea;
    inputs_.compositionMs = props_.compositionMs;
    inputs_.markers = props_.markers;
    inputs_.previewDuration = props_.previewDuration;
    inputs_.sourceDuration = props_.sourceDuration;
    gestures_->setCallbacks(props_.callbacks);
    relayout();
    // The subscription changes only when the source pointer does, so repeated calls with the same
    // source keep it. A new source's current value replaces the position that came with the props,
    // in props_ and inputs_ alike.
    if (props_.positionSource != positionSource_) {
        // Unbinds the old source before binding the new one.
        positionSub_ = {};
        positionSource_ = props_.positionSource;
        if (positionSource_) {
            props_.position = inputs_.position = positionSource_->state();
            positionSub_ = positionSource_->listen([this](const Micros&, const Micros& next) { setPosition(next); });
        }
    }
    // Runs after the source has had its say, so the gesture code is told about a jump once, with
    // the final position.
    if (props_.position != oldPosition) gestures_->onPositionTick(props_.position);
    bindControllers(oldZoom, oldDrop);
    update();
}

void TimelineView::bindControllers(TimelineZoomController* oldZoom, TimelineDropController* oldDrop) {
    // boundTo keeps the frequent setProps calls from binding the same controller again and again.
    if (props_.zoom && !props_.zoom->boundTo(this)) {
        props_.zoom->bind(
            this,
            [this](double z) {
                // The scene is rebuilt only if the viewport accepted a change, but the report
                // below is sent either way. It carries the zoom now in force, which can differ
                // from the one asked for.
                if (vp_.setZoomCentered(z, props_.timeline, props_.position)) {
                    relayout();
                    update();
                }
                if (props_.zoom) props_.zoom->report(vp_.zoom);
            },
            [this] { fitToWidth(); });
        props_.zoom->report(vp_.zoom);
    }
    (void)oldZoom;  // an older controller keeps its bindings
    // A replaced drop controller is unbound at once, so it no longer resolves points against this
    // view. The new one gets two callbacks: the first maps a point to a landing place, the second
    // ignores its argument and just repaints.
    if (oldDrop != props_.drop && oldDrop) oldDrop->unbind(this);
    if (props_.drop && !props_.drop->boundTo(this)) {
        props_.drop->bind(
            this, [this](QPointF p) { return vp_.resolveExternal(p, props_.timeline, props_.position, props_.tracks); },
            [this](std::optional<QPointF>) { update(); });
    }
}

void TimelineView::fitToWidth() {
    if (vp_.fit(props_.timeline, lw())) {
        relayout();
        update();
    }
    // Reports even when fit changed nothing, so the controller ends up showing the viewport's real
    // zoom.
    if (props_.zoom) props_.zoom->report(vp_.zoom);
}

// Rebuilds what is derived from the size, the props and the scroll: the view width, the lane
// items, the rows and then the geometry, each step feeding the next. It must run after any of
// these inputs changes and before the next paint or hit test. The vertical scroll goes into the
// geometry itself, and only on desktop, so painters and hit tests use the tops as they are and
// must not subtract scrollY again.
void TimelineView::relayout() {
    vp_.viewW = lw();
    items_ = laneLayout(toMs(props_.timeline.duration()), props_.tracks);
    const auto rows = rowsOf(items_, props_.tracks);
    vp_.geo = TimelineGeo::build(props_.desktop, !props_.captions.empty(), rows, props_.tracks, props_.compact,
                                 props_.rowHeight, props_.desktop ? vp_.scrollY : 0);
    vp_.built = true;
    gestures_->setViewHeight(lh());
    gestures_->setInputs(&inputs_, &items_);
}

void TimelineView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    relayout();
}

void TimelineView::setScroll(double x, double y) {
    // NaN or infinity would spread through the geometry into every coordinate, so such a call is
    // dropped whole. Negative values are raised to 0; no upper limit is applied here.
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    vp_.scrollX = std::max(0.0, x);
    vp_.scrollY = std::max(0.0, y);
    relayout();
    update();
}

double TimelineView::playheadX() const { return gestures_->playheadX(); }

// The area the playhead covers at a given time, centred on its x and as tall as the view. With the
// 14 px strip a playhead at x = 100 covers 93 to 107.
QRectF TimelineView::playheadStrip(Micros position) const {
    const TimelineAxis axis(props_.timeline, vp_.zoom);
    const double x = vp_.origin(props_.timeline, position) + axis.xForOutput(position);
    return {x - PlayheadPainter::kStripW / 2, 0, PlayheadPainter::kStripW, lh()};
}

// Runs on each change of the position source, which during playback is often, so it tries to
// repaint little. The whole view is redrawn if the gesture code asks for it, if the layout is the
// centred one, where the content shifts with the time, or if the time bubble is showing and its
// text must change. Both copies of the position are updated first, since every path below reads
// them.
void TimelineView::setPosition(Micros position) {
    if (position == props_.position) return;
    const Micros old = props_.position;
    props_.position = position;
    inputs_.position = position;
    const int kind = gestures_->state().dragKind;
    const bool bubble = kind == drag_kind::playhead || kind == drag_kind::rulerScrub || gestures_->hoverOnPlayhead();
    if (gestures_->onPositionTick(position) || !vp_.geo.free || bubble) {
        relayout();
        update();
        return;
    }
    // The free layout repaints only the playhead's old and new strips.
    const QRectF before = playheadStrip(old);
    // Converts to Qt pixels, rounds outwards and adds a pixel on each side, so that no soft edge
    // of the old playhead stays behind. At a factor of 1.5 the strip 93 to 107 becomes 139.5 to
    // 160.5, then 139 to 161, and finally 138 to 162.
    const double f = KvScale::factor();
    auto toQt = [f](const QRectF& r) { return QRectF(r.x() * f, r.y() * f, r.width() * f, r.height() * f); };
    update(toQt(before).toAlignedRect().adjusted(-1, 0, 1, 0));
    update(toQt(playheadStrip(position)).toAlignedRect().adjusted(-1, 0, 1, 0));
}

std::vector<TransitionBlock> TimelineView::blocks() const {
    TransitionBlockInput in{.originX = vp_.origin(props_.timeline, props_.position),
                            .viewW = lw(),
                            .headerW = vp_.geo.headerW,
                            .mainTop = vp_.geo.mainTop,
                            .mainH = vp_.geo.mainH,
                            .selectedTransition = props_.selectedTransition};
    // While a handle is dragged, the block is laid out from the drag's own cut and duration, so it
    // can follow the pointer without waiting for the host to send a changed timeline.
    if (trDrag_) {
        in.trCut = trDrag_->cut();
        in.trMs = trDrag_->shownMs();
    }
    return transitionBlocks(scene(), in);
}

// These are the rectangles of the latest paint in logical pixels. Before the first paint the map
// is empty.
std::map<std::string, QRectF> TimelineView::keyedRects() const { return keyed_; }

// ---- painting ----

void TimelineView::paintEvent(QPaintEvent* e) {
    KvTheme::DarkScope dark;  // the editor draws dark whatever the theme
    QPainter p(this);
    p.setClipRegion(e->region());
    const double f = KvScale::factor();
    p.scale(f, f);
    const QRectF qtDirty(e->rect());
    // The dirty area in logical units, rounded outwards and grown by one, so that culling cannot
    // drop an item that just touches its edge. At a factor of 1.5 the Qt range 100 to 200 becomes
    // 66.7 to 133.3, then 66 to 134, and finally 65 to 135.
    const QRect dirty = QRectF(qtDirty.x() / f, qtDirty.y() / f, qtDirty.width() / f, qtDirty.height() / f)
                            .toAlignedRect()
                            .adjusted(-1, -1, 1, 1);
    // The map is emptied even for a partial repaint such as the playhead strip. A piece that has a
    // key must therefore be recorded on each paint, whatever the dirty area is; only bands, tiles
    // and bars without a key may be culled by it.
    keyed_.clear();
    const auto& g = vp_.geo;
    const double w = lw();
    const TimelineAxis axis(props_.timeline, vp_.zoom);
    const double origin = gestures_->originX();
    p.fillRect(dirty, KvColors::timelineBg());

    TimeRulerPainter ruler{.originX = origin - g.headerW,
                           .pixelsPerSecond = vp_.zoom,
                           .endX = axis.xMs(props_.compositionMs),
                           .background = vp_.scrollY > 0};
    for (const auto m : props_.markers) ruler.markerXs.push_back(axis.xMs(m));
    const double rulerLeft = g.free ? g.headerW : 0;
    // Paints the ruler in a box of its own, so the origin is made relative to that box: an origin
    // of 300 behind a header of 120 gives 180. The value set when the ruler was built is
    // overwritten here.
    auto paintRuler = [&] {
        p.save();
        p.translate(rulerLeft, 0);
        p.setClipRect(QRectF(0, 0, w - rulerLeft, g.rulerH), Qt::IntersectClip);
        ruler.originX = origin - rulerLeft;
        ruler.paint(p, QSizeF(w - rulerLeft, g.rulerH));
        p.restore();
    };
    // Unscrolled, the ruler goes down first. Once the free layout is scrolled vertically it is
    // painted after the lanes instead, so that they pass beneath it. The two conditions are
    // opposites, so it is painted once.
    if (!g.free || vp_.scrollY <= 0) paintRuler();

    if (g.free) {
        for (const auto& [lane, top] : g.laneTop) {
            const auto& spec = *props_.tracks.tracks()[std::size_t(lane)];
            const QRectF band(g.headerW, top, w - g.headerW, g.laneBottom(lane) - top);
            if (!band.intersects(dirty)) continue;
            // The tint of a soloed lane takes the place of the stripe that lanes with an even
            // index get.
            if (spec.solo) p.fillRect(band, tlArgb(0x14FFD60A));
            else if (lane % 2 == 0) p.fillRect(band, tlArgb(0x08FFFFFF));
            p.fillRect(QRectF(band.left(), band.bottom() - 1, band.width(), 1), tlArgb(0x14FFFFFF));
        }
        p.fillRect(QRectF(g.headerW, g.mainTop - 2, w - g.headerW, g.mainH + 4), tlArgb(0x0EFFFFFF));
    }
    // The order sets what covers what. Lane bars come after the main track, the work area shades
    // lie over both, and the header column follows last because tiles and bars may reach in under
    // it.
    paintMainTrack(p, origin, dirty);
    if (!g.free || g.captionH > 0) paintCaptions(p, origin);
    paintLanes(p, origin, dirty);
    if (g.free && props_.workArea) paintWorkArea(p, axis, origin);
    if (g.free) paintHeaders(p);
    else paintCompactPills(p);
    if (g.free && vp_.scrollY > 0) paintRuler();

    // Both are set while a library drag is over the view. The frame round the timeline is white
    // over a valid target and red over one that would refuse the drop.
    if (libDrag_ && libTarget_) {
        auto label = [this](const std::string& key) { return text(key); };
        const auto pieces = libraryOverlay(scene(), *libDrag_, *libTarget_, libPointer_, label);
        p.save();
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(libTarget_->valid ? tlArgb(0x73FFFFFF) : tlArgb(0x73FF453A), 1.5));
        p.drawRoundedRect(QRectF(0.75, 0.75, w - 1.5, lh() - 1.5), 8, 8);
        for (const auto& piece : pieces) {
            QPainterPath path;
            // The radius is limited to half the height, which turns a low piece into a pill and
            // keeps the corners from overlapping.
            path.addRoundedRect(piece.rect, std::min(piece.radius, piece.rect.height() / 2),
                                std::min(piece.radius, piece.rect.height() / 2));
            p.fillPath(path, piece.fill);
            if (piece.borderW > 0) {
                p.setPen(QPen(piece.border, piece.borderW));
                p.drawPath(path);
            }
            if (!piece.text.empty()) {
                p.setPen(piece.ink);
                p.setFont(KvText::caption().withSize(10).font());
                p.drawText(piece.rect.adjusted(10, 0, -10, 0), Qt::AlignCenter | Qt::TextSingleLine,
                           QFontMetricsF(p.font()).elidedText(QString::fromStdString(piece.text), Qt::ElideRight,
                                                              piece.rect.width() - 20));
            }
            if (!piece.key.empty()) keyed_[piece.key] = piece.rect;
        }
        p.restore();
    }

    // Gesture feedback comes after the headers, since some of it, such as the lane drop line, runs
    // across them.
    paintGestureOverlays(p, origin);

    // Scrollbar, when the content is wider than the view.
    if (g.free) {
        // There may be no bar to draw, so the result is tested first. piecesPress asks the same
        // function with the same inputs, which keeps the drawn thumb and the one that can be
        // grabbed in step.
        if (const auto bar = TimelineScrollbar::of(g.headerW, QSizeF(w, lh()), vp_.scrollX, axis.contentW())) {
            p.save();
            p.translate(bar->box.topLeft());
            ScrollbarPainter{.position = bar->position, .visible = bar->visible, .active = scrollHover_}.paint(
                p, bar->box.size());
            p.restore();
            keyed_["timeline-scrollbar"] = bar->box;
        }
    }
    // The item the keyboard is on, while focus came from the keyboard.
    if (a11yRing_ && hasFocus() && a11yCurrent_ >= 0) {
        // Access items carry their rectangles in Qt pixels, so the logical scale is taken off
        // before the ring is drawn; nothing is painted after it that would need the scale back.
        // The index is checked again because items may have gone since the focus was set.
        const auto items = accessItems();
        if (a11yCurrent_ < int(items.size())) {
            p.resetTransform();
            kvPaintFocusRing(p, items[std::size_t(a11yCurrent_)].rect.adjusted(-2, -2, 2, 2), KvScale::px(6));
        }
    }
}

// Paints the clips and gaps in timeline order, then the badges at the cuts, then the transition
// blocks, so that the later ones lie on top. Positions come from the axis relative to the origin,
// which already includes the scroll.
void TimelineView::paintMainTrack(QPainter& p, double origin, const QRect& dirty) {
    const auto& g = vp_.geo;
    const double w = lw();
    const TimelineAxis axis(props_.timeline, vp_.zoom);
    const auto laid = axis.layout();
    const double left0 = g.free ? g.headerW : 0;
    // With nothing on the main track a dashed box with a hint is drawn, and the early return skips
    // badges and transitions, which need clips.
    if (laid.empty()) {
        const QRectF box(left0 + 12, g.mainTop, w - left0 - 24, g.mainH);
        p.save();
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(tlArgb(0x54FFFFFF), 1, Qt::DashLine));
        p.drawRoundedRect(box, 7, 7);
        QColor c = KvColors::text();
        c.setAlphaF(0.6);
        p.setPen(c);
        p.setFont(KvText::label().font());
        p.drawText(box, Qt::AlignCenter | Qt::TextSingleLine,
                   QFontMetricsF(p.font()).elidedText(QString::fromStdString(text("empty")), Qt::ElideRight,
                                                      box.width() - 24));
        p.restore();
        keyed_["timeline-empty"] = box;
        return;
    }
    const auto& st = gestures_->state();
    for (const auto& slot : laid) {
        double left = origin + slot.x;
        double top = g.mainTop;
        const bool moving = st.dragKind == drag_kind::clipMove && st.moveIndex == int(slot.index);
        // The grabbed clip is found by its index. If a landing time is known it is drawn there,
        // otherwise it simply follows the pointer by the distance dragged.
        if (moving) {
            // Drawn where it would land, lifted and see-through.
            left = st.moveAt ? origin + axis.xForOutput(fromMs(*st.moveAt)) : left + st.moveDx;
            top -= 4;
        }
        // Skips what lies wholly under the header column or past the right edge, so a long
        // timeline costs only its visible tiles.
        if (left + slot.w <= g.headerW - 2 || left >= w) continue;
        const QRectF box(left, top, slot.w, g.mainH);
        if (!box.intersects(dirty) && !moving) continue;
        const auto& seg = props_.timeline[slot.index];
        p.save();
        if (moving) p.setOpacity(0.75);
        p.translate(box.topLeft());
        if (seg->isGap()) {
            // A gap of 54 px or less is painted without its word, for which there would be no
            // room.
            GapTilePainter{.selected = props_.selectedSegment == slot.index,
                           .label = slot.w > 54 ? text("gap") : std::string()}
                .paint(p, box.size());
            p.restore();
            continue;
        }
        // The part of the tile that lies under the header column: a tile starting at 80 behind a
        // header of 120 has 40 hidden.
        const double hiddenLeft = std::max(0.0, g.headerW - left);
        // Also true for the clip right after a gap that is being trimmed, because the edge in hand
        // is that clip's as well. With clip 3 behind gap 2, a trim of index 2 shows the handles on
        // both.
        const bool trimmed = (st.dragKind == drag_kind::clipStart || st.dragKind == drag_kind::clipEnd) &&
                             (st.trimIndex == int(slot.index) ||
                              (st.trimIndex + 1 == int(slot.index) && props_.timeline[std::size_t(st.trimIndex)]->isGap()));
        SegmentTile tile{.segment = seg,
                         .label = text("clip:" + seg->src()),
                         .selected = props_.selectedSegment == slot.index,
                         .handles = props_.selectedSegment == slot.index || trimmed ? 2 : 0,
                         .handleWidth = st.pointerKind == tk::input::PointerKind::touch ? 12.0 : 9.0,
                         .still = text("still:" + seg->src()) == "1",
                         .hiddenLeft = hiddenLeft,
                         .pixelsPerSecond = vp_.zoom};
        if (props_.waveforms && props_.sourcePath) {
            const auto& map = props_.waveforms->byPath();
            // The pointer leads into the waveform cache's own map. The tile that holds it is gone
            // at the end of this round, so it does not outlast a change to the cache.
            if (const auto it = map.find(props_.sourcePath(seg->src())); it != map.end()) tile.waveform = &it->second;
        }
        if (props_.showThumbs && props_.filmstrip) {
            // Without a callback, or when it returns zero or less, the thumbnails are planned as
            // 16:9.
            const double aspect = props_.sourceAspect ? props_.sourceAspect(seg->src()) : 16.0 / 9;
            // The last two arguments are the visible window in the tile's own coordinates, so a
            // long clip does not ask for pictures far off screen. In a view 800 px wide with no
            // header, a tile starting at -500 passes 500 and 1300.
            const auto plan = planFilmstrip(slot.w, g.mainH, aspect > 0 ? aspect : 16.0 / 9, vp_.zoom,
                                            toMs(seg->start()), seg->speed(), std::max(0.0, left0 - left),
                                            w - left);
            tile.thumbW = plan.thumbW;
            for (const auto& t : plan.thumbs) {
                const auto file = props_.filmstrip->frameAt(seg->src(), fromMs(t.sourceMs));
                // Asking the cache is what starts the load. A null entry leaves its slot empty for
                // now, and the cache's ready callback brings the repaint.
                tile.thumbs.emplace_back(t, file ? thumbs_.get(*file) : nullptr);
            }
        }
        tile.paint(p, box.size());
        p.restore();
    }
    // Cut badges where a transition could go and none is.
    const TimelineLibraryDrop drop(scene());
    // A badge is offered at a cut that has no transition yet. The 12 px margin is half of the 20
    // px badge plus 2, so one that is partly visible at the border is still drawn. The cut's index
    // goes into the key, and piecesPress reads it back from there.
    for (const auto& j : drop.junctions(origin)) {
        if (props_.timeline[j.index]->transition()) continue;
        if (!(g.headerW - 12 < j.x && j.x < w + 12)) continue;
        const QRectF badge(j.x - 10, g.mainTop + g.mainH / 2 - 10, 20, 20);
        CutBadgePainter{}.paint(p, badge);
        keyed_["tr-badge-" + std::to_string(j.index)] = badge;
    }
    for (const auto& b : blocks()) {
        // piecesPress uses the same condition, so a handle that is not showing cannot be grabbed.
        // Change the two together.
        const bool handles = b.selected || hoverBlock_ == b.cut;
        TransitionBlockPainter{.block = b, .showHandles = handles}.paint(p);
        keyed_[b.key()] = b.rect;
        if (handles) {
            keyed_["tr-handle-l"] = b.handle(-1, false);
            keyed_["tr-handle-r"] = b.handle(1, false);
        }
    }
}

// Paints the caption blocks of one row, clipped to it so that a block scrolled to the left does
// not run into the headers. The row has a fixed height of 22 in the compact layout and takes its
// height from the geometry otherwise.
void TimelineView::paintCaptions(QPainter& p, double origin) {
    const auto& g = vp_.geo;
    const TimelineAxis axis(props_.timeline, vp_.zoom);
    const double left = g.free ? g.headerW : 0;
    const QRectF row(left, g.captionTop, lw() - left, g.free ? g.captionH : 22);
    p.save();
    p.setClipRect(row, Qt::IntersectClip);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setFont(KvText::caption().withSize(9).font());
    for (const auto& span : axis.captionLayout(props_.captions, origin)) {
        if (span.x2 < left - 6 || span.x1 > lw() + 6) continue;
        const QRectF box(span.x1, row.top() + 2, span.x2 - span.x1, row.height() - 4);
        const bool sel = props_.selectedCaption == span.index;
        QPainterPath path;
        path.addRoundedRect(box, 4, 4);
        p.fillPath(path, sel ? tlArgb(0xFFFFD60A) : tlArgb(0xFF3A3A3C));
        // After the 4 px insets a block narrower than 16 px has less than 8 px left for text, so
        // it stays a plain coloured box.
        if (box.width() < 16) continue;
        p.setPen(sel ? QColor(Qt::black) : tlArgb(0xFFF5F5F5));
        // The row shows a single line, so line breaks inside the caption become spaces.
        QString t = QString::fromStdString(props_.captions[span.index].text()).replace('\n', ' ');
        p.drawText(box.adjusted(4, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   QFontMetricsF(p.font()).elidedText(t, Qt::ElideRight, std::max(0.0, box.width() - 8)));
    }
    p.restore();
}

// Paints the bars of all layers, one for each entry that laneLayout produced. The row inside a
// lane comes from the entry, which lets overlapping layers of one lane sit below each other.
void TimelineView::paintLanes(QPainter& p, double origin, const QRect& dirty) {
    const auto& g = vp_.geo;
    const TimelineAxis axis(props_.timeline, vp_.zoom);
    const double w = lw();
    const double clipLeft = g.free ? g.headerW : 0;
    p.save();
    // In the free layout the lanes scroll vertically, so the clip starts below the ruler as well
    // as beside the headers.
    p.setClipRect(QRectF(clipLeft, g.free ? g.rulerH : 0, w - clipLeft, lh()), Qt::IntersectClip);
    for (const auto& item : items_) {
        const double x1 = origin + axis.xMs(item.layer->start());
        // A layer without a real end is cut at kOpenEndedLayerMs before the axis turns it into
        // pixels.
        const double x2 = origin + axis.xMs(std::min<std::int64_t>(item.layer->end(), kOpenEndedLayerMs));
        // Culled to the view, and never wider than it: a day-long bar would be millions of pixels.
        if (x2 < -6 || x1 > w + 6) continue;
        // The ends of a cut-off bar are placed 6 px outside the visible area, where its rounding
        // and borders do not show. Behind a header of 120 in a view of 800, a bar from -5000 to
        // 9000 is painted from 114 to 806.
        const double left = std::max(x1, clipLeft - 6), right = std::min(x2, w + 6);
        // A very short layer still gets 2 px, so that it stays visible when zoomed far out.
        const QRectF box(left, g.laneY(item.track, item.row) + 1, std::max(2.0, right - left), g.rowH - 2);
        if (!box.intersects(dirty)) continue;
        const auto lane = props_.tracks.byId(item.trackId);
        // A lock on the layer or on its lane is enough, and either one takes the trim handles away
        // even from a selected bar.
        const bool locked = item.layer->locked() || (lane && lane->locked);
        const bool sel = props_.selectedLayer == item.layer->id();
        LayerBar bar{.item = item,
                     .selected = sel,
                     .multiSelected = props_.selectedLayers.count(item.layer->id()) > 0,
                     .handles = locked ? 0 : sel ? 2 : 0,
                     .locked = locked,
                     .pixelsPerSecond = vp_.zoom};
        if (const auto* a = item.layer->asAudio(); a && props_.waveforms && a->path() && props_.sourcePath) {
            const auto& map = props_.waveforms->byPath();
            if (const auto it = map.find(*a->path()); it != map.end()) bar.waveform = &it->second;
        }
        p.save();
        p.translate(box.topLeft());
        bar.paint(p, box.size());
        p.restore();
    }
    p.restore();
}

// Paints the work area bar on the ruler with the shading outside the range. props_.workArea is
// read without a test, so callers must check that it is set, as paintEvent does.
void TimelineView::paintWorkArea(QPainter& p, const TimelineAxis& axis, double origin) {
    namespace dk = drag_kind;
    const auto& g = vp_.geo;
    const auto& st = gestures_->state();
    // Relies on the work area kinds lying next to each other in drag_kind. A kind added between
    // these two would be taken for a work area drag here.
    const bool workDrag = st.dragKind >= dk::workMove && st.dragKind <= dk::compositionEnd;
    WorkAreaInputs in{.headerW = g.headerW,
                      .rulerH = g.rulerH,
                      .width = lw(),
                      .inX = origin + axis.xMs(props_.workArea->first),
                      .outX = origin + axis.xMs(props_.workArea->second),
                      .endX = origin + gestures_->compEndX(),
                      .dragKind = workDrag ? st.dragKind : 0,
                      .inMs = props_.workArea->first,
                      .outMs = props_.workArea->second,
                      .compositionMs = props_.compositionMs};
    const WorkAreaPieces pieces = workAreaPieces(in, lh());
    // The highlighted part: the dragged one, else the one under the pointer.
    std::optional<int> active;
    // Dragging the composition end highlights nothing on the bar. The hover test runs only when no
    // drag of any kind is going on, so passing over the bar with a clip in hand does not light it
    // up.
    if (workDrag) {
        if (st.dragKind != dk::compositionEnd) active = st.dragKind;
    } else if (st.dragKind == 0 && st.hoverAt) {
        const auto hit = gestures_->hitTester(axis).hitWorkArea(*st.hoverAt, origin, gestures_->playheadX());
        if (hit && *hit >= dk::workMove && *hit <= dk::workOut) active = hit;
    }
    p.save();
    const QColor shade = tlArgb(0x5C000000);
    if (pieces.shadeLeft) {
        p.fillRect(*pieces.shadeLeft, shade);
        keyed_["work-area-shade-left"] = *pieces.shadeLeft;
    }
    if (pieces.shadeRight) {
        p.fillRect(*pieces.shadeRight, shade);
        keyed_["work-area-shade-right"] = *pieces.shadeRight;
    }
    if (pieces.endLineX) {
        const QRectF line(*pieces.endLineX, g.rulerH + 12, 1, std::max(0.0, lh() - g.rulerH - 12));
        p.fillRect(line, tlArgb(0x99FF5A1F));
        keyed_["work-area-end"] = line;
    }

    // The bar: the range with its two handles on a dark strip.
    const QRectF bar = pieces.bar;
    keyed_["work-area-bar"] = bar;
    p.setClipRect(bar, Qt::IntersectClip);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.fillRect(bar, tlArgb(0xFF151515));
    // The stretch of the bar after the composition end is darkened. The max keeps the shade inside
    // the bar when the end has scrolled off to the left.
    if (in.endX < bar.right()) {
        const double from = std::max(in.endX, bar.left());
        p.fillRect(QRectF(from, bar.top(), bar.right() - from, bar.height()), tlArgb(0x33000000));
    }
    QPainterPath range;
    range.addRoundedRect(QRectF(in.inX, bar.top() + 2, std::max(0.0, in.outX - in.inX), bar.height() - 4), 3, 3);
    p.fillPath(range, tlArgb(active == dk::workMove ? 0x8CFFFFFF : 0x59FFFFFF));
    // A handle is 6 px wide. The right one is drawn from outX - 6, so both lie inside the range
    // and their outer edges mark its exact limits.
    auto handle = [&](double left, bool on) {
        QPainterPath h;
        h.addRoundedRect(QRectF(left, bar.top(), 6, bar.height()), 2, 2);
        p.fillPath(h, on ? QColor(Qt::white) : tlArgb(0xD9E0E0E0));
        p.fillRect(QRectF(left + 2.5, bar.top() + 3, 1, bar.height() - 6), tlArgb(0xFF3A3A3A));
    };
    handle(in.inX, active == dk::workIn);
    handle(in.outX - 6, active == dk::workOut);
    // The label may be larger than the bar, so the bar's clip is lifted first; the restore at the
    // end brings back the clip of the paint event.
    p.setClipping(false);

    if (pieces.labelBox) {
        p.setFont(KvText::mono().withSize(10).font());
        const QString text = QString::fromStdString(pieces.label);
        const QFontMetricsF fm(p.font());
        // The pill is sized from its text and centred on the box it was given: text 60 px wide
        // makes a pill of 72. The key below records the given box, not the pill.
        const QSizeF pill(fm.horizontalAdvance(text) + 12, fm.height() + 4);
        const QRectF box(pieces.labelBox->center() - QPointF(pill.width() / 2, pill.height() / 2), pill);
        QPainterPath path;
        path.addRoundedRect(box, 5, 5);
        p.fillPath(path, tlArgb(0xE6202020));
        p.setPen(QPen(tlArgb(0x33FFFFFF), 1));
        p.drawPath(path);
        p.setPen(KvColors::fg());
        p.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, text);
        keyed_["work-area-label"] = *pieces.labelBox;
    }
    p.restore();
}

// Covers the left column, draws one header for each row and collects the switches in
// headerButtons_, which presses and tooltips search. The column is painted over the tiles and
// bars, so it has to come after them.
void TimelineView::paintHeaders(QPainter& p) {
    const auto& g = vp_.geo;
    const double hw = g.headerW;
    p.save();
    p.fillRect(QRectF(0, 0, hw, lh()), tlArgb(0xF2101010));
    p.fillRect(QRectF(hw - 1, 0, 1, lh()), tlArgb(0x1FFFFFFF));
    p.setFont(KvText::caption().withSize(10).font());
    p.setPen(KvColors::textMuted());
    p.drawText(QRectF(kTimelineHeaderRowPad, 0, hw - 2 * kTimelineHeaderRowPad, g.rulerH),
               Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, QString::fromStdString(text("tracks")));
    // Emptied here and refilled below, so a switch of a removed lane cannot be pressed after the
    // repaint.
    headerButtons_.clear();
    // Add-lane button beside the title.
    const QRectF addRect(hw - kTimelineHeaderRowPad - 18, (g.rulerH - 18) / 2, 18, 18);
    kvPaintIcon(p, kvIcon("add"), QRectF(addRect.center() - QPointF(6, 6), QSizeF(12, 12)), KvColors::textMuted());
    keyed_["tl-add-track"] = addRect;
    // Draws one header: a colour strip of 3 px, then the number and icon if there are any, then
    // the name cut to the space that is left. textRight is the width kept free at the right end
    // for the switches.
    auto row = [&](double top, double h, const QColor& colour, const std::string& name, bool dim, double textRight,
                   const QString& icon = {}, std::optional<int> number = std::nullopt, bool compactRow = false) {
        const QRectF r(0, top, hw - 1, h);
        p.fillRect(QRectF(0, top, 3, h), colour);
        QColor ink = dim ? KvColors::textFaint() : KvColors::text();
        double x = kTimelineHeaderRowPad + 4;
        // Lanes name their first sub-row; the main track and caption row are one row each.
        const double lineH = number ? std::min(h, g.rowH) : h;
        const double midY = top + lineH / 2;
        if (number) {
            p.save();
            p.setFont(KvText::mono().withSize(9).font());
            p.setPen(KvColors::textFaint());
            p.drawText(QRectF(x, top, 14, lineH), Qt::AlignVCenter | Qt::AlignLeft, QString::number(*number));
            p.restore();
            x += 14;
        }
        if (!icon.isEmpty()) {
            const double s = compactRow ? 10 : 12;
            kvPaintIcon(p, kvIcon(icon), QRectF(x, midY - s / 2, s, s), ink);
            x += s + 4;
        }
        p.setPen(ink);
        const QRectF textBox(x, top, std::max(0.0, r.right() - textRight - x), lineH);
        p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                   QFontMetricsF(p.font()).elidedText(QString::fromStdString(name), Qt::ElideRight, textBox.width()));
    };
    TrackRow main;
    main.muted = mainTrackMuted(props_.timeline);
    row(g.mainTop, g.mainH, tlArgb(0xFF33414F), text("video"), main.dimmed(), kTimelineHeaderRowPad, "movie");
    if (g.captionH > 0)
        row(g.captionTop, g.captionH, tlArgb(0xFF4A4A4A), text("subs"), false, kTimelineHeaderRowPad,
            "subtitles", std::nullopt, true);
    int shownNumber = 0;
    const auto& specs = props_.tracks.tracks();
    p.setRenderHint(QPainter::Antialiasing, true);
    for (const auto& [lane, top] : g.laneTop) {
        const auto& spec = *specs[std::size_t(lane)];
        // The text field lies over this lane's header while it is being renamed, so neither the
        // old name nor the switches are drawn under it.
        if (renaming_ == spec.id) continue;
        const auto model = laneRow(props_.tracks, spec, trackName(std::size_t(lane)));
        // The switches are placed in the first sub-row, on the same line as the name, even if the
        // lane is several rows tall.
        const QRectF box(0, top, hw, std::min(g.rowH, g.laneBottom(lane) - top));
        const auto buttons = headerButtons(model, box);
        // Keeps 18 px for each switch plus 6 for margins; three switches leave the name 60 px
        // short of the right edge.
        row(top, g.laneBottom(lane) - top, model.colour, model.name, model.dimmed(), 4 + 18 * buttons.size() + 2,
            timelineLaneIcon(spec), ++shownNumber);
        keyed_["track-header-" + spec.id] = QRectF(0, top, hw, g.laneBottom(lane) - top);
        for (const auto& b : buttons) {
            const QColor c = b.active ? (b.accent ? tlArgb(0xFFFFD60A) : KvColors::text()) : KvColors::textFaint();
            const QPointF m = b.rect.center();
            const QRectF glyph(m - QPointF(6, 6), QSizeF(12, 12));
            switch (b.which) {
                case HeaderSwitch::lock: kvPaintIcon(p, kvIcon(b.active ? "lock" : "lock_open"), glyph, c); break;
                case HeaderSwitch::hide:
                    kvPaintIcon(p, kvIcon(b.active ? "visibility_off" : "visibility"), glyph, c);
                    break;
                case HeaderSwitch::mute: kvPaintIcon(p, kvIcon(b.active ? "volume_off" : "volume_up"), glyph, c); break;
                case HeaderSwitch::solo: {
                    p.setPen(c);
                    QFont bold = KvText::label().withSize(9.5).withWeight(700).font();
                    p.setFont(bold);
                    p.drawText(b.rect, Qt::AlignCenter, QStringLiteral("S"));
                    // The solo letter changed the painter's font. It is set back because the name
                    // of the next lane is drawn with whatever font is current.
                    p.setFont(KvText::caption().withSize(10).font());
                    break;
                }
            }
            headerButtons_.emplace_back(spec.id, b);
        }
    }
    // The header of a lane being reordered follows the pointer.
    const auto& st = gestures_->state();
    // The lane's index is checked against the list, which may have become shorter during the drag.
    // The copy is drawn after the other headers and so lies on top; it has no number, icon or
    // switches, and moves with the pointer by trackDy.
    if (st.dragKind == drag_kind::laneReorder && st.trackFrom >= 0 && std::size_t(st.trackFrom) < specs.size()) {
        if (const auto top = g.topOf(st.trackFrom)) {
            const auto& spec = *specs[std::size_t(st.trackFrom)];
            const auto model = laneRow(props_.tracks, spec, trackName(std::size_t(st.trackFrom)));
            const QRectF lifted(0, *top + st.trackDy, hw - 1, g.laneBottom(st.trackFrom) - *top);
            p.fillRect(lifted, tlArgb(0xF02C2C2E));
            row(lifted.top(), lifted.height(), model.colour, model.name, model.dimmed(), kTimelineHeaderRowPad);
            keyed_["track-header-drag"] = lifted;
        }
    }
    p.restore();
}

// Compact layout: a small pill over the left end of the main track and of each lane opens its menu.
void TimelineView::paintCompactPills(QPainter& p) {
    const auto& g = vp_.geo;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    const QFont font = KvText::caption().withSize(8.5).font();
    p.setFont(font);
    const QFontMetricsF fm(font);
    // Draws one pill and records its rectangle. The key is "video" for the main track and the
    // lane's id for the others, and piecesPress hands this part on to the menu callback.
    auto pill = [&](const std::string& key, double top, const QString& icon, const QString& label, bool locked,
                    bool hidden, bool muted) {
        std::vector<QString> marks;
        if (locked) marks.push_back("lock");
        if (hidden) marks.push_back("visibility_off");
        if (muted) marks.push_back("volume_off");
        // The sum has to match the steps of x below: 6 inset, 9 icon, 3 space, the text, 12 for
        // each mark and 6 inset. A label of 30 px with two marks makes 6 + 9 + 3 + 30 + 24 + 6 =
        // 78.
        const double w = 6 + 9 + 3 + fm.horizontalAdvance(label) + marks.size() * 12 + 6;
        const QRectF r(4, top, w, std::ceil(fm.height() * 1.1) + 4);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 178));
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        const QColor ink(255, 255, 255, 204);
        double x = r.left() + 6;
        kvPaintIcon(p, kvIcon(icon), QRectF(x, r.center().y() - 4.5, 9, 9), ink);
        x += 12;
        p.setPen(ink);
        p.drawText(QRectF(x, r.top(), fm.horizontalAdvance(label) + 1, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                   label);
        x += fm.horizontalAdvance(label);
        for (const auto& m : marks) {
            x += 3;
            kvPaintIcon(p, kvIcon(m), QRectF(x, r.center().y() - 4.5, 9, 9), ink);
            x += 9;
        }
        keyed_["track-pill-" + key] = r;
    };
    pill("video", g.mainTop + 1, "movie", QString::fromStdString(text("video")), false, false,
         mainTrackMuted(props_.timeline));
    const auto& specs = props_.tracks.tracks();
    for (const auto& [lane, top] : g.laneTop) {
        const auto& spec = *specs[std::size_t(lane)];
        const auto model = laneRow(props_.tracks, spec, trackName(std::size_t(lane)));
        pill(spec.id, top + 3, timelineLaneIcon(spec), QString::fromStdString(model.name), model.locked, model.hidden,
             model.muted);
    }
    p.restore();
}

// ---- gesture feedback ----

void TimelineView::paintGestureOverlays(QPainter& p, double origin) {
    namespace dk = drag_kind;
    // Each block below looks at the gesture state and draws only what belongs to the drag or hover
    // now going on, so several can show together, for example a snap guide with a trim bubble.
    const auto& g = vp_.geo;
    const auto& st = gestures_->state();
    const double w = lw(), h = lh();
    const TimelineAxis axis(props_.timeline, vp_.zoom);
    const QColor accent = tlArgb(0xFFFFD60A);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    // Insertion marker of a clip move.
    if (st.dragKind == dk::clipMove && st.moveSlot) {
        // The marker is 3 px wide, centred on the insertion point, and stands out 6 px above and
        // below the track.
        const QRectF bar(origin + gestures_->insertX(*st.moveSlot) - 1.5, g.mainTop - 6, 3, g.mainH + 12);
        QPainterPath path;
        path.addRoundedRect(bar, 2, 2);
        p.fillPath(path, accent);
        keyed_["timeline-insert"] = bar;
    }
    // Marquee.
    if (st.dragKind == dk::marquee) {
        // The corners are stored as start and current point, so a drag up or to the left gives a
        // negative size until it is normalized.
        const QRectF r = QRectF(st.marqueeFrom, st.marqueeTo).normalized();
        QPainterPath path;
        path.addRoundedRect(r, 2, 2);
        p.fillPath(path, tlArgb(0x1FFFFFFF));
        p.setPen(QPen(tlArgb(0xD9FFFFFF), 1));
        p.drawPath(path);
        keyed_["timeline-marquee"] = r;
    }
    // Snap guide.
    if (st.snapAt) {
        const double x = origin + axis.xMs(*st.snapAt) - 0.5;
        const bool trimming = st.dragKind == dk::clipStart || st.dragKind == dk::clipEnd;
        const double top = g.free ? g.rulerH : trimming ? 24 : 114;
        p.fillRect(QRectF(x, top, 1, h - top), tlArgb(0xCCFFD60A));
        keyed_["timeline-snap"] = QRectF(x, top, 1, h - top);
    }
    // Hover line and time.
    const double phx = gestures_->playheadX();
    const bool onPlayhead = gestures_->hoverOnPlayhead();
    // The hover line belongs to a free pointer over the time area. It gives way to any drag, and
    // to the playhead when the pointer is on it.
    if (st.hoverAt && st.dragKind == 0 && !onPlayhead && st.hoverAt->x() >= g.headerW && st.hoverAt->x() <= w) {
        const double hx = st.hoverAt->x();
        if (!g.free || st.hoverAt->y() >= g.rulerH) {
            DottedLinePainter{}.paint(p, hx - 0.5, g.free ? g.rulerH : 20, h);
        }
        // Within 40 px the hover time would run into the playhead's own time or marker, so it is
        // left out.
        if (std::abs(hx - phx) > 40) {
            const Micros t = axis.timeAtLocal(hx, origin, g.free);
            // Keeps the 56 px label inside the view: in a view 800 wide a pointer at 790 asks for
            // 762 and gets 744. The inner max keeps the upper bound from falling below the lower
            // one in a very narrow view, which std::clamp does not allow.
            const double left = std::clamp(hx - 28, g.headerW, std::max(g.headerW, w - 56));
            QColor ink(Qt::white);
            ink.setAlphaF(0.6);
            p.setPen(ink);
            p.setFont(KvText::mono().withSize(9.5).font());
            p.drawText(QRectF(left, 0, 56, g.rulerH), Qt::AlignCenter | Qt::TextSingleLine,
                       QString::fromStdString(formatTimecode(std::chrono::microseconds(t), true)));
        }
    }
    // Playhead, highlighted while dragged or hovered, with its time bubble.
    const bool active = st.dragKind == dk::playhead || onPlayhead;
    if (g.free) {
        // A playhead scrolled under the header column is not drawn. On the right it is kept until
        // its 14 px strip has left the view by half its width.
        if (phx >= g.headerW - 1 && phx < w + 7) {
            p.save();
            p.translate(phx - PlayheadPainter::kStripW / 2, 0);
            PlayheadPainter{.highlighted = active, .rulerH = g.rulerH}.paint(p, QSizeF(PlayheadPainter::kStripW, h));
            p.restore();
        }
        // The same three cases force a full repaint in setPosition. A new reason to show the
        // bubble must be added there too, or its time would stand still during playback.
        if (active || st.dragKind == dk::rulerScrub) {
            const double left = std::clamp(phx - 34, g.headerW, std::max(g.headerW, w - 68));
            const QRectF box(left, g.rulerH + 2, 68, 18);
            TrimBubblePainter{.text = formatTimecode(std::chrono::microseconds(props_.position), true)}.paint(p, box);
            keyed_["playhead-bubble"] = box;
        }
    } else {
        p.fillRect(QRectF(phx - 1, 20, 2, h - 20), QColor(Qt::white));
        const auto label = gestures_->trimLabel();
        const double pointerX = st.dragOrigin + st.dragDx;
        // The trim bubble is 140 px wide and follows the pointer, so near the playhead it could
        // cover the time. Within 80 px the time is left out.
        if (!(label && std::abs(pointerX - phx) < 80)) {
            p.setPen(tlArgb(0xFFF5F5F5));
            p.setFont(KvText::mono().withSize(10).font());
            p.drawText(QRectF(phx - 28, 0, 56, 20), Qt::AlignCenter | Qt::TextSingleLine,
                       QString::fromStdString(formatTimecode(std::chrono::microseconds(props_.position), true)));
        }
    }
    // Trim bubble above the grabbed clip or bar.
    if (const auto label = gestures_->trimLabel()) {
        // Stays empty when the dragged thing is no layer in the lanes or has disappeared in the
        // meantime; then no bubble is drawn.
        std::optional<double> top;
        if (st.dragKind == dk::clipStart || st.dragKind == dk::clipEnd) {
            top = g.free ? g.mainTop - 22 : 4;
        } else {
            for (const auto& item : items_) {
                if (st.dragLayer && item.layer->id() == *st.dragLayer) top = g.laneY(item.track, item.row) - 24;
            }
        }
        if (top) {
            const double pointerX = st.dragOrigin + st.dragDx;
            // Centred on the pointer but kept inside the view: a pointer at 30 would start the box
            // at -40, and it is moved to 0. The same holds for a top above the view.
            const QRectF box(std::clamp(pointerX - 70, 0.0, std::max(0.0, w - 140)), std::max(0.0, *top), 140, 20);
            TrimBubblePainter{.text = *label}.paint(p, box);
            keyed_["trim-bubble"] = box;
        }
    }
    // Drop line of a lane reorder, and the dragged header.
    if (st.dragKind == dk::laneReorder && st.trackTo) {
        const double y = g.rankY(*st.trackTo, props_.tracks) - 1;
        p.fillRect(QRectF(0, y, w, 2), accent);
        keyed_["lane-drop"] = QRectF(0, y, w, 2);
    }
    p.restore();
}

// ---- input ----

bool TimelineView::event(QEvent* e) {
    // Header switches and the add button are painted shapes and not widgets, so Qt cannot find
    // tips for them. They are looked up in the rectangles of the last paint.
    if (e->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(e);
        const QPointF at = QPointF(help->pos()) / KvScale::factor();  // pieces are kept in logical units
        QString tip;
        for (const auto& [laneId, b] : headerButtons_)
            if (b.rect.contains(at) && *b.tipKey) tip = QString::fromStdString(text(b.tipKey));
        if (auto it = keyed_.find("tl-add-track"); vp_.geo.free && it != keyed_.end() && it->second.contains(at))
            tip = QString::fromStdString(text("addTrack"));
        // Moving to a spot without a tip has to hide the old one, which would otherwise stay up
        // for a while.
        if (tip.isEmpty()) QToolTip::hideText();
        else QToolTip::showText(help->globalPos(), tip, this);
        return true;
    }
    // Pointer and scroll events are taken here, before QWidget would hand them to its separate
    // mouse, touch and wheel handlers. Everything else, keys and leave events included, goes the
    // normal way.
    if (tk::input::isPointerInput(e->type()) || tk::input::isScrollInput(e->type())) {
        handleInput(e);
        e->accept();
        return true;
    }
    return QWidget::event(e);
}

// Common entry for mouse, touch, pen, wheel and touchpad. The adapter turns a Qt event into
// pointer, scroll and touchpad parts, whose positions are made logical before they are passed on.
void TimelineView::handleInput(QEvent* e) {
    // A double click on a transition opens it and ends here, so the second press does not also
    // select or drag the block. Elsewhere the event goes on like an ordinary press.
    if (e->type() == QEvent::MouseButtonDblClick) {
        const auto* me = static_cast<QMouseEvent*>(e);
        const QPointF pos = me->position() / KvScale::factor();
        for (const auto& b : blocks()) {
            if (b.rect.contains(pos)) {
                if (props_.onOpenTransition) props_.onOpenTransition(b.cut);
                return;
            }
        }
    }
    auto in = adapter_.adapt(e);
    const double f = KvScale::factor();
    for (auto& pe : in.pointers) {
        pe.position /= f;
        handlePointer(pe);
    }
    if (in.scroll) {
        auto s = *in.scroll;
        s.position /= f;
        // Pixel deltas are the screen's; a notch is already in the timeline's own pixels.
        if (!static_cast<QWheelEvent*>(e)->pixelDelta().isNull()) s.delta /= f;
        gestures_->onPointerSignal(s);
    }
    if (in.touchpad) {
        auto t = *in.touchpad;
        t.position /= f;
        t.pan /= f;
        if (const auto state = touchpad_.handle(t)) gestures_->onTouchpad(*state);
    }
    // The event may have started a rename, opened a caption or changed the drag kind, so the text
    // fields and the cursor are brought in line with the gesture state afterwards.
    syncFields();
    updateCursor();
}

// Sends a pointer sequence to one receiver, kept in route_. Hover has no sequence and goes to both
// the drawn pieces and the gesture code.
void TimelineView::handlePointer(const tk::input::PointerEvent& e) {
    using tk::input::PointerPhase;
    switch (e.phase) {
    case PointerPhase::hover:
        piecesHover(e.position);
        gestures_->onHover(e);
        return;
    case PointerPhase::down:
        // While the gesture detector is tracking, a further press skips the choice of route and
        // joins in. The second finger of a pinch may thus land on a button without pressing it.
        if (route_ == Route::none || !detector_->active()) {
            // The drawn pieces are asked first, as they lie on top. Next comes the top strip of
            // the compact layout, and the gesture code gets what remains.
            if (piecesPress(e)) {
                route_ = Route::pieces;
                return;
            }
            if (!vp_.geo.free && e.position.y() < 24) {
                route_ = Route::ruler;
                rulerDetector_->handle(e);
                return;
            }
            route_ = Route::gestures;
        }
        if (route_ == Route::gestures) {
            gestures_->onPointerDown(e);
            detector_->handle(e);
        } else if (route_ == Route::ruler) {
            rulerDetector_->handle(e);
        }
        return;
    case PointerPhase::move:
        if (route_ == Route::pieces) return piecesMove(e.position);
        if (route_ == Route::ruler) return rulerDetector_->handle(e);
        if (route_ == Route::gestures) detector_->handle(e);
        return;
    case PointerPhase::up:
    case PointerPhase::cancel:
        // A press on a piece ends with the first release. The two detectors may still follow other
        // fingers, so their route stays until they are no longer active. A cancel takes the same
        // way as a release, which means that a transition drag keeps the length it has reached.
        if (route_ == Route::pieces) {
            piecesRelease();
        } else if (route_ == Route::ruler) {
            rulerDetector_->handle(e);
            if (!rulerDetector_->active()) route_ = Route::none;
            return;
        } else if (route_ == Route::gestures) {
            detector_->handle(e);
            if (detector_->active()) return;
        }
        route_ = Route::none;
        return;
    }
}

// Tries the drawn pieces in turn: scrollbar, transitions, add button, pills, header switches and
// cut badges. The first hit wins, and true means that the press is used up and the gesture code
// will not see it.
bool TimelineView::piecesPress(const tk::input::PointerEvent& e) {
    const QPointF pos = e.position;
    // An exact comparison: a press with a second button held down is left to the gesture code.
    if (e.buttons != Qt::LeftButton) return false;
    const auto& g = vp_.geo;
    // Scrollbar: the thumb drags, the track jumps.
    const TimelineAxis axis(props_.timeline, vp_.zoom);
    if (g.free && pos.y() >= lh() - TimelineScrollbar::kHeight && pos.x() >= g.headerW) {
        if (const auto bar = TimelineScrollbar::of(g.headerW, QSizeF(lw(), lh()), vp_.scrollX, axis.contentW())) {
            // On the thumb the press just notes where the drag starts, as piecesMove works with
            // distances. Beside it the view jumps, and no drag begins.
            if (bar->onThumb(pos.x())) {
                scrollbarDragX_ = pos.x();
            } else {
                gestures_->scrollbarJump(bar->fractionAt(pos.x()));
            }
            return true;
        }
    }
    // Handles are tested before the body of the same block, because a handle may lie over it.
    for (const auto& b : blocks()) {
        const bool handles = b.selected || hoverBlock_ == b.cut;
        if (handles) {
            for (const int side : {-1, 1}) {
                if (!b.handle(side, false).contains(pos)) continue;
                const auto tr = props_.timeline[b.cut]->transition();
                if (!tr) continue;
                // The drag keeps the length at the press and the longest one allowed at this cut,
                // both read now, so changes that arrive during the drag do not shift its limits.
                trDrag_.emplace(b.cut, tr->d, TimelineLibraryDrop(scene()).maxTransitionMs(b.cut));
                trDragX_ = pos.x();
                trSide_ = side;
                if (props_.onSelectTransition) props_.onSelectTransition(b.cut);
                update();
                return true;
            }
        }
        if (b.rect.contains(pos)) {
            Haptics::tap();
            if (props_.onSelectTransition) props_.onSelectTransition(b.cut);
            if (props_.callbacks.onTransitionTap) props_.callbacks.onTransitionTap(b.cut);
            return true;
        }
    }
    if (auto it = keyed_.find("tl-add-track"); it != keyed_.end() && vp_.geo.free && it->second.contains(pos)) {
        Haptics::tap();
        if (props_.onAddTrack) props_.onAddTrack("visual");
        return true;
    }
    // The lane id follows the 11 characters of the prefix. The loop has to end after the callback:
    // a menu may cause a repaint, and that clears the map being walked.
    for (const auto& [key, rect] : keyed_) {
        if (key.rfind("track-pill-", 0) != 0 || !rect.contains(pos)) continue;
        if (props_.callbacks.onTrackMenu) props_.callbacks.onTrackMenu(mapToGlobal(pos), key.substr(11));
        return true;
    }
    for (const auto& [laneId, b] : headerButtons_) {
        if (!b.rect.contains(pos)) continue;
        const auto lane = props_.tracks.byId(laneId);
        // The lane may have gone since the last paint. The press still counts as used, so it does
        // not fall through to whatever lies beneath the switch.
        if (!lane) return true;
        Haptics::tap();
        // The change is worked out from the lane's present state, not from what the switch showed
        // when it was painted.
        if (props_.onTrackState) props_.onTrackState(laneId, headerSwitchPatch(*lane, b.which));
        return true;
    }
    for (const auto& [key, rect] : keyed_) {
        if (key.rfind("tr-badge-", 0) == 0 && rect.contains(pos)) {
            Haptics::tap();
            // The cut's number follows the 9 characters of the prefix: "tr-badge-12" stands for
            // cut 12.
            if (props_.onAddTransition) props_.onAddTransition(std::stoul(key.substr(9)));
            return true;
        }
    }
    return false;
}

// Continues the drag that piecesPress began. Both kinds work in steps: the distance since the last
// move is passed on, then the current x becomes the new start. Without this the same distance
// would be counted again on the next move.
void TimelineView::piecesMove(QPointF pos) {
    if (scrollbarDragX_) {
        gestures_->scrollbarDrag(pos.x() - *scrollbarDragX_);
        scrollbarDragX_ = pos.x();
        return;
    }
    if (trDrag_ && trDragX_) {
        const double dx = pos.x() - *trDragX_;
        trDragX_ = pos.x();
        const auto step = trDrag_->move(dx, trSide_, vp_.zoom);
        // Small moves may yield no new length, and then the host hears nothing.
        if (step.ms) {
            // The undo step opens only now, at the first real change.
            if (step.editStart && props_.onTransitionEditStart) props_.onTransitionEditStart();
            if (props_.onTransitionMs) props_.onTransitionMs(trDrag_->cut(), *step.ms);
            update();
        }
    }
}

// Ends either drag. Nothing is sent to the host here, since each change of length was reported
// while the pointer moved.
void TimelineView::piecesRelease() {
    scrollbarDragX_.reset();
    if (trDrag_) {
        Haptics::tap();
        trDrag_.reset();
        trDragX_.reset();
        update();
    }
}

// Repaints only when the block or the scrollbar state changes, as this runs on every free move of
// the pointer. Where two blocks overlap the later one wins, which is also the one painted on top.
void TimelineView::piecesHover(QPointF pos) {
    std::optional<std::size_t> hover;
    for (const auto& b : blocks()) {
        if (b.rect.contains(pos)) hover = b.cut;
    }
    const auto& g = vp_.geo;
    const bool overBar = g.free && pos.y() >= lh() - 7 && pos.x() >= g.headerW;
    if (hover != hoverBlock_ || overBar != scrollHover_) {
        hoverBlock_ = hover;
        scrollHover_ = overBar;
        update();
    }
}

void TimelineView::leaveEvent(QEvent* e) {
    // During a handle drag the pointer may leave the view. The hover state is kept then, so the
    // handles do not vanish from under the drag.
    if (!trDrag_ && (hoverBlock_ || scrollHover_)) {
        hoverBlock_.reset();
        scrollHover_ = false;
        update();
    }
    gestures_->onExit();
    updateCursor();
    QWidget::leaveEvent(e);
}

// Opens a text field when the gesture state names a lane or caption whose field is not open yet.
// It runs after every input event, and the comparison keeps it from building the field anew each
// time. Closing a field must reset both sides, or the next event would open it again.
void TimelineView::syncFields() {
    const auto& st = gestures_->state();
    if (st.renamingTrack && st.renamingTrack != renaming_) startRename(*st.renamingTrack);
    if (st.editingCaption && st.editingCaption != captionFieldBlock_) openCaptionField(*st.editingCaption);
}

// Puts a text field over a caption block. It does nothing if the index is out of range, which can
// happen after captions were removed, or if the block has no place on the axis.
void TimelineView::openCaptionField(std::size_t block) {
    if (block >= props_.captions.size()) return;
    const TimelineAxis axis(props_.timeline, vp_.zoom);
    const double origin = gestures_->originX();
    std::optional<CaptionSpan> span;
    for (const auto& s : axis.captionLayout(props_.captions, origin)) {
        if (s.index == block) span = s;
    }
    if (!span) return;
    if (captionField_) captionField_->deleteLater();
    captionFieldBlock_ = block;
    const auto& g = vp_.geo;
    QString text = QString::fromStdString(props_.captions[block].text()).replace('\n', ' ');
    auto* field = new RenameField(text,
                                  [this](const std::string& t) {
                                      captionFieldBlock_.reset();
                                      // This runs inside the field's own key or focus handler, so
                                      // the field may not be destroyed on the spot. deleteLater
                                      // waits until control is back in the event loop.
                                      if (captionField_) captionField_->deleteLater();
                                      gestures_->captionTextDone(t);
                                  },
                                  this);
    // Escape leaves the block's text as it was.
    field->setOnCancel([this] {
        captionFieldBlock_.reset();
        if (captionField_) captionField_->deleteLater();
        // An empty optional tells the gesture code that editing ended without a new text; an empty
        // string would be a real text.
        gestures_->captionTextDone(std::nullopt);
    });
    field->setObjectName(QStringLiteral("caption-edit"));
    const double w = lw();
    // The field is at least 200 px wide and is moved left if the block sits near the right edge.
    // In a view of 800 with a header of 120, a block from 700 to 760 gets a field from 600 to 800,
    // and one from 300 to 900 gets a field from 300 to 800.
    const double left = std::max(g.headerW, std::min(span->x1, w - 200));
    const double width = std::max(200.0, std::min(span->x2 - span->x1 + 12, w - std::max(g.headerW, span->x1)));
    const double h = (g.free ? g.captionH : 22) + 8;
    const double f = KvScale::factor();
    // The field is a child widget, so its place is given in Qt pixels, unlike the painted
    // geometry.
    field->setGeometry(QRectF(left * f, (g.captionTop - 4) * f, width * f, h * f).toRect());
    field->show();
    field->setFocus();
    captionField_ = field;
}

// Chooses the cursor from the drag going on, and only without one from what lies under the
// pointer. So the shape does not flicker when a drag passes over other items.
void TimelineView::updateCursor() {
    const auto& st = gestures_->state();
    const int k = st.dragKind;
    namespace dk = drag_kind;
    Qt::CursorShape shape = Qt::ArrowCursor;
    const bool edgeDrag = k == dk::barStart || k == dk::barEnd || k == dk::clipStart || k == dk::clipEnd ||
                          k == dk::captionStart || k == dk::captionEnd || k == dk::workIn || k == dk::workOut ||
                          k == dk::compositionEnd;
    const bool grabbing = k == dk::barMove || k == dk::clipMove || k == dk::laneReorder || k == dk::captionMove ||
                          k == dk::workMove;
    if (edgeDrag) {
        shape = Qt::SizeHorCursor;
    } else if (grabbing) {
        shape = Qt::ClosedHandCursor;
    } else if (k == dk::playhead) {
        shape = Qt::SplitHCursor;
    } else if (k == 0 && st.hoverAt) {
        const QPointF p = *st.hoverAt;
        const TimelineAxis axis(props_.timeline, vp_.zoom);
        const auto hit = gestures_->hitTester(axis);
        const double o = gestures_->originX();
        const auto edge = hit.segEdgeAt(p, o);
        // A clip edge wins over a layer bar, which is not looked up at all then. Part 1 of a bar
        // or caption gives no resize cursor; the other parts do.
        const auto bar = edge ? std::nullopt : hit.hitBar(p, o);
        const auto cap = hit.hitCaption(p, o);
        const auto work = hit.hitWorkArea(p, o, gestures_->playheadX());
        if (edge || (bar && bar->part != 1) || (cap && cap->part != 1) || work == 16 || work == 17 || work == 18) {
            shape = Qt::SizeHorCursor;
        } else if (work == 15) {
            shape = Qt::OpenHandCursor;
        } else if (vp_.geo.free && hit.onPlayhead(p, !edge && !bar, gestures_->playheadX())) {
            shape = Qt::SplitHCursor;
        } else if (!vp_.geo.free && p.y() < 24) {
            shape = Qt::SizeVerCursor;
        }
    }
    // Comparing first avoids setting the same cursor again on every move.
    if (cursor().shape() != shape) setCursor(shape);
}

// Puts a text field over a lane's header. The compact layout has no headers, so nothing opens
// there, nor for a lane without a place in the geometry.
void TimelineView::startRename(const std::string& laneId) {
    const int rank = props_.tracks.rankOf(laneId);
    const auto top = vp_.geo.topOf(rank);
    if (!top || !vp_.geo.free) return;
    if (renameField_) renameField_->deleteLater();
    renaming_ = laneId;
    // The field starts from the name the header shows.
    auto* field = new RenameField(QString::fromStdString(rank >= 0 ? trackName(std::size_t(rank)) : std::string()),
                                  [this, laneId](const std::string& t) {
                                      // The rename is closed on both sides before the host is
                                      // told. A host that answers at once with new props then
                                      // finds no rename under way, and the header is drawn again.
                                      renaming_.reset();
                                      gestures_->renameDone();
                                      if (renameField_) renameField_->deleteLater();
                                      update();
                                      if (props_.onRenameTrack) props_.onRenameTrack(laneId, t);
                                  },
                                  this);
    field->setObjectName(QStringLiteral("track-rename"));
    const double f = KvScale::factor();
    // The field sits inside the header with 4 px free at the sides and 1 px above and below, and
    // covers all rows of the lane.
    field->setGeometry(
        QRectF(4 * f, (*top + 1) * f, (vp_.geo.headerW - 8) * f, (vp_.geo.laneBottom(rank) - *top - 2) * f).toRect());
    field->show();
    field->setFocus();
    renameField_ = field;
    update();
}

// Called on each move of a library drag. It works out the landing place, stores drag, target and
// pointer for the overlay, and tells the host whether a drop would be accepted.
void TimelineView::libraryHover(const LibraryDrag& drag, QPointF local) {
    const auto target = TimelineLibraryDrop(scene()).resolveLibrary(drag, local);
    // The number of ticks comes from comparing the old target with the new one, so this must stay
    // ahead of the assignment to libTarget_.
    for (int i = libraryHoverTicks(libTarget_, target); i > 0; --i) Haptics::tap();
    libDrag_ = drag;
    libTarget_ = target;
    libPointer_ = local;
    if (props_.libraryDropValid) props_.libraryDropValid->setState(target.valid);
    update();
}

void TimelineView::libraryLeave() {
    // No value means that no library drag is over the timeline, unlike false, which means that the
    // drop would be refused. It is set before the early return, so it is cleared even if this view
    // holds no drag.
    if (props_.libraryDropValid) props_.libraryDropValid->setState(std::nullopt);
    if (!libDrag_ && !libTarget_) return;
    libDrag_.reset();
    libTarget_.reset();
    update();
}

void TimelineView::libraryDrop(const LibraryDrag& drag, QPointF local) {
    // The target is worked out again at the drop point instead of reusing that of the last hover.
    // It is a local copy, so it survives libraryLeave, which clears the overlay before the host
    // changes anything. The drag passed in must not be libDrag_ itself, because that is reset here
    // as well.
    const auto target = TimelineLibraryDrop(scene()).resolveLibrary(drag, local);
    libraryLeave();
    if (!target.valid) return;
    Haptics::medium();
    if (props_.onLibraryDrop) props_.onLibraryDrop(drag, target);
}

// ---- drags from outside the window ----

void TimelineView::dragEnterEvent(QDragEnterEvent* e) {
    const auto* mime = e->mimeData();
    if (mime->hasFormat(QString::fromLatin1(tk::input::kDragMimeType)) || mime->hasUrls()) {
        e->acceptProposedAction();
        // Handled like a first move, so the overlay shows as soon as the drag comes in. That
        // handler may still refuse an unknown payload.
        dragMoveEvent(static_cast<QDragMoveEvent*>(static_cast<QDropEvent*>(e)));
    }
}

void TimelineView::dragMoveEvent(QDragMoveEvent* e) {
    const QPointF local = e->position() / KvScale::factor();
    const auto* mime = e->mimeData();
    if (mime->hasFormat(QString::fromLatin1(tk::input::kDragMimeType))) {
        // Only keys of this process name a payload; a stale or foreign key is refused.
        const auto payload = tk::input::DragPayloads::get(mime->data(QString::fromLatin1(tk::input::kDragMimeType)).toStdString());
        // d points into payload, so payload has to stay alive for as long as d is used.
        const auto* d = payload ? std::any_cast<LibraryDrag>(&*payload) : nullptr;
        if (!d) {
            e->ignore();
            return;
        }
        libraryHover(*d, local);
        e->acceptProposedAction();
        return;
    }
    // For files only the drop controller is told while hovering; where they land is worked out
    // when they are dropped.
    if (mime->hasUrls()) {
        if (props_.drop) props_.drop->hover(local);
        e->acceptProposedAction();
    }
}

void TimelineView::dragLeaveEvent(QDragLeaveEvent* e) {
    // The event does not say what was being dragged, so the state of both kinds of drag is
    // cleared.
    libraryLeave();
    if (props_.drop) props_.drop->hover(std::nullopt);
    QWidget::dragLeaveEvent(e);
}

void TimelineView::dropEvent(QDropEvent* e) {
    const QPointF local = e->position() / KvScale::factor();
    const auto* mime = e->mimeData();
    if (mime->hasFormat(QString::fromLatin1(tk::input::kDragMimeType))) {
        const auto payload = tk::input::DragPayloads::get(mime->data(QString::fromLatin1(tk::input::kDragMimeType)).toStdString());
        const auto* d = payload ? std::any_cast<LibraryDrag>(&*payload) : nullptr;
        if (!d) return e->ignore();
        libraryDrop(*d, local);
        e->acceptProposedAction();
        return;
    }
    if (!mime->hasUrls()) return e->ignore();
    // The hover mark goes away first, so it disappears even if the drop is refused further down.
    if (props_.drop) props_.drop->hover(std::nullopt);
    std::vector<std::string> files;
    for (const QUrl& u : mime->urls()) {
        // Links that do not point to a local file are left out. If none remain, or the point has
        // no landing place, the drop is refused and the host is not called.
        if (u.isLocalFile()) files.push_back(u.toLocalFile().toStdString());
    }
    const auto info = vp_.resolveExternal(local, props_.timeline, props_.position, props_.tracks);
    if (files.empty() || !info) return e->ignore();
    e->acceptProposedAction();
    if (props_.onFilesDrop) props_.onFilesDrop(files, *info);
}

// ---- keyboard and assistive technology ----

QString TimelineView::accessName() const { return L10n::of().a11yTimeline(); }

// Lists what the keyboard and assistive technology can reach: clips and gaps, then captions, then
// layers. Each entry pairs the spoken item with what to select for it. The index in this list is
// what a11yCurrent_ and accessActivateItem use, so the order must be the same for every caller.
std::vector<std::pair<KvAccessItem, TimelineView::A11yTarget>> TimelineView::a11yPieces() const {
    std::vector<std::pair<KvAccessItem, A11yTarget>> out;
    const auto& g = vp_.geo;
    const TimelineAxis axis(props_.timeline, vp_.zoom);
    const double origin = gestures_->originX();
    const double f = KvScale::factor();
    auto px = [f](double x, double y, double w, double h) { return QRectF(x * f, y * f, w * f, h * f); };
    auto clock = [](Micros t) { return QString::fromStdString(formatTimecode(std::chrono::microseconds(t), true)); };
    // The formatter takes microseconds, so 1500 ms goes in as 1500000.
    auto clockMs = [&clock](std::int64_t ms) { return clock(Micros(ms) * 1000); };
    const L10n& l = L10n::of();

    // Counts clips but not gaps: clip, gap, clip are read out as clip 1, the gap, and clip 2.
    int clipNo = 0;
    for (const auto& slot : axis.layout()) {
        const auto& seg = props_.timeline[slot.index];
        const QString from = clock(axis.outputForX(slot.x)), to = clock(axis.outputForX(slot.x + slot.w));
        QString name;
        if (seg->isGap()) {
            name = l.a11ySpan(QString::fromStdString(text("gap")), from, to);
        } else {
            QString file;
            if (props_.sourcePath) file = QFileInfo(QString::fromStdString(props_.sourcePath(seg->src()))).fileName();
            // The file name is preferred. Without a path the host's label for the source is used
            // instead.
            if (file.isEmpty()) file = QString::fromStdString(text("clip:" + seg->src()));
            name = l.a11yClip(++clipNo, file, from, to);
        }
        out.push_back({KvAccessItem{.name = name,
                                    .rect = px(origin + slot.x, g.mainTop, slot.w, g.mainH),
                                    .selected = props_.selectedSegment == slot.index},
                       A11yTarget{A11yTarget::Kind::clip, slot.index, {}}});
    }
    if (!g.free || g.captionH > 0) {
        const double h = g.free ? g.captionH : 22;
        for (const auto& span : axis.captionLayout(props_.captions, origin)) {
            const auto& line = props_.captions[span.index];
            const auto ms = axis.captionOutMs(line);
            // A caption without a time in the output is left out, as there is nothing to read out
            // for it.
            if (!ms) continue;
            QString words = QString::fromStdString(line.text());
            words.replace('\n', ' ');
            out.push_back({KvAccessItem{.name = l.a11yCaption(int(span.index) + 1, words, clockMs(ms->first),
                                                              clockMs(ms->second)),
                                        .rect = px(span.x1, g.captionTop + 2, span.x2 - span.x1, h - 4),
                                        .selected = props_.selectedCaption == span.index},
                           A11yTarget{A11yTarget::Kind::caption, span.index, {}}});
        }
    }
    for (const auto& item : items_) {
        const Layer& layer = *item.layer;
        const std::int64_t end = std::min<std::int64_t>(layer.end(), kOpenEndedLayerMs);
        const double x1 = origin + axis.xMs(layer.start()), x2 = origin + axis.xMs(end);
        // A layer without a real end is read out as lasting to the end of the composition. If it
        // starts later than that, its start is used, so the span never runs backwards: a start at
        // 12 s in a composition of 10 s gives 12 to 12.
        const std::int64_t shownEnd = layer.end() >= kOpenEndedLayerMs ? std::max(props_.compositionMs, layer.start()) : end;
        QString what = QString::fromStdString(layerBarName(layer));
        // A text bar shows its words; a named one gets its words after the name.
        if (const auto* t = layer.asText(); t && !t->text().empty()) {
            const QString words = QString::fromStdString(t->text()).simplified();
            // Both sides are compared with their white space reduced, so a name that is just the
            // text with other line breaks is not read out twice.
            if (what.simplified() != words) what = l.a11yNamed(what, words);
        }
        // Unlike the painted bars, these rectangles are not cut to the view. Items off screen stay
        // in the list, and keyPressEvent uses their place to scroll to them.
        out.push_back({KvAccessItem{.name = l.a11ySpan(what, clockMs(layer.start()), clockMs(shownEnd)),
                                    .rect = px(x1, g.laneY(item.track, item.row) + 1, std::max(2.0, x2 - x1), g.rowH - 2),
                                    .selected = props_.selectedLayer == layer.id() ||
                                                props_.selectedLayers.count(layer.id()) > 0},
                       A11yTarget{A11yTarget::Kind::layer, 0, layer.id()}});
    }
    return out;
}

std::vector<KvAccessItem> TimelineView::accessItems() const {
    std::vector<KvAccessItem> items;
    for (auto& [item, target] : a11yPieces()) items.push_back(std::move(item));
    return items;
}

// The list is built anew, so an index from an older one may no longer fit; out-of-range values are
// ignored. An item is activated by selecting it through the host's callback.
void TimelineView::accessActivateItem(int index) {
    const auto pieces = a11yPieces();
    if (index < 0 || index >= int(pieces.size())) return;
    const A11yTarget t = pieces[std::size_t(index)].second;
    const auto& cb = props_.callbacks;
    switch (t.kind) {
        case A11yTarget::Kind::clip:
            if (cb.onSelectSegment) cb.onSelectSegment(t.index);
            break;
        case A11yTarget::Kind::caption:
            if (cb.onSelectCaption) cb.onSelectCaption(t.index);
            break;
        case A11yTarget::Kind::layer:
            if (cb.onSelectLayer) cb.onSelectLayer(t.layerId);
            break;
    }
}

bool TimelineView::claimsKey(const QKeyEvent& e) const { return kvIsActivateKey(e) || kvIsMoveKey(e); }

void TimelineView::keyPressEvent(QKeyEvent* e) {
    if (!claimsKey(*e)) return QWidget::keyPressEvent(e);
    // Accepted before the list is looked at, so an arrow key does not reach a parent widget just
    // because the timeline is empty.
    e->accept();
    const auto items = accessItems();
    if (items.empty()) return;
    if (kvIsActivateKey(*e)) {
        // A held key activates once. The clamp turns the start value -1 into the first item, and
        // an index past the end into the last.
        if (!e->isAutoRepeat()) accessActivateItem(std::clamp(a11yCurrent_, 0, int(items.size()) - 1));
        return;
    }
    std::vector<QRectF> rects;
    for (const auto& it : items) rects.push_back(it.rect);
    const int next = kvStepItem(rects, a11yCurrent_, e->key());
    // A negative result means that there is no item in that direction; the current one stays.
    if (next < 0) return;
    a11yCurrent_ = next;
    a11yRing_ = true;
    // Bring the item into view along the time axis.
    const QRectF r = rects[std::size_t(next)];
    const double f = KvScale::factor();
    const double left = vp_.geo.free ? vp_.geo.headerW * f : 0;
    // Scrolls so that the item starts 24 logical pixels right of the headers. At a factor of 1
    // with a header of 120, an item at 900 adds 900 - 120 - 24 = 756 to the scroll and ends up at
    // 144.
    if (r.right() > width() || r.left() < left) setScroll(vp_.scrollX + (r.left() - left) / f - 24, vp_.scrollY);
    update();
    // Comes after the scroll, so that the item's rectangle is already the new one when it is
    // announced.
    kvAnnounceItemFocus(this, a11yCurrent_);
}

void TimelineView::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    // Whether the ring shows depends on how the focus came here, so focus given by other means
    // need not draw it.
    a11yRing_ = kvFocusShown(e->reason());
    const auto items = accessItems();
    // A current item that still exists is kept, so coming back resumes at the same place.
    // Otherwise the first selected item is taken, else the first one, and -1 stands for an empty
    // list.
    if (a11yCurrent_ < 0 || a11yCurrent_ >= int(items.size())) {
        a11yCurrent_ = items.empty() ? -1 : 0;
        for (int i = 0; i < int(items.size()); ++i)
            if (items[std::size_t(i)].selected) {
                a11yCurrent_ = i;
                break;
            }
    }
    update();
    kvAnnounceItemFocus(this, a11yCurrent_);
}

void TimelineView::focusOutEvent(QFocusEvent* e) {
    QWidget::focusOutEvent(e);
    // The ring is drawn only while the view has the focus, so this repaint removes it; the current
    // item is remembered.
    update();
}

}  // namespace tessaro
