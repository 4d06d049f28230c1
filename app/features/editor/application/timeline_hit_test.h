// What a press on the timeline grabs: a layer bar, a clip edge, a caption
// block, the work area or composition end, or the playhead. Reach depends on
// the kind of pointer: fingers get wide margins and may grab only what is
// selected, a mouse gets narrow ones.
#pragma once

#include "features/editor/application/timeline_state.h"

#include <QRectF>

namespace tessaro {

struct TimelineTolerances {
    double edge = 22;          // reach of an edge grab
    bool directGrab = false;   // edges of unselected items can be grabbed
    double snapReach = 12;     // clip trims, clip moves, work-area drags
    double clipRowPad = 8;
    double rowPad = 6;         // caption row and bar edges
    double compactLanesFrom = 110;
    double workEdge = 22;
    double workBandExtra = 8;
    double compositionEnd = 18;

    static TimelineTolerances of(tk::input::PointerKind kind);
};

struct TimelineCaptionHit {
    std::size_t index = 0;
    int part = 1;  // 1 body, 2 start edge, 3 end edge
    bool operator==(const TimelineCaptionHit&) const = default;
};

struct TimelineBarHit {
    const LaneItem* item = nullptr;
    int part = 1;  // 1 body, 2 start edge, 3 end edge
};

struct TimelineEdgeHit {
    std::size_t index = 0;
    int part = 4;  // 4 start edge, 5 end edge
    bool operator==(const TimelineEdgeHit&) const = default;
};

class TimelineHitTester {
public:
    TimelineHitTester(const TimelineInputs& in, const TimelineGeo& geo, const TimelineAxis& axis,
                      const std::vector<LaneItem>& items, tk::input::PointerKind kind);

    const TimelineTolerances& tol() const { return tol_; }

    // 15 bar, 16 in edge, 17 out edge, 18 composition end; free layout only.
    std::optional<int> hitWorkArea(QPointF p, double originX, double playheadX) const;
    std::optional<TimelineCaptionHit> hitCaption(QPointF p, double originX, bool edges = true) const;
    std::optional<TimelineBarHit> hitBar(QPointF p, double originX, bool edges = true) const;
    std::optional<TimelineEdgeHit> segEdgeAt(QPointF p, double originX) const;
    bool onPlayhead(QPointF p, bool free, double playheadX) const;

    bool inClipRow(double y) const;
    std::pair<double, double> captionRow() const;  // top, height
    QRectF barRect(const LaneItem& item, double originX) const;
    std::int64_t visibleEnd(const Layer& layer) const;
    std::int64_t msAtLocal(double x, double originX) const;
    bool lockedItem(const LaneItem& item) const;

private:
    const TimelineInputs& in_;
    const TimelineGeo& geo_;
    const TimelineAxis& axis_;
    const std::vector<LaneItem>& items_;
    tk::input::PointerKind kind_;
    TimelineTolerances tol_;
    std::int64_t totalMs_;  // the main track's duration, walked once
};

}  // namespace tessaro
