/*
 * Plans cuts as lists of segments in three independent passes. planSilenceCuts turns loudness
 * windows into alternating speech and silence, using adaptiveThreshold when the settings ask for
 * it; splitAtScenes and cutFillerWords then refine such a list, touching only enabled segments of
 * the matching source. Nothing is shared between calls. The silence pass computes in whole
 * milliseconds and converts to Micros when it makes segments.
 */
#include "features/editor/domain/silence_detector.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <array>
#include <cmath>

namespace tessaro {

namespace {

SegmentPtr silencePlanSpeech(const std::string& src, Micros start, Micros end) {
    return Segment::make({.src = src, .start = start, .end = end});
}

SegmentPtr silencePlanCut(const std::string& src, Micros start, Micros end, const char* reason) {
    return Segment::make({.src = src, .start = start, .end = end, .enabled = false, .reason = reason});
}

std::vector<SegmentPtr> silencePlanWhole(const std::string& src, Micros duration) {
    return {silencePlanSpeech(src, 0, duration)};
}

}  // namespace

double adaptiveThreshold(const std::vector<double>& values) {
    std::vector<double> kept;
    kept.reserve(values.size());
    for (double v : values) {
        if (v > -100.0) kept.push_back(v);  // NaN fails the comparison and is left out
    }
    if (kept.empty()) return -40.0;
    // Stays below the size for a non-empty list: 25 values give index 2, the third lowest, and
    // fewer than 10 give the minimum.
    const std::size_t at = static_cast<std::size_t>(std::floor(static_cast<double>(kept.size()) * 0.1));
    // Only the element at this index needs its sorted place, so a full sort is not needed.
    std::nth_element(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(at), kept.end());
    // A percentile of -50 dB gives -44 dB; one of -70 dB gives -64 dB, which is raised to -55 dB.
    return std::clamp(kept[at] + 6.0, -55.0, -22.0);
}

std::vector<SegmentPtr> planSilenceCuts(std::int64_t windowMs, const std::vector<double>& values,
                                        const std::string& sourceId, const CutSettings& settings,
                                        Micros duration) {
    if (!settings.removeSilences || values.empty() || windowMs <= 0) return silencePlanWhole(sourceId, duration);

    const std::int64_t durationMs = toMs(duration);
    const std::int64_t w = windowMs;
    const double threshold = settings.autoThreshold ? adaptiveThreshold(values) : settings.thresholdDb;
    const auto quietAt = [&](std::size_t i) { return values[i] < threshold; };  // NaN counts loud

    bool anyLoud = false;
    for (std::size_t i = 0; i < values.size() && !anyLoud; ++i) anyLoud = !quietAt(i);
    if (!anyLoud) return silencePlanWhole(sourceId, duration);

    const std::int64_t minSilenceMs = toMs(settings.minSilence);
    // Rounded up so that a run is never shorter than the minimum: 500 ms with 200 ms windows needs
    // 3 windows. With no minimum, each quiet run goes on to the length check below.
    const std::int64_t minWindows = minSilenceMs <= 0 ? 0 : (minSilenceMs + w - 1) / w;
    const std::int64_t pad = toMs(settings.padding);
    const std::int64_t n = static_cast<std::int64_t>(values.size());
    const std::int64_t envelopeEnd = n * w;

    std::vector<SegmentPtr> out;
    std::int64_t cursor = 0;  // ms
    bool cursorAtEnd = false;
    std::int64_t runStart = -1;
    // Runs one step past the last window; that step counts as not quiet and so closes a run still
    // open at the end.
    for (std::int64_t i = 0; i <= n; ++i) {
        const bool quiet = i < n && quietAt(static_cast<std::size_t>(i));
        if (quiet) {
            if (runStart < 0) runStart = i;
            continue;
        }
        if (runStart < 0) continue;
        const std::int64_t c = runStart;
        runStart = -1;
        if (i - c < minWindows) continue;
        const std::int64_t a = c * w;
        const std::int64_t b = i * w;
        // Padding leaves some quiet beside the speech, but none is kept at the very start or at
        // the envelope's end, where no speech adjoins. With 50 ms windows and 100 ms padding,
        // quiet windows 20 to 39 span 1000 to 2000 ms and are cut from 1100 to 1900 ms.
        const std::int64_t s = a == 0 ? 0 : a + pad;
        const bool toEnd = b >= envelopeEnd;
        // A run that lasts to the envelope's end is stretched to the source's end, which covers an
        // envelope shorter than the source.
        std::int64_t e = toEnd ? durationMs : b - pad;
        // What padding leaves must be worth a cut: 250 ms of quiet with 100 ms padding on both
        // sides leaves 50 ms and stays speech.
        if (e - s < 80) continue;
        e = std::min(e, durationMs);
        if (s < cursor || e <= s) continue;  // an envelope longer than the source
        if (s > cursor) out.push_back(silencePlanSpeech(sourceId, fromMs(cursor), fromMs(s)));
        // A silence reaching the source's end runs to its exact duration.
        const bool reachesEnd = e >= durationMs;
        out.push_back(silencePlanCut(sourceId, fromMs(s), reachesEnd ? duration : fromMs(e), "silence"));
        cursor = e;
        cursorAtEnd = reachesEnd;
    }
    // The tail after the last cut ends at the exact duration, not at its millisecond value, so the
    // list covers the source to the end.
    if (!cursorAtEnd && cursor < durationMs) out.push_back(silencePlanSpeech(sourceId, fromMs(cursor), duration));
    if (out.empty()) return silencePlanWhole(sourceId, duration);
    return out;
}

std::vector<SegmentPtr> splitAtScenes(const std::vector<SegmentPtr>& segments, std::string_view sourceId,
                                      const std::vector<Micros>& sceneTimes) {
    if (sceneTimes.empty()) return segments;
    constexpr Micros kMargin = fromMs(300);
    std::vector<SegmentPtr> out;
    out.reserve(segments.size() + sceneTimes.size());
    for (const auto& seg : segments) {
        if (!seg->enabled() || seg->src() != sourceId) {
            out.push_back(seg);
            continue;
        }
        SegmentPtr rest = seg;
        // The times have to ascend, since after a split only the part behind it is still examined.
        // For a segment of 0 to 2000 ms and scenes at 200, 1000 and 1200 ms, 200 is too near the
        // start, 1000 splits, and 1200 is too near the new start.
        for (Micros t : sceneTimes) {
            if (t - rest->start() > kMargin && rest->end() - t > kMargin) {
                out.push_back(rest->copyWith({.end = t}));
                rest = rest->copyWith({.start = t});
            }
        }
        out.push_back(rest);
    }
    return out;
}

bool isFiller(std::string_view text) {
    static constexpr std::array<std::string_view, 17> kFillers{
        "euh", "heu", "euhh", "hum", "hmm", "bah", "ben", "mmh", "uh",
        "um",  "umm", "erm",  "er",  "ah",  "eh",  "ehm", "uhm"};
    std::string word;
    bool ascii = true;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80) {
            ascii = false;
            break;
        }
        // Setting bit 0x20 lower-cases an ASCII letter: 'U' (0x55) becomes 'u' (0x75).
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) word.push_back(static_cast<char>(c | 0x20));
    }
    // A single non-ASCII byte has the whole text read again, replacing the letters gathered so
    // far. "Hmm…" comes here because of its ellipsis and still ends as "hmm".
    if (!ascii) {
        // Letters of any script, by code point so letters outside the basic plane count too.
        const QList<uint> points =
            QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toUcs4();
        QString letters;
        for (uint cp : points) {
            if (QChar::isLetter(static_cast<char32_t>(cp))) {
                const char32_t c32 = static_cast<char32_t>(cp);
                letters.append(QString::fromUcs4(&c32, 1));
            }
        }
        word = letters.toStdString();
    }
    return std::find(kFillers.begin(), kFillers.end(), word) != kFillers.end();
}

std::vector<SegmentPtr> cutFillerWords(const std::vector<SegmentPtr>& segments,
                                       const std::vector<CaptionWordPtr>& words) {
    constexpr Micros kAround = fromMs(40);
    constexpr Micros kSliver = fromMs(60);
    std::vector<SegmentPtr> list = segments;
    std::vector<std::size_t> hits;
    std::vector<SegmentPtr> pieces;
    // Each word works on the list as earlier words left it. Their cuts are disabled segments, so
    // overlapping words do not cut the same stretch twice.
    for (const auto& w : words) {
        if (!w || !isFiller(w->text)) continue;
        const Micros cutStart = w->start - kAround;
        const Micros cutEnd = w->end + kAround;
        // Times first: most segments fail there, before any text compare.
        hits.clear();
        for (std::size_t i = 0; i < list.size(); ++i) {
            const Segment& s = *list[i];
            if (s.start() < cutEnd && cutStart < s.end() && s.enabled() && s.src() == w->sourceId) hits.push_back(i);
        }
        // Replaced from the back so the earlier indexes stay valid.
        for (auto h = hits.rbegin(); h != hits.rend(); ++h) {
            const SegmentPtr s = list[*h];
            // The cut is clamped to the segment, so a word lying across two adjoining segments is
            // cut out of both, each up to its own edge.
            const Micros cs = std::max(cutStart, s->start());
            const Micros ce = std::min(cutEnd, s->end());
            pieces.clear();
            // For a segment of 0 to 1000 ms and a filler at 90 to 300 ms, the cut is 50 to 340 ms.
            // The 50 ms before it are not kept, and 340 to 1000 ms stays speech.
            if (cs - s->start() >= kSliver) pieces.push_back(s->copyWith({.end = cs}));
            pieces.push_back(silencePlanCut(s->src(), cs, ce, "filler"));
            if (s->end() - ce >= kSliver) pieces.push_back(s->copyWith({.start = ce}));
            // There is always a front piece, because the cut itself is pushed unconditionally. It
            // takes the old slot and the others are inserted behind it.
            list[*h] = std::move(pieces.front());
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(*h) + 1, std::make_move_iterator(pieces.begin() + 1),
                        std::make_move_iterator(pieces.end()));
        }
    }
    return list;
}

}  // namespace tessaro
