/*
 * Turns catalog JSON into read-only lists of entries and categories, merges two catalogs and
 * answers queries on the result. parse() fills the lists through the fromJson() readers; merge()
 * then passes a document's entries through catalogSupports() and fills the gaps from the built-in
 * catalog, so what a document adds is limited to what this build can render. visible() takes its
 * category sequence from categoriesOf(). The lists sit behind shared pointers, so copying a
 * catalog does not copy its entries.
 */
#include "features/catalog/domain/app_catalog.h"

#include "features/catalog/domain/transition_catalog.h"
#include "features/effects/domain/effect_catalog.h"
#include "model/text_animations.h"
#include "features/layers/domain/text_presets.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

namespace tessaro {

namespace {

// A number cut to its integer part; absent or null is 0, any other kind fails the read.
std::int64_t catalogIntOf(const Json& obj, std::string_view key) {
    const Json* v = json::find(obj, key);
    if (!v) return 0;
    if (!json::isNumber(*v)) throw FormatError(std::string("catalog: \"") + std::string(key) + "\" is not a number");
    if (json::isInteger(*v)) return v->get<std::int64_t>();
    if (v->is_number_unsigned()) return std::numeric_limits<std::int64_t>::max();
    // trunc() cuts toward zero: 7.9 gives 7 and -7.9 gives -7. Casting a double outside the int64
    // range is undefined behaviour, so values close to the limit of about 9.22e18 are clamped
    // before the cast.
    const double d = std::trunc(v->get<double>());
    if (d >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (d <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
}

// Members whose value is non-empty text.
Json catalogNamesOf(const Json* v) {
    Json out = Json::object();
    if (!v || !v->is_object()) return out;
    for (auto it = v->begin(); it != v->end(); ++it) {
        // Blank names are dropped here, so catalogNameIn() falls back to English for them instead
        // of returning an empty label.
        if (it->is_string() && !it->get_ref<const std::string&>().empty()) out[it.key()] = *it;
    }
    return out;
}

Json catalogMapOf(const Json* v) { return v && v->is_object() ? *v : Json::object(); }

std::optional<std::string> catalogTextOf(const Json& obj, std::string_view key) {
    const Json* v = json::find(obj, key);
    if (v && v->is_string()) return v->get<std::string>();
    return std::nullopt;
}

std::optional<std::string> catalogNameIn(const Json& names, std::string_view language) {
    // Tries the exact language code and then "en". Parts of a code are not matched: "pt-BR" does
    // not find "pt".
    for (std::string_view lang : {language, std::string_view("en")}) {
        auto it = names.find(std::string(lang));
        if (it != names.end() && it->is_string()) return it->get<std::string>();
    }
    return std::nullopt;
}

// A params member that must name one of `ids` when present.
template <typename Ids>
bool catalogNamesOneOf(const Json& obj, std::string_view key, const Ids& ids) {
    auto it = obj.find(std::string(key));
    // A missing member passes, but one that is present must be text and a known id, so an explicit
    // null is refused.
    if (it == obj.end()) return true;
    if (!it->is_string()) return false;
    const std::string& v = it->template get_ref<const std::string&>();
    return std::any_of(ids.begin(), ids.end(), [&](const auto& id) { return v == id; });
}

bool catalogAnimIn(const Json& obj, std::string_view key, const std::vector<TextAnimDef>& defs) {
    auto it = obj.find(std::string(key));
    if (it == obj.end()) return true;
    if (!it->is_string()) return false;
    const std::string& v = it->get_ref<const std::string&>();
    return std::any_of(defs.begin(), defs.end(), [&](const TextAnimDef& d) { return d.id == v; });
}

constexpr std::array<std::string_view, 20> kCatalogShapeKinds = {
    "rect",   "rounded", "ellipse", "triangle", "polygon", "star",  "badge", "heart",   "arrow",      "line",
    "bubble", "diamond", "cross",   "ring",     "ribbon",  "burst", "cloud", "chevron", "arrowCurve", "swoosh"};

bool catalogIsType(std::string_view type) {
    return std::find(kCatalogTypes.begin(), kCatalogTypes.end(), type) != kCatalogTypes.end();
}

// Different types may use the same id, so the sets in merge() are keyed by both: "text" and "bold"
// give "text:bold".
std::string catalogKey(std::string_view type, std::string_view id) {
    std::string k;
    k.reserve(type.size() + id.size() + 1);
    k.append(type).push_back(':');
    k.append(id);
    return k;
}

}  // namespace

// ---- entries and categories ---------------------------------------------

std::optional<CatalogEntry> CatalogEntry::fromJson(const Json& value) {
    // Without a non-empty text id and a text type the result is empty and parse() skips just this
    // entry. A "min_build" or "order" of the wrong kind throws from catalogIntOf() instead and
    // ends the whole parse.
    if (!value.is_object()) return std::nullopt;
    const Json* id = json::find(value, "id");
    const Json* type = json::find(value, "type");
    if (!id || !id->is_string() || id->get_ref<const std::string&>().empty()) return std::nullopt;
    if (!type || !type->is_string()) return std::nullopt;
    CatalogEntry e;
    e.id = id->get<std::string>();
    e.type = type->get<std::string>();
    const auto family = catalogTextOf(value, "family");
    // catalogSupports() judges an entry by its family, so a document can offer a new id that
    // renders as a known family. Without a family, the id itself has to be a known one.
    e.family = family && !family->empty() ? *family : e.id;
    e.category = catalogTextOf(value, "category").value_or("");
    e.name = catalogNamesOf(json::find(value, "name"));
    const Json* hidden = json::find(value, "hidden");
    // Only a JSON true hides an entry; the text "true" or the number 1 leaves it visible.
    e.hidden = hidden && hidden->is_boolean() && hidden->get<bool>();
    e.lowestBuild = catalogIntOf(value, "min_build");
    e.order = catalogIntOf(value, "order");
    e.params = catalogMapOf(json::find(value, "params"));
    e.thumb = catalogTextOf(value, "thumb");
    e.preview = catalogTextOf(value, "preview");
    return e;
}

Json CatalogEntry::toJson() const {
    Json o = Json::object();
    o["id"] = id;
    o["type"] = type;
    o["family"] = family;
    o["category"] = category;
    if (!name.empty()) o["name"] = name;
    o["hidden"] = hidden;
    o["min_build"] = lowestBuild;
    o["order"] = order;
    o["params"] = params;
    o["thumb"] = thumb ? Json(*thumb) : Json(nullptr);
    o["preview"] = preview ? Json(*preview) : Json(nullptr);
    return o;
}

std::optional<std::string> CatalogEntry::nameIn(std::string_view language) const { return catalogNameIn(name, language); }

std::optional<double> CatalogEntry::numParam(std::string_view key) const {
    auto it = params.find(std::string(key));
    if (it == params.end() || !json::isNumber(*it)) return std::nullopt;
    return it->get<double>();
}

std::optional<CatalogCategory> CatalogCategory::fromJson(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    const Json* type = json::find(value, "type");
    const Json* id = json::find(value, "id");
    // Unlike an entry, a category may have an empty id. Entries without a category carry "" as
    // well, so such a row can name their group.
    if (!type || !type->is_string() || !id || !id->is_string()) return std::nullopt;
    CatalogCategory c;
    c.type = type->get<std::string>();
    c.id = id->get<std::string>();
    c.order = catalogIntOf(value, "order");
    c.name = catalogNamesOf(json::find(value, "name"));
    return c;
}

Json CatalogCategory::toJson() const {
    Json o = Json::object();
    o["type"] = type;
    o["id"] = id;
    o["order"] = order;
    if (!name.empty()) o["name"] = name;
    return o;
}

std::optional<std::string> CatalogCategory::nameIn(std::string_view language) const {
    return catalogNameIn(name, language);
}

// ---- the catalog -----------------------------------------------------------

AppCatalog::AppCatalog(std::int64_t schema, std::string version, std::vector<CatalogCategory> categories,
                       CatalogEntryList entries, CatalogSource source, std::optional<std::string> etag)
    : schema_(schema),
      version_(std::move(version)),
      categories_(std::make_shared<const std::vector<CatalogCategory>>(std::move(categories))),
      entries_(std::make_shared<const CatalogEntryList>(std::move(entries))),
      source_(source),
      etag_(std::move(etag)) {}

std::optional<AppCatalog> AppCatalog::parse(std::string_view text, CatalogSource source,
                                            std::optional<std::string> etag) {
    Json decoded;
    try {
        decoded = json::parseDocument(text);
    } catch (const FormatError&) {
        return std::nullopt;
    }
    // Called outside the try block, so text that is not JSON gives an empty result, while a
    // FormatError from reading the members reaches the caller.
    return parse(decoded, source, std::move(etag));
}

std::optional<AppCatalog> AppCatalog::parse(const Json& value, CatalogSource source, std::optional<std::string> etag) {
    if (!value.is_object()) return std::nullopt;
    const Json* schemaValue = json::find(value, "schema");
    // A document without a schema counts as 1, and one above 1 is refused whole rather than read
    // in part.
    const std::int64_t schema = schemaValue ? catalogIntOf(value, "schema") : 1;
    if (schema > 1) return std::nullopt;
    std::string version = "0";
    // A version that is not text is kept as its JSON form, so the number 12 becomes "12" and
    // versions can be compared as strings.
    if (const Json* v = json::find(value, "version")) version = v->is_string() ? v->get<std::string>() : v->dump();

    std::vector<CatalogCategory> categories;
    if (const Json* list = json::find(value, "categories")) {
        for (const Json& c : json::requireList(*list, "catalog categories")) {
            if (auto cat = CatalogCategory::fromJson(c)) categories.push_back(std::move(*cat));
        }
    }
    CatalogEntryList entries;
    if (const Json* list = json::find(value, "entries")) {
        for (const Json& e : json::requireList(*list, "catalog entries")) {
            if (auto entry = CatalogEntry::fromJson(e)) entries.push_back(std::make_shared<const CatalogEntry>(std::move(*entry)));
        }
    }
    return AppCatalog(schema, std::move(version), std::move(categories), std::move(entries), source, std::move(etag));
}

Json AppCatalog::toJson() const {
    Json o = Json::object();
    o["schema"] = schema_;
    o["version"] = version_;
    Json cats = Json::array();
    for (const auto& c : *categories_) cats.push_back(c.toJson());
    o["categories"] = std::move(cats);
    Json entries = Json::array();
    for (const auto& e : *entries_) entries.push_back(e->toJson());
    o["entries"] = std::move(entries);
    return o;
}

AppCatalog AppCatalog::merge(const AppCatalog& catalog, const AppCatalog& builtin) {
    std::unordered_set<std::string> taken;
    CatalogEntryList entries;
    entries.reserve(catalog.entries().size() + builtin.entries().size());
    for (const auto& e : catalog.entries()) {
        if (e->lowestBuild > kCatalogBuild || !catalogIsType(e->type)) continue;
        std::string key = catalogKey(e->type, e->id);
        if (taken.count(key)) continue;
        // The key is taken only after this check, so an entry that cannot be rendered does not
        // block a later duplicate or the built-in entry with the same type and id. Among supported
        // duplicates the first one wins.
        if (!catalogSupports(*e)) continue;
        taken.insert(std::move(key));
        entries.push_back(e);
    }
    for (const auto& e : builtin.entries()) {
        if (!taken.insert(catalogKey(e->type, e->id)).second) continue;
        // The entry is shared with the built-in catalog and const, so the order offset goes on a
        // copy and the original keeps its own order.
        auto copy = std::make_shared<CatalogEntry>(*e);
        copy->order += kCatalogBuiltinOrderOffset;
        entries.push_back(std::move(copy));
    }
    std::unordered_set<std::string> seen;
    std::vector<CatalogCategory> categories;
    // The document's categories come first, so their names and order win over a built-in category
    // with the same type and id.
    for (const auto* list : {&catalog.categories(), &builtin.categories()}) {
        for (const auto& c : *list) {
            if (seen.insert(catalogKey(c.type, c.id)).second) categories.push_back(c);
        }
    }
    return AppCatalog(catalog.schema(), catalog.version(), std::move(categories), std::move(entries), catalog.source(),
                      catalog.etag());
}

CatalogEntryPtr AppCatalog::entry(std::string_view id) const {
    // Only captions are searched, as ids need to be unique just within a type. Hidden entries are
    // not skipped, so a style id chosen earlier still resolves after its entry was hidden.
    for (const auto& e : *entries_) {
        if (e->type == "caption" && e->id == id) return e;
    }
    return nullptr;
}

std::vector<CatalogCategory> AppCatalog::categoriesOf(std::string_view type, const Predicate& where) const {
    // `ids` keeps the order of first appearance and `collected` answers membership. The views
    // point into this catalog's own entries, which stay unchanged during the call.
    std::vector<std::string_view> ids;
    std::unordered_set<std::string_view> collected;
    for (const auto& e : *entries_) {
        if (e->type != type || e->hidden || (where && !where(*e))) continue;
        if (collected.insert(e->category).second) ids.push_back(e->category);
    }
    std::vector<CatalogCategory> out;
    std::unordered_set<std::string_view> named;
    for (const auto& c : *categories_) {
        if (c.type == type && collected.count(c.id)) {
            out.push_back(c);
            // The view must come from `c`, not from the copy in `out`, whose strings may move when
            // that vector grows.
            named.insert(c.id);
        }
    }
    for (std::string_view id : ids) {
        // A category that entries use but no row declares still gets a place, without names, so
        // its entries can be reached by category.
        if (!named.count(id)) out.push_back(CatalogCategory{std::string(type), std::string(id), kCatalogUnknownRank, Json::object()});
    }
    // Stable, so equal orders keep the sequence built above: declared categories as listed, then
    // undeclared ones by first appearance.
    std::stable_sort(out.begin(), out.end(),
                     [](const CatalogCategory& a, const CatalogCategory& b) { return a.order < b.order; });
    return out;
}

CatalogEntryList AppCatalog::visible(std::string_view type, std::optional<std::string_view> category,
                                     const Predicate& where) const {
    const auto cats = categoriesOf(type, where);
    std::unordered_map<std::string_view, std::size_t> rank;
    // The rank is the position in the sorted list, not the category's own order, so categories
    // with equal orders do not mix: two with order 5 get ranks 0 and 1, and their entries stay
    // apart. For a repeated id, emplace() keeps the first position.
    for (std::size_t i = 0; i < cats.size(); ++i) rank.emplace(cats[i].id, i);
    CatalogEntryList out;
    for (const auto& e : *entries_) {
        if (e->type != type || e->hidden) continue;
        if (category && e->category != *category) continue;
        if (where && !where(*e)) continue;
        out.push_back(e);
    }
    if (category) {
        std::stable_sort(out.begin(), out.end(), [](const CatalogEntryPtr& a, const CatalogEntryPtr& b) {
            return a->order < b->order;
        });
        return out;
    }
    struct Keyed {
        std::int64_t rank;
        std::int64_t order;
        CatalogEntryPtr entry;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(out.size());
    for (auto& e : out) {
        auto it = rank.find(e->category);
        // Braced values are evaluated left to right, so e->order is read before the pointer is
        // moved away. The nulls this leaves in `out` are filled again by the last loop, as both
        // vectors have the same size.
        keyed.push_back({it == rank.end() ? kCatalogUnknownRank : static_cast<std::int64_t>(it->second), e->order, std::move(e)});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        return a.rank != b.rank ? a.rank < b.rank : a.order < b.order;
    });
    for (std::size_t i = 0; i < keyed.size(); ++i) out[i] = std::move(keyed[i].entry);
    return out;
}

// ---- what can be rendered ---------------------------------------------------

CaptionStylePtr captionPresetById(std::string_view id) {
    // Searches the built-in styles alone and not the look-up that the controller installs, so the
    // answer does not depend on the current catalog.
    for (const auto& s : CaptionStyle::builtIns()) {
        if (s->id == id) return s;
    }
    return nullptr;
}

bool catalogSupports(const CatalogEntry& entry) {
    const std::string& t = entry.type;
    if (t == "transition") return TransitionCatalog::isKnown(entry.family);
    if (t == "effect") return EffectCatalog::byId(entry.family) != nullptr;
    if (t == "text") {
        if (!textPresetById(entry.family)) return false;
        auto anim = entry.params.find("anim");
        // An "anim" that is not an object is ignored, but inside an object each of the three
        // members must be a known id when present. So "anim": 3 passes, while "anim": {"in": 3}
        // refuses the entry. Loops are checked against a list of their own.
        if (anim == entry.params.end() || !anim->is_object()) return true;
        return catalogAnimIn(*anim, "in", TextAnimations::entries()) &&
               catalogAnimIn(*anim, "out", TextAnimations::entries()) &&
               catalogAnimIn(*anim, "loop", TextAnimations::loops());
    }
    if (t == "shape") {
        return std::find(kCatalogShapeKinds.begin(), kCatalogShapeKinds.end(), entry.family) != kCatalogShapeKinds.end();
    }
    if (t == "caption") {
        if (!captionPresetById(entry.family)) return false;
        // The names are copied into plain arrays of views because catalogNamesOneOf() compares
        // each element with the text directly. The sizes follow the name tables, so a name added
        // there is accepted here without a change.
        std::array<std::string_view, kCaptionAnimationNames.size()> anims{};
        for (std::size_t i = 0; i < anims.size(); ++i) anims[i] = kCaptionAnimationNames[i].name;
        std::array<std::string_view, kCaptionAppearNames.size()> appears{};
        for (std::size_t i = 0; i < appears.size(); ++i) appears[i] = kCaptionAppearNames[i].name;
        return catalogNamesOneOf(entry.params, "animation", anims) && catalogNamesOneOf(entry.params, "appear", appears);
    }
    // A type with no branch above is refused, so a new one needs a branch here as well as a place
    // in kCatalogTypes before merge() lets a document's entries of that type through.
    return false;
}

}  // namespace tessaro
