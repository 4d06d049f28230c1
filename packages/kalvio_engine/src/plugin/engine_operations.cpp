/*
 * Fills the table of functions behind the engine's channel methods, tying each entry to the class
 * that does the work. Entries whose signatures already fit are assigned directly; the others go
 * through small adapters that turn a result struct into a map with the keys App reads. Nothing
 * runs until an entry is called, and the adapters catch nothing, so an exception reaches the
 * caller.
 */
#include "plugin/engine_operations.h"

#include "analysis/media_analysis.h"
#include "export/exporter.h"
#include "analysis/picture_analysis.h"
#include "analysis/speech_audio.h"
#include "preview/preview_session.h"
#include "stills/stills.h"
#include "transcribe/on_device_transcriber.h"

namespace kalvio {

namespace {

tk::EncodableMap probeMap(const std::string& path) {
    const ProbeResult r = MediaAnalysis::probe(path);
    tk::EncodableMap m{{"durationMs", r.durationMs}, {"width", r.width}, {"height", r.height},
                       {"rotation", r.rotation}, {"hasAudio", r.hasAudio}};
    // A reply carries either audioOnly or fps, never both, so a reader must test for the key
    // first.
    if (r.audioOnly) {
        m.set("audioOnly", true);
    } else {
        // An unknown rate is sent as 0.0 rather than left out.
        m.set("fps", static_cast<double>(r.fps.value_or(0.f)));
    }
    return m;
}

tk::EncodableMap stillClipMap(const std::optional<std::string>& image, uint32_t color, int64_t width,
                              int64_t height, int64_t seconds, const std::string& out) {
    const StillClip c = Stills::make(image, color, width, height, seconds, out);
    return {{"path", c.path}, {"durationMs", c.durationMs}, {"width", c.width}, {"height", c.height}};
}

}  // namespace

EngineOperations EngineOperations::standard() {
    EngineOperations ops;
    ops.probe = probeMap;
    ops.thumbnail = [](const std::string& path, int64_t atMs, int64_t maxSide) {
        return MediaAnalysis::thumbnail(path, atMs, maxSide);
    };
    ops.stillClip = stillClipMap;
    ops.makePreview = [](tk::TextureRegistry& textures) { return std::make_unique<PreviewSession>(textures); };
    ops.makeExporter = [] { return std::make_unique<Exporter>(); };
    ops.loudness = SpeechAudio::loudness;
    ops.scenes = PictureAnalysis::scenes;
    ops.subjectTrack = PictureAnalysis::subjectTrack;
    ops.speechWav = SpeechAudio::speechWav;
    ops.transcribe = [](const std::string& path, const std::optional<std::string>& language,
                        EngineOperations::TranscribeDone done) {
        // The transcriber is a temporary destroyed at the end of this statement, so the callback
        // relies on nothing of it and owns done by move.
        OnDeviceTranscriber().transcribe(path, language, [done = std::move(done)](OnDeviceTranscriber::Outcome o) {
            if (auto* error = std::get_if<std::exception_ptr>(&o)) return done(*error);
            tk::EncodableList words;
            for (const TranscribedWord& w : std::get<std::vector<TranscribedWord>>(o)) {
                words.emplace_back(tk::EncodableMap{{"w", w.w}, {"s", w.s}, {"e", w.e}});
            }
            done(std::move(words));
        });
    };
    return ops;
}

}  // namespace kalvio
