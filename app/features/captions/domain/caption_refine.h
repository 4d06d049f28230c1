// Cleaning a transcribed word list before it becomes caption words: stray
// punctuation tokens joined to their words, recogniser hallucinations
// (endless repetitions, subtitle credit lines) dropped, and word times made
// usable. Never changes a word's source and never reorders words.
#pragma once

#include "model/caption.h"

#include <string_view>

namespace tessaro {

// A new list; the input is left as it is. Fields other than the text and
// times (emphasis, colour, size, language, split flags) are kept.
CaptionWords refineWords(const CaptionWords& words);

// Whether a text holds one of the credit lines that recognisers invent over
// music or silence.
bool isSubtitleCredit(std::string_view text);

}  // namespace tessaro
