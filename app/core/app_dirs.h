// The per-user folders every store starts from.
#pragma once

#include <filesystem>

namespace tessaro::AppDirs {

// Application support (data: projects, media, the log): $TESSARO_HOME when set, else
// $XDG_DATA_HOME/tessaro (~/.local/share/tessaro). Not created here; writers create what they
// need. Configuration and caches: core/app_folders.h.
std::filesystem::path support();

// The shipped assets (fonts, icons, styles): $TESSARO_ASSETS when set, else the source tree's
// assets folder the build names, else "assets" beside the program.
std::filesystem::path assets();

// The assets the build makes (licence texts): $TESSARO_ASSETS when set (one folder holds
// everything), else the build tree's generated-assets folder, else "assets" beside the program.
std::filesystem::path builtAssets();

}  // namespace tessaro::AppDirs
