// Caption blocks and words of the open project. Blocks are recomputed from
// the word list on every call and hold the project's own word nodes, so a
// block found here is matched back to the list by identity.
#include "model/caption_split.h"
#include "features/editor/application/editor_controller.h"

namespace tessaro {

std::vector<CaptionLine> EditorController::captionBlocks() const {
    if (!state()) return {};
    const ProjectPtr& p = state()->project();
    return p->settings().captions().blocks(p->captions());
}

// Matches a block only by its first word: the index of a later word in the block gives none.
std::optional<CaptionLine> EditorController::captionBlockAt(std::optional<std::int64_t> index) const {
    if (!state() || !index) return std::nullopt;
    const CaptionWords& words = state()->project()->captions();
    if (*index < 0 || *index >= std::int64_t(words.size())) return std::nullopt;
    const CaptionWordPtr& word = words[std::size_t(*index)];
    for (auto& block : captionBlocks()) {
        if (block.words().front() == word) return block;
    }
    return std::nullopt;
}

// Turns an empty match into nullopt, so the editing methods can stop with one test when the
// block's words are no longer in the project.
std::optional<std::vector<std::size_t>> EditorController::blockIndexes(const CaptionLine& block) const {
    if (!state()) return std::nullopt;
    std::vector<std::size_t> idx = blockIndices(state()->project()->captions(), block);
    if (idx.empty()) return std::nullopt;
    return idx;
}

void EditorController::deleteCaptionBlock(const CaptionLine& block) {
    auto idx = blockIndexes(block);
    if (!idx) return;
    CaptionWords next = deleteBlock(state()->project()->captions(), *idx);
    commitCaptions(next);
    // Tested after the commit, on the state the commit left behind. The selection is an index into
    // the word list, so after a deletion it could point at a different word.
    if (state()->selectedCaption()) setS(state()->copyWith({.clearCaption = true}));
}

void EditorController::mergeCaptionBlockWithNext(const CaptionLine& block) {
    if (!state()) return;
    const std::vector<CaptionLine> blocks = captionBlocks();
    // Starting at the size marks a block that was not found. The test after the loop then covers
    // both that case and the last block, which has no next one.
    std::size_t pos = blocks.size();
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (blocks[i].words().front() == block.words().front()) {
            pos = i;
            break;
        }
    }
    if (pos + 1 >= blocks.size()) return;
    const CaptionWords& words = state()->project()->captions();
    // Both index lists are taken from the same word list that mergeBlocks receives, since indexes
    // mean nothing against another list.
    const std::vector<std::size_t> first = blockIndices(words, blocks[pos]);
    const std::vector<std::size_t> second = blockIndices(words, blocks[pos + 1]);
    CaptionWords next = first.empty() || second.empty() ? words : mergeBlocks(words, first, second);
    // Recorded even when the blocks cannot merge.
    commitCaptions(next, {.select = first.empty() ? std::nullopt : std::optional<std::int64_t>(first.front())});
}

void EditorController::splitCaptionBlock(const CaptionLine& block, std::int64_t k) {
    auto idx = blockIndexes(block);
    // k counts words within the block, not in the project. The range 1 to size - 1 leaves at least
    // one word on each side.
    if (!idx || k < 1 || k >= std::int64_t(idx->size())) return;
    CaptionWords next = splitBlockAt(state()->project()->captions(), *idx, k);
    // Selects the first word of the second half: for indexes 4, 5, 6, 7 and k = 2 that is word 6.
    commitCaptions(next, {.select = std::int64_t((*idx)[std::size_t(k)])});
}

void EditorController::setCaptionBlockText(const CaptionLine& block, const std::string& text) {
    auto idx = blockIndexes(block);
    if (!idx) return;
    CaptionWords next = retextBlock(state()->project()->captions(), *idx, text);
    const auto first = std::int64_t(idx->front());
    std::optional<std::int64_t> select;
    // The new text may leave a shorter list. If it now ends before the block's old first index,
    // nothing is selected rather than an index past the end.
    if (first < std::int64_t(next.size())) select = first;
    commitCaptions(next, {.select = select});
}

void EditorController::retimeCaptionBlock(const CaptionLine& block, Micros start, Micros end, bool history) {
    auto idx = blockIndexes(block);
    // Times arrive as source times here, and a span under 200 ms, including a reversed one, is
    // dropped without a commit.
    if (!idx || end - start < fromMs(200)) return;
    CaptionWords next = retimeBlock(state()->project()->captions(), *idx, start, end);
    commitCaptions(next, {.history = history, .select = std::int64_t(idx->front())});
}

void EditorController::toggleCaptionKeyword(std::int64_t index, bool isKeyword) {
    updateCaptionWord(index, [isKeyword](const CaptionWordPtr& w) {
        // isKeyword is the word's state before the toggle, so true switches emphasis off and
        // noEmphasis on. The two flags are set to opposite values each time.
        return makeCaptionWord(w->copyWith({.emphasis = !isKeyword, .noEmphasis = isKeyword}));
    });
}

void EditorController::updateCaptionWord(std::int64_t index, const CaptionWordFn& fn, bool history) {
    if (!state()) return;
    const ProjectPtr& p = state()->project();
    const CaptionWords& words = p->captions();
    if (index < 0 || index >= std::int64_t(words.size())) return;
    std::vector<CaptionWordPtr> list = words.list();
    // Only the pointer at this index is replaced in the copied list; the other words keep their
    // nodes. When fn returns null the word stays as it is, but the commit below still runs.
    if (CaptionWordPtr w = fn(list[std::size_t(index)])) list[std::size_t(index)] = std::move(w);
    commit(p->copyWith({.captions = CaptionWords(std::move(list))}), {.history = history});
}

void EditorController::setCaptionLangs(const CaptionLangFn& fn) {
    if (!state()) return;
    const ProjectPtr& p = state()->project();
    std::vector<CaptionWordPtr> list = p->captions().list();
    for (auto& w : list) {
        const std::optional<std::string> tag = fn(*w);
        // Unchanged words keep their node, which matters because blocks are matched to the list by
        // identity.
        if (tag == w->lang) continue;
        // An absent tag needs clearLang, as it removes the language instead of setting one.
        w = makeCaptionWord(tag ? w->copyWith({.lang = *tag}) : w->copyWith({.clearLang = true}));
    }
    commit(p->copyWith({.captions = CaptionWords(std::move(list))}));
}

// Works on the whole word list, not on one block, and commits the result as a single change.
void EditorController::resetCaptionSplits() {
    if (!state()) return;
    commitCaptions(resetSplits(state()->project()->captions()));
}

}  // namespace tessaro
