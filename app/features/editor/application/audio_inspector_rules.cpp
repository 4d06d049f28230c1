/*
 * Answers the audio inspector's questions about a layer and builds the changed copies its controls
 * ask for. A layer counts as a built-in sound by its path alone, and that test feeds the title.
 * Layers and projects are only read; each edit returns a new value for the caller to store.
 */
#include "features/editor/application/audio_inspector_rules.h"

#include "core/media_paths.h"
#include "model/lanes.h"
#include "model/project.h"

#include <algorithm>
#include <cmath>

namespace tessaro {

AudioTab initialAudioTab(const std::optional<std::string>& edtab) {
    return edtab && *edtab == "effects" ? AudioTab::effects : AudioTab::sound;
}

const SfxDef* layerSfx(const AudioLayer& layer) {
    const auto& path = layer.path();
    if (!path || !MediaPaths::isSfx(*path)) return nullptr;
    // The prefix test has to come first: it ensures the four characters of "sfx:" are there to
    // skip, and substr throws when the path is shorter than that.
    return sfxById(std::string_view(*path).substr(4));
}

std::vector<const SfxDef*> sfxFamily(const SfxDef& def) {
    std::vector<const SfxDef*> out;
    for (const SfxDef& d : builtinSfx()) {
        if (d.category == def.category) out.push_back(&d);
    }
    return out;
}

LayerPtr withSfx(const AudioLayer& layer, const SfxDef& def) {
    // The end follows the new sound: a layer starting at 2000 with an 800 ms sound ends at 2800,
    // whatever its earlier length.
    return layer.copyWith({.end = layer.start() + def.ms, .path = "sfx:" + def.id, .name = def.id});
}

QString audioTitle(const AudioLayer& layer, std::string_view language) {
    if (const SfxDef* def = layerSfx(layer)) return QString::fromStdString(def->label(language));
    if (layer.name() && !layer.name()->empty()) return QString::fromStdString(*layer.name());
    return QStringLiteral("Audio");
}

std::vector<std::string> laneMates(const Project& project, const std::string& layerId) {
    const TrackLayout layout = TrackLayout::of(project.tracks(), project.layers());
    std::vector<std::string> out;
    for (const auto& [lane, layers] : layout.byTrack()) {
        const bool holds = std::any_of(layers.begin(), layers.end(), [&](const LayerPtr& l) { return l->id() == layerId; });
        if (!holds) continue;
        for (const LayerPtr& l : layers) {
            if (l->id() != layerId && l->asAudio() &&
                std::find(out.begin(), out.end(), l->id()) == out.end())
                out.push_back(l->id());
        }
    }
    return out;
}

LayerPtr withAfxOf(const LayerPtr& target, const AudioLayer& source) {
    const AudioLayer* a = target->asAudio();
    if (!a) return target;
    Json extra = a->extra();
    // The extra data is the target's own, not the source's; only its bypass key is dropped so that
    // the copied effects do not arrive bypassed.
    extra.erase("afxBypass");
    return a->copyWith({.extra = extra, .fadeIn = source.fadeIn(), .fadeOut = source.fadeOut(), .afx = source.afx()});
}

std::int64_t afxSourceTimeMs(std::int64_t playheadMs, const AudioLayer& layer) {
    // Playhead 5000, start 3000 and trim 1000 give 3000. A playhead at 500 would give −1500 and is
    // held at 0.
    return std::max<std::int64_t>(0, playheadMs - layer.start() + layer.trimStart());
}

Json withBypass(const Json& extra, bool on) {
    // Anything that is not an object is replaced by an empty one, since setting or erasing by key
    // needs an object.
    Json out = extra.is_object() ? extra : Json::object();
    if (on) out["afxBypass"] = true;
    else out.erase("afxBypass");
    return out;
}

QString volumeText(double v) { return QString::number(std::lround(v * 100)) + QStringLiteral(" %"); }

}  // namespace tessaro
