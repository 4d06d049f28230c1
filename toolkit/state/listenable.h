#pragma once

#include "toolkit/async/subscription.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace tk {

namespace detail {

// Listeners that may subscribe, unsubscribe or destroy their source while being told of a change:
// each notification works on a snapshot, and a listener removed meanwhile is skipped.
template <typename... Args>
class ListenerList {
public:
    Subscription add(std::function<void(Args...)> fn, std::function<void()> onCancel = {}) {
        auto entry = std::make_shared<Entry>(Entry{std::move(fn), true});
        impl_->entries.push_back(entry);
        std::weak_ptr<Impl> weak = impl_;
        return Subscription([weak, entry, onCancel = std::move(onCancel)] {
            entry->alive = false;
            if (auto impl = weak.lock()) {
                auto& v = impl->entries;
                v.erase(std::remove(v.begin(), v.end(), entry), v.end());
            }
            if (onCancel) onCancel();
        });
    }

    void notify(Args... args) const {
        const auto keep = impl_;  // the source may be destroyed by a listener
        const auto snapshot = keep->entries;
        for (const auto& e : snapshot) {
            if (e->alive) e->fn(args...);
        }
    }

    std::size_t size() const { return impl_->entries.size(); }

private:
    struct Entry {
        std::function<void(Args...)> fn;
        bool alive;
    };
    struct Impl {
        std::vector<std::shared_ptr<Entry>> entries;
    };
    std::shared_ptr<Impl> impl_ = std::make_shared<Impl>();
};

}  // namespace detail

// Something that tells its listeners "I changed".
class Listenable {
public:
    virtual ~Listenable() = default;
    virtual Subscription addListener(std::function<void()> fn) = 0;
};

class ChangeNotifier : public Listenable {
public:
    ChangeNotifier() = default;
    ChangeNotifier(const ChangeNotifier&) = delete;
    ChangeNotifier& operator=(const ChangeNotifier&) = delete;

    Subscription addListener(std::function<void()> fn) override { return listeners_.add(std::move(fn)); }
    bool hasListeners() const { return listeners_.size() > 0; }
    void notifyListeners() const { listeners_.notify(); }

private:
    detail::ListenerList<> listeners_;
};

}  // namespace tk
