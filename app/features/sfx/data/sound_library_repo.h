// The sound library service: the catalogue of a language (memory, server, the
// per-language cache file, else the built-in effects), sound files made local
// before use (one shared download per reference: a ".part" file, then a
// rename), and the check that a loaded project's sounds are on disk.
#pragma once

#include "model/project.h"
#include "features/sfx/domain/sound_catalog.h"
#include "toolkit/async/future.h"
#include "toolkit/async/scheduler.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace tessaro {

class TessaroApi;

// A reference that cannot be made local for a reason other than the network.
class SoundLibraryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using SoundCatalogPtr = std::shared_ptr<const SoundCatalog>;

class SoundLibraryRepo {
public:
    static constexpr tk::Millis kCatalogLimit{8000};
    static constexpr tk::Millis kDownloadLimit{60000};
    static constexpr tk::Millis kProjectLimit{20000};

    // What the repository asks of the web service.
    struct Web {
        // GET "/v2/sounds", signed in, the language as "Accept-Language".
        std::function<QCoro::Task<Json>(std::string lang)> fetchCatalog;
        // A plain GET of an absolute address into a file.
        std::function<QCoro::Task<>(std::string url, std::string file)> download;
        // The API service's base address ("" when none is configured).
        std::function<std::string()> baseUrl;
    };

    explicit SoundLibraryRepo(Web web);
    // Over the program's web-service client.
    static std::shared_ptr<SoundLibraryRepo> overApi(std::shared_ptr<TessaroApi> api);

    // Never fails.
    QCoro::Task<SoundCatalogPtr> catalog(std::string lang);
    static SoundCatalog offlineCatalog(std::string_view lang) { return SoundCatalog::offlineCatalog(lang); }

    // "sfx:"/"lib:": the file exists and is not empty; any other text is a plain path that exists.
    static bool isLocal(const std::string& ref);
    // The local path once the file is present. Concurrent calls for one reference share one
    // attempt. A reference whose id names no file in the sound folders fails at once, fetching nothing.
    tk::Future<std::string> ensureRef(const std::string& ref, std::optional<std::string> url = std::nullopt);
    // Makes the sound local; gives its reference.
    QCoro::Task<std::string> ensure(LibSoundPtr sound);
    // Fetches the project's missing library and effect sounds, waiting at most 20 s; never fails.
    QCoro::Task<> ensureProject(ProjectPtr project);
    // The service's address of a library sound, its id percent-encoded.
    std::string fileUrl(const std::string& id) const;

    // The cache file of a language, or nothing while the sound folder is unknown.
    static std::optional<std::string> cacheFileOf(const std::string& lang);

private:
    QCoro::Task<> runDownload(std::string ref, std::string url, tk::Completer<std::string> done);
    // The server's own address when it is safe to follow, else the service's.
    std::string downloadUrl(const std::string& id, const std::optional<std::string>& own) const;
    void writeCache(const std::string& lang, const Json& reply) const;

    Web web_;
    std::map<std::string, SoundCatalogPtr> catalogs_;
    std::map<std::string, tk::Future<std::string>> downloads_;
};

// A server-given sound address is followed only when it is https, or on the service's own
// host and port (plain http there only for a loopback host); otherwise the service's address
// is used. Downloads and previews share it.
std::string safeSoundUrl(const std::string& own, const std::string& serviceUrl);

}  // namespace tessaro
