/*
 * Supplies the sound catalogue and the files behind sound references. catalog() tries memory, the
 * web service, the cache file and the built-in list in turn. ensureRef() is the way to a file: it
 * answers at once for a local one, joins a download already listed in downloads_, or starts
 * runDownload(), which fetches into a side file and renames it into place. ensure() and
 * ensureProject() build on it, so requests for a ref that is still downloading share one transfer.
 */
#include "features/sfx/data/sound_library_repo.h"

#include "core/app_log.h"
#include "core/media_paths.h"
#include "features/catalog/data/time_limit.h"
#include "toolkit/base/files.h"

#include <QHostAddress>
#include <QUrl>
#include <QtConcurrent/QtConcurrent>

#include <filesystem>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace tessaro {

namespace {

// A language code fit for a file name.
bool soundLangIsPlain(const std::string& lang) {
    if (lang.empty() || lang.size() > 35) return false;
    for (char c : lang) {
        // Leaving out dots and slashes keeps the name inside the library folder: "pt-BR" passes,
        // "../x" does not.
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) return false;
    }
    return true;
}

std::string soundPercentEncoded(const std::string& id) {
    return QString::fromStdString(id).toUtf8().toPercentEncoding().toStdString();
}

bool soundLoopbackHost(const QString& host) {
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool soundFileHasBytes(const std::string& path) {
    std::error_code ec;
    // An empty file counts as missing. The final test of ec is needed because a failing file_size
    // returns the largest value, which would pass as greater than 0.
    return fs::is_regular_file(path, ec) && fs::file_size(path, ec) > 0 && !ec;
}

// Waits for every download; the first failure, if any.
QCoro::Task<std::optional<std::string>> soundAwaitAll(std::vector<tk::Future<std::string>> attempts) {
    std::optional<std::string> firstError;
    // The downloads are already running, so awaiting them in turn takes no longer than the
    // slowest. Each is caught separately, so one failure does not end the wait for the rest.
    for (auto& f : attempts) {
        try {
            co_await f;
        } catch (const std::exception& e) {
            if (!firstError) firstError = e.what();
        } catch (...) {
            if (!firstError) firstError = "unknown error";
        }
    }
    co_return firstError;
}

}  // namespace

namespace sound_library_repo_impl {
// The library and effect sounds a project plays, each once, in project order. A plain
// function: a lambda kept in the coroutine's frame has a type with no linkage.
std::vector<std::string> librarySoundRefs(const Project& project) {
    std::vector<std::string> refs;
    std::set<std::string> seen;
    auto note = [&](const std::string& ref) {
        if (seen.insert(ref).second) refs.push_back(ref);
    };
    for (const auto& layer : project.layers()) {
        const AudioLayer* audio = layer->asAudio();
        if (audio && audio->path() && (MediaPaths::isLib(*audio->path()) || MediaPaths::isSfx(*audio->path())))
            note(*audio->path());
    }
    if (const auto& music = project.settings().music().trackPath; music && MediaPaths::isLib(*music)) note(*music);
    return refs;
}
}  // namespace sound_library_repo_impl

SoundLibraryRepo::SoundLibraryRepo(Web web) : web_(std::move(web)) {}

std::optional<std::string> SoundLibraryRepo::cacheFileOf(const std::string& lang) {
    const auto dir = MediaPaths::libDir();
    if (!dir || !soundLangIsPlain(lang)) return std::nullopt;
    return (*dir / ("catalog-" + lang + ".json")).string();
}

// The reply is turned into text on the calling thread; the worker owns its path and text and uses
// nothing of the repository.
void SoundLibraryRepo::writeCache(const std::string& lang, const Json& reply) const {
    const auto file = cacheFileOf(lang);
    if (!file) return;
    // Not waited for; each write goes to a file of its own and is renamed into place, so
    // two writes at once never leave a cut-short catalogue.
    (void)QtConcurrent::run([path = *file, text = reply.dump()] {
        try {
            tk::writeFileAtomically(path, text);
        } catch (const std::exception&) {
            // A cache that cannot be written is only a missed shortcut.
        }
    });
}

QCoro::Task<SoundCatalogPtr> SoundLibraryRepo::catalog(std::string lang) {
    // An offline catalogue is remembered but not returned from here, so the next call asks the
    // service again.
    if (auto it = catalogs_.find(lang); it != catalogs_.end() && !it->second->offline) co_return it->second;
    try {
        QCoro::Task<Json> request = web_.fetchCatalog(lang);
        std::string what = "sound catalogue request";
        const Json reply = co_await timeLimited<Json>(std::move(request), kCatalogLimit, std::move(what));
        auto parsed = std::make_shared<const SoundCatalog>(SoundCatalog::parse(reply));
        // A reply without sounds counts as a failure: it is neither cached nor remembered, and the
        // cache file is tried next.
        if (!parsed->sounds.empty()) {
            writeCache(lang, reply);
            catalogs_[lang] = parsed;
            co_return parsed;
        }
    } catch (const std::exception& e) {
        AppLog::write(std::string("sound library: catalogue unavailable (") + e.what() + ")");
    }
    if (const auto file = cacheFileOf(lang)) {
        try {
            if (auto text = tk::tryReadFile(*file)) {
                auto cached = std::make_shared<const SoundCatalog>(SoundCatalog::parse(json::parseDocument(*text)));
                catalogs_[lang] = cached;
                co_return cached;
            }
        } catch (const std::exception&) {
            // An unreadable cache falls through to the built-in list.
        }
    }
    auto offline = std::make_shared<const SoundCatalog>(SoundCatalog::offlineCatalog(lang));
    catalogs_[lang] = offline;
    co_return offline;
}

bool SoundLibraryRepo::isLocal(const std::string& ref) {
    if (MediaPaths::isSfx(ref) || MediaPaths::isLib(ref)) {
        const auto path = MediaPaths::resolve(ref);
        // A path equal to the ref means it was not resolved, so it cannot count as local.
        return path && *path != ref && soundFileHasBytes(*path);
    }
    std::error_code ec;
    // Any other ref is taken as a plain path, for which existing is enough, whatever its size.
    return fs::exists(ref, ec);
}

std::string SoundLibraryRepo::fileUrl(const std::string& id) const {
    // Encoding keeps the id a single path segment: "a/b" becomes "a%2Fb".
    return web_.baseUrl() + "/v2/sounds/" + soundPercentEncoded(id) + ".m4a";
}

std::string SoundLibraryRepo::downloadUrl(const std::string& id, const std::optional<std::string>& own) const {
    if (own && !own->empty()) {
        std::string service;
        try {
            service = fileUrl(id);
        } catch (...) {
            // No service address: only a safe address of its own can be followed.
        }
        // The result is empty when the sound's own address was refused and there is no service
        // address to replace it. fileUrl() is then asked again, and this time its exception
        // reaches the caller.
        if (std::string url = safeSoundUrl(*own, service); !url.empty()) return url;
    }
    return fileUrl(id);
}

// Keeps an https address on any host. Plain http is kept only on the service's own host and port,
// and only if that host is loopback: with the service on localhost port 8080, an address on port
// 9000 is replaced by serviceUrl. Relative and invalid addresses are replaced too.
std::string safeSoundUrl(const std::string& own, const std::string& serviceUrl) {
    const QUrl url(QString::fromStdString(own));
    if (!url.isValid() || url.host().isEmpty()) return serviceUrl;
    const QString scheme = url.scheme().toLower();
    if (scheme == QStringLiteral("https")) return own;
    const QUrl service(QString::fromStdString(serviceUrl));
    // port() is -1 when none is written, so an explicit port 80 does not match an implied one.
    const bool onService = service.isValid() && !service.host().isEmpty() &&
                           url.host().compare(service.host(), Qt::CaseInsensitive) == 0 && url.port() == service.port();
    if (onService && scheme == QStringLiteral("http") && soundLoopbackHost(url.host())) return own;
    return serviceUrl;
}

tk::Future<std::string> SoundLibraryRepo::ensureRef(const std::string& ref, std::optional<std::string> url) {
    tk::Completer<std::string> done;
    const bool library = MediaPaths::isSfx(ref) || MediaPaths::isLib(ref);
    const auto path = MediaPaths::resolve(ref);
    // Refuses a library ref that stayed unresolved, and a bare prefix such as "sfx:", whose 4
    // characters leave no id.
    if (library && path && (*path == ref || ref.size() == 4)) {
        AppLog::write("sound library: refused reference " + ref);
        done.completeError(std::make_exception_ptr(SoundLibraryError("not a sound reference: " + ref)));
        return done.future();
    }
    if (isLocal(ref)) {
        done.complete(path.value_or(ref));
        return done.future();
    }
    if (auto it = downloads_.find(ref); it != downloads_.end()) return it->second;
    if (!library) {
        done.completeError(std::make_exception_ptr(SoundLibraryError("no such file: " + ref)));
        return done.future();
    }
    // Entered before runDownload() starts, because that may finish at once and erase the entry.
    // Entered afterwards, a settled future would stay in the map and answer later calls.
    downloads_[ref] = done.future();
    // Drops the prefix: "sfx:tap" gives "tap".
    const std::string id = ref.substr(4);
    std::string address;
    try {
        address = downloadUrl(id, url);
    } catch (...) {
        // No service address: the attempt fails like any other download.
    }
    unawaited(runDownload(ref, address, done));
    return done.future();
}

QCoro::Task<> SoundLibraryRepo::runDownload(std::string ref, std::string url, tk::Completer<std::string> done) {
    std::optional<std::string> partial;
    std::exception_ptr failure;
    std::string path;
    try {
        const auto resolved = MediaPaths::resolve(ref);
        if (!resolved || !MediaPaths::libDir()) throw SoundLibraryError("sound library not ready");
        path = *resolved;
        // The side file lies next to its target, so the rename stays within one folder and
        // isLocal() does not see a half-written sound under the final name.
        partial = path + ".part";
        if (url.empty()) throw SoundLibraryError("sound library: no web service configured");
        QCoro::Task<> fetching = web_.download(url, *partial);
        std::string what = "sound download";
        co_await timeLimited(std::move(fetching), kDownloadLimit, std::move(what));
        std::error_code ec;
        fs::rename(*partial, path, ec);
        if (ec) throw SoundLibraryError("cannot move " + *partial + " into place: " + ec.message());
    } catch (...) {
        // Held back until the map entry and the side file are gone; only then do the waiting
        // callers learn of the failure.
        failure = std::current_exception();
    }
    // Erased before the future settles, so a caller resumed by a failure can ask again and start a
    // new download.
    downloads_.erase(ref);
    if (partial) {
        std::error_code ec;
        // Clears what a failed transfer left behind. After a successful rename there is nothing to
        // remove, and the error code is ignored.
        fs::remove(*partial, ec);
    }
    if (failure) {
        done.completeError(failure);
    } else {
        done.complete(path);
    }
}

QCoro::Task<std::string> SoundLibraryRepo::ensure(LibSoundPtr sound) {
    const std::string ref = sound->ref();
    tk::Future<std::string> local = ensureRef(ref, sound->url);
    co_await local;
    // The caller gets the ref, not the local path that the future delivered.
    co_return ref;
}

QCoro::Task<> SoundLibraryRepo::ensureProject(ProjectPtr project) {
    const std::vector<std::string> refs = sound_library_repo_impl::librarySoundRefs(*project);
    std::vector<tk::Future<std::string>> attempts;
    for (const auto& ref : refs) {
        // No address is passed on, so these sounds come from the service's own address for their
        // id.
        if (!isLocal(ref)) attempts.push_back(ensureRef(ref));
    }
    if (attempts.empty()) co_return;
    std::optional<std::string> error;
    try {
        QCoro::Task<std::optional<std::string>> all = soundAwaitAll(std::move(attempts));
        std::string what = "project sounds";
        // The limit ends only this wait. Each download runs in its own task under kDownloadLimit
        // and may still finish later.
        error = co_await timeLimited<std::optional<std::string>>(std::move(all), kProjectLimit, std::move(what));
    } catch (const std::exception& e) {
        error = e.what();
    }
    // Missing sounds are logged and not reported to the caller, for whom the task completes
    // normally.
    if (error) AppLog::write("sound library: project " + project->id() + " sounds missing (" + *error + ")");
}

}  // namespace tessaro
