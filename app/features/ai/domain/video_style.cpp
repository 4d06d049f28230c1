/*
 * Reads catalog styles from JSON and turns their definition into caption layers, restyled titles
 * and edit operations. The definition is kept as raw JSON and read again on each call, so defaults
 * are applied where a value is used and not at parsing. localOps ties the rest together: it picks
 * the project's caption preset, then passes caption layers through captionLayer and title-like
 * layers through restyleTitle, and emits only their style and animation as patches. Nothing here
 * changes a layer or a project directly.
 */
#include "features/ai/domain/video_style.h"

#include <algorithm>
#include <cmath>

namespace tessaro {

namespace {

constexpr Argb kStyleDefaultAccent = 0xFFFFD60A;

// A "name" or "description" value: an object of language to text, or a plain text that
// counts as English.
std::map<std::string, std::string> styleNamesOf(const Json* v) {
    std::map<std::string, std::string> out;
    // A missing value becomes an empty English text, which name() skips, so the style then shows
    // its id.
    if (!v) {
        out["en"] = "";
    } else if (v->is_object()) {
        for (auto it = v->begin(); it != v->end(); ++it) {
            // A value that is not a text is kept as its JSON source instead of failing: the number
            // 5 becomes "5".
            out[it.key()] = it->is_string() ? it->get<std::string>() : it->dump();
        }
    } else {
        out["en"] = v->is_string() ? v->get<std::string>() : v->dump();
    }
    return out;
}

std::optional<double> styleNumber(const Json& obj, const char* key) { return json::tolerantOptNumber(obj, key); }

// A missing key and a text that is no colour give the same empty result, so callers need just one
// fallback.
std::optional<Argb> styleColor(const Json& obj, const char* key) {
    const Json* v = json::find(obj, key);
    return v ? parseHexColor(*v) : std::nullopt;
}

}  // namespace

VideoStyle VideoStyle::fromJson(const Json& map) {
    json::requireObject(map, "style");
    VideoStyle s;
    s.id_ = json::requireString(map, "id");
    s.names_ = styleNamesOf(json::find(map, "name"));
    (void)styleNamesOf(json::find(map, "description"));
    // Without "def" the definition stays {}, and the later readers then work from their defaults.
    // The category and preview address below are read and dropped.
    if (const Json* def = json::readObject(map, "def")) s.def_ = *def;
    (void)json::readOptString(map, "category");
    (void)json::readOptString(map, "preview_url");
    if (const auto sort = json::readOptNumber(map, "sort")) {
        // The clamp keeps the cast inside the range of int64, whose limit is about 9.22e18: 2.9
        // becomes 2 and 1e19 becomes 9e18.
        s.sort_ = static_cast<std::int64_t>(std::clamp(std::trunc(*sort), -9.0e18, 9.0e18));
    }
    return s;
}

std::string VideoStyle::name(std::string_view lang) const {
    // Only exact language keys are tried, so "fr-CA" goes on to "en" and not to "fr". An empty
    // text counts as missing.
    for (std::string_view l : {lang, std::string_view("en")}) {
        auto it = names_.find(std::string(l));
        if (it != names_.end() && !it->second.empty()) return it->second;
    }
    return id_;
}

Json VideoStyle::part(const char* key) const {
    const Json* v = json::tolerantObject(def_, key);
    return v ? *v : Json::object();
}

std::vector<Argb> VideoStyle::palette() const {
    std::vector<Argb> out;
    // The local copy must outlive the loop, because the list pointer points into it and colors()
    // returns a temporary.
    const Json c = colors();
    if (const Json* list = json::tolerantList(c, "palette")) {
        for (const Json& v : *list) {
            if (auto argb = parseHexColor(v)) out.push_back(*argb);
        }
    }
    return out;
}

Argb VideoStyle::accent() const { return styleColor(colors(), "accent").value_or(kStyleDefaultAccent); }

// The preset name is looked up first and the highlight mode only decides when no row matches.
// Preset "news" gives "box" whatever the mode; an unknown preset with mode "bg" gives "mono", and
// with no known mode "hype".
std::string VideoStyle::captionPresetId() const {
    const Json c = captions();
    const std::string preset = json::tolerantString(c, "preset");
    struct Row {
        std::initializer_list<std::string_view> presets;
        const char* id;
    };
    static const Row rows[] = {
        {{"pill"}, "kalvio"},
        {{"clean", "cinema", "editorial", "luxury", "corporate"}, "clean"},
        {{"impact", "bold", "block"}, "hype"},
        {{"karaoke"}, "karaoke"},
        {{"box", "news"}, "box"},
        {{"type"}, "type"},
        {{"neon", "glow", "gradient"}, "neon"},
        {{"bounce", "fun"}, "fresh"},
    };
    for (const Row& r : rows) {
        if (std::find(r.presets.begin(), r.presets.end(), preset) != r.presets.end()) return r.id;
    }
    const std::string mode = json::tolerantString(c, "highlight_mode");
    if (mode == "karaoke") return "karaoke";
    if (mode == "bg") return "mono";
    return "hype";
}

std::shared_ptr<const TextLayer> VideoStyle::captionLayer(const std::string& id, const std::string& text,
                                                          std::int64_t end,
                                                          const std::vector<std::string>& keywords) const {
    const Json c = captions();
    const std::string mode = json::tolerantString(c, "highlight_mode", "color");
    // Falls back to the accent, which has its own default, so there is always a highlight colour
    // for keywords and gradients.
    const Argb highlight = styleColor(c, "highlight").value_or(accent());
    const std::optional<Argb> bg = styleColor(c, "bg");
    const std::string inAnim = json::tolerantString(c, "anim", "fade");
    // Only the two scaling modes enlarge keywords; in the others they keep the size of the text.
    const double keywordScale = mode == "scale" || mode == "color_scale" ? 1.22 : 1.0;

    TextStyleSpec style;
    style.font = json::tolerantString(c, "font", "Poppins");
    style.weight = static_cast<std::int64_t>(std::trunc(styleNumber(c, "weight").value_or(700)));
    style.size = styleNumber(c, "size").value_or(54);
    style.color = styleColor(c, "color").value_or(0xFFFFFFFF);
    style.highlight = highlight;
    style.uppercase = json::isTrue(c, "uppercase");
    style.align = TextAlign::center;
    style.lineHeight = 1.1;
    style.letterSpacing = 0;
    style.italic = false;
    style.gradAngle = 90;
    style.maxWidth = 0.88;

    TextStroke stroke;
    stroke.color = 0xFF000000;
    stroke.width = 0;
    if (const Json* s = json::tolerantObject(c, "stroke")) {
        stroke.color = styleColor(*s, "color").value_or(0xFF000000);
        stroke.width = styleNumber(*s, "width").value_or(0);
    }
    stroke.position = "outside";
    style.stroke = stroke;

    // Stricter than the other keys: a "glow" that is present but unreadable throws instead of
    // falling back, while a missing one just turns the shadow off.
    if (const Json* glow = json::find(c, "glow")) {
        const auto color = parseHexColor(*glow);
        if (!color) throw FormatError("style " + id_ + ": \"glow\" is not a colour");
        style.shadow = TextShadow{.enabled = true, .color = withAlpha(*color, 0.8), .blur = 22, .dx = 0, .dy = 0};
    } else {
        style.shadow = TextShadow{};
        style.shadow.enabled = false;
    }

    // Without a readable "bg" the caption gets no box at all, even in gradient mode.
    if (bg) {
        TextBg box;
        if (mode == "gradient") {
            box.kind = TextBgKind::gradient;
            box.color = *bg;
            box.color2 = styleColor(c, "highlight2").value_or(highlight);
        } else {
            box.kind = TextBgKind::rounded;
            box.color = *bg;
            box.color2 = 0xFF555555;
        }
        box.radius = 24;
        box.pad = 24;
        style.bg = box;
    }

    // Karaoke captions get no keyword specs. Otherwise "color" gives the highlight colour at scale
    // 1.0, "color_scale" the highlight colour at 1.22 with a pop, and "scale" the plain text
    // colour at 1.22, so that size alone marks the word.
    if (mode != "karaoke") {
        for (const std::string& word : keywords) {
            KeywordSpec::Options o;
            if (mode == "scale") {
                o.color = styleColor(c, "color");
            } else {
                o.color = highlight;
            }
            o.scale = keywordScale;
            o.anim = mode == "color_scale" ? "pop" : "none";
            style.keywords.push_back(KeywordSpec::make(word, o));
        }
    }

    TextAnim anim;
    anim.inId = inAnim;
    anim.outId = "fade";
    anim.loopId = "none";
    // The typewriter entrance gets more time than the others, 700 against 380.
    anim.dur = inAnim == "typewriter" ? 700 : 380;
    anim.loopSpeed = 1;
    anim.amount = 1;

    Layer::Common common;
    common.id = id;
    common.start = 0;
    common.end = end;
    common.z = 0;
    TextLayer::Fields f;
    f.text = text;
    f.x = 0.5;
    f.y = styleNumber(c, "y").value_or(0.8);
    f.scale = 1;
    f.rot = 0;
    f.opacity = 1;
    f.role = "caption";
    f.style = style;
    f.anim = anim;
    f.blend = "normal";
    f.useBrand = false;
    return TextLayer::make(std::move(common), std::move(f));
}

// Patches just the title keys the style defines, so a missing font, weight, colour or entrance
// keeps the layer's own. The highlight is the exception and is always set to the accent. The given
// layer is untouched; a changed copy is returned.
std::shared_ptr<const TextLayer> VideoStyle::restyleTitle(const TextLayer& layer) const {
    const Json t = titles();
    TextStyleSpec::Patch sp;
    if (auto font = json::tolerantOptString(t, "font")) sp.font = *font;
    if (auto weight = styleNumber(t, "weight")) sp.weight = static_cast<std::int64_t>(std::trunc(*weight));
    if (auto color = styleColor(t, "color")) sp.color = *color;
    sp.highlight = accent();
    TextLayer::Patch p;
    p.style = layer.style().copyWith(sp);
    if (auto in = json::tolerantOptString(t, "anim")) p.anim = layer.anim().copyWith({.inId = *in});
    return layer.copyWith(p);
}

Json VideoStyle::localOps(const LayerList& layers) const {
    Json ops = Json::array();
    ops.push_back({{"op", "set_setting"}, {"path", "captions.st"}, {"value", captionPresetId()}});
    if (auto words = styleNumber(captions(), "words")) {
        // Truncated, then held within 1 to 6: 0.5 gives 1, 3.8 gives 3 and 9 gives 6. Without
        // "words" the project's setting is left alone.
        const double w = std::clamp(std::trunc(*words), 1.0, 6.0);
        ops.push_back({{"op", "set_setting"}, {"path", "captions.w"}, {"value", static_cast<std::int64_t>(w)}});
    }
    for (const LayerPtr& l : layers) {
        const TextLayer* text = l->asText();
        // Locked layers and layers without text keep their look; so do texts whose role is not
        // handled below.
        if (!text || l->locked()) continue;
        const std::string& role = text->role();
        if (role == "caption") {
            std::vector<std::string> current;
            for (const KeywordRef& k : text->style().keywords) current.push_back(k->text());
            // Rebuilds the layer's present keywords in the new style, so the marked words survive.
            // The end of 3000 never reaches the project, since the patch holds only style and
            // animation. An unreadable "glow" throws here and no operations are returned.
            const auto styled = captionLayer(l->id(), text->text(), 3000, current);
            // Keywords are left out because only the animation is taken from this layer, and that
            // depends on the style alone.
            const auto animated = captionLayer(l->id(), text->text());
            Json patch = {{"style", styled->style().toJson()}, {"anim", animated->anim().toJson()}};
            ops.push_back({{"op", "update_layer"}, {"id", l->id()}, {"patch", std::move(patch)}});
        } else if (role == "title" || role == "cta" || role == "lower_third") {
            const auto restyled = restyleTitle(*text);
            Json patch = {{"style", restyled->style().toJson()}, {"anim", restyled->anim().toJson()}};
            ops.push_back({{"op", "update_layer"}, {"id", l->id()}, {"patch", std::move(patch)}});
        }
    }
    return ops;
}

VideoStyleList parseVideoStyles(const Json& list) {
    json::requireList(list, "styles");
    VideoStyleList out;
    // One element that is not an object, or one style that fails to parse, fails the whole list.
    for (const Json& e : list) out.push_back(VideoStyle::fromJson(json::requireObject(e, "style")));
    std::stable_sort(out.begin(), out.end(), [](const VideoStyle& a, const VideoStyle& b) { return a.sort() < b.sort(); });
    return out;
}

}  // namespace tessaro
