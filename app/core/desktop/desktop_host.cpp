/*
 * Translates between the host channel and typed values. Incoming calls update the visibility, feed
 * the action stream or start the quit question; outgoing ones are coroutines that swallow a failed
 * call, so callers need no error handling. Values from the host are checked one by one, and an
 * unusable one becomes an empty field or a default.
 */
#include "core/desktop/desktop_host.h"

#include <cmath>

#include "core/app_log.h"

namespace tessaro {

namespace {

std::optional<double> finiteReal(const tk::EncodableValue& v) {
    if (!v.isNumber()) return std::nullopt;
    const double d = v.asDouble();
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

std::optional<std::int64_t> finiteInt(const tk::EncodableValue& v) {
    // Integers are taken as they are, since a detour through double would lose digits above 2^53.
    if (v.isInt()) return v.asInt();
    // Beyond the 64-bit range a truncated real has no integer value.
    if (auto d = finiteReal(v); d && std::fabs(*d) < 9.2e18) return static_cast<std::int64_t>(std::trunc(*d));
    return std::nullopt;
}

std::string keyText(const tk::EncodableValue& key) {
    // Keys that are not text are kept in their debug form instead of being dropped.
    return key.isString() ? key.asString() : key.toDebugString();
}

}  // namespace

DesktopAction DesktopAction::fromMap(const tk::EncodableValue& value) {
    DesktopAction a;
    if (!value.isMap()) return a;
    for (const auto& [key, v] : value.asMap()) a.args.set(keyText(key), v);
    // When "action" is not text, the name stays empty but the entry remains in args.
    if (const auto* name = a.args.find("action"); name && name->isString()) a.action = name->asString();
    return a;
}

std::string DesktopAction::toString() const {
    return "DesktopAction(" + action + ", " + tk::EncodableValue(args).toDebugString() + ")";
}

SysMetrics SysMetrics::fromMap(const tk::EncodableValue& value) {
    SysMetrics m;
    m.appCpu = finiteReal(value["appCpu"]);
    m.sysCpu = finiteReal(value["sysCpu"]);
    m.appMem = finiteInt(value["appMem"]);
    m.sysMemUsed = finiteInt(value["sysMemUsed"]);
    m.sysMemTotal = finiteInt(value["sysMemTotal"]);
    m.cores = finiteInt(value["cores"]);
    return m;
}

MacDesktopHost::MacDesktopHost(tk::BinaryMessenger& messenger) : channel_(kDesktopChannel, messenger) {
    channel_.setMethodCallHandler([this, alive = std::weak_ptr<bool>(alive_)](
                                      const tk::MethodCall& call, std::unique_ptr<tk::MethodResult> result) {
        // Tested before anything uses this object, which may be gone while the handler still
        // exists.
        if (alive.expired()) return result->notImplemented();
        if (call.method == "visible") {
            const bool* shown = call.arguments.getIf<bool>();
            // Anything but a true boolean, a missing argument included, counts as hidden.
            visible_.setState(shown && *shown);
            result->success();
        } else if (call.method == "action") {
            actions_.add(DesktopAction::fromMap(call.arguments));
            result->success();
        } else if (call.method == "confirmQuit") {
            // The coroutine takes over the result and answers later, so the handler returns while
            // the question is still open.
            unawaited(confirmQuit(std::move(result)));
        } else {
            result->notImplemented();
        }
    });
}

MacDesktopHost::~MacDesktopHost() {
    *alive_ = false;
    alive_.reset();
    channel_.setMethodCallHandler({});
}

QCoro::Task<> MacDesktopHost::confirmQuit(std::unique_ptr<tk::MethodResult> result) {
    // Kept in the coroutine's frame, because the object may be destroyed while the question waits;
    // members are used afterwards only if this has not expired.
    std::weak_ptr<bool> alive = alive_;
    // With no callback set, the answer is to quit.
    bool quit = true;
    if (onConfirmQuit) {
        // A copy keeps the callable and its captures alive during the wait, even if onConfirmQuit
        // is replaced.
        auto ask = onConfirmQuit;
        QCoro::Task<bool> asking = ask();
        quit = co_await std::move(asking);
    }
    if (quit && !alive.expired()) {
        QCoro::Task<> quitting = quitNow();
        co_await std::move(quitting);
    }
    // The result belongs to this coroutine, so the host gets its answer even when the object has
    // gone.
    result->success(quit);
}

// status, window and quitNow all go through here; they wait for the reply but drop its value.
QCoro::Task<> MacDesktopHost::call(std::string method, tk::EncodableValue argument) {
    try {
        QCoro::Task<tk::EncodableValue> reply = channel_.invokeMethod(std::move(method), std::move(argument));
        co_await std::move(reply);
    } catch (...) {
        // The host may lack the channel (or be busy); nothing the caller could do about it.
    }
}

QCoro::Task<> MacDesktopHost::status(tk::EncodableMap status) {
    QCoro::Task<> c = call("status", tk::EncodableValue(std::move(status)));
    co_await std::move(c);
}

QCoro::Task<> MacDesktopHost::window(std::string command) {
    QCoro::Task<> c = call("window", tk::EncodableValue(std::move(command)));
    co_await std::move(c);
}

QCoro::Task<> MacDesktopHost::quitNow() {
    QCoro::Task<> c = call("quitNow", tk::EncodableValue());
    co_await std::move(c);
}

QCoro::Task<std::optional<SysMetrics>> MacDesktopHost::metrics() {
    try {
        QCoro::Task<tk::EncodableValue> reply = channel_.invokeMethod("metrics");
        const tk::EncodableValue answer = co_await std::move(reply);
        // A null answer means no sample at all, unlike a map that lacks some figures, which gives
        // a SysMetrics with those fields empty.
        if (answer.isNull()) co_return std::nullopt;
        co_return SysMetrics::fromMap(answer);
    } catch (...) {
        co_return std::nullopt;
    }
}

MacDesktopHost& DesktopBridge::host() {
    static MacDesktopHost* host = new MacDesktopHost;  // lives for the whole run
    return *host;
}

}  // namespace tessaro
