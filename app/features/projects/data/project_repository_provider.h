// The one project store of the run. Every project it loads has the library and
// effect sounds of its audio layers and music fetched (or logged missing,
// waiting at most 20 s) before it is handed out.
#pragma once

#include "features/projects/data/file_project_repository.h"
#include "features/sfx/data/sound_library_provider.h"
#include "toolkit/state/provider.h"

#include <memory>

namespace tessaro {

inline const tk::Provider<std::shared_ptr<ProjectRepository>> projectRepositoryProvider{
    [](tk::Ref& ref) -> std::shared_ptr<ProjectRepository> {
        std::shared_ptr<SoundLibraryRepo> sounds = ref.read(soundLibraryProvider);
        FileProjectRepository::AfterLoad afterLoad = [sounds](ProjectPtr project) {
            return sounds->ensureProject(std::move(project));
        };
        return std::make_shared<FileProjectRepository>(std::move(afterLoad));
    }};

}  // namespace tessaro
