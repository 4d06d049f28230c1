/*
 * Checks how style definitions in JSON become names, colours, caption layers and edit operations,
 * and that the shipped catalogue parses. The helper styleWith wraps a few caption or title keys in
 * a complete one-style document, while lists go through parseVideoStyles. The operations test goes
 * one step further and applies its result to a project, so it also covers how a style merges into
 * layers that already exist. The cases share no state and can run in any order.
 */
#include "features/ai/domain/video_style.h"

#include "features/editor/domain/ai_ops.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

using namespace tessaro;

namespace {

// Keys in extra are copied over def one by one, so an extra "colors" would replace accent and
// palette together instead of merging with them. The palette mixes a hex string, an unreadable
// string and a number on purpose.
VideoStyle styleWith(Json captions, Json extra = Json::object()) {
    Json def = {{"captions", std::move(captions)}, {"colors", {{"accent", "#00FF00"}, {"palette", {"#111111", "nope", 0xFF222222u}}}}};
    for (auto it = extra.begin(); it != extra.end(); ++it) def[it.key()] = *it;
    return VideoStyle::fromJson({{"id", "s1"}, {"name", "Plain"}, {"def", def}});
}

TEST(VideoStyle, ReadsNamesSortAndColours) {
    // The input order b, a, c comes back as c, a, b: a missing sort goes ahead of 10.9, which goes
    // ahead of 20.
    const VideoStyleList list = parseVideoStyles(Json::parse(R"([
        {"id": "b", "sort": 20, "name": {"en": "Bee", "fr": "Abeille"}},
        {"id": "a", "sort": 10.9},
        {"id": "c", "name": "Sea", "category": "x", "preview_url": "https://x/y.mp4", "description": "d"}])"));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].id(), "c");
    EXPECT_EQ(list[1].id(), "a");
    EXPECT_EQ(list[2].id(), "b");
    EXPECT_EQ(list[2].name("fr"), "Abeille");
    // A language without a name falls back to English, and a style with no name at all shows its
    // id. A plain string serves as the name too.
    EXPECT_EQ(list[2].name("it"), "Bee");
    EXPECT_EQ(list[1].name("it"), "a");
    EXPECT_EQ(list[0].name("en"), "Sea");
    EXPECT_EQ(list[0].accent(), 0xFFFFD60Au);

    const VideoStyle s = styleWith(Json::object());
    // The unreadable "nope" is dropped without an error, a hex string gets full alpha, and a
    // number is taken as ARGB as it stands.
    EXPECT_EQ(s.palette(), (std::vector<Argb>{0xFF111111, 0xFF222222}));
    EXPECT_EQ(s.accent(), 0xFF00FF00u);

    EXPECT_THROW(VideoStyle::fromJson({{"id", 3}}), FormatError);
    // One entry that is not an object fails the whole list; it is not skipped.
    EXPECT_THROW(parseVideoStyles(Json::parse(R"([{"id": "a"}, 4])")), FormatError);
}

TEST(VideoStyle, CaptionPresetIds) {
    struct Row {
        Json captions;
        const char* id;
    };
    // A known preset decides the id alone. The preset "odd" is unknown, so the highlight mode
    // picks "mono", and with neither key the answer is "hype".
    for (const Row& r : {Row{{{"preset", "pill"}}, "kalvio"}, Row{{{"preset", "luxury"}}, "clean"},
                         Row{{{"preset", "block"}}, "hype"}, Row{{{"preset", "karaoke"}}, "karaoke"},
                         Row{{{"preset", "news"}}, "box"}, Row{{{"preset", "type"}}, "type"},
                         Row{{{"preset", "gradient"}}, "neon"}, Row{{{"preset", "fun"}}, "fresh"},
                         Row{{{"preset", "odd"}, {"highlight_mode", "bg"}}, "mono"},
                         Row{{{"highlight_mode", "karaoke"}}, "karaoke"}, Row{Json::object(), "hype"}}) {
        EXPECT_EQ(styleWith(r.captions).captionPresetId(), r.id) << r.captions.dump();
    }
}

TEST(VideoStyle, CaptionLayerFollowsTheMode) {
    const auto scale = styleWith({{"highlight_mode", "scale"}}).captionLayer("c1", "Hi there", 3000, {"Hi"});
    ASSERT_EQ(scale->style().keywords.size(), 1u);
    EXPECT_EQ(scale->style().keywords[0]->color(), std::nullopt);  // "scale" without "color"
    EXPECT_EQ(scale->style().keywords[0]->scale(), 1.22);
    EXPECT_EQ(scale->style().highlight, 0xFF00FF00u);  // the accent stands in
    EXPECT_EQ(scale->y(), 0.8);
    EXPECT_EQ(scale->role(), "caption");
    EXPECT_EQ(scale->anim().dur, 380);

    const auto glow = styleWith({{"highlight_mode", "gradient"}, {"bg", "#000000"}, {"glow", "#FF0000"},
                                 {"anim", "typewriter"}, {"words", 2}})
                          .captionLayer("c1", "Hi", 1000, {"Hi"});
    EXPECT_EQ(glow->style().bg.kind, TextBgKind::gradient);
    // No second colour is given in the captions, so the gradient ends in the accent.
    EXPECT_EQ(glow->style().bg.color2, 0xFF00FF00u);
    EXPECT_TRUE(glow->style().shadow.enabled);
    EXPECT_EQ(glow->style().shadow.blur, 22);
    EXPECT_EQ(glow->anim().dur, 700);
    EXPECT_EQ(glow->end(), 1000);
    EXPECT_EQ(glow->style().keywords[0]->anim(), "none");

    // Karaoke drops the keywords even when the caller passes some.
    EXPECT_TRUE(styleWith({{"highlight_mode", "karaoke"}}).captionLayer("c", "a", 3000, {"a"})->style().keywords.empty());
    // A bad glow colour throws, unlike a bad palette entry. The statement spans both the parse and
    // the layer call, so it does not pin which of them throws.
    EXPECT_THROW(styleWith({{"glow", "not a colour"}}).captionLayer("c", "a"), FormatError);
}

TEST(VideoStyle, LocalOpsRestyleAProject) {
    const Json layers = Json::parse(R"([
        {"id": "cap", "type": "text", "role": "caption", "text": "Hello world",
         "style": {"letterSpacing": 3, "keywords": ["world"]}},
        {"id": "locked", "type": "text", "role": "caption", "text": "x", "locked": true},
        {"id": "title", "type": "text", "role": "title", "text": "Big", "style": {"size": 120}},
        {"id": "img", "type": "image", "emoji": "🙂"}])");
    LayerList list;
    for (const Json& l : layers) list.push_back(Layer::fromJson(l));
    const ProjectPtr p = Project::make({.id = "p", .name = "n", .layers = list});

    // The word count is held between 1 and 6: 9 becomes 6 and 0 becomes 1. With null the key is
    // left out, and no operation for it is expected.
    for (const auto& [words, expected] : std::vector<std::pair<Json, Json>>{{9, 6}, {0, 1}, {nullptr, nullptr}}) {
        Json caps = {{"preset", "pill"}, {"highlight_mode", "karaoke"}};
        if (!words.is_null()) caps["words"] = words;
        const Json ops = styleWith(caps, {{"titles", {{"font", "Anton"}, {"anim", "slam"}}}}).localOps(list);
        EXPECT_EQ(ops[0], (Json{{"op", "set_setting"}, {"path", "captions.st"}, {"value", "kalvio"}}));
        // Layer operations start after the settings. With words there are two settings, so the
        // caption is ops[2] of 4; without, it is ops[1] of 3.
        const std::size_t first = expected.is_null() ? 1 : 2;
        if (!expected.is_null()) { EXPECT_EQ(ops[1]["value"], expected); }
        ASSERT_EQ(ops.size(), first + 2);  // the caption and the title; not the locked one, not the image
        EXPECT_EQ(ops[first]["id"], "cap");
        EXPECT_EQ(ops[first + 1]["id"], "title");

        const ProjectPtr after = applyAiOps(p, ops).project;
        EXPECT_EQ(after->settings().captions().styleId, "kalvio");
        const TextLayer* cap = after->layer("cap")->asText();
        EXPECT_EQ(cap->style().letterSpacing, 3);  // left out of the style JSON, kept by the merge
        ASSERT_EQ(cap->style().keywords.size(), 1u);  // karaoke sends no keyword list
        const TextLayer* title = after->layer("title")->asText();
        EXPECT_EQ(title->style().font, "Anton");
        // The title style names a font but no size, so the layer's own 120 survives.
        EXPECT_EQ(title->style().size, 120);
        EXPECT_EQ(title->style().highlight, 0xFF00FF00u);
        EXPECT_EQ(title->anim().inId, "slam");
    }
}

TEST(VideoStyle, TheShippedCatalogCoversEveryCaptionLook) {
    std::ifstream in(std::string(TESSARO_SOURCE_DIR) + "/assets/styles/catalog.json");
    ASSERT_TRUE(in.good());
    const VideoStyleList list = parseVideoStyles(Json::parse(in));
    EXPECT_GE(list.size(), 8u);
    std::set<std::string> looks;
    for (const VideoStyle& s : list) {
        looks.insert(s.captionPresetId());
        for (const char* lang : {"en", "es", "fr", "it", "nl"}) {
            // name() falls back to the id, so this catches a style with no usable name, while the
            // count below catches a language that only borrows the English one.
            EXPECT_NE(s.name(lang), s.id()) << s.id() << " " << lang;
            EXPECT_TRUE(s.names().count(lang)) << s.id() << " " << lang;
        }
        EXPECT_FALSE(s.titles().empty());
        EXPECT_FALSE(s.palette().empty());
        EXPECT_FALSE(s.zooms().empty());
        EXPECT_NO_THROW(s.captionLayer("c", "Hello world", 3000, {"world"})) << s.id();
    }
    // Equality works both ways: each look needs at least one style, and a style may not produce a
    // look outside the nine.
    EXPECT_EQ(looks, (std::set<std::string>{"kalvio", "clean", "hype", "karaoke", "box", "type", "neon", "fresh", "mono"}));
}

}  // namespace
