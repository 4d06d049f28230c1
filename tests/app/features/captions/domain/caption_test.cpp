/*
 * Checks the caption data types on their own: a word's JSON form and copying, how a line splits
 * into rows and when it leaves the screen, and how enum names are read. JSON is compared as dumped
 * text, so key order, number format and omitted defaults are all part of what is fixed. Wrongly
 * typed word fields must throw, while an unknown enum name falls back to a default.
 */
#include "features/captions/domain/caption.h"
#include "features/captions/domain/caption_style.h"

#include <gtest/gtest.h>

using namespace tessaro;

namespace {

Json J(const char* s) { return Json::parse(s); }

TEST(CaptionWordJson, RoundTripsAndRefusesBadTypes) {
    // Fields at their default, or null, are left out when written, and keys come out in one fixed
    // order whatever the input order. The integer 2 for "z" returns as 2.0. The colour 4294901760
    // is 0xFFFF0000, too large for a signed 32-bit integer.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"src":"m1","t":"Hi","s":100,"e":400})", R"({"src":"m1","t":"Hi","s":100,"e":400})"},
        {R"({"src":"m1","t":"Hi","s":100,"e":400,"z":1.0,"x":false,"l":null,"c":null,"b":null})",
         R"({"src":"m1","t":"Hi","s":100,"e":400})"},
        {R"({"g":true,"b":true,"z":2,"c":4294901760,"l":"fr","nx":true,"x":true,"e":400,"s":100,"t":"Hi","src":"m1"})",
         R"({"src":"m1","t":"Hi","s":100,"e":400,"x":true,"nx":true,"l":"fr","c":4294901760,"z":2.0,"b":true,"g":true})"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(CaptionWord::fromJson(J(in)).toJson().dump(), want) << in;

    // Null counts as absent for the optional fields, but there is no conversion: 1 is not accepted
    // as true, nor "1" as a number, and a missing "src" is an error.
    for (const char* bad : {R"({"t":"Hi","s":1,"e":2})", R"({"src":"m","t":"Hi","s":1.5,"e":2})",
                            R"({"src":"m","t":3,"s":1,"e":2})", R"({"src":"m","t":"a","s":1,"e":2,"x":1})",
                            R"({"src":"m","t":"a","s":1,"e":2,"c":"#fff"})", R"({"src":"m","t":"a","s":1,"e":2,"z":"1"})",
                            R"({"src":"m","t":"a","s":1,"e":2,"l":5})", R"("word")"}) {
        EXPECT_THROW(CaptionWord::fromJson(J(bad)), FormatError) << bad;
    }
}

TEST(CaptionWordModel, CopyWithClearsWin) {
    const CaptionWord w = CaptionWord::fromJson(J(R"({"src":"m","t":"a","s":1,"e":2,"l":"de","c":5})"));
    // A clear flag beats a value given in the same call, so "fr" is discarded. Fields not
    // mentioned, such as sourceId, are carried over.
    const CaptionWord c = w.copyWith({.lang = "fr", .clearLang = true, .clearColor = true, .size = 1.5});
    EXPECT_FALSE(c.lang);
    EXPECT_FALSE(c.color);
    EXPECT_EQ(c.size, 1.5);
    EXPECT_EQ(c.sourceId, "m");
    EXPECT_EQ(w.copyWith({.lang = "fr"}).lang, "fr");
}

TEST(CaptionLineTest, RowsTextAndShownEnd) {
    CaptionLine line;
    for (int i = 0; i < 6; ++i) {
        line.words.push_back(CaptionWord{.sourceId = "m", .text = "w" + std::to_string(i),
                                         .start = fromMs(i * 100), .end = fromMs(i * 100 + 80)});
    }
    // Each entry is the index of a row's first word, so {0, 3} splits six words into 0-2 and 3-5.
    line.rowBreaks = {0, 3};
    ASSERT_EQ(line.rows().size(), 2u);
    EXPECT_EQ(line.rows()[0].size(), 3u);
    EXPECT_EQ(line.text(), "w0 w1 w2\nw3 w4 w5");
    // A hold can only lengthen the line: the last word ends at 5 * 100 + 80 = 580, so 100 is
    // ignored and 900 wins.
    line.holdEnd = fromMs(100);
    EXPECT_EQ(line.shownEnd(), fromMs(580));
    line.holdEnd = fromMs(900);
    EXPECT_EQ(line.shownEnd(), fromMs(900));
    // Without breaks the words form a single row.
    line.rowBreaks = {};
    EXPECT_EQ(line.text(), "w0 w1 w2 w3 w4 w5");
}

TEST(CaptionEnums, ByName) {
    const Json o = J(R"({"a":"karaoke","p":"middle","x":"wobble"})");
    // The fallback differs from the stored name here, so the result proves that the name was
    // really looked up.
    EXPECT_EQ(json::readEnum(o, "a", kCaptionAnimationNames, CaptionAnimation::pop), CaptionAnimation::karaoke);
    EXPECT_EQ(json::readEnum(o, "p", kCaptionPositionNames, CaptionPosition::bottom), CaptionPosition::middle);
    EXPECT_EQ(json::readEnum(o, "x", kCaptionAppearNames, CaptionAppear::fade), CaptionAppear::fade);
    EXPECT_EQ(json::enumToName(CaptionSplitMode::words, kCaptionSplitModeNames), "words");
}

}  // namespace
