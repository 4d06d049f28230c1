// Brings a project of the API service onto this machine: its document, with every asset it
// refers to downloaded into the project's media folder (at most four transfers at a time, one
// per asset) and the references rewritten to those files. The project is returned unsaved.
// A server document never names a file of this machine: only https assets of the service are
// fetched (http on a loopback host), and every other path the document holds (absolute, "~",
// "..", "file:" addresses, assets that cannot be fetched) becomes a missing file in the media
// folder, to be relinked. A failed import leaves nothing behind.
#pragma once

#include "features/account/data/tessaro_api.h"
#include "model/project.h"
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
// File names the import writes are at most this long (bytes), the asset id part at most kImportedIdBytes.
inline constexpr std::size_t kImportedNameBytes = 120;
inline constexpr std::size_t kImportedIdBytes = 40;

// Raises UnsupportedProjectVersion for a newer document, ProjectOpenError for an unreadable one,
// ApiError, MalformedReply or TransportError for the service's failures.
QCoro::Task<ProjectPtr> importServerProject(std::shared_ptr<TessaroApi> api, std::shared_ptr<ProjectRepository> repository,
                                            std::string id);

// The file name an asset gets in the media folder: "<id>_<name>", with the id reduced to
// [A-Za-z0-9_-] and "/", "\" and control characters in the name replaced by "_" ("media.bin"
// without a usable name), shortened to kImportedNameBytes; nothing when no id is left.
std::optional<std::string> importedMediaName(const std::string& assetId, const std::optional<std::string>& name);

// `name` cut to at most `maxBytes` bytes at a character boundary, keeping a short extension.
std::string shortenedFileName(const std::string& name, std::size_t maxBytes);

}  // namespace tessaro
