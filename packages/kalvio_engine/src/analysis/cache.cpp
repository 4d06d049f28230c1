/*
 * Builds the names and places of cached files. A caller joins a fileKey into a file name and
 * passes it to cacheURL, which puts it under the engine's folder. Because the key hashes path,
 * size and modification time, a changed file leads to a new name instead of a stale result.
 */
#include "analysis/cache.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include <QDir>

namespace kalvio {

std::string engineCacheFolder() {
    // The program's cache folder, as the application names it: under TESSARO_HOME when set.
    const QString home = qEnvironmentVariable("TESSARO_HOME");
    if (!home.isEmpty()) return (QDir::cleanPath(home) + "/cache/engine").toStdString();
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    // A relative XDG_CACHE_HOME is treated like an unset one.
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + "/.cache";
    return (QDir::cleanPath(base) + "/tessaro/engine").toStdString();
}

std::string cacheURL(const std::string& name) {
    const std::string folder = engineCacheFolder();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return folder + "/" + name;
}

unsigned long long fnv1a64(const std::string& bytes) {
    unsigned long long h = 0xcbf29ce484222325ULL;
    for (unsigned char c : bytes) {
        // FNV-1a mixes the byte in before multiplying; swapping the two steps would change every
        // key. The product wraps modulo 2^64.
        h ^= c;
        h *= 0x100000001b3ULL;
    }
    return h;
}

std::string fileKey(const std::string& path) {
    unsigned long long size = 0;
    long long mtime = 0;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        size = static_cast<unsigned long long>(st.st_size);
        // A time of -1.5 s is stored as tv_sec -2 with tv_nsec 500000000, so the correction below
        // gives -1.
        mtime = static_cast<long long>(st.st_mtim.tv_sec);
        // Whole seconds toward zero, also before 1970.
        if (mtime < 0 && st.st_mtim.tv_nsec > 0) mtime += 1;
    }
    const std::string source = path + "|" + std::to_string(size) + "|" + std::to_string(mtime);
    // Sixteen hex digits at most, plus the terminating zero.
    char buf[17];
    std::snprintf(buf, sizeof buf, "%llx", fnv1a64(source));
    return buf;
}

}  // namespace kalvio
