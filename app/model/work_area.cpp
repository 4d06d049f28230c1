/*
 * Reads and writes the composition length, work area, loop flag and markers as keys of the
 * settings' extra map, and builds the shortened project for export. Missing or unusable stored
 * values read as absent, and the writers drop a key when its value is the default. For export, the
 * length and the stored pair are resolved and clamped first; the range then goes to clippedTo
 * unless it already equals the content. The cut handles the track in microseconds, layers and
 * music in milliseconds, and returns a new project, leaving its input as it was.
 */
#include "model/work_area.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tessaro {

namespace {

// Numbers far beyond any composition length read as unusable instead of
// failing the rounding.
std::optional<std::int64_t> roundedMs(const Json* v) {
    if (!v || !json::isNumber(*v)) return std::nullopt;
    if (json::isInteger(*v)) return v->get<std::int64_t>();
    const double d = v->get<double>();
    // Written as a negated comparison so that NaN, which compares false with everything, is
    // rejected too.
    if (!(std::abs(d) < 9e15)) return std::nullopt;
    return json::roundHalfAway(d);
}

}  // namespace

// ---- settings ---------------------------------------------------------------

std::vector<std::int64_t> WorkAreaSettings::markers(const EditSettings& s) {
    std::vector<std::int64_t> out;
    const Json* list = json::tolerantList(s.extra(), "markers");
    if (!list) return out;
    for (const Json& v : *list) {
        // The sign is tested before rounding, so -0.4 is dropped instead of becoming a marker at
        // 0.
        if (!json::isNumber(v) || v.get<double>() < 0) continue;
        if (const auto ms = roundedMs(&v)) out.push_back(*ms);
    }
    std::sort(out.begin(), out.end());
    return out;
}

bool WorkAreaSettings::loopWorkArea(const EditSettings& s) { return json::isTrue(s.extra(), "loopWa"); }

std::optional<std::int64_t> WorkAreaSettings::compositionMs(const EditSettings& s) {
    const auto ms = roundedMs(json::find(s.extra(), "dur"));
    // A stored length below the minimum counts as not set, which makes the length automatic again;
    // it is not raised to 100.
    if (ms && *ms >= kMinWorkAreaMs) return ms;
    return std::nullopt;
}

std::optional<RawWorkArea> WorkAreaSettings::workAreaRaw(const EditSettings& s) {
    const Json* wa = json::tolerantObject(s.extra(), "wa");
    if (!wa) return std::nullopt;
    const std::int64_t in = roundedMs(json::find(*wa, "in")).value_or(0);
    const auto out = roundedMs(json::find(*wa, "out"));
    // A start of 0 or less without an end says nothing, so it reads as no work area. With an end,
    // a negative start becomes 0.
    if (in > 0 || out) return RawWorkArea{std::max<std::int64_t>(in, 0), out};
    return std::nullopt;
}

EditSettings WorkAreaSettings::withMarkers(const EditSettings& s, std::vector<std::int64_t> markers) {
    // std::unique removes only adjacent repeats, so the sort has to come first.
    std::sort(markers.begin(), markers.end());
    markers.erase(std::unique(markers.begin(), markers.end()), markers.end());
    if (markers.empty()) return s.withExtraKey("markers", Json());
    return s.withExtraKey("markers", Json(markers));
}

EditSettings WorkAreaSettings::withLoopWorkArea(const EditSettings& s, bool on) {
    return s.withExtraKey("loopWa", on ? Json(true) : Json());
}

EditSettings WorkAreaSettings::withCompositionMs(const EditSettings& s, std::optional<std::int64_t> ms) {
    if (!ms) return s.withExtraKey("dur", Json());
    return s.withExtraKey("dur", Json(std::max(*ms, kMinWorkAreaMs)));
}

EditSettings WorkAreaSettings::withWorkArea(const EditSettings& s, std::int64_t in, std::int64_t out,
                                            std::int64_t compositionMs) {
    const WorkArea w = clampWorkArea(in, out, compositionMs);
    if (w.in == 0 && w.out >= compositionMs) return s.withExtraKey("wa", Json());
    Json wa = Json::object({{"in", w.in}});
    // The end is stored only when it falls short of the composition, so an area reaching the end
    // follows later length changes: 2000..10000 of 10000 is stored as in = 2000 and reads as
    // 2000..12000 once the composition is 12000.
    if (w.out < compositionMs) wa["out"] = w.out;
    return s.withExtraKey("wa", wa);
}

WorkArea clampWorkArea(std::int64_t in, std::int64_t out, std::int64_t compositionMs) {
    // Raising the total to the minimum keeps both clamp ranges below valid, since std::clamp needs
    // low <= high.
    const std::int64_t total = std::max(compositionMs, kMinWorkAreaMs);
    in = std::clamp<std::int64_t>(in, 0, total - kMinWorkAreaMs);
    out = std::clamp<std::int64_t>(out, kMinWorkAreaMs, total);
    // `in` is at most total - 100 here, so pushing `out` cannot pass the total. With a total of
    // 10000, 9950..9960 becomes 9900..10000; a reversed 5000..3000 becomes 5000..5100.
    if (out - in < kMinWorkAreaMs) out = in + kMinWorkAreaMs;
    return {in, out};
}

// ---- project ----------------------------------------------------------------

std::int64_t ProjectWorkArea::contentMs(const Project& p) {
    const std::int64_t track = toMs(p.timeline().duration());
    // Layers count only when the track has no length; one that runs past a non-empty track does
    // not extend the content.
    if (track != 0) return track;
    std::int64_t end = 0;
    for (const auto& l : p.layers()) end = std::max(end, l->end());
    return end;
}

std::int64_t ProjectWorkArea::compositionMs(const Project& p) {
    if (const auto fixed = WorkAreaSettings::compositionMs(p.settings())) return *fixed;
    return contentMs(p);
}

bool ProjectWorkArea::fixedComposition(const Project& p) {
    return WorkAreaSettings::compositionMs(p.settings()).has_value();
}

WorkArea ProjectWorkArea::workArea(const Project& p) {
    const std::int64_t c = compositionMs(p);
    // An empty composition must return before the clamp, which would give it 100 ms.
    if (c < 1) return {0, 0};
    const auto raw = WorkAreaSettings::workAreaRaw(p.settings());
    if (!raw) return {0, c};
    return clampWorkArea(raw->in, raw->out.value_or(c), c);
}

bool ProjectWorkArea::hasWorkArea(const Project& p) {
    const WorkArea w = workArea(p);
    // `>=` because the clamp can return an end of 100 for a composition shorter than that.
    return !(w.in == 0 && w.out >= compositionMs(p));
}

ProjectPtr ProjectWorkArea::forExport(const ProjectPtr& p) {
    if (compositionMs(*p) < 1) return p;
    const WorkArea w = workArea(*p);
    // The end is compared with the content, not the composition: a fixed length of 10000 over 8000
    // of content still needs padding, even with no work area set.
    if (w.in == 0 && w.out == contentMs(*p)) return p;
    return clippedTo(p, w.in, w.out);
}

ProjectPtr ProjectWorkArea::clippedTo(const ProjectPtr& p, std::int64_t in, std::int64_t out) {
    // ---- main track ----
    const Micros I = fromMs(in), O = fromMs(out);
    const auto& all = p->timeline().segments();
    std::int64_t lastEnabled = -1;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i]->enabled()) lastEnabled = std::int64_t(i);
    }
    std::vector<SegmentPtr> kept;
    Micros pos = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const SegmentPtr& s = all[i];
        if (!s->enabled()) continue;
        const Micros n = s->outLength();
        const Micros p0 = pos;
        // The position advances before the skip below, so segments outside the range still push
        // later ones along. Disabled segments take no output time and are not carried over.
        pos += n;
        if (n <= 0 || p0 + n <= I || p0 >= O) continue;
        const bool headCut = p0 < I;
        const bool tailCut = O < p0 + n;
        const Micros k = headCut ? I - p0 : 0;
        const Micros q = tailCut ? O - p0 : n;
        // Output offsets become source offsets by multiplying with the speed. A segment from
        // source 10 s at speed 2, placed at 3 s and cut to 4..6 s, has k = 1 s and q = 3 s and
        // keeps source 12..16 s.
        const Micros newStart = s->start() + roundMicros(double(k) * s->speed());
        // The cap keeps rounding from reaching past the original source end.
        const Micros newEnd = std::min(s->start() + roundMicros(double(q) * s->speed()), s->end());
        SegmentPtr c = Segment::make({.src = s->src(),
                                      .start = newStart,
                                      .end = newEnd,
                                      .enabled = true,
                                      .reason = s->reason(),
                                      .speed = s->speed(),
                                      .volume = s->volume(),
                                      .extra = s->extra()});
        // A fade belongs to the original edge, so it goes when that edge is cut away.
        if (headCut && s->fadeIn() > 0) c = c->withExtraKey("fadeIn", Json());
        if (tailCut && s->fadeOut() > 0) c = c->withExtraKey("fadeOut", Json());
        if ((tailCut || std::int64_t(i) == lastEnabled) && c->transition()) c = c->withTransition(std::nullopt);
        kept.push_back(std::move(c));
    }
    // The enabled length of the original track decides whether the range
    // runs past the content and needs padding.
    const std::int64_t c = toMs(p->timeline().duration());
    // Padding starts at the later of the range start and the content end: with content 8000 and
    // out 10000, in = 2000 adds 2000 ms and in = 9000 adds 1000 ms. A track without length stays
    // empty.
    if (c > 0 && c < out) kept.push_back(Segment::gap(fromMs(out - std::max(in, c))));

    // ---- layers ----
    LayerList layers;
    for (const LayerPtr& l : p->layers()) {
        const std::int64_t s = l->start(), e = l->end();
        if (in >= e || s >= out) continue;
        const std::int64_t newEnd = std::min(e, out) - in;
        if (l->kind() == LayerKind::effect) {
            const LayerPtr t = s < in ? trimLayerHead(l, in) : l;
            // withTiming takes the end first, then the start.
            layers.push_back(t->withTiming(newEnd, t->start() - in));
        } else if (l->kind() == LayerKind::audio) {
            LayerPtr t = l;
            if (s < in) {
                t = trimLayerHead(l, in);
                if (t->asAudio()->fadeIn() > 0) t = t->asAudio()->copyWith({.fadeIn = 0});
            }
            const AudioLayer* a = t->asAudio();
            // A cut tail shortens the fade-out to at most 200 ms: 1200 becomes 200, 150 stays, and
            // 0 adds none.
            if (out < e && a->fadeOut() > 0) t = a->copyWith({.fadeOut = std::min<std::int64_t>(a->fadeOut(), 200)});
            layers.push_back(t->withTiming(newEnd, t->start() - in));
        } else {
            // Other kinds are not head-trimmed. They get a negative start instead, which leaves
            // their keyframes, counted from the layer start, in place: 1000..6000 cut to
            // 3000..5000 becomes -2000..2000.
            layers.push_back(l->withTiming(newEnd, s - in));
        }
    }

    // ---- music and settings ----
    EditSettings settings = p->settings();
    const MusicSettings& music = settings.music();
    // The music track becomes a looping audio layer whose trim starts at `in`, so the range opens
    // at the matching point of the music. The track is then cleared from the settings so it is not
    // present twice.
    if (music.trackPath) {
        Layer::Common common{.id = "_wa_music", .start = 0, .end = out - in, .z = 0};
        AudioLayer::Fields f{.asset = music.asset,
                             .path = music.trackPath,
                             .name = music.name,
                             .role = "music",
                             .volume = music.volume,
                             .duck = music.ducking,
                             .loop = true,
                             .fadeIn = in == 0 ? 300 : 0,
                             .fadeOut = 1200,
                             .trimStart = in};
        layers.push_back(AudioLayer::make(std::move(common), std::move(f)));
        settings = settings.copyWith({.music = music.copyWith({.clearTrack = true})});
    }
    Json extra = settings.extra();
    // These keys are already applied to the result; left in, they would describe a range on the
    // old time axis.
    for (const char* key : {"wa", "dur", "loopWa"}) extra.erase(key);
    settings = settings.withExtraMap(std::move(extra));

    return p->copyWith({.layers = std::move(layers), .settings = std::move(settings), .timeline = Timeline(std::move(kept))});
}

// ---- layer head trim ------------------------------------------------------

LayerPtr trimLayerHead(const LayerPtr& layer, std::int64_t at) {
    const std::int64_t cut = at - layer->start();
    LayerPtr out = layer->withTiming(layer->end(), at);
    if (cut > 0 && !layer->keyframes().empty()) {
        KeyframeList kept;
        std::optional<Keyframe> remembered;
        for (const Keyframe& k : layer->keyframes()) {
            Keyframe c = k;
            if (k.t - cut >= 0) {
                c.t = k.t - cut;
                kept.push_back(std::move(c));
            } else {
                c.t = 0;
                remembered = std::move(c);
            }
        }
        // The last keyframe before the cut supplies the opening value unless one already sits at
        // 0. With a cut of 2000, keyframes at 500, 1500 and 4000 become 0 (from 1500) and 2000.
        // This relies on the list being in ascending time order.
        if (remembered && (kept.empty() || kept.front().t > 0)) kept.insert(kept.begin(), *remembered);
        out = out->withKeyframes(std::move(kept));
    }
    if (const AudioLayer* a = out->asAudio()) {
        // `cut` is negative when `at` lies before the layer start; the trim then moves back, but
        // not below 0.
        out = a->copyWith({.trimStart = std::max<std::int64_t>(0, a->trimStart() + cut)});
    }
    return out;
}

}  // namespace tessaro
