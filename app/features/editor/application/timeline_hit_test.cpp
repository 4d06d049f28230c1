/*
 * Decides what a pointer press on the timeline lands on, from the laid-out geometry and the axis
 * that maps time to x. The kind of pointer is turned into a set of tolerances once, and the hit
 * methods widen their rows and edges by them. Edge grabs and body grabs are separate passes, edges
 * first, with the selected item given precedence. Nothing here changes the timeline; the tester
 * reads its inputs by reference and answers with an index, an item pointer or a part number.
 */
#include "features/editor/application/timeline_hit_test.h"

#include "features/editor/application/timeline_tiles.h"

#include <cmath>

namespace tessaro {

using tk::input::PointerKind;

// A kind that is neither touch, stylus, mouse nor trackpad gets the wide 22-pixel edge reach but
// the narrow values elsewhere, since the other fields only ask whether it is touch.
TimelineTolerances TimelineTolerances::of(PointerKind kind) {
    TimelineTolerances t;
    const bool touch = kind == PointerKind::touch;
    const bool stylus = kind == PointerKind::stylus || kind == PointerKind::invertedStylus;
    const bool precise = kind == PointerKind::mouse || kind == PointerKind::trackpad;
    t.edge = stylus ? 10 : precise ? 8 : 22;
    t.directGrab = !touch;
    t.snapReach = touch ? 12 : 8;
    t.clipRowPad = touch ? 8 : 4;
    t.rowPad = touch ? 6 : 3;
    t.compactLanesFrom = touch ? 110 : 114;
    t.workEdge = touch ? 22 : 7;
    t.workBandExtra = touch ? 8 : 0;
    t.compositionEnd = touch ? 18 : 5;
    return t;
}

// Keeps references to everything but the kind, so the inputs, geometry, axis and items must
// outlive the tester. The total duration is taken here and doesn't follow later edits.
TimelineHitTester::TimelineHitTester(const TimelineInputs& in, const TimelineGeo& geo, const TimelineAxis& axis,
                                     const std::vector<LaneItem>& items, PointerKind kind)
    : in_(in), geo_(geo), axis_(axis), items_(items), kind_(kind), tol_(TimelineTolerances::of(kind)),
      totalMs_(toMs(in.timeline.duration())) {}

bool TimelineHitTester::inClipRow(double y) const {
    return geo_.mainTop - tol_.clipRowPad <= y && y <= geo_.mainTop + geo_.mainH + tol_.clipRowPad;
}

// Outside the free layout the height is a fixed 22. In the free layout it can be 0, which
// hitCaption treats as no caption row.
std::pair<double, double> TimelineHitTester::captionRow() const {
    return {geo_.captionTop, geo_.free ? geo_.captionH : 22.0};
}

// Cuts a layer off at the end of the main track but leaves at least its first 100 ms visible,
// unless it is shorter. With a total of 5000, a layer from 4000 to 9000 ends at 5000, and one from
// 6000 to 9000 ends at 6100.
std::int64_t TimelineHitTester::visibleEnd(const Layer& layer) const {
    return std::min(layer.end(), std::max(totalMs_, layer.start() + 100));
}

// The width is at least 10 pixels, so a very short layer can still be pressed; its right edge then
// lies beyond its true end time.
QRectF TimelineHitTester::barRect(const LaneItem& item, double originX) const {
    const double x1 = axis_.xMs(item.layer->start());
    const double x2 = axis_.xMs(visibleEnd(*item.layer));
    const double top = geo_.laneY(item.track, item.row);
    return {originX + x1, top, std::max(10.0, x2 - x1), geo_.rowH - 3};
}

// Inside the content the axis does the mapping. Past its end time goes on linearly at zoom pixels
// per second: at zoom 50, 25 pixels past the end is the total plus 500 ms. Left of the origin
// gives 0.
std::int64_t TimelineHitTester::msAtLocal(double x, double originX) const {
    const double a = x - originX;
    if (a <= 0) return 0;
    const double w = axis_.contentW();
    if (a <= w) return toMs(axis_.outputForX(a));
    return totalMs_ + std::llround((a - w) / axis_.zoom() * 1000.0);
}

// A layer is locked by its own flag or by its lane's; if the lane id isn't found, the layer's own
// flag decides.
bool TimelineHitTester::lockedItem(const LaneItem& item) const {
    if (item.layer->locked()) return true;
    const auto lane = in_.tracks.byId(item.trackId);
    return lane && lane->locked;
}

std::optional<int> TimelineHitTester::hitWorkArea(QPointF p, double originX, double playheadX) const {
    if (!geo_.free || p.x() < geo_.headerW) return std::nullopt;
    if (p.y() >= geo_.rulerH) {
        if (!in_.workArea || p.y() >= geo_.rulerH + 12 + tol_.workBandExtra) return std::nullopt;
        const double inX = originX + axis_.xMs(in_.workArea->first);
        const double outX = originX + axis_.xMs(in_.workArea->second);
        const double dIn = std::abs(p.x() - inX), dOut = std::abs(p.x() - outX);
        const double r = tol_.workEdge;
        // With neither edge in reach, a press between them moves the whole area, and one outside
        // takes the edge on that side, however far away it is.
        if (dIn > r && dOut > r) {
            if (inX < p.x() && p.x() < outX) return 15;
            return p.x() <= inX ? 16 : 17;
        }
        // With both edges in reach the nearer wins and a tie goes to the in edge. For edges at 100
        // and 110 and a mouse at 105, both distances are 5 and the result is 16.
        return dIn > dOut ? 17 : 16;
    }
    const double endX = originX + axis_.xMs(in_.compositionMs);
    // Within 3 pixels of the playhead the composition end gives way, so the playhead stays
    // reachable when the two coincide.
    if (std::abs(p.x() - endX) <= tol_.compositionEnd && std::abs(playheadX - p.x()) > 3) return 18;
    return std::nullopt;
}

std::optional<TimelineCaptionHit> TimelineHitTester::hitCaption(QPointF p, double originX, bool edges) const {
    if (in_.captions.empty()) return std::nullopt;
    const auto [top, h] = captionRow();
    if (geo_.free && (h <= 0 || p.x() < geo_.headerW)) return std::nullopt;
    const double pad = tol_.rowPad;
    if (!(top - pad <= p.y() && p.y() <= top + h + pad)) return std::nullopt;
    const auto spans = axis_.captionLayout(in_.captions, originX);
    if (edges) {
        std::optional<TimelineCaptionHit> best;
        double bestD = 0;
        for (const auto& s : spans) {
            for (const int part : {2, 3}) {
                double d = std::abs(p.x() - (part == 2 ? s.x1 : s.x2));
                if (d > tol_.edge) continue;
                // The bonus is applied after the reach check and is larger than any reach, so an
                // edge of the selected caption beats every other edge: 20 pixels away counts as
                // -80 and wins over an unselected edge at 0.
                if (in_.selectedCaption == s.index) d -= 100;
                if (!best || d < bestD) {
                    best = TimelineCaptionHit{s.index, part};
                    bestD = d;
                }
            }
        }
        if (best) return best;
    }
    for (const auto& s : spans) {
        if (s.x1 - 2 <= p.x() && p.x() <= s.x2 + 2) return TimelineCaptionHit{s.index, 1};
    }
    return std::nullopt;
}

namespace timeline_hit_test_impl {
namespace {

// The nearest edge with the shared tie rule: within 0.01 px of the best, the
// candidate wins only when the pointer is inside it and was not inside the best.
struct EdgeScan {
    double x;
    double reach;
    bool found = false;
    double best = 0;
    bool bestInside = false;
    // True when the candidate replaces the best.
    bool offer(double edgeX, bool inside) {
        const double d = std::abs(x - edgeX);
        if (d > reach) return false;
        // Example: two bars meet at 100 and the pointer is at 103. The left bar's end is offered
        // first at distance 3 with the pointer outside; the right bar's start has the same
        // distance but the pointer inside, so it takes over.
        if (found && d >= best - 0.01) {
            if (std::abs(d - best) > 0.01) return false;
            if (!(inside && !bestInside)) return false;
        }
        found = true;
        best = d;
        bestInside = inside;
        return true;
    }
};

}  // namespace
}  // namespace timeline_hit_test_impl

// The edge pass skips locked items, but the body pass doesn't, so a locked bar can still be hit as
// part 1. The returned pointer refers into the items vector and is valid only as long as that
// vector is left unchanged.
std::optional<TimelineBarHit> TimelineHitTester::hitBar(QPointF p, double originX, bool edges) const {
    if (!geo_.free) {
        if (p.y() < 118 - (kind_ == PointerKind::touch ? 8 : 4)) return std::nullopt;
    } else if (p.x() < geo_.headerW) {
        return std::nullopt;
    }
    if (edges) {
        auto nearest = [&](auto filter) -> std::optional<TimelineBarHit> {
            timeline_hit_test_impl::EdgeScan scan{p.x(), tol_.edge};
            std::optional<TimelineBarHit> out;
            for (const auto& item : items_) {
                if (lockedItem(item) || !filter(item)) continue;
                const QRectF r = barRect(item, originX);
                if (!(r.top() - tol_.rowPad <= p.y() && p.y() <= r.bottom() + tol_.rowPad)) continue;
                const bool inside = r.left() <= p.x() && p.x() <= r.right();
                if (scan.offer(r.left(), inside)) out = TimelineBarHit{&item, 2};
                if (scan.offer(r.right(), inside)) out = TimelineBarHit{&item, 3};
            }
            return out;
        };
        // The selected layer is tried alone first, so its edge wins even when another bar's edge
        // is closer. Without directGrab the edge search ends there.
        if (in_.selectedLayer) {
            const auto& sel = *in_.selectedLayer;
            if (auto h = nearest([&](const LaneItem& i) { return i.layer->id() == sel; })) return h;
        }
        if (tol_.directGrab) {
            const auto* sel = in_.selectedLayer ? &*in_.selectedLayer : nullptr;
            if (auto h = nearest([&](const LaneItem& i) { return !sel || i.layer->id() != *sel; })) return h;
        }
    }
    // Walks backwards so that, where bars overlap, the later item in the list is hit.
    for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
        const QRectF r = barRect(*it, originX);
        if (r.left() - 4 <= p.x() && p.x() < r.right() + 4 && r.top() - 4 <= p.y() && p.y() < r.bottom() + 4) {
            return TimelineBarHit{&*it, 1};
        }
    }
    return std::nullopt;
}

// Works like the edge pass of hitBar, but on the clips of the main track. Gaps offer no edges,
// though they still take up room in the layout.
std::optional<TimelineEdgeHit> TimelineHitTester::segEdgeAt(QPointF p, double originX) const {
    if (!inClipRow(p.y())) return std::nullopt;
    const auto laid = axis_.layout();
    auto nearest = [&](auto filter) -> std::optional<TimelineEdgeHit> {
        timeline_hit_test_impl::EdgeScan scan{p.x(), tol_.edge};
        std::optional<TimelineEdgeHit> out;
        for (const auto& s : laid) {
            if (in_.timeline[s.index]->isGap() || !filter(s.index)) continue;
            const double l = originX + s.x, r = l + s.w;
            const bool inside = l <= p.x() && p.x() <= r;
            if (scan.offer(l, inside)) out = TimelineEdgeHit{s.index, 4};
            if (scan.offer(r, inside)) out = TimelineEdgeHit{s.index, 5};
        }
        return out;
    };
    if (in_.selectedSegment) {
        const auto sel = *in_.selectedSegment;
        if (auto h = nearest([&](std::size_t i) { return i == sel; })) return h;
    }
    if (kind_ != PointerKind::touch) {
        const auto sel = in_.selectedSegment;
        // With no selection the empty optional differs from every index, so all clips are
        // candidates.
        if (auto h = nearest([&](std::size_t i) { return sel != i; })) return h;
    }
    return std::nullopt;
}

// The reach is 9 pixels in the ruler and 4 below it, where the playhead can be grabbed only in the
// free layout.
bool TimelineHitTester::onPlayhead(QPointF p, bool free, double playheadX) const {
    if (p.x() < geo_.headerW) return false;
    const double d = std::abs(p.x() - playheadX);
    if (p.y() < geo_.rulerH) return d <= 9;
    return free && d <= 4;
}

}  // namespace tessaro
