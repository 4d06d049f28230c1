// The copy of an exported file to the user's cloud space: uploaded as the project's
// "render", and once more as an "asset" when the service refuses that role.
#pragma once

#include <QCoro/QCoroTask>
#include <functional>
#include <string>

namespace tessaro {

// TessaroApi::uploadMedia or a stand-in: answers the medium id, fails with ApiError.
using MediaUploader = std::function<QCoro::Task<std::string>(std::string projectId, std::string path,
                                                             std::string role, std::function<void(double)> onProgress)>;

// Whether a failure of the "render" upload means the role itself was refused.
bool cloudRoleRefused(const std::exception_ptr& error);

QCoro::Task<std::string> uploadExportToCloud(MediaUploader upload, std::string projectId, std::string path,
                                             std::function<void(double)> onProgress);

}  // namespace tessaro
