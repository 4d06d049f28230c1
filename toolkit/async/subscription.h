#pragma once

#include <functional>
#include <utility>

namespace tk {

// Ends a registration (listener, stream listener, watch) when cancelled or destroyed,
// so a listener never outlives the object that owns its subscription.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, {})) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            cancel();
            cancel_ = std::exchange(other.cancel_, {});
        }
        return *this;
    }
    ~Subscription() { cancel(); }

    void cancel() {
        if (auto fn = std::exchange(cancel_, {})) fn();
    }
    bool active() const { return static_cast<bool>(cancel_); }
    // Keeps the registration for the life of the source; the caller gives up the right to end it.
    void release() { cancel_ = {}; }

private:
    std::function<void()> cancel_;
};

}  // namespace tk
