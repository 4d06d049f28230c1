// Operations on the main track: split, trim, switch, gaps, per-clip values.
#include "features/editor/application/editor_controller.h"

#include "core/app_log.h"

#include <exception>

namespace tessaro {

namespace {

bool validIndex(const Timeline& tl, std::int64_t i) { return i >= 0 && i < std::int64_t(tl.size()); }

}  // namespace

void EditorController::splitAt(Micros t) {
    if (!state()) return;
    const ProjectPtr& p = state()->project();
    // Commits even when the model refused: the step restores an equal project.
    commit(p->copyWith({.timeline = p->timeline().splitAt(t)}));
}

void EditorController::trimSegment(std::int64_t index, Micros start, Micros end, bool ripple) {
    if (!state()) return;
    const ProjectPtr& p = state()->project();
    const Timeline& tl = p->timeline();
    Timeline next = ripple ? tl.trim(index, start, end) : tl.trimKeepPlace(index, start, end);
    if (next.isSameAs(tl)) return;
    std::optional<std::int64_t> select;
    if (!ripple && state()->selectedSegment() == index) {
        const SegmentPtr& old = tl[std::size_t(index)];
        for (std::size_t i = 0; i < next.size(); ++i) {
            const SegmentPtr& s = next[i];
            if (!s->isGap() && s->src() == old->src() && s->extra() == old->extra() && s->start() == start) {
                select = std::int64_t(i);
                break;
            }
        }
    }
    commit(p->copyWith({.timeline = next}), {.history = false, .select = select});
}

void EditorController::toggleSegment(std::int64_t index) {
    if (!state()) return;
    const ProjectPtr& p = state()->project();
    if (!validIndex(p->timeline(), index) || p->timeline()[std::size_t(index)]->isGap()) return;
    commit(p->copyWith({.timeline = p->timeline().toggle(index)}), {.select = index});
}

void EditorController::removeSegmentLeavingGap(std::int64_t index) {
    if (!state()) return;
    const ProjectPtr& p = state()->project();
    commit(p->copyWith({.timeline = p->timeline().removeLeavingGap(index)}), {.clearSelection = true});
}

void EditorController::closeGaps() {
    if (!state()) return;
    const ProjectPtr& p = state()->project();
    if (!p->timeline().hasGaps()) return;
    commit(p->copyWith({.timeline = p->timeline().closeGaps()}), {.clearSelection = true});
}

void EditorController::setClipCrop(std::int64_t index, const std::optional<ClipCrop>& crop, bool history) {
    if (!state()) return;
    const ProjectPtr& p = state()->project();
    const Timeline& tl = p->timeline();
    if (!validIndex(tl, index)) return;
    commit(p->copyWith({.timeline = tl.replace(index, tl[std::size_t(index)]->withCrop(crop))}), {.history = history});
}

void EditorController::setClipVolume(std::int64_t index, double volume, bool history) {
    if (!state()) return;
    const ProjectPtr& p = state()->project();
    if (!validIndex(p->timeline(), index)) return;
    commit(p->copyWith({.timeline = p->timeline().setVolume(index, volume)}), {.history = history, .select = index});
}

void EditorController::setSpeed(std::int64_t index, double speed, bool history) {
    if (!state()) return;
    const ProjectPtr& p = state()->project();
    if (!validIndex(p->timeline(), index)) return;
    commit(p->copyWith({.timeline = p->timeline().setSpeed(index, speed)}), {.history = history, .select = index});
}

void EditorController::setSegmentExtra(std::int64_t index, const std::string& key, const Json& value, bool history) {
    if (!state()) return;
    const ProjectPtr& p = state()->project();
    const Timeline& tl = p->timeline();
    if (!validIndex(tl, index)) return;
    commit(p->copyWith({.timeline = tl.replace(index, tl[std::size_t(index)]->withExtraKey(key, value))}),
           {.history = history});
}

void EditorController::copyClipAudioToAll(std::int64_t index) {
    if (!state()) return;
    const ProjectPtr& p = state()->project();
    const Timeline& tl = p->timeline();
    if (!validIndex(tl, index)) return;
    const Json& from = tl[std::size_t(index)]->extra();
    auto valueOf = [&](const char* key) {
        auto it = from.find(key);
        return it == from.end() ? Json() : *it;
    };
    const Json afx = valueOf("afx"), fadeIn = valueOf("fadeIn"), fadeOut = valueOf("fadeOut");
    std::vector<SegmentPtr> segs = tl.segments();
    for (std::size_t i = 0; i < segs.size(); ++i) {
        if (std::int64_t(i) == index || segs[i]->isGap()) continue;
        segs[i] = segs[i]
                      ->withExtraKey("afx", afx)
                      ->withExtraKey("fadeIn", fadeIn)
                      ->withExtraKey("fadeOut", fadeOut)
                      ->withExtraKey("afxBypass", Json());
    }
    commit(p->copyWith({.timeline = Timeline(std::move(segs))}));
}

void EditorController::setClipGrade(std::int64_t index, const std::optional<ColorGrade>& grade, bool history) {
    if (!state()) return;
    const ProjectPtr& p = state()->project();
    const Timeline& tl = p->timeline();
    if (!validIndex(tl, index)) return;
    commit(p->copyWith({.timeline = tl.replace(index, tl[std::size_t(index)]->withGrade(grade))}),
           {.history = history});
}

void EditorController::applyGradeToClips(const std::optional<ColorGrade>& grade) {
    if (!state()) return;
    const ProjectPtr& p = state()->project();
    std::vector<SegmentPtr> segs = p->timeline().segments();
    for (auto& s : segs) {
        if (!s->isGap()) s = s->withGrade(grade);
    }
    commit(p->copyWith({.timeline = Timeline(std::move(segs))}));
}

tk::Future<bool> EditorController::ensureGapSource(const ClipFactory& createBlackClip) {
    tk::Completer<bool> done;
    const auto& s = state();
    if (!s || !createBlackClip) {
        done.complete(false);
        return done.future();
    }
    auto g = s->project()->extra().find("gapSrc");
    if (g != s->project()->extra().end() && g->is_string() && s->project()->source(g->get<std::string>())) {
        done.complete(false);
        return done.future();
    }
    tk::Future<MediaSourcePtr> f;
    try {
        f = createBlackClip();
    } catch (const std::exception& e) {
        AppLog::write(std::string("gap source unavailable: ") + e.what());
        done.complete(false);
        return done.future();
    }
    std::weak_ptr<bool> alive = alive_;
    f.onComplete([this, alive, f, done]() mutable {
        MediaSourcePtr src;
        try {
            src = f.result();
        } catch (const std::exception& e) {
            AppLog::write(std::string("gap source unavailable: ") + e.what());
            done.complete(false);
            return;
        }
        if (!src || alive.expired() || !state()) {
            done.complete(false);
            return;
        }
        // The project current now: other edits may have landed meanwhile.
        const ProjectPtr& p = state()->project();
        Json extra = p->extra();
        extra["gapSrc"] = src->id;
        commit(p->withExtra(std::move(extra)), {.history = false});
        done.complete(true);
    });
    return done.future();
}

}  // namespace tessaro
