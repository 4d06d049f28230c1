/*
 * Filters opened file addresses and hands the accepted paths to App over a method channel that may
 * not exist yet. handleOpen() asks for registration and, until App has called "ready", queues the
 * paths; the reply to that call carries the queue. Later paths go out at once as "open".
 */
#include "runner/files_bridge.h"

#include <QFileInfo>

#include "core/app_log.h"
#include "features/projects/application/home_logic.h"
#include "runner/desktop_bridge.h"
#include "toolkit/async/scheduler.h"
#include "toolkit/embedding/app_view.h"

namespace runner {

FilesBridge& FilesBridge::shared() {
    // Never deleted, so no destructor runs for it at exit.
    static FilesBridge* bridge = new FilesBridge();
    return *bridge;
}

void FilesBridge::registerIfNeeded(int attempt) {
    if (channel_) return;
    if (tk::AppView* view = tk::AppView::current()) {
        registerWith(view->messenger());
        return;
    }
    // The view is looked for before this test, so the 50 retries span about 5 s before it gives
    // up.
    if (attempt > 49) {
        tessaro::AppLog::write("FilesBridge: no toolkit view found for tessaro/files");
        return;
    }
    // The timer may fire after this bridge is gone; alive_ goes with it, so the check must come
    // before any use of the members.
    std::weak_ptr<bool> alive = alive_;
    tk::Scheduler::current().timer(tk::Millis(100), [this, alive, attempt] {
        if (!alive.expired()) registerIfNeeded(attempt + 1);
    });
}

void FilesBridge::registerWith(tk::BinaryMessenger& messenger) {
    if (channel_) return;
    channel_ = std::make_unique<tk::MethodChannel>("tessaro/files", messenger);
    channel_->setMethodCallHandler([this](const tk::MethodCall& call, std::unique_ptr<tk::MethodResult> result) {
        if (call.method != "ready") return result->notImplemented();
        appReady_ = true;
        tk::EncodableList paths;
        for (const auto& p : pending_) paths.emplace_back(p);
        // Emptied once handed over, so a second "ready" does not open the same files again.
        pending_.clear();
        result->success(tk::EncodableValue(std::move(paths)));
    });
}

bool FilesBridge::handleOpen(const QList<QUrl>& urls) {
    std::vector<std::string> paths;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) continue;
        const std::string path = url.toLocalFile().toStdString();
        // Packages open; video files start a project, as a drop of them on the program does.
        const bool package = QFileInfo(url.toLocalFile()).suffix().compare(QStringLiteral("tessaro"), Qt::CaseInsensitive) == 0;
        // Sorted one path at a time, which keeps the accepted paths in their given order.
        if (!package && tessaro::sortDrop({path}).videos.empty()) continue;
        paths.push_back(path);
    }
    if (paths.empty()) return false;
    registerIfNeeded(0);
    if (appReady_ && channel_) {
        tk::EncodableList list;
        for (const auto& p : paths) list.emplace_back(p);
        channel_->invokeMethod("open", tk::EncodableValue(std::move(list)), {});
    } else {
        pending_.insert(pending_.end(), paths.begin(), paths.end());
    }
    DesktopBridge::shared().showMainWindow();
    return true;
}

}  // namespace runner
