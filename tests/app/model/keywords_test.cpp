/*
 * Pins down how keywords are found in a text, how new ones are suggested and cleaned, and how they
 * are stored as JSON. The matching tests build a list with words(), pass it to keywordRuns through
 * runs(), and compare the flattened result. Runs cover the text from start to end, with plain
 * stretches in between, so an expected list also fixes the gaps. Where the identity of the matched
 * entry matters, keywordRuns is called directly, because the flattened form keeps just the text.
 */
#include <gtest/gtest.h>

#include "model/json.h"
#include "model/keywords.h"

using namespace tessaro;

namespace {

// Value copy of a run that the defaulted equality can compare. The end is exclusive: {0, 6}
// followed by {6, 11} leaves no gap.
struct Span {
    std::int64_t start, end;
    std::string keyword;  // empty for plain text
    bool operator==(const Span&) const = default;
};

// GoogleTest finds this through the namespace of Span and uses it in failure messages; without it
// a mismatch would print as raw bytes.
std::ostream& operator<<(std::ostream& os, const Span& r) {
    return os << r.start << ".." << r.end << " '" << r.keyword << "'";
}

// A run without a keyword holds a null pointer, which becomes "" here so that it is not
// dereferenced.
std::vector<Span> runs(std::string_view text, const KeywordList& keywords) {
    std::vector<Span> out;
    for (const auto& r : keywordRuns(text, keywords)) out.push_back({r.start, r.end, r.keyword ? r.keyword->text() : ""});
    return out;
}

KeywordList words(std::initializer_list<const char*> texts) {
    KeywordList out;
    for (const char* t : texts) out.push_back(KeywordSpec::make(t));
    return out;
}

}  // namespace

TEST(KeywordRuns, LongestFirstWithWordBoundaries) {
    // Case is ignored, but the run reports the keyword as the list spells it. The space belongs to
    // the plain run, hence 0..6.
    EXPECT_EQ(runs("Hello world", words({"WORLD"})), (std::vector<Span>{{0, 6, ""}, {6, 11, "WORLD"}}));
    // "ha" comes first in the list and also fits at 0, yet the longer "haha" wins there; list
    // order does not decide.
    EXPECT_EQ(runs("haha ha", words({"ha", "haha"})),
              (std::vector<Span>{{0, 4, "haha"}, {4, 5, ""}, {5, 7, "ha"}}));
    EXPECT_EQ(runs("New York", words({"york", "new york"})), (std::vector<Span>{{0, 8, "new york"}}));
    EXPECT_EQ(runs("Cat, dog", words({"cat"})), (std::vector<Span>{{0, 3, "cat"}, {3, 8, ""}}));
    EXPECT_EQ(runs("(cat)", words({"cat"})), (std::vector<Span>{{0, 1, ""}, {1, 4, "cat"}, {4, 5, ""}}));
    // "cats" fails on the letter after the match and "concat" on the letter before it, so the 11
    // units stay one plain run.
    EXPECT_EQ(runs("cats concat", words({"cat"})), (std::vector<Span>{{0, 11, ""}}));
    // A keyword edge that is not a word character needs no boundary.
    EXPECT_EQ(runs("50%", words({"%"})), (std::vector<Span>{{0, 2, ""}, {2, 3, "%"}}));
    // Untrimmed keyword text matches its trimmed form.
    EXPECT_EQ(runs("so wow", words({" wow "})), (std::vector<Span>{{0, 3, ""}, {3, 6, " wow "}}));
    // Letters with accents are word characters: "é" continues a word.
    EXPECT_EQ(runs("café", words({"caf"})), (std::vector<Span>{{0, 4, ""}}));
}

TEST(KeywordRuns, EdgeCasesAndIdentity) {
    // Empty text still gives one run, of length zero, rather than an empty list.
    EXPECT_EQ(runs("", words({"a"})), (std::vector<Span>{{0, 0, ""}}));
    EXPECT_EQ(runs("abc", {}), (std::vector<Span>{{0, 3, ""}}));
    // A keyword of spaces alone has an empty trimmed form and must not match anywhere.
    EXPECT_EQ(runs("abc", words({"  "})), (std::vector<Span>{{0, 3, ""}}));

    // Runs point at the very entry of the list; a duplicate entry gets nothing.
    const KeywordList list = words({"wow", "WOW"});
    const auto r = keywordRuns("wow wow", list);
    // Stops the test here if the count is off, since r[2] below would be out of range.
    ASSERT_EQ(r.size(), 3u);
    // Compares addresses, not texts: both entries match "wow" when case is ignored, and the first
    // one takes both occurrences.
    EXPECT_EQ(r[0].keyword.get(), list[0].get());
    EXPECT_EQ(r[2].keyword.get(), list[0].get());
    // Adjacent occurrences of the same entry merge into one run.
    const auto adj = keywordRuns("ha-ha", words({"ha"}));
    // The hyphen is a plain run of its own, 2..3, so the two matches do not touch and stay
    // separate.
    EXPECT_EQ(adj.size(), 3u);
    const auto pct = keywordRuns("%%", words({"%"}));
    ASSERT_EQ(pct.size(), 1u);
    EXPECT_EQ(pct[0].end, 2);
}

TEST(KeywordRuns, PositionsCountUtf16CodeUnits) {
    // The emoji takes two code units; "İ" lower-cases to one unit here, so positions stay aligned.
    EXPECT_EQ(runs("😀 wow", words({"wow"})), (std::vector<Span>{{0, 3, ""}, {3, 6, "wow"}}));
    // "İstanbul" is 8 units and the space makes 9. If lower-casing made "İ" longer, the second
    // match would be reported too far right.
    EXPECT_EQ(runs("İstanbul İzmir", words({"izmir"})), (std::vector<Span>{{0, 9, ""}, {9, 14, "izmir"}}));
    EXPECT_EQ(runs("ÉTÉ chaud", words({"été"})), (std::vector<Span>{{0, 3, "été"}, {3, 9, ""}}));
}

TEST(KeywordSuggest, NumbersFirstThenLongWords) {
    // "500€" leads although it is much shorter, and the longest word follows without its
    // exclamation mark.
    EXPECT_EQ(suggestKeywords("Gagnez 500€ avec notre offre exceptionnelle!", 2),
              (std::vector<std::string>{"500€", "exceptionnelle"}));
    EXPECT_TRUE(suggestKeywords("the cat").empty());
    // Repeated numbers are not merged, so they use up both places and "amazing" drops out.
    EXPECT_EQ(suggestKeywords("2024 2024 amazing", 2), (std::vector<std::string>{"2024", "2024"}));
    EXPECT_EQ(suggestKeywords("Un rendu vraiment pro", 1), (std::vector<std::string>{"vraiment"}));
    // The no-break space and the tab split words like a space does. With equal lengths the order
    // of the text is kept.
    EXPECT_EQ(suggestKeywords("  alpha\u00a0betas\tgamma  ", 3), (std::vector<std::string>{"alpha", "betas", "gamma"}));
    EXPECT_EQ(suggestKeywords("Avec AVEC Pour", 2), (std::vector<std::string>{}));
    EXPECT_TRUE(suggestKeywords("anything goes", 0).empty());
}

TEST(KeywordClean, StripsPunctuationAtTheEdgesOnly) {
    // Which edge a sign stands on matters: "(€20€)" loses the leading € but keeps the one after
    // the digits, just as "50%!" keeps its percent sign.
    const std::pair<const char*, const char*> cases[] = {
        {"«Ose.»", "Ose"}, {"50%!", "50%"}, {"$5", "5"},     {"!!!", ""},
        {"l'été", "l'été"}, {"(€20€)", "20€"}, {"😀hey😀", "hey"}, {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(cleanKeywordWord(in), out) << in;
}

TEST(KeywordJson, ReadsStringsAndObjects) {
    // Input that cannot be a keyword gives an empty result instead of an exception, so a list
    // reader can skip it.
    EXPECT_FALSE(KeywordSpec::fromJson(Json("  ")));
    EXPECT_FALSE(KeywordSpec::fromJson(Json(3)));
    EXPECT_FALSE(KeywordSpec::fromJson(Json::array({"a"})));
    EXPECT_FALSE(KeywordSpec::fromJson(Json::parse(R"({"t":" "})")));
    // Blankness is judged on the trimmed text, but the stored text keeps its spaces.
    const auto spaced = KeywordSpec::fromJson(Json(" wow "));
    ASSERT_TRUE(spaced);
    EXPECT_EQ(spaced->text(), " wow ");

    // "text" is accepted in place of "t", scale 9 is cut to 3.0, and the unknown animation and
    // unreadable colour fall back to their defaults. Defaults are not written, so the output holds
    // just "t" and "scale".
    const auto k = KeywordSpec::fromJson(Json::parse(R"({"text":"Wow","scale":9,"anim":"spin","color":"nope"})"));
    ASSERT_TRUE(k);
    EXPECT_EQ(k->text(), "Wow");
    EXPECT_EQ(k->scale(), 3.0);
    EXPECT_EQ(k->anim(), "none");
    EXPECT_FALSE(k->color());
    EXPECT_EQ(k->toJson().dump(), R"({"t":"Wow","scale":3.0})");

    // A known key with the wrong JSON type is an error, unlike an odd value of the right type.
    EXPECT_THROW(KeywordSpec::fromJson(Json::parse(R"({"t":5})")), FormatError);
    EXPECT_THROW(KeywordSpec::fromJson(Json::parse(R"({"t":"a","scale":"2"})")), FormatError);

    const char* list = R"(["plain",{"t":"red","color":"#FF0000","scale":1.5,"anim":"glow"},{"t":"x","anim":"pop"}])";
    const auto parsed = KeywordSpec::listFromJson(Json::parse(list));
    EXPECT_EQ(KeywordSpec::listToJson(parsed).dump(), list);
    // The number, the null and the blank string are skipped; "a" and "b" remain.
    EXPECT_EQ(KeywordSpec::listFromJson(Json::parse(R"(["a", 3, null, " ", {"t":"b"}])")).size(), 2u);
    EXPECT_TRUE(KeywordSpec::listFromJson(Json("nope")).empty());
}

TEST(KeywordRecord, SimpleAndCopyWith) {
    const auto k = KeywordSpec::make("go");
    EXPECT_TRUE(k->simple());
    // An entry without styling is written as a bare string, not as an object.
    EXPECT_EQ(k->toJson(), Json("go"));
    const auto c = k->copyWith({.color = 0xFF00FF00u, .anim = "pulse"});
    EXPECT_EQ(c->text(), "go");
    EXPECT_EQ(c->color(), 0xFF00FF00u);
    EXPECT_FALSE(c->simple());
    EXPECT_EQ(c->copyWith({.scale = 2})->color(), 0xFF00FF00u);  // a colour cannot be removed this way
}
