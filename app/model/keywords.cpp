/*
 * Marks which stretches of a text belong to which keyword, proposes keywords from raw text, and
 * converts keyword records to and from JSON. Text arrives as UTF-8 and becomes a QString, so
 * matching and the returned runs work in UTF-16 units. A shared entry goes from fromJson or make
 * through a list into keywordRuns, which hands the same object back in its runs. suggestKeywords
 * goes the other way, from text to plain strings, with the help of cleanKeywordWord and the
 * stop-word table.
 */
#include "model/keywords.h"

#include <algorithm>
#include <unordered_set>

#include "model/json.h"
#include "model/color_hex.h"

#include <QRegularExpression>
#include <QString>

namespace tessaro {

namespace {

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Lower-cases each code unit on its own so positions stay aligned with the text.
QString lowerUnits(const QString& s) {
    QString out = s;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out.at(i);
        // Half a surrogate pair has no case mapping by itself, so letters outside the basic plane
        // match only in the same case.
        if (c.isSurrogate()) continue;
        // Capital I with dot above lower-cases to two units in full case mapping; fold it to "i".
        out[i] = c.unicode() == 0x0130 ? QChar(u'i') : c.toLower();
    }
    return out;
}

// Decides where whole-word matching sees a word edge. Everything from U+0370 up counts as part of
// a word, surrogate halves included, while ASCII punctuation and signs such as "%" do not.
bool isWordUnit(QChar c) {
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') ||
           (u >= 0x00C0 && u <= 0x024F) || u >= 0x0370;
}

// Entries must be lower-case, because suggestKeywords lower-cases a word before looking it up.
const std::unordered_set<std::u16string>& stopWords() {
    static const std::unordered_set<std::u16string> words = [] {
        std::unordered_set<std::u16string> s;
        for (const char* w : {// French
                              "le", "la", "les", "un", "une", "des", "de", "du", "et", "ou", "à", "au", "aux", "en",
                              "pour", "par", "sur", "dans", "avec", "que", "qui", "ce", "ces", "cette", "est", "sont",
                              "vous", "nous", "votre", "notre",
                              // English
                              "the", "a", "an", "and", "or", "of", "to", "in", "for", "on", "with", "is", "are", "your",
                              "our",
                              // Dutch
                              "het", "een", "van", "je", "jouw",
                              // Spanish
                              "el", "los", "las", "y", "con",
                              // Italian
                              "il", "lo", "gli", "di", "e"}) {
            s.insert(QString::fromUtf8(w).toStdU16String());
        }
        return s;
    }();
    return words;
}

// The white-space set of the \s class of JavaScript-style regular expressions.
const QRegularExpression& whiteSpaceRuns() {
    // The set is spelled out because \s in QRegularExpression covers only ASCII white space by
    // default. The closing "+" makes a run of blanks split once.
    static const QRegularExpression re(
        QStringLiteral("[\\x{0009}-\\x{000D}\\x{0020}\\x{00A0}\\x{1680}\\x{2000}-\\x{200A}"
                       "\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}]+"));
    return re;
}

}  // namespace

// Gives each code unit at most one owning keyword, then cuts the text wherever the owner changes.
// The runs are in order and cover the text without gaps: "Big SALE now" with the keyword "sale"
// gives 0-4, 4-8 and 8-12, the middle one owned.
std::vector<TextRun> keywordRuns(std::string_view text, const KeywordList& keywords) {
    const QString q = qs(text);
    const std::int64_t n = q.size();
    if (keywords.empty() || n == 0) return {TextRun{0, n, nullptr}};

    const QString lower = lowerUnits(q);
    std::vector<const KeywordRef*> owner(static_cast<std::size_t>(n), nullptr);

    std::vector<const KeywordRef*> order;
    for (const auto& k : keywords) {
        if (k) order.push_back(&k);
    }
    // Longer keywords claim their units first: in "big sale", the entry "big sale" takes 0-8 and a
    // separate entry "sale" finds nothing free. The stable sort lets list order settle ties.
    std::stable_sort(order.begin(), order.end(),
                     [](const KeywordRef* a, const KeywordRef* b) { return qs((*a)->text()).size() > qs((*b)->text()).size(); });

    for (const KeywordRef* entry : order) {
        const QString needle = lowerUnits(qs((*entry)->text()).trimmed());
        // An empty needle has no first or last unit to test and would match at every position.
        if (needle.isEmpty()) continue;
        const bool firstWord = isWordUnit(needle.front());
        const bool lastWord = isWordUnit(needle.back());
        for (qsizetype p = lower.indexOf(needle, 0); p >= 0; p = lower.indexOf(needle, p + 1)) {
            const qsizetype e = p + needle.size();
            // An edge is checked only where the needle itself has a word unit there. "art" is
            // refused inside "start", but "50%" still matches in "50%off" because "%" ends no
            // word.
            const bool startOk = p == 0 || !isWordUnit(lower.at(p - 1)) || !firstWord;
            const bool endOk = e == n || !isWordUnit(lower.at(e)) || !lastWord;
            if (!startOk || !endOk) continue;
            // The search advances by one unit, so candidates can overlap an earlier match; one
            // owned unit is enough to refuse them.
            const bool free = std::all_of(owner.begin() + p, owner.begin() + e, [](auto* o) { return o == nullptr; });
            if (!free) continue;
            std::fill(owner.begin() + p, owner.begin() + e, entry);
        }
    }

    std::vector<TextRun> runs;
    std::int64_t start = 0;
    // Owners are compared by address, so touching matches of two entries stay separate even if
    // their texts are equal, while touching matches of one entry join: "!" in "!!" gives a single
    // run 0-2. The step at i == n closes the last run without reading past the end.
    for (std::int64_t i = 1; i <= n; ++i) {
        if (i == n || owner[static_cast<std::size_t>(i)] != owner[static_cast<std::size_t>(start)]) {
            const KeywordRef* o = owner[static_cast<std::size_t>(start)];
            runs.push_back(TextRun{start, i, o ? *o : nullptr});
            start = i;
        }
    }
    return runs;
}

// Strips both ends by whole code points, so a letter stored as a surrogate pair is judged as one
// character. A word without letters or digits comes back empty.
std::string cleanKeywordWord(std::string_view word) {
    const std::u32string cps = qs(word).toStdU32String();
    std::size_t b = 0, e = cps.size();
    while (b < e && !QChar::isLetterOrNumber(cps[b])) ++b;
    // These signs survive only at the end: "(-20%)" becomes "20%", but "$50" becomes "50".
    const auto keepAtEnd = [](char32_t c) { return QChar::isLetterOrNumber(c) || c == U'%' || c == U'€' || c == U'$'; };
    while (e > b && !keepAtEnd(cps[e - 1])) --e;
    return QString::fromStdU32String(cps.substr(b, e - b)).toStdString();
}

// Words with a digit come first in text order, then the others from longest to shortest. "Soldes
// -50% sur les chaussures" with max 2 gives "50%" and "chaussures". Repeated words are not merged.
std::vector<std::string> suggestKeywords(std::string_view text, int max) {
    const QStringList pieces = qs(text).split(whiteSpaceRuns());
    std::vector<QString> numbers, words;
    for (const QString& piece : pieces) {
        const QString cleaned = qs(cleanKeywordWord(piece.toStdString()));
        if (cleaned.isEmpty()) continue;
        if (stopWords().count(cleaned.toLower().toStdU16String())) continue;
        const bool hasDigit =
            std::any_of(cleaned.begin(), cleaned.end(), [](QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; });
        (hasDigit ? numbers : words).push_back(cleaned);
    }
    std::stable_sort(words.begin(), words.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    std::vector<std::string> out;
    for (const QString& s : numbers) out.push_back(s.toStdString());
    for (const QString& s : words) {
        // The length limit applies only to words without an ASCII digit, so a short number such as
        // "5" is kept.
        if (s.size() > 3) out.push_back(s.toStdString());
    }
    // Without this, a negative max would turn into a huge unsigned size below and nothing would be
    // cut.
    if (max < 0) max = 0;
    if (out.size() > static_cast<std::size_t>(max)) out.resize(static_cast<std::size_t>(max));
    return out;
}

// --- KeywordSpec ---

const std::vector<std::string>& KeywordSpec::animNames() {
    // fromJson accepts only these names, so a new animation must be added here or it is read back
    // as "none".
    static const std::vector<std::string> names{"none", "pop", "pulse", "bounce", "shake", "glow"};
    return names;
}

KeywordSpec::KeywordSpec(std::string text) : KeywordSpec(std::move(text), Options{}) {}

KeywordRef KeywordSpec::make(std::string text) { return make(std::move(text), Options{}); }

// Values are stored unchecked; the scale limits and the check of the animation name apply only in
// fromJson.
KeywordSpec::KeywordSpec(std::string text, Options options)
    : text_(std::move(text)), color_(options.color), scale_(options.scale), anim_(std::move(options.anim)) {}

KeywordRef KeywordSpec::make(std::string text, Options options) {
    return std::make_shared<const KeywordSpec>(std::move(text), std::move(options));
}

KeywordRef KeywordSpec::fromJson(const Json& value) {
    const auto blank = [](const std::string& s) { return qs(s).trimmed().isEmpty(); };
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        if (blank(text)) return nullptr;
        return make(text);
    }
    if (!value.is_object()) return nullptr;
    // "text" is consulted only when "t" yields nothing; a blank "t" rejects the entry even if
    // "text" is filled. The text is stored untrimmed, and keywordRuns trims it for matching.
    auto text = json::readOptString(value, "t");
    if (!text) text = json::readOptString(value, "text");
    if (!text || blank(*text)) return nullptr;
    Options o;
    if (const Json* c = json::find(value, "color")) o.color = parseHexColor(*c);
    o.scale = json::readClamped(value, "scale", 1.0, 0.5, 3.0);
    const auto anim = json::tolerantOptString(value, "anim");
    const auto& names = animNames();
    o.anim = anim && std::find(names.begin(), names.end(), *anim) != names.end() ? *anim : "none";
    return make(*text, std::move(o));
}

// Unusable elements are dropped, so the list can be shorter than the array and positions need not
// correspond.
KeywordList KeywordSpec::listFromJson(const Json& value) {
    KeywordList out;
    if (!value.is_array()) return out;
    for (const auto& e : value) {
        if (auto k = fromJson(e)) out.push_back(std::move(k));
    }
    return out;
}

// Entries must not be null here, unlike in keywordRuns, which skips null ones.
Json KeywordSpec::listToJson(const KeywordList& list) {
    Json out = Json::array();
    for (const auto& k : list) out.push_back(k->toJson());
    return out;
}

// A keyword with default styling is written as a bare string, any other as an object holding only
// what differs from the defaults, such as "t" and "scale" for a scale of 1.5.
Json KeywordSpec::toJson() const {
    if (simple()) return text_;
    Json out = Json::object();
    out["t"] = text_;
    if (color_) out["color"] = hexColor(*color_);
    if (scale_ != 1.0) out["scale"] = scale_;
    if (anim_ != "none") out["anim"] = anim_;
    return out;
}

// An empty field in the patch means "keep", so a colour can be replaced but not removed this way.
KeywordRef KeywordSpec::copyWith(const Patch& p) const {
    return make(text_, {p.color ? p.color : color_, p.scale.value_or(scale_), p.anim.value_or(anim_)});
}

}  // namespace tessaro
