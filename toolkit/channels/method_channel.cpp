/*
 * Carries named calls and their single answers over a BinaryMessenger. invokeMethod packs a call
 * into a list; the closure registered by setMethodCallHandler unpacks it, runs the handler with a
 * MethodResult and replies with a success or error envelope, or with no value when the method is
 * not implemented. The calling side turns that reply back into a MethodResponse. Coroutine
 * handlers and coroutine callers are adapters over the same callback path. Atomic flags keep each
 * call to one answer at most, whether the handler answers late, drops its result or throws.
 */
#include "toolkit/channels/method_channel.h"

#include <QtGlobal>
#include <coroutine>
#include <mutex>

namespace tk {

// ---- in-process wire form ----

namespace detail {

// The wire form is a list of exactly two elements, the name and the arguments, with null kept as
// the second element when there are none. Event channels send "listen" and "cancel" in this form
// too.
EncodableValue packCall(std::string method, EncodableValue arguments) {
    EncodableList call;
    call.reserve(2);
    call.emplace_back(std::move(method));
    call.push_back(std::move(arguments));
    return call;
}

// Takes only what packCall() builds; on false, out is left untouched. The arguments may have any
// type.
bool unpackCall(EncodableValue message, MethodCall& out) {
    EncodableList* call = message.getIf<EncodableList>();
    if (!call || call->size() != 2 || !(*call)[0].isString()) return false;
    out.method = std::move((*call)[0].get<std::string>());
    out.arguments = std::move((*call)[1]);
    return true;
}

// Success is [0, value] and an error is [1, code, message, details]; unpackReply() checks both the
// leading number and the length.
EncodableValue packSuccess(EncodableValue value) {
    EncodableList envelope;
    envelope.reserve(2);
    envelope.emplace_back(0);
    envelope.push_back(std::move(value));
    return envelope;
}

EncodableValue packError(std::string code, std::string message, EncodableValue details) {
    EncodableList envelope;
    envelope.reserve(4);
    envelope.emplace_back(1);
    envelope.emplace_back(std::move(code));
    envelope.emplace_back(std::move(message));
    envelope.push_back(std::move(details));
    return envelope;
}

// No value at all means not implemented. [0, 5] gives success with 5, while [0] or [1, "x"] has
// the wrong length and falls through to the "malformed-reply" error, so the caller still gets a
// response and not an exception.
MethodResponse unpackReply(std::optional<EncodableValue> reply) {
    if (!reply) return MethodResponse::notImplemented();
    EncodableList* envelope = reply->getIf<EncodableList>();
    if (envelope && envelope->size() == 2 && (*envelope)[0] == EncodableValue(0)) {
        return MethodResponse::success(std::move((*envelope)[1]));
    }
    if (envelope && envelope->size() == 4 && (*envelope)[0] == EncodableValue(1)) {
        return MethodResponse::error((*envelope)[1].asString(), (*envelope)[2].asString(),
                                     std::move((*envelope)[3]));
    }
    return MethodResponse::error("malformed-reply", "the reply is not a reply envelope", {});
}

}  // namespace detail

// ---- MethodResponse ----

MethodResponse MethodResponse::success(EncodableValue value) {
    MethodResponse r;
    r.kind = Kind::success;
    r.value = std::move(value);
    return r;
}

MethodResponse MethodResponse::error(std::string code, std::string message, EncodableValue details) {
    MethodResponse r;
    r.kind = Kind::error;
    r.errorCode = std::move(code);
    r.errorMessage = std::move(message);
    r.errorDetails = std::move(details);
    return r;
}

MethodResponse MethodResponse::notImplemented() { return MethodResponse(); }

// ---- MethodResult ----

MethodResult::MethodResult(std::string channel, std::string method, Responder responder,
                           std::function<void()> onDropped)
    : channel_(std::move(channel)),
      method_(std::move(method)),
      responder_(std::move(responder)),
      onDropped_(std::move(onDropped)) {}

// A result destroyed without an answer must still settle the call, or the caller would wait
// forever. The onDropped hook takes over that duty when there is one; otherwise an "unanswered"
// error is sent from here.
MethodResult::~MethodResult() {
    if (answered_.load()) return;
    if (onDropped_) {
        answered_ = true;
        onDropped_();
    } else {
        qWarning("channel %s: method %s was never answered", channel_.c_str(), method_.c_str());
        respond(MethodResponse::error("unanswered", "the handler dropped the call without an answer", {}));
    }
}

void MethodResult::success(EncodableValue result) { respond(MethodResponse::success(std::move(result))); }

void MethodResult::error(std::string code, std::string message, EncodableValue details) {
    respond(MethodResponse::error(std::move(code), std::move(message), std::move(details)));
}

void MethodResult::notImplemented() { respond(MethodResponse::notImplemented()); }

void MethodResult::respond(MethodResponse response) {
    // The exchange lets the first answer win even when two threads answer at once.
    if (answered_.exchange(true)) {
        qWarning("channel %s: method %s was answered more than once; the later answer is dropped",
                 channel_.c_str(), method_.c_str());
        return;
    }
    if (responder_) responder_(std::move(response));
}

// ---- MethodChannel ----

MethodChannel::MethodChannel(std::string name, BinaryMessenger& messenger)
    : name_(std::move(name)), messenger_(&messenger) {}

void MethodChannel::setMethodCallHandler(Handler handler) const {
    if (!handler) {
        messenger_->setMessageHandler(name_, {});
        return;
    }
    // Copies of the closure share this one handler object and its state, and it lives as long as
    // any of them.
    auto shared = std::make_shared<Handler>(std::move(handler));
    std::string channel = name_;
    messenger_->setMessageHandler(
        name_, [shared, channel](EncodableValue message, BinaryMessenger::Reply reply) {
            MethodCall call;
            if (!detail::unpackCall(std::move(message), call)) {
                qWarning("channel %s: dropped a message that is not a method call", channel.c_str());
                reply(detail::packError("malformed-call", "the message is not a method call", {}));
                return;
            }
            // The handler may drop or keep the result, answer at once or later, or throw.
            // A result dropped during the handler (or unwound by its exception) is
            // answered only after the handler is done, so an exception's text wins.
            struct Dispatch {
                // Guards the reply itself. MethodResult has its own flag, but the catch clauses
                // below answer without going through it.
                std::atomic<bool> answered{false};
                // Tells a drop inside the handler, which has to wait, from a later one, which is
                // answered at once.
                std::atomic<bool> inHandler{true};
                // Notes a drop inside the handler, to be settled once the handler has returned.
                std::atomic<bool> dropped{false};
            };
            // Shared, because a handler may keep the result and answer long after this closure has
            // returned.
            auto dispatch = std::make_shared<Dispatch>();
            auto respond = [reply, dispatch](MethodResponse r) {
                // If a handler answers and then throws, the answer has already gone out and the
                // exception's is dropped here.
                if (dispatch->answered.exchange(true)) return;
                switch (r.kind) {
                    case MethodResponse::Kind::success: reply(detail::packSuccess(std::move(r.value))); break;
                    case MethodResponse::Kind::error:
                        reply(detail::packError(std::move(r.errorCode), std::move(r.errorMessage),
                                                std::move(r.errorDetails)));
                        break;
                    case MethodResponse::Kind::notImplemented: reply(std::nullopt); break;
                }
            };
            // Copies the method name, as call is a local that a kept result can outlive.
            auto unanswered = [respond, channel, method = call.method] {
                qWarning("channel %s: method %s was never answered", channel.c_str(), method.c_str());
                respond(MethodResponse::error("unanswered", "the handler dropped the call without an answer", {}));
            };
            auto result = std::make_unique<MethodResult>(channel, call.method, respond, [dispatch, unanswered] {
                if (dispatch->inHandler.load()) {
                    // When a handler throws while it owns the result, unwinding destroys the
                    // result and lands here; only the flag is set, and the catch clause then
                    // replies with the exception's own code and text.
                    dispatch->dropped = true;
                } else {
                    unanswered();
                }
            });
            try {
                (*shared)(call, std::move(result));
                // From here on a kept result answers for itself when dropped; one already dropped
                // inside the handler is answered on the next line.
                dispatch->inHandler = false;
                if (dispatch->dropped.load()) unanswered();
            } catch (const NotImplementedError&) {
                dispatch->inHandler = false;
                respond(MethodResponse::notImplemented());
            } catch (const PlatformError& e) {
                dispatch->inHandler = false;
                // Passes on the code and details that were thrown, where the clauses below can
                // only give the general code "error".
                respond(MethodResponse::error(e.code(), e.message(), e.details()));
            } catch (const std::exception& e) {
                dispatch->inHandler = false;
                qWarning("channel %s: method %s failed: %s", channel.c_str(), call.method.c_str(), e.what());
                respond(MethodResponse::error("error", e.what(), {}));
            } catch (...) {
                dispatch->inHandler = false;
                respond(MethodResponse::error("error", "unknown exception", {}));
            }
        });
}

namespace {

// Runs one call through a coroutine handler; started eagerly and left to
// finish on its own (the frame frees itself when done).
QCoro::Task<> runAsyncHandler(std::shared_ptr<MethodChannel::AsyncHandler> handler, MethodCall call,
                              std::unique_ptr<MethodResult> result) {
    // The handler pointer, the call and the result are taken by value, so the coroutine frame owns
    // them across suspensions. Nobody awaits this task, so an exception that escaped would go
    // unnoticed; every one is turned into an answer instead.
    try {
        EncodableValue value = co_await (*handler)(call);
        result->success(std::move(value));
    } catch (const NotImplementedError&) {
        result->notImplemented();
    } catch (const PlatformError& e) {
        result->error(e.code(), e.message(), e.details());
    } catch (const std::exception& e) {
        qWarning("method %s failed: %s", call.method.c_str(), e.what());
        result->error("error", e.what());
    } catch (...) {
        result->error("error", "unknown exception");
    }
}

}  // namespace

void MethodChannel::setAsyncMethodCallHandler(AsyncHandler handler) const {
    if (!handler) {
        setMethodCallHandler({});
        return;
    }
    auto shared = std::make_shared<AsyncHandler>(std::move(handler));
    setMethodCallHandler([shared](const MethodCall& call, std::unique_ptr<MethodResult> result) {
        // Returns at the handler's first suspension. The result has moved into the coroutine frame
        // by then, so the outer dispatch does not see it as dropped.
        runAsyncHandler(shared, call, std::move(result));
    });
}

// Named, not unnamed: the awaiting coroutine's frame holds these.
namespace method_channel_impl {

// Shared between the reply callback and the awaiting coroutine.
struct PendingReply {
    // Guards both fields below, since the reply may come before, while or after the coroutine
    // suspends, possibly on another thread.
    std::mutex mutex;
    std::optional<MethodResponse> response;
    // Null unless a coroutine is suspended and waiting for the response.
    std::coroutine_handle<> waiter;

    void complete(MethodResponse r) {
        std::coroutine_handle<> h;
        {
            std::lock_guard lock(mutex);
            response = std::move(r);
            // Taking the handle out under the lock means it is resumed once at most.
            h = std::exchange(waiter, nullptr);
        }
        // Resumed after the lock is released, because await_resume() locks the same mutex and
        // would deadlock.
        if (h) h.resume();
    }
};

struct ReplyAwaiter {
    std::shared_ptr<PendingReply> state;

    ReplyAwaiter(std::shared_ptr<PendingReply> s) : state(std::move(s)) {}
    // The moved-from awaiter is left with a null state, so its destructor does not clear the
    // waiter that the new one relies on.
    ReplyAwaiter(ReplyAwaiter&& other) noexcept : state(std::move(other.state)) {}
    ~ReplyAwaiter() {
        // The coroutine may be destroyed while it waits; never resume a dead frame.
        if (!state) return;
        std::lock_guard lock(state->mutex);
        state->waiter = nullptr;
    }

    bool await_ready() {
        std::lock_guard lock(state->mutex);
        return state->response.has_value();
    }
    bool await_suspend(std::coroutine_handle<> h) {
        std::lock_guard lock(state->mutex);
        // The reply may have landed after await_ready() looked. Returning false then continues at
        // once; suspending would wait for a resume that has already been missed.
        if (state->response) return false;
        state->waiter = h;
        return true;
    }
    MethodResponse await_resume() {
        std::lock_guard lock(state->mutex);
        // The response is set on every path to here: it was there before suspending, or complete()
        // stored it before resuming. It is moved out, so it can be read once.
        return std::move(*state->response);
    }
};

}  // namespace method_channel_impl

using namespace method_channel_impl;

void MethodChannel::invokeMethod(std::string method, EncodableValue arguments,
                                 std::function<void(MethodResponse)> onResponse) const {
    BinaryMessenger::Reply reply;
    // Without a callback the messenger gets an empty Reply, and the answer is not unpacked.
    if (onResponse) {
        reply = [onResponse = std::move(onResponse)](std::optional<EncodableValue> r) {
            onResponse(detail::unpackReply(std::move(r)));
        };
    }
    messenger_->send(name_, detail::packCall(std::move(method), std::move(arguments)), std::move(reply));
}

QCoro::Task<EncodableValue> MethodChannel::invokeMethod(std::string method, EncodableValue arguments) const {
    auto state = std::make_shared<PendingReply>();
    // Both names are copied into the frame for the exception at the end: method is moved into the
    // call, and the MethodChannel may be gone when the coroutine resumes. Nothing after the
    // co_await may touch its members.
    std::string channel = name_;
    std::string name = method;
    invokeMethod(std::move(method), std::move(arguments),
                 [state](MethodResponse r) { state->complete(std::move(r)); });
    // If the reply already came during invokeMethod(), the awaiter finds it ready and does not
    // suspend. Otherwise the code below runs on whichever thread delivers the reply.
    MethodResponse response = co_await ReplyAwaiter(state);
    switch (response.kind) {
        case MethodResponse::Kind::success: co_return std::move(response.value);
        case MethodResponse::Kind::error:
            throw PlatformError(std::move(response.errorCode), std::move(response.errorMessage),
                                std::move(response.errorDetails));
        case MethodResponse::Kind::notImplemented: break;
    }
    throw NotImplementedError(std::move(channel), std::move(name));
}

}  // namespace tk
