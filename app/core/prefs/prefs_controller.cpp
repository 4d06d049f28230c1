/*
 * Keeps the published preference map and the key-value store in step. A change copies the current
 * map, publishes the copy and then queues the store write, so readers see the new value before it
 * reaches the disk. Loading runs the other way: stored entries with the prefix are merged beneath
 * whatever is already published. Loading happens at most once, and a reset counts as having
 * loaded.
 */
#include "core/prefs/prefs_controller.h"

#include <map>

#include "core/app_log.h"

namespace tessaro {

namespace {
using MutableMap = std::map<std::string, PrefValue, std::less<>>;
}

PrefsController::PrefsController(std::shared_ptr<KeyValueStore> store)
    : tk::Notifier<PrefMap>(emptyPrefMap()), store_(std::move(store)) {
    loadTask_ = tk::Scheduler::current().microtask([this] { load(); });
}

void PrefsController::load() {
    if (loaded_) return;
    loaded_ = true;
    MutableMap merged;
    for (const std::string& key : store_->keys()) {
        // "pref.editor.snap" is published as "editor.snap"; "ui.scale" is passed over, and so is a
        // bare "pref.", which would leave an empty name.
        if (key.size() <= kPrefPrefix.size() || key.compare(0, kPrefPrefix.size(), kPrefPrefix) != 0) continue;
        if (auto v = store_->get(key)) merged[key.substr(kPrefPrefix.size())] = std::move(*v);
    }
    // Copied last so that a value set before loading overwrites the stored one.
    for (const auto& [key, value] : *state()) merged[key] = value;
    setState(std::make_shared<const MutableMap>(std::move(merged)));
}

void PrefsController::setValue(std::string_view key, PrefValue value) {
    auto next = std::make_shared<MutableMap>(*state());
    (*next)[std::string(key)] = value;
    setState(std::move(next));

    // Off the UI thread and coalesced: a toggle never waits for a synced file.
    const std::string storeKey = std::string(kPrefPrefix) + std::string(key);
    if (auto* list = std::get_if<std::vector<std::string>>(&value)) {
        store_->setSoon(storeKey, PrefValue(Json(*list).dump()));
    } else {
        store_->setSoon(storeKey, value);
    }
}

void PrefsController::resetAll() {
    // One write for all of them, off the UI thread.
    std::vector<std::string> stored;
    for (const std::string& key : store_->keys()) {
        if (key.compare(0, kPrefPrefix.size(), kPrefPrefix) == 0) stored.push_back(key);
    }
    store_->removeSoon(stored);
    // A reset during loading must not let the stored values come back afterwards.
    loaded_ = true;
    loadTask_.cancel();
    setState(emptyPrefMap());
}

static std::function<void()>& prefsControllerWriteNotice() {
    static std::function<void()> notice;
    return notice;
}

void setPrefWriteFailureNotice(std::function<void()> notice) { prefsControllerWriteNotice() = std::move(notice); }

void reportPrefWriteFailure(std::string_view key, std::string_view reason) {
    AppLog::write("prefs: could not save " + std::string(key) + ": " + std::string(reason));
    static bool noticed = false;
    // The flag stays false while no notice is installed, so an early failure does not use up the
    // only one.
    if (noticed || !prefsControllerWriteNotice()) return;
    noticed = true;
    prefsControllerWriteNotice()();
}

}  // namespace tessaro
