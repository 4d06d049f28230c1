// The editor's store in the running program: the projects list for loading
// and writing, the repository for the final write, and the account upload
// (a hook the account fills in; until then nothing is uploaded).
#pragma once

#include "features/editor/application/editor_store.h"
#include "features/projects/application/projects_controller.h"
#include "features/projects/domain/project_repository.h"

#include <functional>
#include <memory>

namespace tessaro {

class ProjectsEditorStore : public EditorStore {
public:
    using SyncHook = std::function<void(const ProjectPtr&)>;

    ProjectsEditorStore(ProjectsController& projects, std::shared_ptr<ProjectRepository> repository,
                        SyncHook sync = nullptr);

    std::optional<std::vector<ProjectPtr>> loadedProjects() override;
    tk::Future<ProjectPtr> get(const std::string& id) override;
    tk::Future<bool> upsert(const ProjectPtr& project) override;
    void save(const ProjectPtr& project) override;
    void syncProject(const ProjectPtr& project) override;
    tk::Subscription watchStored(const std::string& id, std::function<void(const ProjectPtr&)> fn) override;

private:
    ProjectsController& projects_;
    std::shared_ptr<ProjectRepository> repo_;
    SyncHook sync_;
};

// The account upload of a ready project; empty until the account provides it.
extern const tk::Provider<ProjectsEditorStore::SyncHook> projectSyncProvider;

}  // namespace tessaro
