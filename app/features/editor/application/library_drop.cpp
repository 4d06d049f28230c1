/*
 * Turns a library item dropped on the timeline into a project change. A transition is set on its
 * cut and ends there; other items get a time range fitted to the main track, are built as a layer
 * of their kind, and are then added on the target lane. Everything that can fail is checked before
 * the batch opens, so a refused drop leaves the project as it was.
 */
#include "features/editor/application/library_drop.h"

#include "features/catalog/domain/catalog_content.h"
#include "features/effects/domain/effect_catalog.h"
#include "features/sfx/domain/library_layer.h"
#include "features/sfx/domain/sound_catalog.h"

#include <algorithm>

#include <QString>

namespace tessaro {

std::optional<std::string> applyLibraryDrop(EditorController& controller, const LibraryDrag& drag,
                                            const LibraryDropTarget& target, const std::string& text,
                                            const std::optional<std::string>& soundFile) {
    const ProjectPtr project = controller.project();
    if (!project || !target.valid) return std::nullopt;
    const std::int64_t total = std::max<std::int64_t>(toMs(project->timeline().duration()), 1);

    if (const auto* t = std::get_if<TransitionDrag>(&drag)) {
        if (target.cut && project->timeline().canTransition(*target.cut))
            controller.setTransition(*target.cut, ClipTransition{t->id, target.len});
        return std::nullopt;
    }

    const bool sound = std::holds_alternative<SoundDrag>(drag);
    // Starts at least 100 ms before the end where the track allows it: with total 10000, a drop at
    // 9990 starts at 9900.
    std::int64_t start = std::clamp<std::int64_t>(toMs(target.at), 0, std::max<std::int64_t>(total - 100, 0));
    std::int64_t end = start + std::max<std::int64_t>(target.len, 100);
    if (!sound && end > total) {
        end = total;
        // If too little room is left, the layer moves back. With total 10000 and len 3000, a drop
        // at 9500 leaves 500, so it spans 7000 to 10000; a drop at 8000 leaves 2000 and is just
        // cut short.
        if (total - start < std::min<std::int64_t>(target.len, 1000)) start = std::max<std::int64_t>(total - target.len, 0);
    }

    LayerPtr layer;
    if (const auto* t = std::get_if<TextDrag>(&drag)) {
        if (!t->entry) return std::nullopt;
        const QString sample = QString::fromStdString(textSampleOf(*t->entry));
        const QString shown = QString::fromStdString(text);
        // A template whose sample is all capitals shows the default text in capitals too.
        TextLayer::Fields f{.text = (sample == sample.toUpper() ? shown.toUpper() : shown).toStdString(),
                            .x = 0.5,
                            .y = 0.3,
                            .scale = 1,
                            .rot = 0,
                            .opacity = 1,
                            .role = "title"};
        auto base = TextLayer::make({.id = newLayerId(), .start = start, .end = end}, f);
        layer = textLayerOf(*t->entry, base);
    } else if (const auto* e = std::get_if<EffectDrag>(&drag)) {
        if (!e->def) return std::nullopt;
        layer = EffectLayer::make({.id = newLayerId(), .start = start, .end = end},
                                  {.effect = e->def->id, .intensity = e->def->defaultIntensity});
    } else if (const auto* s = std::get_if<SoundDrag>(&drag)) {
        if (!s->sound || !soundFile) return std::nullopt;
        layer = libraryLayer(*s->sound, *soundFile, start, newLayerId(), total);
    }
    if (!layer) return std::nullopt;

    const std::string id = layer->id();
    controller.batch([&] {
        std::optional<std::string> lane = target.track;
        if (target.newTrackAt) {
            // A negative newTrackAt asks for a new lane without giving a position.
            lane = controller.addTrack(target.kind, *target.newTrackAt < 0 ? std::nullopt
                                                                           : std::optional<std::int64_t>(*target.newTrackAt));
        }
        controller.addLayer(layer, {.track = lane});
        if (lane) {
            LayerPtr added = controller.project() ? controller.project()->layer(id) : nullptr;
            // addLayer ignores the lane option for a layer that already names a track, so the
            // layer is read back and moved if it landed elsewhere.
            if (added && added->trackId() != lane) controller.setLayerTrack({id}, *lane);
        }
    });
    return id;
}

}  // namespace tessaro
