// The program-wide settings record and its writes to the key-value store.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/prefs/key_value_store.h"
#include "features/settings/domain/app_settings.h"
#include "toolkit/state/notifier.h"
#include "toolkit/state/provider.h"

namespace tessaro {

class AppSettingsController : public tk::Notifier<AppSettings> {
public:
    // Loads the stored settings now; an entry of the wrong type leaves every default and is logged.
    explicit AppSettingsController(std::shared_ptr<KeyValueStore> store = KeyValueStore::shared());

    // Each publishes first and writes second; a store failure throws after publishing.
    void setLocale(std::optional<std::string> languageTag);
    void setEngine(TranscriptionEngine engine);
    void setDeviceShare(double share);

private:
    std::shared_ptr<KeyValueStore> store_;
};

inline const tk::NotifierProvider<AppSettingsController> appSettingsProvider{
    [](tk::Ref&) { return std::make_shared<AppSettingsController>(); }};

}  // namespace tessaro
