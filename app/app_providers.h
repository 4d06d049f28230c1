// Application-wide providers that belong to no one feature.
#pragma once

#include "features/engine/data/media_engine.h"
#include "toolkit/state/provider.h"

#include <memory>

namespace tessaro {

// --- Media engine ---------------------------------------------------------

// The one engine client of the run.
inline const tk::Provider<std::shared_ptr<MediaEngine>> mediaEngineProvider{
    [](tk::Ref&) -> std::shared_ptr<MediaEngine> { return createMediaEngine(); }};


// --- Analysis caches of the editor ----------------------------------------


// --- Services chosen by settings ------------------------------------------


}  // namespace tessaro
