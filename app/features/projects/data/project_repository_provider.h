// The one project store of the run.
#pragma once

#include "features/projects/data/file_project_repository.h"
#include "toolkit/state/provider.h"

#include <memory>

namespace tessaro {

inline const tk::Provider<std::shared_ptr<ProjectRepository>> projectRepositoryProvider{
    [](tk::Ref&) -> std::shared_ptr<ProjectRepository> { return std::make_shared<FileProjectRepository>(); }};

}  // namespace tessaro
