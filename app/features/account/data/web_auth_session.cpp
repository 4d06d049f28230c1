/*
 * Runs one browser sign-in at a time by letting three parties race for one shared completer: the
 * host's answer, the time limit and cancel(). Each checks isCompleted() first, so the first to
 * arrive decides the outcome and the others do nothing. The awaiting coroutine then returns the
 * callback address or throws the stored failure.
 */
#include "features/account/data/web_auth_session.h"

#include "toolkit/async/scheduler.h"
#include "toolkit/channels/method_channel.h"

namespace tessaro {

HostWebAuthSession::HostWebAuthSession(tk::BinaryMessenger& messenger, std::chrono::milliseconds limit)
    : messenger_(messenger), limit_(limit) {}

QCoro::Task<std::string> HostWebAuthSession::authenticate(std::string url, std::string callbackScheme) {
    cancel();  // one sheet at a time: an older attempt ends here
    // Shared with both callbacks, so an answer that arrives after this coroutine has ended still
    // finds a valid object.
    auto done = std::make_shared<tk::Completer<std::string>>();
    // Must follow cancel(), which would otherwise end the new attempt instead of the old one.
    running_ = done;
    tk::MethodChannel channel(kWebAuthChannel, messenger_);
    tk::EncodableMap args{{"url", url}, {"callbackUrlScheme", callbackScheme}};
    channel.invokeMethod("authenticate", tk::EncodableValue(args), [done](tk::MethodResponse r) {
        if (done->isCompleted()) return;  // cancelled or timed out: a late answer is dropped
        if (r.isSuccess() && r.value.isString()) {
            done->complete(r.value.asString());
        } else if (r.kind == tk::MethodResponse::Kind::error) {
            done->completeError(std::make_exception_ptr(tk::PlatformError(r.errorCode, r.errorMessage)));
        } else if (r.kind == tk::MethodResponse::Kind::notImplemented) {
            done->completeError(std::make_exception_ptr(
                std::runtime_error("web authentication is not available (no handler on tessaro/webauth)")));
        } else {
            // Reached when the host reports success but its value is not a string.
            done->completeError(std::make_exception_ptr(WebAuthCancelled("no callback address")));
        }
    });
    tk::ScopedTask clock = tk::Scheduler::current().timer(limit_, [done] {
        if (!done->isCompleted()) done->completeError(std::make_exception_ptr(WebAuthCancelled("time-out")));
    });
    tk::Future<std::string> answer = done->future();
    std::string callback = co_await answer;
    co_return callback;
}

void HostWebAuthSession::cancel() {
    // running_ stays set after a normal end, so completion is tested before failing it.
    if (running_ && !running_->isCompleted()) {
        running_->completeError(std::make_exception_ptr(WebAuthCancelled("cancelled")));
    }
    running_.reset();
}

}  // namespace tessaro
