/*
 * Reads the stored colour grade of a clip, a layer or a track, and builds the callbacks that write
 * an edited grade back to the project. The callbacks hold the container's address and copies of
 * the ids, so the container must outlive them. They find the controller anew on each call through
 * gradeHostController and do nothing when it returns null.
 */
#include "features/editor/application/grade_targets_model.h"

#include "features/editor/application/editor_controller.h"
#include "model/grade_resolver.h"
#include "model/lanes.h"
#include "model/layer.h"
#include "model/project.h"
#include "toolkit/state/provider.h"

namespace tessaro {

ColorGrade clipGradeOf(const Segment& segment) {
    const Json& extra = segment.extra();
    if (!extra.is_object()) return {};
    const auto it = extra.find("grade");
    if (it == extra.end()) return {};
    return ColorGrade::fromJson(*it).value_or(ColorGrade{});
}

ColorGrade layerGradeOf(const Layer& layer) { return layer.grade().value_or(ColorGrade{}); }

ColorGrade trackGradeOf(const Project& project, const std::string& trackId) {
    // The main track's grade is kept in the project's extra data, so "video" never reaches the
    // lane lookup below.
    if (trackId == "video") return mainTrackGrade(project.extra()).value_or(ColorGrade{});
    const TrackSpecPtr lane = TrackLayout::of(project.tracks(), project.layers()).byId(trackId);
    return lane && lane->grade ? *lane->grade : ColorGrade{};
}

Micros clipThumbnailAt(const Segment& segment) {
    // Integer halving truncates to whole microseconds.
    return segment.start() + (segment.end() - segment.start()) / 2;
}

EditorController* gradeHostController(tk::ProviderContainer& c, const std::string& projectId) {
    // Asking for a controller would open the project again: a closed one stays closed.
    if (!c.exists(editorProvider(projectId))) return nullptr;
    EditorController& ed = c.notifier(editorProvider(projectId));
    // A controller without a loaded project counts as none, which lets the callbacks below use
    // project() without a null check of their own.
    return ed.project() ? &ed : nullptr;
}

// The clip is named by its position, so a set of callbacks belongs to one ordering of the
// timeline.
GradeHostCallbacks clipGradeCallbacks(tk::ProviderContainer& c, std::string projectId, std::int64_t index) {
    tk::ProviderContainer* pc = &c;
    GradeHostCallbacks cb;
    cb.onChanged = [pc, projectId, index](const ColorGrade& g, bool history) {
        if (auto* ed = gradeHostController(*pc, projectId)) ed->setClipGrade(index, g, history);
    };
    cb.onCheckpoint = [pc, projectId] {
        if (auto* ed = gradeHostController(*pc, projectId)) ed->checkpoint();
    };
    cb.onApplyToTrack = [pc, projectId, index] {
        auto* ed = gradeHostController(*pc, projectId);
        if (!ed) return;
        const auto& segs = ed->project()->timeline().segments();
        // The timeline may have shrunk since the callbacks were built, so the index is checked
        // against the segments of this moment.
        if (index < 0 || index >= std::int64_t(segs.size())) return;
        // The stored grade, not what the panel shows: an absent one clears every clip.
        const Json& extra = segs[std::size_t(index)]->extra();
        // Stays empty when the key is missing and also when fromJson can't read its value, where
        // clipGradeOf would give a neutral grade.
        std::optional<ColorGrade> stored;
        if (extra.is_object() && extra.contains("grade")) stored = ColorGrade::fromJson(extra.at("grade"));
        ed->applyGradeToClips(stored);
    };
    return cb;
}

GradeHostCallbacks layerGradeCallbacks(tk::ProviderContainer& c, std::string projectId, std::string layerId) {
    tk::ProviderContainer* pc = &c;
    GradeHostCallbacks cb;
    cb.onChanged = [pc, projectId, layerId](const ColorGrade& g, bool history) {
        if (auto* ed = gradeHostController(*pc, projectId)) ed->setLayerGrade(layerId, g, history);
    };
    cb.onCheckpoint = [pc, projectId] {
        if (auto* ed = gradeHostController(*pc, projectId)) ed->checkpoint();
    };
    cb.onApplyToTrack = [pc, projectId, layerId] {
        auto* ed = gradeHostController(*pc, projectId);
        if (!ed) return;
        const LayerPtr layer = ed->project()->layer(layerId);
        // The layer may have been removed after the callbacks were built.
        if (!layer) return;
        // The optional is passed on as stored, so a layer without a grade hands over an empty one
        // and not the neutral grade of layerGradeOf.
        ed->applyGradeToTrackLayers(layerId, layer->grade());
    };
    return cb;
}

GradeHostCallbacks trackGradeCallbacks(tk::ProviderContainer& c, std::string projectId, std::string trackId) {
    tk::ProviderContainer* pc = &c;
    GradeHostCallbacks cb;
    cb.onChanged = [pc, projectId, trackId](const ColorGrade& g, bool history) {
        if (auto* ed = gradeHostController(*pc, projectId)) ed->setTrackGrade(trackId, g, history);
    };
    cb.onCheckpoint = [pc, projectId] {
        if (auto* ed = gradeHostController(*pc, projectId)) ed->checkpoint();
    };
    // onApplyToTrack is left unset, so callers must test it first: calling an empty std::function
    // throws.
    return cb;
}

}  // namespace tessaro
