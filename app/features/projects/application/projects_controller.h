// The user's projects as observable state, and the one place that creates, stores and
// removes projects while keeping that list in step with the store.
#pragma once

#include "features/projects/data/project_repository_provider.h"
#include "features/projects/domain/project_repository.h"
#include "toolkit/state/notifier.h"
#include "toolkit/state/provider.h"

#include <QCoro/QCoroTask>

#include <functional>

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace tessaro {

struct ProjectsState {
    enum class Status { loading, data, error };
    Status status = Status::loading;
    std::shared_ptr<const std::vector<ProjectPtr>> projects;
    std::exception_ptr error;

    // The list, or an empty one while loading or after a failed first load.
    const std::vector<ProjectPtr>& list() const;
    bool isLoading() const { return status == Status::loading; }
};

struct BlankOptions {
    Argb background = 0xFF000000;
    std::string colorSpace = "sdr";
    std::int64_t durationMs = 5000;
    double fps = 30;
    std::int64_t resolution = 1080;
    std::string templateId = "blank";
    bool transparent = false;
};

class ProjectsController : public tk::Notifier<ProjectsState> {
public:
    // Starts the first load right away.
    explicit ProjectsController(std::shared_ptr<ProjectRepository> repository);
    ~ProjectsController() override;

    // Completes when the first load has ended (with its failure, if any).
    QCoro::Task<std::vector<ProjectPtr>> build();

    // `shape` (when given) completes the new project before its one save.
    QCoro::Task<ProjectPtr> create(std::vector<std::string> paths, std::string name,
                                   std::function<ProjectPtr(const ProjectPtr&)> shape = {});
    QCoro::Task<ProjectPtr> createBlank(std::string name, std::int64_t width, std::int64_t height,
                                        BlankOptions options = {});
    // A copy under a new id that owns copies of the files kept in the source's folder.
    QCoro::Task<ProjectPtr> duplicateOf(ProjectPtr project, std::string name);
    QCoro::Task<> upsert(ProjectPtr project);
    QCoro::Task<> remove(std::string id);

private:
    QCoro::Task<> load();
    void putFirst(const ProjectPtr& project);

    std::shared_ptr<ProjectRepository> repo_;
    tk::Future<bool> loaded_;
    // The list is read on a worker: a controller disposed meanwhile must not be touched after.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

inline const tk::NotifierProvider<ProjectsController> projectsProvider{[](tk::Ref& ref) {
    return std::make_shared<ProjectsController>(ref.read(projectRepositoryProvider));
}};

}  // namespace tessaro
