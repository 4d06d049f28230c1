/*
 * Works out where an item dragged from the library would land on the timeline and what to draw
 * while it hovers. resolveLibrary turns the pointer into a time and then picks a target by row: a
 * cut or a clip on the main track, an existing lane, or a new lane; place clamps and snaps the
 * time for targets that aren't tied to a cut or a clip. The resulting LibraryDropTarget is all
 * that the label, the tick count and the overlay need to know about the decision. An invalid
 * target still yields a label saying what is needed. The scene is only read.
 */
#include "features/editor/application/timeline_library_drop.h"

#include "core/utils/timecode.h"
#include "features/effects/domain/effect_catalog.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tessaro {

namespace {

// In pixels, to either side of a cut.
constexpr double kJunctionReach = 56;
// Layers that end at this time or later give no snap points, neither their start nor their end.
constexpr std::int64_t kOneDayMs = 86400000;

// Effects whose definition is marked onCut are placed on junctions just as transitions are. An
// effect without a definition counts as an ordinary one.
bool isTransitionLike(const LibraryDrag& drag) {
    if (std::holds_alternative<TransitionDrag>(drag)) return true;
    if (const auto* e = std::get_if<EffectDrag>(&drag)) return e->def && e->def->onCut;
    return false;
}

std::string neededLaneKind(LibraryDragKind k) {
    switch (k) {
        case LibraryDragKind::sound: return "audio";
        case LibraryDragKind::text: return "visual";
        default: return "effect";
    }
}

// Text goes by exclusion: any lane that is neither audio nor effect takes it, whatever its kind is
// called.
bool laneAccepts(LibraryDragKind k, const TrackSpec& lane) {
    switch (k) {
        case LibraryDragKind::sound: return lane.kind == "audio";
        case LibraryDragKind::effect: return lane.kind == "effect";
        default: return lane.kind != "audio" && lane.kind != "effect";
    }
}

// Sorts a copy of the (lane index, top) pairs from top to bottom; resolveLibrary relies on that
// order when it tests lane borders.
std::vector<std::pair<int, double>> lanesByTop(const TimelineGeo& geo) {
    auto lanes = geo.laneTop;
    std::stable_sort(lanes.begin(), lanes.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    return lanes;
}

}  // namespace

// The x in the view where time 0 lies. Positions from TimelineAxis are relative to it, so it is
// added when drawing and subtracted when reading the pointer.
double TimelineLibraryDrop::libOffset() const { return s_.viewport.origin(s_.timeline, s_.position); }

bool TimelineLibraryDrop::onMainRow(double y) const {
    const auto& g = s_.viewport.geo;
    return g.mainTop - 3 <= y && y <= g.mainTop + g.mainH + 3;
}

// Returns the start and the length in ms, not the start and the end.
std::pair<std::int64_t, std::int64_t> TimelineLibraryDrop::clipSpan(std::size_t index) const {
    return {toMs(s_.timeline.outputStartOf(index)), toMs(s_.timeline[index]->outLength())};
}

// A junction carries the index of the clip to its left and the x of that clip's right edge. One i
// indexes both the layout and the timeline, so the layout must have one slot per clip in the same
// order.
std::vector<TimelineJunction> TimelineLibraryDrop::junctions(double originX) const {
    std::vector<TimelineJunction> out;
    const TimelineAxis axis(s_.timeline, s_.viewport.zoom);
    const auto laid = axis.layout();
    for (std::size_t i = 0; i + 1 < laid.size(); ++i) {
        if (!s_.timeline[i]->enabled() || !s_.timeline[i + 1]->enabled()) continue;
        if (!s_.timeline.canTransition(std::int64_t(i))) continue;
        out.push_back({i, originX + laid[i].x + laid[i].w});
    }
    return out;
}

// The limit is twice the shorter of this clip and the next enabled one, kept within 200 to 4000
// ms. Clips of 1500 and 900 give 1800, 3000 and 2500 give 4000 rather than 5000. With no enabled
// clip after it, the upper bound applies.
std::int64_t TimelineLibraryDrop::maxTransitionMs(std::size_t index) const {
    const auto& segs = s_.timeline.segments();
    for (std::size_t j = index + 1; j < segs.size(); ++j) {
        if (!segs[j]->enabled()) continue;
        const auto shorter = std::min(toMs(segs[index]->outLength()), toMs(segs[j]->outLength()));
        return std::clamp<std::int64_t>(2 * shorter, 200, 4000);
    }
    return 4000;
}

std::pair<std::int64_t, bool> TimelineLibraryDrop::snapDrop(std::int64_t atMs, std::int64_t lenMs) const {
    if (!s_.snap) return {atMs, false};
    // Eight pixels expressed in ms, so the pull feels the same at each zoom: at zoom 50 it is 160
    // ms.
    const auto tolerance = std::llround(8 / s_.viewport.zoom * 1000);
    std::vector<std::int64_t> candidates{0, toMs(s_.timeline.duration()), toMs(s_.position)};
    for (const auto cut : s_.timeline.cutPoints()) candidates.push_back(toMs(cut));
    for (const auto& layer : s_.layers) {
        if (layer->end() >= kOneDayMs) continue;
        candidates.push_back(layer->start());
        candidates.push_back(layer->end());
    }
    std::optional<std::int64_t> best;
    std::int64_t bestDist = 0;
    for (const auto c : candidates) {
        // Both ends of the item can snap. With a length of 3000, a drop at 2100 and a cut at 5000,
        // the end at 5100 is 100 away and the start becomes 2000. On equal distances the earlier
        // candidate stays, and the start goes before the end.
        for (const auto offset : {std::int64_t(0), lenMs}) {
            const auto dist = std::llabs(c - (atMs + offset));
            if (dist > tolerance) continue;
            if (!best || dist < bestDist) {
                // Aligning the end to an early point could put the start before 0, so it is held
                // at 0.
                best = std::max<std::int64_t>(0, c - offset);
                bestDist = dist;
            }
        }
    }
    if (!best) return {atMs, false};
    return {*best, true};
}

// The compact layout counts everything above the bottom of the main row as main. The full one
// allows 6 pixels around the row, and up to 8 below it where no lane claims the point.
bool TimelineLibraryDrop::dropOnMain(QPointF p) const {
    const auto& g = s_.viewport.geo;
    if (!g.free) return p.y() < 118;
    if (s_.compact) return p.y() < g.mainTop + g.mainH + 2;
    if (g.mainTop - 6 <= p.y() && p.y() <= g.mainTop + g.mainH + 6) return true;
    return p.y() > g.mainTop && !g.laneAt(p.y()) && p.y() < g.mainTop + g.mainH + 8;
}

// A pointer left of time 0 gives time 0.
Micros TimelineLibraryDrop::dropTime(double x) const {
    const double a = std::max(0.0, x - libOffset());
    return TimelineAxis(s_.timeline, s_.viewport.zoom).outputForX(a);
}

// The start is kept at least 100 ms before the end of the main track, or at 0 when the track is
// shorter. It is clamped again after snapping because the track's end is itself a snap point: with
// a duration of 10000, a start snapped to 10000 is stored as 9900 and still reported as snapped.
LibraryDropTarget TimelineLibraryDrop::place(std::int64_t tMs, std::int64_t len, const std::string& kind, bool main,
                                             std::optional<std::string> trackId,
                                             std::optional<std::int64_t> newTrackAt) const {
    const auto limit = std::max<std::int64_t>(0, toMs(s_.timeline.duration()) - 100);
    const auto a = std::clamp<std::int64_t>(tMs, 0, limit);
    const auto [start, snapped] = snapDrop(a, len);
    return {.valid = true,
            .at = fromMs(std::clamp<std::int64_t>(start, 0, limit)),
            .len = len,
            .main = main,
            .track = std::move(trackId),
            .newTrackAt = newTrackAt,
            .kind = kind,
            .snapped = snapped};
}

// The order of the tests matters: transitions first, since they fit only on cuts, then the main
// row, then the lanes from top to bottom, then the caption row. Whatever falls through all of them
// asks for a new lane.
LibraryDropTarget TimelineLibraryDrop::resolveLibrary(const LibraryDrag& drag, QPointF p) const {
    const auto& vp = s_.viewport;
    const auto& g = vp.geo;
    // Until the geometry is built and the view has a width, pixel positions have no meaning.
    if (!vp.built || !(vp.viewW > 0)) return LibraryDropTarget::invalid();
    if (g.free ? (p.x() < g.headerW || p.y() < g.rulerH) : p.y() < 24) return LibraryDropTarget::invalid();

    const auto kind = dragKind(drag);
    const auto len = dragProposedMs(drag);
    const double origin = libOffset();
    const TimelineAxis axis(s_.timeline, vp.zoom);
    const auto t = toMs(axis.timeAtLocal(p.x(), origin, g.free));
    const bool onMain = onMainRow(p.y());

    if (isTransitionLike(drag)) {
        if (!onMain) return LibraryDropTarget::invalid();
        std::optional<TimelineJunction> best;
        for (const auto& j : junctions(origin)) {
            const double d = std::abs(j.x - p.x());
            if (d <= kJunctionReach && (!best || d < std::abs(best->x - p.x()))) best = j;
        }
        if (!best) return LibraryDropTarget::invalid();
        const auto [s, l] = clipSpan(best->index);
        const auto* tr = std::get_if<TransitionDrag>(&drag);
        // Only a real transition is shortened to what the two clips allow; an on-cut effect keeps
        // its proposed length.
        const auto length = tr ? std::min(tr->ms, maxTransitionMs(best->index)) : len;
        // Centres the span on the cut, which is where the left clip ends. With a cut at 5000 and a
        // length of 1000 it starts at 4500.
        return {.valid = true,
                .at = fromMs(std::max<std::int64_t>(0, s + l - length / 2)),
                .len = length,
                .main = true,
                .cut = std::int64_t(best->index),
                .kind = "effect"};
    }

    const auto needed = neededLaneKind(kind);
    if (onMain) {
        if (kind != LibraryDragKind::effect) return place(t, len, needed, true, std::nullopt, std::nullopt);
        // An effect on the main row takes the full span of the clip under the pointer, not the
        // pointer's time. Slots are half-open, so a shared border belongs to the right clip. Gaps,
        // disabled clips and the space beyond the last clip refuse it.
        for (const auto& slot : axis.layout()) {
            if (!(origin + slot.x <= p.x() && p.x() < origin + slot.x + slot.w)) continue;
            const auto& seg = *s_.timeline[slot.index];
            if (seg.isGap() || !seg.enabled()) return LibraryDropTarget::invalid();
            const auto [s, l] = clipSpan(slot.index);
            return {.valid = true, .at = fromMs(s), .len = l, .main = true, .clip = std::int64_t(slot.index),
                    .kind = "effect"};
        }
        return LibraryDropTarget::invalid();
    }

    const auto& specs = s_.tracks.tracks();
    for (const auto& [n, y0] : lanesByTop(g)) {
        // The geometry may name lanes the track list doesn't have; skipping them keeps the index
        // into specs in range.
        if (n < 0 || std::size_t(n) >= specs.size()) continue;
        // Close to a lane's top the drop means a new lane there. The lane above is tested first,
        // so the strip above the border counts only where that lane doesn't already cover it.
        if (std::abs(p.y() - y0) <= 4) {
            std::int64_t firstAudio = std::int64_t(specs.size());
            for (std::size_t i = 0; i < specs.size(); ++i) {
                if (specs[i]->isAudio()) {
                    firstAudio = std::int64_t(i);
                    break;
                }
            }
            // Keeps new audio lanes from landing before the first audio lane and other lanes from
            // landing after it. With the first audio lane at 2, a sound dropped at the top of lane
            // 0 gets 2, and a text at the top of lane 3 also gets 2. Without audio lanes, a sound
            // goes to the end.
            const auto at = kind == LibraryDragKind::sound ? std::max<std::int64_t>(n, firstAudio)
                                                           : std::min<std::int64_t>(n, firstAudio);
            return place(t, len, needed, false, std::nullopt, at);
        }
        if (y0 <= p.y() && p.y() < g.laneBottom(n)) {
            const auto& lane = *specs[std::size_t(n)];
            // A locked or unsuitable lane refuses the drop instead of falling through to a new
            // lane.
            if (!laneAccepts(kind, lane) || lane.locked) return LibraryDropTarget::invalid();
            return place(t, len, needed, false, lane.id, std::nullopt);
        }
    }
    if (g.captionH > 0 && g.captionTop <= p.y() && p.y() < g.captionTop + g.captionH) {
        return LibraryDropTarget::invalid();
    }
    // -1 asks for a new lane without fixing its position; the overlay then lets the insertion line
    // follow the pointer.
    return place(t, len, needed, false, std::nullopt, -1);
}

// The fields are tested from the most specific to the least, so a valid target with none of them
// set is a plain drop on the main track. For a new lane the kind follows the colon, as in
// "dropNewTrack:audio".
std::string libraryDropLabelKey(const LibraryDrag& drag, const LibraryDropTarget& target) {
    const auto kind = dragKind(drag);
    if (target.valid) {
        if (target.cut) return "dropTransition";
        if (target.clip) return "dropOnClip";
        if (target.track) return "dropTrack";
        if (target.newTrackAt) return "dropNewTrack:" + target.kind;
        return kind == LibraryDragKind::sound ? "dropSoundDefault" : "dropTextDefault";
    }
    switch (kind) {
        case LibraryDragKind::transition: return "dropNeedJunction";
        case LibraryDragKind::text: return "dropNeedTextTrack";
        case LibraryDragKind::effect: return "dropNeedClip";
        case LibraryDragKind::sound: return "dropNeedSoundTrack";
    }
    return {};
}

// Gives 0, 1 or 2: one for arriving at a different valid target, one for the moment snapping sets
// in. Sliding along the same lane or moving onto an invalid spot adds none for the move.
int libraryHoverTicks(const std::optional<LibraryDropTarget>& prev, const LibraryDropTarget& next) {
    int ticks = 0;
    const bool moved = !prev || prev->valid != next.valid || prev->cut != next.cut || prev->clip != next.clip ||
                       prev->track != next.track || prev->newTrackAt != next.newTrackAt;
    if (moved && next.valid) ++ticks;
    if (next.snapped && (!prev || !prev->snapped)) ++ticks;
    return ticks;
}

// Builds the pieces in view coordinates. An invalid target gets only the warning label by the
// pointer; a valid one gets its landing shape, the vertical guide, the time chip and the label.
std::vector<LibraryOverlayPiece> libraryOverlay(const TimelineDropScene& scene, const LibraryDrag& drag,
                                                const LibraryDropTarget& target, QPointF pointer,
                                                const std::function<std::string(const std::string&)>& label) {
    using Shape = LibraryOverlayPiece::Shape;
    const QColor accent(0xFF, 0xD6, 0x0A);
    const QColor foreground(Qt::white);  // the editor draws dark
    const auto& vp = scene.viewport;
    const auto& g = vp.geo;
    const double left = g.free ? g.headerW : 0;
    const double width = vp.viewW;
    const double height = g.height;
    const auto text = label(libraryDropLabelKey(drag, target));
    std::vector<LibraryOverlayPiece> out;
    auto chipLeft = [&](double centre, double w) {
        // The upper bound is raised to at least left, because std::clamp needs its bounds in
        // order. With left 148, width 400 and a 300-pixel chip, the bound 100 becomes 148 and the
        // chip starts there.
        return std::clamp(centre - w / 2, left, std::max(left, width - w));
    };
    auto labelChip = [&](double centre, double top, bool danger) {
        if (text.empty()) return;
        LibraryOverlayPiece chip{.shape = Shape::labelChip, .key = "library-drop-label",
                                 .rect = QRectF(chipLeft(centre, 300), top, 300, 22),
                                 .fill = danger ? QColor::fromRgba(0xEE3A1512) : QColor::fromRgba(0xDD111111),
                                 .radius = 999, .text = text,
                                 .ink = QColor::fromRgba(0xFFF5F5F5)};
        if (danger) {
            chip.border = QColor::fromRgba(0xCCFF453A);
            chip.borderW = 1;
        }
        out.push_back(std::move(chip));
    };
    if (!target.valid) {
        labelChip(pointer.x(), std::max(0.0, pointer.y() - 34), true);
        return out;
    }
    const TimelineLibraryDrop drop(scene);
    const TimelineAxis axis(scene.timeline, vp.zoom);
    const double origin = drop.libOffset();
    const double x1 = origin + axis.xForOutput(target.at);
    const double x2 = origin + axis.xForOutput(target.at + fromMs(target.len));
    const double w = x2 - x1;
    double pieceTop = 0;
    double guideX = x1;
    if (target.cut) {
        const double bw = std::max(18.0, w);
        // The guide marks the middle of the span, which is the cut itself unless the start was
        // held at 0.
        guideX = (x1 + x2) / 2;
        QColor fill = accent;
        fill.setAlphaF(0.22);
        out.push_back({.shape = Shape::box, .key = "library-drop-junction",
                       .rect = QRectF(guideX - bw / 2, g.mainTop - 4, bw, g.mainH + 8), .fill = fill,
                       .border = accent, .borderW = 2, .radius = 6});
        pieceTop = g.mainTop - 4;
    } else if (target.clip) {
        QColor fill = QColor::fromRgb(0x8E7CFF);
        fill.setAlphaF(0.22);
        out.push_back({.shape = Shape::box, .key = "library-drop-clip",
                       .rect = QRectF(x1, g.mainTop - 3, std::max(4.0, w), g.mainH + 6), .fill = fill,
                       .border = QColor::fromRgb(0xB4A8FF), .borderW = 2, .radius = 6});
        pieceTop = g.mainTop - 3;
    } else {
        double ghostTop = 0;
        double ghostH = g.rowH - 2;
        const auto& specs = scene.tracks.tracks();
        if (target.track) {
            const int rank = scene.tracks.rankOf(*target.track);
            if (const auto top = g.topOf(rank)) {
                QColor tint = foreground;
                tint.setAlphaF(0.07);
                out.push_back({.shape = Shape::laneTint, .key = "library-drop-track",
                               .rect = QRectF(left, *top, width - left, g.laneBottom(rank) - *top), .fill = tint});
                ghostTop = *top + 1;
            } else {
                // A lane without a known top falls back to the computed position of its first row.
                ghostTop = g.laneY(rank, 0) + 1;
            }
        } else if (target.newTrackAt) {
            double y = 0;
            const auto n = *target.newTrackAt;
            // A fixed index draws the line at the top of the lane now there. An index of -1, or a
            // lane without a known top, uses the pointer's y, held one row above the bottom. An
            // index past the last lane goes under the lowest lane, or just below the main row when
            // there are no lanes.
            const auto placed = n >= 0 ? g.topOf(int(n)) : std::nullopt;
            if (placed) {
                y = *placed;
            } else if (n < 0 || n < std::int64_t(specs.size())) {
                y = std::min(pointer.y(), height - g.rowH);
            } else if (!g.laneTop.empty()) {
                y = 0;
                for (const auto& [lane, top] : g.laneTop) y = std::max(y, g.laneBottom(lane));
            } else {
                y = g.mainTop + g.mainH + 4;
            }
            out.push_back({.shape = Shape::line, .key = "library-drop-newtrack",
                           .rect = QRectF(left, y - 1.5, width - left, 3), .fill = accent, .radius = 2});
            ghostTop = y + 2;
        } else {
            // On the main track the ghost covers the middle half of the row: for a height of 60 it
            // starts 15 down and is 30 high.
            ghostTop = g.mainTop + g.mainH / 4;
            ghostH = g.mainH / 2;
        }
        QColor fill = target.kind == "audio" ? QColor::fromRgb(0x6C4B2A)
                      : target.kind == "effect" ? QColor::fromRgb(0x4B3F70)
                                                : QColor::fromRgb(0x6B5A2A);
        fill.setAlphaF(0.75);
        const auto* sound = std::get_if<SoundDrag>(&drag);
        out.push_back({.shape = Shape::ghost, .key = "library-drop-ghost",
                       .rect = QRectF(x1, ghostTop, std::max(6.0, w), ghostH), .fill = fill,
                       .border = QColor::fromRgba(0xCCFFFFFF), .borderW = 1.2, .radius = 4,
                       .text = sound ? sound->title : dragLabel(drag), .ink = QColor(Qt::white)});
        pieceTop = ghostTop;
    }
    const bool accentGuide = target.snapped || target.cut.has_value();
    const double guideTop = g.free ? g.rulerH : 20;
    out.push_back({.shape = Shape::line, .key = target.snapped ? "library-drop-guide-snapped" : "library-drop-guide",
                   .rect = QRectF(guideX - 0.75, guideTop, 1.5, std::max(0.0, height - guideTop)),
                   .fill = accentGuide ? accent : QColor::fromRgba(0xCCFFFFFF)});
    // For a transition the chip shows the time of the cut rather than the start: 4500 plus half of
    // 1000 reads as 5000.
    const Micros chipTime = target.cut ? target.at + fromMs(target.len / 2) : target.at;
    out.push_back({.shape = Shape::timeChip, .rect = QRectF(chipLeft(guideX, 68), 1, 68, 16),
                   .fill = target.snapped ? accent : QColor::fromRgba(0xEE111111),
                   .radius = 4, .text = formatTimecode(std::chrono::microseconds(chipTime), true),
                   .ink = target.snapped ? QColor(Qt::black) : QColor::fromRgba(0xFFF5F5F5)});
    labelChip(guideX, std::max(guideTop, pieceTop - 26), false);
    return out;
}

}  // namespace tessaro
