// Cutting the flat caption word list into caption blocks, and the block edits.
//
// The cut is deterministic: the same words and options give the same blocks.
// Users never edit blocks directly; every block edit is a pure function from
// the word list to a new word list that pins the edited block through the
// words' breakBefore / glueBefore flags, so that the next cut reproduces it.
#pragma once

#include "model/caption.h"

#include <cstdint>
#include <set>
#include <string_view>
#include <vector>

namespace tessaro {

// Whether a word's trimmed text ends a sentence: ".", "!", "?" or "…",
// optionally followed by exactly one of the closing marks " » ” ).
bool endsSentence(std::string_view text);

// Rows of a greedy fill of `words` into rows of at most `maxChars` UTF-16
// code units (a word longer than that fills a row on its own).
std::int64_t rowsNeeded(const std::vector<CaptionWordPtr>& words, std::int64_t maxChars);

// Balanced rows: the word indexes at which rows 2, 3, … start (empty for one row).
std::set<std::size_t> rowBreaksFor(const std::vector<CaptionWordPtr>& words, std::int64_t maxChars);

// The caption blocks of `words`; the blocks hold the very word nodes given.
std::vector<CaptionLine> splitCaptions(const std::vector<CaptionWordPtr>& words, const CaptionSplitOptions& options);

// Ascending indexes of `words` whose node is one of `line`'s words.
std::vector<std::size_t> blockIndices(const std::vector<CaptionWordPtr>& words, const CaptionLine& line);

// Block edits. Each takes the full word list and a block's index list (as
// blockIndices gives it; its first and last entries are the block's range)
// and answers the very list it was given when it does nothing.
CaptionWords deleteBlock(const CaptionWords& words, const std::vector<std::size_t>& indexes);
CaptionWords retextBlock(const CaptionWords& words, const std::vector<std::size_t>& indexes, std::string_view text);
CaptionWords freezeBlock(const CaptionWords& words, const std::vector<std::size_t>& indexes);
CaptionWords retimeBlock(const CaptionWords& words, const std::vector<std::size_t>& indexes, Micros newStart,
                         Micros newEnd);
CaptionWords mergeBlocks(const CaptionWords& words, const std::vector<std::size_t>& first,
                         const std::vector<std::size_t>& second);
// `position` counts words inside the block from 0; the word there starts the second block.
CaptionWords splitBlockAt(const CaptionWords& words, const std::vector<std::size_t>& indexes, std::int64_t position);
CaptionWords resetSplits(const CaptionWords& words);

}  // namespace tessaro
