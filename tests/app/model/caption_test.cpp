/*
 * Checks the caption model from JSON up to grouped lines. Single words are read strictly, and a
 * word list drops the objects it can't read. Shared word nodes are then put into lines with rows,
 * and groupCaptions splits a run of words into such lines. The enum test covers the names used in
 * JSON and the longer names given by toString. The tests share no state; the small helpers J and
 * word build their input.
 */
#include "model/caption.h"
#include "model/caption_style.h"

#include <gtest/gtest.h>

namespace caption_test {

using namespace tessaro;

namespace {

Json J(const char* s) { return Json::parse(s); }

TEST(CaptionWordJson, RoundTripsAndRefusesBadTypes) {
    // Each pair is input and expected output. Optional fields that are null or hold their default
    // (size 1.0, false) are not written. Keys may arrive in any order but leave in a fixed one,
    // and a whole size such as 2 is written as 2.0.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"src":"m1","t":"Hi","s":100,"e":400})", R"({"src":"m1","t":"Hi","s":100,"e":400})"},
        {R"({"src":"m1","t":"Hi","s":100,"e":400,"z":1.0,"x":false,"l":null,"c":null,"b":null})",
         R"({"src":"m1","t":"Hi","s":100,"e":400})"},
        {R"({"g":true,"b":true,"z":2,"c":4294901760,"l":"fr","nx":true,"x":true,"e":400,"s":100,"t":"Hi","src":"m1"})",
         R"({"src":"m1","t":"Hi","s":100,"e":400,"x":true,"nx":true,"l":"fr","c":4294901760,"z":2.0,"b":true,"g":true})"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(CaptionWord::fromJson(J(in)).toJson().dump(), want) << in;

    // Each entry breaks one rule: a missing source, a time given as a string, a text, flag,
    // colour, size or language of the wrong type, and a value that is no object. Even 1 is refused
    // for a flag, which must be a real boolean.
    for (const char* bad : {R"({"t":"Hi","s":1,"e":2})", R"({"src":"m","t":"Hi","s":"1","e":2})",
                            R"({"src":"m","t":3,"s":1,"e":2})", R"({"src":"m","t":"a","s":1,"e":2,"x":1})",
                            R"({"src":"m","t":"a","s":1,"e":2,"c":"#fff"})", R"({"src":"m","t":"a","s":1,"e":2,"z":"1"})",
                            R"({"src":"m","t":"a","s":1,"e":2,"l":5})", R"("word")"}) {
        EXPECT_THROW(CaptionWord::fromJson(J(bad)), FormatError) << bad;
    }
}

TEST(CaptionWordModel, CopyWithClearsWin) {
    const CaptionWord w = CaptionWord::fromJson(J(R"({"src":"m","t":"a","s":1,"e":2,"l":"de","c":5})"));
    // The language is both set and cleared in one call, and clearing wins. The last check sets it
    // without the flag to show that the value is otherwise taken.
    const CaptionWord c = w.copyWith({.lang = "fr", .clearLang = true, .clearColor = true, .size = 1.5});
    EXPECT_FALSE(c.lang);
    EXPECT_FALSE(c.color);
    EXPECT_EQ(c.size, 1.5);
    EXPECT_EQ(c.sourceId, "m");
    EXPECT_EQ(w.copyWith({.lang = "fr"}).lang, "fr");
}

TEST(CaptionWordJson, TimesMayBeRealNumbers) {
    const CaptionWord w = CaptionWord::fromJson(J(R"({"src":"m","t":"a","s":1234.5,"e":2000.0})"));
    // Fractions are rounded to whole milliseconds, with the half going up: 1234.5 becomes 1235.
    EXPECT_EQ(w.start, fromMs(1235));
    EXPECT_EQ(w.end, fromMs(2000));
    // 1e300 is a valid JSON number but far outside the range of a time value, so it must be
    // refused before any conversion to an integer.
    EXPECT_THROW(CaptionWord::fromJson(J(R"({"src":"m","t":"a","s":1e300,"e":2})")), FormatError);
}

TEST(CaptionWordsJson, SkipsUnreadableWordsButNotABadList) {
    // The second word has a number as text and the third has no times, so both are dropped and
    // "three" moves to index 1. Its start of 200.4 rounds to 200.
    const CaptionWords words = CaptionWords::fromJson(J(R"([
        {"src":"m","t":"one","s":0,"e":100},
        {"src":"m","t":2,"s":100,"e":200},
        {"src":"m","t":"two"},
        {"src":"m","t":"three","s":200.4,"e":300}])"));
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[1]->text, "three");
    EXPECT_EQ(words[1]->start, fromMs(200));
    EXPECT_EQ(words.toJson().dump(),
              R"([{"src":"m","t":"one","s":0,"e":100},{"src":"m","t":"three","s":200,"e":300}])");
    EXPECT_THROW(CaptionWords::fromJson(J(R"({"src":"m"})")), FormatError);
    // Leniency covers only objects that fail to read. An element that is no object at all makes
    // the whole list fail.
    EXPECT_THROW(CaptionWords::fromJson(J(R"([{"src":"m","t":"a","s":0,"e":1}, "junk"])")), FormatError);
}

CaptionWordPtr word(const std::string& text, std::int64_t s, std::int64_t e, const std::string& src = "m") {
    return makeCaptionWord({.sourceId = src, .text = text, .start = fromMs(s), .end = fromMs(e)});
}

TEST(CaptionLineTest, RowsTextAndShownEnd) {
    std::vector<CaptionWordPtr> words;
    for (int i = 0; i < 6; ++i) words.push_back(word("w" + std::to_string(i), i * 100, i * 100 + 80));
    // The second argument holds the index of the first word of each row, so {0, 3} gives words 0
    // to 2 and 3 to 5. The third is a hold time that can only extend the display: the last word
    // ends at 580, so a hold of 100 changes nothing and one of 900 wins.
    const CaptionLine two(words, {0, 3}, fromMs(100));
    ASSERT_EQ(two.rows().size(), 2u);
    EXPECT_EQ(two.rows()[0].size(), 3u);
    EXPECT_EQ(two.text(), "w0 w1 w2\nw3 w4 w5");
    EXPECT_EQ(two.shownEnd(), fromMs(580));  // a hold before the last word's end does not count
    EXPECT_EQ(CaptionLine(words, {}, fromMs(900)).shownEnd(), fromMs(900));
    EXPECT_EQ(CaptionLine(words).text(), "w0 w1 w2 w3 w4 w5");
    // The line keeps the given word nodes and doesn't clone them, so the pointers match.
    EXPECT_EQ(two.words()[4], words[4]);
    // Two lines built from the same words still get different ids.
    EXPECT_NE(two.id(), CaptionLine(words).id());
    // A line must hold at least one word.
    EXPECT_THROW(CaptionLine({}), std::invalid_argument);
}

TEST(GroupCaptions, SixWordsSourcesGapsAndSentenceEnds) {
    auto sizes = [](const std::vector<CaptionLine>& lines) {
        std::vector<std::size_t> out;
        for (const auto& l : lines) out.push_back(l.words().size());
        return out;
    };
    std::vector<CaptionWordPtr> seven;
    for (int i = 0; i < 7; ++i) seven.push_back(word("w", i * 200, i * 200 + 100));
    // The gaps are only 100 ms, so the limit of six words alone causes the split.
    EXPECT_EQ(sizes(groupCaptions(seven)), (std::vector<std::size_t>{6, 1}));

    // "why?" ends a sentence and stands alone. The gap from b to c is 900 - 300 = 600 and is
    // allowed, while c to d is 1601 - 1000 = 601 and splits. The last word follows after only 100
    // ms but comes from another source, which also starts a new line.
    const std::vector<CaptionWordPtr> mixed{word("why?", 0, 100),    word("b", 200, 300),
                                            word("c", 900, 1000),    // 600 ms gap stays
                                            word("d", 1601, 1700),   // 601 ms gap splits
                                            word("e", 1800, 1900, "other")};
    EXPECT_EQ(sizes(groupCaptions(mixed)), (std::vector<std::size_t>{1, 2, 1, 1}));
    EXPECT_TRUE(groupCaptions({}).empty());
}

TEST(CaptionEnums, ByName) {
    const Json o = J(R"({"a":"karaoke","p":"middle","x":"wobble"})");
    EXPECT_EQ(json::readEnum(o, "a", kCaptionAnimationNames, CaptionAnimation::pop), CaptionAnimation::karaoke);
    EXPECT_EQ(json::readEnum(o, "p", kCaptionPositionNames, CaptionPosition::bottom), CaptionPosition::middle);
    // A name that is not in the table gives the fallback passed by the caller and doesn't throw.
    EXPECT_EQ(json::readEnum(o, "x", kCaptionAppearNames, CaptionAppear::fade), CaptionAppear::fade);
    EXPECT_EQ(json::enumToName(CaptionSplitMode::words, kCaptionSplitModeNames), "words");
    EXPECT_EQ(toString(CaptionAnimation::karaoke), "CaptionAnimation.karaoke");
    EXPECT_EQ(toString(CaptionSplitMode::sentence), "CaptionSplitMode.sentence");
}

}  // namespace

}  // namespace caption_test
