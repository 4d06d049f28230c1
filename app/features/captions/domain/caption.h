// Transcribed caption words as the project keeps them, the caption blocks cut
// from them, and the limits of that cutting.
#pragma once

#include "core/json/json.h"
#include "features/editor/domain/timeline.h"
#include "features/layers/domain/color_hex.h"

#include <array>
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
    // the wrong type.
    static CaptionWord fromJson(const Json& obj);

    bool operator==(const CaptionWord&) const = default;
};

// One caption block: consecutive words, cut into rows.
struct CaptionLine {
    std::vector<CaptionWord> words;       // never empty
    std::set<std::size_t> rowBreaks{};    // word indexes that start a row (0 ignored)
    std::optional<Micros> holdEnd{};

    std::vector<std::vector<CaptionWord>> rows() const;
    std::string text() const;
    Micros start() const { return words.front().start; }
    Micros end() const { return words.back().end; }
    const std::string& sourceId() const { return words.front().sourceId; }
    Micros shownEnd() const { return holdEnd && *holdEnd > end() ? *holdEnd : end(); }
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

}  // namespace tessaro
