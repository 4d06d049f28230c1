/*
 * Checks how caption settings are stored, changed and put to use. Short JSON keys are read with
 * defaults filled in and written back in a fixed order; copyWith then derives variants whose
 * vertical position, split limits and visible words are compared with known results.
 */
#include "model/caption_settings.h"

#include <gtest/gtest.h>

namespace caption_settings_test {

using namespace tessaro;

namespace {

Json J(const char* s) { return Json::parse(s); }

TEST(CaptionSettingsJson, RoundTrips) {
    // Each pair is input and expected output. The first five keys are written even at their
    // defaults, the others only when they differ: mw 7 vanishes, mc 40 stays. The unknown key zz
    // is dropped, the unknown names "spin" and "left" fall back to defaults, and bg -1 wraps to
    // 4294967295.
    const std::pair<const char*, const char*> cases[] = {
        {"null", R"({"on":true,"st":"pop","w":3,"p":"bottom","sc":1.0})"},
        {R"({"mc":40,"mw":7,"zz":1})", R"({"on":true,"st":"pop","w":3,"p":"bottom","sc":1.0,"mc":40})"},
        {R"({"hl":"#FFFFFF","tc":4294967295,"bg":-1})",
         R"({"on":true,"st":"pop","w":3,"p":"bottom","sc":1.0,"tc":4294967295,"bg":4294967295})"},
        {R"({"an":"none","ap":"spin","p":"left","md":"words"})",
         R"({"on":true,"st":"pop","w":3,"p":"bottom","sc":1.0,"an":"none","md":"words"})"},
        {R"({"pz":700,"dmax":4000,"dmin":0,"ml":1,"md":"sentence","ap":"fade","bg":16,"sw":2,"lg":"fr",
             "tc":1,"hl":2,"an":"karaoke","y":0.5,"sc":2,"p":"top","w":4,"st":"bold","on":false})",
         R"({"on":false,"st":"bold","w":4,"p":"top","sc":2.0,"y":0.5,"an":"karaoke","hl":2,"tc":1,"lg":"fr",)"
         R"("sw":2.0,"bg":16,"ap":"fade","ml":1,"dmin":0,"dmax":4000,"pz":700})"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(CaptionSettings::fromJson(J(in)).toJson().dump(), want) << in;

    // Integers must be written as integers, so 3.0 fails for w. An array is refused although null
    // is accepted.
    for (const char* bad : {R"({"w":3.0})", R"({"on":"yes"})", R"({"sc":"1"})", R"({"y":true})",
                            R"({"mc":32.5})", R"({"lg":5})", R"({"st":1})", "[]"}) {
        EXPECT_THROW(CaptionSettings::fromJson(J(bad)), FormatError) << bad;
    }
}

TEST(CaptionSettingsModel, CopyWithPlacementAndSplitOptions) {
    const CaptionSettings d;
    // A clear flag beats a value given in the same call.
    EXPECT_FALSE(d.copyWith({.y = 0.4, .clearY = true}).y);
    EXPECT_EQ(d.copyWith({.lang = "fr"}).lang, "fr");
    EXPECT_FALSE(d.copyWith({.lang = "fr"}).copyWith({.clearLang = true}).lang);

    // An explicit y overrides the height that the position implies.
    EXPECT_EQ(d.copyWith({.position = CaptionPosition::top, .y = 0.4}).centerY(), 0.4);
    EXPECT_EQ(d.copyWith({.position = CaptionPosition::top}).centerY(), 0.19);
    EXPECT_EQ(d.copyWith({.position = CaptionPosition::middle}).centerY(), 0.5);
    EXPECT_EQ(d.centerY(), 0.8);

    EXPECT_EQ(d.splitOptions(), (CaptionSplitOptions{7, 32, 2, fromMs(600), fromMs(800), fromMs(5000)}));
    // In words mode the word limit is the w setting, 3 by default, and the minimum hold is 0; 1000
    // characters on one row leaves the word count to decide.
    EXPECT_EQ(d.copyWith({.mode = CaptionSplitMode::words}).splitOptions(),
              (CaptionSplitOptions{3, 1000, 1, fromMs(600), 0, fromMs(5000)}));
}

TEST(CaptionSettingsModel, VisibleWordsFilterByLanguage) {
    auto word = [](const char* t, std::optional<std::string> lang) {
        return makeCaptionWord(CaptionWord{.sourceId = "m", .text = t, .lang = std::move(lang)});
    };
    const CaptionWords words{word("a", "en"), word("b", std::nullopt), word("c", "fr")};
    // A word with no language passes any filter, so "b" stays and only "c" goes.
    const auto shown = CaptionSettings{}.copyWith({.lang = "en"}).visibleWords(words);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], words[0]);  // the very word nodes
    EXPECT_EQ(shown[1], words[1]);
    EXPECT_TRUE(CaptionSettings{}.visibleWords(words).isSameAs(words));
}

}  // namespace

}  // namespace caption_settings_test
