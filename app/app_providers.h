// Application-wide providers that belong to no one feature.
#pragma once

#include "features/captions/application/transcription_language.h"
#include "features/captions/data/device_transcription_service.h"
#include "features/captions/data/server_transcription_service.h"
#include "features/captions/data/transcription_service.h"
#include "features/engine/data/media_engine.h"
#include "features/settings/application/app_settings_controller.h"
#include "toolkit/state/provider.h"

#include <map>
#include <memory>
#include <string>

namespace tessaro {

// --- Media engine ---------------------------------------------------------

// The one engine client of the run.
inline const tk::Provider<std::shared_ptr<MediaEngine>> mediaEngineProvider{
    [](tk::Ref&) -> std::shared_ptr<MediaEngine> { return createMediaEngine(); }};


// --- Analysis caches of the editor ----------------------------------------

// Loudness envelopes by media source id: filled by the automatic edit when it
// analyses a source, read by the editor's cut re-planning. In memory only,
// empty at every start.
using LoudnessCache = std::map<std::string, LoudnessEnvelope>;
inline const tk::Provider<std::shared_ptr<LoudnessCache>> loudnessCacheProvider{
    [](tk::Ref&) { return std::make_shared<LoudnessCache>(); }};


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
