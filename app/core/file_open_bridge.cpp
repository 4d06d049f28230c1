#include "core/file_open_bridge.h"

#include <QString>
#include <QUrl>

#include "core/app_log.h"
#include "toolkit/async/delay.h"

namespace tessaro {

namespace {

std::string asText(const tk::EncodableValue& v) { return v.isString() ? v.asString() : v.toDebugString(); }

}  // namespace

FileOpenBridge::FileOpenBridge(tk::BinaryMessenger& messenger) : channel_(kFilesChannel, messenger) {}

FileOpenBridge::~FileOpenBridge() {
    *alive_ = false;
    if (started_) channel_.setMethodCallHandler({});
}

FileOpenBridge& FileOpenBridge::shared() {
    static FileOpenBridge* bridge = new FileOpenBridge;  // lives for the whole run
    return *bridge;
}

std::vector<std::string>& FileOpenBridge::launchArgs() {
    static std::vector<std::string> args;
    return args;
}

void FileOpenBridge::start() {
    if (started_) return;
    started_ = true;
    for (const std::string& arg : launchArgs()) add(arg);
    channel_.setMethodCallHandler([this](const tk::MethodCall& call, std::unique_ptr<tk::MethodResult> result) {
        if (call.method == "open") {
            for (const tk::EncodableValue& item : call.arguments.asList()) add(asText(item));
        }
        result->success();
    });
    unawaited(ready(0));
}

QCoro::Task<> FileOpenBridge::ready(int attempt) {
    std::weak_ptr<bool> alive = alive_;
    std::vector<std::string> paths;
    bool retry = false;
    try {
        QCoro::Task<tk::EncodableValue> call = channel_.invokeMethod("ready");
        const tk::EncodableValue answer = co_await std::move(call);
        for (const tk::EncodableValue& item : answer.asList()) paths.push_back(asText(item));
    } catch (const tk::NotImplementedError&) {
        retry = true;
    } catch (const std::exception& e) {
        AppLog::write(std::string("files bridge: ") + e.what());
        co_return;
    }
    if (alive.expired()) co_return;
    if (!retry) {
        for (const std::string& p : paths) add(p);
        co_return;
    }
    if (attempt >= kReadyRetries) {
        AppLog::write("files bridge: native channel missing");
        co_return;
    }
    co_await tk::delay(kReadyRetryDelay);
    if (alive.expired()) co_return;
    QCoro::Task<> again = ready(attempt + 1);
    co_await std::move(again);
}

void FileOpenBridge::add(const std::string& text) {
    std::string path = text;
    if (path.rfind("file://", 0) == 0) {
        const QUrl url(QString::fromStdString(text));
        // An address naming another machine is no local file.
        if (!url.host().isEmpty() && url.host() != QLatin1String("localhost")) return;
        path = url.toLocalFile().toStdString();
        if (path.empty()) return;
    }
    if (!QString::fromStdString(path).toLower().endsWith(QLatin1String(".tessaro"))) return;
    const tk::Millis now = tk::Scheduler::current().now();
    if (auto it = recent_.find(path); it != recent_.end() && now - it->second < kRepeatWindow) return;
    recent_[path] = now;
    AppLog::write("open file: " + path);
    if (opened_.hasListener()) {
        opened_.add(path);
    } else {
        pending_.push_back(path);
    }
}

std::vector<std::string> FileOpenBridge::takePending() { return std::exchange(pending_, {}); }

}  // namespace tessaro
