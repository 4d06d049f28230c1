// Event channels: a stream of values from the platform side to App.
//
// Platform side (host, engine):
//     tk::EventChannel progress("kalvio/engine/progress", registrar.messenger());
//     progress.setStreamHandler(std::make_shared<tk::StreamHandlerFunctions>(
//         [this](const tk::EncodableValue&, std::shared_ptr<tk::EventSink> sink) { sink_ = sink; return tk::noStreamError(); },
//         [this](const tk::EncodableValue&) { sink_.reset(); return tk::noStreamError(); }));
//     sink_->success(0.5);   // from any thread
//
// App side:
//     tk::EventSubscription sub = progress.listen({.onEvent = [](const tk::EncodableValue& v) { … }});
// The subscription cancels when destroyed. Several listeners on one channel
// share one platform stream: the first listen starts it, the last cancel ends it.
// Events sent while nobody listens are dropped.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "toolkit/channels/binary_messenger.h"
#include "toolkit/channels/channel_errors.h"
#include "toolkit/channels/encodable_value.h"

namespace tk {

// Where a stream handler sends events. Usable from any thread; after the
// stream is cancelled or ended, everything sent is dropped.
class EventSink {
public:
    EventSink(BinaryMessenger& messenger, std::string channel);

    void success(EncodableValue event);
    void error(std::string code, std::string message = {}, EncodableValue details = {});
    // Tells the listeners the stream is over; later events are dropped.
    void endOfStream();

    bool isActive() const { return active_.load(); }
    void deactivate() { active_ = false; }

private:
    BinaryMessenger* messenger_;
    std::string channel_;
    std::atomic<bool> active_{true};
};

struct StreamHandlerError {
    std::string code;
    std::string message;
    EncodableValue details;
};

inline std::optional<StreamHandlerError> noStreamError() { return std::nullopt; }

class StreamHandler {
public:
    virtual ~StreamHandler() = default;
    // Called on the UI thread when App starts listening; keep `sink` to send events.
    virtual std::optional<StreamHandlerError> onListen(const EncodableValue& arguments,
                                                       std::shared_ptr<EventSink> sink) = 0;
    // Called on the UI thread when App stops listening; the sink is already inactive.
    virtual std::optional<StreamHandlerError> onCancel(const EncodableValue& arguments) = 0;
};

class StreamHandlerFunctions : public StreamHandler {
public:
    using ListenFn = std::function<std::optional<StreamHandlerError>(const EncodableValue&, std::shared_ptr<EventSink>)>;
    using CancelFn = std::function<std::optional<StreamHandlerError>(const EncodableValue&)>;

    StreamHandlerFunctions(ListenFn onListen, CancelFn onCancel)
        : onListen_(std::move(onListen)), onCancel_(std::move(onCancel)) {}

    std::optional<StreamHandlerError> onListen(const EncodableValue& arguments, std::shared_ptr<EventSink> sink) override {
        return onListen_ ? onListen_(arguments, std::move(sink)) : std::nullopt;
    }
    std::optional<StreamHandlerError> onCancel(const EncodableValue& arguments) override {
        return onCancel_ ? onCancel_(arguments) : std::nullopt;
    }

private:
    ListenFn onListen_;
    CancelFn onCancel_;
};

// Receiving-side callbacks; any may be empty. They run on the UI thread.
struct EventListener {
    std::function<void(const EncodableValue&)> onEvent;
    std::function<void(const PlatformError&)> onError{};
    std::function<void()> onDone{};
};

// One listener's hold on a stream. Move-only; cancels when destroyed.
class EventSubscription {
public:
    EventSubscription() = default;
    EventSubscription(EventSubscription&& other) noexcept;
    EventSubscription& operator=(EventSubscription&& other) noexcept;
    EventSubscription(const EventSubscription&) = delete;
    EventSubscription& operator=(const EventSubscription&) = delete;
    ~EventSubscription();

    // Stops this listener; the platform stream is cancelled with the last one.
    void cancel();
    // False after cancel() and after the stream ended.
    bool isActive() const;

    struct Group;  // internal: the listeners of one channel

private:
    friend class EventChannel;
    EventSubscription(std::shared_ptr<Group> group, uint64_t id) : group_(std::move(group)), id_(id) {}

    std::shared_ptr<Group> group_;
    uint64_t id_ = 0;
};

class EventChannel {
public:
    EventChannel(std::string name, BinaryMessenger& messenger);

    const std::string& name() const { return name_; }

    // Platform side: serves listen/cancel requests; null removes the handler.
    void setStreamHandler(std::shared_ptr<StreamHandler> handler) const;

    // App side (UI thread). `arguments` go to onListen when this listener
    // starts the platform stream. An error from onListen reaches onError.
    [[nodiscard]] EventSubscription listen(EventListener listener, EncodableValue arguments = {}) const;

private:
    std::string name_;
    BinaryMessenger* messenger_;
};

}  // namespace tk
