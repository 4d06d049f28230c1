/*
 * Turns the export spec's music and audio entries, the segment placements and the caption lines
 * into a plan for the mix: volume commands, effect ranges and pieces of files to insert. No
 * samples are touched here, and files are only looked at through the two probes. build() drives
 * the rest: it first makes the segment input if one is needed, then takes the list from clips()
 * and puts each clip on a lane that is free at its start. The ranges from speech() tell it where
 * ducked clips go quiet.
 */
#include "audio/audio_builder.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace kalvio::AudioBuilder {

namespace {

// Media times live on a 1/600 s grid; negative times become 0.
double mediaTime(double seconds) {
    // Written as a negated test so that NaN also becomes 0.
    if (!(seconds > 0)) return 0;
    return std::round(seconds * 600) / 600;
}

// Missing keys, other types and NaN all give nothing, so the caller's value_or default applies.
// Infinity passes through.
std::optional<double> number(const tk::EncodableMap& m, const char* key) {
    const tk::EncodableValue* v = m.find(key);
    if (!v || !v->isNumber()) return std::nullopt;
    const double d = v->asDouble();
    if (std::isnan(d)) return std::nullopt;
    return d;
}

std::optional<bool> flag(const tk::EncodableMap& m, const char* key) {
    const tk::EncodableValue* v = m.find(key);
    if (!v || !v->isBool()) return std::nullopt;
    return v->get<bool>();
}

// Reads [milliseconds, gain] pairs, so [500, 0.8] becomes 0.5 s at 0.8. An entry that is no list
// of numbers discards the whole envelope, while a wrong count or a NaN loses just that point.
// Points keep the order given.
std::vector<std::pair<double, float>> envelope(const tk::EncodableValue* v) {
    std::vector<std::pair<double, float>> out;
    if (!v || !v->isList()) return out;
    for (const tk::EncodableValue& e : v->asList()) {
        const auto nums = e.asListOf<double>();
        if (!nums) return {};
        if (nums->size() != 2 || std::isnan((*nums)[0]) || std::isnan((*nums)[1])) continue;
        out.emplace_back((*nums)[0] / 1000, static_cast<float>((*nums)[1]));
    }
    return out;
}

}  // namespace

std::vector<AudioClip> clips(const tk::EncodableMap& spec, double duration) {
    std::vector<AudioClip> out;
    if (const tk::EncodableValue* music = spec.find("music"); music && music->isMap()) {
        const tk::EncodableMap& m = music->asMap();
        const tk::EncodableValue* path = m.find("path");
        if (path && path->isString()) {
            AudioClip c;
            c.path = path->get<std::string>();
            c.start = 0;
            c.end = duration;
            c.volume = static_cast<float>(number(m, "volume").value_or(0.35));
            c.fadeIn = 0.3;
            c.fadeOut = 1.2;
            c.loop = true;
            c.duck = flag(m, "ducking").value_or(true);
            out.push_back(std::move(c));
        }
    }
    const tk::EncodableValue* audio = spec.find("audio");
    const auto items = audio ? audio->asListOf<tk::EncodableMap>() : std::nullopt;
    // Without a usable list the result is the music alone, or nothing.
    if (!items) return out;
    for (const tk::EncodableMap& m : *items) {
        const tk::EncodableValue* path = m.find("path");
        if (!path || !path->isString()) continue;
        AudioClip c;
        c.path = path->get<std::string>();
        c.start = number(m, "s").value_or(0) / 1000;
        // The end is capped to the composition: s 1000 and e 9000 in 5 s give 1 to 5. A missing
        // "e" counts as 0, so an item starting at 0 or later is then dropped below.
        c.end = std::min(number(m, "e").value_or(0) / 1000, duration);
        c.trim = number(m, "trim").value_or(0) / 1000;
        c.volume = static_cast<float>(number(m, "volume").value_or(1));
        c.fadeIn = number(m, "fadeIn").value_or(0) / 1000;
        c.fadeOut = number(m, "fadeOut").value_or(0) / 1000;
        c.loop = flag(m, "loop").value_or(false);
        c.duck = flag(m, "duck").value_or(false);
        c.env = envelope(m.find("env"));
        if (const tk::EncodableValue* afx = m.find("afx")) c.afx = AudioFxSpec::parse(*afx);
        if (c.end > c.start) out.push_back(std::move(c));
    }
    return out;
}

// Intersects each line, from its first word's start to its last word's end, with the source
// stretch a placement plays, then maps the overlap to output time. With srcStart 10, compStart 2,
// duration 3 and speed 2, source 10 to 16 plays; a line from 12 to 20 overlaps at 12 to 16 and
// gives output 3 to 5.
std::vector<SpeechRange> speech(const std::vector<CaptionLineSpec>& lines,
                                const std::vector<SegmentPlacement>& placements) {
    std::vector<SpeechRange> ranges;
    for (const CaptionLineSpec& line : lines) {
        if (line.words.empty()) continue;
        for (const SegmentPlacement& p : placements) {
            // The speed is a divisor below, so zero, negative and NaN speeds are skipped.
            if (p.srcId != line.src || !(p.speed > 0)) continue;
            const double a = std::max(p.srcStart, line.words.front().s);
            const double b = std::min(p.srcStart + p.duration * p.speed, line.words.back().e);
            if (a < b) ranges.push_back({p.compStart + (a - p.srcStart) / p.speed, p.compStart + (b - p.srcStart) / p.speed});
        }
    }
    // The merge compares with the last merged range alone, which works only on sorted input.
    std::stable_sort(ranges.begin(), ranges.end(), [](const SpeechRange& x, const SpeechRange& y) { return x.start < y.start; });
    std::vector<SpeechRange> merged;
    for (const SpeechRange& r : ranges) {
        // A range may lie wholly inside the previous one, so the later of the two ends is kept.
        if (!merged.empty() && r.start - merged.back().end < 0.4)
            merged.back().end = std::max(merged.back().end, r.end);
        else
            merged.push_back(r);
    }
    return merged;
}

AudioMix build(const tk::EncodableMap& spec, const std::vector<SegmentPlacement>& placements,
               const std::vector<CaptionLineSpec>& lines, double duration, bool compositionHasAudio,
               const DurationProbe& probe, const NoiseFloorProbe& noiseFloor) {
    AudioMix mix;
    const double D = std::max(duration, 0.0);

    // Segments at about full volume, with no fades or effects, need no input of their own, and
    // mix.segments then stays empty.
    const bool segmentInput = std::any_of(placements.begin(), placements.end(), [](const SegmentPlacement& p) {
        return std::abs(p.volume - 1.f) > 0.001f || p.fadeIn > 0 || p.fadeOut > 0 || !p.afx.empty();
    });
    if (segmentInput && compositionHasAudio) {
        AudioInput in;
        std::vector<SegmentPlacement> segs = placements;
        std::stable_sort(segs.begin(), segs.end(),
                         [](const SegmentPlacement& a, const SegmentPlacement& b) { return a.compStart < b.compStart; });
        // The gain the previous segment ended on. It is 0 after a fade-out, so a following segment
        // without a fade-in ramps up from silence.
        float previous = 1.f;
        for (const SegmentPlacement& p : segs) {
            const double S = mediaTime(std::max(p.compStart, 0.0));
            const double L = p.duration;
            const float v = p.volume;
            // Fades take at most half the segment each, so fade-in and fade-out meet in the middle
            // at worst. Without a fade-in, a change of gain is spread over 30 ms or a quarter of
            // the segment: for 0.08 s that is 0.02 s.
            if (p.fadeIn > 0)
                in.volume.ramp(0.f, v, S, mediaTime(std::min(0.5 * L, p.fadeIn)));
            else if (v != previous)
                in.volume.ramp(previous, v, S, mediaTime(std::min(0.25 * L, 0.03)));
            else
                in.volume.set(S, v);
            const double E = p.compStart + L;
            if (p.fadeOut > 0) {
                const double F = std::min(0.5 * L, p.fadeOut);
                in.volume.ramp(v, 0.f, mediaTime(E - F), mediaTime(F));
                previous = 0.f;
            } else {
                previous = v;
            }
            if (!p.afx.empty())
                in.fx.push_back({p.compStart, E, p.afx, noiseFloor ? noiseFloor(p.afx, p.srcPath, p.srcStart) : std::nullopt});
        }
        mix.segments = std::move(in);
    }

    std::vector<AudioClip> all = clips(spec, D);
    if (all.empty()) return mix;
    const std::vector<SpeechRange> spoken = speech(lines, placements);
    // Going through clips by start time lets a lane whose content has ended be used again. Being
    // stable, the sort keeps music ahead of an audio item with the same start.
    std::stable_sort(all.begin(), all.end(), [](const AudioClip& a, const AudioClip& b) { return a.start < b.start; });
    std::map<std::string, std::optional<double>> durations;  // one probe per file

    for (const AudioClip& clip : all) {
        auto it = durations.find(clip.path);
        // A failed probe is stored too, so later clips of the same file are skipped without asking
        // again.
        if (it == durations.end()) it = durations.emplace(clip.path, probe ? probe(clip.path) : std::nullopt).first;
        if (!it->second) continue;
        const double A = *it->second;
        if (!(A > 0.01)) continue;

        AudioInput* lane = nullptr;
        for (AudioInput& l : mix.lanes)
            if (l.end <= clip.start + 0.001) {
                lane = &l;
                break;
            }
        // The pointer is taken after emplace_back because growing the vector can move the lanes,
        // and it is not kept past this clip. A new lane is silent until its first clip.
        if (!lane) {
            mix.lanes.emplace_back();
            lane = &mix.lanes.back();
            lane->volume.set(0, 0.f);
        }
        if (!clip.afx.empty())
            lane->fx.push_back({clip.start, clip.end, clip.afx,
                                noiseFloor ? noiseFloor(clip.afx, clip.path, clip.trim) : std::nullopt});

        // A trim past the end is pulled back to leave 50 ms of sound: 12 in a 10 s file becomes
        // 9.95.
        const double T = std::min(clip.trim, std::max(A - 0.05, 0.0));
        double cursor = clip.start;
        if (clip.end - 0.01 > clip.start) {
            const double N = std::min(clip.end - clip.start, A - T);
            if (N > 0.01) {
                lane->inserts.push_back({clip.path, mediaTime(clip.start), mediaTime(T), mediaTime(N)});
                cursor = clip.start + N;
            }
            // Repeats start at the beginning of the file, not at the trim. A 25 s clip of a 10 s
            // file trimmed by 4 gets pieces of 6, 10 and 9 s. Without looping, cursor stays where
            // the file runs out, and the volume commands below use that as the end.
            while (clip.loop && clip.end - 0.01 > cursor) {
                const double P = std::min(clip.end - cursor, A);
                if (P <= 0.01) break;
                lane->inserts.push_back({clip.path, mediaTime(cursor), 0, mediaTime(P)});
                cursor += P;
            }
        }

        // A clip may start up to 1 ms before the lane's previous content ends;
        // its first command must not come before that content's closing
        // "volume 0", or the whole clip would play muted.
        const double first = std::max(clip.start, lane->end);
        VolumeAutomation& vol = lane->volume;
        const float v = clip.volume;
        // An envelope of two or more points replaces the clip's volume, fades and ducking
        // altogether.
        if (clip.env.size() >= 2) {
            vol.set(mediaTime(first), clip.env.front().second);
            for (size_t k = 1; k < clip.env.size(); ++k) {
                const double a = clip.start + clip.env[k - 1].first;
                const double b = std::min(clip.start + clip.env[k].first, cursor);
                if (b > a) vol.ramp(clip.env[k - 1].second, clip.env[k].second, mediaTime(std::max(a, first)), mediaTime(b - a));
            }
        } else {
            if (clip.fadeIn > 0)
                vol.ramp(0.f, v, mediaTime(first), mediaTime(clip.fadeIn));
            else
                vol.set(mediaTime(first), v);
            if (clip.duck && !spoken.empty()) {
                const float w = 0.3f * v;
                for (const SpeechRange& r : spoken) {
                    // Both 0.15 s ramps must fit between the fades, or they would clash with them;
                    // other speech is not ducked. Music over 0 to 30 with its 0.3 and 1.2 s fades
                    // ducks for speech starting after 0.45 and ending before 28.65. Neighbouring
                    // ramps cannot overlap, as merged ranges are at least 0.4 s apart.
                    if (r.start - 0.15 > clip.start + clip.fadeIn && r.end + 0.15 < cursor - clip.fadeOut) {
                        vol.ramp(v, w, mediaTime(std::max(clip.start, r.start - 0.15)), mediaTime(0.15));
                        vol.ramp(w, v, mediaTime(r.end), mediaTime(0.15));
                    }
                }
            }
            // Counted back from the end of the inserted sound: a 3 s file in a 10 s clip without
            // looping, fading for 1 s, starts its fade at 2.
            if (clip.fadeOut > 0)
                vol.ramp(v, 0.f, mediaTime(std::max(clip.start, cursor - clip.fadeOut)),
                         mediaTime(std::min(cursor - clip.start, clip.fadeOut)));
        }
        // Closes the clip with silence, and lane->end tells later clips when this lane is free.
        vol.set(mediaTime(cursor), 0.f);
        lane->end = cursor;
    }
    return mix;
}

// An absent entry adds no text, so a spec with neither gives "|". Placements, captions and
// duration are not part of the key.
std::string key(const tk::EncodableMap& spec) {
    const tk::EncodableValue* music = spec.find("music");
    const tk::EncodableValue* audio = spec.find("audio");
    return (music ? music->toDebugString() : std::string()) + "|" + (audio ? audio->toDebugString() : std::string());
}

}  // namespace kalvio::AudioBuilder
