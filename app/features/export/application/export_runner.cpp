/*
 * Runs one export as a progress stream plus a future for the written path. runExport only prepares
 * the shared state; the first listener puts it on the live list and asks for the export slot, and
 * the grant starts the coroutine. That cuts the project, builds the spec, installs the overlay
 * answers if the spec wants them and hands over to the engine. The coroutine must release the slot
 * on every way out before the hand-over; after it, the engine's answer does so.
 */
#include "features/export/application/export_runner.h"

#include <algorithm>
#include <exception>
#include <vector>
#include <utility>

#include "core/app_log.h"
#include "model/work_area.h"
#include "features/export/application/export_slot.h"
#include "features/export/application/overlay_exporter.h"
#include "features/export/domain/export_spec.h"
#include "toolkit/async/scheduler.h"

namespace tessaro {

namespace {

struct ExportRunState {
    std::shared_ptr<MediaEngine> engine;
    ProjectPtr project;
    ExportQuality quality = ExportQuality::hd1080;
    std::optional<ExportOptions> options;
    // Not owned: the messenger must live as long as the run.
    tk::BinaryMessenger* messenger = nullptr;

    tk::StreamController<double> out;
    tk::Completer<std::string> output;
    std::shared_ptr<ExportSlot::Waiter> waiter;
    tk::Subscription engineEvents;
    bool started = false;
    bool cancelled = false;       // the listener left
    bool overlayStarted = false;  // this run's overlay answers are installed
    bool finished = false;

    // Cancelling and the end of the engine's stream can both come here. OverlayExporter::end()
    // isn't told which run it is for, so the flag keeps a run from ending overlays it didn't
    // begin, or ending its own twice.
    void endOverlay() {
        if (!overlayStarted) return;
        overlayStarted = false;
        OverlayExporter::end();
    }
    // The first result wins: an error after a written path, or a second error, is dropped, since a
    // completer can be completed only once.
    void failOutput(std::exception_ptr e) {
        if (!output.isCompleted()) output.completeError(e);
    }
    // A listener who left gets no error, but the output future still fails and the stream still
    // closes.
    void fail(std::exception_ptr e) {
        endOverlay();
        failOutput(e);
        if (!out.isClosed()) {
            if (!cancelled) out.addError(e);
            out.close();
        }
    }
};

// Runs between their first listener and their end; a run's listener holds it only weakly.
std::vector<std::shared_ptr<ExportRunState>>& liveExportRuns() {
    static std::vector<std::shared_ptr<ExportRunState>> runs;
    return runs;
}

// After the deliveries already queued, so the last events still find their run.
void retireExportRun(const std::shared_ptr<ExportRunState>& s) {
    tk::Scheduler::current().microtask([weak = std::weak_ptr<ExportRunState>(s)] {
        auto r = weak.lock();
        if (!r) return;
        r->out.setOnListen({});
        auto& runs = liveExportRuns();
        // r keeps the state alive until this task returns, so dropping the list's entry can't
        // destroy it in use. Retiring a run twice is harmless: the second task finds nothing to
        // lock or nothing to erase.
        runs.erase(std::remove(runs.begin(), runs.end(), r), runs.end());
    });
}

// Entered with the slot already granted. The pointer is taken by value so the state outlives the
// co_await.
QCoro::Task<> startExportRun(std::shared_ptr<ExportRunState> s) {
    // The cancel handler leaves a granted waiter alone, so a run cancelled by now gives its slot
    // back here.
    if (s->cancelled) {
        s->failOutput(std::make_exception_ptr(std::runtime_error("export cancelled before it started")));
        ExportSlot::instance().release();
        retireExportRun(s);
        co_return;
    }
    bool slotHeld = true;
    try {
        ProjectPtr cut = ProjectWorkArea::forExport(s->project);
        tk::EncodableMap spec = buildExportSpec(*cut, s->quality, {.options = s->options, .overlay = true});
        // The spec has to carry overlay, width, height and captionsOverlay; only fps may be
        // absent, and then 30 is used.
        if (spec.find("overlay")->asBool()) {
            const int w = static_cast<int>(spec.find("width")->asInt());
            const int h = static_cast<int>(spec.find("height")->asInt());
            const bool captionsOverlay = spec.find("captionsOverlay")->asBool();
            const tk::EncodableValue* rate = spec.find("fps");
            const double fps = rate ? rate->asDouble(30) : 30;
            // Awaited before exportMedia, so the overlay answers are in place when the engine
            // starts to render.
            QCoro::Task<> beginning = OverlayExporter::begin(cut, w, h, captionsOverlay, *s->messenger, fps);
            co_await std::move(beginning);
            // Set only after the await: if begin throws, fail() doesn't end an overlay that never
            // began.
            s->overlayStarted = true;
            // Cancelled during the await, when the cancel handler's endOverlay() still did nothing
            // because the flag was false. The overlay must be ended here.
            if (s->cancelled) {
                s->endOverlay();
                s->failOutput(std::make_exception_ptr(std::runtime_error("export cancelled before it started")));
                ExportSlot::instance().release();
                retireExportRun(s);
                co_return;
            }
        }
        std::weak_ptr<ExportRunState> weak = s;
        // Holds the run strongly, so the output is settled even when the stream has ended and the
        // run has left the live list.
        auto onAnswered = [s](std::optional<std::string> path) {
            if (path) {
                if (!s->output.isCompleted()) s->output.complete(*path);
            } else {
                s->failOutput(std::make_exception_ptr(std::runtime_error("export failed")));
            }
            ExportSlot::instance().release();
        };
        // Handed over: a run left unanswered must not keep the engine (which holds its answer) alive.
        const std::shared_ptr<MediaEngine> engine = std::move(s->engine);
        tk::Stream<double> engineStream = engine->exportMedia(std::move(spec), std::move(onAnswered));
        slotHeld = false;  // released by the engine's answer
        s->engineEvents = engineStream.listen(
            [weak](const double& v) {
                auto r = weak.lock();
                if (r && !r->cancelled && !r->out.isClosed()) r->out.add(v);
            },
            [weak](std::exception_ptr e) {
                if (auto r = weak.lock()) {
                    r->failOutput(e);
                    if (!r->cancelled && !r->out.isClosed()) r->out.addError(e);
                }
                // The end follows.
            },
            [weak] {
                if (auto r = weak.lock()) {
                    r->finished = true;
                    r->endOverlay();
                    if (!r->out.isClosed()) r->out.close();
                    retireExportRun(r);
                }
            });
    } catch (...) {
        s->fail(std::current_exception());
        // After the hand-over the slot belongs to onAnswered, and a release here would be a second
        // one.
        if (slotHeld) ExportSlot::instance().release();
        retireExportRun(s);
    }
}

}  // namespace

ExportRun runExport(std::shared_ptr<MediaEngine> engine, ProjectPtr project, ExportQuality quality,
                    std::optional<ExportOptions> options, tk::BinaryMessenger& messenger) {
    auto s = std::make_shared<ExportRunState>();
    s->engine = std::move(engine);
    s->project = std::move(project);
    s->quality = quality;
    s->options = std::move(options);
    s->messenger = &messenger;
    std::weak_ptr<ExportRunState> weak = s;
    // Until its first listener the stream holds the run; from then on the live list does.
    s->out.setOnListen([s] {
        // A local copy, because clearing the handler at the end can destroy this lambda along with
        // its captured s.
        auto r = s;
        if (r->started) return;
        r->started = true;
        liveExportRuns().push_back(r);
        r->waiter = ExportSlot::instance().acquire([weak = std::weak_ptr<ExportRunState>(r)] {
            if (auto run = weak.lock()) {
                unawaited(startExportRun(run));
            } else {
                // The run went away while waiting, so the slot is passed on at once.
                ExportSlot::instance().release();
            }
        });
        // Last: this ends the lambda's own hold on the run, which the live list has taken over.
        r->out.setOnListen({});
    });
    s->out.setOnCancel([weak] {
        auto r = weak.lock();
        if (!r) return;
        r->cancelled = true;
        // Still waiting: startExportRun will never be called, so the output is failed and the run
        // retired here. Once granted, the coroutine or the engine's events do that.
        if (r->waiter && !r->waiter->granted()) {
            r->waiter->cancel();
            r->failOutput(std::make_exception_ptr(std::runtime_error("export cancelled before it started")));
            retireExportRun(r);
        }
        r->endOverlay();
    });
    return ExportRun{s->out.stream(), s->output.future()};
}

}  // namespace tessaro
