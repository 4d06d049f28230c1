/*
 * Uploads an export under one role and tries the second only when the service rejected the first
 * as a bad request; other failures go to the caller.
 */
#include "features/export/application/export_cloud_copy.h"

#include <exception>

#include "features/account/domain/api_error.h"

namespace tessaro {

bool cloudRoleRefused(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const ApiError& e) {
        return e.status() == 400 || e.status() == 422;
    } catch (...) {
    }
    return false;
}

QCoro::Task<std::string> uploadExportToCloud(MediaUploader upload, std::string projectId, std::string path,
                                             std::function<void(double)> onProgress) {
    // A coroutine cannot await inside a catch handler, so the error is kept here and the second
    // upload starts after the block.
    std::exception_ptr first;
    try {
        QCoro::Task<std::string> render = upload(projectId, path, "render", onProgress);
        std::string id = co_await std::move(render);
        co_return id;
    } catch (...) {
        first = std::current_exception();
    }
    if (!cloudRoleRefused(first)) std::rethrow_exception(first);
    QCoro::Task<std::string> asset = upload(projectId, path, "asset", onProgress);
    std::string id = co_await std::move(asset);
    co_return id;
}

}  // namespace tessaro
