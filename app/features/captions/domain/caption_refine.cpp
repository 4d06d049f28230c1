/*
 * Cleans a recognised word list in four passes, each working on the result of the one before.
 * Punctuation tokens are joined to words first, because the later passes compare whole words and
 * find sentence ends in a word's own text. Repetitions and credit sentences are dropped next, and
 * times are repaired last, when the texts and neighbours are final. The passes work on copies, and
 * refineWords wraps the result in new shared words.
 */
#include "features/captions/domain/caption_refine.h"

#include "model/caption_split.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <unordered_map>

namespace tessaro {

namespace {

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

const QRegularExpression& punctuationOnly() {
    static const QRegularExpression re(QStringLiteral("^[\\p{P}\\p{S}]+$"),
                                       QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

const QRegularExpression& punctuationAndSymbols() {
    static const QRegularExpression re(QStringLiteral("[\\p{P}\\p{S}]"),
                                       QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

const QRegularExpression& opening() {
    static const QRegularExpression re(QString::fromUtf8("^[«“(\\[¿¡]+$"));
    return re;
}

// The first character alone decides: "," attaches directly, while a dash is set off by a space.
bool startsWithoutSpace(const QString& token) {
    static const QString marks = QString::fromUtf8(".,…)]»”%");
    return !token.isEmpty() && marks.contains(token[0]);
}

// Credit lines of the community subtitling site that recognisers trained on
// its subtitles reproduce over silence.
const QRegularExpression& creditLine() {
    static const QRegularExpression re(
        QString::fromUtf8("amara\\.org"
                          "|sous-titres réalisés par"
                          "|sous-titrage st\\W? ?501"
                          "|subtitles by the amara\\.org"
                          "|sottotitoli creati dalla comunità"
                          "|ondertiteling ingediend door"
                          "|subtítulos realizados por la comunidad"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

// The tokens "«", "Oui", "»" become the one word "«Oui»". Opening marks wait in the prefix for the
// next word, and other marks go to the word before. Marks with no word to join are dropped.
std::vector<CaptionWord> joinPunctuation(const CaptionWords& words) {
    std::vector<CaptionWord> out;
    QString prefix;
    for (const auto& ptr : words) {
        const QString text = qs(ptr->text).trimmed();
        if (text.isEmpty()) continue;
        if (!punctuationOnly().match(text).hasMatch()) {
            CaptionWord w = *ptr;
            w.text = (prefix + text).toStdString();
            prefix.clear();
            out.push_back(std::move(w));
        } else if (opening().match(text).hasMatch()) {
            // Tested before the general case, since opening marks are punctuation too and would
            // otherwise end up on the previous word.
            prefix += text;
        } else if (!out.empty() && out.back().sourceId == ptr->sourceId) {
            CaptionWord& last = out.back();
            last.text += (startsWithoutSpace(text) ? text : QStringLiteral(" ") + text).toStdString();
            // The word grows to cover the mark's time but never shrinks.
            last.end = std::max(last.end, ptr->end);
        }
    }
    return out;
}

std::vector<CaptionWord> dropRepetitions(std::vector<CaptionWord> words) {
    struct Run {
        QString form;
        int count = 0;
    };
    // Each source has its own run, so words of another source in between do not interrupt it.
    std::unordered_map<std::string, Run> last;  // by source
    std::vector<CaptionWord> out;
    for (auto& w : words) {
        // Case and punctuation are ignored, so "No,", "no" and "NO!" count as the same word.
        const QString form = qs(w.text).toLower().remove(punctuationAndSymbols());
        Run& run = last[w.sourceId];
        if (!form.isEmpty() && run.count > 0 && form == run.form) {
            // Keeps the first three of a run. The count stays at 3, so every further repeat is
            // dropped until another word starts a new run.
            if (run.count >= 3) continue;
            ++run.count;
        } else {
            run = {form, 1};
        }
        out.push_back(std::move(w));
    }
    return out;
}

std::vector<CaptionWord> dropCredits(std::vector<CaptionWord> words) {
    std::vector<CaptionWord> out;
    std::size_t begin = 0;
    while (begin < words.size()) {
        std::size_t end = begin;  // one past the sentence
        QString sentence;
        bool credit = false;
        while (end < words.size()) {
            if (end > begin && words[end].sourceId != words[end - 1].sourceId) break;
            if (!sentence.isEmpty()) sentence += u' ';
            sentence += qs(words[end].text);
            // Matched against the sentence so far, because a credit such as "sous-titrage st 501"
            // is spread over several words; once found, it holds for the rest of the sentence.
            credit = credit || creditLine().match(sentence).hasMatch();
            ++end;
            // Checked after the step forward, so the word that ends the sentence is kept or
            // dropped with it.
            if (endsSentence(words[end - 1].text)) break;
        }
        if (!credit) {
            for (std::size_t i = begin; i < end; ++i) out.push_back(std::move(words[i]));
        }
        begin = end;
    }
    return out;
}

// Goes from left to right: the previous word is already repaired, while the next one still has its
// raw times. Neighbours from another source are ignored, as their times are not comparable.
void fixTimes(std::vector<CaptionWord>& words) {
    for (std::size_t i = 0; i < words.size(); ++i) {
        CaptionWord& w = words[i];
        CaptionWord* prev = i > 0 && words[i - 1].sourceId == w.sourceId ? &words[i - 1] : nullptr;
        const CaptionWord* next = i + 1 < words.size() && words[i + 1].sourceId == w.sourceId ? &words[i + 1] : nullptr;
        w.start = std::max<Micros>(w.start, 0);
        w.end = std::max(w.end, w.start);
        if (prev) {
            w.start = std::max(w.start, prev->start);
            if (w.start < prev->end) {
                // With the previous word at 0–1200 ms and this one starting at 1000 ms, the
                // previous one is cut to end at 1000. If both start together, that would leave it
                // no length, so this word moves to the previous end instead.
                if (prev->start < w.start) prev->end = w.start;
                else w.start = prev->end;
            }
            w.end = std::max(w.end, w.start);
        }
        const std::int64_t len = utf16Length(w.text);
        // Ten UTF-16 units allow 1300 ms; five would give 850 and are raised to the 1000 ms floor.
        const Micros longest = fromMs(std::clamp<std::int64_t>(90 * len + 400, 1000, 3000));
        if (w.end - w.start > longest) w.end = w.start + longest;
        // Five units need at least 250 ms, one unit 80 ms, and eight or more 400 ms.
        const Micros shortest = fromMs(std::clamp<std::int64_t>(50 * len, 80, 400));
        if (w.end - w.start < shortest) {
            Micros target = w.start + shortest;
            // A short word is stretched only up to the next word's start, so it may stay below its
            // minimum. A next word that starts no later than this one sets no limit here; its own
            // turn resolves the overlap.
            if (next && next->start > w.start && next->start < target) target = next->start;
            if (target > w.end) w.end = target;
        }
    }
}

}  // namespace

bool isSubtitleCredit(std::string_view text) { return creditLine().match(qs(text)).hasMatch(); }

CaptionWords refineWords(const CaptionWords& words) {
    auto refined = dropCredits(dropRepetitions(joinPunctuation(words)));
    // Must come last, since the length limits depend on texts that already include their joined
    // marks.
    fixTimes(refined);
    std::vector<CaptionWordPtr> out;
    out.reserve(refined.size());
    for (auto& w : refined) out.push_back(makeCaptionWord(std::move(w)));
    return CaptionWords(std::move(out));
}

}  // namespace tessaro
