/*
 * Finds the best catalog at hand and asks the server for a newer one. loadLocal() falls back from
 * the stored document to the bundled asset and then to the built-in tables, while refresh() wraps
 * fetchNewer() so that a failure looks to the caller like no news. An accepted server document
 * goes into the store, where the next loadLocal() finds it. Parsed documents are completed by
 * merged() before they are returned.
 */
#include "features/catalog/data/catalog_repository.h"

#include "core/app_log.h"
#include "features/catalog/data/time_limit.h"
#include "features/catalog/domain/catalog_content.h"
#include "core/prefs/key_value_store.h"
#include "toolkit/base/files.h"
#include "toolkit/channels/plugin_registrar.h"

#include <stdexcept>

namespace tessaro {

PrefsCatalogStore::PrefsCatalogStore(std::shared_ptr<KeyValueStore> prefs) : prefs_(std::move(prefs)) {}

KeyValueStore& PrefsCatalogStore::prefs() { return prefs_ ? *prefs_ : *KeyValueStore::shared(); }

StoredCatalog PrefsCatalogStore::read() {
    return StoredCatalog{prefs().getString(kJsonKey), prefs().getString(kEtagKey)};
}

void PrefsCatalogStore::write(const std::string& json, const std::optional<std::string>& etag) {
    prefs().setString(kJsonKey, json);
    // A tag left from an earlier document would be paired with the new JSON, and a 304 for it
    // would then confirm the wrong body.
    if (etag) {
        prefs().setString(kEtagKey, *etag);
    } else {
        prefs().remove(kEtagKey);
    }
}

CatalogRepository::CatalogRepository(CatalogFetch fetch, std::shared_ptr<CatalogStore> store, AssetLoader loadAsset,
                                     BuiltinFactory builtin)
    : fetch_(std::move(fetch)),
      store_(store ? std::move(store) : std::make_shared<PrefsCatalogStore>()),
      loadAsset_(loadAsset ? std::move(loadAsset) : AssetLoader(&CatalogRepository::readBundledAsset)),
      builtin_(builtin ? std::move(builtin) : BuiltinFactory(&builtinCatalog)) {}

std::string CatalogRepository::readBundledAsset() {
    const QString path = tk::assetPath("catalog/catalog.json");
    if (path.isEmpty()) throw std::runtime_error("no asset catalog/catalog.json");
    return tk::readFile(path.toStdString());
}

AppCatalog CatalogRepository::merged(const AppCatalog& catalog) const { return AppCatalog::merge(catalog, builtin_()); }

QCoro::Task<AppCatalog> CatalogRepository::loadLocal() {
    try {
        const StoredCatalog stored = store_->read();
        if (stored.json) {
            auto cached = AppCatalog::parse(std::string_view(*stored.json), CatalogSource::cache, stored.etag);
            // An empty entry list counts as no cache, so the asset gets its turn; the merge would
            // otherwise cover the gap with built-ins alone.
            if (cached && !cached->entries().empty()) co_return merged(*cached);
        }
    } catch (const std::exception& e) {
        AppLog::write(std::string("catalog: cache unreadable (") + e.what() + ")");
    }
    try {
        const std::string text = loadAsset_();
        auto bundled = AppCatalog::parse(std::string_view(text), CatalogSource::bundled);
        if (bundled) co_return merged(*bundled);
    } catch (const std::exception& e) {
        AppLog::write(std::string("catalog: bundled copy unreadable (") + e.what() + ")");
    }
    co_return builtin_();
}

QCoro::Task<std::optional<AppCatalog>> CatalogRepository::refresh(AppCatalog current) {
    try {
        auto result = co_await fetchNewer(std::move(current));
        co_return result;
    } catch (const std::exception& e) {
        AppLog::write(std::string("catalog: server unavailable (") + e.what() + ")");
    } catch (...) {
        AppLog::write("catalog: server unavailable (unknown error)");
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<AppCatalog>> CatalogRepository::fetchNewer(AppCatalog current) {
    const CatalogSource source = current.source();
    std::optional<std::string> etag;
    // A tag is sent only for a catalog that came from the server, directly or through the cache,
    // since a 304 is of use only when the tagged body is already here.
    if (source == CatalogSource::server || source == CatalogSource::cache) etag = current.etag();
    std::optional<std::string> version;
    if (source != CatalogSource::builtin) version = current.version();

    QCoro::Task<CatalogReply> request = fetch_(etag, version);
    std::string what = "catalog request";
    // Once 10000 ms have passed this throws TimeLimitExceeded, which refresh() logs and turns into
    // no news.
    const CatalogReply reply = co_await timeLimited<CatalogReply>(std::move(request), kFetchLimit, std::move(what));
    if (reply.status == 304) co_return std::nullopt;

    // A body that came as JSON text is decoded first, so the store holds a document either way.
    Json body = reply.body;
    if (body.is_string()) {
        const std::string& text = body.get_ref<const std::string&>();
        try {
            body = json::parseDocument(text);
        } catch (const FormatError&) {
            // Not JSON: the text stays as it came and the catalog reader refuses it.
        }
    }
    auto fresh = AppCatalog::parse(body, CatalogSource::server, reply.etag);
    if (!fresh || fresh->entries().empty()) co_return std::nullopt;
    // A cached catalog goes on even when version and tag are equal: it is returned with the server
    // as its source, so the next identical reply stops here.
    if (source == CatalogSource::server && fresh->version() == current.version() && fresh->etag() == current.etag()) {
        co_return std::nullopt;
    }
    // The server's own document is stored, without the merged built-ins, so loadLocal() can merge
    // it again with the tables of whichever build reads it.
    store_->write(body.dump(), reply.etag);
    co_return merged(*fresh);
}

}  // namespace tessaro
