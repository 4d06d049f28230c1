// The per-user folders after the XDG base directories, beside AppDirs::support() (the data
// folder: $XDG_DATA_HOME/tessaro, ~/.local/share/tessaro; $TESSARO_HOME when set).
#pragma once

#include <filesystem>

namespace tessaro::AppDirs {

// Configuration (the preference store): $TESSARO_HOME when set, else $XDG_CONFIG_HOME/tessaro
// (~/.config/tessaro).
std::filesystem::path config();

// Caches (the engine's analysis and export files, share copies): $TESSARO_HOME/cache when set,
// else $XDG_CACHE_HOME/tessaro (~/.cache/tessaro). Everything in it can be rebuilt.
std::filesystem::path cache();

// Moves the folders of earlier versions to the XDG places, once: ~/.local/share/Tessaro becomes
// the data folder, its prefs.json goes to the configuration folder, ~/.cache/Tessaro becomes
// the cache folder and the engine's ~/.cache/kalvio its "engine" folder. A target that already
// exists is left alone (nothing is merged or overwritten). Nothing happens under TESSARO_HOME.
// Runs at start, before anything opens a file in these folders.
void migrateLegacyFolders();

}  // namespace tessaro::AppDirs
