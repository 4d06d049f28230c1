// The five settings the whole program reads, kept under plain keys of the
// key-value store (not under "pref.").
#pragma once

#include <optional>
#include <string>

#include "features/captions/data/transcription_service.h"
#include "features/export/domain/export_format.h"

namespace tessaro {

class KeyValueStore;

struct AppSettingsPatch {
    std::optional<std::string> locale{};  // a language code; missing keeps the current one
    bool systemLocale = false;            // true: follow the system language whatever `locale` says
    std::optional<TranscriptionEngine> engine{};
    std::optional<double> deviceShare{};
};

struct AppSettings {
    std::optional<std::string> locale{};  // none: the system language
    TranscriptionEngine engine = TranscriptionEngine::hybrid;
    double deviceShare = 0.5;
    RenderMode renderMode = RenderMode::automatic;
    bool batterySaver = true;

    AppSettings copyWith(const AppSettingsPatch& p) const;
    bool operator==(const AppSettings&) const = default;

    // Reads the stored entries; a value of another type under one of the keys throws
    // tk::FormatError (the caller keeps the defaults).
    static AppSettings load(const KeyValueStore& store);
};

// "fr-CA" → "fr"; the toolkit's deprecated codes mapped to today's ("iw" → "he").
std::string canonicalLanguageCode(const std::string& tag);

}  // namespace tessaro
