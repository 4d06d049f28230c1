// Adding a library sound to the open project: made local first, then placed
// as its library layer, one undo step, selected.
#pragma once

#include "core/ui/library_drag.h"
#include "model/timeline.h"
#include "features/sfx/domain/sound_catalog.h"
#include "toolkit/state/provider.h"

#include <QCoro/QCoroTask>

#include <optional>
#include <string>

namespace tessaro {

// Fails with the download's error, adding nothing. The layer lands in the project as it is
// once the sound is local; nothing happens when the project is not open by then. With
// `soundRef`, the sound is taken as already local under that reference.
QCoro::Task<> addLibrarySound(tk::ProviderContainer& container, std::string projectId, LibSoundPtr sound, Micros at,
                              std::optional<std::string> soundRef = std::nullopt);

// The timeline's sound drop: starts addLibrarySound for a SoundDrag and returns; a failure is
// only logged. Other payloads are not handled here.
void dropOnTimeline(tk::ProviderContainer& container, std::string projectId, const LibraryDrag& drag, Micros at);

}  // namespace tessaro
