// Brings a project of the API service onto this machine: its document, with every asset it
// refers to downloaded into the project's media folder (at most four transfers at a time, one
// per asset) and the references rewritten to those files. The project is returned unsaved.
#pragma once

#include "features/account/data/tessaro_api.h"
#include "features/projects/domain/project.h"
#include "features/projects/domain/project_repository.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace tessaro {

// A server document that could not be read as a project.
class ProjectOpenError : public std::runtime_error {
public:
    ProjectOpenError(std::string id, const std::string& failure)
        : std::runtime_error("ProjectOpenError(" + id + ": " + failure + ")"), id_(std::move(id)) {}
    const std::string& id() const { return id_; }

private:
    std::string id_;
};

inline constexpr int kImportParallelDownloads = 4;

// Raises UnsupportedProjectVersion for a newer document, ProjectOpenError for an unreadable one,
// ApiError, MalformedReply or TransportError for the service's failures.
QCoro::Task<ProjectPtr> importServerProject(std::shared_ptr<TessaroApi> api, std::shared_ptr<ProjectRepository> repository,
                                            std::string id);

// The file name an asset gets in the media folder: "<id>_<name>", with the id reduced to
// [A-Za-z0-9_-] and "/", "\" and NUL in the name replaced by "_" ("media.bin" without a usable
// name); nothing when no id is left.
std::optional<std::string> importedMediaName(const std::string& assetId, const std::optional<std::string>& name);

}  // namespace tessaro
