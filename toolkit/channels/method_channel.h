// Method channels: named request/reply conversations over a BinaryMessenger.
//
// Caller side:
//     tk::MethodChannel engine("kalvio/engine", tk::appMessenger());
//     tk::EncodableValue info = co_await engine.invokeMethod("probe", tk::EncodableMap{{"path", path}});
// The task throws tk::PlatformError for an error reply and tk::NotImplementedError
// when nothing handles the channel or the method.
//
// Handler side:
//     channel.setMethodCallHandler([](const tk::MethodCall& call, std::unique_ptr<tk::MethodResult> result) {
//         if (call.method == "ping") result->success("pong"); else result->notImplemented();
//     });
// Handlers run on the UI thread. The result may be kept and answered later
// from any thread; the caller sees the answer on the UI thread.
#pragma once

#include <QCoro/QCoroTask>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "toolkit/channels/binary_messenger.h"
#include "toolkit/channels/channel_errors.h"
#include "toolkit/channels/encodable_value.h"
#include "toolkit/channels/method_call.h"

namespace tk {

// How a call ended, for callers that take a callback instead of awaiting.
struct MethodResponse {
    enum class Kind { success, error, notImplemented };
    Kind kind = Kind::notImplemented;
    EncodableValue value;  // success
    std::string errorCode;
    std::string errorMessage;
    EncodableValue errorDetails;

    bool isSuccess() const { return kind == Kind::success; }
    static MethodResponse success(EncodableValue value);
    static MethodResponse error(std::string code, std::string message, EncodableValue details);
    static MethodResponse notImplemented();
};

// The answer to one method call. Answer exactly once, from any thread; a
// second answer is logged and dropped. A result destroyed without an answer
// replies with the error "unanswered" so the caller never waits forever.
class MethodResult {
public:
    using Responder = std::function<void(MethodResponse)>;

    // `onDropped`, when given, replaces the "unanswered" reply of the destructor.
    MethodResult(std::string channel, std::string method, Responder responder,
                 std::function<void()> onDropped = {});
    ~MethodResult();
    MethodResult(const MethodResult&) = delete;
    MethodResult& operator=(const MethodResult&) = delete;

    void success(EncodableValue result = {});
    void error(std::string code, std::string message = {}, EncodableValue details = {});
    void notImplemented();

    bool answered() const { return answered_.load(); }

private:
    void respond(MethodResponse response);

    std::string channel_;
    std::string method_;
    Responder responder_;
    std::function<void()> onDropped_;
    std::atomic<bool> answered_{false};
};

class MethodChannel {
public:
    using Handler = std::function<void(const MethodCall& call, std::unique_ptr<MethodResult> result)>;

    MethodChannel(std::string name, BinaryMessenger& messenger);

    const std::string& name() const { return name_; }
    BinaryMessenger& messenger() const { return *messenger_; }

    // A handler written as a coroutine: its value is the success reply.
    using AsyncHandler = std::function<QCoro::Task<EncodableValue>(const MethodCall& call)>;

    // Installs the handler for calls arriving on this channel's end; an empty
    // handler removes it. A handler that throws (unless it had answered already)
    // answers: NotImplementedError → not implemented; PlatformError → that
    // error; anything else → the error "error" with the exception text.
    void setMethodCallHandler(Handler handler) const;
    // The same for a coroutine handler; what its task throws is answered as above.
    void setAsyncMethodCallHandler(AsyncHandler handler) const;

    // Sends the call at once; the task yields the reply value or throws
    // PlatformError / NotImplementedError. The awaiting coroutine resumes on the
    // UI thread. Dropping the task without awaiting it is fine.
    QCoro::Task<EncodableValue> invokeMethod(std::string method, EncodableValue arguments = {}) const;

    // Callback form, callable from any thread; `onResponse` (optional) runs on the UI thread.
    void invokeMethod(std::string method, EncodableValue arguments,
                      std::function<void(MethodResponse)> onResponse) const;

private:
    std::string name_;
    BinaryMessenger* messenger_;
};

namespace detail {
// The in-process form of method calls and reply envelopes, shared with event channels.
EncodableValue packCall(std::string method, EncodableValue arguments);
bool unpackCall(EncodableValue message, MethodCall& out);
EncodableValue packSuccess(EncodableValue value);
EncodableValue packError(std::string code, std::string message, EncodableValue details);
// An empty reply means not implemented.
MethodResponse unpackReply(std::optional<EncodableValue> reply);
}  // namespace detail

}  // namespace tk
