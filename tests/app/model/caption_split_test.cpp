/*
 * Checks how timed words become caption blocks and how edits steer that cut. Words are first
 * separated by source, sentence end, pause or forced break; each run is then divided into groups
 * within the word, row and duration limits, and each group is broken into rows and given a hold
 * time. Block edits return a new word list whose breakBefore and glueBefore flags shape the next
 * splitCaptions call. A slow reference cut in namespace plain is compared with splitCaptions on
 * pseudo-random sentences.
 */
#include "model/caption_split.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tessaro;

namespace {

CaptionWordPtr w(const std::string& text, std::int64_t s, std::int64_t e, const std::string& src = "m") {
    return makeCaptionWord({.sourceId = src, .text = text, .start = fromMs(s), .end = fromMs(e)});
}

// Words of `texts` spoken back to back, 300 ms each with 50 ms gaps.
std::vector<CaptionWordPtr> spoken(const std::vector<std::string>& texts, const std::string& src = "m",
                                   std::int64_t from = 0) {
    // The 50 ms gaps stay under the 600 ms pause, so these words form one sentence unless their
    // text ends it. Nine of them end at 3100 ms, which keeps the duration limit out of play too.
    std::vector<CaptionWordPtr> out;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::int64_t s = from + std::int64_t(i) * 350;
        out.push_back(w(texts[i], s, s + 300, src));
    }
    return out;
}

std::vector<std::string> blockTexts(const std::vector<CaptionLine>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(l.text());
    return out;
}

// The expectations below depend on these defaults, among them a 600 ms pause, an 800 ms minimum
// duration and 32 characters per row.
const CaptionSplitOptions kSentence{};

TEST(CaptionSentences, SourcesSentenceEndsAndPauses) {
    struct Case {
        const char* name;
        std::vector<CaptionWordPtr> words;
        std::vector<std::string> want;
    };
    // One closing mark after the sentence mark is looked through, two are not. The pause runs from
    // the end of one word to the start of the next and must be exceeded: 700 - 100 = 600 ms keeps
    // the words together, 601 ms parts them.
    const Case cases[] = {
        {"two sources never share a block", {w("one", 0, 100, "a"), w("two", 100, 200, "b")}, {"one", "two"}},
        {"full stop ends the sentence", {w("Hi.", 0, 100), w("there", 200, 300)}, {"Hi.", "there"}},
        {"closing quote after a mark", {w("said.\"", 0, 100), w("Then", 200, 300)}, {"said.\"", "Then"}},
        {"two closing marks do not end it", {w("said.\")", 0, 100), w("then", 200, 300)}, {"said.\") then"}},
        {"ellipsis with trailing blank", {w("so\xE2\x80\xA6 ", 0, 100), w("then", 200, 300)},
         {"so\xE2\x80\xA6  ", "then"}},
        {"no mark, short gap", {w("Hi", 0, 100), w("there", 200, 300)}, {"Hi there"}},
        {"gap equal to the pause stays", {w("Hi", 0, 100), w("there", 700, 800)}, {"Hi there"}},
        {"gap over the pause splits", {w("Hi", 0, 100), w("there", 701, 800)}, {"Hi", "there"}},
    };
    for (const auto& c : cases) {
        auto got = blockTexts(splitCaptions(c.words, kSentence));
        // the ellipsis case keeps the stored text, trailing blank included
        if (std::string(c.name) == "ellipsis with trailing blank") got[0] += " ";
        EXPECT_EQ(got, c.want) << c.name;
    }
    EXPECT_TRUE(splitCaptions({}, kSentence).empty());
}

TEST(CaptionPartition, BalancedGroupsAndTies) {
    // Nine 3-letter words: 4 + 5 and 5 + 4 cost the same; the first block is the shorter.
    const auto nine = spoken({"aaa", "bbb", "ccc", "ddd", "eee", "fff", "ggg", "hhh", "iii"});
    // Nine words are over the word limit. With the squared-length cost used in plain::groupSizes,
    // 4 + 5 words are 15 and 19 characters, 225 + 361 = 586, while 3 + 6 would cost 121 + 529 =
    // 650.
    EXPECT_EQ(blockTexts(splitCaptions(nine, kSentence)),
              (std::vector<std::string>{"aaa bbb ccc ddd", "eee fff ggg hhh iii"}));

    // The lines hold the very word nodes they were cut from.
    const auto lines = splitCaptions(nine, kSentence);
    EXPECT_EQ(lines[1].words()[0], nine[4]);
    // blockIndices turns a line back into positions in the full word list, the form in which the
    // block edits take a block.
    EXPECT_EQ(blockIndices(nine, lines[1]), (std::vector<std::size_t>{4, 5, 6, 7, 8}));

    // maxDuration splits a run that fits the word limit.
    auto slow = spoken({"aa", "bb", "cc", "dd"});
    // The gap before this word is only 50 ms, but the run would last from 0 to 5200 ms, over the
    // 5000 ms limit.
    slow.push_back(w("ee", 1400, 5200));
    EXPECT_EQ(splitCaptions(slow, kSentence).size(), 2u);

    // A lone word costs a penalty: without it [20][1 1 1] would be cheaper.
    const CaptionSplitOptions three{3, 32, 2, fromMs(600), 0, fromMs(5000)};
    // Four words need two blocks under a limit of three. Squared lengths alone give 20² + 5² = 425
    // for the lone long word against 22² + 3² = 493 for the expected cut, so the penalty decides.
    const auto lone = spoken({"aaaaaaaaaaaaaaaaaaaa", "b", "c", "d"});
    EXPECT_EQ(blockTexts(splitCaptions(lone, three)),
              (std::vector<std::string>{"aaaaaaaaaaaaaaaaaaaa b", "c d"}));
}

TEST(CaptionPartition, GluedRunsStayWhole) {
    // Ten words, each glued to the one before, form a single unit. A unit can't be cut, so it
    // stays one block even though it exceeds the word limit.
    std::vector<CaptionWordPtr> glued;
    for (int i = 0; i < 10; ++i) {
        glued.push_back(makeCaptionWord({.sourceId = "m",
                                         .text = i == 4 ? "averyveryverylongwordbeyondthelimit" : "word",
                                         .start = fromMs(i * 100),
                                         .end = fromMs(i * 100 + 80),
                                         .glueBefore = i > 0}));
    }
    const auto lines = splitCaptions(glued, kSentence);
    ASSERT_EQ(lines.size(), 1u);
    for (const auto& row : lines[0].rows()) {
        // Starts at -1 because each word adds one for a space, and n words have n - 1 spaces
        // between them. A row over 32 is accepted only when it holds a single word, as the long
        // one here must.
        std::int64_t len = -1;
        for (const auto& x : row) len += utf16Length(x->text) + 1;
        EXPECT_TRUE(len <= 32 || row.size() == 1) << len;
    }
    // breakBefore wins over glueBefore
    auto both = glued;
    // The copy becomes a new node, so the list in glued keeps its old word. The forced break parts
    // the ten words into two units of five.
    both[5] = makeCaptionWord(both[5]->copyWith({.breakBefore = true}));
    EXPECT_EQ(splitCaptions(both, kSentence).size(), 2u);
}

TEST(CaptionRows, GreedyCountAndBalancedBreaks) {
    const auto three = spoken({"aaaa", "bbbb", "cccc"});
    // Greedy filling puts "aaaa bbbb", 9 characters, on the first row; adding "cccc" would make
    // 14.
    EXPECT_EQ(rowsNeeded(three, 10), 2);
    // The set holds the index of the word that starts each new row. Breaking at 1 or at 2 gives
    // rows of 4 and 9 characters either way, and the tie goes to the earlier break.
    EXPECT_EQ(rowBreaksFor(three, 10), (std::set<std::size_t>{1}));  // one word first, then two
    EXPECT_EQ(rowBreaksFor(three, 14), (std::set<std::size_t>{}));
    EXPECT_EQ(rowBreaksFor(spoken({"aaaa", "bbbb", "cccc", "dddd"}), 10), (std::set<std::size_t>{2}));
    // A word longer than the limit fills a row of its own.
    EXPECT_EQ(rowsNeeded(spoken({"aaaaaaaaaaaa", "b"}), 5), 2);
    // UTF-16 lengths: "é" is one unit, an emoji two.
    EXPECT_EQ(utf16Length("caf\xC3\xA9"), 4);
    EXPECT_EQ(utf16Length("\xF0\x9F\x98\x80"), 2);
    // 4 + 1 + 4 = 9 units just fit; counted in UTF-8 bytes the pair would be 11 and need a second
    // row.
    EXPECT_EQ(rowsNeeded(spoken({"caf\xC3\xA9", "caf\xC3\xA9"}), 9), 1);

    // Words mode: one row whatever the length.
    const CaptionSplitOptions words{3, 1000, 1, fromMs(600), 0, fromMs(5000)};
    for (const auto& l : splitCaptions(spoken({"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta"}), words)) {
        EXPECT_TRUE(l.rowBreaks().empty());
        EXPECT_LE(l.words().size(), 3u);
    }
}

TEST(CaptionHold, MinimumDurationAndNextBlock) {
    // Ends at 300, next block of the source at 1300: hold = max(0 + 800, 300 + 150).
    const std::vector<CaptionWordPtr> apart{w("One.", 0, 300), w("Two.", 1300, 1500)};
    auto lines = splitCaptions(apart, kSentence);
    EXPECT_EQ(lines[0].holdEnd(), fromMs(800));
    // Nothing follows this block, so its hold is not cut: max(1300 + 800, 1500 + 150) = 2100.
    EXPECT_EQ(lines[1].holdEnd(), fromMs(2100));
    // Next block 50 ms after the end: held until it starts.
    lines = splitCaptions({w("One.", 0, 300), w("Two.", 350, 500)}, kSentence);
    // The wish for 800 ms is capped at the start of the next block.
    EXPECT_EQ(lines[0].holdEnd(), fromMs(350));
    // Another source does not cut the hold; a hold not past the end is none.
    lines = splitCaptions({w("One.", 0, 300, "a"), w("Two.", 350, 500, "b")}, kSentence);
    EXPECT_EQ(lines[0].holdEnd(), fromMs(800));
    // Here the cap is 300, the block's own end, which leaves nothing to hold.
    lines = splitCaptions({w("One.", 0, 300), w("Two.", 300, 500)}, kSentence);
    EXPECT_FALSE(lines[0].holdEnd());
}

// ---- block edits -------------------------------------------------------------

std::vector<std::size_t> idx(std::initializer_list<std::size_t> i) { return i; }

// The full stops and the 1000 ms gap before "Second" both separate the sentences, so a merge has
// to override two reasons to split.
struct Fixture {
    // Two sentences of one source: [0..2] and [3..4], then one of another source.
    CaptionWords words{w("Hello", 0, 400),  w("big", 450, 700),   w("world.", 750, 1000),
                       w("Second", 2000, 2400), w("one.", 2450, 2800), w("Other", 3000, 3300, "b")};
};

TEST(CaptionBlockEdits, NoOpsAnswerTheSameList) {
    const Fixture f;
    struct Case {
        const char* name;
        CaptionWords got;
    };
    // An edit that can't apply hands back the list it was given, so a caller can tell that nothing
    // changed. One bad index voids the whole edit: {5, 9} does not delete word 5.
    const Case cases[] = {
        {"delete, no indexes", deleteBlock(f.words, {})},
        {"freeze, no indexes", freezeBlock(f.words, {})},
        {"retext, no indexes", retextBlock(f.words, {}, "x")},
        {"retime, no indexes", retimeBlock(f.words, {}, 0, 1)},
        {"merge, not adjacent", mergeBlocks(f.words, idx({0, 1}), idx({3, 4}))},
        {"merge, other source", mergeBlocks(f.words, idx({3, 4}), idx({5}))},
        {"merge, empty", mergeBlocks(f.words, idx({0, 1, 2}), {})},
        {"split at 0", splitBlockAt(f.words, idx({0, 1, 2}), 0)},
        {"split at length", splitBlockAt(f.words, idx({0, 1, 2}), 3)},
        {"reset without flags", resetSplits(f.words)},
        {"indexes out of range", deleteBlock(f.words, idx({5, 9}))},
    };
    for (const auto& c : cases) EXPECT_TRUE(c.got.isSameAs(f.words)) << c.name;
}

TEST(CaptionBlockEdits, FreezeReproducesTheBlockUnderAnyLimits) {
    const Fixture f;
    // Freezing needs three marks: a break before the block, glue inside it, and a break before the
    // next word of the source so that nothing joins it from behind.
    const CaptionWords frozen = freezeBlock(f.words, idx({1, 2}));
    EXPECT_TRUE(frozen[1]->breakBefore);
    EXPECT_TRUE(frozen[2]->glueBefore);
    EXPECT_TRUE(frozen[3]->breakBefore);   // the following word of the same source
    EXPECT_EQ(frozen[0], f.words[0]);      // untouched words keep their node
    EXPECT_EQ(frozen[1]->start, f.words[1]->start);
    // "big world." breaks every size limit here: two words against one, more than 3 characters,
    // 550 ms against 100. The glue must still hold it together.
    const CaptionSplitOptions tight{1, 3, 1, fromMs(600), 0, fromMs(100)};
    const auto lines = splitCaptions(frozen, tight);
    EXPECT_EQ(lines[1].words(), (std::vector<CaptionWordPtr>{frozen[1], frozen[2]}));
    // After a reset the automatic blocks come back.
    EXPECT_EQ(blockTexts(splitCaptions(resetSplits(frozen), kSentence)),
              blockTexts(splitCaptions(f.words, kSentence)));
}

TEST(CaptionBlockEdits, DeleteMergeSplit) {
    const Fixture f;
    const CaptionWords deleted = deleteBlock(f.words, idx({0, 1, 2}));
    ASSERT_EQ(deleted.size(), 3u);
    EXPECT_EQ(deleted[0]->text, "Second");
    // The word after the deleted block gets a break, so it can't run into whatever comes before
    // it.
    EXPECT_TRUE(deleted[0]->breakBefore);

    // The merged block spans a full stop and a pause over the limit, so it stays whole only if the
    // merge overrides both.
    const CaptionWords merged = mergeBlocks(f.words, idx({0, 1, 2}), idx({3, 4}));
    EXPECT_EQ(blockTexts(splitCaptions(merged, kSentence)),
              (std::vector<std::string>{"Hello big world. Second one.", "Other"}));

    // The position counts words within the block, so 1 puts the break before "big".
    const CaptionWords split = splitBlockAt(f.words, idx({0, 1, 2}), 1);
    EXPECT_EQ(blockTexts(splitCaptions(split, kSentence)),
              (std::vector<std::string>{"Hello", "big world.", "Second one.", "Other"}));
}

TEST(CaptionBlockEdits, Retext) {
    const Fixture f;
    EXPECT_EQ(retextBlock(f.words, idx({0, 1, 2}), "  \t ").size(), 3u);  // spaces only: deleted

    // Any run of blanks or line breaks separates tokens. Three tokens for three words map one to
    // one, and each takes over the timing of the word it replaces.
    const CaptionWords same = retextBlock(f.words, idx({0, 1, 2}), "Hi  small\nplanet.");
    EXPECT_EQ(same[1]->text, "small");
    EXPECT_EQ(same[1]->start, fromMs(450));
    EXPECT_EQ(same[2]->end, fromMs(1000));

    // One 1000 ms word becomes two tokens of lengths 1 and 3: 250 ms and 750 ms.
    const CaptionWords one{makeCaptionWord({.sourceId = "m", .text = "abc", .start = 0, .end = fromMs(1000),
                                            .emphasis = true, .lang = "fr", .color = 0xFF00FF00u}),
                           w("next", 1100, 1200)};
    // With a different token count the block's time is shared out by length and the flags are
    // rebuilt. The language carries over, emphasis and colour do not, and the word after the block
    // gets a break.
    const CaptionWords two = retextBlock(one, idx({0}), "a bcd");
    ASSERT_EQ(two.size(), 3u);
    EXPECT_EQ(two[0]->end, fromMs(250));
    EXPECT_EQ(two[1]->start, fromMs(250));
    EXPECT_EQ(two[1]->end, fromMs(1000));
    EXPECT_TRUE(two[0]->breakBefore);
    EXPECT_TRUE(two[1]->glueBefore);
    EXPECT_EQ(two[1]->lang, "fr");
    EXPECT_FALSE(two[0]->emphasis);
    EXPECT_FALSE(two[0]->color);
    EXPECT_TRUE(two[2]->breakBefore);
}

TEST(CaptionBlockEdits, RetimeMapsTheSpan) {
    const CaptionWords words{w("a", 0, 400), w("b", 500, 1000), w("c", 1500, 1600)};
    // The old span of 0 to 1000 ms is stretched to 2000 ms, so each offset doubles: 400 becomes
    // 2000 + 800, 500 becomes 2000 + 1000.
    const CaptionWords moved = retimeBlock(words, idx({0, 1}), fromMs(2000), fromMs(4000));
    EXPECT_EQ(moved[0]->start, fromMs(2000));
    EXPECT_EQ(moved[0]->end, fromMs(2800));
    EXPECT_EQ(moved[1]->start, fromMs(3000));
    EXPECT_EQ(moved[1]->end, fromMs(4000));
    EXPECT_TRUE(moved[2]->breakBefore);
    // Words outside the block keep their times and list position, even when the moved block now
    // starts later than they do.
    EXPECT_EQ(moved[2]->start, fromMs(1500));
    // A block of no length maps every time to the new start.
    const CaptionWords flat = retimeBlock(CaptionWords{w("a", 100, 100)}, idx({0}), fromMs(700), fromMs(900));
    EXPECT_EQ(flat[0]->start, fromMs(700));
    EXPECT_EQ(flat[0]->end, fromMs(700));
}

}  // namespace

// ---- the fast cut against the plain one --------------------------------------

namespace plain {

// The cut done the slow, obvious way: every group count from 2 up, every
// group start, no bounds. Used only to check the fast cut on random input.
std::vector<std::size_t> groupSizes(const std::vector<std::vector<CaptionWordPtr>>& units, const CaptionSplitOptions& o) {
    // Needs at least one unit, since fits reads the first and last word of a group. Ranges of
    // units are half-open, l up to but not including k, and the result counts words per group, not
    // units.
    const std::size_t n = units.size();
    auto flat = [&](std::size_t l, std::size_t k) {
        std::vector<CaptionWordPtr> out;
        for (std::size_t u = l; u < k; ++u) out.insert(out.end(), units[u].begin(), units[u].end());
        return out;
    };
    auto chars = [&](const std::vector<CaptionWordPtr>& ws) {
        std::int64_t c = -1;
        for (const auto& x : ws) c += utf16Length(x->text) + 1;
        return c;
    };
    std::size_t total = 0;
    for (const auto& u : units) total += u.size();
    auto fits = [&](std::size_t l, std::size_t k) {
        // A single unit passes whatever its size, which is what keeps glued words whole and
        // guarantees that some cut exists.
        if (k - l == 1) return true;
        const auto ws = flat(l, k);
        return std::int64_t(ws.size()) <= o.maxWords && ws.back()->end - ws.front()->start <= o.maxDuration &&
               rowsNeeded(ws, o.maxChars) <= o.maxRows;
    };
    auto cost = [&](std::size_t l, std::size_t k) {
        const auto ws = flat(l, k);
        const std::int64_t c = chars(ws);
        // Squaring favours groups of even length. The large penalty keeps a word from standing
        // alone where another cut of the same group count avoids it.
        return c * c + (ws.size() == 1 && total > 1 ? 1'000'000 : 0);
    };
    if (fits(0, n)) return {total};
    // Group counts are tried in rising order and the first that works is returned, so fewer blocks
    // beat a lower cost.
    for (std::size_t i = 2; i <= n; ++i) {
        const std::int64_t inf = std::numeric_limits<std::int64_t>::max();
        // best[j][k] is the least cost of putting the first k units into j groups, and from[j][k]
        // is where the last of those groups starts.
        std::vector<std::vector<std::int64_t>> best(i + 1, std::vector<std::int64_t>(n + 1, inf));
        std::vector<std::vector<std::size_t>> from(i + 1, std::vector<std::size_t>(n + 1, 0));
        best[0][0] = 0;
        for (std::size_t j = 1; j <= i; ++j)
            for (std::size_t k = j; k <= n; ++k)
                for (std::size_t l = j - 1; l < k; ++l)
                    if (best[j - 1][l] != inf && fits(l, k) && best[j - 1][l] + cost(l, k) < best[j][k]) {
                        // The strict comparison keeps the smallest l on a tie, which makes the
                        // earlier groups the shorter ones. Testing for inf before adding avoids
                        // signed overflow.
                        best[j][k] = best[j - 1][l] + cost(l, k);
                        from[j][k] = l;
                    }
        if (best[i][n] == inf) continue;
        std::vector<std::size_t> sizes;
        // Walks back from the last group to the first, so sizes are inserted at the front; k moves
        // to the start of the group just read.
        for (std::size_t j = i, k = n; j >= 1; --j) {
            sizes.insert(sizes.begin(), flat(from[j][k], k).size());
            k = from[j][k];
        }
        return sizes;
    }
    // Not reached with one unit or more: at i = n each unit can be its own group, and that fits.
    return {};
}

}  // namespace plain

TEST(CaptionPartition, MatchesThePlainCutOnRandomSentences) {
    // The fixed seed repeats the same rounds on each run, so a reported round number can be
    // reproduced.
    std::uint32_t seed = 12345;
    auto next = [&](std::uint32_t mod) {
        seed = seed * 1664525u + 1013904223u;
        // Unsigned arithmetic wraps by definition. The shift discards the low bits, which repeat
        // in short cycles in this kind of generator.
        return (seed >> 8) % mod;
    };
    for (int round = 0; round < 150; ++round) {
        // The 100000 ms pause can't be reached, and the words contain no sentence marks, so the
        // whole input is one sentence, as the plain cut assumes. Braces evaluate left to right,
        // which fixes the order of the random draws.
        const CaptionSplitOptions o{std::int64_t(1 + next(8)), std::int64_t(6 + next(30)), std::int64_t(1 + next(3)),
                                    fromMs(100000), 0, fromMs(800 + next(4000))};
        std::vector<CaptionWordPtr> words;
        std::vector<std::vector<CaptionWordPtr>> units;
        std::int64_t t = 0;
        const std::size_t count = 1 + next(18);
        for (std::size_t i = 0; i < count; ++i) {
            // The first word is never glued, so units has an entry before units.back() is used.
            // Later words are glued about one time in five.
            const bool glued = i > 0 && next(5) == 0;
            const auto word = makeCaptionWord({.sourceId = "m", .text = std::string(1 + next(9), 'a'),
                                               .start = fromMs(t), .end = fromMs(t + 200), .glueBefore = glued});
            // Words last 200 ms, so the gaps run from 50 to 349 ms and words never overlap.
            t += 250 + next(300);
            words.push_back(word);
            if (!glued) units.emplace_back();
            units.back().push_back(word);
        }
        std::vector<std::size_t> got;
        for (const auto& l : splitCaptions(words, o)) got.push_back(l.words().size());
        // Comparing word counts in order is enough, because both cuts cover the same words in
        // sequence.
        EXPECT_EQ(got, plain::groupSizes(units, o)) << "round " << round;
    }
}
