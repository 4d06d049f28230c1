/*
 * Turns pointer, tap, wheel and trackpad input on the timeline into edit callbacks and into scroll
 * and zoom changes of the viewport. A gesture start runs hit tests in a fixed order, stores one
 * drag kind in st_ together with the values the drag began with, and the updates compute from
 * those values plus the total pointer travel, so rounding and snapping do not add up. The model is
 * not written here: results leave through cb_ and come back as new inputs through setInputs,
 * whereas scroll and zoom are set on vp_ directly. Clip moves and lane reordering are only planned
 * during the drag and sent at its end; trims, bar moves, captions and the work area are sent while
 * dragging.
 */
#include "features/editor/application/timeline_gestures.h"

#include "core/ui/haptics.h"
#include "core/utils/timecode.h"
#include "features/editor/application/timeline_tiles.h"
#include "toolkit/input/velocity.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <tuple>
#include "l10n/l10n_format.h"

namespace tessaro {

using tk::input::PointerKind;
namespace dk = drag_kind;

namespace timeline_gestures_impl {
namespace {

constexpr double kFlingDrag = 0.12;
// A one-pointer pan starts a fling at release only above this horizontal speed; a slower release
// just stops.
constexpr double kFlingMinVelocity = 250;
constexpr tk::Millis kFlingTick{16};
// A layer whose end reaches this value counts as open-ended, and its end is not offered as a snap
// target.
constexpr std::int64_t kDayMs = kOpenEndedLayerMs;

// Halves round away from zero, so drags to the left and to the right behave alike: 2.5 gives 3 and
// -2.5 gives -3.
std::int64_t roundMs(double v) { return std::llround(v); }

// Keeps the order of first insertion, which matters because snapTo lets the earlier of two equally
// near targets win.
void pushUnique(std::vector<std::int64_t>& v, std::int64_t t) {
    if (std::find(v.begin(), v.end(), t) == v.end()) v.push_back(t);
}

}  // namespace
}  // namespace timeline_gestures_impl

using namespace timeline_gestures_impl;

// The sign is written separately from the absolute amount, so a loss shows the true minus
// character. An unchanged length counts as a gain of zero and gets a plus.
std::string timelineTrimLabel(std::int64_t nowMs, std::int64_t beforeMs) {
    const double delta = double(nowMs - beforeMs) / 1000.0;
    const std::string amount = fmtSeconds(std::abs(delta), 1).toStdString();
    return formatTimecode(std::chrono::milliseconds(nowMs), true) + "  " + (delta >= 0 ? "+" : "\u2212") + amount;
}

// Pages the view when the playhead leaves it and returns true if it set scrollX. With viewW 1000
// and headerW 100, 900 px are visible: a playhead at content x 1200 with scrollX 200 sits at 1000,
// so moving forward sets scrollX to 1200 - 108 = 1092. Moving backward places it at 88 percent
// instead, leaving room on the side it is heading for.
bool timelineFollow(double& scrollX, double playheadContentX, Micros next, Micros old, bool panning, double viewW,
                    double headerW) {
    if (panning || viewW <= 0) return false;
    const double visible = viewW - headerW;
    const double p = playheadContentX - scrollX;
    // The right limit is 6 px short of the edge, so the page turns before the playhead touches it.
    if (0 <= p && p <= visible - 6) return false;
    const double f = next > old ? 0.12 : 0.88;
    scrollX = std::max(0.0, playheadContentX - f * visible);
    return true;
}

// Both pointers start at empty defaults, so the methods can read inputs before the first setInputs
// call without testing for null.
TimelineGestures::TimelineGestures(TimelineViewport& viewport, Hooks hooks) : vp_(viewport), hooks_(std::move(hooks)) {
    in_ = &empty_;
    items_ = &noItems_;
}

TimelineGestures::~TimelineGestures() = default;

// Only the pointers are kept, so the caller must keep both objects alive until the next call
// replaces them. A null argument goes back to the empty default. The inputs can change in the
// middle of a drag, which is why the drag methods check their stored indices and ids again.
void TimelineGestures::setInputs(const TimelineInputs* inputs, const std::vector<LaneItem>* items) {
    in_ = inputs ? inputs : &empty_;
    items_ = items ? items : &noItems_;
}

// Scroll and zoom changes pass true; changes to drag, hover or snap state leave the argument at
// its default.
void TimelineGestures::repaint(bool layout) {
    if (hooks_.repaint) hooks_.repaint(layout);
}

// Joins the modifiers of the event with those the hook reports, so a key known to either source
// counts.
Qt::KeyboardModifiers TimelineGestures::held(Qt::KeyboardModifiers fromEvent) const {
    return fromEvent | (hooks_.heldModifiers ? hooks_.heldModifiers() : Qt::KeyboardModifiers());
}

// ---- geometry ----

double TimelineGestures::originX() const {
    // In the centred layout the origin follows the playhead, and a clip trim could shift the
    // content under the finger. The origin from the start of the trim is used until the trim ends.
    if (!vp_.geo.free && st_.trimOrigin && (st_.dragKind == dk::clipStart || st_.dragKind == dk::clipEnd)) {
        return *st_.trimOrigin;
    }
    return vp_.origin(in().timeline, in().position);
}

// The centred layout pins the playhead to the middle of the view. During a clip trim the frozen
// origin breaks that rule, so the place is computed from the axis as in the free layout.
double TimelineGestures::playheadXFor(Micros t) const {
    const bool trimming = st_.dragKind == dk::clipStart || st_.dragKind == dk::clipEnd;
    if (vp_.geo.free || trimming) return originX() + TimelineAxis(in().timeline, vp_.zoom).xForOutput(t);
    return vp_.viewW / 2;
}

double TimelineGestures::playheadX() const { return playheadXFor(in().position); }

// The tester is built with st_.pointerKind, so an event handler must store the kind of its pointer
// before asking for one.
TimelineHitTester TimelineGestures::hitTester(const TimelineAxis& axis) const {
    return TimelineHitTester(in(), vp_.geo, axis, *items_, st_.pointerKind);
}

// Converts a reach in pixels to milliseconds: 8 px at a zoom of 50 px per second is 160 ms. The
// result -1 means snapping is off, while 0 would still allow an exact match, so callers test for
// reach >= 0.
double TimelineGestures::snapReachMs(double pixels) const {
    if (!in().snap || vp_.zoom <= 0) return -1;
    return double(roundMs(pixels / vp_.zoom * 1000.0));
}

// Content x of the composition's end, which setScroll uses for its limit.
double TimelineGestures::compEndX() const {
    const TimelineAxis axis(in().timeline, vp_.zoom);
    const std::int64_t d = toMs(in().timeline.duration());
    // A composition length that was never set does not pin the view at 0.
    const std::int64_t comp = in().compositionMs > 0 ? in().compositionMs : d;
    // Beyond the main track there are no slots to look up, so the rest is added at the plain zoom
    // rate: a 12 s composition over a 10 s track at 50 px per second ends 100 px after contentW.
    if (comp > d) return axis.contentW() + double(comp - d) / 1000.0 * vp_.zoom;
    return axis.xForOutput(fromMs(comp));
}

// A disabled segment keeps its width on screen but takes no output time, so it adds 0 to the
// running sums in onStart and planMove.
std::int64_t TimelineGestures::segOutMs(std::size_t i) const {
    const auto& s = *in().timeline[i];
    return s.enabled() ? toMs(s.outLength()) : 0;
}

// Answers only in the free layout and while nothing is being dragged. The hit tester is told
// whether a clip edge or a bar lies under the pointer, since onStart tries those before the
// playhead.
bool TimelineGestures::hoverOnPlayhead() const {
    if (!vp_.geo.free || !st_.hoverAt || st_.dragKind != 0) return false;
    const TimelineAxis axis(in().timeline, vp_.zoom);
    const auto hit = hitTester(axis);
    const double o = originX();
    const bool free = !hit.segEdgeAt(*st_.hoverAt, o) && !hit.hitBar(*st_.hoverAt, o);
    return hit.onPlayhead(*st_.hoverAt, free, playheadX());
}

// ---- pointer down, hover, exit ----

void TimelineGestures::onPointerDown(const tk::input::PointerEvent& e) {
    st_.pointerKind = e.kind;
    // onStart hit-tests at this point in preference to the gesture's focal point, so a drag grabs
    // what lay under the pointer at the press.
    st_.downAt = e.position;
    const auto& g = vp_.geo;
    const QPointF p = e.position;
    // Only a press on the ruler of the free layout, to the right of the header, seeks at once.
    if (!g.free || p.y() >= g.rulerH || p.x() < g.headerW) return;
    if (e.buttons == Qt::RightButton) return;
    const TimelineAxis axis(in().timeline, vp_.zoom);
    const double o = originX();
    // The playhead stays where it is when the press lands on the work-area part with this kind, as
    // that press may begin a drag of its own.
    if (hitTester(axis).hitWorkArea(p, o, playheadX()) == 18) return;
    // Marks that this press has already sought, so that onStart and onTap do not seek a second
    // time for it.
    st_.rulerDownAt = p;
    if (cb_.onSeek) cb_.onSeek(axis.timeAtLocal(p.x(), o, g.free));
}

void TimelineGestures::onHover(const tk::input::PointerEvent& e) {
    st_.pointerKind = e.kind;
    st_.hoverAt = e.position;
    repaint();
    if (!cb_.onHover) return;
    // The header column stands for no time, so the hover time is cleared there.
    if (vp_.geo.free && e.position.x() < vp_.geo.headerW) {
        cb_.onHover(std::nullopt);
        return;
    }
    const TimelineAxis axis(in().timeline, vp_.zoom);
    cb_.onHover(axis.timeAtLocal(e.position.x(), originX(), vp_.geo.free));
}

void TimelineGestures::onExit() {
    // Without a stored hover point there is nothing to clear, so a repeated exit causes no second
    // callback.
    if (!st_.hoverAt) return;
    st_.hoverAt.reset();
    repaint();
    if (cb_.onHover) cb_.onHover(std::nullopt);
}

// ---- gesture start ----

void TimelineGestures::onStart(const tk::input::ScaleStartDetails& d) {
    // A new gesture takes over from a running fling; otherwise the fling's ticks would go on
    // scrolling against it.
    stopFling();
    st_.dragKind = 0;
    st_.editStarted = false;
    st_.pointerKind = d.kind;
    const auto& g = vp_.geo;
    const bool desktop = g.free;
    const bool touch = st_.pointerKind == PointerKind::touch;
    const TimelineAxis axis(in().timeline, vp_.zoom);
    const auto hit = hitTester(axis);
    const double o = originX();
    // Stores the baselines for panning and pinching and leaves dragKind at 0, the kind onUpdate
    // treats as pan or zoom. The panning flag keeps timelineFollow from moving the view meanwhile.
    auto panOrPinch = [&] {
        st_.pointers = d.pointerCount;
        st_.startZoom = vp_.zoom;
        st_.startRowH = in().rowHeight;
        st_.startPos = in().position;
        st_.startScrollX = vp_.scrollX;
        st_.panDx = 0;
        if (desktop) st_.panning = true;
    };
    // Two or more pointers at the start mean a pinch, whatever lies beneath them.
    if (d.pointerCount > 1) return panOrPinch();
    const QPointF p = st_.downAt.value_or(d.focalPoint);

    if (desktop && p.x() < g.headerW) {
        // Lanes cannot be dragged while a track name is being edited.
        if (const auto lane = g.laneAt(p.y()); lane && !st_.renamingTrack) {
            st_.dragKind = dk::laneReorder;
            st_.trackFrom = *lane;
            st_.trackDy = 0;
            st_.trackTo.reset();
            // For a lane drag the origin is a y value; the horizontal drags store x in the same
            // field.
            st_.dragOrigin = p.y();
        }
        return;  // the header column never pans
    }
    if (desktop) {
        // Tested before the ruler, so a work-area handle wins where both would match. The answer
        // is itself the drag kind.
        if (const auto h = hit.hitWorkArea(p, o, playheadX())) return startWorkArea(*h, p, o);
        if (p.y() < g.rulerH) {
            st_.dragKind = dk::rulerScrub;
            st_.panning = false;
            // Seeks only if the press has not done so; the mark is then dropped, so it cannot
            // silence the seek of a later tap.
            if (!st_.rulerDownAt && cb_.onSeek) cb_.onSeek(axis.timeAtLocal(p.x(), o, true));
            st_.rulerDownAt.reset();
            Haptics::light();
            return;
        }
    }
    // While a caption's text is being edited, captions take no drags and the press goes on to the
    // tests below.
    if (!st_.editingCaption) {
        if (const auto c = hit.hitCaption(p, o)) {
            if (in().selectedCaption != c->index && cb_.onSelectCaption) cb_.onSelectCaption(c->index);
            // The range is stored in output milliseconds, and dragCaption works from this copy
            // while the caption itself changes.
            if (const auto range = axis.captionOutMs(in().captions[c->index])) {
                st_.dragKind = 11 + c->part;
                st_.capIndex = int(c->index);
                st_.capStartMs = range->first;
                st_.capEndMs = range->second;
                st_.dragDx = 0;
                st_.dragOrigin = p.x();
                st_.snapAt.reset();
            }
            Haptics::light();
            return;
        }
    }
    if (const auto e = hit.segEdgeAt(p, o)) {
        if (in().selectedSegment != e->index && cb_.onSelectSegment) cb_.onSelectSegment(e->index);
        const auto& seg = *in().timeline[e->index];
        st_.dragKind = e->part;
        st_.trimIndex = int(e->index);
        st_.trimStart = seg.start();
        st_.trimEnd = seg.end();
        st_.dragDx = 0;
        st_.dragOrigin = p.x();
        // Freezes the origin that originX returns in the centred layout until the trim ends.
        st_.trimOrigin = o;
        st_.snapAt.reset();
        // Output time before this segment, with disabled ones counting 0. After segments of 3 s, 2
        // s (disabled) and before one of 4 s, the start edge is at 3000 ms and the end edge at
        // 7000 ms.
        std::int64_t before = 0;
        for (std::size_t i = 0; i < e->index; ++i) before += segOutMs(i);
        st_.segStartMs = before;
        st_.segLenMs = toMs(seg.outLength());
        st_.edgeMs = st_.segStartMs + (e->part == dk::clipEnd ? st_.segLenMs : 0);
        Haptics::light();
        return;
    }
    const auto b = hit.hitBar(p, o);
    bool refused = !b;
    if (b) {
        const auto& layer = *b->item->layer;
        if (hit.lockedItem(*b->item)) refused = true;
        // On touch, the body of an unselected layer's bar does not start a drag, so a swipe across
        // bars can still pan. Selecting the layer first makes it movable.
        if (b->part == 1 && touch && in().selectedLayer != layer.id()) refused = true;
    }
    if (!refused) {
        const auto& layer = *b->item->layer;
        if (in().selectedLayer != layer.id() && cb_.onSelectLayer) cb_.onSelectLayer(layer.id());
        st_.dragKind = b->part;
        st_.dragLayer = layer.id();
        st_.layerStartMs = layer.start();
        // trimLabel measures with visibleEnd as well, so the label starts at a change of zero.
        st_.layerEndMs = hit.visibleEnd(layer);
        st_.dragDx = 0;
        st_.dragOrigin = p.x();
        st_.snapAt.reset();
        // Cleared for trims too, so the layers of an earlier move cannot travel with this drag.
        st_.coMoved.clear();
        if (b->part == 1) {
            for (const auto& item : *items_) {
                const auto& id = item.layer->id();
                // Locked layers stay where they are even when they belong to the multi-selection.
                if (id == layer.id() || hit.lockedItem(item) || !in().multiSelection.count(id)) continue;
                st_.coMoved[id] = {item.layer->start(), hit.visibleEnd(*item.layer)};
            }
        }
        Haptics::light();
        return;
    }
    // Comes after clip edges and bars, so those keep priority where the playhead crosses them.
    if (desktop && hit.onPlayhead(p, !b, playheadX())) {
        st_.dragKind = dk::playhead;
        st_.panning = false;
        Haptics::light();
        return;
    }
    // On touch only the selected clip can be picked up, and a swipe over the others pans. With
    // other pointers a clip can be dragged directly and is selected on the way. Gaps are skipped
    // in both cases.
    if ((in().selectedSegment || !touch) && hit.inClipRow(p.y())) {
        for (const auto& s : axis.layout()) {
            const bool sel = in().selectedSegment == s.index;
            if (!(sel || !touch) || in().timeline[s.index]->isGap()) continue;
            const double x = p.x() - o;
            // The range is half open, so a point on the border of two segments belongs to the
            // right-hand one alone.
            if (!(s.x <= x && x < s.x + s.w)) continue;
            if (!sel && cb_.onSelectSegment) cb_.onSelectSegment(s.index);
            st_.dragKind = dk::clipMove;
            st_.moveIndex = int(s.index);
            st_.moveDx = 0;
            // planMove works from the clip's left edge, not from the pointer, so the clip does not
            // jump to the grab point.
            st_.moveStartX = s.x;
            st_.moveAt.reset();
            st_.moveSlot.reset();
            st_.dragOrigin = p.x();
            st_.snapAt.reset();
            Haptics::light();
            return;
        }
    }
    // Reached only when nothing above took the press, so a marquee begins on free space.
    if (!touch && held(d.modifiers).testFlag(Qt::ShiftModifier)) {
        st_.dragKind = dk::marquee;
        st_.marqueeFrom = st_.marqueeTo = p;
        return;
    }
    panOrPinch();
}

// Announces an edit once per drag, however many updates follow. Callers invoke it just before
// sending the first changed value, so a press without effect opens no edit. Clip moves and lane
// drags do not pass through here; they send one callback at the end.
void TimelineGestures::beginEdit(int kind) {
    if (st_.editStarted) return;
    st_.editStarted = true;
    if (kind >= dk::barMove && kind <= dk::clipEnd) {
        if (cb_.onEditStart) cb_.onEditStart();
    } else if (kind >= dk::captionMove && kind <= dk::captionEnd) {
        if (cb_.onCaptionEditStart) cb_.onCaptionEditStart();
    } else if (kind >= dk::workMove && kind <= dk::compositionEnd) {
        if (cb_.onWorkAreaEditStart) cb_.onWorkAreaEditStart();
    }
}

// ---- gesture update ----

void TimelineGestures::onUpdate(const tk::input::ScaleUpdateDetails& d) {
    const int kind = st_.dragKind;
    if (kind >= dk::barStart && kind <= dk::clipEnd && d.pointerCount >= 2) {
        // A second finger abandons the trim; what it already did stays.
        st_.dragKind = 0;
        st_.snapAt.reset();
        st_.trimOrigin.reset();
        // New baselines from the current state, so the pinch goes on from what is on screen and
        // not from where the trim began.
        st_.pointers = d.pointerCount;
        st_.startZoom = vp_.zoom;
        st_.startRowH = in().rowHeight;
        st_.startScrollX = vp_.scrollX;
        st_.startPos = in().position;
        st_.panDx = 0;
        if (vp_.geo.free) st_.panning = true;
        repaint();
    }
    const QPointF f = d.focalPoint;
    // Reads st_.dragKind again, not the local kind, because a second finger may just have set it
    // to 0.
    switch (st_.dragKind) {
    case 0: {
        // Keeps the highest pointer count of the gesture. onEnd flings only if it stayed at 1, so
        // lifting one finger of a pinch does not throw the view.
        st_.pointers = std::max(st_.pointers, d.pointerCount);
        if (d.pointerCount <= 1) {
            st_.panDx += d.focalDelta.x();
            if (vp_.geo.free) {
                // The content follows the finger, so the travel is subtracted: 50 px to the left
                // raises the scroll by 50.
                setScroll(st_.startScrollX - st_.panDx);
            } else {
                const TimelineAxis axis(in().timeline, vp_.zoom);
                // In the centred layout a pan is a seek. The playhead's x comes from the starting
                // position and not from the current one, as panDx already holds the whole travel.
                scrubToX(axis.xForOutput(st_.startPos) - st_.panDx);
            }
        } else if (std::abs(d.verticalScale - 1) > 0.12 && std::abs(d.horizontalScale - 1) < 0.08) {
            // Changes the row height only when the pinch is clearly vertical: scales of 1.2
            // vertical and 1.05 horizontal do so, while 1.2 and 1.1 fall through to zoom.
            if (cb_.onRowHeight) cb_.onRowHeight(st_.startRowH * d.verticalScale);
        } else {
            // The scale is applied to the zoom at the start, so successive updates do not multiply
            // each other.
            setZoom(st_.startZoom * d.horizontalScale);
        }
        return;
    }
    case dk::clipStart:
    case dk::clipEnd:
        st_.dragDx = f.x() - st_.dragOrigin;
        return trimSeg();
    case dk::clipMove:
        st_.moveDx = f.x() - st_.dragOrigin;
        return planMove();
    case dk::marquee:
        st_.marqueeTo = f;
        return repaint();
    case dk::laneReorder:
        return laneDropUpdate(f.y());
    case dk::playhead:
    case dk::rulerScrub: {
        const TimelineAxis axis(in().timeline, vp_.zoom);
        if (cb_.onSeek) cb_.onSeek(axis.timeAtLocal(f.x(), originX(), vp_.geo.free));
        return;
    }
    case dk::captionMove:
    case dk::captionStart:
    case dk::captionEnd:
        st_.dragDx = f.x() - st_.dragOrigin;
        return dragCaption();
    case dk::workMove:
    case dk::workIn:
    case dk::workOut:
    case dk::compositionEnd:
        return dragWorkArea(f.x());
    case dk::barMove:
    case dk::barStart:
    case dk::barEnd:
        st_.dragDx = f.x() - st_.dragOrigin;
        return dragBar();
    default:
        return;
    }
}

// ---- gesture end ----

void TimelineGestures::onEnd(const tk::input::ScaleEndDetails& d) {
    const int kind = st_.dragKind;
    if (kind == 0) {
        st_.panning = false;
        // The sign is turned because scroll grows as the finger moves left.
        if (st_.pointers == 1 && std::abs(d.velocity.x()) > kFlingMinVelocity) startFling(-d.velocity.x());
        return;
    }
    // These edits were already sent by the updates, so the end only clears the drag state.
    if ((kind >= dk::barMove && kind <= dk::clipEnd) || (kind >= dk::captionMove && kind <= dk::captionEnd)) {
        st_.dragKind = 0;
        st_.snapAt.reset();
        st_.trimOrigin.reset();
        st_.editStarted = false;
        return repaint();
    }
    switch (kind) {
    case dk::clipMove: {
        // Copied before the state is cleared, so the preview is gone and the drag is over by the
        // time the callback runs.
        const auto at = st_.moveAt;
        const int index = st_.moveIndex;
        const double dx = st_.moveDx;
        st_.dragKind = 0;
        st_.moveSlot.reset();
        st_.moveAt.reset();
        st_.moveDx = 0;
        st_.snapAt.reset();
        repaint();
        // The time is empty if no update planned a move, and a zero travel leaves the clip alone,
        // so a press without motion sends nothing.
        if (at && dx != 0 && index >= 0) {
            Haptics::medium();
            if (cb_.onMoveSegment) cb_.onMoveSegment(std::size_t(index), fromMs(*at));
        }
        return;
    }
    case dk::marquee:
        return marqueeEnd();
    case dk::laneReorder:
        return laneDropEnd();
    case dk::playhead:
    case dk::rulerScrub:
        st_.dragKind = 0;
        return repaint();
    case dk::trackpad:
        st_.dragKind = 0;
        st_.panning = false;
        return;
    default:
        st_.dragKind = 0;
        st_.snapAt.reset();
        st_.editStarted = false;
        return repaint();
    }
}

// ---- snapping ----

std::optional<std::int64_t> TimelineGestures::snapTo(const std::vector<std::int64_t>& targets, std::int64_t v,
                                                     std::int64_t reach) const {
    // Finds the nearest target within reach, the limit included. On equal distance the earlier
    // target stays. A negative reach matches nothing.
    std::optional<std::int64_t> best;
    std::int64_t bestD = 0;
    for (const auto t : targets) {
        const std::int64_t dist = std::llabs(t - v);
        if (dist > reach) continue;
        if (!best || dist < bestD) {
            best = t;
            bestD = dist;
        }
    }
    return best;
}

std::int64_t TimelineGestures::snapMoving(const std::vector<std::int64_t>& targets, std::int64_t s, std::int64_t len,
                                          std::int64_t reach, std::optional<std::int64_t>& locked) const {
    // Tries both ends of the moving span and lets the nearer catch win, the start on a tie. With s
    // 480, len 1000, reach 80 and targets 500 and 1490, the start is 20 away and the end 10, so
    // locked becomes 1490 and 490 is returned. Without a catch, locked is cleared and s comes back
    // unchanged.
    const auto a = snapTo(targets, s, reach);
    const auto b = snapTo(targets, s + len, reach);
    if (a && (!b || !(std::llabs(*b - (s + len)) < std::llabs(*a - s)))) {
        locked = a;
        return *a;
    }
    if (b) {
        locked = b;
        return *b - len;
    }
    locked.reset();
    return s;
}

void TimelineGestures::lockSnap(std::optional<std::int64_t> target) {
    // The same target again does nothing, so the haptic tap comes once per catch. Letting go of a
    // target repaints without a tap.
    if (target == st_.snapAt) return;
    if (target) Haptics::tap();
    st_.snapAt = target;
    repaint();
}

// ---- clip trim and move ----

void TimelineGestures::trimSeg() {
    const auto& tl = in().timeline;
    // The timeline may have changed since the drag began, so the stored index is checked before
    // use.
    if (!(st_.trimIndex >= 0 && std::size_t(st_.trimIndex) < tl.size())) return;
    std::size_t index = std::size_t(st_.trimIndex);
    // If a gap now sits at the stored index, the trim goes to the segment after it. trimLabel
    // follows the same rule, so the label describes the segment being trimmed.
    if (tl[index]->isGap() && index + 1 < tl.size()) ++index;
    const auto& clip = *tl[index];
    const std::int64_t reach = std::int64_t(snapReachMs(TimelineTolerances::of(st_.pointerKind).snapReach));
    // The dragged edge in output time: 25 px at 50 px per second moves it by 500 ms.
    const std::int64_t proposed = st_.edgeMs + roundMs(st_.dragDx / vp_.zoom * 1000.0);
    std::vector<std::int64_t> targets{0, toMs(in().position)};
    for (const auto& l : in().layers) {
        targets.push_back(l->start());
        if (l->end() < kDayMs) targets.push_back(l->end());
    }
    const auto target = reach >= 0 ? snapTo(targets, proposed, reach) : std::nullopt;
    const double shiftPx = target ? double(*target - st_.edgeMs) / 1000.0 * vp_.zoom : st_.dragDx;
    // Start and end are source times, so the shift in output time is multiplied by the speed: 500
    // ms on screen at double speed is 1000 ms of source.
    const Micros shift = fromMs(roundMs(shiftPx / vp_.zoom * 1000.0 * clip.speed()));
    Micros start = st_.trimStart, end = st_.trimEnd;
    if (st_.dragKind == dk::clipStart) {
        // The start stays at or above 0 and leaves at least kMinRange before the end, which is
        // fixed in this drag.
        start = std::min(std::max<Micros>(0, st_.trimStart + shift), st_.trimEnd - Timeline::kMinRange);
    } else {
        end = st_.trimEnd + shift;
        std::optional<Micros> length = in().sourceDuration ? in().sourceDuration(clip.src()) : std::nullopt;
        // Unknown media length: never past the out point the trim began with.
        end = std::min(end, length ? *length : st_.trimEnd);
        // Applied last, so the minimum range holds even where the media length would allow less.
        end = std::max(end, st_.trimStart + Timeline::kMinRange);
    }
    if (target != st_.snapAt) lockSnap(target);
    // Before the first real change nothing is sent. Once the edit has begun, a return to the
    // starting values must be sent too, or the previous update would remain in force.
    if (!st_.editStarted && start == st_.trimStart && end == st_.trimEnd) return;
    beginEdit(st_.dragKind);
    if (cb_.onTrimSegment) cb_.onTrimSegment(index, start, end);
}

void TimelineGestures::planMove() {
    const auto& tl = in().timeline;
    // Only plans the move: it leaves a time, a slot and a snap mark in st_ for the preview, and
    // onEnd sends the time. The index is checked because the timeline may have changed during the
    // drag.
    if (!(st_.moveIndex >= 0 && std::size_t(st_.moveIndex) < tl.size())) return;
    const std::size_t i = std::size_t(st_.moveIndex);
    const std::int64_t len = segOutMs(i);
    const TimelineAxis axis(tl, vp_.zoom);
    // The time at the clip's left edge. It stops at 0 on the left and, through outputForX, at the
    // total length on the right.
    std::int64_t t = toMs(axis.outputForX(std::max(0.0, st_.moveStartX + st_.moveDx)));
    const std::int64_t reach = std::int64_t(snapReachMs(TimelineTolerances::of(st_.pointerKind).snapReach));
    std::vector<std::int64_t> targets{0, toMs(in().position)};
    // The running time includes the moved clip's own length, so the targets match the segments as
    // they are laid out now. The clip's own edges are left out, as they would hold it in place.
    std::int64_t run = 0;
    for (std::size_t j = 0; j < tl.size(); ++j) {
        const std::int64_t l = segOutMs(j);
        if (j != i && tl[j]->enabled()) {
            targets.push_back(run);
            targets.push_back(run + l);
        }
        run += l;
    }
    targets.push_back(toMs(tl.duration()));
    for (const auto& l : in().layers) {
        targets.push_back(l->start());
        if (l->end() <= kDayMs - 1) targets.push_back(l->end());
    }
    std::optional<std::int64_t> locked;
    // With snapping off the reach is -1, and since distances are at least 0 no target passes the
    // tests below.
    std::int64_t best = reach + 1;
    // Either end of the clip may catch a target. If the end does, the start follows from the
    // length: target 5000 and length 1200 give 3800.
    for (const auto e : targets) {
        const std::int64_t ds = std::llabs(e - t), de = std::llabs(e - (t + len));
        if (ds <= reach && ds < best) {
            locked = e;
            t = e;
            best = ds;
        } else if (de <= reach && de < best) {
            locked = e;
            t = e - len;
            best = de;
        }
    }
    // An end caught close to 0 can put the start below 0.
    t = std::max<std::int64_t>(0, t);
    // Walks the timeline without the moved clip. A time within a clip picks its nearer side: for a
    // clip from 2000 to 5000, t 3000 gives j and t 4000 gives j + 1, the exact middle counting as
    // the far side. Over a gap or past the end the slot stays empty. Slots are counted in the full
    // list, moved clip included.
    std::optional<std::size_t> slot;
    std::int64_t s = 0;
    for (std::size_t j = 0; j < tl.size(); ++j) {
        if (j == i) continue;
        const std::int64_t l = segOutMs(j);
        if (l > 0 && s <= t && t < s + l && !tl[j]->isGap()) {
            slot = (t - s >= s + l - t) ? j + 1 : j;
            break;
        }
        s += l;
    }
    if (locked && locked != st_.snapAt) Haptics::tap();
    st_.moveAt = t;
    st_.moveSlot = slot;
    st_.snapAt = locked;
    repaint();
}

// Left edge of the segment at the slot. A slot past the last segment gives the right edge of the
// row, and an empty timeline gives 0.
double TimelineGestures::insertX(std::size_t slot) const {
    const auto laid = TimelineAxis(in().timeline, vp_.zoom).layout();
    for (const auto& s : laid) {
        if (s.index >= slot) return s.x;
    }
    return laid.empty() ? 0 : laid.back().x + laid.back().w;
}

// Compares the current length with the one stored at the start. A drag other than a bar or clip
// trim has no label, nor has one whose layer or segment is gone.
std::optional<std::string> TimelineGestures::trimLabel() const {
    std::int64_t now = 0, before = 0;
    if (st_.dragKind == dk::barStart || st_.dragKind == dk::barEnd) {
        if (!st_.dragLayer) return std::nullopt;
        const auto it = std::find_if(in().layers.begin(), in().layers.end(),
                                     [&](const LayerPtr& l) { return l->id() == *st_.dragLayer; });
        if (it == in().layers.end()) return std::nullopt;
        const TimelineAxis axis(in().timeline, vp_.zoom);
        now = hitTester(axis).visibleEnd(**it) - (*it)->start();
        before = st_.layerEndMs - st_.layerStartMs;
    } else if (st_.dragKind == dk::clipStart || st_.dragKind == dk::clipEnd) {
        const auto& tl = in().timeline;
        if (!(st_.trimIndex >= 0 && std::size_t(st_.trimIndex) < tl.size())) return std::nullopt;
        std::size_t i = std::size_t(st_.trimIndex);
        if (tl[i]->isGap() && i + 1 < tl.size()) ++i;
        now = toMs(tl[i]->outLength());
        before = st_.segLenMs;
    } else {
        return std::nullopt;
    }
    return timelineTrimLabel(now, before);
}

// ---- bars, captions, work area ----

void TimelineGestures::dragBar() {
    if (!st_.dragLayer) return;
    std::int64_t s = st_.layerStartMs, e = st_.layerEndMs;
    const std::int64_t total = toMs(in().timeline.duration());
    std::vector<std::int64_t> targets{0, total, toMs(in().position)};
    for (const auto c : in().timeline.cutPoints()) targets.push_back(toMs(c));
    for (const auto& l : in().layers) {
        // The dragged layer's own edges would hold it where it is, and an open-ended layer gives
        // neither of its edges here.
        if (l->id() == *st_.dragLayer || l->end() >= kDayMs) continue;
        targets.push_back(l->start());
        targets.push_back(l->end());
    }
    for (const auto m : in().markers) targets.push_back(m);
    if (in().workArea) {
        targets.push_back(in().workArea->first);
        targets.push_back(in().workArea->second);
    }
    const SpanEdge edge = st_.dragKind == dk::barStart  ? SpanEdge::start
                          : st_.dragKind == dk::barMove ? SpanEdge::move
                                                        : SpanEdge::end;
    // A moved bar may run past the main track's end; its start stays at least 100 ms before it.
    std::tie(s, e) = dragSpan(edge, s, e, total, 100, total > 100 ? total - 100 : 0, targets);
    // A bar that has not changed yet opens no edit, but after the first change a return to the
    // starting span is still sent.
    if (!st_.editStarted && s == st_.layerStartMs && e == st_.layerEndMs) return;
    beginEdit(st_.dragKind);
    // The id and the co-moved map are copied, so the loop stays valid even if a callback leads to
    // a change of st_.
    const std::string id = *st_.dragLayer;
    if (st_.dragKind == dk::barMove) {
        if (cb_.onMoveLayer) {
            cb_.onMoveLayer(id, s, e);
            const auto coMoved = st_.coMoved;
            for (const auto& [other, range] : coMoved) {
                // The others shift by what the grabbed layer really moved, snapping included, from
                // their own starting ranges. If it goes from 1000 to 400, a layer at 300 to 800
                // lands at 0 to 500: the start stops at 0 and the length is kept.
                const std::int64_t n = std::max<std::int64_t>(0, range.first + (s - st_.layerStartMs));
                cb_.onMoveLayer(other, n, n + range.second - range.first);
            }
        }
    } else if (cb_.onTrimLayer) {
        cb_.onTrimLayer(id, s, e);
    }
}

void TimelineGestures::dragCaption() {
    // The caption list may have shrunk during the drag, so the stored index is checked first.
    if (st_.capIndex < 0 || std::size_t(st_.capIndex) >= in().captions.size()) return;
    std::int64_t s = st_.capStartMs, e = st_.capEndMs;
    const std::int64_t total = toMs(in().timeline.duration());
    const TimelineAxis axis(in().timeline, vp_.zoom);
    std::vector<std::int64_t> targets{0, total, toMs(in().previewDuration)};
    for (const auto c : in().timeline.cutPoints()) targets.push_back(toMs(c));
    for (std::size_t k = 0; k < in().captions.size(); ++k) {
        // The block's own edges are skipped so it does not snap to itself; captions without an
        // output range add no targets.
        if (int(k) == st_.capIndex) continue;
        if (const auto r = axis.captionOutMs(in().captions[k])) {
            targets.push_back(r->first);
            targets.push_back(r->second);
        }
    }
    const SpanEdge edge = st_.dragKind == dk::captionStart  ? SpanEdge::start
                          : st_.dragKind == dk::captionMove ? SpanEdge::move
                                                            : SpanEdge::end;
    // A caption block stays within the main track; a block ending within 200 ms of 0 cannot
    // move its start at all.
    std::tie(s, e) = dragSpan(edge, s, e, total, 200, std::max<std::int64_t>(0, total - (e - s)), targets);
    if (!st_.editStarted && s == st_.capStartMs && e == st_.capEndMs) return;
    beginEdit(st_.dragKind);
    if (cb_.onRetimeCaption) cb_.onRetimeCaption(std::size_t(st_.capIndex), s, e);
}

// Shared by bars and captions. Applies the drag's travel to one edge or to the whole span, using
// the span the drag began with, then snaps and stores the lock. minLen bounds the two trims, and
// moveBound is the latest start of a move.
std::pair<std::int64_t, std::int64_t> TimelineGestures::dragSpan(SpanEdge edge, std::int64_t s, std::int64_t e,
                                                                 std::int64_t total, std::int64_t minLen,
                                                                 std::int64_t moveBound,
                                                                 const std::vector<std::int64_t>& targets) {
    const std::int64_t delta = roundMs(st_.dragDx / vp_.zoom * 1000.0);
    // The reach is 8 px for bars and captions whichever pointer is used.
    const std::int64_t reach = std::int64_t(snapReachMs(8));
    std::optional<std::int64_t> locked;
    if (edge == SpanEdge::start) {
        // The inner max keeps the upper bound from falling below 0, as std::clamp needs ordered
        // bounds. A span ending before minLen therefore gets its start at 0.
        const std::int64_t s1 = std::clamp(s + delta, std::int64_t(0), std::max<std::int64_t>(0, e - minLen));
        const auto t = reach >= 0 ? snapTo(targets, s1, reach) : std::nullopt;
        // A target is taken only if it leaves more than minLen; otherwise the clamped start stands
        // and no lock is shown.
        if (t && *t < e - minLen) {
            s = *t;
            locked = t;
        } else {
            s = s1;
        }
    } else if (edge == SpanEdge::move) {
        const std::int64_t len = e - s;
        const std::int64_t s0 = std::clamp(s + delta, std::int64_t(0), moveBound);
        const std::int64_t r = reach >= 0 ? snapMoving(targets, s0, len, reach, locked) : s0;
        // Snapping the end can push the start out of its range, so it is clamped again. The end
        // then follows from the length, which a move leaves alone.
        s = std::clamp(r, std::int64_t(0), moveBound);
        e = s + len;
    } else {
        const std::int64_t m = s + minLen;
        // The upper bound never drops below the lower one. With s 950, minLen 100 and total 1000
        // both are 1050, so the end is held there.
        const std::int64_t e1 = std::clamp(e + delta, m, std::max(m, total));
        const auto t = reach >= 0 ? snapTo(targets, e1, reach) : std::nullopt;
        // Past the main track's end only the clamped value stands.
        if (t && *t > m && *t <= std::max(m, total)) {
            e = *t;
            locked = t;
        } else {
            e = e1;
        }
    }
    lockSnap(locked);
    return {s, e};
}

void TimelineGestures::startWorkArea(int kind, QPointF p, double originX) {
    // Without a work area the drag starts from the whole composition.
    const auto wa = in().workArea.value_or(std::pair<std::int64_t, std::int64_t>{0, in().compositionMs});
    st_.dragKind = kind;
    st_.workOrigin = p.x();
    st_.workIn = wa.first;
    st_.workOut = wa.second;
    st_.workComp = in().compositionMs;
    st_.snapAt.reset();
    st_.panning = false;
    st_.editStarted = false;
    const TimelineAxis axis(in().timeline, vp_.zoom);
    const auto hit = hitTester(axis);
    // A press outside the area, further from the edge than its tolerance, pulls that edge to the
    // pointer at once. With an area starting at 4000, grabbing its in edge at 2000 sets the in
    // point to 2000, and the drag goes on from there.
    const std::int64_t c = hit.msAtLocal(p.x(), originX);
    const double r = hit.tol().workEdge;
    if (kind == dk::workIn && p.x() < originX + axis.xMs(wa.first) - r && c < wa.first) {
        st_.workIn = c;
        st_.workOrigin = p.x();
        beginEdit(kind);
        if (cb_.onWorkArea) cb_.onWorkArea(c, st_.workOut);
    } else if (kind == dk::workOut && p.x() > originX + axis.xMs(wa.second) + r && c > wa.second) {
        // The out point cannot be pulled beyond the composition's length.
        st_.workOut = std::min(c, st_.workComp);
        st_.workOrigin = p.x();
        beginEdit(kind);
        if (cb_.onWorkArea) cb_.onWorkArea(st_.workIn, st_.workOut);
    }
    Haptics::light();
    repaint();
}

void TimelineGestures::dragWorkArea(double x) {
    const std::int64_t delta = roundMs((x - st_.workOrigin) / vp_.zoom * 1000.0);
    const std::int64_t comp = st_.workComp;
    const int kind = st_.dragKind;
    const std::int64_t reach = std::int64_t(snapReachMs(TimelineTolerances::of(st_.pointerKind).snapReach));
    std::vector<std::int64_t> targets;
    pushUnique(targets, 0);
    pushUnique(targets, toMs(in().timeline.duration()));
    // While its own end is dragged, the composition's old length is no target, as it would pull
    // the end back.
    if (kind != dk::compositionEnd) pushUnique(targets, comp);
    pushUnique(targets, toMs(in().position));
    for (const auto c : in().timeline.cutPoints()) pushUnique(targets, toMs(c));
    for (const auto& l : in().layers) {
        if (l->end() >= kDayMs) continue;
        pushUnique(targets, l->start());
        pushUnique(targets, l->end());
    }
    for (const auto m : in().markers) pushUnique(targets, m);
    if (kind == dk::compositionEnd) {
        // The composition's end may also catch on either edge of the work area.
        pushUnique(targets, st_.workIn);
        pushUnique(targets, st_.workOut);
        const std::int64_t g = std::max<std::int64_t>(100, comp + delta);
        auto t = reach >= 0 ? snapTo(targets, g, reach) : std::nullopt;
        // Targets such as 0 can lie within reach of the 100 ms minimum. They are dropped, and the
        // clamped length stands.
        if (t && *t < 100) t.reset();
        lockSnap(t);
        const std::int64_t v = t.value_or(g);
        if (!st_.editStarted && v == comp) return;
        beginEdit(kind);
        if (cb_.onCompositionMs) cb_.onCompositionMs(v);
        return;
    }
    std::int64_t wIn = st_.workIn, out = st_.workOut;
    std::optional<std::int64_t> locked;
    if (kind == dk::workOut) {
        const std::int64_t m = st_.workIn + 100;
        // The out point stays at least 100 ms after the in point. The max keeps the bounds in
        // order when the composition is shorter than that.
        const std::int64_t o1 = std::clamp(st_.workOut + delta, m, std::max(m, comp));
        const auto t = reach >= 0 ? snapTo(targets, o1, reach) : std::nullopt;
        // A target counts only within the range allowed for the out point, so snapping cannot undo
        // the clamp.
        if (t && m <= *t && *t <= comp) {
            out = *t;
            locked = t;
        } else {
            out = o1;
        }
    } else if (kind == dk::workIn) {
        const std::int64_t hi = std::max<std::int64_t>(0, st_.workOut - 100);
        const std::int64_t i1 = std::clamp(st_.workIn + delta, std::int64_t(0), hi);
        const auto t = reach >= 0 ? snapTo(targets, i1, reach) : std::nullopt;
        if (t && *t <= st_.workOut - 100) {
            wIn = *t;
            locked = t;
        } else {
            wIn = i1;
        }
    } else {
        const std::int64_t len = st_.workOut - st_.workIn;
        // The latest start that keeps the whole area inside the composition, or 0 if the area is
        // longer.
        const std::int64_t bound = std::max<std::int64_t>(0, comp - len);
        const std::int64_t i0 = std::clamp(st_.workIn + delta, std::int64_t(0), bound);
        const std::int64_t r = reach >= 0 ? snapMoving(targets, i0, len, reach, locked) : i0;
        wIn = std::clamp(r, std::int64_t(0), bound);
        out = wIn + len;
    }
    lockSnap(locked);
    const auto original = in().workArea.value_or(std::pair<std::int64_t, std::int64_t>{0, comp});
    // If no work area is set, even an unchanged span is sent, because sending it is what creates
    // the area.
    if (!st_.editStarted && wIn == original.first && out == original.second && in().workArea) return;
    beginEdit(kind);
    if (cb_.onWorkArea) cb_.onWorkArea(wIn, out);
}

// ---- marquee and lanes ----

void TimelineGestures::marqueeEnd() {
    // Normalized so that a drag up or to the left selects just as one down and to the right.
    const QRectF r = QRectF(st_.marqueeFrom, st_.marqueeTo).normalized();
    const TimelineAxis axis(in().timeline, vp_.zoom);
    const auto hit = hitTester(axis);
    const double o = originX();
    std::vector<std::string> ids;
    for (const auto& item : *items_) {
        if (hit.lockedItem(item)) continue;
        const QRectF b = hit.barRect(item, o);
        // Overlap must be real: a bar that merely touches the rectangle's border is not selected.
        if (b.right() > r.left() && b.left() < r.right() && b.bottom() > r.top() && b.top() < r.bottom()) {
            ids.push_back(item.layer->id());
        }
    }
    st_.dragKind = 0;
    repaint();
    if (!ids.empty()) Haptics::tap();
    // The list is sent even when empty, so a marquee over free space is reported as well.
    if (cb_.onSelectLayers) cb_.onSelectLayers(ids);
}

void TimelineGestures::laneDropUpdate(double y) {
    const auto& g = vp_.geo;
    // Finds a boundary from 0 to the number of lanes: the one above the first lane whose middle
    // lies below the pointer. A lane at top 100 with two rows of 22 has its middle at 122, so y
    // 110 drops above it. Lanes without a top are passed over, and below the last middle the
    // result is the lane count.
    int to = int(in().tracks.tracks().size());
    for (int i = 0; i < int(in().tracks.tracks().size()); ++i) {
        const auto top = g.topOf(i);
        if (!top) continue;
        const auto it = g.rows.find(i);
        const int k = it == g.rows.end() ? 1 : it->second;
        if (y < *top + k * g.rowH / 2) {
            to = i;
            break;
        }
    }
    st_.trackDy = y - st_.dragOrigin;
    st_.trackTo = to;
    repaint();
}

void TimelineGestures::laneDropEnd() {
    const int from = st_.trackFrom;
    const auto to = st_.trackTo;
    st_.dragKind = 0;
    st_.trackTo.reset();
    st_.trackDy = 0;
    repaint();
    const auto& specs = in().tracks.tracks();
    // The boundaries right above and right below the dragged lane both leave the order as it is.
    if (!to || from < 0 || from >= int(specs.size()) || *to == from || *to == from + 1) return;
    Haptics::medium();
    // Taking the lane out moves the later ones up by one, so a drop further down loses one: lane 1
    // dropped at boundary 4 ends up at index 3.
    if (cb_.onMoveTrack) cb_.onMoveTrack(specs[std::size_t(from)]->id, from < *to ? *to - 1 : *to);
}

// ---- taps and menus ----

bool TimelineGestures::isDoubleTap(QPointF p) {
    const tk::Millis now = tk::Scheduler::current().now();
    const bool dbl = lastTap_ && now - lastTap_->first < tk::input::kDoubleTapTimeout &&
                     QLineF(lastTap_->second, p).length() < tk::input::kDoubleTapSlop;
    if (dbl) {
        // A double tap uses up the stored tap, so a quick third tap starts a new pair instead of
        // forming a second double.
        lastTap_.reset();
    } else {
        lastTap_ = std::make_pair(now, p);
    }
    return dbl;
}

void TimelineGestures::startRename(QPointF p) {
    const auto lane = vp_.geo.laneAt(p.y());
    // Only a point over an existing lane starts a rename. While the id is set, onStart refuses
    // lane drags.
    if (!lane || *lane < 0 || std::size_t(*lane) >= in().tracks.tracks().size()) return;
    st_.renamingTrack = in().tracks.tracks()[std::size_t(*lane)]->id;
    repaint();
}

void TimelineGestures::renameDone() {
    if (!st_.renamingTrack) return;
    st_.renamingTrack.reset();
    repaint();
}

void TimelineGestures::captionTextDone(std::optional<std::string> text) {
    const auto block = st_.editingCaption;
    // Editing ends whatever the outcome. No text, or text of nothing but spaces, tabs and line
    // breaks, leaves the caption unchanged.
    st_.editingCaption.reset();
    repaint();
    if (!block || !text) return;
    const auto first = text->find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return;
    const auto last = text->find_last_not_of(" \t\r\n");
    if (cb_.onCaptionText) cb_.onCaptionText(*block, text->substr(first, last - first + 1));
}

void TimelineGestures::onTap(const tk::input::TapDetails& d) {
    const QPointF p = d.position;
    // Evaluated before the early returns, so a tap is remembered for the next one wherever it
    // lands.
    const bool dbl = isDoubleTap(p);
    const auto& g = vp_.geo;
    const bool touch = st_.pointerKind == PointerKind::touch;
    const TimelineAxis axis(in().timeline, vp_.zoom);
    const auto hit = hitTester(axis);
    const double o = originX();
    if (g.free && p.x() < g.headerW) {
        if (dbl && g.laneAt(p.y())) return startRename(p);
        // Beside the main track, with 2 px of slack above and below, a tap opens the track menu.
        if (!g.laneAt(p.y()) && g.mainTop - 2 <= p.y() && p.y() <= g.mainTop + g.mainH + 2) {
            if (cb_.onTrackMenu) cb_.onTrackMenu(d.globalPosition, "video");
        }
        return;
    }
    if (g.free && in().workArea && g.rulerH <= p.y() && p.y() < g.rulerH + 12) {
        // Only a double tap clears the work area. A single tap on this strip is swallowed and
        // neither seeks nor changes the selection.
        if (dbl) {
            Haptics::medium();
            if (cb_.onClearWorkArea) cb_.onClearWorkArea();
        }
        return;
    }
    if (g.free && p.y() < g.rulerH) {
        if (dbl) return fit(vp_.viewW);
        Haptics::tap();
        // The press has already sought to this spot, so the tap seeks again only if it ended more
        // than 1 px away.
        const bool sought = st_.rulerDownAt && QLineF(*st_.rulerDownAt, p).length() <= 1;
        if (!sought && cb_.onSeek) cb_.onSeek(axis.timeAtLocal(p.x(), o, true));
        st_.rulerDownAt.reset();
        return;
    }
    if (const auto c = hit.hitCaption(p, o, false)) {
        Haptics::tap();
        if (dbl) {
            if (cb_.onSelectCaption) cb_.onSelectCaption(c->index);
            st_.editingCaption = c->index;
            repaint();
        } else if (cb_.onSelectCaption) {
            // On touch, tapping the selected caption again clears the selection; with other
            // pointers it stays selected. Layers and segments below follow the same rule.
            const bool clear = in().selectedCaption == c->index && touch;
            cb_.onSelectCaption(clear ? std::nullopt : std::optional<std::size_t>(c->index));
        }
        return;
    }
    const auto laid = axis.layout();
    // Toggling ignores gaps, whereas a plain tap may select one, hence the flag.
    auto slotAt = [&](bool gaps) -> std::optional<std::size_t> {
        const double x = p.x() - o;
        for (const auto& s : laid) {
            if (!gaps && in().timeline[s.index]->isGap()) continue;
            if (s.x <= x && x < s.x + s.w) return s.index;
        }
        return std::nullopt;
    };
    // Tested before the bars, so a double tap in the clip row toggles the segment. Over a gap or
    // free space it goes on as an ordinary tap.
    if (dbl && hit.inClipRow(p.y())) {
        if (const auto i = slotAt(false)) {
            Haptics::medium();
            if (cb_.onToggleSegment) cb_.onToggleSegment(*i);
            return;
        }
    }
    if (const auto b = hit.hitBar(p, o, false)) {
        Haptics::tap();
        const auto& id = b->item->layer->id();
        const auto mods = held(d.modifiers);
        // With Shift, Control or Meta held, the tap toggles this layer through its own callback
        // instead of replacing the selection.
        if (mods & (Qt::ShiftModifier | Qt::ControlModifier | Qt::MetaModifier)) {
            if (cb_.onToggleLayer) cb_.onToggleLayer(id);
        } else if (cb_.onSelectLayer) {
            const bool clear = in().selectedLayer == id && touch;
            cb_.onSelectLayer(clear ? std::nullopt : std::optional<std::string>(id));
        }
        return;
    }
    // In the centred layout a tap this low that hit no bar clears only the layer selection and
    // leaves segment and caption alone.
    if (!g.free && p.y() > 118) {
        if (cb_.onSelectLayer) cb_.onSelectLayer(std::nullopt);
        return;
    }
    if (hit.inClipRow(p.y())) {
        if (const auto i = slotAt(true)) {
            const bool clear = in().selectedSegment == *i && touch;
            if (cb_.onSelectSegment) cb_.onSelectSegment(clear ? std::nullopt : std::optional<std::size_t>(*i));
            return;
        }
    }
    // Nothing was hit. Both layouts clear the segment and caption selection; the free layout also
    // clears the layer and moves the playhead to the tap.
    if (cb_.onSelectSegment) cb_.onSelectSegment(std::nullopt);
    if (g.free) {
        if (cb_.onSelectLayer) cb_.onSelectLayer(std::nullopt);
        if (cb_.onSelectCaption) cb_.onSelectCaption(std::nullopt);
        if (cb_.onSeek) cb_.onSeek(axis.timeAtLocal(p.x(), o, true));
    } else if (cb_.onSelectCaption) {
        cb_.onSelectCaption(std::nullopt);
    }
}

void TimelineGestures::onContext(QPointF global, QPointF p) {
    const TimelineAxis axis(in().timeline, vp_.zoom);
    const auto hit = hitTester(axis);
    const double o = originX();
    std::optional<std::size_t> segment;
    std::optional<std::string> layer;
    // A bar takes precedence over the clip row. Gaps count as segments here, and on free space the
    // menu is still requested with both values empty.
    if (const auto b = hit.hitBar(p, o)) {
        layer = b->item->layer->id();
    } else {
        const double pad = hit.tol().clipRowPad;
        const auto& g = vp_.geo;
        if (g.mainTop - pad <= p.y() && p.y() <= g.mainTop + g.mainH + pad) {
            const double x = p.x() - o;
            for (const auto& s : axis.layout()) {
                if (s.x <= x && x < s.x + s.w) {
                    segment = s.index;
                    break;
                }
            }
        }
    }
    if (cb_.onContextMenu) cb_.onContextMenu(global, segment, layer);
}

// ---- scrolling and zoom ----

void TimelineGestures::setScroll(double x) {
    // A NaN would pass through std::clamp unchanged and end up in the stored scroll.
    if (!std::isfinite(x)) return;
    const double visible = vp_.viewW - vp_.geo.headerW;
    // The composition's end can be scrolled as far as the middle of the visible part: an end at
    // 1000 with 600 px visible gives a limit of 700.
    const double limit = std::max(0.0, compEndX() - visible * 0.5);
    const double v = std::clamp(x, 0.0, limit);
    if (v == vp_.scrollX) return;
    vp_.scrollX = v;
    repaint(true);
}

void TimelineGestures::setScrollY(double y) {
    if (!std::isfinite(y)) return;
    // The geometry holds the unscrolled content height.
    const double content = vp_.geo.height;
    // Until the view has a height there is no limit to compute, and the scroll is held at 0.
    const double limit = viewH_ > 0 ? std::max(0.0, content - viewH_) : 0.0;
    const double v = std::clamp(y, 0.0, limit);
    if (v == vp_.scrollY) return;
    vp_.scrollY = v;
    repaint(true);
}

void TimelineGestures::scrubToX(double x) {
    // The two layouts read x differently: as the scroll offset in the free one, as the content x
    // beneath the fixed playhead in the centred one. Callers pass whichever fits.
    if (vp_.geo.free) return setScroll(x);
    const TimelineAxis axis(in().timeline, vp_.zoom);
    const Micros t = axis.outputForX(std::max(0.0, x));
    // The haptic tap comes when the whole second changes, so a slow scrub ticks once per second of
    // output.
    const std::int64_t second = t / 1000000;
    if (second != st_.lastSecond) {
        st_.lastSecond = second;
        Haptics::tap();
    }
    if (cb_.onSeek) cb_.onSeek(t);
}

void TimelineGestures::setZoom(double z) {
    if (!vp_.setZoom(z)) return;
    repaint(true);
    // Reports the zoom the viewport holds after the change, not the requested value.
    if (hooks_.zoomChanged) hooks_.zoomChanged(vp_.zoom);
}

void TimelineGestures::zoomAt(double factor, double fx) {
    if (!std::isfinite(factor)) return;
    const double old = vp_.zoom;
    if (vp_.geo.free) {
        // The time under the pointer is read at the old zoom, before it changes. With header 100,
        // scroll 200 and fx 500 the content x is 600. If doubling the zoom moves that time to
        // 1200, the scroll becomes 1200 - 400 = 800 and the time stays under the pointer.
        const Micros t = TimelineAxis(in().timeline, old).outputForX(fx - vp_.geo.headerW + vp_.scrollX);
        if (!vp_.setZoom(old * factor)) return;
        const double x = TimelineAxis(in().timeline, vp_.zoom).xForOutput(t);
        vp_.scrollX = std::max(0.0, x - (fx - vp_.geo.headerW));
        repaint(true);
        if (hooks_.zoomChanged) hooks_.zoomChanged(vp_.zoom);
        return;
    }
    const double w = vp_.viewW;
    if (!vp_.setZoom(factor * old)) return;
    repaint(true);
    if (hooks_.zoomChanged) hooks_.zoomChanged(vp_.zoom);
    if (w <= 0) return;
    const double duration = double(in().timeline.duration()) / 1e6;
    // The playhead cannot leave the centre, so the position moves instead. At 10 s, with the
    // pointer 100 px right of centre and the zoom going from 50 to 100, this gives 10 + 2 - 1 = 11
    // s, and the 12 s mark remains under the pointer.
    double seconds = double(in().position) / 1e6 + (fx - w / 2) / old - (fx - w / 2) / vp_.zoom;
    seconds = std::clamp(seconds, 0.0, duration);
    if (cb_.onSeek) cb_.onSeek(std::llround(seconds * 1e6));
}

void TimelineGestures::fit(double width) {
    // At least one second, so an empty timeline does not divide by zero.
    const double seconds = std::max(1.0, double(toMs(in().timeline.duration())) / 1000.0);
    // Leaves 40 px free beside the content: a width of 1000 with header 100 and 10 s of material
    // gives 86 px per second.
    setZoom((width - vp_.geo.headerW - 40) / seconds);
    if (vp_.geo.free) setScroll(0);
}

void TimelineGestures::onPointerSignal(const tk::input::ScrollSignal& s) {
    const auto mods = held(s.modifiers);
    const double dx = s.delta.x(), dy = s.delta.y();
    if (mods & Qt::AltModifier) {
        if (cb_.onRowHeight) cb_.onRowHeight(in().rowHeight - dy / 8);
        return;
    }
    // Wheel travel becomes a zoom factor around the pointer: a dy of -100 gives 1.25 and a dy of
    // 100 gives 0.75.
    if (mods & (Qt::ControlModifier | Qt::MetaModifier)) return zoomAt(1 - dy / 400, s.position.x());
    stopFling();
    const double dominant = std::abs(dx) > std::abs(dy) ? dx : dy;
    if (!vp_.geo.free) {
        const TimelineAxis axis(in().timeline, vp_.zoom);
        // The wheel moves the playhead in the centred layout, starting from the current position,
        // by whichever axis turned more.
        return scrubToX(axis.xForOutput(in().position) + dominant);
    }
    if (mods & Qt::ShiftModifier) return setScroll(vp_.scrollX + dominant);
    if (std::abs(dx) > std::abs(dy)) return setScroll(vp_.scrollX + dx);
    const double content = vp_.geo.height;
    // The wheel scrolls vertically only when the lanes are taller than the view. Otherwise the
    // same turn scrolls along time.
    if (viewH_ > 0 && content > viewH_) return setScrollY(vp_.scrollY + dy);
    setScroll(vp_.scrollX + dy);
}

void TimelineGestures::onTouchpad(const tk::input::TouchpadGestureState& t) {
    using P = tk::input::TouchpadPhase;
    if (t.phase == P::begin) {
        stopFling();
        st_.dragKind = dk::trackpad;
        st_.pointerKind = PointerKind::trackpad;
        st_.startZoom = vp_.zoom;
        st_.wheelDx = st_.wheelDy = 0;
        st_.wheelAxis = 0;
        if (vp_.geo.free) st_.panning = true;
    }
    // If another gesture has set the drag kind meanwhile, the remaining trackpad events are
    // ignored.
    if (st_.dragKind != dk::trackpad) return;
    if (t.phase == P::end) {
        st_.dragKind = 0;
        st_.panning = false;
        return;
    }
    // The scale counts from the start of the gesture but zoomAt wants a factor on the current
    // zoom: started at 50, now at 60 with scale 1.3, the factor is 65 / 60.
    if (std::abs(t.scale - 1) > 0.001) zoomAt(st_.startZoom * t.scale / vp_.zoom, t.position.x());
    const QPointF delta = t.panDelta;
    st_.wheelDx += delta.x();
    st_.wheelDy += delta.y();
    // The first axis to pass 6 px of travel is locked, horizontal on a tie, so a slanted swipe
    // does not scroll both ways. Until then the free layout does not scroll; the centred layout
    // ignores the lock and uses dx alone.
    if (st_.wheelAxis == 0 && (std::abs(st_.wheelDx) > 6 || std::abs(st_.wheelDy) > 6)) {
        st_.wheelAxis = std::abs(st_.wheelDx) >= std::abs(st_.wheelDy) ? 1 : 2;
    }
    if (vp_.geo.free) {
        const double content = vp_.geo.height;
        if (st_.wheelAxis == 2 && viewH_ > 0 && content > viewH_) {
            setScrollY(vp_.scrollY - delta.y());
        } else if (st_.wheelAxis == 1) {
            setScroll(vp_.scrollX - delta.x());
        }
    } else {
        const TimelineAxis axis(in().timeline, vp_.zoom);
        scrubToX(axis.xForOutput(in().position) - delta.x());
    }
}

void TimelineGestures::scrollbarJump(double a) {
    stopFling();
    const TimelineAxis axis(in().timeline, vp_.zoom);
    const double c = axis.contentW();
    if (vp_.geo.free) {
        const double visible = vp_.viewW - vp_.geo.headerW;
        // The half view of extra room matches the limit in setScroll when the composition does not
        // outlast the main track.
        const double total = c + visible / 2;
        if (total <= 0) return;
        // Centres the view on the fraction a. With 1700 px of content and 600 visible, total is
        // 2000, so a 0.5 scrolls to 1000 - 300 = 700.
        return setScroll((a - visible / total / 2) * total);
    }
    const double visible = vp_.viewW;
    const double total = c + visible;
    if (total <= 0) return;
    scrubToX((a - visible / total / 2) * total);
}

void TimelineGestures::scrollbarDrag(double d) {
    stopFling();
    const TimelineAxis axis(in().timeline, vp_.zoom);
    const double c = axis.contentW();
    if (vp_.geo.free) {
        const double visible = vp_.viewW - vp_.geo.headerW;
        if (visible <= 0) return;
        // Scales thumb travel to content travel: with a total of 2000 and 600 visible, 30 px on
        // the bar scroll by 100.
        return setScroll(vp_.scrollX + d * (c + visible / 2) / visible);
    }
    const double visible = vp_.viewW;
    if (visible <= 0) return;
    scrubToX(axis.xForOutput(in().position) + d * (c + visible) / visible);
}

void TimelineGestures::rulerPanStart() {
    st_.rulerZoom = vp_.zoom;
    st_.rulerDy = 0;
    st_.startPos = in().position;
    st_.panDx = 0;
}

void TimelineGestures::rulerPanUpdate(QPointF delta) {
    // Lets an update that arrives before any start set its own baselines.
    if (!st_.rulerZoom) rulerPanStart();
    st_.rulerDy += delta.y();
    st_.panDx += delta.x();
    // Exponential, so equal travel gives an equal ratio: about 70 px doubles the zoom, and the
    // same way back restores it.
    setZoom(*st_.rulerZoom * std::pow(1.01, st_.rulerDy));
    // Built after the zoom change, because the x of the starting position must be in the new scale
    // before the pan is subtracted.
    const TimelineAxis axis(in().timeline, vp_.zoom);
    scrubToX(axis.xForOutput(st_.startPos) - st_.panDx);
}

void TimelineGestures::rulerDoubleTap() { fit(vp_.viewW); }

// ---- fling ----

void TimelineGestures::startFling(double velocityX) {
    stopFling();
    const TimelineAxis axis(in().timeline, vp_.zoom);
    // The simulation runs in the unit scrubToX expects: the scroll offset in the free layout, the
    // playhead's content x in the centred one.
    const double start = vp_.geo.free ? vp_.scrollX : axis.xForOutput(in().position);
    auto sim = std::make_shared<tk::input::FrictionSimulation>(kFlingDrag, start, velocityX, 1.0);
    auto& s = tk::Scheduler::current();
    const tk::Millis began = s.now();
    fling_ = s.periodic(kFlingTick, [this, sim, began, &s] {
        // The time comes from the clock and not from counting ticks, so late ticks do not slow the
        // fling down.
        const double t = std::chrono::duration<double>(s.now() - began).count();
        scrubToX(sim->x(t));
        // Tested after the scrub, so the final position is applied before the timer stops.
        if (sim->isDone(t)) fling_.cancel();
    });
}

void TimelineGestures::stopFling() { fling_.cancel(); }

bool TimelineGestures::flinging() const { return fling_.isActive(); }

// ---- playhead ticks ----

bool TimelineGestures::onPositionTick(Micros next) {
    const Micros old = st_.lastPos;
    // Stored before the early returns, so the next tick compares with this position whatever
    // happens below.
    st_.lastPos = next;
    if (next == old) return false;
    // In the centred layout a new position shifts the whole content, so the answer is always true.
    if (!vp_.geo.free) return true;
    const TimelineAxis axis(in().timeline, vp_.zoom);
    // Changes vp_.scrollX itself but does not repaint; the return value tells the caller that the
    // view has changed.
    const bool moved = timelineFollow(vp_.scrollX, axis.xForOutput(next), next, old, st_.panning, vp_.viewW,
                                      vp_.geo.headerW);
    if (moved) return true;
    if (!st_.hoverAt) return false;
    auto near = [&](Micros t) {
        return std::abs(st_.hoverAt->x() - (vp_.geo.headerW - vp_.scrollX + axis.xForOutput(t))) <= 40;
    };
    // With the view unmoved, the answer is true only when the playhead comes within 40 px of the
    // hover point or leaves that range.
    return near(old) != near(next);
}

}  // namespace tessaro
