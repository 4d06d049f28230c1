/*
 * Parses the export spec into a list of usable clips, then lays them out in two passes over that
 * list. Before the passes, the half-width of the transition at each cut is worked out once and
 * shared by both, which is what makes the media spans cover the windows the instructions draw. The
 * first pass places video spans, audio spans and placements along a running cursor; the second
 * needs all placements finished, since a transition refers to the next clip's. Lookups of tracks
 * and spans by id or time serve the readers of the result.
 */
#include "composition/composition_builder.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "media/engine_error.h"
#include "media/media_source.h"

namespace kalvio {

const TrackSpan* CompositionTrack::spanAt(double t) const {
    // The last span starting at or before t that still covers it; a time on a
    // boundary belongs to the span that starts there.
    auto it = std::upper_bound(spans.begin(), spans.end(), t,
                               [](double v, const TrackSpan& s) { return v < s.start; });
    if (it == spans.begin()) return nullptr;
    --it;
    // Spans are half-open, except that the last one also owns its end, with a little slack for
    // rounding. A time inside a gap finds the earlier span here and fails this test.
    if (t < it->end || (&*it == &spans.back() && t <= it->end + 1e-9)) return &*it;
    return nullptr;
}

const CompositionTrack* Composition::track(int id) const {
    for (const auto& t : video)
        if (t.id == id) return &t;
    return nullptr;
}

namespace {

// Source length used for a held frame, and the shortest shortfall in output seconds that is worth
// a span of its own.
constexpr double kFrameHold = 1.0 / 30;
constexpr double kTick = 1.0 / 600;

struct SourceInfo {
    bool hasVideo = false;
    bool hasAudio = false;
    double videoStart = 0, videoEnd = 0;
    Orientation orientation = Orientation::up;
};

// Opens the source just long enough to read what the layout needs. The defaults describe a source
// without video, so each early return makes build() skip its segments.
SourceInfo inspect(const std::string& path) {
    SourceInfo info;
    std::unique_ptr<MediaSource> src;
    try {
        src = MediaSource::open(path);
    } catch (const MediaError&) {
        return info;  // unreadable sources are skipped like ones without video
    }
    info.hasAudio = src->hasAudio();
    if (!src->hasVideo()) return info;
    info.hasVideo = true;
    const AVStream* st = src->format()->streams[src->videoStream()];
    info.videoStart = 0;
    // The video stream's own duration is preferred, as the container's can run longer when the
    // audio does. A stream without a start time counts from 0.
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0) {
        const int64_t s = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
        info.videoStart = std::max(0.0, src->seconds(src->videoStream(), s));
        info.videoEnd = src->seconds(src->videoStream(), s + st->duration);
    } else {
        info.videoEnd = src->duration();
    }
    // Turns degrees into the EXIF-style orientation; other angles stay upright.
    switch (src->orientedSize().rotation) {
        case 90: info.orientation = Orientation::right; break;
        case 180: info.orientation = Orientation::down; break;
        case 270: info.orientation = Orientation::left; break;
        default: break;
    }
    return info;
}

const tk::EncodableValue* field(const tk::EncodableMap& m, const char* key) { return m.find(key); }

double number(const tk::EncodableMap& m, const char* key, double fallback) {
    const tk::EncodableValue* v = m.find(key);
    return v && v->isNumber() ? v->asDouble() : fallback;
}

int64_t integer(const tk::EncodableMap& m, const char* key, int64_t fallback) {
    const tk::EncodableValue* v = m.find(key);
    return v && v->isNumber() ? v->asInt() : fallback;
}

// A segment that passed the checks, with its values already clamped. The transition holds its kind
// and its full length in milliseconds, and belongs to the cut after this clip.
struct Clip {
    std::string src;
    SourceInfo info;
    double start = 0, end = 0;  // source range
    double speed = 1;
    double outDur = 0;
    int index = 0;
    float volume = 1;
    std::optional<std::pair<std::string, double>> transition;
    std::optional<Crop> crop;
    double fadeIn = 0, fadeOut = 0;
    std::vector<AudioFxSpec> afx;
    std::string path;
};

// Speeds this close to 1 count as normal, so durations are taken over without a division.
bool scaled(double speed) { return std::abs(speed - 1) > 0.001; }

}  // namespace

// The 0.02 s margin leaves a clip with transitions at both ends at least 0.04 s to itself. It also
// keeps spans on one track apart, since the two neighbours of a clip share a track and both reach
// into it. Rounding down to 1/600 s never widens the window: 333 ms between long clips gives
// 0.1665, then 99/600 = 0.165.
double CompositionBuilder::overlap(double ms, double outgoing, double incoming) {
    const double h = std::min({ms / 2000.0, outgoing * 0.5 - 0.02, incoming * 0.5 - 0.02});
    return h >= 0.05 ? std::floor(h * 600) / 600 : 0.0;
}

CompositionBuilder::Built CompositionBuilder::build(const tk::EncodableMap& spec, std::shared_ptr<RendererBox> box) {
    // Whole-value type checks: one wrong element voids the map or the list.
    std::map<std::string, std::string> sources;
    if (const auto* v = field(spec, "sources"); v && v->isMap()) {
        bool ok = true;
        std::map<std::string, std::string> m;
        for (const auto& [k, val] : v->asMap()) {
            if (!k.isString() || !val.isString()) {
                ok = false;
                break;
            }
            m.emplace(k.get<std::string>(), val.get<std::string>());
        }
        if (ok) sources = std::move(m);
    }
    std::vector<tk::EncodableMap> segments;
    if (const auto* v = field(spec, "segments")) {
        if (auto list = v->asListOf<tk::EncodableMap>()) segments = std::move(*list);
    }

    // Keyed by source id, so a source used by many segments is inspected once, even when it turns
    // out to be unusable.
    std::map<std::string, SourceInfo> infos;
    std::vector<Clip> clips;
    for (size_t i = 0; i < segments.size(); ++i) {
        const tk::EncodableMap& s = segments[i];
        const auto* srcV = s.find("src");
        if (!srcV || !srcV->isString()) continue;
        auto srcIt = sources.find(srcV->get<std::string>());
        if (srcIt == sources.end()) continue;
        auto infoIt = infos.find(srcIt->first);
        if (infoIt == infos.end()) infoIt = infos.emplace(srcIt->first, inspect(srcIt->second)).first;
        const SourceInfo& info = infoIt->second;
        if (!info.hasVideo) continue;
        Clip c;
        c.src = srcIt->first;
        c.path = srcIt->second;
        c.info = info;
        // The position in the spec, not among the kept clips, so it still identifies the segment
        // after others were skipped.
        c.index = static_cast<int>(i);
        c.start = static_cast<double>(integer(s, "s", 0)) / 1000.0;
        c.end = std::min(static_cast<double>(integer(s, "e", 0)) / 1000.0, info.videoEnd);
        // Also drops a segment that starts at or past the end of its video, because the out point
        // was cut back to that end.
        if (!(c.end - c.start > 0)) continue;
        // The lower bound keeps the divisions by speed below away from zero.
        c.speed = std::max(std::min(number(s, "speed", 1), 10.0), 0.1);
        c.outDur = scaled(c.speed) ? (c.end - c.start) / c.speed : c.end - c.start;
        if (const auto* tr = s.find("tr"); tr && tr->isMap()) {
            const auto* k = tr->find("k");
            if (k && k->isString()) c.transition = std::make_pair(k->get<std::string>(), number(tr->asMap(), "d", 600));
        }
        if (const auto* cr = s.find("crop"); cr && cr->isMap()) {
            auto side = [&](const char* key) { return std::max(std::min(number(cr->asMap(), key, 0), 0.98), 0.0); };
            Crop crop{side("l"), side("t"), side("r"), side("b")};
            // A crop that would leave 2% or less of a side is dropped whole, not reduced: l = 0.6
            // with r = 0.5 shows the full picture. An all-zero crop is left unset.
            if (crop.l + crop.r < 0.98 && crop.t + crop.b < 0.98 &&
                (crop.l > 0 || crop.t > 0 || crop.r > 0 || crop.b > 0))
                c.crop = crop;
        }
        const double vol = number(s, "volume", 1);
        c.volume = static_cast<float>(vol < 2 ? std::max(vol, 0.0) : 2.0);
        c.fadeIn = std::max(number(s, "fadeIn", 0) / 1000.0, 0.0);
        c.fadeOut = std::max(number(s, "fadeOut", 0) / 1000.0, 0.0);
        c.afx = AudioFxSpec::parse(s.find("afx") ? *s.find("afx") : tk::EncodableValue::null());
        clips.push_back(std::move(c));
    }
    if (clips.empty()) throw EngineError::readerFailed("empty timeline");

    // Overlap at each cut; the cut after the last clip has none.
    std::vector<double> cut(clips.size(), 0.0);
    // Neighbours are kept clips: if the segment between two was skipped, the first one's
    // transition now leads into the other. A transition on the last clip has no effect.
    for (size_t i = 0; i + 1 < clips.size(); ++i) {
        if (clips[i].transition)
            cut[i] = overlap(clips[i].transition->second, clips[i].outDur, clips[i + 1].outDur);
    }

    Built built;
    Composition& comp = built.composition;
    comp.video.push_back({1, {}});
    // Clip starts without transition handles, kept for the second pass.
    std::vector<double> nominal(clips.size());
    double cursor = 0;
    for (size_t k = 0; k < clips.size(); ++k) {
        const Clip& c = clips[k];
        const bool onB = k % 2 == 1;
        if (onB && comp.video.size() < 2) comp.video.push_back({2, {}});
        // Taken after the push above, which may move the tracks and would leave an earlier
        // reference dangling.
        CompositionTrack& track = comp.video[onB ? 1 : 0];
        const double leadIn = k > 0 ? cut[k - 1] : 0.0;
        const double leadOut = cut[k];
        // Handles are measured in source seconds, the leads in output seconds. With a lead of 0.25
        // s at speed 2, 0.5 s of source is wanted; if only 0.2 s lies before the in point, it
        // covers 0.1 s of output and missingIn is 0.15 s.
        const double pre = std::min(std::max(c.start - c.info.videoStart, 0.0), leadIn * c.speed);
        const double post = std::min(std::max(c.info.videoEnd - c.end, 0.0), leadOut * c.speed);
        const double missingIn = leadIn - pre / c.speed;
        const double missingOut = leadOut - post / c.speed;
        const double extStart = c.start - pre, extEnd = c.end + post;
        double at = cursor - leadIn;
        if (missingIn > kTick) {
            // Stretches the first 1/30 s of the range over the missing time, which slows it to a
            // held frame. Moving the position on afterwards lets the in point still land on the
            // cursor.
            track.spans.push_back({at, at + missingIn, c.path, extStart, extStart + std::min(extEnd - extStart, kFrameHold)});
            at += missingIn;
        }
        const double scaledDur = scaled(c.speed) ? (extEnd - extStart) / c.speed : extEnd - extStart;
        track.spans.push_back({at, at + scaledDur, c.path, extStart, extEnd});
        if (missingOut > kTick) {
            // The same hold at the tail, taken from the last 1/30 s but never from before the
            // range begins.
            const double from = std::max(extEnd - kFrameHold, extStart);
            track.spans.push_back({at + scaledDur, at + scaledDur + missingOut, c.path, from, extEnd});
        }
        // Sound gets no handles: it changes at the nominal cut even under a transition, so audio
        // spans cannot overlap.
        if (c.info.hasAudio) comp.audio.push_back({cursor, cursor + c.outDur, c.path, c.start, c.end});

        SegmentPlacement p;
        p.srcId = c.src;
        p.compStart = cursor;
        p.srcStart = c.start;
        p.duration = c.outDur;
        p.orientation = c.info.orientation;
        p.index = c.index;
        p.speed = c.speed;
        p.volume = c.volume;
        p.crop = c.crop;
        p.fadeIn = c.fadeIn;
        p.fadeOut = c.fadeOut;
        p.afx = c.afx;
        p.srcPath = c.path;
        built.placements.push_back(std::move(p));
        nominal[k] = cursor;
        // Advances by the nominal duration alone, so transitions do not shorten the timeline.
        cursor += c.outDur;
    }
    comp.duration = cursor;

    for (size_t k = 0; k < clips.size(); ++k) {
        const double s = nominal[k], d = clips[k].outDur;
        const double leadIn = k > 0 ? cut[k - 1] : 0.0, leadOut = cut[k];
        const int id = k % 2 == 1 ? 2 : 1;
        // What remains between the clip's two windows. A clip at 2 s lasting 3 s, with leads of
        // 0.25 and 0.5, plays alone from 2.25 to 4.5; its transition then runs from 4.5 to 5.5.
        if (s + d - leadOut > s + leadIn) {
            CompositionInstruction solo;
            solo.start = s + leadIn;
            solo.end = s + d - leadOut;
            solo.trackIds = {id};
            solo.seg = built.placements[k];
            solo.box = box;
            built.instructions.push_back(std::move(solo));
        }
        // A positive lead exists only where the clip has a transition, so reading its kind below
        // is valid. The window is centred on the cut, and the next clip's solo part starts exactly
        // where it ends.
        if (leadOut > 0 && k + 1 < clips.size()) {
            CompositionInstruction tr;
            tr.start = s + d - leadOut;
            tr.end = s + d + leadOut;
            tr.trackIds = {id, id == 1 ? 2 : 1};
            tr.seg = built.placements[k];
            tr.seg2 = built.placements[k + 1];
            tr.transition = clips[k].transition->first;
            tr.box = box;
            built.instructions.push_back(std::move(tr));
        }
    }
    return built;
}

}  // namespace kalvio
