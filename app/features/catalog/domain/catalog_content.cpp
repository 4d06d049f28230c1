/*
 * Builds the catalog of built-in items and turns a catalog entry back into the content it stands
 * for. builtinCatalog walks five sources in turn and gives each item a family equal to its id, a
 * category and an order in steps of ten. The factories below it go the other way: for captions,
 * texts, effects and transitions they look the family up among the built-ins and lay the entry's
 * params over a copy, while shapes start from the spec they are handed. Params pass through small
 * typed readers that yield nothing for a missing key or a wrong kind, so the starting value
 * stands.
 */
#include "features/catalog/domain/catalog_content.h"

#include "model/color_hex.h"
#include "features/layers/domain/text_presets.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tessaro {

namespace {

// The place in this list becomes the item's order, so moving an id moves it in the library. Keep
// the declared size equal to the number of ids: a spare slot would hold an empty id and still be
// turned into an entry.
constexpr std::array<std::string_view, 36> kContentTextPresetIds = {
    "title",        "outline",      "box",         "subtitle",    "karaoke",     "words",      "neon",
    "gradient",     "typewriter",   "lower",       "comic",       "hand",        "elegant",    "cta",
    "rise",         "drop",         "kalvio_title", "kalvio_caption", "hype",    "neon_kw",    "news_kw",
    "lowerThirdBar", "terminalType", "karaokePop", "neonSign",    "kineticSlam", "stickerTag", "quoteSerif",
    "countdownGo",  "breakingNews", "retroArcade", "markerNote",  "luxuryGold",  "followMe",   "glitchTitle",
    "chapterTitle"};

// The same kinds in the same order as shapeGridKinds. The two lists are separate, so a kind added
// to one has to be added to the other by hand.
constexpr std::array<std::string_view, 20> kContentShapeKinds = {
    "rect",   "rounded", "ellipse", "triangle", "polygon", "star",  "badge", "heart",   "arrow",      "line",
    "bubble", "diamond", "cross",   "ring",     "ribbon",  "burst", "cloud", "chevron", "arrowCurve", "swoosh"};

template <std::size_t N>
bool contentIsOneOf(std::string_view id, const std::array<std::string_view, N>& ids) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Ids match exactly: "neon_kw" is social, while plain "neon" is in neither list and falls to
// creative. A new preset therefore lands in creative until it is listed here. The words returned
// must be among the ids builtinCatalog registers for "text", or the category has no record to rank
// it.
std::string textCategoryOf(std::string_view id) {
    static constexpr std::array<std::string_view, 8> essential = {"title", "outline", "box",     "subtitle",
                                                                  "lower", "elegant", "typewriter", "hand"};
    static constexpr std::array<std::string_view, 8> social = {"karaoke", "words", "hype",  "neon_kw",
                                                               "news_kw", "cta",   "comic", "kalvio_caption"};
    if (contentIsOneOf(id, essential)) return "essential";
    if (contentIsOneOf(id, social)) return "social";
    return "creative";
}

// Seven kinds are basic; the other thirteen, and a kind added later without a change here, become
// symbols.
std::string shapeCategoryOf(std::string_view id) {
    static constexpr std::array<std::string_view, 7> basic = {"rect", "rounded", "ellipse", "triangle",
                                                              "polygon", "diamond", "line"};
    return contentIsOneOf(id, basic) ? "basic" : "symbols";
}

// A caption style in neither list goes to social, so a new built-in style needs no change here
// unless it belongs elsewhere.
std::string captionCategoryOf(std::string_view id) {
    static constexpr std::array<std::string_view, 7> simple = {"clean",  "type",   "serif", "underline",
                                                               "shadow", "condensed", "kalvio"};
    static constexpr std::array<std::string_view, 4> karaoke = {"karaoke", "neon", "bubble", "coral"};
    if (contentIsOneOf(id, simple)) return "simple";
    if (contentIsOneOf(id, karaoke)) return "karaoke";
    return "social";
}

std::string effectCategoryId(EffectCategory c) {
    switch (c) {
        case EffectCategory::motion: return "motion";
        case EffectCategory::transition: return "transition";
        case EffectCategory::look: return "look";
        case EffectCategory::glitch: return "glitch";
        case EffectCategory::overlay: return "overlay";
    }
    // Reached just for a value outside the enumerators above, which is then filed under looks.
    return "look";
}

// Family equals id and params stay empty, which is the state captionStyleOf tests for when it
// hands back the shared preset instead of a copy. The name stays empty too, and lowestBuild stays
// 0.
CatalogEntryPtr builtinEntry(std::string_view type, std::string_view id, std::string category, std::size_t position) {
    auto e = std::make_shared<CatalogEntry>();
    e->id = std::string(id);
    e->type = std::string(type);
    e->family = e->id;
    e->category = std::move(category);
    // Positions count from zero, so the first item gets 10, the second 20, and the gaps leave room
    // for orders in between.
    e->order = static_cast<std::int64_t>(position + 1) * 10;
    return e;
}

// A number rounded halves away from zero into [lo, hi].
std::int64_t contentRoundedClamp(double v, double lo, double hi) {
    // Clamping comes first so that a huge number is cut down before it is turned into an integer.
    // With whole-number bounds the rounding cannot leave the range again: for 100 to 5000, 99.7
    // gives 100 and 249.5 gives 250.
    return json::roundHalfAway(std::clamp(v, lo, hi));
}

// The pointer leads into the entry's own params, so it must not outlive the entry. A key that
// holds a JSON null still gives a non-null pointer, which is how callers tell "set to nothing"
// from "not set".
const Json* contentParam(const CatalogEntry& e, std::string_view key) {
    auto it = e.params.find(std::string(key));
    return it == e.params.end() ? nullptr : &*it;
}

// A number written as text counts as absent; nothing is converted.
std::optional<double> contentNumber(const CatalogEntry& e, std::string_view key) {
    const Json* v = contentParam(e, key);
    return v && json::isNumber(*v) ? std::optional<double>(v->get<double>()) : std::nullopt;
}

std::optional<bool> contentBool(const CatalogEntry& e, std::string_view key) {
    const Json* v = contentParam(e, key);
    return v && v->is_boolean() ? std::optional<bool>(v->get<bool>()) : std::nullopt;
}

std::optional<std::string> contentText(const CatalogEntry& e, std::string_view key) {
    const Json* v = contentParam(e, key);
    return v && v->is_string() ? std::optional<std::string>(v->get<std::string>()) : std::nullopt;
}

// Empty both for a missing key and for a value that is not a colour. Callers that must tell these
// apart ask contentParam first.
std::optional<Argb> contentColor(const CatalogEntry& e, std::string_view key) {
    const Json* v = contentParam(e, key);
    return v ? parseHexColor(*v) : std::nullopt;
}

}  // namespace

AppCatalog builtinCatalog() {
    CatalogEntryList entries;
    // A size hint that saves reallocations; a longer catalogue still fits.
    entries.reserve(225);
    {
        const auto& all = TransitionCatalog::all();
        for (std::size_t i = 0; i < all.size(); ++i) {
            // The position restarts at zero for each type, so orders repeat across types and mean
            // something just within one. The category id is the enumerator's name, which has to
            // match an id registered below.
            entries.push_back(builtinEntry("transition", all[i].id,
                                           std::string(json::enumToName(all[i].category, kTransitionCategoryNames)), i));
        }
    }
    {
        const auto& all = EffectCatalog::all();
        for (std::size_t i = 0; i < all.size(); ++i) {
            entries.push_back(builtinEntry("effect", all[i].id, effectCategoryId(all[i].category), i));
        }
    }
    for (std::size_t i = 0; i < kContentTextPresetIds.size(); ++i) {
        entries.push_back(builtinEntry("text", kContentTextPresetIds[i], textCategoryOf(kContentTextPresetIds[i]), i));
    }
    for (std::size_t i = 0; i < kContentShapeKinds.size(); ++i) {
        entries.push_back(builtinEntry("shape", kContentShapeKinds[i], shapeCategoryOf(kContentShapeKinds[i]), i));
    }
    {
        const auto& all = CaptionStyle::builtIns();
        for (std::size_t i = 0; i < all.size(); ++i) {
            entries.push_back(builtinEntry("caption", all[i]->id, captionCategoryOf(all[i]->id), i));
        }
    }

    std::vector<CatalogCategory> categories;
    // Each call starts again at 10, so the order of the ids in the call is the order of the
    // categories within their type. These ids must cover what the category functions above return.
    auto addCategories = [&](std::string_view type, std::initializer_list<std::string_view> ids) {
        std::int64_t order = 10;
        for (std::string_view id : ids) {
            categories.push_back(CatalogCategory{std::string(type), std::string(id), order, Json::object()});
            order += 10;
        }
    };
    addCategories("transition", {"fades", "slides", "wipes", "zoom", "shapes", "effects", "light", "pages"});
    addCategories("effect", {"motion", "transition", "look", "glitch", "overlay"});
    addCategories("text", {"essential", "social", "creative"});
    addCategories("caption", {"simple", "karaoke", "social"});
    addCategories("shape", {"basic", "symbols"});
    return AppCatalog(1, "builtin", std::move(categories), std::move(entries), CatalogSource::builtin);
}

// Starts from the family's preset and replaces the fields the entry's params set readably. An
// entry with no params whose id is its family shares the preset's pointer, so no style is
// allocated for it.
CaptionStylePtr captionStyleOf(const CatalogEntry& entry, const std::optional<std::string>& name) {
    // Never through CaptionStyle::byId: that may ask the catalog, which asks here.
    CaptionStylePtr preset = captionPresetById(entry.family);
    // The code below reads through this pointer, so "pop" has to remain a built-in style.
    if (!preset) preset = captionPresetById("pop");
    if (entry.params.empty() && entry.id == entry.family) return preset;

    // Presets are shared and const, so the overrides go into a copy.
    CaptionStyle s = *preset;
    s.id = entry.id;
    // The caller's name wins, then the entry's own French name; with neither, the preset's name
    // stays.
    if (name) {
        s.name = *name;
    } else if (auto own = entry.nameIn("fr")) {
        s.name = *own;
    }
    if (auto w = contentNumber(entry, "font_weight")) {
        // Rounds to the nearest hundred and keeps the result within 100 to 900: 650 gives 6.5,
        // rounds to 7, becomes step 6 and ends as 700, while 1200 stops at step 8 and ends as 900.
        // The inner clamp keeps an extreme number within what the integer rounding can hold.
        const double step = static_cast<double>(json::roundHalfAway(std::clamp(*w / 100.0, -1e6, 1e6))) - 1;
        s.weight = (static_cast<int>(std::clamp(step, 0.0, 8.0)) + 1) * 100;
    }
    if (auto v = contentNumber(entry, "font_size")) s.fontSize = *v;
    if (auto v = contentBool(entry, "uppercase")) s.uppercase = *v;
    if (auto v = contentColor(entry, "text_color")) s.textColor = *v;
    if (auto v = contentColor(entry, "highlight_color")) s.highlightColor = *v;
    // The test is for the key, not for a readable colour: a null here removes the preset's
    // highlight background, while a missing key keeps it. "background" and "glow" below work the
    // same way, unlike text_color, where an unreadable value changes nothing.
    if (contentParam(entry, "highlight_background")) s.highlightBackground = contentColor(entry, "highlight_background");
    if (auto v = contentColor(entry, "stroke_color")) s.strokeColor = *v;
    if (auto v = contentNumber(entry, "stroke_width")) s.strokeWidth = *v;
    if (auto v = contentBool(entry, "shadow")) s.shadow = *v;
    if (auto v = contentText(entry, "animation")) {
        // A name this program does not know leaves the preset's animation in place.
        if (auto a = json::enumFromName<CaptionAnimation>(*v, kCaptionAnimationNames)) s.animation = *a;
    }
    if (auto v = contentBool(entry, "auto_keywords")) s.autoKeywords = *v;
    if (auto v = contentText(entry, "font_family")) s.fontFamily = *v;
    if (auto v = contentNumber(entry, "letter_spacing")) s.letterSpacing = *v;
    if (auto v = contentColor(entry, "keyword_color")) s.keywordColor = *v;
    if (contentParam(entry, "background")) s.background = contentColor(entry, "background");
    if (auto v = contentNumber(entry, "background_radius")) s.backgroundRadius = *v;
    if (contentParam(entry, "glow")) s.glow = contentColor(entry, "glow");
    if (const Json* g = contentParam(entry, "gradient"); g && g->is_array()) {
        std::vector<Argb> colors;
        for (const Json& c : *g) {
            if (auto parsed = parseHexColor(c)) colors.push_back(*parsed);
        }
        // Unreadable colours are dropped before counting. Three entries with one bad one still
        // make a gradient of two, but an array with fewer than two good colours clears the
        // preset's gradient. A value that is not an array leaves it alone.
        s.gradient = colors.size() >= 2 ? std::optional<std::vector<Argb>>(std::move(colors)) : std::nullopt;
    }
    if (auto v = contentColor(entry, "shadow_color")) s.shadowColor = *v;
    if (auto v = contentNumber(entry, "shadow_dx")) s.shadowOffset.dx = *v;
    if (auto v = contentNumber(entry, "shadow_dy")) s.shadowOffset.dy = *v;
    if (auto v = contentNumber(entry, "shadow_blur")) s.shadowBlur = *v;
    if (auto v = contentText(entry, "appear")) {
        if (auto a = json::enumFromName<CaptionAppear>(*v, kCaptionAppearNames)) s.appear = *a;
    }
    return std::make_shared<const CaptionStyle>(std::move(s));
}

// Works in two stages: the family's preset restyles the layer, then the entry's layer params are
// merged over that result. With neither a preset nor such params, the caller's own layer pointer
// comes back.
std::shared_ptr<const TextLayer> textLayerOf(const CatalogEntry& entry, const std::shared_ptr<const TextLayer>& layer) {
    std::shared_ptr<const TextLayer> styled = layer;
    if (const TextPreset* preset = textPresetById(entry.family)) {
        TextPresetLook look = preset->lookFor(layer->text());
        styled = layer->copyWith({.text = look.text,
                                  .x = look.x,
                                  .y = look.y,
                                  .rot = look.rot,
                                  .role = look.role,
                                  .style = look.style,
                                  .anim = look.anim,
                                  .brand = look.brand});
    }
    Json picked = Json::object();
    // Just these keys may override the layer; others, such as "sample", are not passed on, and the
    // text itself cannot be replaced this way.
    for (std::string_view key : {"style", "anim", "y", "x", "role", "scale", "rot"}) {
        if (const Json* v = contentParam(entry, key)) picked[std::string(key)] = *v;
    }
    if (picked.empty()) return styled;
    try {
        // Going through JSON lets partial overrides be read by the same code as a whole layer, so
        // a bad value fails there as a FormatError.
        LayerPtr read = Layer::fromJson(deepMerge(styled->toJson(), picked));
        // The reader returns a general layer. Should it not be a text layer, the cast gives null
        // and the preset's layer is used.
        if (auto text = std::dynamic_pointer_cast<const TextLayer>(read)) return text;
    } catch (const FormatError&) {
        // Overrides this program cannot read leave the preset's layer.
    }
    return styled;
}

// The entry's own sample comes first, then the preset's, then a fixed one. A sample that is
// present but empty is still taken, since just its kind is checked.
std::string textSampleOf(const CatalogEntry& entry) {
    if (auto sample = contentText(entry, "sample")) return *sample;
    if (const TextPreset* preset = textPresetById(entry.family)) return preset->sample;
    return "Aa";
}

// Returns by value, so callers may change the result without touching the catalogue.
EffectDef effectOf(const CatalogEntry& entry) {
    const EffectDef* def = EffectCatalog::byId(entry.family);
    if (!def) throw std::out_of_range("no effect \"" + entry.family + "\"");
    const auto ms = contentNumber(entry, "ms");
    const auto intensity = contentNumber(entry, "intensity");
    if (!ms && !intensity) return *def;
    EffectDef copy = *def;
    // Once either param is present both fields are clamped, the built-in default included. An "ms"
    // of 50 becomes 100, and an intensity of 1.4 becomes 1.
    copy.defaultMs = static_cast<int>(contentRoundedClamp(ms.value_or(def->defaultMs), 100, 60000));
    copy.defaultIntensity = std::clamp(intensity.value_or(def->defaultIntensity), 0.0, 1.0);
    return copy;
}

// The object may be partial, since it is merged over the spec before reading. The entry's family
// is not consulted: the kind comes from the spec or from the object.
ShapeSpec shapeOf(const CatalogEntry& entry, const ShapeSpec& spec) {
    const Json* shape = contentParam(entry, "shape");
    if (!shape || !shape->is_object()) return spec;
    try {
        return ShapeSpec::fromJson(deepMerge(spec.toJson(), *shape));
    } catch (const FormatError&) {
        return spec;
    }
}

TransitionDef transitionOf(const CatalogEntry& entry) {
    const TransitionDef* def = TransitionCatalog::byId(entry.family);
    if (!def) throw std::out_of_range("no transition \"" + entry.family + "\"");
    const auto ms = contentNumber(entry, "ms");
    if (!ms) return *def;
    TransitionDef copy = *def;
    // The upper bound is far below the one for effects: 7200 is cut to 5000 here, while effectOf
    // would keep it.
    copy.ms = contentRoundedClamp(*ms, 100, 5000);
    return copy;
}

}  // namespace tessaro
