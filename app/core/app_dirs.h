// The per-user folders every store starts from, after the XDG base directories.
#pragma once

#include <filesystem>

namespace tessaro::AppDirs {

// Data (projects, media, the log): $TESSARO_HOME when set, else $XDG_DATA_HOME/tessaro
// (~/.local/share/tessaro). Not created here; writers create what they need.
std::filesystem::path support();

// Configuration (the preference store): $TESSARO_HOME when set, else $XDG_CONFIG_HOME/tessaro
// (~/.config/tessaro).
std::filesystem::path config();

// Caches (the engine's analysis and export files, share copies): $TESSARO_HOME/cache when set,
// else $XDG_CACHE_HOME/tessaro (~/.cache/tessaro). Everything in it can be rebuilt.
std::filesystem::path cache();

// Moves the folders of earlier versions to the places above, once: ~/.local/share/Tessaro
// becomes the data folder, its prefs.json goes to the configuration folder, ~/.cache/Tessaro
// becomes the cache folder and the engine's ~/.cache/kalvio its "engine" folder. A target that
// already exists is left alone (nothing is merged or overwritten). Nothing happens under
// TESSARO_HOME. Runs before anything opens a file in these folders.
void migrateLegacyFolders();

// The shipped assets (fonts, icons, styles): $TESSARO_ASSETS when set, else the source tree's
// assets folder the build names, else "assets" beside the program.
std::filesystem::path assets();

}  // namespace tessaro::AppDirs
