/*
 * Answers the caption editor's questions from a timeline and caption blocks without changing
 * either. captionSpan maps source times to output and captionRetimeSource maps an edited output
 * span back; both look up the end one millisecond early and add it back afterwards, so the two
 * must be changed together.
 */
#include "features/editor/application/caption_block_edits.h"

#include <algorithm>

namespace tessaro {
namespace caption_block_edits_impl {
namespace {

constexpr Micros kOneMs = kMicrosPerMs;
constexpr Micros kMinSpan = 200 * kMicrosPerMs;
constexpr Micros kFallbackLength = 300 * kMicrosPerMs;

std::string trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

}  // namespace
}  // namespace caption_block_edits_impl

using namespace caption_block_edits_impl;

std::optional<MicrosSpan> captionSpan(const Timeline& tl, const CaptionLine& block) {
    const auto start = tl.toOutput(block.sourceId(), block.start());
    if (!start) return std::nullopt;
    const auto end = tl.toOutput(block.sourceId(), block.end() - kOneMs);
    // Looking up the end a millisecond early keeps an end that sits exactly on a cut inside its
    // own clip. If the end is not in the output, the span runs 301 ms from its start.
    return MicrosSpan{*start, (end ? *end : *start + kFallbackLength) + kOneMs};
}

std::optional<MicrosSpan> captionRetimeSource(const Timeline& tl, const CaptionLine& block, MicrosSpan output) {
    if (output.end - output.start < kMinSpan) return std::nullopt;
    const auto a = tl.locate(output.start);
    const auto b = tl.locate(output.end - kOneMs);
    if (!a || !b) return std::nullopt;
    if (tl[a->index]->src() != block.sourceId() || tl[b->index]->src() != block.sourceId()) return std::nullopt;
    return MicrosSpan{a->source, b->source + kOneMs};
}

std::optional<std::size_t> captionSplitIndex(const CaptionLine& block, const std::optional<std::string>& playerSource,
                                             Micros sourcePosition) {
    const auto& words = block.words();
    const std::size_t n = words.size();
    if (n < 2) return std::nullopt;
    if (playerSource && *playerSource == block.sourceId() && sourcePosition > words.front()->start &&
        sourcePosition < words.back()->end) {
        for (std::size_t i = 0; i < n; ++i) {
            // With words starting at 0, 400 and 900 ms, a playhead at 500 gives index 2. Inside
            // the last word no later start exists, and the middle is used.
            if (words[i]->start >= sourcePosition) {
                if (i > 0) return i;
                break;
            }
        }
    }
    // Since n is at least 2, both halves get a word; five words split as two and three.
    return n / 2;
}

std::string captionFlatText(const CaptionLine& block) {
    std::string t = block.text();
    std::replace(t.begin(), t.end(), '\n', ' ');
    return t;
}

std::optional<std::string> captionTextToCommit(const std::string& field, const CaptionLine& block) {
    const std::string t = trimmed(field);
    // Compared with the flattened text, so line breaks shown as blanks do not count as an edit. An
    // empty field is ignored too.
    if (t.empty() || t == captionFlatText(block)) return std::nullopt;
    return t;
}

bool captionCanMerge(const std::vector<CaptionLine>& blocks, const CaptionLine& block) {
    for (std::size_t i = 0; i + 1 < blocks.size(); ++i) {
        // Compares the word nodes themselves, so equal text elsewhere is no match.
        if (blocks[i].words().front() == block.words().front()) {
            return blocks[i + 1].sourceId() == block.sourceId();
        }
    }
    return false;
}

}  // namespace tessaro
