// Named message routes between the two sides of the process: App on one end,
// the host and the engine plug-in on the other.
//
// Everything runs in one process, so a message is an EncodableValue moved to
// the receiver, never serialized. Rules every endpoint keeps:
// - `send` may be called from any thread;
// - handlers run on the UI thread, in a later event-loop turn, in send order;
// - a handler's reply may be given from any thread, at most once; the sender's
//   reply callback runs on the UI thread;
// - with no handler on the other end the reply is empty (std::nullopt).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "toolkit/channels/encodable_value.h"

namespace tk {

class BinaryMessenger {
public:
    using Reply = std::function<void(std::optional<EncodableValue>)>;
    using MessageHandler = std::function<void(EncodableValue message, Reply reply)>;

    virtual ~BinaryMessenger() = default;

    // `reply` may be empty when the sender wants no answer.
    virtual void send(const std::string& channel, EncodableValue message, Reply reply = {}) = 0;
    // Replaces the handler of `channel` on this end; an empty handler removes it.
    virtual void setMessageHandler(const std::string& channel, MessageHandler handler) = 0;
    virtual bool hasMessageHandler(const std::string& channel) const = 0;
};

// Two connected endpoints: what one sends reaches the handlers set on the other.
class LocalMessengerPair {
public:
    LocalMessengerPair();
    ~LocalMessengerPair();
    LocalMessengerPair(const LocalMessengerPair&) = delete;
    LocalMessengerPair& operator=(const LocalMessengerPair&) = delete;

    BinaryMessenger& app();
    BinaryMessenger& platform();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The process-wide pair. App talks through `appMessenger()`; the host and the
// engine plug-in register their channels on `platformMessenger()`.
BinaryMessenger& appMessenger();
BinaryMessenger& platformMessenger();

}  // namespace tk
