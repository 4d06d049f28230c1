/*
 * Runs raw recognised words through refineWords and checks what comes out: punctuation tokens
 * joined to words, long repeats and subtitle credits removed, and times made orderly within each
 * source. The tables feed short word lists and compare either the texts or the start and end
 * times, so a failure points to one rule by its case name. The last test makes sure that the
 * remaining fields survive and that the caller's words are left alone.
 */
#include "features/captions/domain/caption_refine.h"

#include <gtest/gtest.h>

namespace caption_refine_test {

using namespace tessaro;

namespace {

// Words share one source by default; cases that pass "b" check that neither joining nor timing
// reaches across sources.
CaptionWordPtr w(const std::string& text, std::int64_t s, std::int64_t e, const std::string& src = "m") {
    return makeCaptionWord({.sourceId = src, .text = text, .start = fromMs(s), .end = fromMs(e)});
}

std::vector<std::string> texts(const CaptionWords& words) {
    std::vector<std::string> out;
    for (const auto& x : words) out.push_back(x->text);
    return out;
}

TEST(RefinePunctuation, TokensJoinTheirWords) {
    struct Case {
        const char* name;
        CaptionWords in;
        std::vector<std::string> want;
    };
    // Repeats are compared without case or punctuation, so "La!" counts as a "la" and the fourth
    // and fifth are dropped. Ellipsis tokens are attached to their word instead of counting as
    // repeats, so all five survive as 15 dots. A mark needs a neighbour in its own source: the
    // full stop from "b" may not attach to "hi".
    const Case cases[] = {
        {"comma direct, question mark spaced",
         {w("Bonjour", 0, 400), w(",", 400, 450), w("toi", 500, 800), w("?", 800, 850)},
         {"Bonjour,", "toi ?"}},
        {"opening mark opens the next word", {w("\xC2\xBF", 0, 10), w("Qu\xC3\xA9", 10, 400)}, {"\xC2\xBFQu\xC3\xA9"}},
        {"opening mark at the very end disappears", {w("hi", 0, 400), w("\xC2\xAB", 400, 420)}, {"hi"}},
        {"a full stop first in a source is dropped", {w("hi", 0, 400), w(".", 500, 600, "b"), w("yo", 600, 900, "b")},
         {"hi", "yo"}},
        {"empty and blank words are dropped", {w("  ", 0, 10), w(" hi ", 10, 400)}, {"hi"}},
        {"five ellipsis tokens merge", {w("so", 0, 400), w("...", 400, 410), w("...", 410, 420),
                                        w("...", 420, 430), w("...", 430, 440), w("...", 440, 450)},
         {"so..............."}},
        {"five identical words keep three", {w("la", 0, 300), w("La!", 300, 600), w("la", 600, 900),
                                             w("la", 900, 1200), w("la", 1200, 1500), w("da", 1500, 1800)},
         {"la", "La!", "la", "da"}},
    };
    for (const auto& c : cases) EXPECT_EQ(texts(refineWords(c.in)), c.want) << c.name;

    // The comma starts at 380, before its word has ended at 400; the merged word keeps the word's
    // start and takes max(400, 450) as its end.
    const auto merged = refineWords({w("Bonjour", 0, 400), w(",", 380, 450), w("toi", 500, 800)});
    EXPECT_EQ(merged[0]->start, 0);
    EXPECT_EQ(merged[0]->end, fromMs(450));  // the later of the two ends
}

TEST(RefineHallucinations, CreditSentencesGoWhole) {
    // The literal is split after \xA9 because a hex escape takes in every hex digit that follows,
    // and the "a" of the next part would be read as one.
    const CaptionWords in{w("Merci.", 0, 400),   w("Sous-titres", 500, 900), w("r\xC3\xA9" "alis\xC3\xA9s", 900, 1300),
                          w("par", 1300, 1500), w("Jean.", 1500, 1900),     w("Au", 2000, 2300),
                          w("revoir.", 2300, 2800)};
    // Removal works by sentence: the full stops after "Merci." and "Jean." bound the credit, so
    // the name goes with it and the neighbours stay.
    EXPECT_EQ(texts(refineWords(in)), (std::vector<std::string>{"Merci.", "Au", "revoir."}));
    EXPECT_TRUE(isSubtitleCredit("Sous-titrage ST' 501"));
    EXPECT_TRUE(isSubtitleCredit("Subtitles by the Amara.org community"));
    // The opening words alone are not enough to make a credit, or ordinary speech would be
    // deleted.
    EXPECT_FALSE(isSubtitleCredit("subtitles by the way"));
}

TEST(RefineTiming, Table) {
    struct Case {
        const char* name;
        CaptionWords in;
        std::vector<std::pair<std::int64_t, std::int64_t>> want;  // ms
    };
    // Avoiding overlap outranks the 80 ms minimum: a word at 0 with a neighbour at 30 ends at 30.
    // The longest allowed duration depends on the text, 1480 ms for 12 letters, but stops at 3000
    // ms for 40. Where the given end is unusable, the word gets 400 ms: -500 to -800 becomes 0 to
    // 400, and the second word starting at 100 is moved to 500 and ends at 900, not at its own
    // 700.
    const Case cases[] = {
        {"short word stretched to 80 ms", {w("a", 0, 10)}, {{0, 80}}},
        {"stretch stops at the next word", {w("a", 0, 10), w("bcdefgh", 30, 400)}, {{0, 30}, {30, 400}}},
        {"12 letters over 5 s", {w("abcdefghijkl", 0, 5000)}, {{0, 1480}}},
        {"never over 3 s", {w(std::string(40, 'x'), 0, 9000)}, {{0, 3000}}},
        {"negative start, end before start", {w("abcdefghij", -500, -800)}, {{0, 400}}},
        {"same start: second starts at the first's end",
         {w("abcdefgh", 100, 500), w("abcdefgh", 100, 700)}, {{100, 500}, {500, 900}}},
        {"overlap cuts the previous word", {w("abcdefgh", 100, 600), w("abcdefgh", 400, 900)}, {{100, 400}, {400, 900}}},
        {"another source is independent", {w("abcdefgh", 100, 600), w("abcdefgh", 400, 900, "b")},
         {{100, 600}, {400, 900}}},
    };
    for (const auto& c : cases) {
        const auto out = refineWords(c.in);
        // Must abort on a mismatch, since the loop below indexes c.want by the size of out.
        ASSERT_EQ(out.size(), c.want.size()) << c.name;
        for (std::size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i]->start, fromMs(c.want[i].first)) << c.name << " #" << i;
            EXPECT_EQ(out[i]->end, fromMs(c.want[i].second)) << c.name << " #" << i;
        }
    }
}

TEST(RefineWords, KeepsOtherFieldsAndInput) {
    // 500 ms needs no timing correction, so the trimmed text is the only expected difference.
    const CaptionWords in{makeCaptionWord({.sourceId = "m", .text = " hi ", .start = 0, .end = fromMs(500),
                                           .emphasis = true, .lang = "en", .color = 5u, .size = 2, .glueBefore = true})};
    const auto out = refineWords(in);
    EXPECT_EQ(*out[0], in[0]->copyWith({.text = "hi"}));
    EXPECT_EQ(in[0]->text, " hi ");
}

}  // namespace

}  // namespace caption_refine_test
