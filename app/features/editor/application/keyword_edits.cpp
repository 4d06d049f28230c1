/*
 * Builds new keyword lists for the keywords editor; each edit works on a copy and leaves the
 * caller's list as it was. Two kinds of match are used, both blind to letter case: coveringKeyword
 * looks for a single word inside the keywords, findKeyword compares whole texts. Tapping a word
 * and picking suggestions go by the first, adding a phrase by the second.
 */
#include "features/editor/application/keyword_edits.h"

#include "l10n/l10n.h"

#include <QRegularExpression>
#include <QStringList>
#include "l10n/l10n_format.h"

namespace tessaro {
namespace keyword_edits_impl {
namespace {

// Goes through QString because the text is UTF-8: lower-casing byte by byte would miss letters
// such as "É".
std::string lower(const std::string& s) { return QString::fromStdString(s).toLower().toStdString(); }

std::vector<std::string> splitBlanks(const std::string& text) {
    std::vector<std::string> out;
    const QStringList parts = QString::fromStdString(text).split(QRegularExpression(QStringLiteral("\\s+")),
                                                                 Qt::SkipEmptyParts);
    for (const QString& p : parts) out.push_back(p.toStdString());
    return out;
}

// lowerWord must already be lower case and is not cleaned here. The keyword "big sale" covers
// "sale" but not "big sale", since one piece at a time is compared.
bool covers(const KeywordSpec& k, const std::string& lowerWord) {
    for (const auto& piece : splitBlanks(lower(k.text()))) {
        if (cleanKeywordWord(piece) == lowerWord) return true;
    }
    return false;
}

}  // namespace
}  // namespace keyword_edits_impl

using namespace keyword_edits_impl;

std::vector<std::string> keywordWords(const std::string& text) {
    std::vector<std::string> out;
    for (const auto& piece : splitBlanks(text)) {
        std::string w = cleanKeywordWord(piece);
        if (!w.empty()) out.push_back(std::move(w));
    }
    return out;
}

std::optional<std::size_t> coveringKeyword(const KeywordList& keywords, const std::string& word) {
    const std::string lw = lower(word);
    for (std::size_t i = 0; i < keywords.size(); ++i) {
        if (covers(*keywords[i], lw)) return i;
    }
    return std::nullopt;
}

std::optional<std::size_t> findKeyword(const KeywordList& keywords, const std::string& text) {
    const std::string lt = lower(text);
    for (std::size_t i = 0; i < keywords.size(); ++i) {
        if (lower(keywords[i]->text()) == lt) return i;
    }
    return std::nullopt;
}

KeywordTap tapKeywordWord(const KeywordList& keywords, const std::string& word) {
    KeywordTap out;
    if (const auto i = coveringKeyword(keywords, word)) {
        out.keywords = keywords;
        // Removes the whole phrase: with "big sale" in the list, a tap on "sale" takes "big" away
        // too. Only the first covering keyword goes, so a word held by two keywords is still
        // covered after one tap.
        out.keywords.erase(out.keywords.begin() + static_cast<std::ptrdiff_t>(*i));
        return out;
    }
    out.keywords = keywords;
    out.keywords.push_back(KeywordSpec::make(word));
    out.selected = word;
    return out;
}

std::optional<KeywordList> addKeywordPhrase(const KeywordList& keywords, const std::string& phrase) {
    const std::string t = QString::fromStdString(phrase).trimmed().toStdString();
    // Compares whole texts, so "sale" can be added next to an existing "big sale", although a tap
    // on that word would remove the phrase.
    if (t.empty() || findKeyword(keywords, t)) return std::nullopt;
    KeywordList out = keywords;
    out.push_back(KeywordSpec::make(t));
    return out;
}

KeywordList pickKeywords(const KeywordList& keywords, const std::string& text) {
    KeywordList out = keywords;
    for (const auto& s : suggestKeywords(text)) {
        // Checks against the existing keywords, not the growing list, so two suggestions do not
        // rule each other out.
        if (!coveringKeyword(keywords, s)) out.push_back(KeywordSpec::make(s));
    }
    return out;
}

KeywordList replaceKeyword(const KeywordList& keywords, std::size_t index, const KeywordSpec::Patch& patch) {
    KeywordList out = keywords;
    // An index past the end, such as one kept from before a removal, gives the list back
    // unchanged.
    if (index < out.size()) out[index] = out[index]->copyWith(patch);
    return out;
}

QString keywordScaleText(double scale) { return QStringLiteral("×") + fmtDecimal(scale, 2); }

const std::vector<std::string>& keywordAnims() {
    static const std::vector<std::string> all{"none", "pop", "pulse", "bounce", "shake", "glow"};
    return all;
}

QString keywordAnimLabel(const L10n& l10n, const std::string& anim) {
    if (anim == "pop") return l10n.kwAnimPop();
    if (anim == "pulse") return l10n.kwAnimPulse();
    if (anim == "bounce") return l10n.kwAnimBounce();
    if (anim == "shake") return l10n.kwAnimShake();
    if (anim == "glow") return l10n.kwAnimGlow();
    // "none" and unknown names both end here, so a new entry in keywordAnims needs its own branch
    // above.
    return l10n.kwAnimNone();
}

}  // namespace tessaro
