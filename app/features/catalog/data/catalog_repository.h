// Where the content catalog comes from: the preferences cache of the last
// server document, the app asset, the built-in tables, and the web service's
// conditional GET "/v2/catalog". Every document is completed with the built-in
// catalog, so the app never offers fewer items than it can render by itself.
#pragma once

#include "features/catalog/domain/app_catalog.h"
#include "toolkit/async/scheduler.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tessaro {

class KeyValueStore;

// A server reply: status, decoded body (null for none), the reply's ETag.
struct CatalogReply {
    int status = 0;
    Json body;
    std::optional<std::string> etag;
};
using CatalogFetch =
    std::function<QCoro::Task<CatalogReply>(std::optional<std::string> etag, std::optional<std::string> version)>;

struct StoredCatalog {
    std::optional<std::string> json;
    std::optional<std::string> etag;
};

class CatalogStore {
public:
    virtual ~CatalogStore() = default;
    virtual StoredCatalog read() = 0;
    // No tag removes the stored one.
    virtual void write(const std::string& json, const std::optional<std::string>& etag) = 0;
};

// "catalog.v1.json" and "catalog.v1.etag" in the preference store.
class PrefsCatalogStore final : public CatalogStore {
public:
    static constexpr const char* kJsonKey = "catalog.v1.json";
    static constexpr const char* kEtagKey = "catalog.v1.etag";

    // The process's store unless another is given.
    explicit PrefsCatalogStore(std::shared_ptr<KeyValueStore> prefs = nullptr);
    StoredCatalog read() override;
    void write(const std::string& json, const std::optional<std::string>& etag) override;

private:
    KeyValueStore& prefs();
    std::shared_ptr<KeyValueStore> prefs_;
};

class CatalogRepository {
public:
    static constexpr tk::Millis kFetchLimit{10000};

    using AssetLoader = std::function<std::string()>;
    using BuiltinFactory = std::function<AppCatalog()>;

    explicit CatalogRepository(CatalogFetch fetch, std::shared_ptr<CatalogStore> store = nullptr,
                               AssetLoader loadAsset = {}, BuiltinFactory builtin = {});

    // Cache, else the asset, else the built-in catalog; never fails.
    QCoro::Task<AppCatalog> loadLocal();
    // A newer catalog from the server, or nothing to keep the current one; never fails.
    QCoro::Task<std::optional<AppCatalog>> refresh(AppCatalog current);
    AppCatalog merged(const AppCatalog& catalog) const;

    // The shipped "assets/catalog/catalog.json"; throws when there is none.
    static std::string readBundledAsset();

private:
    QCoro::Task<std::optional<AppCatalog>> fetchNewer(AppCatalog current);

    CatalogFetch fetch_;
    std::shared_ptr<CatalogStore> store_;
    AssetLoader loadAsset_;
    BuiltinFactory builtin_;
};

}  // namespace tessaro
