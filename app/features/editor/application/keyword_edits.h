// The keywords editor's list edits: the words a text offers as chips, which
// keyword covers a word, and the new keyword lists a tap, a phrase or "Pick
// for me" give.
#pragma once

#include "model/keywords.h"

#include <QString>
#include <optional>
#include <string>
#include <vector>

namespace tessaro {

class L10n;

// The text split at runs of blanks, each piece cleaned, empty ones dropped.
std::vector<std::string> keywordWords(const std::string& text);
// The first keyword whose cleaned lower-cased words hold the word.
std::optional<std::size_t> coveringKeyword(const KeywordList& keywords, const std::string& word);
// Case-insensitive lookup of the selected keyword's text.
std::optional<std::size_t> findKeyword(const KeywordList& keywords, const std::string& text);

struct KeywordTap {
    KeywordList keywords;
    std::optional<std::string> selected;  // the new keyword, none after a removal
};
// Adds the word as a keyword, or removes the keyword (whole phrase) covering it.
KeywordTap tapKeywordWord(const KeywordList& keywords, const std::string& word);
// Nothing for blanks or a keyword already there in any letter case.
std::optional<KeywordList> addKeywordPhrase(const KeywordList& keywords, const std::string& phrase);
// Suggestions not yet covered, after the existing keywords.
KeywordList pickKeywords(const KeywordList& keywords, const std::string& text);
KeywordList replaceKeyword(const KeywordList& keywords, std::size_t index, const KeywordSpec::Patch& patch);

// "×1.50".
QString keywordScaleText(double scale);
const std::vector<std::string>& keywordAnims();
QString keywordAnimLabel(const L10n& l10n, const std::string& anim);

}  // namespace tessaro
