/*
 * Brings a project from the server onto this machine: it reads the document, downloads the assets
 * it refers to into the project's media folder and returns a Project whose paths point there.
 * importServerProject checks the reply, starts the fetches, waits for all of them, writes their
 * paths into the document and finally replaces other file paths by placeholders. One ImportRun,
 * shared with the running downloads, records the fetches, the names given out and the files
 * written. Once fetching has begun, a failure removes what was written before it reaches the
 * caller.
 */
#include "features/account/data/server_project_import.h"

#include "core/app_log.h"
#include "core/media_paths.h"
#include "core/net/http_exchange.h"
#include "features/projects/domain/project_paths.h"
#include "toolkit/async/future.h"
#include "toolkit/base/date_time.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <vector>

namespace tessaro {

// With maxBytes 10, abcdefghijkl.mp4 keeps .mp4, which leaves 6 bytes for the stem, and becomes
// abcdef.mp4.
std::string shortenedFileName(const std::string& name, std::size_t maxBytes) {
    if (name.size() <= maxBytes) return name;
    // The extension stays when it is a short one; the stem is cut at a character boundary.
    std::string ext;
    const auto dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0 && name.size() - dot <= 16) ext = name.substr(dot);
    // An extension that fills the limit leaves no room for the stem. Otherwise the loop steps back
    // over UTF-8 continuation bytes, so a character that would be split is dropped whole.
    std::size_t keep = maxBytes > ext.size() ? maxBytes - ext.size() : 0;
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    std::string out = name.substr(0, keep) + ext;
    return out.size() <= maxBytes ? out : out.substr(0, maxBytes);
}

// The id in front helps to keep assets of the same name apart: id ab/1 with name cat.png gives
// ab1_cat.png. An id without a single usable character gives nothing, and the asset is then
// treated as absent.
std::optional<std::string> importedMediaName(const std::string& assetId, const std::optional<std::string>& name) {
    std::string id;
    for (char c : assetId) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') id += c;
    }
    if (id.empty()) return std::nullopt;
    // Only ASCII is left in the id, so a cut at any byte cannot split a character.
    if (id.size() > kImportedIdBytes) id.resize(kImportedIdBytes);
    std::string n = name.value_or("");
    for (char& c : n) {
        if (c == '/' || c == '\\' || c == '\0' || static_cast<unsigned char>(c) < 0x20) c = '_';
    }
    if (n.empty() || n == "." || n == "..") n = "media.bin";
    return shortenedFileName(id + "_" + n, kImportedNameBytes);
}

// Named, not unnamed: the import coroutine's frame holds these types.
namespace server_project_import_impl {

// First come, first served: at most `limit` holders at a time.
struct DownloadSlots {
    int limit = kImportParallelDownloads;
    int running = 0;
    std::deque<tk::Completer<bool>> waiting;

    QCoro::Task<> acquire() {
        if (running < limit) {
            ++running;
            co_return;
        }
        tk::Completer<bool> turn;
        waiting.push_back(turn);
        tk::Future<bool> mine = turn.future();
        co_await mine;  // the slot is handed over by release()
    }
    // With limit 2 and three callers, running is 2 and the third waits. The next release wakes it
    // and leaves running at 2, because the slot changes hands. Lowering the count there as well
    // would let a later caller in beyond the limit.
    void release() {
        if (!waiting.empty()) {
            tk::Completer<bool> next = waiting.front();
            waiting.pop_front();
            next.complete(true);
        } else {
            --running;
        }
    }
};

struct ImportRun {
    std::shared_ptr<TessaroApi> api;
    std::string mediaDir;
    std::map<std::string, Json> media;  // by asset id
    std::map<std::string, tk::Future<std::string>> fetches;
    DownloadSlots queueSlots;
    std::set<std::string> chosen;   // file names this import gave out in the media folder
    std::set<std::string> inFolder;  // full paths of those names, kept as they are
    std::vector<std::string> written;  // files that a finished download wrote

    // A name of the media folder that nothing else uses, `wanted` when free.
    std::string freshPath(const std::string& wanted) {
        const std::string safe = shortenedFileName(wanted, kImportedNameBytes);
        std::string stem = safe, ext;
        if (const auto dot = safe.rfind('.'); dot != std::string::npos && dot > 0) {
            stem = safe.substr(0, dot);
            ext = safe.substr(dot);
        }
        // For a.png this tries a.png, then a-2.png, a-3.png and so on. A name must be neither
        // given out by this import nor present on disk; the disk alone is not enough, since a file
        // still waiting for its download may not exist yet.
        for (int n = 1;; ++n) {
            const std::string name = n == 1 ? safe : shortenedFileName(stem, kImportedNameBytes - 8) + "-" + std::to_string(n) + ext;
            const std::string path = mediaDir + "/" + name;
            if (chosen.count(name) || QFileInfo::exists(QString::fromStdString(path))) continue;
            chosen.insert(name);
            // Paths listed here pass the final mapping unchanged.
            inFolder.insert(path);
            return path;
        }
    }
};

// Runs detached, so it holds its own copies of the arguments, and success and failure both reach
// the import through done.
QCoro::Task<> fetchAsset(std::shared_ptr<ImportRun> run, std::string url, std::string target,
                         tk::Completer<std::string> done) {
    QCoro::Task<> waiting = run->queueSlots.acquire();
    co_await std::move(waiting);
    std::exception_ptr failure;
    try {
        QCoro::Task<> downloading = run->api->download(url, target);
        co_await std::move(downloading);
        // Only a download that succeeded is listed; the choice of thumbnail and the cleanup rely
        // on that.
        run->written.push_back(target);
    } catch (...) {
        failure = std::current_exception();
    }
    // The slot is given back after a failure too, otherwise the downloads still queued could wait
    // forever.
    run->queueSlots.release();
    if (failure) {
        done.completeError(failure);
    } else {
        done.complete(target);
    }
}

// A name for a file of the document that the import does not bring: its base name, made safe.
std::string importedPlaceholderName(const std::string& value) {
    std::string base = pathBaseName(value);
    for (char& c : base) {
        const bool bad = static_cast<unsigned char>(c) < 0x20 || std::strchr("/\\:*?\"<>|~", c) != nullptr;
        if (bad) c = '_';
    }
    // Leading dots go, so ..my?cat.png ends as my_cat.png, and a name made only of dots becomes
    // media.
    const auto first = base.find_first_not_of('.');
    base = first == std::string::npos ? std::string() : base.substr(first);
    return base.empty() ? "media" : base;
}

// The local file of an asset id, fetched once whatever the number of references. An asset
// whose address the program does not fetch from (not https, a local file) is a missing file
// under its name.
std::optional<tk::Future<std::string>> localPathOf(const std::shared_ptr<ImportRun>& run, const Json* assetId) {
    // An unknown id, an entry without an address or an id unfit for a file name also gives
    // nothing, and the reference then gets no new path.
    if (!assetId || !assetId->is_string()) return std::nullopt;
    const std::string id = assetId->get<std::string>();
    if (auto known = run->fetches.find(id); known != run->fetches.end()) return known->second;
    auto entry = run->media.find(id);
    if (entry == run->media.end()) return std::nullopt;
    const Json* url = json::find(entry->second, "url");
    if (!url || !url->is_string()) return std::nullopt;
    const auto fileName = importedMediaName(id, json::tolerantOptString(entry->second, "name"));
    if (!fileName) return std::nullopt;
    // The name is reserved before the address is judged, so an asset that is not fetched still has
    // a path that the final mapping keeps.
    const std::string target = run->freshPath(*fileName);
    tk::Completer<std::string> done;
    // Stored before the download starts, so a second reference to the same id waits for the same
    // file.
    run->fetches[id] = done.future();
    const QUrl address = QUrl::fromEncoded(QByteArray::fromStdString(url->get<std::string>()), QUrl::StrictMode);
    if (!isServiceUrl(address)) {
        AppLog::write("importServerProject: asset " + shortenedFileName(id, kImportedIdBytes) +
                      " not fetched (not an https address); left to relink");
        // Completes with a path but without an entry in written, so this asset cannot be picked as
        // the thumbnail.
        done.complete(target);
    } else {
        unawaited(fetchAsset(run, url->get<std::string>(), target, done));
    }
    return done.future();
}

// Removes what a failed import put into the project's folder: the whole folder when it holds
// no saved project, else the files the import wrote.
void discardImport(const ImportRun& run) {
    const QString media = QString::fromStdString(run.mediaDir);
    const QString folder = QFileInfo(media).absolutePath();
    if (!QFileInfo::exists(folder + "/project.json")) {
        QDir(folder).removeRecursively();
        return;
    }
    // A saved project is already there, so only files of this import go. freshPath hands out names
    // that were free on disk, which keeps older files off this list.
    for (const std::string& f : run.written) QFile::remove(QString::fromStdString(f));
}

struct PendingPath {
    tk::Future<std::string> path;
    std::function<void(const std::string&)> apply;
};

// A settings entry whose file comes with the project.
struct SettingsSlot {
    const char* key;
    const char* pathKey;
};

}  // namespace server_project_import_impl

using namespace server_project_import_impl;

QCoro::Task<ProjectPtr> importServerProject(std::shared_ptr<TessaroApi> api, std::shared_ptr<ProjectRepository> repository,
                                            std::string id) {
    QCoro::Task<Json> reading = api->getProject(id);
    const Json reply = co_await std::move(reading);
    const Json* docValue = json::find(reply, "doc");
    if (!docValue || !docValue->is_object()) throw MalformedReply("project " + id + " without a document");
    Json doc = *docValue;

    auto run = std::make_shared<ImportRun>();
    run->api = api;
    if (const Json* media = json::find(reply, "media")) {
        if (!media->is_array()) throw MalformedReply("project " + id + ": \"media\" is not a list");
        for (const Json& m : *media) {
            if (!m.is_object()) throw MalformedReply("project " + id + ": a media entry is not an object");
            // Entries without a text id cannot be referred to and are skipped; of two entries with
            // the same id the later one stays.
            if (const Json* mid = json::find(m, "id"); mid && mid->is_string()) run->media[mid->get<std::string>()] = m;
        }
    }
    // Absent parts stay empty, while parts of the wrong type end the import. These checks come
    // before the media folder is asked for and before any download, so there is nothing to undo
    // yet.
    Json sources = Json::array(), layers = Json::array(), settings = Json::object();
    if (const Json* s = json::find(doc, "sources")) {
        if (!s->is_array()) throw MalformedReply("project " + id + ": \"sources\" is not a list");
        sources = *s;
    }
    if (const Json* l = json::find(doc, "layers")) {
        if (!l->is_array()) throw MalformedReply("project " + id + ": \"layers\" is not a list");
        layers = *l;
    }
    if (const Json* st = json::find(doc, "settings")) {
        if (!st->is_object()) throw MalformedReply("project " + id + ": \"settings\" is not an object");
        settings = *st;
    }
    QCoro::Task<std::string> locating = repository->importMediaDir(id);
    run->mediaDir = QDir(QString::fromStdString(co_await std::move(locating))).absolutePath().toStdString();

    std::exception_ptr firstFailure;
    // The callbacks hold references to the lists below, and some an index, so sources and layers
    // must keep their size and order until the waiting loop has applied them.
    std::vector<PendingPath> pending;
    std::optional<tk::Future<std::string>> poster;
    try {
        for (std::size_t i = 0; i < sources.size(); ++i) {
            if (!sources[i].is_object()) continue;
            if (auto f = localPathOf(run, json::find(sources[i], "asset"))) {
                // Overwrites a path the source already has, whereas layers and settings entries
                // with a path of their own are skipped below.
                pending.push_back({*f, [&sources, i](const std::string& p) { sources[i]["path"] = p; }});
            }
        }
        for (std::size_t i = 0; i < layers.size(); ++i) {
            if (!layers[i].is_object() || json::find(layers[i], "path")) continue;
            if (auto f = localPathOf(run, json::find(layers[i], "asset"))) {
                pending.push_back({*f, [&layers, i](const std::string& p) { layers[i]["path"] = p; }});
            }
        }
        for (const SettingsSlot slot : {SettingsSlot{"music", "p"}, SettingsSlot{"background", "m"}}) {
            const Json* v = json::find(settings, slot.key);
            if (!v || !v->is_object() || json::find(*v, slot.pathKey)) continue;
            if (auto f = localPathOf(run, json::find(*v, "asset"))) {
                pending.push_back({*f, [&settings, slot](const std::string& p) { settings[slot.key][slot.pathKey] = p; }});
            }
        }
        const Json* thumb = json::find(doc, "thumb");
        if (!thumb) poster = localPathOf(run, json::find(doc, "poster"));
    } catch (...) {
        firstFailure = std::current_exception();
    }

    // Every transfer is under way; wait for all of them, then report the first failure.
    for (PendingPath& p : pending) {
        try {
            tk::Future<std::string> f = p.path;
            const std::string path = co_await f;
            p.apply(path);
        } catch (...) {
            // The loop goes on after a failure, because the cleanup must not run while another
            // download can still write into the folder. The failure kept is the first in list
            // order, which need not be the first in time.
            if (!firstFailure) firstFailure = std::current_exception();
        }
    }
    std::optional<std::string> posterPath;
    if (poster) {
        try {
            tk::Future<std::string> f = *poster;
            posterPath = co_await f;
        } catch (...) {
            if (!firstFailure) firstFailure = std::current_exception();
        }
    }
    if (firstFailure) {
        discardImport(*run);
        std::rethrow_exception(firstFailure);
    }

    try {
        doc["sources"] = sources;
        doc["layers"] = layers;
        doc["settings"] = settings;
        // The id that was asked for replaces the one in the document.
        doc["id"] = id;
        const std::string now = tk::DateTime::now().toIso8601String();
        if (!json::find(doc, "createdAt")) doc["createdAt"] = now;
        if (!json::find(doc, "updatedAt")) doc["updatedAt"] = now;
        const Json* timeline = json::find(doc, "timeline");
        const bool hasTimeline = timeline && timeline->is_array() && !timeline->empty();
        // A non-empty timeline or at least one layer makes the project ready; one with nothing but
        // sources is only imported.
        doc["stage"] = hasTimeline || !layers.empty() ? "ready" : "imported";
        // The thumbnail is copied into the project when it is saved: only a file this import
        // fetched may be it.
        auto fetched = [&](const std::string& p) {
            return std::find(run->written.begin(), run->written.end(), p) != run->written.end();
        };
        // A thumb from the document is dropped unless it names a fetched file. Next in line are
        // the poster and then the first fetched image among the sources; without either the
        // project has no thumb.
        if (const Json* t = json::find(doc, "thumb"); t && !(t->is_string() && fetched(t->get<std::string>()))) {
            doc.erase("thumb");
        }
        if (!json::find(doc, "thumb") && posterPath && fetched(*posterPath)) doc["thumb"] = *posterPath;
        if (!json::find(doc, "thumb")) {
            for (const Json& s : sources) {
                const Json* path = json::find(s, "path");
                if (json::tolerantString(s, "kind") == "image" && path && path->is_string() &&
                    fetched(path->get<std::string>())) {
                    doc["thumb"] = *path;
                    break;
                }
            }
        }

        ProjectPtr project;
        try {
            project = Project::fromJson(doc);
        } catch (const UnsupportedProjectVersion&) {
            // Passed on under its own type, so the caller can tell an unsupported version from an
            // unreadable document, which becomes a ProjectOpenError.
            throw;
        } catch (const std::exception& e) {
            AppLog::write("importServerProject " + id + ": unreadable document: " + e.what());
            throw ProjectOpenError(id, e.what());
        }
        // Every other path of the document becomes a missing file in the media folder, so no
        // file of this machine is read, shown or packed for it; media references ("lib:",
        // "sfx:") resolve inside their own folders.
        std::map<std::string, std::string> dropped;
        // A layer file /media/old/cat.png becomes cat.png in the media folder, or cat-2.png when
        // that name is taken. Because freshPath passes over files on disk, a placeholder does not
        // land on an existing one.
        project = mapProjectPaths(
            project,
            [&](const std::string& p) -> std::string {
                if (run->inFolder.count(p) || MediaPaths::isLib(p) || MediaPaths::isSfx(p)) return p;
                // The same path gets the same placeholder each time, so references to one file
                // still agree after the mapping.
                if (auto it = dropped.find(p); it != dropped.end()) return it->second;
                const std::string placeholder = run->freshPath(importedPlaceholderName(p));
                dropped.emplace(p, placeholder);
                return placeholder;
            },
            true, true);
        co_return project;
    } catch (...) {
        // An unreadable document or a failed mapping cleans up in the same way as a failed
        // download.
        discardImport(*run);
        throw;
    }
}

}  // namespace tessaro
