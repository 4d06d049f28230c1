// The per-user folders every store starts from.
#pragma once

#include <filesystem>

namespace tessaro::AppDirs {

// Application support: $TESSARO_HOME when set, else $XDG_DATA_HOME/Tessaro
// (~/.local/share/Tessaro). Not created here; writers create what they need.
std::filesystem::path support();

}  // namespace tessaro::AppDirs
