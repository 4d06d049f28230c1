// The engine client of the run and the analysis it leaves behind, as providers: features that
// work with media read them from the container they are given.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "features/engine/data/media_engine.h"
#include "toolkit/state/provider.h"

namespace tessaro {

// The one engine client of the run.
inline const tk::Provider<std::shared_ptr<MediaEngine>> mediaEngineProvider{
    [](tk::Ref&) -> std::shared_ptr<MediaEngine> { return createMediaEngine(); }};

// Loudness envelopes by media source id: filled by the automatic edit when it
// analyses a source, read by the editor's cut re-planning. In memory only,
// empty at every start.
using LoudnessCache = std::map<std::string, LoudnessEnvelope>;
inline const tk::Provider<std::shared_ptr<LoudnessCache>> loudnessCacheProvider{
    [](tk::Ref&) { return std::make_shared<LoudnessCache>(); }};

}  // namespace tessaro
