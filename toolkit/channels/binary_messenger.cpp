/*
 * Carries messages between two in-process endpoints, each holding its own handler table and a
 * pointer to the other's. A send boxes the value, wraps the reply and posts a task to the UI
 * thread; there the task looks the channel up in the peer's table and calls what it finds. The
 * answer returns through the wrapped reply, which lets the first call through and runs the
 * sender's callback on the UI thread. One pair, created on first use, serves the whole process.
 */
#include "toolkit/channels/binary_messenger.h"

#include <QtGlobal>
#include <atomic>
#include <exception>
#include <mutex>
#include <unordered_map>

#include "toolkit/channels/ui_thread.h"

namespace tk {

// Named, not unnamed: LocalMessengerPair::Impl holds these.
namespace binary_messenger_impl {

using HandlerPtr = std::shared_ptr<const BinaryMessenger::MessageHandler>;

// One end's handler table. The mutex guards only the map: handler() hands out a shared pointer, so
// the call runs without the lock, may itself register handlers, and survives being replaced
// midway.
struct Side {
    mutable std::mutex mutex;
    std::unordered_map<std::string, HandlerPtr> handlers;

    HandlerPtr handler(const std::string& channel) const {
        std::lock_guard lock(mutex);
        auto it = handlers.find(channel);
        return it == handlers.end() ? nullptr : it->second;
    }
};

// Wraps the sender's callback so that it runs once, on the UI thread.
BinaryMessenger::Reply onceOnUiThread(const std::string& channel, BinaryMessenger::Reply reply) {
    // Copying a std::function copies its captures, so flag and callback sit behind shared
    // pointers: all copies of one reply count as a single answer.
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto shared = std::make_shared<BinaryMessenger::Reply>(std::move(reply));
    return [done, shared, channel](std::optional<EncodableValue> value) {
        if (done->exchange(true)) {
            qWarning("channel %s: a message was answered more than once; the later answer is dropped",
                     channel.c_str());
            return;
        }
        if (!*shared) return;
        // The lambda's captures are const when it runs; the box lets the value still be moved out.
        auto boxed = std::make_shared<std::optional<EncodableValue>>(std::move(value));
        runOnUiThread([shared, boxed] { (*shared)(std::move(*boxed)); });
    };
}

class Endpoint final : public BinaryMessenger {
public:
    Endpoint(std::shared_ptr<Side> own, std::shared_ptr<Side> peer) : own_(std::move(own)), peer_(std::move(peer)) {}

    void send(const std::string& channel, EncodableValue message, Reply reply) override {
        auto boxed = std::make_shared<EncodableValue>(std::move(message));
        Reply answer = onceOnUiThread(channel, std::move(reply));
        // A queued message does not keep the peer alive. If the pair is gone by delivery, the
        // sender gets the empty answer.
        std::weak_ptr<Side> peer = peer_;
        postToUiThread([peer, channel, boxed, answer] {
            std::shared_ptr<Side> side = peer.lock();
            // Looked up at delivery, so a handler registered after the send but before this turn
            // still receives the message.
            HandlerPtr handler = side ? side->handler(channel) : nullptr;
            if (!handler) {
                answer(std::nullopt);
                return;
            }
            try {
                (*handler)(std::move(*boxed), answer);
            } catch (const std::exception& e) {
                qWarning("channel %s: handler failed: %s", channel.c_str(), e.what());
            } catch (...) {
                qWarning("channel %s: handler failed", channel.c_str());
            }
        });
    }

    void setMessageHandler(const std::string& channel, MessageHandler handler) override {
        std::lock_guard lock(own_->mutex);
        if (handler) {
            own_->handlers[channel] = std::make_shared<const MessageHandler>(std::move(handler));
        } else {
            own_->handlers.erase(channel);
        }
    }

    bool hasMessageHandler(const std::string& channel) const override { return own_->handler(channel) != nullptr; }

private:
    std::shared_ptr<Side> own_;
    std::shared_ptr<Side> peer_;
};

}  // namespace binary_messenger_impl

using namespace binary_messenger_impl;

// The sides are declared before the endpoints because members initialize in that order and the
// endpoints copy these pointers.
struct LocalMessengerPair::Impl {
    std::shared_ptr<Side> appSide = std::make_shared<Side>();
    std::shared_ptr<Side> platformSide = std::make_shared<Side>();
    // App's end sends to the platform side's handlers, and back.
    Endpoint app{appSide, platformSide};
    Endpoint platform{platformSide, appSide};
};

LocalMessengerPair::LocalMessengerPair() : impl_(std::make_unique<Impl>()) {}
LocalMessengerPair::~LocalMessengerPair() = default;

BinaryMessenger& LocalMessengerPair::app() { return impl_->app; }
BinaryMessenger& LocalMessengerPair::platform() { return impl_->platform; }

namespace {
LocalMessengerPair& processPair() {
    // Never destroyed: channels of plug-ins may outlive static destruction order.
    static LocalMessengerPair* pair = new LocalMessengerPair();
    return *pair;
}
}  // namespace

BinaryMessenger& appMessenger() { return processPair().app(); }
BinaryMessenger& platformMessenger() { return processPair().platform(); }

}  // namespace tk
