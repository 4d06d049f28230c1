// The project store's loads fetch the sounds of the project first.
#include "features/projects/data/project_repository_provider.h"
#include "features/sfx/data/sound_library_provider.h"

namespace tessaro {

const tk::Provider<std::shared_ptr<ProjectRepository>> projectRepositoryProvider{
    [](tk::Ref& ref) -> std::shared_ptr<ProjectRepository> {
        std::shared_ptr<SoundLibraryRepo> sounds = ref.read(soundLibraryProvider);
        FileProjectRepository::AfterLoad afterLoad = [sounds](ProjectPtr project) {
            return sounds->ensureProject(std::move(project));
        };
        return std::make_shared<FileProjectRepository>(std::move(afterLoad));
    }};

}  // namespace tessaro
