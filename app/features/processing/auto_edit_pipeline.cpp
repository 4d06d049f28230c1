/*
 * Takes a project through analysis, cutting, captions and reframing, and sends a new project
 * snapshot after each source of each step. Listening to the stream from run queues runAutoEdit,
 * which awaits runAutoEditSteps and then drops the start hook. When one source fails within a
 * step, the failure is logged and the step goes on with a fallback or without that result; an
 * error outside those inner blocks goes to the listener and ends the stream. Cancelling only sets
 * a flag in the shared run state, so work on the current source is finished first.
 */
#include "features/processing/auto_edit_pipeline.h"

#include "core/app_log.h"
#include "features/editor/domain/silence_detector.h"
#include "features/captions/domain/caption_refine.h"

#include <QCoro/QCoroTask>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <utility>
#include <vector>

namespace tessaro {

namespace {

// Shared by the hooks and the coroutine of one run, which looks at cancelled when an event is due.
struct PipelineRunState {
    bool started = false;
    bool cancelled = false;
    std::function<void(const std::string&)> onTranscriptionFailure;
};

void pipelineLogFailure(const char* prefix, std::exception_ptr error) {
    AppLog::write(std::string(prefix) + AppLog::describe(error));
}

// Brightest channel a pixel of a black picture reaches once compressed.
constexpr int kBlankLevel = 24;

}  // namespace

// A picture is blank when no channel of any pixel exceeds kBlankLevel: (24, 24, 24) counts as
// blank, (0, 0, 25) does not. A file that cannot be read is not blank, so the caller keeps its
// path.
bool isBlankStill(const std::string& path) {
    QImage image(QString::fromStdString(path));
    if (image.isNull()) return false;
    // In this format each pixel is one 32-bit QRgb, which the cast of the scan line below relies
    // on.
    image = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (std::max({qRed(row[x]), qGreen(row[x]), qBlue(row[x])}) > kBlankLevel) return false;
        }
    }
    return true;
}

namespace {

// Parameters come by value so that the coroutine frame owns them across every wait.
QCoro::Task<> runAutoEditSteps(ProjectPtr project, std::shared_ptr<MediaEngine> engine,
                          TranscriptionServicePtr transcription,
                          std::shared_ptr<AutoEditPipeline::LoudnessEnvelopes> cache,
                          tk::StreamController<PipelineProgress> out, std::shared_ptr<PipelineRunState> state) {
    // An event the listener no longer wants ends the run instead.
    const auto report = [&out, &state](PipelineStep step, double fraction, const ProjectPtr& p) {
        if (state->cancelled) return false;
        out.add(PipelineProgress{step, fraction, p});
        return true;
    };
    try {
        ProjectPtr p = project->copyWith({.stage = ProjectStage::processing});
        MediaSourceList sources = p->sources();
        const std::size_t n = sources.size();
        // With four sources the first ends at 0.25 and the last at 1. With none the loops are
        // skipped, so nothing is divided by zero.
        const auto share = [n](std::size_t k) { return static_cast<double>(k) / static_cast<double>(n); };

        // Analyze: probed sizes and lengths; the first good still as thumbnail.
        std::optional<std::string> thumbnail = p->thumbnailPath();
        for (std::size_t k = 0; k < n; ++k) {
            const MediaSourcePtr source = sources[k];
            try {
                const MediaInfo info = co_await engine->probe(source->path);
                // Stored before the still is requested, so a failed thumbnail does not lose the
                // probed values; a failed probe leaves the source as it was.
                sources[k] = source->copyWith(
                    {.duration = info.duration, .height = info.height, .rotation = info.rotation, .width = info.width});
                if (!thumbnail) {
                    const Micros at = fromMs(500);
                    const std::int64_t maxSide = 360;
                    std::string still = co_await engine->thumbnail(source->path, at, maxSide);
                    // A black still would make a black card for a clip that shows a picture
                    // moments later: a later moment of the same clip stands in for it.
                    for (const double share : {0.25, 0.5, 0.75}) {
                        // When every moment tried is black the first still stays, and later
                        // sources are not asked for one.
                        if (!isBlankStill(still)) break;
                        const Micros later = Micros(std::llround(double(info.duration) * share));
                        // For a one-second clip 250 ms and 500 ms are skipped and only 750 ms is
                        // tried.
                        if (later <= at) continue;
                        try {
                            std::string other = co_await engine->thumbnail(source->path, later, maxSide);
                            if (!isBlankStill(other)) still = std::move(other);
                        } catch (...) {
                            pipelineLogFailure("probe failed: ", std::current_exception());
                            break;
                        }
                    }
                    thumbnail = std::move(still);
                }
            } catch (...) {
                pipelineLogFailure("probe failed: ", std::current_exception());
            }
            Project::Patch patch{.sources = sources};
            if (thumbnail) patch.thumbnailPath = *thumbnail;
            p = p->copyWith(patch);
            if (!report(PipelineStep::analyze, share(k + 1), p)) co_return;
        }

        // Cut: silences, then scene changes, source after source.
        const CutSettings cut = p->settings().cut();
        std::vector<SegmentPtr> segments;
        for (std::size_t k = 0; k < n; ++k) {
            const MediaSourcePtr source = sources[k];
            // The whole source as one segment is the fallback if loudness fails. If only the scene
            // search fails, the silence cuts assigned by then stand.
            std::vector<SegmentPtr> planned{Segment::make({.src = source->id, .start = 0, .end = source->duration})};
            try {
                LoudnessEnvelope envelope = co_await engine->loudness(source->id, source->path, 20);
                (*cache)[source->id] = envelope;
                planned = planSilenceCuts(envelope.windowMs, envelope.values, source->id, cut, source->duration);
                if (cut.splitScenes) {
                    const std::vector<Micros> times = co_await engine->scenes(source->path);
                    planned = splitAtScenes(planned, source->id, times);
                }
            } catch (...) {
                pipelineLogFailure("auto-cut failed: ", std::current_exception());
            }
            segments.insert(segments.end(), planned.begin(), planned.end());
            // Holds the sources cut so far; the rest are absent from the timeline until their
            // turn.
            p = p->copyWith({.timeline = Timeline(segments)});
            if (!report(PipelineStep::cut, share(k + 1), p)) co_return;
        }
        // Matters for a project without sources: the loop set nothing, so the old timeline is
        // replaced by an empty one here.
        p = p->copyWith({.timeline = Timeline(segments)});

        // Captions: speech audio, transcription, clean-up.
        std::vector<CaptionWordPtr> words;
        for (std::size_t k = 0; k < n; ++k) {
            const MediaSourcePtr source = sources[k];
            try {
                // Thrown inside the try so that a missing service is handled like a failed one:
                // logged, passed to the callback for each source, and the run goes on without
                // words.
                if (!transcription) throw TranscriptionError("no transcription service");
                const std::string speech = co_await engine->extractSpeechAudio(source->path);
                std::vector<CaptionWordPtr> heard = co_await transcription->transcribe(source->id, speech);
                const CaptionWords refined = refineWords(CaptionWords(std::move(heard)));
                words.insert(words.end(), refined.begin(), refined.end());
            } catch (...) {
                pipelineLogFailure("transcription failed: ", std::current_exception());
                if (state->onTranscriptionFailure) state->onTranscriptionFailure(AppLog::describe(std::current_exception()));
            }
            p = p->copyWith({.captions = CaptionWords(words)});
            if (!report(PipelineStep::captions, share(k + 1), p)) co_return;
        }
        p = p->copyWith({.captions = CaptionWords(words)});

        // Filler words, without an event of their own.
        if (cut.cutFillers && !words.empty()) {
            // Runs after the last captions event, so listeners first see these cuts in the next
            // snapshot.
            p = p->copyWith({.timeline = Timeline(cutFillerWords(p->timeline().segments(), words))});
        }

        // Reframe: subject tracks merged into those of earlier runs.
        SubjectTracks tracks = p->subjectTracks();
        for (std::size_t k = 0; k < n; ++k) {
            const MediaSourcePtr source = sources[k];
            try {
                std::vector<double> track = co_await engine->subjectTrack(source->path);
                bool replaced = false;
                // An earlier track of the same source is overwritten in place, so a repeated run
                // adds no second entry; when tracking fails the earlier track stays.
                for (auto& entry : tracks) {
                    if (entry.first == source->id) {
                        entry.second = track;
                        replaced = true;
                    }
                }
                if (!replaced) tracks.emplace_back(source->id, std::move(track));
            } catch (...) {
                pipelineLogFailure("subject tracking failed: ", std::current_exception());
            }
            p = p->copyWith({.subjectTracks = tracks});
            if (!report(PipelineStep::reframe, share(k + 1), p)) co_return;
        }

        // Only a run that gets this far marks the project ready; one ended early leaves its last
        // snapshot at processing.
        p = p->copyWith({.stage = ProjectStage::ready, .subjectTracks = tracks});
        if (!report(PipelineStep::done, 1.0, p)) co_return;
        out.close();
    } catch (...) {
        // The error goes out before the close, so a listener hears both in turn; after a cancel
        // neither is sent.
        if (!state->cancelled && !out.isClosed()) {
            out.addError(std::current_exception());
            out.close();
        }
    }
}

// The steps get a copy of the controller because it is needed again here. They catch their own
// errors, so the clean-up below follows success, failure and cancel alike.
QCoro::Task<> runAutoEdit(ProjectPtr project, std::shared_ptr<MediaEngine> engine,
                          TranscriptionServicePtr transcription,
                          std::shared_ptr<AutoEditPipeline::LoudnessEnvelopes> cache,
                          tk::StreamController<PipelineProgress> out, std::shared_ptr<PipelineRunState> state) {
    co_await runAutoEditSteps(std::move(project), std::move(engine), std::move(transcription), std::move(cache), out,
                              state);
    // The start hook holds the controller; let both go.
    out.setOnListen({});
    // Listeners hold the stream weakly: keep it until the events added last are delivered.
    tk::Scheduler::current().microtask([out] {});
}

}  // namespace

// Without a cache from the caller the pipeline makes its own; otherwise the envelopes are shared
// with the caller.
AutoEditPipeline::AutoEditPipeline(std::shared_ptr<MediaEngine> engine, TranscriptionServicePtr transcription,
                                   std::shared_ptr<LoudnessEnvelopes> loudnessCache)
    : engine_(std::move(engine)),
      transcription_(std::move(transcription)),
      loudnessCache_(loudnessCache ? std::move(loudnessCache) : std::make_shared<LoudnessEnvelopes>()) {}

tk::Stream<PipelineProgress> AutoEditPipeline::run(ProjectPtr project) const {
    tk::StreamController<PipelineProgress> controller;
    auto state = std::make_shared<PipelineRunState>();
    state->onTranscriptionFailure = onTranscriptionFailure_;
    auto weakState = std::weak_ptr<PipelineRunState>(state);
    // Started by the listener, so nothing runs for a stream nobody listens to.
    // Copies: the pipeline object may be gone before the run starts.
    auto engine = engine_;
    auto transcription = transcription_;
    auto cache = loudnessCache_;
    // Weak: the hook lives in the stream, so a stream nobody listens to goes with its hook.
    controller.setOnListen([=, weakController = controller.weak()]() mutable {
        if (state->started) return;
        auto live = weakController.lock();
        if (!live) return;
        // Set before the microtask is queued, so a second listen in between cannot start another
        // run.
        state->started = true;
        // Started after the listen call returns, so the run never ends inside it.
        tk::Scheduler::current().microtask([=, out = *live] {
            runAutoEdit(project, engine, transcription, cache, out, state);
        });
    });
    // Once the run is over and its state is gone, cancelling does nothing.
    controller.setOnCancel([weakState] {
        if (auto s = weakState.lock()) s->cancelled = true;
    });
    return controller.stream();
}

}  // namespace tessaro
