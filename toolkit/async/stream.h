#pragma once

#include "toolkit/async/scheduler.h"
#include "toolkit/async/subscription.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tk {

namespace detail {

template <typename T>
struct StreamEvent {
    enum class Kind { data, error, done } kind;
    std::optional<T> value;
    std::exception_ptr error;
};

template <typename T>
struct StreamListener {
    std::function<void(const T&)> onData;
    std::function<void(std::exception_ptr)> onError;
    std::function<void()> onDone;
    std::deque<StreamEvent<T>> pending;
    bool scheduled = false;
    bool ended = false;
};

template <typename T>
struct StreamCore : std::enable_shared_from_this<StreamCore<T>> {
    bool broadcast = false;
    bool closed = false;
    bool listenedOnce = false;  // a single-listener stream can be listened to once only
    std::vector<std::shared_ptr<StreamListener<T>>> listeners;
    std::deque<StreamEvent<T>> buffer;  // single-listener events waiting for the listener
    std::function<void()> onListen;
    std::function<void()> onCancel;

    void dispatch(StreamEvent<T> event) {
        if (!listeners.empty()) {
            for (auto& l : listeners) enqueue(l, event);
        } else if (!broadcast && !listenedOnce) {
            buffer.push_back(std::move(event));
        }
        // Otherwise nobody is listening: the event is dropped.
    }

    void enqueue(const std::shared_ptr<StreamListener<T>>& l, StreamEvent<T> event) {
        l->pending.push_back(std::move(event));
        if (l->scheduled) return;
        l->scheduled = true;
        Scheduler::current().microtask([weakCore = this->weak_from_this(), weakListener = std::weak_ptr(l)] {
            auto core = weakCore.lock();
            auto listener = weakListener.lock();
            if (core && listener) core->deliver(listener);
        });
    }

    void deliver(const std::shared_ptr<StreamListener<T>>& l) {
        l->scheduled = false;
        while (!l->ended && !l->pending.empty()) {
            auto event = std::move(l->pending.front());
            l->pending.pop_front();
            switch (event.kind) {
                case StreamEvent<T>::Kind::data:
                    if (l->onData) l->onData(*event.value);
                    break;
                case StreamEvent<T>::Kind::error:
                    if (l->onError) l->onError(event.error);
                    break;
                case StreamEvent<T>::Kind::done:
                    l->ended = true;
                    remove(l);
                    if (l->onDone) l->onDone();
                    break;
            }
        }
    }

    void remove(const std::shared_ptr<StreamListener<T>>& l) {
        l->ended = true;
        l->pending.clear();
        auto it = std::find(listeners.begin(), listeners.end(), l);
        if (it == listeners.end()) return;
        listeners.erase(it);
        if (listeners.empty() && onCancel) {
            auto hook = onCancel;  // a copy: the hook may clear or replace itself while it runs
            hook();
        }
    }
};

}  // namespace detail

// A source of events delivered asynchronously (each in a microtask of the current scheduler),
// in the order they were added. A broadcast stream takes any number of listeners and drops the
// events nobody listens to; a single-listener stream keeps its events until its one listener comes.
template <typename T>
class Stream {
public:
    Stream() = default;
    explicit Stream(std::shared_ptr<detail::StreamCore<T>> core) : core_(std::move(core)) {}

    bool isBroadcast() const { return core_ && core_->broadcast; }

    // The subscription stops delivery when cancelled or destroyed; `release()` it to listen for
    // the life of the stream. A second listener on a single-listener stream is a logic error.
    Subscription listen(std::function<void(const T&)> onData,
                        std::function<void(std::exception_ptr)> onError = {},
                        std::function<void()> onDone = {}) const {
        if (!core_) throw std::logic_error("tk::Stream: listening to an empty stream");
        auto& core = *core_;
        if (!core.broadcast && core.listenedOnce) {
            throw std::logic_error("tk::Stream: a single-listener stream has already been listened to");
        }
        auto listener = std::make_shared<detail::StreamListener<T>>();
        listener->onData = std::move(onData);
        listener->onError = std::move(onError);
        listener->onDone = std::move(onDone);
        core.listenedOnce = true;
        core.listeners.push_back(listener);
        if (!core.broadcast) {
            auto buffered = std::exchange(core.buffer, {});
            for (auto& e : buffered) core.enqueue(listener, std::move(e));
        } else if (core.closed) {
            core.enqueue(listener, {detail::StreamEvent<T>::Kind::done, std::nullopt, nullptr});
        }
        if (core.listeners.size() == 1 && core.onListen) {
            auto hook = core.onListen;  // a copy: the hook may clear or replace itself while it runs
            hook();
        }
        std::weak_ptr<detail::StreamCore<T>> weakCore = core_;
        return Subscription([weakCore, listener] {
            if (auto c = weakCore.lock()) c->remove(listener);
        });
    }

private:
    std::shared_ptr<detail::StreamCore<T>> core_;
};

template <typename T>
class WeakStreamController;

template <typename T>
class StreamController {
public:
    explicit StreamController(bool broadcast = false) : core_(std::make_shared<detail::StreamCore<T>>()) {
        core_->broadcast = broadcast;
    }
    static StreamController broadcast() { return StreamController(true); }
    // For the stream's own hooks: a hook holding the controller itself would keep the stream,
    // and all the hook holds, alive for good once nobody else does.
    WeakStreamController<T> weak() const { return WeakStreamController<T>(core_); }

    Stream<T> stream() const { return Stream<T>(core_); }
    bool hasListener() const { return !core_->listeners.empty(); }
    bool isClosed() const { return core_->closed; }

    // Called when the first listener arrives and when the last one leaves.
    void setOnListen(std::function<void()> fn) { core_->onListen = std::move(fn); }
    void setOnCancel(std::function<void()> fn) { core_->onCancel = std::move(fn); }

    void add(T value) {
        checkOpen();
        core_->dispatch({detail::StreamEvent<T>::Kind::data, std::move(value), nullptr});
    }
    void addError(std::exception_ptr error) {
        checkOpen();
        core_->dispatch({detail::StreamEvent<T>::Kind::error, std::nullopt, std::move(error)});
    }
    // Ends the stream: listeners get their done callback after the events already added.
    void close() {
        if (core_->closed) return;
        core_->closed = true;
        core_->dispatch({detail::StreamEvent<T>::Kind::done, std::nullopt, nullptr});
    }

private:
    friend class WeakStreamController<T>;
    explicit StreamController(std::shared_ptr<detail::StreamCore<T>> core) : core_(std::move(core)) {}
    void checkOpen() const {
        if (core_->closed) throw std::logic_error("tk::StreamController: adding to a closed stream");
    }
    std::shared_ptr<detail::StreamCore<T>> core_;
};

template <typename T>
class WeakStreamController {
public:
    explicit WeakStreamController(std::weak_ptr<detail::StreamCore<T>> core) : core_(std::move(core)) {}
    // The controller while its stream is still held somewhere.
    std::optional<StreamController<T>> lock() const {
        auto core = core_.lock();
        if (!core) return std::nullopt;
        return StreamController<T>(std::move(core));
    }

private:
    std::weak_ptr<detail::StreamCore<T>> core_;
};

}  // namespace tk
