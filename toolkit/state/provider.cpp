#include "toolkit/state/provider.h"

#include <algorithm>

namespace tk {

ProviderContainer::ProviderContainer(std::vector<ProviderOverride> overrides)
    : overrides_(std::move(overrides)) {}

ProviderContainer::~ProviderContainer() {
    *alive_ = false;
    // Newest first, so a provider is disposed before the ones it was built from.
    std::vector<detail::ElementBase*> order;
    for (auto& [id, e] : elements_) order.push_back(e.get());
    std::sort(order.begin(), order.end(),
              [](auto* a, auto* b) { return a->builtOrder > b->builtOrder; });
    for (auto* e : order) e->disposeValue();
    elements_.clear();
}

std::function<void()> ProviderContainer::retain(detail::ElementBase& e) {
    ++e.listeners;
    return [this, alive = std::weak_ptr<bool>(alive_), id = e.id] {
        auto a = alive.lock();
        if (a && *a) release(id);
    };
}

void ProviderContainer::release(const detail::ProviderId& id) {
    auto it = elements_.find(id);
    if (it == elements_.end()) return;
    auto& e = *it->second;
    if (--e.listeners == 0 && e.autoDispose) scheduleDisposeCheck(id);
}

void ProviderContainer::scheduleDisposeCheck(const detail::ProviderId& id) {
    // Later, not now: the last listener often goes while the provider is still notifying,
    // and a new listener in the same turn should find the same value.
    Scheduler::current().microtask([this, alive = std::weak_ptr<bool>(alive_), id] {
        auto a = alive.lock();
        if (!a || !*a) return;
        auto it = elements_.find(id);
        if (it == elements_.end() || it->second->listeners > 0 || it->second->building) return;
        auto element = std::move(it->second);
        elements_.erase(it);
        element->disposeValue();
    });
}

}  // namespace tk
