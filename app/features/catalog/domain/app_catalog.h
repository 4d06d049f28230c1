// The content catalog: which transitions, effects, text presets, shapes and
// caption styles the libraries offer, in which categories and order. An item
// never carries a renderer; it names a built-in one (its family) and may
// override some of its parameters, name it, hide it or file it elsewhere.
#pragma once

#include "model/json.h"
#include "model/caption_style.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro {

// The catalog build of this program: items asking for a later one are dropped.
inline constexpr std::int64_t kCatalogBuild = 20;
// Rank of a category that no category record names.
inline constexpr std::int64_t kCatalogUnknownRank = 1048576;
// Built-in items follow every loaded item of their category.
inline constexpr std::int64_t kCatalogBuiltinOrderOffset = 100000;

enum class CatalogSource { builtin, bundled, cache, server };

// The renderable types, in this order.
inline constexpr std::array<std::string_view, 5> kCatalogTypes = {"transition", "effect", "text", "shape", "caption"};

struct CatalogEntry {
    std::string id;
    std::string type;
    std::string family;
    std::string category{};
    Json name = Json::object();    // language code -> non-empty text
    bool hidden = false;
    std::int64_t lowestBuild = 0;  // "min_build"
    std::int64_t order = 0;
    Json params = Json::object();
    std::optional<std::string> thumb{};
    std::optional<std::string> preview{};

    // None unless an object with a non-empty text "id" and a text "type";
    // a non-number "min_build" or "order" throws a FormatError.
    static std::optional<CatalogEntry> fromJson(const Json& value);
    Json toJson() const;

    std::optional<std::string> nameIn(std::string_view language) const;
    std::optional<double> numParam(std::string_view key) const;

    bool operator==(const CatalogEntry&) const = default;
};
using CatalogEntryPtr = std::shared_ptr<const CatalogEntry>;
using CatalogEntryList = std::vector<CatalogEntryPtr>;

struct CatalogCategory {
    std::string type;
    std::string id;
    std::int64_t order = 0;
    Json name = Json::object();

    static std::optional<CatalogCategory> fromJson(const Json& value);
    Json toJson() const;
    std::optional<std::string> nameIn(std::string_view language) const;

    bool operator==(const CatalogCategory&) const = default;
};

class AppCatalog {
public:
    using Predicate = std::function<bool(const CatalogEntry&)>;

    AppCatalog(std::int64_t schema, std::string version, std::vector<CatalogCategory> categories,
               CatalogEntryList entries, CatalogSource source, std::optional<std::string> etag = std::nullopt);

    std::int64_t schema() const { return schema_; }
    const std::string& version() const { return version_; }
    const std::vector<CatalogCategory>& categories() const { return *categories_; }
    const CatalogEntryList& entries() const { return *entries_; }
    CatalogSource source() const { return source_; }
    const std::optional<std::string>& etag() const { return etag_; }

    // None for undecodable text, a non-object or a schema above 1; a value of
    // the wrong kind under "schema", "categories", "entries", "min_build" or
    // "order" throws a FormatError.
    static std::optional<AppCatalog> parse(std::string_view text, CatalogSource source,
                                           std::optional<std::string> etag = std::nullopt);
    static std::optional<AppCatalog> parse(const Json& value, CatalogSource source,
                                           std::optional<std::string> etag = std::nullopt);
    Json toJson() const;

    // A loaded catalog completed with the built-in one.
    static AppCatalog merge(const AppCatalog& catalog, const AppCatalog& builtin);

    // The first caption entry with that id.
    CatalogEntryPtr entry(std::string_view id) const;
    std::vector<CatalogCategory> categoriesOf(std::string_view type, const Predicate& where = {}) const;
    CatalogEntryList visible(std::string_view type, std::optional<std::string_view> category = std::nullopt,
                             const Predicate& where = {}) const;

private:
    std::int64_t schema_;
    std::string version_;
    std::shared_ptr<const std::vector<CatalogCategory>> categories_;
    std::shared_ptr<const CatalogEntryList> entries_;
    CatalogSource source_;
    std::optional<std::string> etag_;
};

// Whether this program can render the entry.
bool catalogSupports(const CatalogEntry& entry);
// The built-in caption style with that id, or null.
CaptionStylePtr captionPresetById(std::string_view id);

}  // namespace tessaro
