// Where sound media live on disk: the built-in sound effects, copied from the program's
// assets into <application support>/sfx, and the sound-library downloads in
// <application support>/sound-library. Projects refer to them as "sfx:<id>" and "lib:<id>".
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_dirs.h"
#include "toolkit/async/future.h"

namespace tessaro {

// The built-in effects, in list order; each is shipped as the asset "sfx/<id>.m4a".
inline constexpr std::array<std::string_view, 24> kBuiltinSfxIds = {
    "whoosh",      "whoosh_fast", "whoosh_reverse", "swoosh_scroll", "swipe",    "zip",
    "glitch",      "riser",       "riser_short",    "pop",           "bubble",   "text_appear",
    "typing",      "click",       "tap_soft",       "notification",  "bling",    "ding",
    "sparkle",     "shutter",     "impact",         "boom",          "hit",      "heartbeat"};

class MediaPaths {
public:
    // Sets both folders at once (creating them), then copies every built-in effect that is
    // missing or empty in the effects folder from `assetDir`, on a worker thread. Each copy
    // goes to a temporary name first, so a cut-short copy never looks complete. A failure
    // stops the copying quietly; the rest is copied at a later start.
    static void init(const std::filesystem::path& supportDir = AppDirs::support(),
                     std::optional<std::filesystem::path> assetDir = std::nullopt);

    // Completes (with true when every effect is in place) once the copying of the latest
    // init has ended. Pending until init is called.
    static tk::Future<bool> ready();

    // "sfx:<id>" and "lib:<id>" become "<folder>/<id>.m4a"; any other reference is already a
    // path and comes back unchanged, as does a reference whose id is ".", ".." or holds a
    // "/" (it names no file, and never one outside the two folders). Before init has set the
    // folders an effect or library reference resolves to nothing.
    static std::optional<std::string> resolve(std::string_view reference);
    static bool isSfx(std::string_view reference);
    static bool isLib(std::string_view reference);

    static std::optional<std::filesystem::path> sfxDir();
    static std::optional<std::filesystem::path> libDir();

    // Where the built-in effects are read from when init is given no folder: the program's
    // assets folder, else the folder the build generated them into.
    static std::filesystem::path defaultAssetDir();

    // Forgets the folders (as before init), for tests.
    static void reset();
};

}  // namespace tessaro
