/*
 * Checks how catalog documents are read, filtered, merged with the built-in catalog and listed,
 * and then how single entries become caption styles, transitions, effects, shapes and text layers.
 * Documents are written as JSON text and parsed by small helpers. The merge tests depend on the
 * numbers of built-in items, so adding or removing one changes several expected counts. In the
 * conversion tests an entry names a built-in preset, and its parameters override parts of it.
 */
#include "features/catalog/domain/app_catalog.h"
#include "features/catalog/domain/catalog_content.h"

#include "features/layers/domain/text_presets.h"

#include <gtest/gtest.h>

#include <map>
#include <tuple>

namespace tessaro {

namespace app_catalog_test {
namespace {

// The documents made here count as coming from the server with the tag "e1", which the reading and
// merge tests look for again in the result.
AppCatalog doc(const char* text) {
    auto c = AppCatalog::parse(std::string_view(text), CatalogSource::server, "e1");
    EXPECT_TRUE(c.has_value()) << text;
    return *c;
}

std::vector<std::string> ids(const CatalogEntryList& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e->id);
    return out;
}

// The text must describe a readable entry, with a non-empty id and a type given as a string,
// because the result is dereferenced without a check.
CatalogEntry entryOf(const char* text) { return *CatalogEntry::fromJson(Json::parse(text)); }

TEST(AppCatalog, ReadsOrRefusesDocuments) {
    // Reading has three outcomes. Broken JSON, a value that is not an object, or a newer schema
    // gives nothing; a wrongly typed member throws; missing members take defaults.
    EXPECT_FALSE(AppCatalog::parse(std::string_view("{nope"), CatalogSource::server));
    EXPECT_FALSE(AppCatalog::parse(std::string_view("[1]"), CatalogSource::server));
    EXPECT_FALSE(AppCatalog::parse(std::string_view(R"({"schema": 2})"), CatalogSource::server));
    // A fractional schema above 1 is refused too, even though the entries are well formed.
    EXPECT_FALSE(AppCatalog::parse(std::string_view(R"({"schema": 2.9, "entries": []})"), CatalogSource::server));
    const AppCatalog noSchema = doc(R"({"version": 7})");
    EXPECT_EQ(noSchema.schema(), 1);
    // A version may be a number and is kept as text. Without one it is "0".
    EXPECT_EQ(noSchema.version(), "7");
    EXPECT_EQ(noSchema.etag(), "e1");
    EXPECT_EQ(doc("{}").version(), "0");
    EXPECT_EQ(doc(R"({"version": "2024.3"})").version(), "2024.3");

    // These are objects of a known schema whose members have the wrong kind, such as a number
    // given as the string "5". One such member refuses the whole document, unlike the bad entries
    // in the next test, which are just left out.
    for (const char* bad : {R"({"schema": "1"})", R"({"entries": {}})", R"({"categories": "x"})",
                            R"({"entries": [{"id": "a", "type": "effect", "order": "5"}]})",
                            R"({"entries": [{"id": "a", "type": "effect", "min_build": true}]})",
                            R"({"categories": [{"id": "a", "type": "effect", "order": "5"}]})"}) {
        EXPECT_THROW(AppCatalog::parse(std::string_view(bad), CatalogSource::server), FormatError) << bad;
    }
}

TEST(AppCatalog, ReadsEntriesLeniently) {
    const AppCatalog c = doc(R"({"entries": [
        {"id": "a", "type": "effect", "name": "Fade", "family": "", "order": 12.9, "min_build": -3.5},
        {"id": "b", "type": "effect", "name": {"fr": "", "en": "Fade", "it": 3}, "hidden": "yes",
         "params": {"ms": "800", "intensity": 0.5}, "thumb": 4, "preview": "p.png", "category": 9},
        {"id": "", "type": "effect"}, {"id": "c"}, {"id": "d", "type": 1}, 5]})");
    // Of the six items two remain. Dropped without an error are the one with an empty id, the one
    // with no type, the one whose type is a number, and the bare 5.
    ASSERT_EQ(c.entries().size(), 2u);
    const CatalogEntry& a = *c.entries()[0];
    // An empty family falls back to the id.
    EXPECT_EQ(a.family, "a");
    // A name has to be an object of languages, so the plain string "Fade" is ignored.
    EXPECT_TRUE(a.name.empty());
    EXPECT_EQ(a.order, 12);
    // Fractions are cut towards zero: 12.9 becomes 12 and -3.5 becomes -3, not -4.
    EXPECT_EQ(a.lowestBuild, -3);
    const CatalogEntry& b = *c.entries()[1];
    // Of the three languages just the one with a non-empty string is kept; the empty "fr" and the
    // number under "it" are dropped.
    EXPECT_EQ(b.name, Json::parse(R"({"en": "Fade"})"));
    // A flag must be a real boolean, so "yes" does not hide the entry.
    EXPECT_FALSE(b.hidden);
    EXPECT_EQ(b.category, "");
    EXPECT_FALSE(b.thumb);
    EXPECT_EQ(b.preview, "p.png");
    // The string "800" is not converted to a number, and the parameter counts as absent.
    EXPECT_FALSE(b.numParam("ms"));
    EXPECT_EQ(b.numParam("intensity"), 0.5);
    // A language without a name falls back to English. With no names at all there is no result,
    // and the caller has to choose a label.
    EXPECT_EQ(b.nameIn("it"), "Fade");
    EXPECT_FALSE(a.nameIn("it"));

    // Writing keeps the documented key order and nulls for missing pictures.
    EXPECT_EQ(a.toJson().dump(),
              R"({"id":"a","type":"effect","family":"a","category":"","hidden":false,"min_build":-3,"order":12,)"
              R"("params":{},"thumb":null,"preview":null})");
    EXPECT_EQ(c.toJson().dump().substr(0, 40), R"({"schema":1,"version":"0","categories":[)");
    CatalogCategory cat{"effect", "retro", 5, Json::object()};
    // An empty name is left out of the written category, whereas an entry writes null for its
    // missing pictures.
    EXPECT_EQ(cat.toJson().dump(), R"({"type":"effect","id":"retro","order":5})");
}

TEST(AppCatalog, SupportsWhatTheProgramRenders) {
    // Support is decided by type: a transition or effect by its family, exactly as spelled, and a
    // shape here by its id. A text animation may be one name or an object with "in" and "loop",
    // and the two accept different names: "pop" is good for the first and not for the second.
    const std::vector<std::pair<const char*, bool>> cases{
        {R"({"id": "x", "type": "transition", "family": "dissolve"})", true},
        {R"({"id": "x", "type": "transition", "family": "Dissolve"})", false},
        {R"({"id": "x", "type": "effect", "family": "vhs"})", true},
        {R"({"id": "x", "type": "effect", "family": "nope"})", false},
        {R"({"id": "x", "type": "text", "family": "title", "params": {"anim": "spin"}})", true},
        {R"({"id": "x", "type": "text", "family": "title", "params": {"anim": {"in": "pop", "loop": "none"}}})", true},
        {R"({"id": "x", "type": "text", "family": "title", "params": {"anim": {"in": "nope"}}})", false},
        {R"({"id": "x", "type": "text", "family": "title", "params": {"anim": {"loop": "pop"}}})", false},
        {R"({"id": "x", "type": "text", "family": "nope"})", false},
        {R"({"id": "swoosh", "type": "shape"})", true},
        {R"({"id": "path", "type": "shape"})", false},
        {R"({"id": "x", "type": "caption", "family": "pop", "params": {"animation": "glow", "appear": "words"}})", true},
        {R"({"id": "x", "type": "caption", "family": "pop", "params": {"animation": "spin"}})", false},
        {R"({"id": "x", "type": "caption", "family": "pop", "params": {"appear": "zoom"}})", false},
        {R"({"id": "x", "type": "sticker", "family": "pop"})", false},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(catalogSupports(entryOf(text)), expected) << text;
}

TEST(AppCatalog, MergesWithTheBuiltInCatalog) {
    const AppCatalog server = doc(R"({"version": 3, "categories": [{"type": "transition", "id": "fades", "order": 1,
         "name": {"en": "Fancy"}}, {"type": "transition", "id": "fades", "order": 99}],
      "entries": [
        {"id": "kept", "type": "effect", "family": "vhs", "min_build": 20},
        {"id": "late", "type": "effect", "family": "vhs", "min_build": 21},
        {"id": "storyBox", "type": "caption", "params": {"animation": "spin"}},
        {"id": "twin", "type": "effect", "family": "nope"},
        {"id": "twin", "type": "effect", "family": "blur", "order": 1},
        {"id": "twin", "type": "effect", "family": "grain"},
        {"id": "myFade", "type": "transition", "family": "dissolve", "category": "fades", "order": 5},
        {"id": "odd", "type": "sticker"}]})");
    // The server document comes first and the built-in catalog fills in behind it.
    const AppCatalog merged = AppCatalog::merge(server, builtinCatalog());
    EXPECT_EQ(merged.version(), "3");
    EXPECT_EQ(merged.source(), CatalogSource::server);
    EXPECT_EQ(merged.etag(), "e1");
    // Three of the eight server entries survive: "kept", the "blur" twin and "myFade". "late" asks
    // for build 21, "storyBox" and the first twin cannot be rendered, the third twin repeats a key
    // already taken, and "odd" has an unknown type. The 225 built-in entries follow.
    EXPECT_EQ(merged.entries().size(), 3u + 225u);
    EXPECT_EQ(merged.entries()[0]->id, "kept");
    EXPECT_EQ(merged.entries()[1]->id, "twin");
    // An unsupported entry does not claim its key, so the second twin could take it; the third
    // then came too late.
    EXPECT_EQ(merged.entries()[1]->family, "blur");

    // The rejected caption did not take its key: the built-in one stands in at its order + 100000.
    const CatalogEntryPtr story = merged.entry("storyBox");
    ASSERT_TRUE(story);
    // The built-in order 290 becomes 100290. The large step keeps built-in entries behind server
    // ones with ordinary orders in the same category.
    EXPECT_EQ(story->order, 100290);
    // Nothing of the refused server entry is mixed in; its parameters are gone with it.
    EXPECT_TRUE(story->params.empty());

    // The server fade sorts first in its category; the first category record of a key wins.
    const CatalogEntryList fades = merged.visible("transition", "fades");
    ASSERT_FALSE(fades.empty());
    EXPECT_EQ(fades.front()->id, "myFade");
    EXPECT_EQ(fades[1]->id, "dissolve");
    // The built-in "dissolve" has order 10 and so sorts at 100010, after "myFade" with 5.
    EXPECT_EQ(fades[1]->order, 100010);
    const auto cats = merged.categoriesOf("transition");
    ASSERT_EQ(cats.size(), 8u);
    // There is no French name, so the English one is used. That it reads "Fancy" shows the
    // server's record replaced the built-in category.
    EXPECT_EQ(cats[0].nameIn("fr"), "Fancy");
    EXPECT_EQ(cats[0].order, 1);
    // The count equals that of the built-in catalog, as "fades" overrides a category and adds
    // none.
    EXPECT_EQ(merged.categories().size(), 21u);
}

TEST(AppCatalog, ListsByCategoryRankThenOrder) {
    const AppCatalog c = doc(R"({"categories": [
        {"type": "effect", "id": "b", "order": 20}, {"type": "effect", "id": "a", "order": 10},
        {"type": "effect", "id": "empty", "order": 0}, {"type": "text", "id": "c", "order": 0}],
      "entries": [
        {"id": "1", "type": "effect", "category": "retro", "order": 1},
        {"id": "2", "type": "effect", "category": "b", "order": 5},
        {"id": "3", "type": "effect", "category": "a", "order": 9},
        {"id": "4", "type": "effect", "category": "b", "order": 5},
        {"id": "5", "type": "effect", "category": "a", "order": 2, "hidden": true},
        {"id": "6", "type": "effect", "category": "b", "order": -1},
        {"id": "7", "type": "text", "category": "c"}]})");
    const auto cats = c.categoriesOf("effect");
    // "empty" is left out because no entry uses it, and "c" because it belongs to another type.
    // "retro" was not declared, but an entry names it, so it is added at the end with the rank for
    // unknown categories and no name.
    ASSERT_EQ(cats.size(), 3u);
    EXPECT_EQ(cats[0].id, "a");
    EXPECT_EQ(cats[1].id, "b");
    EXPECT_EQ(cats[2].id, "retro");
    EXPECT_EQ(cats[2].order, kCatalogUnknownRank);
    EXPECT_TRUE(cats[2].name.empty());
    // Category "a" comes first and gives "3", since "5" is hidden. In "b" the orders are -1, 5 and
    // 5, and the equal ones, "2" and "4", keep their order in the document. The undeclared "retro"
    // closes the list, although its entry has order 1.
    EXPECT_EQ(ids(c.visible("effect")), (std::vector<std::string>{"3", "6", "2", "4", "1"}));
    EXPECT_EQ(ids(c.visible("effect", "b")), (std::vector<std::string>{"6", "2", "4"}));
    const auto onlyOdd = [](const CatalogEntry& e) { return e.id != "3"; };
    // The filter rejects "3" and the other entry of "a" is hidden, so that category has nothing to
    // show and disappears.
    EXPECT_EQ(c.categoriesOf("effect", onlyOdd).front().id, "b");
    EXPECT_TRUE(doc("{}").visible("effect").empty());
}

TEST(BuiltinCatalog, HoldsEveryBuiltInItem) {
    const AppCatalog c = builtinCatalog();
    EXPECT_EQ(c.entries().size(), 225u);
    EXPECT_EQ(c.categories().size(), 21u);
    EXPECT_EQ(c.version(), "builtin");
    EXPECT_EQ(c.source(), CatalogSource::builtin);
    std::map<std::string, int> perType;
    for (const auto& e : c.entries()) {
        ++perType[e->type];
        // A built-in entry the program could not render would be lost when catalogs are merged, so
        // each is checked here.
        EXPECT_TRUE(catalogSupports(*e)) << e->type << ":" << e->id;
    }
    // The numbers add up to the 225 above. Comparing the whole map also catches an item filed
    // under a wrong type.
    EXPECT_EQ(perType, (std::map<std::string, int>{{"caption", 29}, {"effect", 85}, {"shape", 20}, {"text", 36}, {"transition", 55}}));
    // Searches by type and id together, since an id by itself need not be unique across types.
    auto find = [&](std::string_view type, std::string_view id) -> CatalogEntryPtr {
        for (const auto& e : c.entries()) {
            if (e->type == type && e->id == id) return e;
        }
        return nullptr;
    };
    // Orders go up in steps of ten within a type. The last item of each type fits its count above:
    // 55 transitions end at 550, 85 effects at 850 and 20 shapes at 200.
    const std::vector<std::tuple<const char*, const char*, std::int64_t, const char*>> table{
        {"transition", "dissolve", 10, "fades"},     {"transition", "flip3D", 550, "pages"},
        {"caption", "storyBox", 290, "social"},      {"caption", "coral", 180, "karaoke"},
        {"effect", "earthquake", 160, "motion"},     {"effect", "spotlight", 850, "overlay"},
        {"text", "kalvio_caption", 180, "social"},   {"text", "chapterTitle", 360, "creative"},
        {"text", "hand", 120, "essential"},          {"shape", "line", 100, "basic"},
        {"shape", "swoosh", 200, "symbols"}};
    for (const auto& [type, id, order, category] : table) {
        const auto e = find(type, id);
        ASSERT_TRUE(e) << id;
        EXPECT_EQ(e->order, order) << id;
        EXPECT_EQ(e->category, category) << id;
    }
}

TEST(CatalogContent, DeepMergeKeepsNestedMembers) {
    const Json base = Json::parse(R"({"a": 1, "s": {"x": 1, "y": {"z": 2}}, "l": [1]})");
    const Json over = Json::parse(R"({"s": {"y": {"w": 3}}, "l": [2], "n": null})");
    // Objects are merged at every depth, while a list replaces the old list whole. A null is
    // stored as a value and does not remove the member.
    EXPECT_EQ(deepMerge(base, over), Json::parse(R"({"a": 1, "s": {"x": 1, "y": {"z": 2, "w": 3}}, "l": [2], "n": null})"));
    // The merge works on a copy: the nested object of `base` still has its single member.
    EXPECT_EQ(base["s"]["y"].size(), 1u);
}

TEST(CatalogContent, CaptionStyles) {
    const CaptionStylePtr preset = captionPresetById("storyBox");
    // The background is required here so that its absence in the customised style below really
    // shows that it was cleared.
    ASSERT_TRUE(preset && preset->background);
    // Without parameters the shared preset object itself is returned, as the equal pointers show.
    // A changed parameter makes a new style and leaves the preset as it was.
    EXPECT_EQ(captionStyleOf(entryOf(R"({"id": "storyBox", "type": "caption"})")).get(), preset.get());

    const auto sized = captionStyleOf(entryOf(R"({"id": "storyBox", "type": "caption", "params": {"font_size": 40}})"));
    EXPECT_NE(sized.get(), preset.get());
    EXPECT_EQ(sized->fontSize, 40);
    EXPECT_EQ(sized->id, "storyBox");
    EXPECT_EQ(sized->name, preset->name);

    const auto custom = captionStyleOf(entryOf(R"({"id": "mine", "type": "caption", "family": "storyBox",
        "name": {"en": "Mine"}, "params": {"font_weight": 650, "background": "nope", "glow": "#00FF00",
        "gradient": ["#FF0000", "nope"], "highlight_background": 12, "text_color": "zz", "shadow_dx": 3,
        "animation": "glow", "appear": "nope", "uppercase": "yes"}})"));
    EXPECT_EQ(custom->id, "mine");
    // The name comes from the entry, and not from the preset named as its family.
    EXPECT_EQ(custom->name, "Mine");
    EXPECT_EQ(custom->weight, 700);
    // An unreadable colour has two effects. For the optional background it means no background,
    // although the preset has one; for the required text colour the preset's value stays.
    EXPECT_FALSE(custom->background);
    EXPECT_EQ(custom->glow, 0xFF00FF00u);
    // One unreadable colour spoils the whole list, so no gradient is built from the rest.
    EXPECT_FALSE(custom->gradient);
    EXPECT_EQ(custom->textColor, preset->textColor);
    EXPECT_EQ(custom->shadowOffset.dx, 3);
    // The two halves of the shadow offset are set separately, so giving "shadow_dx" leaves the
    // vertical part alone.
    EXPECT_EQ(custom->shadowOffset.dy, preset->shadowOffset.dy);
    EXPECT_EQ(custom->animation, CaptionAnimation::glow);
    EXPECT_EQ(custom->appear, preset->appear);
    EXPECT_EQ(custom->uppercase, preset->uppercase);
    // A name passed by the caller is used for an entry that has none of its own.
    EXPECT_EQ(captionStyleOf(entryOf(R"({"id": "m", "type": "caption", "family": "pop"})"), "Given")->name, "Given");

    // Weights are rounded to hundreds, with halves going up, and then held between 100 and 900:
    // 650 gives 700, while 40 and -300 end at 100 and 5000 at 900.
    const std::vector<std::pair<double, int>> weights{{40, 100}, {650, 700}, {900, 900}, {5000, 900}, {-300, 100}};
    for (const auto& [w, expected] : weights) {
        CatalogEntry e = entryOf(R"({"id": "m", "type": "caption", "family": "pop"})");
        e.params["font_weight"] = w;
        EXPECT_EQ(captionStyleOf(e)->weight, expected) << w;
    }
    const auto gradientPreset = captionPresetById("gradient");
    ASSERT_TRUE(gradientPreset && gradientPreset->hasGradient());
    // A value that is not a list is ignored and the preset's gradient stays, unlike a list with a
    // bad colour in it.
    EXPECT_EQ(captionStyleOf(entryOf(R"({"id": "g", "type": "caption", "family": "gradient", "params": {"gradient": "x"}})"))->gradient,
              gradientPreset->gradient);
    // Three-digit colours are widened by doubling the digits, and the alpha is set to full: #F00
    // becomes 0xFFFF0000.
    EXPECT_EQ(captionStyleOf(entryOf(R"({"id": "g", "type": "caption", "family": "pop", "params": {"gradient": ["#F00", "#00F"]}})"))->gradient,
              (std::vector<Argb>{0xFFFF0000, 0xFF0000FF}));
}

TEST(CatalogContent, TransitionsEffectsShapesAndSamples) {
    // Durations are held between 100 and 5000 ms and rounded, so 812.5 gives 813. The -1 is this
    // table's mark for "the preset's own duration", expected where the parameter is a string and
    // is ignored.
    const std::vector<std::pair<const char*, std::int64_t>> transitions{
        {R"({"ms": 9000})", 5000}, {R"({"ms": 40})", 100}, {R"({"ms": 812.5})", 813}, {R"({"ms": "800"})", -1}};
    const TransitionDef& dissolve = *TransitionCatalog::byId("dissolve");
    for (const auto& [params, ms] : transitions) {
        CatalogEntry e = entryOf(R"({"id": "dissolve", "type": "transition"})");
        e.params = Json::parse(params);
        EXPECT_EQ(transitionOf(e).ms, ms < 0 ? dissolve.ms : ms) << params;
    }

    const EffectDef& vhs = *EffectCatalog::byId("vhs");
    const EffectDef strong = effectOf(entryOf(R"({"id": "vhs", "type": "effect", "params": {"intensity": 1.7}})"));
    // The intensity is capped at 1, and the duration further down at 60000 ms. In both cases the
    // parameter not given keeps the preset's value.
    EXPECT_EQ(strong.defaultIntensity, 1.0);
    EXPECT_EQ(strong.defaultMs, vhs.defaultMs);
    EXPECT_EQ(strong.icon, vhs.icon);
    const EffectDef longer = effectOf(entryOf(R"({"id": "vhs", "type": "effect", "params": {"ms": 99999999}})"));
    EXPECT_EQ(longer.defaultMs, 60000);
    EXPECT_EQ(longer.defaultIntensity, vhs.defaultIntensity);

    ShapeSpec spec;
    spec.kind = "star";
    // The shape parameters are laid over the spec passed in, so a fill alone changes the fill and
    // the kind stays "star".
    const ShapeSpec filled = shapeOf(entryOf(R"({"id": "star", "type": "shape", "params": {"shape": {"fill": "#00FF00"}}})"), spec);
    EXPECT_EQ(filled.fill, 0xFF00FF00u);
    EXPECT_EQ(filled.kind, "star");
    // A shape parameter that is not an object is ignored, and the spec comes back unchanged.
    EXPECT_EQ(shapeOf(entryOf(R"({"id": "star", "type": "shape", "params": {"shape": 3}})"), spec).toJson(), spec.toJson());

    // With an unknown preset there is no sample to take, so a short fixed text stands in. A sample
    // among the parameters wins over the preset's own.
    EXPECT_EQ(textSampleOf(entryOf(R"({"id": "x", "type": "text", "family": "nope"})")), "Aa");
    EXPECT_EQ(textSampleOf(entryOf(R"({"id": "x", "type": "text", "family": "title", "params": {"sample": "Hi"}})")), "Hi");
    EXPECT_EQ(textSampleOf(entryOf(R"({"id": "title", "type": "text"})")), textPresetById("title")->sample);
}

TEST(CatalogContent, TextLayersTakeThePresetAndTheirParams) {
    const auto layer = TextLayer::make({.id = "t"}, {.text = "Hello", .x = 0.1, .y = 0.2});
    const auto plain = textLayerOf(entryOf(R"({"id": "neon", "type": "text"})"), layer);
    // The look is asked for with the layer's own text, so the expected style has to be made from
    // the same "Hello".
    const TextPresetLook look = textPresetById("neon")->lookFor("Hello");
    EXPECT_EQ(plain->style().toJson(), look.style.toJson());
    EXPECT_EQ(plain->anim(), look.anim);
    // The preset changes the look and not the identity: the layer keeps the id it had.
    EXPECT_EQ(plain->id(), "t");

    const auto moved = textLayerOf(entryOf(R"({"id": "neon", "type": "text", "params": {"y": 0.8}})"), layer);
    // A position parameter moves the layer on that axis alone. The horizontal position and the
    // style match those without the parameter.
    EXPECT_EQ(moved->y(), 0.8);
    EXPECT_EQ(moved->style().toJson(), plain->style().toJson());
    EXPECT_EQ(moved->x(), plain->x());

    // Style parameters are merged into the preset's style, so setting the size must not reset the
    // font, the colour or the animation.
    CatalogEntry e = entryOf(R"({"id": "neon", "type": "text", "params": {"style": {"size": 123}}})");
    const auto restyled = textLayerOf(e, layer);
    EXPECT_EQ(restyled->style().size, 123);
    EXPECT_EQ(restyled->style().font, plain->style().font);
    EXPECT_EQ(restyled->style().color, plain->style().color);
    EXPECT_EQ(restyled->anim(), plain->anim());
}

}  // namespace

}  // namespace app_catalog_test
}  // namespace tessaro
