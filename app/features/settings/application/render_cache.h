// The render section's cache: which folders are the program's cache, how big they are, and
// clearing them. Plain blocking functions: callers run them on a worker thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace tessaro {

// The program's own temporary folder: $TESSARO_HOME/tmp when TESSARO_HOME is set, else
// "<system temp>/tessaro-<uid>". Never the shared system temporary folder itself.
std::filesystem::path settingsTempDir();

// The temporary folder first (when given, no existence test), then the program's cache folder
// (when given and it exists), then "snaps", "cache", "filmstrip" and "proxies" under `support`,
// each only when it exists; no folder twice.
std::vector<std::filesystem::path> renderCacheDirs(const std::filesystem::path& support,
                                                   const std::optional<std::filesystem::path>& temp,
                                                   const std::optional<std::filesystem::path>& cache = std::nullopt);

// What "Clear cache" empties: every cache the program writes. While an export runs, the
// temporary folder and the cache folder (the engine writes the export there) are left out.
std::vector<std::filesystem::path> clearableCacheDirs(const std::filesystem::path& support,
                                                      const std::filesystem::path& temp,
                                                      const std::filesystem::path& cache, bool exporting);

// Bytes of the regular files below the folders; links are not followed, unreadable files
// count 0, a folder that cannot be listed stops counting there.
std::int64_t measureCache(const std::vector<std::filesystem::path>& dirs);

// Removes what each folder holds, keeping the folders; a link goes without its target, an
// entry that cannot be removed stays and the next one follows.
void clearCache(const std::vector<std::filesystem::path>& dirs);

}  // namespace tessaro
