/*
 * Decides which folders count as cache, adds up their size and empties them. The two functions
 * that build lists return normalised paths, which then feed measureCache and clearCache. Those two
 * work through error codes for file system failures, so one bad folder or entry does not end the
 * whole pass.
 */
#include "features/settings/application/render_cache.h"

#include <unistd.h>

#include <QDir>
#include <algorithm>
#include <cstdlib>

namespace tessaro {

namespace fs = std::filesystem;

fs::path settingsTempDir() {
    // An empty TESSARO_HOME counts as unset; otherwise the result would be the relative path
    // "tmp".
    if (const char* home = std::getenv("TESSARO_HOME"); home && *home) return fs::path(home) / "tmp";
    return fs::path(QDir::tempPath().toStdString()) / ("tessaro-" + std::to_string(::getuid()));
}

std::vector<fs::path> renderCacheDirs(const fs::path& support, const std::optional<fs::path>& temp,
                                      const std::optional<fs::path>& cache) {
    std::vector<fs::path> out;
    // Entries are stored normalised, so the candidate is normalised too; "a/./b" and "a/b" count
    // as one folder.
    auto listed = [&out](const fs::path& p) {
        return std::find(out.begin(), out.end(), p.lexically_normal()) != out.end();
    };
    if (temp) out.push_back(temp->lexically_normal());
    if (cache) {
        std::error_code ec;
        if (fs::is_directory(*cache, ec) && !listed(*cache)) out.push_back(cache->lexically_normal());
    }
    for (const char* name : {"snaps", "cache", "filmstrip", "proxies"}) {
        std::error_code ec;
        const fs::path p = (support / name).lexically_normal();
        const bool there = fs::is_directory(p, ec);
        if (ec) break;
        if (there && !listed(p)) out.push_back(p);
    }
    return out;
}

std::vector<fs::path> clearableCacheDirs(const fs::path& support, const fs::path& temp, const fs::path& cache,
                                         bool exporting) {
    if (!exporting) return renderCacheDirs(support, temp, cache);
    std::vector<fs::path> dirs = renderCacheDirs(support, std::nullopt);
    // Leaving out the cache argument is not enough: the cache folder may also be one of the
    // folders under support, and would then still be listed during an export.
    std::erase(dirs, cache.lexically_normal());
    return dirs;
}

std::int64_t measureCache(const std::vector<fs::path>& dirs) {
    std::int64_t total = 0;
    for (const auto& dir : dirs) {
        std::error_code ec;
        fs::recursive_directory_iterator it(dir, fs::directory_options::none, ec);
        if (ec) continue;
        for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
            if (ec) break;
            std::error_code fe;
            // is_regular_file looks through a link to its target, so the separate is_symlink test
            // keeps linked files out of the total.
            if (!it->is_regular_file(fe) || it->is_symlink(fe)) continue;
            const auto n = it->file_size(fe);
            if (!fe) total += static_cast<std::int64_t>(n);
        }
    }
    return total;
}

void clearCache(const std::vector<fs::path>& dirs) {
    for (const auto& dir : dirs) {
        std::error_code ec;
        // The folder itself may be a link: never walk into what it points at.
        if (fs::is_symlink(dir, ec)) continue;
        fs::directory_iterator it(dir, ec);
        if (ec) continue;
        // The entries are collected before anything is removed, so the folder does not change
        // under the iterator.
        std::vector<fs::path> entries;
        for (const fs::directory_iterator end; it != end; it.increment(ec)) {
            if (ec) break;
            entries.push_back(it->path());
        }
        for (const auto& e : entries) {
            std::error_code re;
            fs::remove_all(e, re);  // does not follow links
        }
    }
}

}  // namespace tessaro
