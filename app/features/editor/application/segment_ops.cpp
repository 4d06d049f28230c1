// Moving main-track segments, transitions between them and clip length.
#include "features/editor/application/editor_controller.h"

#include <algorithm>
#include <cmath>

namespace tessaro {

// The moved segment is selected at its new index. Clamping keeps that index on the track: `to` = 9
// with four segments selects 3.
void EditorController::moveSegment(std::int64_t from, std::int64_t to) {
    if (!state() || from == to) return;
    const ProjectPtr& p = state()->project();
    Timeline next = p->timeline().move(from, to);
    const std::int64_t last = std::max<std::int64_t>(std::int64_t(next.size()) - 1, 0);
    commit(p->copyWith({.timeline = next}), {.select = std::clamp<std::int64_t>(to, 0, last)});
}

void EditorController::moveSegmentTo(std::int64_t index, Micros at) {
    if (!state()) return;
    const ProjectPtr& p = state()->project();
    const Timeline& tl = p->timeline();
    if (index < 0 || index >= std::int64_t(tl.size())) return;
    Timeline next = tl.moveTo(index, at);
    // A move that changes nothing leaves no undo step.
    if (next.isSameAs(tl)) return;
    const SegmentPtr& moved = tl[std::size_t(index)];
    std::optional<std::int64_t> select;
    // The target is a time, so the new index is known just from the result. The segment is found
    // by pointer identity; if that pointer is not there, `select` stays empty.
    for (std::size_t i = 0; i < next.size(); ++i) {
        if (next[i] == moved) {
            select = std::int64_t(i);
            break;
        }
    }
    commit(p->copyWith({.timeline = next}), {.select = select});
}

void EditorController::duplicateSegment(std::int64_t index) {
    if (!state()) return;
    const ProjectPtr& p = state()->project();
    const Timeline& tl = p->timeline();
    if (index < 0 || index >= std::int64_t(tl.size())) return;
    // The copy drops its transition, while the original keeps its own.
    SegmentPtr copy = tl[std::size_t(index)]->withTransition(std::nullopt);
    commit(p->copyWith({.timeline = tl.insert(index + 1, {copy})}), {.select = index + 1});
}

void EditorController::removeSegment(std::int64_t index) {
    if (!state()) return;
    const ProjectPtr& p = state()->project();
    // The selection is cleared because later segments shift down by one index.
    commit(p->copyWith({.timeline = p->timeline().remove(index)}), {.clearSelection = true});
}

void EditorController::setTransition(std::int64_t cut, const std::optional<ClipTransition>& t, bool history) {
    if (!state()) return;
    const ProjectPtr& p = state()->project();
    commit(p->copyWith({.timeline = p->timeline().setTransition(cut, t)}), {.history = history});
}

void EditorController::setTransitionAll(const std::optional<ClipTransition>& t) {
    if (!state()) return;
    const ProjectPtr& p = state()->project();
    Timeline tl = p->timeline();
    std::vector<std::int64_t> enabled;
    for (std::size_t i = 0; i < tl.size(); ++i) {
        if (tl[i]->enabled()) enabled.push_back(std::int64_t(i));
    }
    // The last enabled segment has no enabled one after it to lead into, so it is left as it is.
    // With segments 0, 1 and 3 enabled, 0 and 1 are changed.
    if (!enabled.empty()) enabled.pop_back();
    for (std::int64_t i : enabled) tl = tl.replace(i, tl[std::size_t(i)]->withTransition(t));
    commit(p->copyWith({.timeline = tl}));
}

void EditorController::setClipLength(std::int64_t index, Micros length) {
    if (!state()) return;
    const ProjectPtr& p = state()->project();
    const Timeline& tl = p->timeline();
    if (index < 0 || index >= std::int64_t(tl.size())) return;
    const SegmentPtr& seg = tl[std::size_t(index)];
    MediaSourcePtr src = p->source(seg->src());
    // What the source still offers after the segment's start. If the source is not in the project,
    // the segment's own end is the limit, so it can be shortened but not extended.
    const Micros available = (src ? src->duration : seg->end()) - seg->start();
    if (available <= 0) return;
    // `length` is playing time: 3 s at speed 2 needs 6 s of source. The 200 ms minimum below is
    // therefore source time too.
    Micros wanted = roundMicros(double(length) * seg->speed());
    // The minimum comes first so that the cap keeps the end inside the source.
    wanted = std::min(std::max(wanted, fromMs(200)), available);
    commit(p->copyWith({.timeline = tl.replace(index, seg->copyWith({.end = seg->start() + wanted}))}),
           {.history = false});
}

}  // namespace tessaro
