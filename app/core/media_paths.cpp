/*
 * Keeps the two sound folders in process-wide state, fills the effects folder from the shipped
 * assets on a worker thread, and turns prefixed references into file paths. init sets the folders
 * before the copying starts, so references resolve while it still runs; code that needs the files
 * to exist waits on ready. The worker gets its folders and completer by capture and posts its
 * result and log text back to the UI thread.
 */
#include "core/media_paths.h"

#include <QtConcurrent>
#include <memory>
#include <mutex>
#include <system_error>

#include "core/app_log.h"
#include "toolkit/base/files.h"
#include "toolkit/channels/plugin_registrar.h"
#include "toolkit/channels/ui_thread.h"

namespace tessaro {

namespace {

struct PathsState {
    std::optional<std::filesystem::path> sfx;
    std::optional<std::filesystem::path> lib;
    // Made before init, so a caller already waiting on ready gets the first run's result.
    std::shared_ptr<tk::Completer<bool>> ready = std::make_shared<tk::Completer<bool>>();
    bool readyUsed = false;  // init was called for the current completer
};

PathsState& paths() {
    static PathsState s;
    return s;
}

bool copyEffects(const std::filesystem::path& sfxDir, const std::filesystem::path& assetDir) {
    try {
        for (std::string_view id : kBuiltinSfxIds) {
            const auto target = sfxDir / (std::string(id) + ".m4a");
            std::error_code ec;
            const auto size = std::filesystem::file_size(target, ec);
            // Only presence and a size above zero count: an earlier copy stays even if the asset
            // differs. A missing file sets ec instead of throwing, which would end the loop.
            if (!ec && size > 0) continue;
            const std::string bytes = tk::readFile(assetDir / (std::string(id) + ".m4a"));
            tk::writeFileAtomically(target, bytes);
        }
        return true;
    } catch (const std::exception& e) {
        // The text is copied because the exception is gone by the time the posted call runs.
        tk::postToUiThread([msg = std::string(e.what())] { AppLog::write("media paths: " + msg); });
        return false;
    }
}

std::optional<std::string_view> idOf(std::string_view reference, std::string_view prefix) {
    if (reference.substr(0, prefix.size()) != prefix) return std::nullopt;
    return reference.substr(prefix.size());
}

}  // namespace

std::filesystem::path MediaPaths::defaultAssetDir() {
    // One effect is looked up only to find the folder that holds them.
    const QString shipped = tk::assetPath("sfx/whoosh.m4a");
    if (!shipped.isEmpty()) return std::filesystem::path(shipped.toStdString()).parent_path();
#ifdef TESSARO_SFX_BUILD_DIR
    return TESSARO_SFX_BUILD_DIR;
#else
    return {};
#endif
}

void MediaPaths::init(const std::filesystem::path& supportDir, std::optional<std::filesystem::path> assetDir) {
    auto& s = paths();
    const auto sfx = supportDir / "sfx";
    const auto lib = sfx.parent_path() / "sound-library";
    std::error_code ec;
    std::filesystem::create_directories(sfx, ec);
    std::filesystem::create_directories(lib, ec);
    s.sfx = sfx;
    s.lib = lib;

    // A later init gets its own completer; futures handed out earlier stay tied to the run they
    // were made for.
    if (s.readyUsed) s.ready = std::make_shared<tk::Completer<bool>>();
    s.readyUsed = true;
    auto completer = s.ready;
    const auto from = assetDir ? *assetDir : defaultAssetDir();
    (void)QtConcurrent::run([sfx, from, completer] {
        const bool ok = copyEffects(sfx, from);
        tk::postToUiThread([completer, ok] { completer->complete(ok); });
    });
}

tk::Future<bool> MediaPaths::ready() { return paths().ready->future(); }

bool MediaPaths::isSfx(std::string_view reference) { return idOf(reference, "sfx:").has_value(); }
bool MediaPaths::isLib(std::string_view reference) { return idOf(reference, "lib:").has_value(); }

std::optional<std::string> MediaPaths::resolve(std::string_view reference) {
    const auto& s = paths();
    const std::optional<std::filesystem::path>* dir = nullptr;
    std::optional<std::string_view> id;
    if ((id = idOf(reference, "sfx:"))) {
        dir = &s.sfx;
    } else if ((id = idOf(reference, "lib:"))) {
        dir = &s.lib;
    } else {
        return std::string(reference);
    }
    // Checked before the folder, so "sfx:../x" comes back unchanged even when init has not run.
    if (*id == "." || *id == ".." || id->find('/') != std::string_view::npos) return std::string(reference);
    if (!*dir) return std::nullopt;
    // With support folder "/a", "sfx:pop" gives "/a/sfx/pop.m4a"; whether the file exists is not
    // checked.
    return (*dir)->string() + "/" + std::string(*id) + ".m4a";
}

std::optional<std::filesystem::path> MediaPaths::sfxDir() { return paths().sfx; }
std::optional<std::filesystem::path> MediaPaths::libDir() { return paths().lib; }

void MediaPaths::reset() {
    auto& s = paths();
    // Only the folders are cleared: ready still reports the earlier run until init is called
    // again.
    s.sfx.reset();
    s.lib.reset();
}

}  // namespace tessaro
