// The audio layer a library sound becomes when a user adds it: long sounds
// (music, ambiences) run to the end of the main track, faded and quieter;
// short effects play once at their own length.
#pragma once

#include "model/layer.h"
#include "features/sfx/domain/sound_catalog.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tessaro {

std::shared_ptr<const AudioLayer> libraryLayer(const LibSound& sound, const std::string& ref, std::int64_t atMs,
                                               const std::string& id, std::int64_t timelineMs);

}  // namespace tessaro
