#pragma once

#include "toolkit/state/listenable.h"

#include <concepts>
#include <functional>
#include <utility>

namespace tk {

// Holds one immutable state. A new state replaces it; listeners hear of it only when it differs
// (by ==, which for shared_ptr<const X> states means "another object").
template <typename T>
class Notifier : public ChangeNotifier {
public:
    using State = T;

    explicit Notifier(T initial) : state_(std::move(initial)) {}
    ~Notifier() override = default;

    const T& state() const { return state_; }

    void setState(T next) {
        if (!updateShouldNotify(state_, next)) return;
        T previous = std::exchange(state_, std::move(next));
        changes_.notify(previous, state_);
        notifyListeners();
    }

    // `fn(previous, next)` on every change; with fireImmediately, first `fn(state, state)` now.
    Subscription listen(std::function<void(const T&, const T&)> fn, bool fireImmediately = false) {
        if (fireImmediately) fn(state_, state_);
        return changes_.add(std::move(fn));
    }

protected:
    virtual bool updateShouldNotify(const T& previous, const T& next) const {
        if constexpr (std::equality_comparable<T>) {
            return !(previous == next);
        } else {
            return true;
        }
    }

private:
    T state_;
    detail::ListenerList<const T&, const T&> changes_;
};

}  // namespace tk
