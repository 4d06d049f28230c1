/*
 * Cuts a flat word list into timed caption blocks and edits those blocks by rewriting words.
 * splitCaptions runs the cut: sentencesOf forms sentences made of unbreakable units, partition
 * divides each sentence into groups within the limits, and rowBreaksFor lays out the rows of each
 * group. The edits store no blocks; they set breakBefore and glueBefore on words, which
 * sentencesOf obeys at the next cut. Words are shared nodes that are replaced, not modified, so a
 * line cut before an edit may no longer match the new list.
 */
#include "model/caption_split.h"

#include <QString>

#include <QRegularExpression>

#include <algorithm>
#include <limits>
#include <optional>
#include <unordered_set>

namespace tessaro {

namespace {

using Words = std::vector<CaptionWordPtr>;
using Unit = Words;
// Marks a state that cannot be reached. It must be tested before a cost is added, or the sum would
// overflow.
constexpr std::int64_t kInf = std::numeric_limits<std::int64_t>::max();
// Equals the cost of a span 1000 characters long, so a word left alone is accepted only when the
// alternatives are worse or not allowed.
constexpr std::int64_t kLonePenalty = 1'000'000;

bool isSentenceMark(QChar c) {
    return c == u'.' || c == u'!' || c == u'?' || c == QChar(0x2026);
}
bool isClosingMark(QChar c) {
    return c == u'"' || c == QChar(0x00BB) || c == QChar(0x201D) || c == u')';
}

// Chars of words [from, to) joined by single spaces, from prefix sums of their lengths.
struct Joined {
    // Starts with 0, so it has one entry more than there are words. Lengths 5, 3, 4 give 0, 5, 8,
    // 12, and the range [0, 3) is 12 + 3 - 1 = 14 characters.
    std::vector<std::int64_t> prefix{0};
    explicit Joined(const std::vector<std::int64_t>& lens) {
        for (std::int64_t c : lens) prefix.push_back(prefix.back() + c);
    }
    // Needs from < to; an empty range would count -1 spaces.
    std::int64_t operator()(std::size_t from, std::size_t to) const {
        return prefix[to] - prefix[from] + std::int64_t(to - from) - 1;
    }
};

std::vector<std::int64_t> lengthsOf(const Words& words) {
    std::vector<std::int64_t> lens;
    lens.reserve(words.size());
    for (const auto& w : words) lens.push_back(utf16Length(w->text));
    return lens;
}

// With a limit of 9, lengths 5, 3, 4 make two rows: 5 + 1 + 3 = 9 still fits, and 9 + 1 + 4 does
// not. An empty list counts as one row.
std::int64_t greedyRows(const std::vector<std::int64_t>& lens, std::int64_t maxChars) {
    std::int64_t rows = 1, row = 0;
    bool empty = true;
    for (std::int64_t c : lens) {
        if (empty) {
            row = c;
            empty = false;
        } else if (row + 1 + c > maxChars) {
            ++rows;
            row = c;
        } else {
            row += 1 + c;
        }
    }
    return rows;
}

// Least-cost cut of `n` items into exactly `spans` consecutive spans. `allowed`
// and `cost` judge the span [l, k); no allowed span is longer than `band`
// items. Answers the start index of every span, or nothing when no cut
// exists. Among equal costs the smallest l wins.
template <class Allowed, class Cost>
std::optional<std::vector<std::size_t>> cheapestCut(std::size_t n, std::size_t spans, std::size_t band,
                                                    Allowed allowed, Cost cost) {
    // best[j][k] is the least cost of covering the first k items with j spans, and from[j][k] is
    // where the last of those spans starts.
    std::vector<std::vector<std::int64_t>> best(spans + 1, std::vector<std::int64_t>(n + 1, kInf));
    std::vector<std::vector<std::size_t>> from(spans + 1, std::vector<std::size_t>(n + 1, 0));
    best[0][0] = 0;
    for (std::size_t j = 1; j <= spans; ++j) {
        // j spans cover at most j x band items, and the spans left must
        // still be able to cover the rest.
        const std::size_t left = (spans - j) * band;
        // For 5 items, 2 spans and a band of 3, the first span may end only at 2 or 3: ending at 1
        // would leave 4 items for one span. The comparison before the subtraction keeps the
        // unsigned value from wrapping.
        const std::size_t kFrom = std::max(j, n > left ? n - left : 0);
        const std::size_t kTo = std::min(n, j * band);
        for (std::size_t k = kFrom; k <= kTo; ++k) {
            // The j - 1 earlier spans hold at least one item each, so the last one cannot start
            // before j - 1.
            const std::size_t lo = std::max(j - 1, k > band ? k - band : 0);
            for (std::size_t l = lo; l < k; ++l) {
                if (best[j - 1][l] == kInf || !allowed(l, k)) continue;
                const std::int64_t c = best[j - 1][l] + cost(l, k);
                // Strictly less, with l rising, is what lets the smallest l win a tie.
                if (c < best[j][k]) {
                    best[j][k] = c;
                    from[j][k] = l;
                }
            }
        }
    }
    if (best[spans][n] == kInf) return std::nullopt;
    std::vector<std::size_t> starts(spans);
    std::size_t k = n;
    // Walks back from the end: the start of each span is the end of the one before it. The first
    // start comes out as 0, because only best[0][0] is reachable with no spans.
    for (std::size_t j = spans; j >= 1; --j) {
        starts[j - 1] = from[j][k];
        k = from[j][k];
    }
    return starts;
}

// The fewest allowed spans that cut `n` items (0 when none does). No count
// below it has a cut, so the cheapest cut into exactly that many is the
// first count that works.
template <class Allowed>
std::size_t fewestSpans(std::size_t n, std::size_t band, Allowed allowed) {
    constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    std::vector<std::size_t> fewest(n + 1, kNone);
    fewest[0] = 0;
    for (std::size_t k = 1; k <= n; ++k) {
        for (std::size_t l = k > band ? k - band : 0; l < k; ++l) {
            // The kNone test comes first because adding 1 to it would wrap to 0 and look like the
            // best count.
            if (fewest[l] != kNone && allowed(l, k)) fewest[k] = std::min(fewest[k], fewest[l] + 1);
        }
    }
    return fewest[n] == kNone ? 0 : fewest[n];
}

// Answers sentences, each a list of units, each unit a run of words that must stay together. A
// change of source or a breakBefore cuts even when the word is also glued. Otherwise a glued word
// joins its predecessor even after a full stop or a long pause. This precedence is what makes
// pinned blocks survive the next cut.
std::vector<std::vector<Unit>> sentencesOf(const Words& words, Micros pause) {
    std::vector<std::vector<Unit>> sentences;
    std::vector<Unit> sentence;
    Unit unit;
    // The clear after the move is needed, since a moved-from vector has no guaranteed content.
    auto closeUnit = [&] {
        if (!unit.empty()) sentence.push_back(std::move(unit));
        unit.clear();
    };
    auto closeSentence = [&] {
        if (!sentence.empty()) sentences.push_back(std::move(sentence));
        sentence.clear();
    };
    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto& w = words[i];
        if (i > 0) {
            const auto& prev = words[i - 1];
            if (w->sourceId != prev->sourceId || w->breakBefore) {
                // The unit must be closed before the sentence, or its words would slip into the
                // next sentence.
                closeUnit();
                closeSentence();
            } else if (!w->glueBefore) {
                closeUnit();
                // A gap exactly as long as the pause does not cut.
                if (endsSentence(prev->text) || w->start - prev->end > pause) closeSentence();
            }
        }
        unit.push_back(w);
    }
    closeUnit();
    closeSentence();
    return sentences;
}

// Cuts one sentence into the fewest groups that fit, then picks the most even such cut. With at
// most 7 words per group, eight words of 4 letters need two groups: 4 + 4 costs 19² + 19² = 722, 5
// + 3 costs 24² + 14² = 772, and 7 + 1 also draws the lone-word penalty. A single unit is accepted
// whatever its size, so a pinned block stays whole beyond the limits.
std::vector<Words> partition(const std::vector<Unit>& units, const CaptionSplitOptions& o) {
    const std::size_t n = units.size();
    if (n == 0) return {};
    // Flattened words with unit boundaries, so a group is a word range.
    Words flat;
    // Has n + 1 entries; unit u covers the words from unitStart[u] up to, but not including,
    // unitStart[u + 1].
    std::vector<std::size_t> unitStart{0};
    for (const auto& u : units) {
        flat.insert(flat.end(), u.begin(), u.end());
        unitStart.push_back(flat.size());
    }
    const auto lens = lengthsOf(flat);
    const Joined joinedLength(lens);
    const bool manyWords = flat.size() > 1;

    // Two units or more hold at least as many words, so no group of more than
    // maxWords units fits; fitTab[l][d - 1] tells whether units l..l+d-1 fit.
    const std::size_t band = std::min<std::size_t>(n, std::size_t(std::max<std::int64_t>(o.maxWords, 1)));
    std::vector<std::vector<char>> fitTab(n);
    for (std::size_t l = 0; l < n; ++l) {
        auto& row = fitTab[l];
        // The row is shortened near the end of the list so that no group reaches past the last
        // unit.
        row.assign(std::min(band, n - l), 0);
        row[0] = 1;  // one unit always fits
        // Greedy rows grow word by word as the group grows unit by unit.
        std::int64_t rows = 1, rowLen = 0;
        bool rowEmpty = true;
        // Follows the same rule as greedyRows but keeps its state between groups. The two must
        // agree, because rowBreaksFor starts from greedyRows and could otherwise lay out more rows
        // than were accepted here.
        auto addWord = [&](std::int64_t c) {
            if (rowEmpty) {
                rowLen = c;
                rowEmpty = false;
            } else if (rowLen + 1 + c > o.maxChars) {
                ++rows;
                rowLen = c;
            } else {
                rowLen += 1 + c;
            }
        };
        for (std::size_t i = unitStart[l]; i < unitStart[l + 1]; ++i) addWord(lens[i]);
        for (std::size_t d = 2; d <= row.size(); ++d) {
            const std::size_t u = l + d - 1;
            for (std::size_t i = unitStart[u]; i < unitStart[u + 1]; ++i) addWord(lens[i]);
            const std::size_t a = unitStart[l], b = unitStart[u + 1];
            // The remaining entries keep their 0, so longer groups count as not fitting.
            if (std::int64_t(b - a) > o.maxWords) break;  // only grows
            row[d - 1] = flat[b - 1]->end - flat[a]->start <= o.maxDuration && rows <= o.maxRows;
        }
    }
    // Needs l < k. The size test comes first because a span longer than the band has no entry in
    // the table.
    auto fits = [&](std::size_t l, std::size_t k) { return k - l <= fitTab[l].size() && fitTab[l][k - l - 1] != 0; };
    auto cost = [&](std::size_t l, std::size_t k) {
        const std::size_t a = unitStart[l], b = unitStart[k];
        const std::int64_t c = joinedLength(a, b);
        // Squaring favours even groups: 20 and 20 characters cost 800, 30 and 10 cost 1000.
        return c * c + (b - a == 1 && manyWords ? kLonePenalty : 0);
    };
    auto groupsFrom = [&](const std::vector<std::size_t>& starts) {
        std::vector<Words> groups;
        for (std::size_t g = 0; g < starts.size(); ++g) {
            const std::size_t a = unitStart[starts[g]];
            // The last group has no following start and runs to the end of the sentence.
            const std::size_t b = unitStart[g + 1 < starts.size() ? starts[g + 1] : n];
            groups.emplace_back(flat.begin() + a, flat.begin() + b);
        }
        return groups;
    };
    // A sentence that fits is kept whole, so balancing applies only to one that must be cut
    // anyway.
    if (fits(0, n)) return {flat};
    const std::size_t spans = std::max<std::size_t>(2, fewestSpans(n, band, fits));
    if (auto starts = cheapestCut(n, spans, band, fits, cost)) return groupsFrom(*starts);
    std::vector<std::size_t> each(n);
    for (std::size_t i = 0; i < n; ++i) each[i] = i;
    return groupsFrom(each);
}

// ---- editing helpers -------------------------------------------------------

bool validBlock(const CaptionWords& words, const std::vector<std::size_t>& idx) {
    // Emptiness is tested first because front and back need an entry. Only the ends are checked;
    // the entries between them must ascend, as blockIndices gives them.
    return !idx.empty() && idx.front() <= idx.back() && idx.back() < words.size();
}

// Puts a changed copy in the slot, since other lists may share the node. A word whose flags
// already match keeps its node and so can still be found by address.
void setFlags(std::vector<CaptionWordPtr>& list, std::size_t i, bool breakBefore, bool glueBefore) {
    const auto& w = list[i];
    if (w->breakBefore == breakBefore && w->glueBefore == glueBefore) return;
    list[i] = makeCaptionWord(w->copyWith({.breakBefore = breakBefore, .glueBefore = glueBefore}));
}

// Pins the block's range [first, last] in place.
void freezeRange(std::vector<CaptionWordPtr>& list, std::size_t first, std::size_t last) {
    // Taken as a copy because the next call may replace the node that holds the string.
    const std::string src = list[first]->sourceId;
    setFlags(list, first, true, false);
    for (std::size_t i = first + 1; i <= last; ++i) setFlags(list, i, false, true);
    // The break after the block keeps later words from joining it. At a change of source
    // sentencesOf cuts anyway, so no flag is needed. Freezing words 3 to 5 breaks at 3, glues 4
    // and 5, and breaks at 6.
    if (last + 1 < list.size() && list[last + 1]->sourceId == src) setFlags(list, last + 1, true, false);
}

// round(a / b), halves away from zero.
Micros roundDiv(__int128 a, __int128 b) {
    // The half added below takes its sign from a alone, so the divisor must be positive. It must
    // not be zero.
    if (b < 0) {
        a = -a;
        b = -b;
    }
    // Integer division truncates toward zero, so half a divisor is added first: 5 / 2 becomes 12 /
    // 4 = 3, and -5 / 2 becomes -12 / 4 = -3.
    const __int128 q = (a >= 0 ? (2 * a + b) : (2 * a - b)) / (2 * b);
    return static_cast<Micros>(q);
}

std::vector<std::string> tokensOf(std::string_view text) {
    std::vector<std::string> out;
    // Blanks at either end yield no token, so a text of blanks alone gives an empty list, which
    // retextBlock treats as a deletion.
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList spans =
        QString::fromUtf8(text.data(), qsizetype(text.size())).split(blanks, Qt::SkipEmptyParts);
    for (const QString& p : spans) out.push_back(p.toStdString());
    return out;
}

}  // namespace

bool endsSentence(std::string_view text) {
    const QString t = QString::fromUtf8(text.data(), qsizetype(text.size())).trimmed();
    const qsizetype n = t.size();
    if (n == 0) return false;
    if (isSentenceMark(t[n - 1])) return true;
    // Only one closing mark is looked through: "Hi!)" ends a sentence, while the same text with a
    // quote after the bracket does not.
    return n >= 2 && isClosingMark(t[n - 1]) && isSentenceMark(t[n - 2]);
}

std::int64_t rowsNeeded(const std::vector<CaptionWordPtr>& words, std::int64_t maxChars) {
    return greedyRows(lengthsOf(words), maxChars);
}

// With a limit of 12, lengths 4, 4, 2, 4 need two rows. Greedy filling would give 12 and 4
// characters; the cheapest cut gives 9 and 7, so the answer is {2}.
std::set<std::size_t> rowBreaksFor(const std::vector<CaptionWordPtr>& words, std::int64_t maxChars) {
    const std::size_t n = words.size();
    if (n < 2) return {};
    const auto lens = lengthsOf(words);
    const std::int64_t need = greedyRows(lens, maxChars);
    const Joined joinedLength(lens);
    if (need <= 1) return {};
    // A word longer than the limit must be allowed a row of its own, or no cut would exist.
    auto allowed = [&](std::size_t l, std::size_t k) { return k - l == 1 || joinedLength(l, k) <= maxChars; };
    auto cost = [&](std::size_t l, std::size_t k) {
        const std::int64_t c = joinedLength(l, k);
        // Two words in two rows are both alone whatever is chosen, so the penalty starts at three
        // words.
        return c * c + (k - l == 1 && n >= 3 ? kLonePenalty : 0);
    };
    // Greedy filling needs the fewest rows, so `need` rows always have a cut.
    for (std::size_t i = std::size_t(need); i <= n; ++i) {
        // The first start is dropped because it is always 0, and only rows from the second on are
        // listed.
        if (auto starts = cheapestCut(n, i, n, allowed, cost)) return {starts->begin() + 1, starts->end()};
    }
    return {};
}

std::vector<CaptionLine> splitCaptions(const std::vector<CaptionWordPtr>& words, const CaptionSplitOptions& options) {
    std::vector<Words> groups;
    for (const auto& sentence : sentencesOf(words, options.pause)) {
        for (auto& g : partition(sentence, options)) groups.push_back(std::move(g));
    }
    std::vector<CaptionLine> lines;
    lines.reserve(groups.size());
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const Words& g = groups[i];
        // A word from 1000 to 1300 ms with a shortest duration of 800 ms is held until max(1800,
        // 1450) = 1800 ms. If the next block of the same source starts at 1600 ms, the hold ends
        // there.
        Micros hold = std::max(g.front()->start + options.minDuration, g.back()->end + fromMs(150));
        if (i + 1 < groups.size()) {
            const auto& next = groups[i + 1].front();
            if (next->sourceId == g.front()->sourceId && next->start < hold) hold = next->start;
        }
        std::optional<Micros> holdEnd;
        // Left unset when the next block starts at or before the last word's end, so a hold never
        // shortens the spoken time.
        if (hold > g.back()->end) holdEnd = hold;
        lines.emplace_back(g, rowBreaksFor(g, options.maxChars), holdEnd);
    }
    return lines;
}

// Compares node addresses, not text, so repeated words are not confused. The line must have been
// cut from this list: a word replaced by an edit since then is not found.
std::vector<std::size_t> blockIndices(const std::vector<CaptionWordPtr>& words, const CaptionLine& line) {
    const std::unordered_set<const CaptionWord*> mine = [&] {
        std::unordered_set<const CaptionWord*> s;
        for (const auto& w : line.words()) s.insert(w.get());
        return s;
    }();
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (mine.count(words[i].get())) out.push_back(i);
    }
    return out;
}

CaptionWords deleteBlock(const CaptionWords& words, const std::vector<std::size_t>& indexes) {
    if (!validBlock(words, indexes)) return words;
    std::vector<CaptionWordPtr> list = words.list();
    const std::size_t first = indexes.front(), last = indexes.back();
    // Done before the erase, while last + 1 is still the right index. The break keeps the words
    // after the gap from flowing into the block before it.
    if (last + 1 < list.size()) setFlags(list, last + 1, true, false);
    list.erase(list.begin() + std::ptrdiff_t(first), list.begin() + std::ptrdiff_t(last) + 1);
    return CaptionWords(std::move(list));
}

CaptionWords freezeBlock(const CaptionWords& words, const std::vector<std::size_t>& indexes) {
    if (!validBlock(words, indexes)) return words;
    std::vector<CaptionWordPtr> list = words.list();
    freezeRange(list, indexes.front(), indexes.back());
    return CaptionWords(std::move(list));
}

CaptionWords retextBlock(const CaptionWords& words, const std::vector<std::size_t>& indexes, std::string_view text) {
    if (!validBlock(words, indexes)) return words;
    const auto tokens = tokensOf(text);
    // Blank text removes the block, as a block without words cannot exist.
    if (tokens.empty()) return deleteBlock(words, indexes);
    std::vector<CaptionWordPtr> list = words.list();
    const std::size_t first = indexes.front(), last = indexes.back();
    freezeRange(list, first, last);
    // With an equal word count, each word gets its new text and keeps its own timing.
    if (tokens.size() == indexes.size()) {
        for (std::size_t m = 0; m < tokens.size(); ++m) {
            list[indexes[m]] = makeCaptionWord(list[indexes[m]]->copyWith({.text = tokens[m]}));
        }
        return CaptionWords(std::move(list));
    }
    const CaptionWordPtr& head = list[first];
    const Micros start = head->start, end = list[last]->end, span = end - start;
    std::int64_t total = 0;
    for (const auto& p : tokens) total += utf16Length(p);
    std::vector<CaptionWordPtr> fresh;
    std::int64_t before = 0;
    Micros tokenStart = start;
    for (std::size_t m = 0; m < tokens.size(); ++m) {
        before += utf16Length(tokens[m]);
        // Time is shared out by length: over 1,000,000 µs, tokens of 3 and 4 characters meet at
        // 428,571 µs. Each end is computed from the block's start, so rounding errors do not add
        // up, and the last token takes the exact end. The 128-bit product avoids overflow.
        const Micros tokenEnd = m + 1 == tokens.size() ? end : start + roundDiv(__int128(span) * before, total);
        // The new words take source and language from the block's first word; fields not named
        // here, such as emphasis, fall back to their defaults.
        fresh.push_back(makeCaptionWord(CaptionWord{.sourceId = head->sourceId,
                                                    .text = tokens[m],
                                                    .start = tokenStart,
                                                    .end = tokenEnd,
                                                    .lang = head->lang,
                                                    .breakBefore = m == 0,
                                                    .glueBefore = m != 0}));
        tokenStart = tokenEnd;
    }
    std::vector<CaptionWordPtr> out(list.begin(), list.begin() + std::ptrdiff_t(first));
    out.insert(out.end(), fresh.begin(), fresh.end());
    out.insert(out.end(), list.begin() + std::ptrdiff_t(last) + 1, list.end());
    return CaptionWords(std::move(out));
}

// Stretches or shifts the words linearly from the old range to the new one. The block is pinned
// first, because changed gaps could otherwise make the next cut divide it at a pause.
CaptionWords retimeBlock(const CaptionWords& words, const std::vector<std::size_t>& indexes, Micros newStart,
                         Micros newEnd) {
    if (!validBlock(words, indexes)) return words;
    std::vector<CaptionWordPtr> list = words.list();
    const std::size_t first = indexes.front(), last = indexes.back();
    freezeRange(list, first, last);
    const Micros s0 = list[first]->start;
    const Micros span = list[last]->end - s0;
    auto map = [&](Micros t) {
        // A block without duration has no scale to divide by, so its times collapse onto the new
        // start. Otherwise, moving 0–2000 to 1000–2000 sends 500 to 1250.
        if (span <= 0) return newStart;
        return newStart + roundDiv(__int128(t - s0) * (newEnd - newStart), span);
    };
    for (std::size_t i = first; i <= last; ++i) {
        list[i] = makeCaptionWord(list[i]->copyWith({.start = map(list[i]->start), .end = map(list[i]->end)}));
    }
    return CaptionWords(std::move(list));
}

CaptionWords mergeBlocks(const CaptionWords& words, const std::vector<std::size_t>& first,
                         const std::vector<std::size_t>& second) {
    if (!validBlock(words, first) || !validBlock(words, second)) return words;
    if (second.front() != first.back() + 1) return words;
    // Glue cannot join words of different sources, since sentencesOf cuts there regardless.
    if (words[first.front()]->sourceId != words[second.front()]->sourceId) return words;
    std::vector<CaptionWordPtr> list = words.list();
    freezeRange(list, first.front(), first.back());
    freezeRange(list, second.front(), second.back());
    // Must come last: both freezes leave a break on this word, and turning it into glue is what
    // joins the two blocks.
    setFlags(list, second.front(), false, true);
    return CaptionWords(std::move(list));
}

CaptionWords splitBlockAt(const CaptionWords& words, const std::vector<std::size_t>& indexes, std::int64_t position) {
    if (!validBlock(words, indexes)) return words;
    // Position 0 or one past the last word would leave one side empty, so nothing changes.
    if (position < 1 || position >= std::int64_t(indexes.size())) return words;
    std::vector<CaptionWordPtr> list = words.list();
    freezeRange(list, indexes.front(), indexes.back());
    // Replaces the glue just set by the freeze. For words 4 to 7 and position 2, words 4 and 6 get
    // a break and 5 and 7 stay glued.
    setFlags(list, indexes[std::size_t(position)], true, false);
    return CaptionWords(std::move(list));
}

CaptionWords resetSplits(const CaptionWords& words) {
    std::vector<CaptionWordPtr> list = words.list();
    bool changed = false;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i]->breakBefore || list[i]->glueBefore) {
            setFlags(list, i, false, false);
            changed = true;
        }
    }
    // Without pinned words the caller gets its own list back, as with the other edits.
    return changed ? CaptionWords(std::move(list)) : words;
}

}  // namespace tessaro
