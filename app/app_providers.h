// Application-wide providers that belong to no one feature: the transcription service the
// settings choose. The engine client and its analysis caches are the engine's own
// (features/engine/data/engine_providers.h), included here for the callers that read both.
#pragma once

#include "features/captions/application/transcription_language.h"
#include "features/captions/data/device_transcription_service.h"
#include "features/captions/data/server_transcription_service.h"
#include "features/captions/data/transcription_service.h"
#include "features/engine/data/engine_providers.h"
#include "features/settings/application/app_settings_controller.h"
#include "toolkit/state/provider.h"

#include <memory>
#include <string>

namespace tessaro {

// --- Services chosen by settings ------------------------------------------

// The engine setting alone, so that other settings do not replace the service.
inline const tk::Provider<TranscriptionEngine> transcriptionEngineProvider{
    [](tk::Ref& ref) { return ref.watch(appSettingsProvider).engine; }};

// The transcription service in force: a new device and server pair whenever the engine
// setting changes; the hybrid asks the media engine for the device status at each call.
inline const tk::Provider<TranscriptionServicePtr> transcriptionServiceProvider{
    [](tk::Ref& ref) -> TranscriptionServicePtr {
        const TranscriptionEngine engine = ref.watch(transcriptionEngineProvider);
        auto engineClient = ref.read(mediaEngineProvider);
        DeviceStatusFn status = [engineClient]() { return engineClient->deviceStatus(); };
        // The spoken language is read at each call, so a new choice needs no new service.
        tk::ProviderContainer* container = &ref.container();
        DeviceTranscriptionService::LanguageFn language = [container] { return currentSpokenLanguage(*container); };
        return transcriptionServiceFor(engine, std::make_shared<DeviceTranscriptionService>(std::move(language)),
                                       ServerTranscriptionService::fromEnvironment(), std::move(status));
    }};

}  // namespace tessaro
