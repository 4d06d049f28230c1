/*
 * Builds montage proposals from a project's enabled shots and caption words. The shots are split
 * at pauses, stripped of retakes, scored, cut down to a target length and joined with transitions;
 * only then is a timeline built, because zooms, look and fades are placed in its output time. A
 * per-source word index made once per plan feeds the splitting, retake and scoring steps. The
 * public helpers run single steps of the same path on their own, and the template table and the
 * request's JSON form are the input to it.
 */
#include "features/autocut/domain/montage.h"

#include "model/layer.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <numeric>
#include <set>
#include <unordered_map>

namespace tessaro {

namespace {

// Finds the words of one source starting in a range without scanning the
// whole list for every shot: per source, (start, list position) sorted.
class MontageWordIndex {
public:
    // Null words are skipped here, so the lists handed out hold none. The index keeps a reference
    // to the word list, which therefore has to outlive it.
    explicit MontageWordIndex(const std::vector<CaptionWordPtr>& words) : words_(words) {
        for (std::size_t i = 0; i < words.size(); ++i) {
            if (words[i]) bySource_[words[i]->sourceId].push_back({words[i]->start, i});
        }
        for (auto& [src, list] : bySource_) std::stable_sort(list.begin(), list.end());
    }

    // Binary search finds the first word starting at or after start, and the walk stops before
    // end, so a word starting exactly at end belongs to the next shot. An unknown source or an
    // empty range gives an empty list.
    std::vector<CaptionWordPtr> in(std::string_view src, Micros start, Micros end) const {
        std::vector<CaptionWordPtr> out;
        const auto it = bySource_.find(std::string(src));
        if (it == bySource_.end() || end <= start) return out;
        const auto& list = it->second;
        auto lo = std::lower_bound(list.begin(), list.end(), std::pair<Micros, std::size_t>{start, 0});
        std::vector<std::size_t> at;
        for (auto p = lo; p != list.end() && p->first < end; ++p) at.push_back(p->second);
        // Positions were collected in order of start time; sorting them restores the order of the
        // caption list, which is what wordsIn returns too.
        std::sort(at.begin(), at.end());
        out.reserve(at.size());
        for (std::size_t i : at) out.push_back(words_[i]);
        return out;
    }
    std::vector<CaptionWordPtr> in(const Segment& s) const { return in(s.src(), s.start(), s.end()); }

private:
    const std::vector<CaptionWordPtr>& words_;
    std::unordered_map<std::string, std::vector<std::pair<Micros, std::size_t>>> bySource_;
};

// Rates a shot by speech density, reaching full marks at three words a second, plus 0.15 for each
// of up to three emphasised words. Two seconds with four words, one of them emphasised, give 4 / 2
// / 3 + 0.15, about 0.82. A shot without words gets a flat 0.35.
double montageScore(const Segment& segment, const std::vector<CaptionWordPtr>& w) {
    // The floor of 0.3 s keeps the division away from zero and stops a tiny shot with one word
    // from looking extremely dense.
    const double seconds = std::max(0.3, static_cast<double>(toMs(segment.end() - segment.start())) / 1000.0);
    double s = 0.35;
    if (!w.empty()) {
        const auto emphasised = std::count_if(w.begin(), w.end(), [](const auto& x) { return x->emphasis; });
        s = std::min(1.0, static_cast<double>(w.size()) / seconds / 3.0) +
            0.15 * static_cast<double>(std::min<std::ptrdiff_t>(3, emphasised));
    }
    // Very short shots are marked down whatever they contain: a silent one falls from 0.35 to
    // 0.21.
    if (seconds < 0.8) s *= 0.6;
    return s;
}

bool montageIsApostrophe(char32_t c) { return c == U'\'' || c == U'\u2019'; }

// Lower-cased; only letters, digits and apostrophes of any script kept.
std::string montageNormalisedWord(std::string_view text) {
    std::string out;
    bool ascii = true;
    // Plain ASCII is handled without Qt. The first byte above 0x7F ends the loop, and what was
    // gathered so far is thrown away, because the whole text is then redone below.
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80) {
            ascii = false;
            break;
        }
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '\'') out.push_back(static_cast<char>(c));
        else if (c >= 'A' && c <= 'Z') out.push_back(static_cast<char>(c | 0x20));
    }
    if (ascii) return out;
    // Full code points are tested rather than UTF-16 units, so letters outside the basic plane are
    // not split into surrogates and lost.
    const QList<uint> points = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toUcs4();
    QString kept;
    for (uint cp : points) {
        const auto c = static_cast<char32_t>(cp);
        if (QChar::isLetter(c) || QChar::isDigit(c) || montageIsApostrophe(c)) kept.append(QString::fromUcs4(&c, 1));
    }
    return kept.toStdString();
}

std::vector<std::string> montageNormalisedTexts(const std::vector<CaptionWordPtr>& words) {
    std::vector<std::string> out;
    out.reserve(words.size());
    for (const auto& w : words) {
        std::string n = montageNormalisedWord(w->text);
        // A token of punctuation alone normalises to nothing and is left out, so it neither counts
        // towards the retake minimum nor breaks a common beginning.
        if (!n.empty()) out.push_back(std::move(n));
    }
    return out;
}

// Shortens shots by cutting in the widest pause between words. With maxMs 4500, only a shot over
// 6300 ms is touched, and a cut may fall after a word that ends 2250 to 5400 ms into it. The
// remainder is tested again until it is short enough or offers no cut. A maxMs of zero or less
// turns splitting off.
std::vector<SegmentPtr> splitLongWith(const std::vector<SegmentPtr>& segments, const MontageWordIndex& index,
                                      std::int64_t maxMs) {
    if (maxMs <= 0) return segments;
    std::vector<SegmentPtr> out;
    out.reserve(segments.size());
    const Micros maxUs = fromMs(maxMs);
    for (const auto& seg : segments) {
        SegmentPtr rest = seg;
        while (static_cast<double>(toMs(rest->length())) > 1.4 * static_cast<double>(maxMs)) {
            const auto w = index.in(*rest);
            std::optional<Micros> cut;
            Micros bestGap = 0;
            for (std::size_t i = 0; i + 1 < w.size(); ++i) {
                const double e = static_cast<double>(toMs(w[i]->end - rest->start()));
                if (e < 0.5 * static_cast<double>(maxMs) || e > 1.2 * static_cast<double>(maxMs)) continue;
                const Micros gap = w[i + 1]->start - w[i]->end;
                // Starting from a gap of zero means touching or overlapping words never offer a
                // cut, and the strict comparison keeps the earliest of equally wide pauses.
                if (gap > bestGap) {
                    bestGap = gap;
                    // The middle of the pause leaves some air on both sides: a word ending at 4000
                    // ms and the next starting at 4600 ms give a cut at 4300 ms.
                    cut = w[i]->end + gap / 2;
                }
            }
            if (!cut) {
                // Speech without a suitable pause stays in one long shot rather than being cut
                // mid-sentence. Only a shot without any words is cut at the plain maximum length.
                if (!w.empty()) break;
                cut = rest->start() + maxUs;
            }
            // The cut has to lie strictly inside the remainder; otherwise a piece would be empty
            // and the loop might not advance.
            if (*cut <= rest->start() || *cut >= rest->end()) break;
            out.push_back(rest->copyWith({.end = *cut})->withTransition(std::nullopt));
            rest = rest->copyWith({.start = *cut});
        }
        out.push_back(rest);
    }
    return out;
}

// Drops a shot when the one right after it says much the same, so the later take survives. Each
// shot is compared with its neighbour in the incoming list, even if that neighbour is dropped as
// well, so of three takes in a row the last one stays.
std::pair<std::vector<SegmentPtr>, std::int64_t> dropRetakesWith(const std::vector<SegmentPtr>& segments,
                                                                 const MontageWordIndex& index) {
    std::vector<std::vector<std::string>> texts;
    texts.reserve(segments.size());
    for (const auto& s : segments) texts.push_back(montageNormalisedTexts(index.in(*s)));
    std::vector<SegmentPtr> kept;
    std::int64_t dropped = 0;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const auto& a = texts[i];
        bool retake = false;
        // Under three words a match is too likely to be chance, and the last shot has no successor
        // to repeat it.
        if (a.size() >= 3 && i + 1 < segments.size()) {
            const auto& b = texts[i + 1];
            const std::set<std::string> sa(a.begin(), a.end());
            const std::set<std::string> sb(b.begin(), b.end());
            std::size_t common = 0;
            for (const auto& x : sa) common += sb.count(x);
            // Shared words over all distinct words of both shots. Four words each with three in
            // common give 3 / 5 = 0.6, which counts as a retake.
            const std::size_t united = sa.size() + sb.size() - common;
            const double overlap = static_cast<double>(common) / static_cast<double>(std::max<std::size_t>(1, united));
            std::size_t prefix = 0;
            while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
            // The second test catches a broken-off start followed by a much longer take, where the
            // overlap is low: three equal opening words out of four are enough, since 3 is at
            // least 2.4.
            retake = overlap >= 0.5 || (prefix >= 3 && static_cast<double>(prefix) >= 0.6 * static_cast<double>(a.size()));
        }
        if (retake) ++dropped;
        else kept.push_back(segments[i]);
    }
    return {std::move(kept), dropped};
}

std::int64_t montageRoundedMs(double v) { return static_cast<std::int64_t>(std::llround(v)); }

// The result always differs from the kind passed in, so the third proposal is told apart by its
// cuts. Kinds without a pair of their own, such as fadeBlack, become dissolve.
std::string montageVariantTransition(std::string_view kind) {
    if (kind == "dissolve") return "fadeBlack";
    if (kind == "zoomIn") return "slideLeft";
    if (kind == "slideLeft") return "zoomIn";
    return "dissolve";
}

std::string montageVariantCaptionStyle(std::string_view style) {
    if (style == "hype") return "karaoke";
    if (style == "clean") return "kalvio";
    if (style == "box") return "pop";
    if (style == "neon") return "hype";
    if (style == "fresh") return "coral";
    return "pop";
}

// Start and end are milliseconds of output time. The mark in extra is how propose recognises these
// layers on a later run.
LayerPtr montageEffect(std::string id, std::int64_t start, std::int64_t end, std::string effect, double intensity) {
    Layer::Common c;
    c.id = std::move(id);
    c.start = start;
    c.end = end;
    c.z = 0;
    c.extra = std::make_shared<const Json>(Json{{"montage", true}});
    return EffectLayer::make(std::move(c), {.effect = std::move(effect), .intensity = intensity, .params = Json::object()});
}

}  // namespace

// The table is built once and lives as long as the program, so pointers and references to its
// entries may be kept. Rows are filled by position and must follow the field order of
// MontageTemplate.
const std::vector<MontageTemplate>& MontageTemplate::all() {
    using F = AspectFormat;
    static const std::vector<MontageTemplate> templates{
        {"vlog", F::vertical, std::nullopt, 4500, "zoomIn", 400, false, "hype", true, true, 6,
         {"upbeat", "pop", "happy"}, false, std::nullopt, false},
        {"interview", F::vertical, std::nullopt, 12000, "dissolve", 500, false, "clean", true, false, 0,
         {"calm", "ambient", "soft"}, false, std::nullopt, false},
        {"tutorial", F::landscape, std::nullopt, 10000, "slideLeft", 450, false, "box", true, false, 10, {}, false,
         std::nullopt, false},
        {"promo", F::vertical, 15, 2500, "slideLeft", 300, true, "neon", true, true, 3,
         {"energetic", "electronic", "upbeat"}, true, std::nullopt, false},
        {"story", F::vertical, 30, 3500, "zoomIn", 350, true, "fresh", true, true, 5, {"upbeat", "pop"}, false,
         std::nullopt, false},
        {"event", F::landscape, 60, 4000, "dissolve", 700, true, "pop", false, false, 0,
         {"cinematic", "epic", "inspiring"}, true, std::nullopt, true},
        {"cinematic", F::landscape, std::nullopt, 7000, "fadeBlack", 900, false, "clean", true, false, 0,
         {"cinematic", "ambient"}, false, "warm", true},
    };
    return templates;
}

const MontageTemplate* MontageTemplate::byId(std::string_view id) {
    for (const auto& t : all()) {
        if (t.id == id) return &t;
    }
    return nullptr;
}

Json MontageRequest::toJson() const {
    return Json{{"t", templateId}, {"cutout", cutout}, {"music", music}, {"captions", captions}};
}

std::optional<MontageRequest> MontageRequest::fromJson(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    const auto t = value.find("t");
    if (t == value.end() || !t->is_string()) return std::nullopt;
    const auto flag = [&](const char* key) -> const Json* {
        const auto it = value.find(key);
        return it == value.end() ? nullptr : &*it;
    };
    MontageRequest r;
    r.templateId = t->get<std::string>();
    const Json* cutout = flag("cutout");
    const Json* music = flag("music");
    const Json* captions = flag("captions");
    // A value that is not a boolean is treated like a missing one, so cutout needs an explicit
    // true, while music and captions are switched off only by an explicit false.
    r.cutout = cutout && cutout->is_boolean() && cutout->get<bool>();
    r.music = !(music && music->is_boolean() && !music->get<bool>());
    r.captions = !(captions && captions->is_boolean() && !captions->get<bool>());
    return r;
}

double MontagePlanner::score(const Segment& segment, const std::vector<CaptionWordPtr>& words) {
    return montageScore(segment, wordsIn(segment, words));
}

// Walks the whole list for one segment; propose uses the index instead, with the same result.
std::vector<CaptionWordPtr> MontagePlanner::wordsIn(const Segment& segment, const std::vector<CaptionWordPtr>& words) {
    std::vector<CaptionWordPtr> out;
    for (const auto& w : words) {
        if (w && w->sourceId == segment.src() && w->start >= segment.start() && w->start < segment.end()) {
            out.push_back(w);
        }
    }
    return out;
}

std::vector<SegmentPtr> MontagePlanner::splitLong(const std::vector<SegmentPtr>& segments,
                                                  const std::vector<CaptionWordPtr>& words, std::int64_t maxMs) {
    return splitLongWith(segments, MontageWordIndex(words), maxMs);
}

std::pair<std::vector<SegmentPtr>, std::int64_t> MontagePlanner::dropRetakes(
    const std::vector<SegmentPtr>& segments, const std::vector<CaptionWordPtr>& words) {
    return dropRetakesWith(segments, MontageWordIndex(words));
}

// The order of steps matters: splitting comes first so that retakes and scores are judged on the
// final pieces, and transitions come after picking because they depend on which shots end up side
// by side.
MontageProposal MontagePlanner::propose(const ProjectPtr& project, const MontageTemplate& tpl,
                                        const MontageRequest& request, const std::optional<std::string>& musicName,
                                        const std::optional<std::string>& musicRef, int variant) {
    const std::vector<CaptionWordPtr>& captions = project->captions().list();
    const MontageWordIndex index(captions);

    std::vector<SegmentPtr> shots;
    for (const auto& s : project->timeline().segments()) {
        if (s->enabled()) shots.push_back(s->withTransition(std::nullopt));
    }
    // The second variant uses 60% of the template's shot length, so 4500 ms becomes 2700 ms.
    const std::int64_t maxMs = variant == 1 ? montageRoundedMs(static_cast<double>(tpl.segmentMs) * 0.6) : tpl.segmentMs;
    shots = splitLongWith(shots, index, maxMs);
    auto [kept, dropped] = dropRetakesWith(shots, index);
    shots = std::move(kept);

    std::int64_t total = 0;
    for (const auto& s : shots) total += toMs(s->outLength());
    std::int64_t target = total;
    // A template of 15 s gives 15000 ms, or 10050 ms for the second variant. Without a set length
    // the other variants keep everything, as target then equals total and nothing is ranked out.
    if (tpl.targetSeconds) {
        target = variant == 1 ? montageRoundedMs(static_cast<double>(*tpl.targetSeconds) * 1000.0 * 0.67)
                              : *tpl.targetSeconds * 1000;
    } else if (variant == 1) {
        target = montageRoundedMs(static_cast<double>(total) * 0.6);
    }

    std::vector<double> scores;
    scores.reserve(shots.size());
    for (const auto& s : shots) scores.push_back(montageScore(*s, index.in(*s)));

    if (target < total) {
        std::vector<std::size_t> ranking(shots.size());
        std::iota(ranking.begin(), ranking.end(), 0);
        // The stable sort leaves equally good shots in timeline order.
        std::stable_sort(ranking.begin(), ranking.end(),
                         [&](std::size_t a, std::size_t b) { return scores[a] > scores[b]; });
        std::vector<std::size_t> chosen;
        std::int64_t sum = 0;
        for (std::size_t i : ranking) {
            // Checked before adding, so the last shot may run past the target: 4 s shots against
            // 10 s give three shots and 12 s.
            if (sum >= target) break;
            chosen.push_back(i);
            sum += toMs(shots[i]->outLength());
        }
        // The third variant turns the template's order round. A bestFirst template normally plays
        // by score and here goes back to timeline order; the others do the reverse.
        if (tpl.bestFirst == (variant == 2)) std::sort(chosen.begin(), chosen.end());
        std::vector<SegmentPtr> picked;
        picked.reserve(chosen.size());
        for (std::size_t i : chosen) picked.push_back(shots[i]);
        shots = std::move(picked);
    } else if (variant == 2 && shots.size() >= 3) {
        const auto best = std::max_element(scores.begin(), scores.end());  // first of equal best scores
        const auto at = static_cast<std::ptrdiff_t>(best - scores.begin());
        // Moves only the best shot to the front and shifts those before it by one: a b c d with c
        // best becomes c a b d.
        std::rotate(shots.begin(), shots.begin() + at, shots.begin() + at + 1);
    }

    const std::string kind = variant == 2 ? montageVariantTransition(tpl.transition) : std::string(tpl.transition);
    constexpr Micros kFarApart = fromMs(1500);
    for (std::size_t i = 0; i + 1 < shots.size(); ++i) {
        const auto& next = shots[i + 1];
        // Measured in source time. A shot ending at 10 s followed by one starting at 10.8 s of the
        // same source is a small trim and gets a plain cut; a start at 12 s gets a transition. The
        // check works both ways because shots may be out of order.
        const Micros distance = next->start() - shots[i]->end();
        if (tpl.transitionOnEveryCut || next->src() != shots[i]->src() || distance > kFarApart ||
            -distance > kFarApart) {
            shots[i] = shots[i]->withTransition(ClipTransition{kind, tpl.transitionMs});
        }
    }
    const Timeline track(shots);

    LayerList layers;
    for (const auto& l : project->layers()) {
        // Without this, planning an already planned project would pile new zooms and fades on the
        // old ones.
        if (!json::isTrue(l->extra(), "montage")) layers.push_back(l);
    }
    // For the second variant 6 s becomes 4 s, with 2 s as the floor; the floor also applies when
    // the template's own value is 0.
    const std::int64_t zoomEvery =
        variant == 1 ? std::max<std::int64_t>(2, montageRoundedMs(static_cast<double>(tpl.zoomEverySeconds) * 0.7))
                     : tpl.zoomEverySeconds;
    if (zoomEvery > 0) {
        const std::int64_t spacing = zoomEvery * 1000;
        // Starting one spacing below zero lets a word at time 0 have its zoom.
        std::int64_t last = -spacing;
        bool added = false;
        for (const auto& w : captions) {
            if (!w->emphasis) continue;
            const auto out = track.toOutput(w->sourceId, w->start);
            if (!out) continue;
            const std::int64_t t = toMs(*out);
            // Reordered shots can place a later word earlier in the output; the difference is then
            // negative and that word is passed over too.
            if (t - last < spacing) continue;
            layers.push_back(montageEffect("mz" + std::to_string(layers.size()), t, t + 1200, "punch_in", 0.5));
            last = t;
            added = true;
        }
        // With no emphasised word in the output, every other cut point gets a slightly weaker
        // zoom, starting from the second entry.
        if (!added && shots.size() >= 2) {
            const auto cuts = track.cutPoints();
            for (std::size_t i = 1; i < cuts.size(); i += 2) {
                const std::int64_t c = toMs(cuts[i]);
                layers.push_back(montageEffect("mz" + std::to_string(i), c, c + 1200, "punch_in", 0.45));
            }
        }
    }
    const std::int64_t length = toMs(track.duration());
    if (tpl.look) layers.push_back(montageEffect("mlook", 0, length, std::string(*tpl.look), 0.4));
    // Above 3 s the 800 ms fade-in and the 900 ms fade-out cannot meet.
    if (tpl.fades && length > 3000) {
        layers.push_back(montageEffect("mfin", 0, 800, "fade_in", 1.0));
        layers.push_back(montageEffect("mfout", length - 900, length, "fade_out", 1.0));
    }

    const EditSettings& old = project->settings();
    CaptionSettings captionSettings = old.captions();
    captionSettings.enabled = tpl.captions && request.captions && !captions.empty();
    captionSettings.styleId = variant == 2 ? montageVariantCaptionStyle(tpl.captionStyle) : std::string(tpl.captionStyle);
    EditSettings::Patch patch{
        .captions = captionSettings,
        .cut = old.cut().copyWith({.jumpCuts = tpl.jumpCuts || variant == 1}),
        .format = tpl.format,
    };
    // If any of the three conditions fails, the project's present music is left as it is.
    if (request.music && !tpl.moods.empty() && musicRef) {
        // The old track is cleared in a step of its own before the new one is set on the result.
        MusicSettings music = old.music().copyWith({.clearTrack = true});
        music = music.copyWith({.ducking = true, .name = musicName, .trackPath = *musicRef, .volume = 0.3});
        patch.music = music;
    }
    if (request.cutout) patch.background = old.background().copyWith({.kind = BackgroundKind::blur});

    MontageProposal proposal;
    proposal.letter = variant == 1 ? "b" : variant == 2 ? "c" : "a";
    proposal.segmentCount = static_cast<std::int64_t>(shots.size());
    proposal.droppedRetakes = dropped;
    proposal.project = project->copyWith({.layers = std::move(layers), .settings = old.copyWith(patch), .timeline = track});
    return proposal;
}

}  // namespace tessaro
