#include "features/account/data/server_project_import.h"

#include "core/app_log.h"
#include "toolkit/async/future.h"
#include "toolkit/base/date_time.h"

#include <QDir>
#include <QFileInfo>

#include <deque>
#include <functional>
#include <map>
#include <vector>

namespace tessaro {

std::optional<std::string> importedMediaName(const std::string& assetId, const std::optional<std::string>& name) {
    std::string id;
    for (char c : assetId) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') id += c;
    }
    if (id.empty()) return std::nullopt;
    std::string n = name.value_or("");
    for (char& c : n) {
        if (c == '/' || c == '\\' || c == '\0') c = '_';
    }
    if (n.empty() || n == "." || n == "..") n = "media.bin";
    return id + "_" + n;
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
};

QCoro::Task<> fetchAsset(std::shared_ptr<ImportRun> run, std::string url, std::string target,
                         tk::Completer<std::string> done) {
    QCoro::Task<> waiting = run->queueSlots.acquire();
    co_await std::move(waiting);
    std::exception_ptr failure;
    try {
        QCoro::Task<> downloading = run->api->download(url, target);
        co_await std::move(downloading);
    } catch (...) {
        failure = std::current_exception();
    }
    run->queueSlots.release();
    if (failure) {
        done.completeError(failure);
    } else {
        done.complete(target);
    }
}

// The local file of an asset id, fetched once whatever the number of references.
std::optional<tk::Future<std::string>> localPathOf(const std::shared_ptr<ImportRun>& run, const Json* assetId) {
    if (!assetId || !assetId->is_string()) return std::nullopt;
    const std::string id = assetId->get<std::string>();
    if (auto known = run->fetches.find(id); known != run->fetches.end()) return known->second;
    auto entry = run->media.find(id);
    if (entry == run->media.end()) return std::nullopt;
    const Json* url = json::find(entry->second, "url");
    if (!url || !url->is_string()) return std::nullopt;
    const auto fileName = importedMediaName(id, json::tolerantOptString(entry->second, "name"));
    if (!fileName) return std::nullopt;
    const QString folder = QDir(QString::fromStdString(run->mediaDir)).absolutePath();
    const QString target = QDir::cleanPath(folder + "/" + QString::fromStdString(*fileName));
    if (!target.startsWith(folder + "/") || target.mid(folder.size() + 1).contains('/')) return std::nullopt;
    tk::Completer<std::string> done;
    run->fetches[id] = done.future();
    unawaited(fetchAsset(run, url->get<std::string>(), target.toStdString(), done));
    return done.future();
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
            if (const Json* mid = json::find(m, "id"); mid && mid->is_string()) run->media[mid->get<std::string>()] = m;
        }
    }
    QCoro::Task<std::string> locating = repository->importMediaDir(id);
    run->mediaDir = co_await std::move(locating);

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

    std::vector<PendingPath> pending;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (!sources[i].is_object()) continue;
        if (auto f = localPathOf(run, json::find(sources[i], "asset"))) {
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
    std::optional<tk::Future<std::string>> poster;
    const Json* thumb = json::find(doc, "thumb");
    if (!thumb) poster = localPathOf(run, json::find(doc, "poster"));

    // Every transfer is under way; wait for all of them, then report the first failure.
    std::exception_ptr firstFailure;
    for (PendingPath& p : pending) {
        try {
            tk::Future<std::string> f = p.path;
            const std::string path = co_await f;
            p.apply(path);
        } catch (...) {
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
    if (firstFailure) std::rethrow_exception(firstFailure);

    doc["sources"] = sources;
    doc["layers"] = layers;
    doc["settings"] = settings;
    doc["id"] = id;
    const std::string now = tk::DateTime::now().toIso8601String();
    if (!json::find(doc, "createdAt")) doc["createdAt"] = now;
    if (!json::find(doc, "updatedAt")) doc["updatedAt"] = now;
    const Json* timeline = json::find(doc, "timeline");
    const bool hasTimeline = timeline && timeline->is_array() && !timeline->empty();
    doc["stage"] = hasTimeline || !layers.empty() ? "ready" : "imported";
    if (!json::find(doc, "thumb") && posterPath) doc["thumb"] = *posterPath;
    if (!json::find(doc, "thumb")) {
        for (const Json& s : sources) {
            const Json* path = json::find(s, "path");
            if (json::tolerantString(s, "kind") == "image" && path && path->is_string()) {
                doc["thumb"] = *path;
                break;
            }
        }
    }

    try {
        co_return Project::fromJson(doc);
    } catch (const UnsupportedProjectVersion&) {
        throw;
    } catch (const std::exception& e) {
        AppLog::write("importServerProject " + id + ": unreadable document: " + e.what());
        throw ProjectOpenError(id, e.what());
    }
}

}  // namespace tessaro
