// The one sound library of the run, over the program's web-service client.
#pragma once

#include "features/sfx/data/sound_library_repo.h"
#include "toolkit/state/provider.h"

#include <memory>

namespace tessaro {

extern const tk::Provider<std::shared_ptr<SoundLibraryRepo>> soundLibraryProvider;

}  // namespace tessaro
