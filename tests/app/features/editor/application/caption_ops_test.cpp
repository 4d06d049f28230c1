/*
 * Exercises the caption operations of the editor controller on a project of six words in two
 * blocks. Blocks are derived from the word list by captionBlocks(): an edit is given such a block
 * and changes the words, and the blocks are then asked for anew. A block is addressed by the index
 * of its first word, and operations that select a block use the same numbering. One table covers
 * undo steps and selection; the last test looks at the resulting words.
 */
#include "editor_fixture.h"

namespace tessaro::test {
namespace {

// sMs and eMs are milliseconds despite their type; fromMs converts them.
CaptionWordPtr word(const std::string& text, Micros sMs, Micros eMs, const std::string& src = "v",
                    bool breakBefore = false) {
    return makeCaptionWord({.sourceId = src, .text = text, .start = fromMs(sMs), .end = fromMs(eMs),
                            .breakBefore = breakBefore});
}

class CaptionOps : public EditorFixture {
protected:
    // Two pinned blocks: "one two three four" (0..4000 ms) and "five six" (4000..6000 ms).
    void openWords(const std::string& secondSource = "v") {
        // The break flags on "one" and "five" hold the block boundaries. Giving the second block
        // another source keeps the two from merging.
        open({.captions = CaptionWords({word("one", 0, 1000, "v", true), word("two", 1000, 2000),
                                        word("three", 2000, 3000), word("four", 3000, 4000),
                                        word("five", 4000, 5000, secondSource, true), word("six", 5000, 6000, secondSource)})});
    }
    const CaptionWords& words() const { return proj()->captions(); }
    std::vector<std::size_t> blockSizes() const {
        std::vector<std::size_t> out;
        for (const auto& b : ctl->captionBlocks()) out.push_back(b.words().size());
        return out;
    }
};

TEST_F(CaptionOps, BlocksHoldTheProjectsWordNodes) {
    openWords();
    ASSERT_EQ(blockSizes(), (std::vector<std::size_t>{4, 2}));
    const auto blocks = ctl->captionBlocks();
    EXPECT_EQ(blocks[0].words()[1], words()[1]);
    ASSERT_TRUE(ctl->captionBlockAt(0));
    EXPECT_EQ(ctl->captionBlockAt(0)->words().front(), words()[0]);
    // Word 1 lies inside the first block, and a block is found only by the index of its first
    // word.
    EXPECT_FALSE(ctl->captionBlockAt(1));
    EXPECT_FALSE(ctl->captionBlockAt(99));
    EXPECT_FALSE(ctl->captionBlockAt(std::nullopt));
}

// Undo steps, refusals and the caption selection after each operation.
TEST_F(CaptionOps, CommitRefusalAndSelectionTable) {
    struct Case {
        const char* name;
        std::function<void(EditorController&, const std::vector<CaptionLine>&)> op;
        std::size_t steps;
        std::optional<std::int64_t> selected;
    };
    const CaptionLine foreign({word("x", 0, 100)});
    // A refused operation leaves the step count at 0 and the selection at 5. Splitting the first
    // block at 2 selects word 2, where the new block starts; merging selects 0; retiming or
    // retexting the second block selects 4. A retime without history still moves the selection,
    // though it records no step. Index 6 is one past the last word.
    const std::vector<Case> cases{
        {"split k=2", [](auto& c, auto& b) { c.splitCaptionBlock(b[0], 2); }, 1, 2},
        {"split k=0", [](auto& c, auto& b) { c.splitCaptionBlock(b[0], 0); }, 0, 5},
        {"split k=count", [](auto& c, auto& b) { c.splitCaptionBlock(b[0], 4); }, 0, 5},
        {"delete", [](auto& c, auto& b) { c.deleteCaptionBlock(b[1]); }, 1, std::nullopt},
        {"delete a foreign block", [&](auto& c, auto&) { c.deleteCaptionBlock(foreign); }, 0, 5},
        {"merge last", [](auto& c, auto& b) { c.mergeCaptionBlockWithNext(b[1]); }, 0, 5},
        {"merge", [](auto& c, auto& b) { c.mergeCaptionBlockWithNext(b[0]); }, 1, 0},
        {"retime 199 ms", [](auto& c, auto& b) { c.retimeCaptionBlock(b[1], 0, fromMs(199)); }, 0, 5},
        {"retime without history", [](auto& c, auto& b) { c.retimeCaptionBlock(b[1], 0, fromMs(900), false); }, 0, 4},
        {"retext", [](auto& c, auto& b) { c.setCaptionBlockText(b[1], "a b c"); }, 1, 4},
        {"keyword outside", [](auto& c, auto&) { c.toggleCaptionKeyword(6, false); }, 0, 5},
        {"word outside", [](auto& c, auto&) { c.updateCaptionWord(-1, [](const auto& w) { return w; }); }, 0, 5},
        {"langs", [](auto& c, auto&) { c.setCaptionLangs([](const CaptionWord&) { return std::nullopt; }); }, 1, 5},
        {"reset splits", [](auto& c, auto&) { c.resetCaptionSplits(); }, 1, 5},
    };
    for (const auto& k : cases) {
        openWords();
        // 5 is not the start of a block, so an operation that selects one cannot leave this number
        // by chance.
        ctl->selectCaption(5);
        ProjectPtr before = proj();
        k.op(*ctl, ctl->captionBlocks());
        EXPECT_EQ(undos(), k.steps) << k.name;
        EXPECT_EQ(st().selectedCaption(), k.selected) << k.name;
    }
}

TEST_F(CaptionOps, BlockEditsReshapeTheWords) {
    openWords();
    ctl->splitCaptionBlock(ctl->captionBlocks()[0], 2);
    EXPECT_EQ(blockSizes(), (std::vector<std::size_t>{2, 2, 2}));

    openWords("w");
    ctl->mergeCaptionBlockWithNext(ctl->captionBlocks()[0]);
    // Another source: nothing merges, yet the step is recorded.
    EXPECT_EQ(blockSizes(), (std::vector<std::size_t>{4, 2}));
    EXPECT_EQ(undos(), 1u);

    openWords();
    ctl->deleteCaptionBlock(ctl->captionBlocks()[0]);
    ASSERT_EQ(words().size(), 2u);
    EXPECT_EQ(words()[0]->text, "five");
    EXPECT_TRUE(words()[0]->breakBefore);

    openWords();
    // Blank text removes the block's two words, leaving four.
    ctl->setCaptionBlockText(ctl->captionBlocks()[1], "   ");
    EXPECT_EQ(words().size(), 4u);

    openWords();
    // The block grows from 2000 to 4000 ms and its words stretch with it: each goes from 1000 to
    // 2000 ms, so they meet at 4000.
    ctl->retimeCaptionBlock(ctl->captionBlocks()[1], fromMs(2000), fromMs(6000));
    EXPECT_EQ(words()[4]->start, fromMs(2000));
    EXPECT_EQ(words()[4]->end, fromMs(4000));
    EXPECT_EQ(words()[5]->end, fromMs(6000));

    openWords();
    // With true the word is switched off as a keyword through noEmphasis, with false it is
    // switched on through emphasis.
    ctl->toggleCaptionKeyword(1, true);
    EXPECT_FALSE(words()[1]->emphasis);
    EXPECT_TRUE(words()[1]->noEmphasis);
    ctl->toggleCaptionKeyword(1, false);
    EXPECT_TRUE(words()[1]->emphasis);

    ctl->setCaptionLangs([](const CaptionWord& w) { return w.text == "two" ? std::optional<std::string>("fr") : std::nullopt; });
    EXPECT_EQ(words()[1]->lang, "fr");
    const CaptionWordPtr untouched = words()[0];
    // Handing back the language a word already has keeps the same word node.
    ctl->setCaptionLangs([](const CaptionWord& w) { return w.lang; });
    EXPECT_EQ(words()[0], untouched);

    ctl->resetCaptionSplits();
    for (const auto& w : words()) EXPECT_FALSE(w->breakBefore || w->glueBefore);
}

}  // namespace
}  // namespace tessaro::test
