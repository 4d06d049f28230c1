// The user's preferences in memory, published as one immutable map, and their
// persistence under "pref." + key in the key-value store.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/prefs/key_value_store.h"
#include "core/prefs/pref.h"
#include "toolkit/async/scheduler.h"
#include "toolkit/state/notifier.h"
#include "toolkit/state/provider.h"

namespace tessaro {

inline constexpr std::string_view kPrefPrefix = "pref.";

class PrefsController : public tk::Notifier<PrefMap> {
public:
    // Starts with the empty map (every read gives its default) and loads the stored
    // preferences in a microtask; values set before that keep winning over stored ones.
    explicit PrefsController(std::shared_ptr<KeyValueStore> store = KeyValueStore::shared());

    // True once the stored preferences have been merged in.
    bool loaded() const { return loaded_; }

    // Publishes the new map at once, then stores the value: bool, int, double and text as
    // themselves, any other value as its JSON text. The file is written off the UI thread,
    // several quick changes in one write; a write that fails is reported through
    // reportPrefWriteFailure (a log line and a notice), the published value stays.
    template <PrefType T>
    void set(const Pref<T>& pref, std::type_identity_t<T> value) {
        setValue(pref.key, PrefValue(std::move(value)));
    }
    void setValue(std::string_view key, PrefValue value);
    // The same as set; kept for values that change on every pointer move.
    template <PrefType T>
    void setSoon(const Pref<T>& pref, std::type_identity_t<T> value) {
        setValue(pref.key, PrefValue(std::move(value)));
    }

    // Removes every stored "pref." entry (also ones no descriptor declares) in one write off
    // the UI thread, then publishes the empty map; plain keys stay.
    void resetAll();

    template <PrefType T>
    T get(const Pref<T>& pref) const {
        return PrefRead::get(state(), pref);
    }

private:
    void load();

    std::shared_ptr<KeyValueStore> store_;
    bool loaded_ = false;
    tk::ScopedTask loadTask_;
};

inline const tk::NotifierProvider<PrefsController> prefsProvider{
    [](tk::Ref&) { return std::make_shared<PrefsController>(); }};

// Keeps `fn` in step with one typed preference: called now and whenever that value changes,
// not when other preferences do.
template <PrefType T>
tk::Subscription watchPref(tk::ProviderContainer& container, const Pref<T>& pref, std::function<void(const T&)> fn) {
    return container.select(
        prefsProvider, [pref](const PrefMap& values) { return PrefRead::get(values, pref); }, std::move(fn));
}

template <PrefType T>
T readPref(tk::ProviderContainer& container, const Pref<T>& pref) {
    return PrefRead::get(container.read(prefsProvider), pref);
}

// A preference that could not be written: one log line each time, and the notice (a toast
// the screens install) once per run, so a lost setting does not pass for a saved one.
void reportPrefWriteFailure(std::string_view key, std::string_view reason);
void setPrefWriteFailureNotice(std::function<void()> notice);

// For sliders: published at once, written off the UI thread, last value winning.
template <PrefType T>
void setPrefSoon(tk::ProviderContainer& container, const Pref<T>& pref, std::type_identity_t<T> value) {
    try {
        container.notifier(prefsProvider).setSoon(pref, std::move(value));
    } catch (const std::exception& e) {
        reportPrefWriteFailure(pref.key, e.what());
    }
}

// For the settings rows: the new value is published at once; a failed write is reported, not
// thrown into the widget that changed it.
template <PrefType T>
void setPref(tk::ProviderContainer& container, const Pref<T>& pref, std::type_identity_t<T> value) {
    try {
        container.notifier(prefsProvider).set(pref, std::move(value));
    } catch (const std::exception& e) {
        reportPrefWriteFailure(pref.key, e.what());
    }
}

}  // namespace tessaro
