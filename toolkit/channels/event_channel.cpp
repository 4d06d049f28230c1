/*
 * Carries a stream of values from one producer to many listeners over a named messenger channel. A
 * handler set on the channel answers packed "listen" and "cancel" calls and is given an EventSink,
 * whose sends go out on the same channel as success or error envelopes, with a bare null marking
 * the end. On the receiving side, subscriptions to the same messenger and name share one Group,
 * found through a process-wide registry of weak pointers, so the subscriptions are what keep a
 * group alive. The registry mutex guards that map only; a group's listeners have no lock and must
 * be used from one thread.
 */
#include "toolkit/channels/event_channel.h"

#include <QtGlobal>
#include <map>
#include <mutex>
#include <vector>

#include "toolkit/channels/method_call.h"
#include "toolkit/channels/method_channel.h"

namespace tk {

// ---- EventSink ----

EventSink::EventSink(BinaryMessenger& messenger, std::string channel)
    : messenger_(&messenger), channel_(std::move(channel)) {}

void EventSink::success(EncodableValue event) {
    if (!isActive()) return;
    messenger_->send(channel_, detail::packSuccess(std::move(event)));
}

void EventSink::error(std::string code, std::string message, EncodableValue details) {
    if (!isActive()) return;
    messenger_->send(channel_, detail::packError(std::move(code), std::move(message), std::move(details)));
}

void EventSink::endOfStream() {
    // The exchange lets one caller through, so the end marker goes out at most once and never
    // after deactivate().
    if (!active_.exchange(false)) return;
    // A bare null is the end marker that Group::deliver() tests for. A null event sent by
    // success() travels inside an envelope list, so the two cannot be confused.
    messenger_->send(channel_, EncodableValue());
}

// ---- platform side ----

namespace {

// Lives as long as the registered closure and carries over from call to call; sink is null while
// no stream has been opened or after it was cancelled.
struct ServingState {
    std::shared_ptr<StreamHandler> handler;
    std::shared_ptr<EventSink> sink;
};

}  // namespace

EventChannel::EventChannel(std::string name, BinaryMessenger& messenger)
    : name_(std::move(name)), messenger_(&messenger) {}

void EventChannel::setStreamHandler(std::shared_ptr<StreamHandler> handler) const {
    if (!handler) {
        messenger_->setMessageHandler(name_, {});
        return;
    }
    auto state = std::make_shared<ServingState>();
    state->handler = std::move(handler);
    // The closure copies the pointer and the name, so the EventChannel may be destroyed while the
    // handler stays registered. The messenger itself must outlive it.
    BinaryMessenger* messenger = messenger_;
    std::string channel = name_;
    messenger_->setMessageHandler(
        name_, [state, messenger, channel](EncodableValue message, BinaryMessenger::Reply reply) {
            MethodCall call;
            if (!detail::unpackCall(std::move(message), call)) {
                reply(detail::packError("malformed-call", "the message is not a method call", {}));
                return;
            }
            if (call.method == "listen") {
                // A second listen without a cancel restarts the stream.
                if (state->sink) {
                    // endOfStream() leaves the sink stored here, so a listen after an ended stream
                    // also passes through onCancel before the new onListen. There is no cancel
                    // call to answer, so the result of onCancel is ignored.
                    state->sink->deactivate();
                    state->sink.reset();
                    state->handler->onCancel(EncodableValue());
                }
                auto sink = std::make_shared<EventSink>(*messenger, channel);
                // Stored before onListen runs, so that a listen or cancel arriving during that
                // call finds this stream.
                state->sink = sink;
                std::optional<StreamHandlerError> err = state->handler->onListen(call.arguments, sink);
                if (err) {
                    sink->deactivate();
                    // A nested listen may have put a newer sink here while onListen ran; that one
                    // must stay.
                    if (state->sink == sink) state->sink.reset();
                    reply(detail::packError(std::move(err->code), std::move(err->message), std::move(err->details)));
                } else {
                    reply(detail::packSuccess(EncodableValue()));
                }
            } else if (call.method == "cancel") {
                // Also the answer to a cancel that follows a failed onListen, because the failure
                // already cleared the sink.
                if (!state->sink) {
                    reply(detail::packError("error", "No active stream to cancel", {}));
                    return;
                }
                state->sink->deactivate();
                state->sink.reset();
                std::optional<StreamHandlerError> err = state->handler->onCancel(call.arguments);
                if (err) {
                    reply(detail::packError(std::move(err->code), std::move(err->message), std::move(err->details)));
                } else {
                    reply(detail::packSuccess(EncodableValue()));
                }
            } else {
                // An empty reply is what unpackReply() reads as "not implemented".
                reply(std::nullopt);
            }
        });
}

// ---- receiving side ----

struct EventSubscription::Group {
    BinaryMessenger* messenger = nullptr;
    std::string channel;
    // Kept in subscription order. The shared pointers let a snapshot keep a callback alive after
    // its listener is removed.
    std::vector<std::pair<uint64_t, std::shared_ptr<EventListener>>> listeners;
    // Ids start at 1, as 0 is the id of an empty subscription.
    uint64_t nextId = 1;
    // Set by finish() and not cleared again; a later listen() on the channel builds a new group.
    bool ended = false;

    bool has(uint64_t id) const {
        for (const auto& [i, l] : listeners) {
            if (i == id) return true;
        }
        return false;
    }

    // Delivery walks this copy, so callbacks may subscribe or cancel without breaking the loop. A
    // listener removed midway still gets the current event, and one added midway gets the next.
    std::vector<std::shared_ptr<EventListener>> snapshot() const {
        std::vector<std::shared_ptr<EventListener>> out;
        out.reserve(listeners.size());
        for (const auto& [i, l] : listeners) out.push_back(l);
        return out;
    }

    void remove(uint64_t id);
    void finish();
    void deliver(EncodableValue message);
    void deliverError(const PlatformError& error);
};

namespace {

using GroupKey = std::pair<BinaryMessenger*, std::string>;

std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}

std::map<GroupKey, std::weak_ptr<EventSubscription::Group>>& registry() {
    // Allocated once and not freed, so the map is not destroyed at program exit while static
    // subscriptions might still look it up.
    static auto* r = new std::map<GroupKey, std::weak_ptr<EventSubscription::Group>>();
    return *r;
}

}  // namespace

// Detaches the group from its channel; later events are dropped.
void EventSubscription::Group::finish() {
    ended = true;
    messenger->setMessageHandler(channel, {});
    std::lock_guard lock(registryMutex());
    auto it = registry().find({messenger, channel});
    // Erases the entry only when it still refers to this group, so another group under the same
    // key is left alone.
    if (it != registry().end() && it->second.lock().get() == this) registry().erase(it);
}

void EventSubscription::Group::remove(uint64_t id) {
    for (auto it = listeners.begin(); it != listeners.end(); ++it) {
        if (it->first == id) {
            listeners.erase(it);
            break;
        }
    }
    // With listeners 1 and 2, removing 1 returns here and removing 2 goes on to cancel. After an
    // ended stream there is nothing left to cancel.
    if (!listeners.empty() || ended) return;
    finish();
    messenger->send(channel, detail::packCall("cancel", EncodableValue()),
                    [channel = channel](std::optional<EncodableValue> reply) {
                        MethodResponse r = detail::unpackReply(std::move(reply));
                        if (r.kind == MethodResponse::Kind::error) {
                            qWarning("event channel %s: cancel failed: %s", channel.c_str(), r.errorMessage.c_str());
                        }
                    });
}

void EventSubscription::Group::deliverError(const PlatformError& error) {
    for (const auto& l : snapshot()) {
        if (l->onError) l->onError(error);
    }
}

void EventSubscription::Group::deliver(EncodableValue message) {
    if (ended) return;
    if (message.isNull()) {
        auto current = snapshot();
        // Cleared and finished before the callbacks run, so inside onDone the subscription is
        // already inactive and a new listen() starts a fresh stream.
        listeners.clear();
        finish();
        for (const auto& l : current) {
            if (l->onDone) l->onDone();
        }
        return;
    }
    // A message that is not an envelope comes back as a "malformed-reply" error and so reaches
    // onError.
    MethodResponse r = detail::unpackReply(std::move(message));
    if (r.kind == MethodResponse::Kind::success) {
        for (const auto& l : snapshot()) {
            if (l->onEvent) l->onEvent(r.value);
        }
    } else if (r.kind == MethodResponse::Kind::error) {
        deliverError(PlatformError(r.errorCode, r.errorMessage, r.errorDetails));
    }
}

EventSubscription EventChannel::listen(EventListener listener, EncodableValue arguments) const {
    std::shared_ptr<EventSubscription::Group> group;
    bool start = false;
    {
        std::lock_guard lock(registryMutex());
        // A new key gets an empty weak pointer, which locks to null just like an expired one, so
        // both cases create a group. Lookup and creation share one lock, so two calls cannot each
        // create one.
        auto& slot = registry()[{messenger_, name_}];
        group = slot.lock();
        if (!group) {
            group = std::make_shared<EventSubscription::Group>();
            group->messenger = messenger_;
            group->channel = name_;
            slot = group;
            start = true;
        }
    }
    uint64_t id = group->nextId++;
    // Added before anything is sent, so an event or error that arrives during the send finds its
    // listener.
    group->listeners.emplace_back(id, std::make_shared<EventListener>(std::move(listener)));
    if (start) {
        // The messenger keeps these closures. A strong pointer there would keep the group alive
        // without any subscription.
        std::weak_ptr<EventSubscription::Group> weak = group;
        messenger_->setMessageHandler(name_, [weak](EncodableValue message, BinaryMessenger::Reply reply) {
            if (auto g = weak.lock()) g->deliver(std::move(message));
            reply(std::nullopt);
        });
        messenger_->send(name_, detail::packCall("listen", std::move(arguments)),
                         [weak](std::optional<EncodableValue> reply) {
                             auto g = weak.lock();
                             // The last subscription may have been cancelled, or the stream ended,
                             // before the reply came.
                             if (!g || g->ended) return;
                             MethodResponse r = detail::unpackReply(std::move(reply));
                             if (r.kind == MethodResponse::Kind::error) {
                                 g->deliverError(PlatformError(r.errorCode, r.errorMessage, r.errorDetails));
                             } else if (r.kind == MethodResponse::Kind::notImplemented) {
                                 g->deliverError(PlatformError("not-implemented", "nothing serves this event channel"));
                             }
                         });
    }
    return EventSubscription(std::move(group), id);
}

// ---- EventSubscription ----

EventSubscription::EventSubscription(EventSubscription&& other) noexcept
    : group_(std::move(other.group_)), id_(std::exchange(other.id_, 0)) {}

EventSubscription& EventSubscription::operator=(EventSubscription&& other) noexcept {
    if (this != &other) {
        // Gives up the stream held so far before taking over the other one; the self check keeps
        // an assignment to itself from cancelling it.
        cancel();
        group_ = std::move(other.group_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

EventSubscription::~EventSubscription() { cancel(); }

void EventSubscription::cancel() {
    if (!group_) return;
    // Moving the pointer out first makes a repeated or nested cancel() a no-op, while the local
    // copy keeps the group alive until remove() returns.
    std::shared_ptr<Group> group = std::move(group_);
    group->remove(id_);
}

bool EventSubscription::isActive() const { return group_ && !group_->ended && group_->has(id_); }

}  // namespace tk
