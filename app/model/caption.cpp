/*
 * Reads and writes transcribed words, keeps them in immutable shared lists and cuts them into
 * caption blocks. JSON items become word nodes, and lists and blocks hold pointers to those nodes,
 * so a word keeps its identity through the grouping. Each constructed block draws a new serial
 * from one shared counter, while a copy of a block keeps the serial and the memo of its original.
 */
#include "model/caption.h"

#include <atomic>
#include <limits>
#include <stdexcept>

namespace tessaro {

namespace {

// Atomic, so blocks built on different threads still get different ids. The constructor increments
// before it reads, so the first id is 1.
std::atomic<std::uint64_t> gLineSerial{0};

// Whole milliseconds as microseconds. Any finite number is taken and rounded:
// a writer that put 1234.0 or 1234.5 must not cost the user the project.
Micros wordTime(const Json& obj, const char* key) {
    const Json* v = json::find(obj, key);
    if (!v) throw FormatError(std::string("\"") + key + "\" is missing");
    const std::int64_t ms = json::asRounded(*v, key);
    // The largest count of milliseconds whose product still fits in 64 bits. The range test has to
    // come before the multiplication, because signed overflow is undefined.
    constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / kMicrosPerMs;
    if (ms > kLimit || ms < -kLimit) throw FormatError(std::string("\"") + key + "\" is out of range");
    return ms * kMicrosPerMs;
}

bool endsWithAny(const std::string& s, std::initializer_list<std::string_view> tails) {
    for (auto t : tails) {
        // The size test must come first: for a text shorter than the tail the unsigned subtraction
        // would wrap, and compare would throw.
        if (s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0) return true;
    }
    return false;
}

}  // namespace

std::int64_t utf16Length(std::string_view text) {
    std::int64_t n = 0;
    // "é" is the bytes C3 A9: the lead byte counts one and the continuation byte nothing, so the
    // length is 1. For F0 9F 98 80, an emoji, the lead byte passes both tests and the length is 2.
    for (unsigned char c : text) {
        if ((c & 0xC0) != 0x80) ++n;   // a lead byte (or a stray byte) starts a unit
        if (c >= 0xF0) ++n;            // outside the basic plane: a surrogate pair
    }
    return n;
}

// ---- word ----------------------------------------------------------------

CaptionWord CaptionWord::copyWith(const Patch& p) const {
    CaptionWord w = *this;
    if (p.text) w.text = *p.text;
    if (p.start) w.start = *p.start;
    if (p.end) w.end = *p.end;
    if (p.emphasis) w.emphasis = *p.emphasis;
    if (p.noEmphasis) w.noEmphasis = *p.noEmphasis;
    if (p.lang) w.lang = p.lang;
    // The reset has to follow the assignment; that order is what lets clearLang win when the patch
    // also carries a lang. The colour works the same way.
    if (p.clearLang) w.lang.reset();
    if (p.color) w.color = p.color;
    if (p.clearColor) w.color.reset();
    if (p.size) w.size = *p.size;
    if (p.breakBefore) w.breakBefore = *p.breakBefore;
    if (p.glueBefore) w.glueBefore = *p.glueBefore;
    return w;
}

Json CaptionWord::toJson() const {
    Json o = Json::object();
    o["src"] = sourceId;
    o["t"] = text;
    o["s"] = toMs(start);
    o["e"] = toMs(end);
    // From here on a field is written only when it differs from its default, which is the value
    // fromJson assumes for an absent key.
    if (emphasis) o["x"] = true;
    if (noEmphasis) o["nx"] = true;
    if (lang) o["l"] = *lang;
    if (color) o["c"] = *color;
    // A NaN size is not 1 and is written too; JSON has no NaN, so it becomes null
    // and reads back as 1.
    if (!(size == 1.0)) o["z"] = size;
    if (breakBefore) o["b"] = true;
    if (glueBefore) o["g"] = true;
    return o;
}

CaptionWord CaptionWord::fromJson(const Json& obj) {
    json::requireObject(obj, "caption word");
    CaptionWord w;
    w.sourceId = json::requireString(obj, "src");
    w.text = json::requireString(obj, "t");
    w.start = wordTime(obj, "s");
    w.end = wordTime(obj, "e");
    w.emphasis = json::readBool(obj, "x", false);
    w.noEmphasis = json::readBool(obj, "nx", false);
    w.lang = json::readOptString(obj, "l");
    if (const auto c = json::readOptInt(obj, "c")) w.color = static_cast<Argb>(*c);
    w.size = json::readNumber(obj, "z", 1.0);
    w.breakBefore = json::readBool(obj, "b", false);
    w.glueBefore = json::readBool(obj, "g", false);
    return w;
}

// ---- word list -------------------------------------------------------------

CaptionWords::CaptionWords() : words_(std::make_shared<const std::vector<CaptionWordPtr>>()) {}

CaptionWords::CaptionWords(std::vector<CaptionWordPtr> words)
    : words_(std::make_shared<const std::vector<CaptionWordPtr>>(std::move(words))) {}

CaptionWords::CaptionWords(std::initializer_list<CaptionWordPtr> words)
    : CaptionWords(std::vector<CaptionWordPtr>(words)) {}

bool CaptionWords::operator==(const CaptionWords& o) const {
    if (isSameAs(o)) return true;
    if (size() != o.size()) return false;
    for (std::size_t i = 0; i < size(); ++i) {
        // The pointer test settles words carried over unchanged, and only different nodes are
        // compared by value. A shared node thus counts as equal even if its size is NaN, which by
        // value would not equal itself.
        if ((*this)[i] != o[i] && !(*(*this)[i] == *o[i])) return false;
    }
    return true;
}

Json CaptionWords::toJson() const {
    Json out = Json::array();
    for (const auto& w : *words_) out.push_back(w->toJson());
    return out;
}

CaptionWords CaptionWords::fromJson(const Json& list) {
    json::requireList(list, "captions");
    std::vector<CaptionWordPtr> out;
    out.reserve(list.size());
    for (const Json& item : list) {
        json::requireObject(item, "caption word");  // a list of something else is no transcript
        // The object check stays outside the try, so its error ends the whole read; inside, it
        // would merely skip the item.
        try {
            out.push_back(makeCaptionWord(CaptionWord::fromJson(item)));
        } catch (const FormatError&) {
            // skipped; the rest of the transcript stays usable
        }
    }
    return CaptionWords(std::move(out));
}

// ---- line ----------------------------------------------------------------

CaptionLine::CaptionLine(std::vector<CaptionWordPtr> words, std::set<std::size_t> rowBreaks,
                         std::optional<Micros> holdEnd)
    : words_(std::move(words)),
      rowBreaks_(std::move(rowBreaks)),
      holdEnd_(holdEnd),
      id_(++gLineSerial),
      memo_(std::make_shared<Memo>()) {
    // start(), end() and sourceId() call front() or back() without a test and rely on this check.
    // It looks at the member because the parameter has already been moved from.
    if (words_.empty()) throw std::invalid_argument("a caption block needs at least one word");
}

std::vector<std::vector<CaptionWordPtr>> CaptionLine::rows() const {
    std::vector<std::vector<CaptionWordPtr>> out(1);
    for (std::size_t i = 0; i < words_.size(); ++i) {
        // A break at index i opens a row before word i: five words with breaks 2 and 4 give rows
        // of two, two and one. Indexes past the last word have no effect.
        if (i > 0 && rowBreaks_.count(i) && !out.back().empty()) out.emplace_back();
        out.back().push_back(words_[i]);
    }
    return out;
}

std::string CaptionLine::text() const {
    std::string out;
    bool firstRow = true;
    for (const auto& row : rows()) {
        if (!firstRow) out += '\n';
        firstRow = false;
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i > 0) out += ' ';
            out += row[i]->text;
        }
    }
    return out;
}

// ---- grouping --------------------------------------------------------------

std::vector<CaptionLine> groupCaptions(const std::vector<CaptionWordPtr>& words) {
    std::vector<CaptionLine> out;
    std::vector<CaptionWordPtr> open;
    auto close = [&] {
        if (!open.empty()) out.emplace_back(std::move(open));
        // The words have moved into the block; clearing puts the vector in a known empty state for
        // the next one.
        open.clear();
    };
    for (const auto& w : words) {
        if (!open.empty()) {
            const auto& last = open.back();
            // Tested before the word is added, so a seventh word opens a new block. A gap of
            // exactly 600 ms still keeps the block together. `last` refers into `open` and must
            // not be used after close().
            if (open.size() >= 6 || w->sourceId != last->sourceId || w->start - last->end > fromMs(600)) close();
        }
        open.push_back(w);
        // Runs after the push, so the word with the sentence mark stays in the block it ends.
        if (endsWithAny(w->text, {".", "!", "?", "\xE2\x80\xA6"})) close();
    }
    // Emits the words left over when the text does not finish with a sentence mark. With nothing
    // open it adds no block, so empty input gives an empty list.
    close();
    return out;
}

}  // namespace tessaro
