// Application-wide providers that belong to no one feature.
#pragma once

#include "features/engine/data/media_engine.h"
#include "toolkit/state/provider.h"

#include <map>
#include <memory>
#include <string>

namespace tessaro {

// --- Media engine ---------------------------------------------------------

// The one engine client of the run.
inline const tk::Provider<std::shared_ptr<MediaEngine>> mediaEngineProvider{
    [](tk::Ref&) -> std::shared_ptr<MediaEngine> { return createMediaEngine(); }};


// --- Analysis caches of the editor ----------------------------------------

// Loudness envelopes by media source id: filled by the automatic edit when it
// analyses a source, read by the editor's cut re-planning. In memory only,
// empty at every start.
using LoudnessCache = std::map<std::string, LoudnessEnvelope>;
inline const tk::Provider<std::shared_ptr<LoudnessCache>> loudnessCacheProvider{
    [](tk::Ref&) { return std::make_shared<LoudnessCache>(); }};


// --- Services chosen by settings ------------------------------------------


}  // namespace tessaro
