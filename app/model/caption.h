// Transcribed caption words as the project keeps them, the caption blocks cut
// from them, and the limits of that cutting.
//
// Words live in lists as immutable shared nodes (`CaptionWordPtr`): a caption
// block holds the very word objects of the list it was cut from, so a block's
// words are found in the project's list by identity, and an edit that leaves a
// word alone carries the same node over.
#pragma once

#include "model/json.h"
#include "model/timeline.h"
#include "model/color_hex.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tessaro {

// One spoken word. Times are source times of the word's media source.
struct CaptionWord {
    std::string sourceId;              // "src"
    std::string text;                  // "t"
    Micros start = 0;                  // "s", whole ms in JSON
    Micros end = 0;                    // "e"
    bool emphasis = false;             // "x"
    bool noEmphasis = false;           // "nx"
    std::optional<std::string> lang{}; // "l"
    std::optional<Argb> color{};       // "c"
    double size = 1.0;                 // "z"
    bool breakBefore = false;          // "b"
    bool glueBefore = false;           // "g"

    struct Patch {
        std::optional<std::string> text{};
        std::optional<Micros> start{}, end{};
        std::optional<bool> emphasis{}, noEmphasis{};
        std::optional<std::string> lang{};
        bool clearLang = false;
        std::optional<Argb> color{};
        bool clearColor = false;
        std::optional<double> size{};
        std::optional<bool> breakBefore{}, glueBefore{};
    };
    // The source id cannot change; clearLang / clearColor win over a value.
    CaptionWord copyWith(const Patch& p) const;

    Json toJson() const;
    // Fails with a FormatError when a required key is missing or a value has
    // the wrong type. Times may be any finite number of milliseconds; they are
    // rounded to whole milliseconds.
    static CaptionWord fromJson(const Json& obj);

    bool operator==(const CaptionWord&) const = default;
};

using CaptionWordPtr = std::shared_ptr<const CaptionWord>;

inline CaptionWordPtr makeCaptionWord(CaptionWord w) {
    return std::make_shared<const CaptionWord>(std::move(w));
}

// A list of word nodes, shared between copies and never changed in place.
// Copying it copies one pointer; `isSameAs` tells an edit that did nothing.
class CaptionWords {
public:
    CaptionWords();
    CaptionWords(std::vector<CaptionWordPtr> words);  // NOLINT: a list is a word list
    CaptionWords(std::initializer_list<CaptionWordPtr> words);

    const std::vector<CaptionWordPtr>& list() const { return *words_; }
    operator const std::vector<CaptionWordPtr>&() const { return *words_; }  // NOLINT
    std::size_t size() const { return words_->size(); }
    bool empty() const { return words_->empty(); }
    const CaptionWordPtr& operator[](std::size_t i) const { return (*words_)[i]; }
    auto begin() const { return words_->begin(); }
    auto end() const { return words_->end(); }
    bool isSameAs(const CaptionWords& o) const { return words_ == o.words_; }

    // Same words in the same order, compared by value.
    bool operator==(const CaptionWords& o) const;

    Json toJson() const;
    // A list of objects; anything else fails with a FormatError. A word
    // object that cannot be read is skipped: one bad word must not lock the
    // user out of the whole project.
    static CaptionWords fromJson(const Json& list);

private:
    std::shared_ptr<const std::vector<CaptionWordPtr>> words_;
};

// One caption block: consecutive words, cut into rows. Blocks are recomputed
// whenever needed and never stored; each carries a construction serial so
// that caches and frame keys can tell one block object from another.
class CaptionLine {
public:
    // Throws std::invalid_argument when `words` is empty.
    CaptionLine(std::vector<CaptionWordPtr> words, std::set<std::size_t> rowBreaks = {},
                std::optional<Micros> holdEnd = std::nullopt);

    const std::vector<CaptionWordPtr>& words() const { return words_; }
    // Word indexes that start a new row; index 0 is never a break.
    const std::set<std::size_t>& rowBreaks() const { return rowBreaks_; }
    // Source time until which the block stays on screen after its last word.
    const std::optional<Micros>& holdEnd() const { return holdEnd_; }
    std::uint64_t id() const { return id_; }

    std::vector<std::vector<CaptionWordPtr>> rows() const;
    // Rows joined with "\n", words of a row with single spaces.
    std::string text() const;
    Micros start() const { return words_.front()->start; }
    Micros end() const { return words_.back()->end; }
    const std::string& sourceId() const { return words_.front()->sourceId; }
    Micros shownEnd() const { return holdEnd_ && *holdEnd_ > end() ? *holdEnd_ : end(); }

    // Per-block memo shared by copies of this block (UI thread only).
    struct Memo {
        std::optional<std::vector<bool>> keywordFlags[2];  // by the style's autoKeywords
    };
    Memo& memo() const { return *memo_; }

private:
    std::vector<CaptionWordPtr> words_;
    std::set<std::size_t> rowBreaks_;
    std::optional<Micros> holdEnd_;
    std::uint64_t id_;
    std::shared_ptr<Memo> memo_;
};

struct CaptionSplitOptions {
    std::int64_t maxWords = 7;
    std::int64_t maxChars = 32;
    std::int64_t maxRows = 2;
    Micros pause = fromMs(600);
    Micros minDuration = fromMs(800);
    Micros maxDuration = fromMs(5000);
    bool operator==(const CaptionSplitOptions&) const = default;
};

enum class CaptionSplitMode { sentence, words };
inline constexpr std::array<json::EnumName<CaptionSplitMode>, 2> kCaptionSplitModeNames{{
    {"sentence", CaptionSplitMode::sentence}, {"words", CaptionSplitMode::words}}};

// The simple grouping of the language tab: at most six words a line, a new
// line on another source, after a gap over 600 ms and after a sentence end.
std::vector<CaptionLine> groupCaptions(const std::vector<CaptionWordPtr>& words);

// Length of a text in UTF-16 code units, the unit of every caption length.
std::int64_t utf16Length(std::string_view text);

}  // namespace tessaro
