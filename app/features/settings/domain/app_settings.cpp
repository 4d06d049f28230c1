/*
 * Builds an AppSettings value from the key-value store, derives changed copies of one, and cuts
 * language tags down to a bare code. Loading starts from the struct's defaults and overwrites a
 * field when its entry is present, so an empty store yields the defaults. Nothing here writes to
 * the store.
 */
#include "features/settings/domain/app_settings.h"

#include <algorithm>
#include <cctype>

#include "core/prefs/key_value_store.h"
#include "model/json.h"

namespace tessaro {

AppSettings AppSettings::copyWith(const AppSettingsPatch& p) const {
    AppSettings next = *this;
    // Tested before `locale`, because an empty `locale` in the patch already means "keep" and so
    // cannot ask for a reset.
    if (p.systemLocale) {
        next.locale.reset();
    } else if (p.locale) {
        next.locale = p.locale;
    }
    if (p.engine) next.engine = *p.engine;
    if (p.deviceShare) next.deviceShare = *p.deviceShare;
    return next;
}

namespace {

// A present entry of another type makes the typed read fail, as the store's own typed
// reads do on the other platforms; a missing entry is just absent.
template <typename T>
std::optional<T> typedEntry(const KeyValueStore& store, std::string_view key,
                            std::optional<T> (KeyValueStore::*getter)(std::string_view) const) {
    if (!store.contains(key)) return std::nullopt;
    auto v = (store.*getter)(key);
    if (!v) throw FormatError("settings: \"" + std::string(key) + "\" holds another type");
    return v;
}

}  // namespace

AppSettings AppSettings::load(const KeyValueStore& store) {
    AppSettings s;
    if (auto locale = typedEntry(store, "locale", &KeyValueStore::getString)) s.locale = *locale;
    if (auto engine = typedEntry(store, "engine", &KeyValueStore::getString)) {
        // A stored name that matches no known engine ends as hybrid.
        s.engine = TranscriptionEngine::hybrid;
        for (const auto& n : kTranscriptionEngineNames)
            if (n.name == *engine) s.engine = n.value;
    }
    if (auto share = typedEntry(store, "render.share", &KeyValueStore::getDouble)) s.deviceShare = *share;
    if (auto mode = typedEntry(store, "render.mode", &KeyValueStore::getString)) {
        for (RenderMode m : {RenderMode::automatic, RenderMode::device, RenderMode::server})
            if (renderModeName(m) == *mode) s.renderMode = m;
    }
    if (auto saver = typedEntry(store, "render.batterySaver", &KeyValueStore::getBool)) s.batterySaver = *saver;
    return s;
}

std::string canonicalLanguageCode(const std::string& tag) {
    // find() gives npos, the largest size, for a missing separator, so min() picks the earlier one
    // or the whole tag: "zh_Hant-TW" is cut at 2 and gives "zh".
    std::string lang = tag.substr(0, std::min(tag.find('-'), tag.find('_')));
    std::transform(lang.begin(), lang.end(), lang.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lang == "iw") return "he";
    if (lang == "in") return "id";
    if (lang == "ji") return "yi";
    if (lang == "jw") return "jv";
    if (lang == "mo") return "ro";
    return lang;
}

}  // namespace tessaro
