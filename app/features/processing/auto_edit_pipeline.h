// The first automatic edit of a freshly imported project: every source
// measured, silences and scene changes cut into a main track, speech
// transcribed into caption words, filler words cut, subjects tracked for
// reframing. One stream of progress events, each carrying the whole project
// after that piece of work; nothing is saved here.
#pragma once

#include "features/captions/data/transcription_service.h"
#include "features/engine/data/media_engine.h"
#include "model/project.h"
#include "toolkit/async/stream.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace tessaro {

enum class PipelineStep { analyze, cut, captions, reframe, done };

// Whether the still file shows nothing: every pixel near black, as a clip that opens on black
// or fades in from it gives at 500 ms. A file that cannot be read counts as showing something.
bool isBlankStill(const std::string& path);

struct PipelineProgress {
    PipelineStep step = PipelineStep::analyze;
    double fraction = 0;  // share of the step done, 0..1
    ProjectPtr project;   // never null
};

class AutoEditPipeline {
public:
    // The application-wide loudness envelopes by source id: written here,
    // read by the editor's cut replanning.
    using LoudnessEnvelopes = std::map<std::string, LoudnessEnvelope>;

    // Holds all three without owning them alone; none may be null except the
    // transcription service (no words then).
    AutoEditPipeline(std::shared_ptr<MediaEngine> engine, TranscriptionServicePtr transcription,
                     std::shared_ptr<LoudnessEnvelopes> loudnessCache);

    // A single-listener stream that starts working when listened to. Engine
    // and service failures are logged per source and the run goes on; once
    // the listener cancels, the run stops at its next event.
    tk::Stream<PipelineProgress> run(ProjectPtr project) const;

    // Told the error text of each source whose transcription failed, for runs started after
    // this call; the run goes on as before.
    void setOnTranscriptionFailure(std::function<void(const std::string&)> fn) {
        onTranscriptionFailure_ = std::move(fn);
    }

private:
    std::function<void(const std::string&)> onTranscriptionFailure_;
    std::shared_ptr<MediaEngine> engine_;
    TranscriptionServicePtr transcription_;
    std::shared_ptr<LoudnessEnvelopes> loudnessCache_;
};

}  // namespace tessaro
