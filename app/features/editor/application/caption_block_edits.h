// Decisions of the caption block editor: the block's span on the output
// timeline, where a new span lands in the source, where "Split" cuts, and
// whether a submitted text changes anything.
#pragma once

#include "model/caption.h"
#include "model/timeline.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessaro {

struct MicrosSpan {
    Micros start = 0, end = 0;
    bool operator==(const MicrosSpan&) const = default;
};

// Output (start, end); none when the first word is cut out of the main track.
std::optional<MicrosSpan> captionSpan(const Timeline& tl, const CaptionLine& block);

// The source times for an output span; none under 200 ms or when either end
// lies outside the main track or in another source.
std::optional<MicrosSpan> captionRetimeSource(const Timeline& tl, const CaptionLine& block, MicrosSpan output);

// Cut before this word: the first word at or after the playhead when the
// player is in the block's source strictly inside the block, else n / 2.
std::optional<std::size_t> captionSplitIndex(const CaptionLine& block, const std::optional<std::string>& playerSource,
                                             Micros sourcePosition);

// The block text with line breaks read as blanks.
std::string captionFlatText(const CaptionLine& block);
// The text to store, or none when the field's text changes nothing.
std::optional<std::string> captionTextToCommit(const std::string& field, const CaptionLine& block);

// Whether the next block starts in the same source.
bool captionCanMerge(const std::vector<CaptionLine>& blocks, const CaptionLine& block);

}  // namespace tessaro
