// Where things sit in the timeline view: overlay layers packed into lanes
// and sub-rows, the vertical geometry of the main track, caption row and
// lanes, and the mapping between output time and horizontal position.
// Painting, hit tests and drop resolution all read these answers, so they
// agree on every pixel. Nothing is cached: each build recomputes them.
#pragma once

#include "model/caption.h"
#include "model/timeline.h"
#include "model/lanes.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessaro {

// One layer placed on a lane: `track` is the lane's rank in the layout.
struct LaneItem {
    LayerPtr layer;
    int track = 0;
    int row = 0;
    std::string trackId;
};

// The limit heightFor packs with, so that nothing is clipped.
inline constexpr std::int64_t kUnboundedLaneLimitMs = std::int64_t(1) << 40;

// Lane by lane in lane order; within a lane by start time. A layer blocks its
// row up to min(its end, max(limitMs, its start + 100)).
std::vector<LaneItem> laneLayout(std::int64_t limitMs, const TrackLayout& tracks);

// Lane index → number of sub-rows. Empty default lanes get no entry (hidden);
// other empty lanes keep one row.
std::map<int, int> rowsOf(const std::vector<LaneItem>& items, const TrackLayout& tracks);

// The vertical geometry of one build.
class TimelineGeo {
public:
    double rulerH = 24;
    double headerW = 0;
    double mainTop = 30;
    double mainH = 56;
    double captionTop = 92;
    double captionH = 22;
    double rowH = 22;
    double height = 150;
    // Lane index → top of its first sub-row, in placement order.
    std::vector<std::pair<int, double>> laneTop;
    std::map<int, int> rows;
    bool free = false;

    static TimelineGeo build(bool free, bool hasCaptions, const std::map<int, int>& rows, const TrackLayout& tracks,
                             bool mainTrackFirst, double rowH, double scrollY = 0);

    std::optional<double> topOf(int track) const;
    double laneY(int track, int row) const;
    double laneBottom(int track) const;
    std::optional<int> laneAt(double y) const;
    // The boundary above lane position `rank`, while lanes are reordered.
    double rankY(int rank, const TrackLayout& tracks) const;
};

// The height a timeline box needs for these layers.
struct TimelineHeightOptions {
    bool free = false;
    bool hasCaptions = false;
    bool mainTrackFirst = true;
    std::optional<TrackLayout> tracks{};  // none: the implicit lanes of the layers
};
double timelineHeightFor(const LayerList& layers, double minHeight, double rowH,
                         const TimelineHeightOptions& options = {});

// One main-track segment's place on the x axis (content coordinates).
struct SegmentSlot {
    std::size_t index = 0;
    double x = 0;
    double w = 0;
    bool operator==(const SegmentSlot&) const = default;
};

// A caption block's x range in view coordinates.
struct CaptionSpan {
    std::size_t index = 0;
    double x1 = 0;
    double x2 = 0;
};

// Output time ↔ x at one zoom. Content x starts at the first slot's left
// edge; a view x is content x plus the origin the view gives.
class TimelineAxis {
public:
    // Walks the segments once; every question after that is a lookup.
    TimelineAxis(const Timeline& timeline, double zoom);

    double zoom() const { return zoom_; }
    const Timeline& timeline() const { return *timeline_; }

    // Every segment, disabled ones and gaps included, at its full width.
    std::vector<SegmentSlot> layout() const;
    double contentW() const;
    static double contentW(const std::vector<SegmentSlot>& laid);
    double slotWidth(const Segment& s) const;

    // Extrapolates past the end; never lands inside a disabled segment.
    double xForOutput(Micros t) const;
    // Clamps to the total output length past the last slot.
    Micros outputForX(double x) const;
    Micros timeAtLocal(double localX, double originX, bool free) const;
    // Past the end of the main track: beyond contentW at the zoom's rate.
    double xMs(std::int64_t ms) const;

    // Output range of a caption block in ms; none when its source is not on
    // the main track.
    std::optional<std::pair<std::int64_t, std::int64_t>> captionOutMs(const CaptionLine& line) const;
    std::vector<CaptionSpan> captionLayout(const std::vector<CaptionLine>& blocks, double originX) const;

private:
    const Timeline* timeline_;
    double zoom_;
    std::vector<SegmentSlot> laid_;
    std::vector<Micros> outStart_;  // output time at each segment's start
    // Enabled segments: index and output end, ascending.
    std::vector<std::pair<std::size_t, Micros>> enabledEnds_;
    Micros total_ = 0;
    double contentW_ = 0;
};

// The view's horizontal origin: free layout headerW − scrollX, centred
// layout viewW / 2 − x of the playhead.
double timelineOrigin(const TimelineGeo& geo, const TimelineAxis& axis, double scrollX, double viewW, Micros position);

}  // namespace tessaro
