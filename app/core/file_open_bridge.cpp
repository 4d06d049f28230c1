/*
 * Collects file paths from the launch arguments, incoming "open" calls and the reply to an
 * outgoing "ready" call, and splits each batch into packages and videos. Both kinds share one map
 * of acceptance times, which drops quick repeats, and then go to a stream if it has a listener or
 * to a pending list if not. The handshake is a coroutine that retries itself and must cope with
 * the bridge being destroyed while it waits.
 */
#include "core/file_open_bridge.h"

#include <QString>
#include <QUrl>
#include <optional>

#include "core/app_log.h"
#include "core/utils/file_drop.h"
#include "toolkit/async/delay.h"

namespace tessaro {

namespace {

std::string asText(const tk::EncodableValue& v) { return v.isString() ? v.asString() : v.toDebugString(); }

}  // namespace

FileOpenBridge::FileOpenBridge(tk::BinaryMessenger& messenger) : channel_(kFilesChannel, messenger) {}

FileOpenBridge::~FileOpenBridge() {
    *alive_ = false;
    // The handler captures this, so it has to be taken off the channel before the members go.
    if (started_) channel_.setMethodCallHandler({});
    sleeps_.stop();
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
    addAll(launchArgs());
    channel_.setMethodCallHandler([this](const tk::MethodCall& call, std::unique_ptr<tk::MethodResult> result) {
        if (call.method == "open" && call.arguments.isList()) {
            std::vector<std::string> texts;
            for (const tk::EncodableValue& item : call.arguments.asList()) texts.push_back(asText(item));
            addAll(texts);
        }
        // Other methods and arguments that are not a list are answered with success too; they just
        // add nothing.
        result->success();
    });
    unawaited(ready(0));
}

QCoro::Task<> FileOpenBridge::ready(int attempt) {
    // Held in the coroutine's own frame, so it can be tested after a wait without touching a
    // bridge that may be gone.
    std::weak_ptr<bool> alive = alive_;
    std::vector<std::string> paths;
    bool retry = false;
    try {
        QCoro::Task<tk::EncodableValue> call = channel_.invokeMethod("ready");
        const tk::EncodableValue answer = co_await std::move(call);
        for (const tk::EncodableValue& item : answer.asList()) paths.push_back(asText(item));
    } catch (const tk::NotImplementedError&) {
        // The retry is only noted here, since co_await is not allowed inside a catch handler.
        retry = true;
    } catch (const std::exception& e) {
        AppLog::write(std::string("files bridge: ") + e.what());
        co_return;
    }
    if (alive.expired()) co_return;
    if (!retry) {
        addAll(paths);
        co_return;
    }
    // Attempts count from 0, so a missing handler means 21 calls with 20 waits of 300 ms between
    // them, about 6 s, before giving up.
    if (attempt >= kReadyRetries) {
        AppLog::write("files bridge: native channel missing");
        co_return;
    }
    const tk::StopToken stop = sleeps_.token();
    tk::Scheduler& clock = tk::Scheduler::current();
    co_await tk::delay(kReadyRetryDelay, clock, stop);
    // Woken by the bridge going: it is still being destroyed, so `alive` has not expired yet.
    if (stop.stopRequested() || alive.expired()) co_return;
    QCoro::Task<> again = ready(attempt + 1);
    co_await std::move(again);
}

namespace {

// The local path of a path or "file://" address; nothing for another machine's address.
std::optional<std::string> localPathOf(const std::string& text) {
    // A plain path comes back as it is; the prefix test is case-sensitive.
    if (text.rfind("file://", 0) != 0) return text;
    const QUrl url(QString::fromStdString(text));
    if (!url.host().isEmpty() && url.host() != QLatin1String("localhost")) return std::nullopt;
    std::string path = url.toLocalFile().toStdString();
    if (path.empty()) return std::nullopt;
    return path;
}

}  // namespace

void FileOpenBridge::addAll(const std::vector<std::string>& texts) {
    std::vector<std::string> videos;
    const tk::Millis now = tk::Scheduler::current().now();
    for (const std::string& text : texts) {
        const auto path = localPathOf(text);
        if (!path) continue;
        // Packages leave the batch here, one by one, because add does its own repeat check and
        // delivery.
        if (QString::fromStdString(*path).toLower().endsWith(QLatin1String(".tessaro"))) {
            add(*path);
            continue;
        }
        if (sortDrop({*path}).videos.empty()) continue;
        // A path accepted at 10000 ms is dropped at 12999 and accepted again at 13000. A dropped
        // repeat does not renew the time, and a path listed twice in one batch counts once.
        if (auto it = recent_.find(*path); it != recent_.end() && now - it->second < kRepeatWindow) continue;
        recent_[*path] = now;
        AppLog::write("open video: " + *path);
        videos.push_back(*path);
    }
    if (videos.empty()) return;
    if (videos_.hasListener()) {
        videos_.add(videos);
    } else {
        pendingVideos_.push_back(std::move(videos));
    }
}

// Hands the waiting batches over and leaves an empty list, so no batch is returned twice.
std::vector<std::vector<std::string>> FileOpenBridge::takePendingVideos() { return std::exchange(pendingVideos_, {}); }

void FileOpenBridge::add(const std::string& text) {
    // Paths from addAll are already local and pass through unchanged; other callers may still give
    // an address.
    const auto local = localPathOf(text);
    if (!local) return;
    const std::string path = *local;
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
