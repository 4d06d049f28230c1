// Decisions of the audio inspector: the built-in sound a layer plays and the
// family it may swap within, its title, the layers sharing its lane, what
// "apply to the whole track" copies and the source time the effects preview.
#pragma once

#include "model/layer.h"
#include "features/sfx/domain/sfx_catalog.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessaro {

class L10n;
class Project;

enum class AudioTab { sound, effects };

// "edtab" naming "effects" opens there; anything else opens on the sound.
AudioTab initialAudioTab(const std::optional<std::string>& edtab);

// The built-in effect of an "sfx:<id>" path; null otherwise or for an unknown id.
const SfxDef* layerSfx(const AudioLayer& layer);
// The built-in effects of `def`'s family, in table order.
std::vector<const SfxDef*> sfxFamily(const SfxDef& def);
// Swapped for `def`: its path and id as name, lasting its length from the same start.
LayerPtr withSfx(const AudioLayer& layer, const SfxDef& def);
// The effect's label, else the layer's name, else "Audio".
QString audioTitle(const AudioLayer& layer, std::string_view language);

// The other audio layers of every lane holding the layer, in lane order.
std::vector<std::string> laneMates(const Project& project, const std::string& layerId);
// `target` given the source's afx, fades and extra without "afxBypass".
LayerPtr withAfxOf(const LayerPtr& target, const AudioLayer& source);
// Where in the source file the playhead lies: playhead − start + trim, at least 0.
std::int64_t afxSourceTimeMs(std::int64_t playheadMs, const AudioLayer& layer);
// The bypass switch's extra: "afxBypass" true, or the key dropped.
Json withBypass(const Json& extra, bool on);

// "150 %".
QString volumeText(double v);

}  // namespace tessaro
