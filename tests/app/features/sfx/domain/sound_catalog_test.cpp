/*
 * Checks the sound catalogue from reading to placing: parse turns the server's JSON into
 * categories and sounds, offlineCatalog builds the same structure from the built-in effects, and
 * filter picks sounds by type, category and search text. foldAccents is tested beside filter
 * because a query without accents has to find accented titles. The last test hands single sounds
 * to libraryLayer, which turns a sound, a position and the timeline's length into an audio layer.
 */
#include "features/sfx/domain/library_layer.h"
#include "features/sfx/domain/sound_catalog.h"

#include <gtest/gtest.h>

namespace tessaro {
namespace {

std::vector<std::string> idsOf(const std::vector<LibSoundPtr>& list) {
    std::vector<std::string> out;
    for (const auto& s : list) out.push_back(s->id);
    return out;
}

TEST(SoundCatalog, ReadsTheServerFormatStrictly) {
    // Fractions are cut, not rounded: count 3.9 is read as 3 and 1234.8 ms as 1234. Numbers among
    // the names and tags become text, so 7 is read as "7".
    const Json reply = Json::parse(R"({
      "categories": [{"type": "music", "id": "chill", "name": "Chill", "count": 3.9}],
      "sounds": [
        {"id": "s1", "type": "music", "category": "chill", "title": "Café", "name": {"fr": "Caf", "x": 3},
         "duration_ms": 1234.8, "url": "https://cdn.example/s1.m4a", "loop": true, "peaks": [0, 0.5, 1],
         "tags": ["calm", 7], "author": "Ann", "license": {"id": "cc0"}},
        {"id": "s2"}],
      "license_note": "CC"})");
    const SoundCatalog c = SoundCatalog::parse(reply);
    ASSERT_EQ(c.categories.size(), 1u);
    EXPECT_EQ(c.categories[0], (LibCategory{"music", "chill", "Chill", 3}));
    ASSERT_EQ(c.sounds.size(), 2u);
    const LibSound& s1 = *c.sounds[0];
    EXPECT_EQ(s1.durationMs, 1234);
    EXPECT_EQ(s1.names.at("x"), "3");
    EXPECT_EQ(s1.tags, (std::vector<std::string>{"calm", "7"}));
    EXPECT_EQ(s1.peaks.size(), 3u);
    EXPECT_TRUE(s1.loop);
    const LibSound& s2 = *c.sounds[1];
    EXPECT_EQ(s2.type, "sfx");
    EXPECT_EQ(s2.title, "s2");
    EXPECT_EQ(s2.ref(), "lib:s2");
    EXPECT_EQ(c.catalogNote, "CC");
    EXPECT_FALSE(c.offline);

    // In these replies a wrong type, a missing id or an incomplete category makes the whole parse
    // throw; no partial catalogue comes back.
    for (const char* bad : {R"({"sounds": {}})", R"({"sounds": [{"id": 3}]})", R"({"sounds": [{"title": "x"}]})",
                            R"({"sounds": [{"id": "a", "duration_ms": "9"}]})", R"({"sounds": [{"id": "a", "peaks": ["x"]}]})",
                            R"({"sounds": [{"id": "a", "tags": "x"}]})", R"({"sounds": [{"id": "a", "loop": 1}]})",
                            R"({"sounds": [{"id": "a", "license": {"id": 4}}]})", R"({"sounds": [{"id": "a", "url": 4}]})",
                            R"({"categories": [{"type": "sfx", "id": "a"}]})", R"({"license_note": 1})", R"([])"}) {
        EXPECT_THROW(SoundCatalog::parse(Json::parse(bad)), FormatError) << bad;
    }
}

TEST(SoundCatalog, OfflineListOfTheBuiltInEffects) {
    const SoundCatalog fr = SoundCatalog::offlineCatalog("fr");
    const SoundCatalog en = SoundCatalog::offlineCatalog("nl");
    EXPECT_TRUE(fr.offline);
    ASSERT_EQ(fr.sounds.size(), 24u);
    std::vector<std::pair<std::string, std::int64_t>> counts;
    for (const auto& c : fr.categories) counts.emplace_back(c.id, c.count);
    EXPECT_EQ(counts, (std::vector<std::pair<std::string, std::int64_t>>{
                          {"transition", 9}, {"pop", 4}, {"click", 3}, {"notification", 4}, {"impact", 4}}));
    EXPECT_EQ(fr.categories[1].name, "Pop & texte");
    EXPECT_EQ(en.categories[1].name, "Pop & text");
    EXPECT_EQ(fr.categories[2].name, "Clics & interface");
    EXPECT_EQ(en.categories[2].name, "Clicks & UI");
    EXPECT_EQ(fr.sounds[12]->title, "Frappe clavier");
    EXPECT_EQ(en.sounds[12]->title, "Typing");
    EXPECT_EQ(en.sounds[13]->durationMs, 30);
    EXPECT_EQ(en.sounds[13]->category, "click");
    EXPECT_EQ(en.sounds[13]->ref(), "sfx:click");
    EXPECT_EQ(en.sounds[13]->author, "Tessaro");

    // The builtin flag alone does not give an "sfx:" reference; an id absent from the built-in
    // effects still gets "lib:".
    LibSound unknown;
    unknown.id = "nope";
    unknown.builtin = true;
    EXPECT_EQ(unknown.ref(), "lib:nope");
}

TEST(SoundCatalog, FoldsAccentsAndSearches) {
    // Ligatures fold to their first letter, so Œ gives o and Æ gives a, while ø and the emoji
    // below pass through unchanged.
    EXPECT_EQ(foldAccents("CAFÉ Œuvre ÆSIR Ñu"), "cafe ouvre asir nu");
    EXPECT_EQ(foldAccents("Ünïcødé 😀 x"), "unicøde 😀 x");

    // Both categories have the id "amb" and differ by type, so a lookup by id alone would mix up
    // their names.
    const SoundCatalog c = SoundCatalog::parse(Json::parse(R"({
      "categories": [{"type": "sfx", "id": "amb", "name": "Ambiances urbaines"}, {"type": "music", "id": "amb", "name": "Jazz"}],
      "sounds": [
        {"id": "a", "title": "Café", "category": "amb"},
        {"id": "b", "title": "Rain", "tags": ["Pluie"], "name": {"de": "Regen"}},
        {"id": "c", "type": "music", "title": "Café jazz", "category": "amb", "author": "Zoé"},
        {"id": "d", "title": "Street", "category": "amb"}]})"));
    // All words of a query must match the same sound, but they may match different fields: "regen
    // pluie" finds b by its German name and a tag, while "cafe rain" finds nothing. "jazz" under
    // sfx stays empty although the music category sharing the id is called Jazz.
    const std::vector<std::tuple<const char*, const char*, std::optional<std::string_view>, std::vector<std::string>>> cases{
        {"cafe", "sfx", std::nullopt, {"a"}},
        {"   ", "sfx", std::nullopt, {"a", "b", "d"}},
        {"", "sfx", "amb", {"a", "d"}},
        {"URBAINES", "sfx", std::nullopt, {"a", "d"}},
        {"regen pluie", "sfx", std::nullopt, {"b"}},
        {"jazz zoe", "music", std::nullopt, {"c"}},
        {"jazz", "sfx", std::nullopt, {}},
        {"cafe rain", "sfx", std::nullopt, {}},
    };
    for (const auto& [query, type, category, expected] : cases) {
        EXPECT_EQ(idsOf(c.filter(query, type, category)), expected) << query;
    }
}

TEST(LibraryLayer, PlacesSoundsByKind) {
    LibSound music;
    music.id = "m";
    music.type = "music";
    music.title = "Song";
    music.durationMs = 120000;
    LibSound ambience;
    ambience.id = "amb";
    ambience.category = "ambience";
    ambience.durationMs = 10000;
    LibSound effect;
    effect.id = "fx";
    effect.durationMs = 20;

    struct Case {
        const LibSound* sound;
        std::int64_t at, timeline;
        std::int64_t start, end;
        bool loop;
    };
    // The start leaves at least 100 ms of timeline, so music at 59950 moves to 59900, and an empty
    // timeline gives 0 to 100. Music is cut at the timeline's end; a 10000 ms ambience loops to
    // fill 60000 but has no need to in 8000. A 20 ms effect is stretched to 30.
    const std::vector<Case> cases{
        {&music, 5000, 60000, 5000, 60000, false},  {&music, 59950, 60000, 59900, 60000, false},
        {&music, 3000, 0, 0, 100, false},           {&ambience, 0, 60000, 0, 60000, true},
        {&ambience, 0, 8000, 0, 8000, false},       {&effect, 100, 60000, 100, 130, false},
        {&effect, -50, 60000, 0, 30, false}};
    for (const auto& c : cases) {
        const auto l = libraryLayer(*c.sound, "lib:" + c.sound->id, c.at, "lyr_1", c.timeline);
        EXPECT_EQ(l->start(), c.start) << c.sound->id << " at " << c.at;
        EXPECT_EQ(l->end(), c.end) << c.sound->id << " at " << c.at;
        EXPECT_EQ(l->loop(), c.loop) << c.sound->id << " at " << c.at;
    }
    LibSound longFx = effect;
    longFx.durationMs = 1000;
    // The start is held to 60000 - 100, but an effect keeps its full length and may run past the
    // timeline: 59900 + 1000.
    const auto past = libraryLayer(longFx, "sfx:fx", 90000, "x", 60000);
    EXPECT_EQ(past->start(), 59900);
    EXPECT_EQ(past->end(), 60900);

    const auto m = libraryLayer(music, "lib:m", 5000, "lyr_m", 60000);
    EXPECT_EQ(m->id(), "lyr_m");
    EXPECT_EQ(m->path(), "lib:m");
    EXPECT_EQ(m->name(), "Song");
    EXPECT_EQ(m->role(), "music");
    EXPECT_EQ(m->volume(), 0.5);
    EXPECT_TRUE(m->duck());
    EXPECT_EQ(m->fadeIn(), 600);
    EXPECT_EQ(m->fadeOut(), 1200);
    EXPECT_FALSE(m->autoKey());
    // The category alone sets ambience apart from other effects here; the type was left at its
    // default, so the role stays "sfx".
    const auto a = libraryLayer(ambience, "lib:amb", 0, "x", 60000);
    EXPECT_EQ(a->role(), "sfx");
    EXPECT_EQ(a->volume(), 0.35);
    EXPECT_FALSE(a->duck());
    const auto e = libraryLayer(effect, "lib:fx", 0, "x", 60000);
    EXPECT_EQ(e->volume(), 0.8);
    EXPECT_EQ(e->fadeIn(), 0);
    EXPECT_EQ(e->fadeOut(), 0);
}

}  // namespace
}  // namespace tessaro
