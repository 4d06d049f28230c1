/*
 * Works out where things sit on the timeline, in y for the lanes and in x for time. laneLayout
 * packs the layers of each track into rows, rowsOf counts the rows, and TimelineGeo::build turns
 * the counts into lane positions that the lookup methods read back. TimelineAxis maps output time
 * to pixels and back, and timelineOrigin places its zero in the view. The free layout scrolls
 * beside a header, while the other keeps the playhead in the middle.
 */
#include "features/editor/application/timeline_geometry.h"

#include <algorithm>
#include <cmath>

namespace tessaro {

namespace {

bool isDefaultLaneId(const std::string& id) {
    for (const auto d : TrackSpec::kDefaultIds) {
        if (d == id) return true;
    }
    return false;
}

}  // namespace

// Each layer takes the first row that is free at its start. With a distant limit, layers at
// 0-3000, 1000-2000 and 2000-4000 get rows 0, 1 and 1, because a row may be reused at the very
// moment it ends.
std::vector<LaneItem> laneLayout(std::int64_t limitMs, const TrackLayout& tracks) {
    std::vector<LaneItem> out;
    std::vector<LayerPtr> sorted;
    std::vector<std::int64_t> rowEnds;
    const auto& lanes = tracks.tracks();
    for (std::size_t i = 0; i < lanes.size(); ++i) {
        const auto& id = lanes[i]->id;
        const auto it = tracks.byTrack().find(id);
        if (it == tracks.byTrack().end()) continue;
        sorted.assign(it->second.begin(), it->second.end());
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const LayerPtr& a, const LayerPtr& b) { return a->start() < b->start(); });
        rowEnds.clear();
        for (const auto& layer : sorted) {
            // A layer running past the limit holds its row only up to the limit, but for at least
            // 100 ms if it is that long. With a limit of 5000, 4000-9000 holds to 5000 and
            // 6000-9000 to 6100.
            const auto occupied = std::min(layer->end(), std::max(limitMs, layer->start() + 100));
            int row = -1;
            for (std::size_t r = 0; r < rowEnds.size(); ++r) {
                if (rowEnds[r] <= layer->start()) {
                    row = int(r);
                    break;
                }
            }
            if (row < 0) {
                row = int(rowEnds.size());
                rowEnds.push_back(occupied);
            } else {
                rowEnds[std::size_t(row)] = occupied;
            }
            out.push_back({layer, int(i), row, id});
        }
    }
    return out;
}

std::map<int, int> rowsOf(const std::vector<LaneItem>& items, const TrackLayout& tracks) {
    std::map<int, int> rows;
    for (const auto& item : items) {
        auto& r = rows[item.track];
        r = std::max(r, item.row + 1);
    }
    const auto& lanes = tracks.tracks();
    for (std::size_t i = 0; i < lanes.size(); ++i) {
        if (rows.count(int(i))) continue;
        // Default lanes without layers stay out of the map and so are not placed; other empty
        // lanes keep one row.
        if (!isDefaultLaneId(lanes[i]->id)) rows[int(i)] = 1;
    }
    return rows;
}

TimelineGeo TimelineGeo::build(bool free, bool hasCaptions, const std::map<int, int>& rows, const TrackLayout& tracks,
                               bool mainTrackFirst, double rowH, double scrollY) {
    TimelineGeo g;
    g.rowH = rowH;
    g.rows = rows;
    g.free = free;
    const auto& lanes = tracks.tracks();
    std::vector<int> placed;
    for (std::size_t i = 0; i < lanes.size(); ++i) {
        const auto it = rows.find(int(i));
        if (it != rows.end() && it->second >= 1) placed.push_back(int(i));
    }
    if (!free) {
        // Lanes start 4 px below the caption strip, which ends at 92 + 22 = 114. scrollY plays no
        // part in this layout.
        double y = 118;
        for (const int lane : placed) {
            g.laneTop.emplace_back(lane, y);
            y += rows.at(lane) * rowH;
        }
        g.rulerH = 24;
        g.headerW = 0;
        g.mainTop = 30;
        g.mainH = 56;
        g.captionTop = 92;
        g.captionH = 22;
        g.height = std::max(150.0, y + 6);
        return g;
    }
    std::vector<int> above, below;
    for (const int lane : placed) {
        if (mainTrackFirst || lanes[std::size_t(lane)]->isAudio()) {
            below.push_back(lane);
        } else {
            above.push_back(lane);
        }
    }
    // The scroll is taken off here, so the main track, captions and lanes all shift with it. The
    // height adds it back at the end and thus does not change while scrolling.
    double y = 38 - scrollY;
    for (const int lane : above) {
        g.laneTop.emplace_back(lane, y);
        y += rows.at(lane) * rowH;
    }
    if (!above.empty()) y += 4;
    g.mainTop = y;
    g.mainH = std::clamp(2.2 * rowH, 44.0, 60.0);
    g.captionTop = g.mainTop + g.mainH + 4;
    g.captionH = hasCaptions ? 22 : 0;
    y = hasCaptions ? g.captionTop + 26 : g.captionTop;
    for (const int lane : below) {
        g.laneTop.emplace_back(lane, y);
        y += rows.at(lane) * rowH;
    }
    g.rulerH = 22;
    g.headerW = 148;
    g.height = y + 10 + scrollY;
    return g;
}

std::optional<double> TimelineGeo::topOf(int track) const {
    for (const auto& [lane, top] : laneTop) {
        if (lane == track) return top;
    }
    return std::nullopt;
}

double TimelineGeo::laneY(int track, int row) const {
    if (const auto top = topOf(track)) return *top + row * rowH;
    return mainTop + mainH + 6 + row * rowH;
}

double TimelineGeo::laneBottom(int track) const {
    const auto it = rows.find(track);
    return laneY(track, 0) + (it == rows.end() ? 1 : it->second) * rowH;
}

std::optional<int> TimelineGeo::laneAt(double y) const {
    for (const auto& [lane, top] : laneTop) {
        if (top <= y && y < laneBottom(lane)) return lane;
    }
    return std::nullopt;
}

// The y of the boundary before lane `rank`. A lane that is not placed borrows the bottom of the
// lane before it, and a rank past the end gives the bottom of the last lane.
double TimelineGeo::rankY(int rank, const TrackLayout& tracks) const {
    const int n = int(tracks.tracks().size());
    if (rank >= n) return laneBottom(n - 1);
    if (const auto top = topOf(rank)) return *top;
    if (rank < 1) return rulerH + 6;
    return laneBottom(rank - 1);
}

double timelineHeightFor(const LayerList& layers, double minHeight, double rowH, const TimelineHeightOptions& options) {
    const TrackLayout tracks = options.tracks ? *options.tracks : TrackLayout::of({}, layers);
    const auto rows = rowsOf(laneLayout(kUnboundedLaneLimitMs, tracks), tracks);
    if (options.free) {
        return std::max(minHeight,
                        TimelineGeo::build(true, options.hasCaptions, rows, tracks, options.mainTrackFirst, rowH).height);
    }
    int n = 0;
    for (const auto& [lane, r] : rows) n += r;
    if (n == 0) return minHeight;
    // The same sum as the fixed layout in build: 118 px above the lanes and 6 below.
    return std::max(minHeight, n * rowH + 124);
}

// ---- the x axis ----

double TimelineAxis::slotWidth(const Segment& s) const { return double(toMs(s.outLength())) / 1000.0 * zoom_; }

// Keeps a pointer, so the timeline must outlive the axis. A disabled segment takes up width but no
// output time: with 2 s enabled, 1 s disabled and 2 s enabled at zoom 60, the slots start at x =
// 0, 120 and 180, their output at 0, 2 and 2 s, and the total is 4 s over 300 px.
TimelineAxis::TimelineAxis(const Timeline& timeline, double zoom) : timeline_(&timeline), zoom_(zoom) {
    const auto& segs = timeline.segments();
    laid_.reserve(segs.size());
    outStart_.reserve(segs.size());
    double x = 0;
    Micros acc = 0;
    for (std::size_t i = 0; i < segs.size(); ++i) {
        const auto& s = *segs[i];
        const double w = slotWidth(s);
        laid_.push_back({i, x, w});
        outStart_.push_back(acc);
        if (s.enabled()) {
            acc += s.outLength();
            enabledEnds_.emplace_back(i, acc);
        }
        x += w;
    }
    total_ = acc;
    contentW_ = x;
}

std::vector<SegmentSlot> TimelineAxis::layout() const { return laid_; }

double TimelineAxis::contentW(const std::vector<SegmentSlot>& laid) {
    return laid.empty() ? 0 : laid.back().x + laid.back().w;
}

double TimelineAxis::contentW() const { return contentW_; }

// A time right on a cut belongs to the segment after it: in the constructor's example 2 s gives x
// = 180, past the disabled slot. Times beyond the end go on at the same zoom, so 5 s gives 360.
double TimelineAxis::xForOutput(Micros t) const {
    // The first enabled segment whose output end lies beyond t holds it.
    const auto it = std::upper_bound(enabledEnds_.begin(), enabledEnds_.end(), t,
                                     [](Micros v, const std::pair<std::size_t, Micros>& e) { return v < e.second; });
    if (it == enabledEnds_.end()) return contentW_ + double(toMs(t - total_)) / 1000.0 * zoom_;
    const auto i = it->first;
    return laid_[i].x + double(toMs(t - outStart_[i])) / 1000.0 * zoom_;
}

// Inside a disabled slot each x gives the one output time where it sits: in the same example 150
// gives 2 s, and 210 gives 2.5 s. A negative x would fall into the first slot, which is why
// timeAtLocal stops at 0 first.
Micros TimelineAxis::outputForX(double x) const {
    const auto it = std::upper_bound(laid_.begin(), laid_.end(), x,
                                     [](double v, const SegmentSlot& s) { return v < s.x + s.w; });
    if (it == laid_.end()) return total_;
    const auto i = it->index;
    if (!(*timeline_)[i]->enabled()) return outStart_[i];
    return outStart_[i] + fromMs(std::llround((x - it->x) / zoom_ * 1000.0));
}

Micros TimelineAxis::timeAtLocal(double localX, double originX, bool free) const {
    const double a = localX - originX;
    if (a <= 0) return 0;
    if (free && a > contentW_) return total_;
    return outputForX(a);
}

double TimelineAxis::xMs(std::int64_t ms) const {
    const auto d = toMs(total_);
    if (ms > d) return contentW_ + double(ms - d) / 1000.0 * zoom_;
    return xForOutput(fromMs(ms));
}

std::optional<std::pair<std::int64_t, std::int64_t>> TimelineAxis::captionOutMs(const CaptionLine& line) const {
    const auto start = timeline_->toOutput(line.sourceId(), line.start());
    if (!start) return std::nullopt;
    // Looks up the last millisecond shown, not the end itself, and adds it back afterwards. If
    // that moment has no place in the output, the caption gets 300 ms from its start. The result
    // is never shorter than 100 ms: 1000 to 1040 becomes 1000 to 1100.
    const auto last = timeline_->toOutput(line.sourceId(), line.shownEnd() - kMicrosPerMs);
    const Micros end = last ? *last + kMicrosPerMs : *start + 300 * kMicrosPerMs;
    const auto s = toMs(*start);
    return std::pair{s, std::max(s + 100, toMs(end))};
}

std::vector<CaptionSpan> TimelineAxis::captionLayout(const std::vector<CaptionLine>& blocks, double originX) const {
    std::vector<CaptionSpan> out;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const auto range = captionOutMs(blocks[i]);
        if (!range) continue;
        const double x1 = xForOutput(fromMs(range->first)) + originX;
        const double x2 = std::max(x1 + 6, xForOutput(fromMs(range->second)) + originX);
        // Keeps the index into blocks, as skipped captions make positions in `out` differ from it.
        out.push_back({i, x1, x2});
    }
    return out;
}

// Outside the free layout the playhead stays in the middle: with viewW 800 and the playhead at x =
// 120 the origin is 280, and 280 + 120 = 400.
double timelineOrigin(const TimelineGeo& geo, const TimelineAxis& axis, double scrollX, double viewW, Micros position) {
    if (geo.free) return geo.headerW - scrollX;
    return viewW / 2 - axis.xForOutput(position);
}

}  // namespace tessaro
