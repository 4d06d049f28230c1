// The one project store of the run. Every project it loads has the library and
// effect sounds of its audio layers and music fetched (or logged missing,
// waiting at most 20 s) before it is handed out: the sounds are a later feature's, so the
// store is made where every feature is known (app/app/project_store.cpp).
#pragma once

#include "features/projects/data/file_project_repository.h"
#include "toolkit/state/provider.h"

#include <memory>

namespace tessaro {

extern const tk::Provider<std::shared_ptr<ProjectRepository>> projectRepositoryProvider;

}  // namespace tessaro
