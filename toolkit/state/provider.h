#pragma once

// Providers: values and notifiers created once per container, on first read, and shared by
// everything that reads them. Descriptors are declared once, globally:
//
//   inline const tk::Provider<Settings> settingsProvider{[](tk::Ref&) { return Settings{}; }};
//   inline const tk::NotifierProvider<ClockNotifier> clockProvider{
//       [](tk::Ref& ref) { return std::make_shared<ClockNotifier>(ref.watch(settingsProvider)); }};
//   inline const tk::ProviderFamily<Thumb, std::string> thumbProvider{
//       [](tk::Ref&, const std::string& id) { return Thumb{id}; }, {.autoDispose = true}};
//
//   tk::ProviderContainer c;                       // or c({clockProvider.overrideWith(...)})
//   c.read(clockProvider); c.notifier(clockProvider).tick();
//   auto sub = c.listen(thumbProvider("a"), [](const Thumb& prev, const Thumb& next) {...});

#include "toolkit/async/scheduler.h"
#include "toolkit/async/subscription.h"
#include "toolkit/state/listenable.h"

#include <QtGlobal>
#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

namespace tk {

class ProviderContainer;
class Ref;

struct ProviderOptions {
    // Dispose the provider's value once nothing listens to or watches it any more.
    bool autoDispose = false;
};

namespace detail {

struct KeyBase {
    virtual ~KeyBase() = default;
    virtual bool less(const KeyBase& other) const = 0;
    virtual const std::type_info& type() const = 0;
};

template <typename K>
struct KeyBox final : KeyBase {
    explicit KeyBox(K k) : key(std::move(k)) {}
    bool less(const KeyBase& other) const override {
        return key < static_cast<const KeyBox<K>&>(other).key;
    }
    const std::type_info& type() const override { return typeid(K); }
    K key;
};

// Which provider: the descriptor (or family) and, for a family member, its key.
struct ProviderId {
    const void* base = nullptr;
    std::shared_ptr<const KeyBase> key;

    bool operator<(const ProviderId& o) const {
        if (base != o.base) return std::less<const void*>()(base, o.base);
        if (!key || !o.key) return !key && o.key;
        if (key->type() != o.key->type()) return key->type().before(o.key->type());
        return key->less(*o.key);
    }
};

// A provider that makes a plain value.
template <typename T>
struct ValueKind {
    using State = T;
    using Made = T;
    static constexpr bool isNotifier = false;
    static const State& stateOf(const Made& m) { return m; }
};

// A provider that makes a notifier; its state is what readers see.
template <typename N>
struct NotifierKind {
    using State = typename N::State;
    using Made = std::shared_ptr<N>;
    static constexpr bool isNotifier = true;
    static const State& stateOf(const Made& m) { return m->state(); }
};

template <typename Kind>
using Factory = std::function<typename Kind::Made(Ref&)>;

template <typename Kind>
struct ProviderDef {
    ProviderId id;
    Factory<Kind> factory;
    ProviderOptions options;
    // For family members: turns a family-wide override into this member's factory.
    const void* family = nullptr;
    std::function<Factory<Kind>(const std::shared_ptr<const void>&)> bindFamilyOverride;
};

}  // namespace detail

// Replaces a provider's (or a whole family's) factory in one container; made by overrideWith.
struct ProviderOverride {
    detail::ProviderId id;
    bool wholeFamily = false;
    std::shared_ptr<const void> factory;  // Factory<Kind>, or the family's keyed factory
};

template <typename Kind>
class BasicProvider {
public:
    using State = typename Kind::State;
    using Made = typename Kind::Made;
    using FactoryFn = detail::Factory<Kind>;

    BasicProvider(FactoryFn factory, ProviderOptions options = {})
        : def_(std::make_shared<detail::ProviderDef<Kind>>()) {
        auto def = std::const_pointer_cast<detail::ProviderDef<Kind>>(def_);
        def->id.base = def.get();
        def->factory = std::move(factory);
        def->options = options;
    }
    explicit BasicProvider(std::shared_ptr<const detail::ProviderDef<Kind>> def) : def_(std::move(def)) {}

    ProviderOverride overrideWith(FactoryFn factory) const {
        return {def_->id, false, std::make_shared<const FactoryFn>(std::move(factory))};
    }
    ProviderOverride overrideWithValue(Made value) const
        requires std::copy_constructible<Made>
    {
        return overrideWith([value](Ref&) { return value; });
    }

    const detail::ProviderDef<Kind>& def() const { return *def_; }
    const std::shared_ptr<const detail::ProviderDef<Kind>>& defPtr() const { return def_; }

private:
    std::shared_ptr<const detail::ProviderDef<Kind>> def_;
};

template <typename T>
using Provider = BasicProvider<detail::ValueKind<T>>;
template <typename N>
using NotifierProvider = BasicProvider<detail::NotifierKind<N>>;

// Providers made on demand per key; `family(key)` names the member for that key.
template <typename Kind, typename Key>
class BasicFamily {
public:
    using Made = typename Kind::Made;
    using KeyedFactory = std::function<Made(Ref&, const Key&)>;

    BasicFamily(KeyedFactory factory, ProviderOptions options = {})
        : impl_(std::make_shared<Impl>(Impl{std::move(factory), options})) {}

    BasicProvider<Kind> operator()(Key key) const {
        auto def = std::make_shared<detail::ProviderDef<Kind>>();
        def->id.base = impl_.get();
        def->id.key = std::make_shared<const detail::KeyBox<Key>>(key);
        def->factory = [impl = impl_, key](Ref& ref) { return impl->factory(ref, key); };
        def->options = impl_->options;
        def->family = impl_.get();
        def->bindFamilyOverride = [key](const std::shared_ptr<const void>& f) {
            auto keyed = std::static_pointer_cast<const KeyedFactory>(f);
            return detail::Factory<Kind>([keyed, key](Ref& ref) { return (*keyed)(ref, key); });
        };
        return BasicProvider<Kind>(std::move(def));
    }

    // Overrides every member of the family.
    ProviderOverride overrideWith(KeyedFactory factory) const {
        return {detail::ProviderId{impl_.get(), nullptr}, true,
                std::make_shared<const KeyedFactory>(std::move(factory))};
    }

private:
    struct Impl {
        KeyedFactory factory;
        ProviderOptions options;
    };
    std::shared_ptr<const Impl> impl_;
};

template <typename T, typename Key>
using ProviderFamily = BasicFamily<detail::ValueKind<T>, Key>;
template <typename N, typename Key>
using NotifierProviderFamily = BasicFamily<detail::NotifierKind<N>, Key>;

namespace detail {
class ElementBase;
}

// Handed to a factory: reads other providers and ties this provider's life to them. A notifier may
// keep it and read providers later; it stays valid as long as the provider's value lives.
class Ref {
public:
    // Reads `p` and rebuilds this provider whenever `p` changes. Only while the factory runs.
    template <typename Kind>
    const typename Kind::State& watch(const BasicProvider<Kind>& p);
    template <typename Kind>
    const typename Kind::State& read(const BasicProvider<Kind>& p);
    template <typename N>
    N& notifier(const NotifierProvider<N>& p);
    // `fn(previous, next)` on changes of `p`, until this provider is rebuilt or disposed.
    template <typename Kind>
    void listen(const BasicProvider<Kind>& p,
                std::function<void(const typename Kind::State&, const typename Kind::State&)> fn);
    // Runs when this value is thrown away (rebuilt or disposed), newest first.
    void onDispose(std::function<void()> fn);
    ProviderContainer& container();

    explicit Ref(detail::ElementBase* e) : element_(e) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;

private:
    detail::ElementBase* element_;
};

namespace detail {

class ElementBase {
public:
    virtual ~ElementBase() = default;
    virtual void rebuild() = 0;
    virtual bool built() const = 0;
    // Runs disposers and drops the value; the element can be built again later.
    void disposeValue();

    ProviderContainer* container = nullptr;
    ProviderId id;
    bool autoDispose = false;
    bool building = false;
    int listeners = 0;  // outside listeners plus watching providers
    std::uint64_t builtOrder = 0;
    std::vector<std::function<void()>> disposers;
    std::vector<Subscription> dependencies;
    ListenerList<> changed;  // after each change of the state
    Ref ref{this};

protected:
    virtual void dropValue() = 0;
};

}  // namespace detail

inline void Ref::onDispose(std::function<void()> fn) { element_->disposers.push_back(std::move(fn)); }
inline ProviderContainer& Ref::container() { return *element_->container; }

namespace detail {

template <typename Kind>
class ProviderElement final : public ElementBase {
public:
    using State = typename Kind::State;
    using Made = typename Kind::Made;

    explicit ProviderElement(Factory<Kind> f) : factory_(std::move(f)) {}
    ~ProviderElement() override { disposeValue(); }

    bool built() const override { return made_.has_value(); }
    const State& state() const { return Kind::stateOf(*made_); }
    const Made& made() const { return *made_; }

    void build() {
        if (building) throw std::logic_error("tk::ProviderContainer: a provider depends on itself");
        building = true;
        try {
            made_.emplace(factory_(ref));
        } catch (...) {
            building = false;
            auto deps = std::move(dependencies);  // may run other elements' release code
            throw;
        }
        building = false;
        if constexpr (Kind::isNotifier) {
            notifierSub_ = (*made_)->listen([this](const State& prev, const State& next) {
                changes.notify(prev, next);
                changed.notify();
            });
        }
    }

    void rebuild() override {
        if (!made_) return;
        std::optional<Made> previous = std::move(made_);
        made_.reset();
        notifierSub_.cancel();
        runDisposers();
        try {
            build();
        } catch (const std::exception& e) {
            // A failing rebuild must not unwind through the notifier that changed: the value stays
            // unbuilt and the next read builds it again (and throws to that reader).
            qWarning("tk::ProviderContainer: rebuilding a provider failed: %s", e.what());
            return;
        } catch (...) {
            qWarning("tk::ProviderContainer: rebuilding a provider failed");
            return;
        }
        const State& prev = Kind::stateOf(*previous);
        if (differs(prev, state())) {
            changes.notify(prev, state());
            changed.notify();
        }
    }

    ListenerList<const State&, const State&> changes;

private:
    static bool differs(const State& a, const State& b) {
        if constexpr (std::equality_comparable<State>) {
            return !(a == b);
        } else {
            return true;
        }
    }
    void runDisposers() {
        auto deps = std::move(dependencies);
        dependencies.clear();
        deps.clear();
        auto fns = std::move(disposers);
        disposers.clear();
        for (auto it = fns.rbegin(); it != fns.rend(); ++it) (*it)();
    }
    void dropValue() override {
        notifierSub_.cancel();
        runDisposers();
        made_.reset();
    }

    Factory<Kind> factory_;
    std::optional<Made> made_;
    Subscription notifierSub_;
};

inline void ElementBase::disposeValue() {
    if (built()) dropValue();
}

}  // namespace detail

// Holds the live values of providers. One per program (and one per test); not thread-safe:
// use it from the UI thread.
class ProviderContainer {
public:
    explicit ProviderContainer(std::vector<ProviderOverride> overrides = {});
    ~ProviderContainer();
    ProviderContainer(const ProviderContainer&) = delete;
    ProviderContainer& operator=(const ProviderContainer&) = delete;

    template <typename Kind>
    const typename Kind::State& read(const BasicProvider<Kind>& p) {
        return element(p).state();
    }
    template <typename N>
    N& notifier(const NotifierProvider<N>& p) {
        return *element(p).made();
    }

    // `fn(previous, next)` after each change; with fireImmediately, `fn(state, state)` now.
    template <typename Kind>
    Subscription listen(const BasicProvider<Kind>& p,
                        std::function<void(const typename Kind::State&, const typename Kind::State&)> fn,
                        bool fireImmediately = false) {
        auto& e = element(p);
        if (fireImmediately) fn(e.state(), e.state());
        return e.changes.add(std::move(fn), retain(e));
    }

    // `fn(state)` now and after each change: keeps a view in step with the provider.
    template <typename Kind>
    Subscription watch(const BasicProvider<Kind>& p, std::function<void(const typename Kind::State&)> fn) {
        return listen<Kind>(
            p, [fn = std::move(fn)](const typename Kind::State&, const typename Kind::State& next) { fn(next); },
            true);
    }

    // `fn(part)` now and whenever the part of the state that `selector` picks changes (by ==):
    // a view that shows one field is not woken by changes of the others.
    template <typename Kind, typename Selector>
    Subscription select(const BasicProvider<Kind>& p, Selector selector,
                        std::function<void(const std::invoke_result_t<Selector, const typename Kind::State&>&)> fn) {
        using Part = std::decay_t<std::invoke_result_t<Selector, const typename Kind::State&>>;
        auto last = std::make_shared<Part>(selector(read(p)));
        fn(*last);
        return listen<Kind>(p, [last, selector = std::move(selector), fn = std::move(fn)](
                                   const typename Kind::State&, const typename Kind::State& next) {
            Part part = selector(next);
            if (part == *last) return;
            *last = std::move(part);
            fn(*last);
        });
    }

    // Throws the value away and builds it again now if it exists (listeners hear of a change).
    template <typename Kind>
    void invalidate(const BasicProvider<Kind>& p) {
        auto it = elements_.find(p.def().id);
        if (it != elements_.end()) it->second->rebuild();
    }

    template <typename Kind>
    bool exists(const BasicProvider<Kind>& p) const {
        auto it = elements_.find(p.def().id);
        return it != elements_.end() && it->second->built();
    }

private:
    friend class Ref;

    template <typename Kind>
    detail::ProviderElement<Kind>& element(const BasicProvider<Kind>& p) {
        const auto& def = p.def();
        auto it = elements_.find(def.id);
        if (it == elements_.end()) {
            auto e = std::make_unique<detail::ProviderElement<Kind>>(factoryFor(def));
            e->container = this;
            e->id = def.id;
            e->autoDispose = def.options.autoDispose;
            it = elements_.emplace(def.id, std::move(e)).first;
        }
        auto& e = static_cast<detail::ProviderElement<Kind>&>(*it->second);
        if (!e.built()) {
            try {
                e.build();
            } catch (...) {
                if (!e.building && e.listeners == 0) elements_.erase(def.id);
                throw;
            }
            e.builtOrder = ++buildCounter_;
            if (e.autoDispose && e.listeners == 0) scheduleDisposeCheck(e.id);
        }
        return e;
    }

    template <typename Kind>
    detail::Factory<Kind> factoryFor(const detail::ProviderDef<Kind>& def) const {
        for (const auto& o : overrides_) {
            if (!o.wholeFamily && !(o.id < def.id) && !(def.id < o.id)) {
                return *std::static_pointer_cast<const detail::Factory<Kind>>(o.factory);
            }
        }
        if (def.family) {
            for (const auto& o : overrides_) {
                if (o.wholeFamily && o.id.base == def.family) return def.bindFamilyOverride(o.factory);
            }
        }
        return def.factory;
    }

    // Counts a listener on `e`; the returned function gives it back.
    std::function<void()> retain(detail::ElementBase& e);
    void release(const detail::ProviderId& id);
    void scheduleDisposeCheck(const detail::ProviderId& id);

    std::vector<ProviderOverride> overrides_;
    std::map<detail::ProviderId, std::unique_ptr<detail::ElementBase>> elements_;
    std::uint64_t buildCounter_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

template <typename Kind>
const typename Kind::State& Ref::watch(const BasicProvider<Kind>& p) {
    if (!element_->building) throw std::logic_error("tk::Ref::watch: only while the provider is being built");
    auto& c = *element_->container;
    auto& dep = c.element(p);
    auto* self = element_;
    element_->dependencies.push_back(dep.changed.add([self] { self->rebuild(); }, c.retain(dep)));
    return dep.state();
}

template <typename Kind>
const typename Kind::State& Ref::read(const BasicProvider<Kind>& p) {
    return element_->container->read(p);
}

template <typename N>
N& Ref::notifier(const NotifierProvider<N>& p) {
    return element_->container->notifier(p);
}

template <typename Kind>
void Ref::listen(const BasicProvider<Kind>& p,
                 std::function<void(const typename Kind::State&, const typename Kind::State&)> fn) {
    element_->dependencies.push_back(element_->container->listen(p, std::move(fn)));
}

}  // namespace tk
