#pragma once

#include <string>

namespace kalvio {

// The engine's cache folder: "engine" inside the program's cache folder
// ($XDG_CACHE_HOME/tessaro, else ~/.cache/tessaro; $TESSARO_HOME/cache when that is set).
std::string engineCacheFolder();

// Path of `name` inside the cache folder; creates the folder when missing
// (a failure is ignored: the later write fails instead).
std::string cacheURL(const std::string& name);

// 64-bit FNV-1a of "path|size|mtime-seconds" in lower-case hex without leading
// zeros. Size and time are 0 when the file's attributes cannot be read.
std::string fileKey(const std::string& path);

// The FNV-1a 64 hash of raw bytes, exposed for other cache names.
unsigned long long fnv1a64(const std::string& bytes);

}  // namespace kalvio
