/*
 * Translates a project and a request into the nested map the engine reads. buildExportSpec settles
 * size and frame rate first, then decides who draws the captions, and then adds the segments,
 * background, captions, music, effects and audio through one helper for each kind of entry. Many
 * optional values are left out of the map when they hold their default, so a missing key carries
 * meaning. The preview flag travels down to the segment and audio helpers, where it drops bypassed
 * audio effects.
 */
#include "features/export/domain/export_spec.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "core/media_paths.h"
#include "model/caption_style.h"
#include "model/audio_fx.h"
#include "model/color_grade.h"
#include "model/grade_resolver.h"
#include "features/effects/domain/look_matrices.h"
#include "model/color_matrix.h"
#include "model/look.h"
#include "toolkit/channels/json_values.h"

namespace tessaro {

namespace {

// A gap is filled with footage of the gap source that starts at 2000 ms and lasts at most 290000
// ms, so it ends at 292000 ms or earlier.
constexpr std::int64_t kGapSourceStartMs = 2000;
constexpr std::int64_t kGapSourceMaxMs = 290000;

// Keeps three decimals: 0.33333 becomes 0.333.
double envelopeGain(double v) { return std::round(v * 1000) / 1000; }

// Widened to 64 bits first because a colour with a high alpha does not fit a signed 32-bit
// integer: 0xFF000000 is 4278190080. Unlike specInt, this keeps the wide form for small values
// too.
tk::EncodableValue argbValue(std::uint32_t c) { return tk::EncodableValue(static_cast<std::int64_t>(c)); }

tk::EncodableList matrixList(const ColorMatrix& m) {
    tk::EncodableList out;
    out.reserve(m.size());
    for (double v : m) out.emplace_back(v);
    return out;
}

// Each sample becomes a two-element list of time and value, in the order given.
tk::EncodableList sampleList(const std::vector<std::pair<std::int64_t, double>>& samples) {
    tk::EncodableList out;
    out.reserve(samples.size());
    for (const auto& [t, v] : samples) out.emplace_back(tk::EncodableList{specInt(t), tk::EncodableValue(v)});
    return out;
}

// Tells whether a property is animated at all; callers send a sampled curve just when it is.
bool definesAny(const KeyframeList& keyframes, std::string_view prop) {
    return std::any_of(keyframes.begin(), keyframes.end(), [&](const Keyframe& k) { return k.defines(prop); });
}

// The stored reference as a file path; a library that is not set up leaves it as stored.
std::string resolvedPath(const std::string& stored) { return MediaPaths::resolve(stored).value_or(stored); }

// Describes one segment with its source id and its start and end in ms. Speed, volume, crop,
// grade, transition, fades and audio effects are added just when they change something. `lastKept`
// refers to the list after gaps were filled or dropped, not to the project's timeline.
tk::EncodableMap segmentMap(const Segment& seg, bool lastKept, const std::optional<std::string>& gapSrc,
                            bool preview) {
    tk::EncodableMap m;
    m.set("src", seg.src());
    m.set("s", specInt(toMs(seg.start())));
    m.set("e", specInt(toMs(seg.end())));
    if (seg.speed() != 1.0) m.set("speed", seg.speed());
    if (seg.volume() != 1.0) m.set("volume", seg.volume());
    if (const auto crop = seg.crop()) {
        const double sides[] = {crop->l, crop->t, crop->r, crop->b};
        // One side above 0.0005 is enough to send the crop, and then all four sides go out. A crop
        // of 0.0004 on every side counts as none.
        if (std::any_of(std::begin(sides), std::end(sides), [](double v) { return v > 0.0005; })) {
            m.set("crop", tk::EncodableMap{{"l", json::round4(crop->l)},
                                           {"t", json::round4(crop->t)},
                                           {"r", json::round4(crop->r)},
                                           {"b", json::round4(crop->b)}});
        }
    }
    if (const Json* g = json::find(seg.extra(), "grade")) {
        if (const auto grade = ColorGrade::fromJson(*g)) {
            const Json specForm = grade->toSpec();
            // A grade whose spec form is null gets no key.
            if (!specForm.is_null()) m.set("grade", tk::encodableFromJson(specForm));
        }
    }
    // The last segment has nothing to pass into, so its transition is dropped. Segments that use
    // the gap source send none either, whether they fill a gap or not.
    if (!lastKept && !(gapSrc && seg.src() == *gapSrc)) {
        if (const auto tr = seg.transition()) m.set("tr", tk::EncodableMap{{"k", tr->k}, {"d", specInt(tr->d)}});
    }
    if (const auto in = seg.fadeIn(); in > 0) m.set("fadeIn", specInt(in));
    if (const auto out = seg.fadeOut(); out > 0) m.set("fadeOut", specInt(out));
    if (const Json* afx = json::find(seg.extra(), "afx")) {
        // The bypass flag counts in the preview alone; an export still sends the effects.
        const bool bypassed = preview && json::isTrue(seg.extra(), "afxBypass");
        const auto list = AudioFx::listFrom(*afx);
        if (!list.empty() && !bypassed) m.set("afx", tk::encodableFromJson(AudioFx::listJson(list)));
    }
    return m;
}

// Builds the segment list in two passes. The first fills or drops the gaps, the second turns what
// remains into maps.
tk::EncodableList segmentList(const Project& project, bool preview) {
    std::optional<std::string> gapSrc;
    if (const Json* g = json::find(project.extra(), "gapSrc"); g && g->is_string()) {
        // The stored id is used just when the project still has that source. Otherwise gapSrc
        // stays empty and gaps are skipped below.
        if (project.source(g->get<std::string>())) gapSrc = g->get<std::string>();
    }
    // Collected before mapping because the last segment is known just after gaps are handled: when
    // a trailing gap is dropped, the clip before it becomes the last one.
    std::vector<SegmentPtr> kept;
    for (const SegmentPtr& seg : project.timeline().active()) {
        if (!seg->isGap()) {
            kept.push_back(seg);
        } else if (gapSrc) {
            // A gap of 5000 ms becomes 2000 to 7000 of the gap source; one of 400000 ms is cut to
            // 290000.
            const std::int64_t len = std::min<std::int64_t>(toMs(seg->length()), kGapSourceMaxMs);
            kept.push_back(Segment::make({.src = *gapSrc,
                                          .start = fromMs(kGapSourceStartMs),
                                          .end = fromMs(kGapSourceStartMs + len)}));
        }
    }
    tk::EncodableList out;
    out.reserve(kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        out.emplace_back(segmentMap(*kept[i], i + 1 == kept.size(), gapSrc, preview));
    }
    return out;
}

// Merges two inputs into one map: the look comes from the style, while position, height and scale
// come from the project's caption settings. Optional colours and the font family have no key when
// unset, and a letter spacing of 0 is left out as well.
tk::EncodableMap captionStyleMap(const CaptionStyle& style, const CaptionSettings& settings) {
    tk::EncodableMap m;
    m.set("fontSize", style.fontSize);
    m.set("weight", specInt(style.weight));
    m.set("uppercase", style.uppercase);
    m.set("textColor", argbValue(style.textColor));
    m.set("highlightColor", argbValue(style.highlightColor));
    if (style.highlightBackground) m.set("highlightBackground", argbValue(*style.highlightBackground));
    m.set("strokeColor", argbValue(style.strokeColor));
    m.set("strokeWidth", style.strokeWidth);
    m.set("shadow", style.shadow);
    m.set("animation", json::enumToName(style.animation, kCaptionAnimationNames));
    m.set("appear", json::enumToName(style.appear, kCaptionAppearNames));
    if (style.fontFamily) m.set("fontFamily", *style.fontFamily);
    if (style.letterSpacing != 0) m.set("letterSpacing", style.letterSpacing);
    if (style.keywordColor) m.set("keywordColor", argbValue(*style.keywordColor));
    if (style.background) m.set("background", argbValue(*style.background));
    if (style.glow) m.set("glow", argbValue(*style.glow));
    if (style.gradient) {
        tk::EncodableList colors;
        for (Argb c : *style.gradient) colors.push_back(argbValue(c));
        m.set("gradient", std::move(colors));
    }
    m.set("position", json::enumToName(settings.position, kCaptionPositionNames));
    m.set("y", settings.centerY());
    m.set("scale", settings.scale);
    return m;
}

// The lines and the style are sent even when `burn` is false, so the map holds the full captions
// in either case. `burn` has to be settled by the caller, which knows whether the overlay draws
// them.
tk::EncodableMap captionsMap(const Project& project, bool burn) {
    const CaptionSettings& settings = project.settings().captions();
    // The effective style depends on the project's brand as well as on the caption settings.
    const CaptionStylePtr style = settings.effectiveStyle(project.brand());
    tk::EncodableList lines;
    for (const CaptionLine& line : settings.blocks(project.captions())) {
        const std::vector<bool> keywords = captionKeywordFlags(line, *style);
        tk::EncodableMap lm;
        lm.set("src", line.sourceId());
        if (!line.rowBreaks().empty()) {
            tk::EncodableList rows;
            for (std::size_t r : line.rowBreaks()) rows.push_back(specInt(static_cast<std::int64_t>(r)));
            lm.set("rows", std::move(rows));
        }
        // "until" is sent just for a line with a hold end; other lines carry their word times
        // alone.
        if (line.holdEnd()) lm.set("until", specInt(toMs(line.shownEnd())));
        tk::EncodableList words;
        words.reserve(line.words().size());
        for (std::size_t i = 0; i < line.words().size(); ++i) {
            const CaptionWord& w = *line.words()[i];
            tk::EncodableMap wm;
            wm.set("t", w.text);
            wm.set("s", specInt(toMs(w.start)));
            wm.set("e", specInt(toMs(w.end)));
            // The index check allows a flag list shorter than the word list; words past its end
            // count as plain.
            if (i < keywords.size() && keywords[i]) wm.set("k", true);
            if (w.color) wm.set("c", argbValue(*w.color));
            // Size 1.0 is the default and is left out, like a missing word colour.
            if (w.size != 1.0) wm.set("z", w.size);
            words.emplace_back(std::move(wm));
        }
        lm.set("words", std::move(words));
        lines.emplace_back(std::move(lm));
    }
    tk::EncodableMap m;
    // "enabled" is about the project: captions are switched on and there is at least one. It can
    // be true while "burn" is false.
    m.set("enabled", settings.enabled && !project.captions().empty());
    m.set("burn", burn);
    m.set("lines", std::move(lines));
    m.set("style", captionStyleMap(*style, settings));
    return m;
}

// Writes an effect layer with its own parameters, plus a ready colour matrix under "m" for the
// effects that have one.
tk::EncodableMap effectMap(const EffectLayer& layer) {
    tk::EncodableMap m;
    m.set("id", layer.effect());
    m.set("s", specInt(layer.start()));
    m.set("e", specInt(layer.end()));
    m.set("intensity", layer.intensity());
    // Parameters that are not an object are replaced by an empty one, so the map access on the
    // next line has a map to refer to.
    tk::EncodableValue params = tk::encodableFromJson(layer.params().is_object() ? layer.params() : Json::object());
    auto& pm = params.get<tk::EncodableMap>();
    // "adjust" computes its matrix from the layer's settings; other effects get one just when
    // lookMatrix knows their id. `pm` points into `params`, so the matrix has to be added before
    // `params` is moved into the result.
    if (layer.effect() == "adjust") {
        const Json* adjust = json::find(layer.params(), "adjust");
        pm.set("m", matrixList(adjustMatrix(ColorAdjust::fromJson(adjust ? *adjust : Json()))));
    } else if (const auto look = lookMatrix(layer.effect())) {
        pm.set("m", matrixList(*look));
    }
    m.set("params", std::move(params));
    // The curve is sampled over the layer's length, end minus start, and is sent beside the plain
    // intensity.
    if (definesAny(layer.keyframes(), "intensity")) {
        m.set("ikf", sampleList(sampleProp(layer.keyframes(), "intensity", layer.end() - layer.start(),
                                           layer.intensity())));
    }
    return m;
}

// The layer must have a path, since it is dereferenced without a check; buildExportSpec passes in
// just the layers that have one.
tk::EncodableMap audioMap(const AudioLayer& layer, bool preview) {
    tk::EncodableMap m;
    m.set("path", resolvedPath(*layer.path()));
    m.set("s", specInt(layer.start()));
    m.set("e", specInt(layer.end()));
    m.set("trim", specInt(layer.trimStart()));
    m.set("volume", layer.volume());
    m.set("fadeIn", specInt(layer.fadeIn()));
    m.set("fadeOut", specInt(layer.fadeOut()));
    m.set("loop", layer.loop());
    // The envelope already includes the volume and the fades, which are also sent under their own
    // keys. Applying both would fade the sound twice.
    if (definesAny(layer.keyframes(), "volume")) m.set("env", sampleList(audioEnvelope(layer)));
    m.set("duck", layer.duck());
    const bool bypassed = preview && json::isTrue(layer.extra(), "afxBypass");
    if (!layer.afx().empty() && !bypassed) m.set("afx", tk::encodableFromJson(AudioFx::listJson(layer.afx())));
    return m;
}

}  // namespace

// Samples the volume over the layer, then multiplies each sample by its fades. With volume 0.8,
// length 10000, fade-in 1000 and fade-out 2000, the gain is 0.4 at 500 ms, 0.4 at 9000 ms and 0 at
// 10000 ms. Where the two fades overlap, their factors multiply.
std::vector<std::pair<std::int64_t, double>> audioEnvelope(const AudioLayer& layer) {
    const std::int64_t length = layer.end() - layer.start();
    const auto fadeIn = static_cast<double>(layer.fadeIn());
    const auto fadeOut = static_cast<double>(layer.fadeOut());
    const auto len = static_cast<double>(length);
    auto samples = sampleProp(layer.keyframes(), "volume", length, layer.volume());
    for (auto& [t, v] : samples) {
        const auto ms = static_cast<double>(t);
        // The test for a positive fade comes first, so a fade of 0 cannot cause a division by
        // zero.
        double g = fadeIn > 0 && ms < fadeIn ? ms / fadeIn : 1.0;
        if (fadeOut > 0 && ms > len - fadeOut) g *= std::clamp((len - ms) / fadeOut, 0.0, 1.0);
        v = envelopeGain(v * g);
    }
    return samples;
}

// With options, size and rate come from them and fall back to the project where a field is empty.
// Without options, the project's ratio and rate are used, and `quality` gives the short side;
// `quality` has no other use here.
tk::EncodableMap buildExportSpec(const Project& project, ExportQuality quality, const ExportSpecRequest& request) {
    const EditSettings& settings = project.settings();
    // Points into the request, which outlives this call.
    const ExportOptions* options = request.options ? &*request.options : nullptr;
    const LayerList layers = project.renderLayers();

    tk::EncodableMap spec;
    // Size and rate.
    std::int64_t width = 0;
    std::int64_t height = 0;
    if (options) {
        const ExportSize size = options->sizeFor(options->ratio.value_or(settings.ratio()));
        width = size.width;
        height = size.height;
    } else {
        std::tie(width, height) = settings.pixelSize(qualityShortSide(quality));
    }
    spec.set("width", specInt(width));
    spec.set("height", specInt(height));
    if (options) {
        // Options hold whole frame rates and go out as integers, while the project's own rate
        // below is a double and may have a fraction. Both are held within 1 to 240.
        spec.set("fps", specInt(std::clamp<std::int64_t>(options->fps.value_or(settings.fps()), 1, 240)));
    } else {
        spec.set("fps", std::clamp(settings.frameRate(), 1.0, 240.0));
    }
    // A project in "sdr" sends no colour space, and one without transparency sends no "alpha".
    if (const std::string space = settings.colorSpace(); space != "sdr") spec.set("colorSpace", space);
    if (settings.transparent()) spec.set("alpha", true);
    if (options) spec.set("output", options->toSpec());

    // Captions and overlays.
    const CaptionSettings& captionSettings = settings.captions();
    // A choice made in the options beats the project's caption switch, in both directions.
    const bool burnWanted = options && options->burnCaptions ? *options->burnCaptions : captionSettings.enabled;
    const bool burn = burnWanted && !project.captions().empty();
    // Text and image layers are not listed in the spec below; visible ones show up there just
    // through the overlay flag.
    const bool hasOverlayLayers = std::any_of(layers.begin(), layers.end(), [](const LayerPtr& l) {
        return (l->kind() == LayerKind::text || l->kind() == LayerKind::image) && !l->hidden();
    });
    // The overlay needs a caller that can draw it and something to draw: a visible text or image
    // layer, or captions to burn.
    const bool overlay = request.overlay && (hasOverlayLayers || burn);
    const bool captionsOverlay = overlay && burn;

    tk::EncodableMap sources;
    // Segments name their source by id, and this table gives the path for each id.
    for (const MediaSourcePtr& s : project.sources()) sources.set(s->id, s->path);
    spec.set("sources", std::move(sources));
    spec.set("segments", segmentList(project, request.preview));

    if (const auto grade = mainTrackGrade(project.extra())) {
        const Json specForm = grade->toSpec();
        if (!specForm.is_null()) spec.set("grade", tk::encodableFromJson(specForm));
    }
    const ReframeSettings& reframe = settings.reframe();
    spec.set("reframe", tk::EncodableMap{{"tracking", reframe.tracking},
                                         {"smoothing", reframe.smoothing},
                                         {"manualOffset", reframe.manualOffset}});
    tk::EncodableMap tracks;
    for (const auto& [src, values] : project.subjectTracks()) {
        tk::EncodableList list;
        list.reserve(values.size());
        for (double v : values) list.emplace_back(v);
        tracks.set(src, std::move(list));
    }
    spec.set("tracks", std::move(tracks));
    spec.set("trackStepMs", specInt(200));

    const BackgroundSettings& bg = settings.background();
    tk::EncodableMap background;
    background.set("kind", json::enumToName(bg.kind, kBackgroundKindNames));
    background.set("color", argbValue(bg.color));
    background.set("blur", bg.blur);
    // A path that is still stored while another background kind is chosen is not sent.
    if (bg.kind == BackgroundKind::image && bg.mediaPath) background.set("image", *bg.mediaPath);
    spec.set("background", std::move(background));
    spec.set("jumpCuts", settings.cut().jumpCuts);
    spec.set("captionsOverlay", captionsOverlay);
    // Captions are drawn in one place. If the overlay draws them, "burn" is false here and
    // "captionsOverlay" is true; without an overlay, "burn" carries the wish itself. Sending both
    // as true would ask for the captions twice.
    spec.set("captions", captionsMap(project, burn && !captionsOverlay));

    const MusicSettings& music = settings.music();
    // Without a track there is no "music" key at all.
    if (music.trackPath) {
        spec.set("music", tk::EncodableMap{{"path", resolvedPath(*music.trackPath)},
                                           {"volume", music.volume},
                                           {"ducking", music.ducking}});
    }

    tk::EncodableList effects;
    tk::EncodableList audio;
    // Sorts the visible layers into two lists and keeps their order within each. Audio layers
    // without a path are skipped, which audioMap relies on.
    for (const LayerPtr& l : layers) {
        if (l->hidden()) continue;
        if (const EffectLayer* e = l->asEffect()) {
            effects.emplace_back(effectMap(*e));
        } else if (const AudioLayer* a = l->asAudio(); a && a->path()) {
            audio.emplace_back(audioMap(*a, request.preview));
        }
    }
    spec.set("effects", std::move(effects));
    spec.set("audio", std::move(audio));
    spec.set("overlay", overlay);
    return spec;
}

}  // namespace tessaro
