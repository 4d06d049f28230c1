// Where a sound's preview is played from, and how long it may run.
#pragma once

#include "features/sfx/application/sound_preview_player.h"
#include "features/sfx/domain/sound_catalog.h"
#include "toolkit/async/scheduler.h"

#include <functional>
#include <optional>
#include <string>

namespace tessaro {

// What the choice reads of the sound library and the disk.
struct PreviewSourceEnv {
    std::function<bool(const std::string& ref)> isLocal;
    std::function<std::optional<std::string>(const std::string& ref)> resolve;
    // The service's own address of a library sound.
    std::function<std::string(const std::string& id)> fileUrl;
};

// A built-in effect whose copy is on disk plays the shipped asset (never music); a sound whose
// file is local plays that file; a sound without an address plays the asset of its id; any
// other sound is streamed.
PreviewSource previewSourceOf(const LibSound& sound, const PreviewSourceEnv& env);

// Music and ambiences are cut after 30 s; anything else after its length and 150 ms.
tk::Millis previewStopDelay(const LibSound& sound);

}  // namespace tessaro
