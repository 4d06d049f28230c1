// Projects on disk: <root>/projects/<id>/project.json (+ thumb.jpg, media/). Paths under the
// projects folder are stored relative to it, all others as they are.
#pragma once

#include "features/projects/domain/project_repository.h"
#include "toolkit/async/future.h"

#include <QFuture>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessaro {

class FileProjectRepository final : public ProjectRepository {
public:
    using AfterLoad = std::function<QCoro::Task<>(ProjectPtr)>;
    using RootFn = std::function<std::filesystem::path()>;

    // `root` defaults to the application-support folder; it is asked once.
    explicit FileProjectRepository(AfterLoad afterLoad = {}, RootFn root = {});
    // Finishes the write under way and writes the newest snapshot still queued, so a store
    // closed right after an edit loses nothing.
    ~FileProjectRepository() override;

    QCoro::Task<std::vector<ProjectPtr>> list() override;
    QCoro::Task<ProjectPtr> get(std::string id) override;
    // Saves of one project are queued: each caller returns once its snapshot, or a newer
    // one of the same project, is on disk. A snapshot overtaken while queued is never written.
    QCoro::Task<> save(ProjectPtr project) override;
    // Waits for queued saves of the project first, so none of them brings the folder back.
    QCoro::Task<> remove(std::string id) override;
    QCoro::Task<std::string> importMedia(std::string id, std::string source) override;
    QCoro::Task<std::string> importMediaDir(std::string id) override;
    QCoro::Task<ProjectPtr> adoptFiles(ProjectPtr project, std::string fromId) override;

    // The projects folder, created when missing.
    std::filesystem::path projectsDir();

    // Stored form <-> in-memory form of a project's paths, against a projects folder.
    static ProjectPtr toStored(const ProjectPtr& project, const std::string& projectsRoot);
    static ProjectPtr fromStored(const ProjectPtr& project, const std::string& projectsRoot);

private:
    struct SaveQueue {
        bool writing = false;
        ProjectPtr pending;
        std::vector<tk::Completer<bool>> waiters;
        std::vector<tk::Completer<bool>> idle;  // told once the queue is empty
        QFuture<std::optional<std::string>> work;  // the write under way
    };

    std::filesystem::path dirOf(const std::string& id);
    QCoro::Task<> drain(std::string id);

    AfterLoad afterLoad_;
    RootFn root_;
    std::optional<std::filesystem::path> projectsDir_;
    std::map<std::string, SaveQueue> saves_;
    // Work resumed after the repository is gone finds this false and leaves it alone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tessaro
