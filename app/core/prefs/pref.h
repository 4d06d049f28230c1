// Typed preference descriptors and the published preference map.
//
// A preference is declared where it is used, as a constant descriptor:
//     inline constexpr Pref<bool> kSnap{"editor.snap", true};
// and read from the current map with PrefRead::get, which falls back to the
// default whenever the stored value is missing or of another type.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace tessaro {

// What a preference can hold: bool, 64-bit int, double, text, or a list of texts.
using PrefValue = std::variant<bool, std::int64_t, double, std::string, std::vector<std::string>>;

// Every preference, keyed without the "pref." prefix. A published map is never changed.
using PrefMap = std::shared_ptr<const std::map<std::string, PrefValue, std::less<>>>;

PrefMap emptyPrefMap();

template <class T>
concept PrefType = std::is_same_v<T, bool> || std::is_same_v<T, std::int64_t> || std::is_same_v<T, double> ||
                   std::is_same_v<T, std::string>;

namespace detail {
template <class T>
struct PrefDefault {
    using type = T;
};
template <>
struct PrefDefault<std::string> {
    using type = std::string_view;  // keeps descriptors constant expressions
};
}  // namespace detail

template <PrefType T>
struct Pref {
    using Value = T;
    std::string_view key;
    typename detail::PrefDefault<T>::type def;

    constexpr Pref(std::string_view k, typename detail::PrefDefault<T>::type d) : key(k), def(d) {}
    T defaultValue() const { return T(def); }
};

Pref(std::string_view, bool) -> Pref<bool>;
Pref(std::string_view, int) -> Pref<std::int64_t>;
Pref(std::string_view, double) -> Pref<double>;
Pref(std::string_view, const char*) -> Pref<std::string>;

struct PrefRead {
    // The value under the descriptor's key when it has the descriptor's type (an int is
    // promoted when a double is asked for; a double never becomes an int), else the default.
    template <PrefType T>
    static T get(const PrefMap& values, const Pref<T>& pref) {
        if (auto v = find<T>(values, pref.key)) return *v;
        return pref.defaultValue();
    }
    // As get, but a missing key gives nothing instead of the default.
    template <PrefType T>
    static std::optional<T> getOptional(const PrefMap& values, const Pref<T>& pref) {
        if (!values || values->find(pref.key) == values->end()) return std::nullopt;
        return get(values, pref);
    }

private:
    template <PrefType T>
    static std::optional<T> find(const PrefMap& values, std::string_view key) {
        if (!values) return std::nullopt;
        auto it = values->find(key);
        if (it == values->end()) return std::nullopt;
        if (const T* v = std::get_if<T>(&it->second)) return *v;
        if constexpr (std::is_same_v<T, double>) {
            if (const auto* i = std::get_if<std::int64_t>(&it->second)) return static_cast<double>(*i);
        }
        return std::nullopt;
    }
};

// The preferences with a reader outside their own settings rows, and the ones this
// layer's own code reads. Others are declared beside the screens that use them.
namespace prefs {
inline constexpr Pref<std::string> generalStart{"general.start", "projects"};
inline constexpr Pref<std::string> generalFormat{"general.format", "9:16"};
inline constexpr Pref<bool> generalHaptics{"general.haptics", true};
inline constexpr Pref<std::int64_t> generalAutosave{"general.autosave", 30};
inline constexpr Pref<std::int64_t> generalUndo{"general.undo", 100};
inline constexpr Pref<std::string> txLang{"tx.lang", "auto"};
inline constexpr Pref<std::string> langAi{"lang.ai", "app"};
inline constexpr Pref<std::string> lookTheme{"look.theme", "dark"};
inline constexpr Pref<double> lookTextScale{"look.textScale", 1.0};
inline constexpr Pref<bool> lookReduceMotion{"look.reduceMotion", false};
inline constexpr Pref<bool> lookReduceTransparency{"look.reduceTransparency", false};
inline constexpr Pref<bool> lookTimelineThumbs{"look.timelineThumbs", true};
inline constexpr Pref<bool> lookWaveforms{"look.waveforms", true};
inline constexpr Pref<bool> editorSnap{"editor.snap", true};
inline constexpr Pref<bool> editorRipple{"editor.ripple", false};
inline constexpr Pref<std::int64_t> editorRowH{"editor.rowH", 24};
inline constexpr Pref<bool> editorToolRail{"editor.toolRail", true};
inline constexpr Pref<std::string> renderFolder{"render.folder", ""};
inline constexpr Pref<bool> renderPhotos{"render.photos", true};
inline constexpr Pref<bool> keysSingle{"keys.single", true};
inline constexpr Pref<std::string> keysCustom{"keys.custom", ""};
inline constexpr Pref<bool> privacyLogs{"privacy.logs", true};
inline constexpr Pref<std::string> aiProvider{"ai.provider", "tessaro"};
inline constexpr Pref<std::string> genLast{"gen.last", ""};
}  // namespace prefs

// Keys written straight to the key-value store by their owners, outside the "pref." prefix;
// a reset of the preferences leaves them alone.
namespace plainKeys {
inline constexpr std::string_view locale = "locale";
inline constexpr std::string_view engine = "engine";
inline constexpr std::string_view renderShare = "render.share";
inline constexpr std::string_view renderMode = "render.mode";
inline constexpr std::string_view renderBatterySaver = "render.batterySaver";
inline constexpr std::string_view uiScale = "ui.scale";
inline constexpr std::string_view recentFiles = "desktop.recentFiles";
inline constexpr std::string_view sidebarCollapsed = "ui.sidebarCollapsed";
inline constexpr std::string_view pencilAction = "editor.pencilAction";
inline constexpr std::string_view keychainMigrated = "kc_dp_migrated_v1";
inline constexpr std::string_view userStyles = "editor.userStyles";
inline constexpr std::string_view gradientsMine = "gradients.mine";
}  // namespace plainKeys

}  // namespace tessaro
