/*
 * Works out each folder from the environment at every call, keeping no state, so the answer
 * follows the variables as they stand. TESSARO_HOME outranks the XDG variables for data,
 * configuration and cache, and TESSARO_ASSETS outranks the build's paths for both asset folders.
 * The path functions only build paths. The migration alone changes the disk, taking its targets
 * from those same functions.
 */
#include "core/app_dirs.h"
#include "core/app_folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QString>
#include <optional>

#include "tessaro_built_assets.h"

namespace tessaro::AppDirs {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> testHome() {
    const QString home = qEnvironmentVariable("TESSARO_HOME");
    if (home.isEmpty()) return std::nullopt;
    return fs::path(QDir::cleanPath(home).toStdString());
}

// An XDG base folder: the variable when it holds an absolute path, else its default under home.
fs::path xdgBase(const char* variable, const char* fallback) {
    const QString value = qEnvironmentVariable(variable);
    // A relative value counts as unset: XDG_DATA_HOME=data still gives ~/.local/share.
    if (!value.isEmpty() && QDir::isAbsolutePath(value)) return fs::path(QDir::cleanPath(value).toStdString());
    return fs::path(QDir::homePath().toStdString()) / fallback;
}

// Renames `from` to `to` when only `from` exists; a rename across file systems falls back to a
// copy that is kept only when complete.
void moveOnce(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    // An error here means the target's state is unknown, so nothing is moved.
    if (fs::exists(to, ec) || ec) return;
    if (!fs::exists(from, ec) || ec || fs::is_symlink(from, ec)) return;
    fs::create_directories(to.parent_path(), ec);
    fs::rename(from, to, ec);
    if (!ec) return;
    // The copy grows under another name, because a half-filled `to` would pass for a finished move
    // at the next start.
    const fs::path partial = fs::path(to.string() + ".moving");
    fs::remove_all(partial, ec);
    fs::copy(from, partial, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) {
        fs::remove_all(partial, ec);
        return;
    }
    fs::rename(partial, to, ec);
    // The source goes only once the full copy bears its final name.
    if (!ec) fs::remove_all(from, ec);
}

}  // namespace

fs::path support() {
    if (auto home = testHome()) return *home;
    return xdgBase("XDG_DATA_HOME", ".local/share") / "tessaro";
}

fs::path config() {
    if (auto home = testHome()) return *home;
    return xdgBase("XDG_CONFIG_HOME", ".config") / "tessaro";
}

fs::path cache() {
    if (auto home = testHome()) return *home / "cache";
    return xdgBase("XDG_CACHE_HOME", ".cache") / "tessaro";
}

void migrateLegacyFolders() {
    if (testHome()) return;
    const fs::path data = xdgBase("XDG_DATA_HOME", ".local/share");
    const fs::path caches = xdgBase("XDG_CACHE_HOME", ".cache");
    // Goes first, since the next line looks for prefs.json in the new data folder.
    moveOnce(data / "Tessaro", support());
    moveOnce(support() / "prefs.json", config() / "prefs.json");
    moveOnce(caches / "Tessaro", cache());
    // Must follow the move above: creating "engine" also creates cache(), and that move would then
    // find its target taken.
    moveOnce(caches / "kalvio", cache() / "engine");
}

fs::path assets() {
    const QString env = qEnvironmentVariable("TESSARO_ASSETS");
    if (!env.isEmpty()) return fs::path(env.toStdString());
#ifdef TESSARO_ASSETS_DIR
    return fs::path(TESSARO_ASSETS_DIR);
#else
    return fs::path(QCoreApplication::applicationDirPath().toStdString()) / "assets";
#endif
}

std::filesystem::path builtAssets() {
    const QString env = qEnvironmentVariable("TESSARO_ASSETS");
    if (!env.isEmpty()) return std::filesystem::path(env.toStdString());
#ifdef TESSARO_BUILT_ASSETS_DIR
    return std::filesystem::path(TESSARO_BUILT_ASSETS_DIR);
#else
    return std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) / "assets";
#endif
}

}  // namespace tessaro::AppDirs
