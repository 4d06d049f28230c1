// The project store as the rest of the program sees it.
#pragma once

#include "model/project.h"

#include <QCoro/QCoroTask>

#include <stdexcept>
#include <string>
#include <vector>

namespace tessaro {

// An id that cannot name a project folder (see isValidProjectId).
class InvalidProjectId : public std::invalid_argument {
public:
    explicit InvalidProjectId(const std::string& id) : std::invalid_argument("invalid project id: \"" + id + "\"") {}
};

class ProjectRepository {
public:
    virtual ~ProjectRepository() = default;

    // Every readable project, newest updatedAt first.
    virtual QCoro::Task<std::vector<ProjectPtr>> list() = 0;
    // Nothing when the project has no document.
    virtual QCoro::Task<ProjectPtr> get(std::string id) = 0;
    virtual QCoro::Task<> save(ProjectPtr project) = 0;
    // Deletes the project's folder with everything in it.
    virtual QCoro::Task<> remove(std::string id) = 0;
    // Copies a file into the project's media folder; gives the copy's absolute path.
    virtual QCoro::Task<std::string> importMedia(std::string id, std::string source) = 0;
    // The project's media folder (created when missing).
    virtual QCoro::Task<std::string> importMediaDir(std::string id) = 0;
    // A copy of `project` (which already carries its new id) whose files inside the folder of
    // project `fromId` were copied into its own folder, with the paths rewritten.
    virtual QCoro::Task<ProjectPtr> adoptFiles(ProjectPtr project, std::string fromId) = 0;
};

}  // namespace tessaro
