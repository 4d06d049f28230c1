/*
 * Sends each system request over one host channel and turns the reply into a plain value. The
 * public operations go through one helper that awaits the reply and swallows exceptions, so they
 * see either an answer or nothing. A missing answer then becomes false, a default state or no
 * effect, depending on the operation.
 */
#include "core/system_bridge.h"

#include <cmath>

#include "toolkit/channels/method_channel.h"

namespace tessaro {

namespace {

// The answer, or nothing when the call failed in any way.
QCoro::Task<std::optional<tk::EncodableValue>> call(tk::BinaryMessenger& messenger, std::string method,
                                                     tk::EncodableValue argument = {}) {
    // The channel lives in the coroutine frame until the reply arrives. The messenger is held by
    // reference, so it must outlive the pending task.
    tk::MethodChannel channel(kSystemChannel, messenger);
    try {
        QCoro::Task<tk::EncodableValue> reply = channel.invokeMethod(std::move(method), std::move(argument));
        tk::EncodableValue answer = co_await std::move(reply);
        co_return answer;
    } catch (...) {
        co_return std::nullopt;
    }
}

// A missing answer and a value of another type both count as false; only a real boolean true
// passes.
bool isTrue(const std::optional<tk::EncodableValue>& v) {
    const bool* b = v ? v->getIf<bool>() : nullptr;
    return b && *b;
}

}  // namespace

QCoro::Task<UpdateState> SystemBridge::updates(tk::BinaryMessenger& messenger) {
    QCoro::Task<std::optional<tk::EncodableValue>> c = call(messenger, "updates");
    const std::optional<tk::EncodableValue> answer = co_await std::move(c);
    UpdateState state;
    if (!answer) co_return state;
    state.autoCheck = isTrue((*answer)["auto"]);
    state.available = isTrue((*answer)["available"]);
    const tk::EncodableValue& last = (*answer)["lastCheck"];
    // The host sends seconds and the date is built from milliseconds, so 1.5 becomes 1500. Zero,
    // negative, infinite or NaN values leave lastCheck empty.
    if (last.isNumber()) {
        const double seconds = last.asDouble();
        if (std::isfinite(seconds) && seconds > 0) {
            state.lastCheck = tk::DateTime::fromMillisecondsSinceEpoch(std::llround(seconds * 1000));
        }
    }
    co_return state;
}

QCoro::Task<bool> SystemBridge::checkForUpdates(tk::BinaryMessenger& messenger) {
    QCoro::Task<std::optional<tk::EncodableValue>> c = call(messenger, "checkForUpdates");
    co_return isTrue(co_await std::move(c));
}

QCoro::Task<> SystemBridge::setAutoUpdate(bool on, tk::BinaryMessenger& messenger) {
    QCoro::Task<std::optional<tk::EncodableValue>> c = call(messenger, "setAutoUpdate", tk::EncodableValue(on));
    // The answer is dropped, so the caller learns only that the call has ended, not whether it
    // worked.
    co_await std::move(c);
}

QCoro::Task<bool> SystemBridge::openUrl(std::string url, tk::BinaryMessenger& messenger) {
    QCoro::Task<std::optional<tk::EncodableValue>> c = call(messenger, "openUrl", tk::EncodableValue(std::move(url)));
    co_return isTrue(co_await std::move(c));
}

QCoro::Task<> SystemBridge::reveal(std::string path, tk::BinaryMessenger& messenger) {
    QCoro::Task<std::optional<tk::EncodableValue>> c = call(messenger, "reveal", tk::EncodableValue(std::move(path)));
    co_await std::move(c);
}

QCoro::Task<> SystemBridge::setAppearance(std::string name, tk::BinaryMessenger& messenger) {
    QCoro::Task<std::optional<tk::EncodableValue>> c = call(messenger, "appearance", tk::EncodableValue(std::move(name)));
    co_await std::move(c);
}

}  // namespace tessaro
