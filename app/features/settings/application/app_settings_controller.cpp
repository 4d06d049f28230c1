/*
 * Keeps the current settings as published state and mirrors changes to the key-value store.
 * Construction loads the whole record, with plain defaults when loading throws; after that each
 * setter replaces the state through copyWith and touches just the key it changed.
 */
#include "features/settings/application/app_settings_controller.h"

#include <algorithm>

#include "core/app_log.h"

namespace tessaro {

namespace {
AppSettings loadedSettings(const KeyValueStore& store) {
    try {
        return AppSettings::load(store);
    } catch (const std::exception& e) {
        AppLog::reportUncaught(std::current_exception());
        return AppSettings{};
    }
}
}  // namespace

// The base is initialised before store_, so *store is read while the parameter still owns it; the
// move comes after.
AppSettingsController::AppSettingsController(std::shared_ptr<KeyValueStore> store)
    : tk::Notifier<AppSettings>(loadedSettings(*store)), store_(std::move(store)) {}

void AppSettingsController::setLocale(std::optional<std::string> languageTag) {
    // No tag means following the system: the key is removed, not written empty.
    if (!languageTag) {
        setState(state().copyWith({.systemLocale = true}));
        store_->remove("locale");
        return;
    }
    const std::string code = canonicalLanguageCode(*languageTag);
    setState(state().copyWith({.locale = code}));
    store_->setString("locale", code);
}

void AppSettingsController::setEngine(TranscriptionEngine engine) {
    setState(state().copyWith({.engine = engine}));
    for (const auto& n : kTranscriptionEngineNames)
        if (n.value == engine) store_->setString("engine", std::string(n.name));
}

void AppSettingsController::setDeviceShare(double share) {
    const double clamped = std::clamp(share, 0.1, 1.0);
    setState(state().copyWith({.deviceShare = clamped}));
    store_->setDouble("render.share", clamped);
}

}  // namespace tessaro
