/*
 * Answers App's method calls by name and streams preview and export events back. Analysis calls
 * are packed with copies of their arguments and run on a worker pool, and the outcome is posted to
 * the UI thread as the reply. Preview calls run directly on the UI thread, while transcription and
 * export start work that ends through a callback. Registration has to come first, because it sets
 * the texture registry, the channels and the handler that keeps the plug-in alive. At the end of
 * the run finishAll stops the previews and waits for the remaining work under one deadline.
 */
#include "plugin/kalvio_engine_plugin.h"

#include "transcribe/on_device_transcriber.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <QFontDatabase>
#include <QtConcurrent/QtConcurrentRun>

#include "device/device_status.h"
#include "media/engine_error.h"
#include "overlay/overlay_provider.h"
#include "toolkit/channels/ui_thread.h"

extern "C" {
#include <libavutil/log.h>
}

namespace kalvio {

namespace {

// Stands in for operations whose engine work is not part of this build.
[[noreturn]] void notBuilt() { throw EngineError::readerFailed("not built yet"); }

// A key that is missing or holds something other than text gives the fallback, so a wrongly typed
// argument is not an error.
std::string textOr(const tk::EncodableMap& args, const char* key, std::string fallback = {}) {
    const tk::EncodableValue* v = args.find(key);
    return v && v->isString() ? v->get<std::string>() : fallback;
}

// Keeps a missing or non-text value apart from an empty string, which textOr with its default
// fallback would merge.
std::optional<std::string> optionalText(const tk::EncodableMap& args, const char* key) {
    const tk::EncodableValue* v = args.find(key);
    if (v && v->isString()) return v->get<std::string>();
    return std::nullopt;
}

// Integer keys take any number (reals truncated toward zero); anything else the default.
int64_t intOr(const tk::EncodableMap& args, const char* key, int64_t fallback) {
    const tk::EncodableValue* v = args.find(key);
    return v ? v->asInt(fallback) : fallback;
}

double realOr(const tk::EncodableMap& args, const char* key, double fallback) {
    const tk::EncodableValue* v = args.find(key);
    return v ? v->asDouble(fallback) : fallback;
}

uint32_t uint32Or(const tk::EncodableMap& args, const char* key, uint32_t fallback) {
    const tk::EncodableValue* v = args.find(key);
    return v ? v->asUint32(fallback) : fallback;
}

}  // namespace

// Rethrows the stored exception to recover its type, since an exception_ptr cannot be inspected
// directly. The pointer must not be null. Exceptions not derived from std::exception have no text
// to read and give a fixed one.
std::string failureDescription(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown failure";
    }
}

// The preview channel's stream handler; holds the plug-in weakly.
class PreviewEvents : public tk::StreamHandler {
public:
    explicit PreviewEvents(std::weak_ptr<KalvioEnginePlugin> plugin) : plugin_(std::move(plugin)) {}

    // A new listener replaces the sink of the one before. If the plug-in is already gone, the sink
    // is dropped and listening still counts as accepted.
    std::optional<tk::StreamHandlerError> onListen(const tk::EncodableValue&,
                                                   std::shared_ptr<tk::EventSink> sink) override {
        if (auto p = plugin_.lock()) p->previewSink_ = std::move(sink);
        return tk::noStreamError();
    }
    // Without a sink, positions and statistics are dropped by the callbacks set in previewUpdate
    // until App listens again.
    std::optional<tk::StreamHandlerError> onCancel(const tk::EncodableValue&) override {
        if (auto p = plugin_.lock()) p->previewSink_.reset();
        return tk::noStreamError();
    }

private:
    // The plug-in owns the channel this handler is set on, so a strong pointer here would tie the
    // two into a cycle.
    std::weak_ptr<KalvioEnginePlugin> plugin_;
};

namespace {

// The plug-ins alive in the process (UI thread only), for the end of the run.
std::vector<KalvioEnginePlugin*>& livePlugins() {
    // Holds plain pointers: the constructor adds an entry and the destructor takes it out, so none
    // outlives its plug-in. There is no lock, hence the single-thread rule.
    static std::vector<KalvioEnginePlugin*> live;
    return live;
}

}  // namespace

KalvioEnginePlugin::KalvioEnginePlugin(EngineOperations operations) : ops_(std::move(operations)) {
    work_.setObjectName("kalvio.engine");
    livePlugins().push_back(this);
}

// Leaves the live list first, so finishAll can no longer find it, then waits without a time limit.
// Replies already posted by bg may still run afterwards, as they hold only the reply object, the
// error code and the outcome.
KalvioEnginePlugin::~KalvioEnginePlugin() {
    auto& live = livePlugins();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    // Bodies hold only their own arguments; let them finish before the pool goes.
    work_.waitForDone();
}

// One deadline is shared by all the waits: with a limit of 3000 ms, if the first pool takes 2000
// ms, the next gets about 1000 ms and the transcriptions whatever is then left.
bool KalvioEnginePlugin::finishAll(std::chrono::milliseconds limit) {
    bool ended = true;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Walks a copy, so the loop stays valid should the live list change while previews are torn
    // down.
    for (KalvioEnginePlugin* p : std::vector<KalvioEnginePlugin*>(livePlugins())) {
        // The preview's threads draw with the same libraries: they stop before the exit too.
        p->preview_.reset();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // waitForDone reads -1 as no limit, so an overrun is clamped to 0, which only checks. The
        // call stands before the && so that an earlier pool that did not finish does not skip the
        // wait for this one.
        ended = p->work_.waitForDone(static_cast<int>(std::max<std::int64_t>(left.count(), 0))) && ended;
    }
    // Transcriptions decode on threads of their own, outside every plug-in's pool.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Called even when a pool ran late or no time is left, so running transcriptions are still
    // told to stop.
    return OnDeviceTranscriber::finishAll(std::max(left, std::chrono::milliseconds(0))) && ended;
}

// The texture registry is set before the method handler is installed, so the first previewUpdate
// finds it. The plug-in must be owned by a shared_ptr, because previewUpdate and startExport call
// weak_from_this.
std::shared_ptr<KalvioEnginePlugin> KalvioEnginePlugin::registerWith(tk::PluginRegistrar& registrar,
                                                                     EngineOperations operations) {
    // Encoder statistics and decoder chatter would flood the program's output.
    av_log_set_level(AV_LOG_ERROR);

    // 1-2. The plug-in, the messenger and the texture registry.
    std::shared_ptr<KalvioEnginePlugin> plugin(new KalvioEnginePlugin(std::move(operations)));
    tk::BinaryMessenger& messenger = registrar.messenger();
    // Kept as a plain pointer, so the registry has to outlive the plug-in's use of it.
    plugin->textures_ = &registrar.textures();
    std::weak_ptr<KalvioEnginePlugin> weak = plugin;

    // 3. Preview events.
    plugin->previewChannel_ = std::make_unique<tk::EventChannel>(previewChannelName, messenger);
    plugin->previewChannel_->setStreamHandler(std::make_shared<PreviewEvents>(weak));

    // 4. The method channel; its handler owns the plug-in, as the embedder would.
    plugin->channel_ = std::make_shared<tk::MethodChannel>(channelName, messenger);
    // The captured pointer keeps the plug-in alive after the caller drops the returned one, so its
    // destructor cannot be counted on at the end of the run; finishAll does the waiting then.
    plugin->channel_->setMethodCallHandler(
        [plugin](const tk::MethodCall& call, std::unique_ptr<tk::MethodResult> result) {
            plugin->handle(call, std::move(result));
        });

    // 5. The overlay provider asks App through the same channel.
    OverlayProvider::shared().setChannel(plugin->channel_);

    // 6. Export progress, with the plug-in as stream handler.
    plugin->progressChannel_ = std::make_unique<tk::EventChannel>(progressChannelName, messenger);
    // Listening stores the sink that the progress callback of startExport writes to, and
    // cancelling clears it; progress without a listener is dropped.
    plugin->progressChannel_->setStreamHandler(std::make_shared<tk::StreamHandlerFunctions>(
        [weak](const tk::EncodableValue&, std::shared_ptr<tk::EventSink> sink) {
            if (auto p = weak.lock()) p->sink_ = std::move(sink);
            return tk::noStreamError();
        },
        [weak](const tk::EncodableValue&) {
            if (auto p = weak.lock()) p->sink_.reset();
            return tk::noStreamError();
        }));

    // 7. Caption fonts.
    plugin->registerFonts(registrar);
    return plugin;
}

void KalvioEnginePlugin::registerFonts(const tk::PluginRegistrar& registrar) {
    // The Basic Latin faces of the pinned font package, weights 400 to 900.
    for (const char* weight : {"400", "500", "600", "700", "800", "900"}) {
        const QString file = registrar.lookupAsset(
            std::string("assets/fonts/node_modules/@fontsource/poppins/files/poppins-latin-") + weight + "-normal.woff");
        // An asset that cannot be found is passed over, so a missing weight shortens the list
        // instead of failing the registration.
        if (file.isEmpty()) continue;
        const int id = QFontDatabase::addApplicationFont(file);
        if (id < 0) continue;  // a font that will not load is skipped
        // Families are appended per face without removing duplicates, so a family shared by
        // several weights is listed several times.
        fontFamilies_ << QFontDatabase::applicationFontFamilies(id);
    }
}

// Returns at once. The body's result or exception crosses back in a posted task, so the reply
// object is used on the UI thread only.
void KalvioEnginePlugin::bg(Body body, std::unique_ptr<tk::MethodResult> result, const char* code) {
    std::shared_ptr<tk::MethodResult> reply(std::move(result));
    std::string errorCode = code;
    // Arguments travel inside `body` by value; nothing of the plug-in is touched off the UI thread.
    (void)QtConcurrent::run(&work_, [body = std::move(body), reply, errorCode]() mutable {
        // After the try block exactly one of the two is set: a body that throws leaves value
        // empty, so the dereference below happens only when there is a value.
        std::optional<tk::EncodableValue> value;
        std::exception_ptr error;
        try {
            value = body();
        } catch (...) {
            error = std::current_exception();
        }
        tk::postToUiThread([reply, errorCode, value = std::move(value), error]() mutable {
            if (error) {
                reply->error(errorCode, failureDescription(error));
            } else {
                reply->success(std::move(*value));
            }
        });
    });
}

// A call is answered by the branch it lands in, or by the helper that takes over result. Missing
// arguments fall back to defaults here, so it is left to the operation to refuse what it cannot
// use.
void KalvioEnginePlugin::handle(const tk::MethodCall& call, std::unique_ptr<tk::MethodResult> result) {
    const tk::EncodableMap args = call.argumentsMap();
    const std::string path = textOr(args, "path");
    const std::string& m = call.method;

    if (m == "probe") {
        // The operation is copied into the body, so the worker never reads ops_. An empty one
        // throws inside the body, where bg turns it into an error reply with the code "engine".
        bg([op = ops_.probe, path]() -> tk::EncodableValue {
            if (!op) notBuilt();
            return op(path);
        }, std::move(result));
    } else if (m == "loudness") {
        const int64_t windowMs = intOr(args, "windowMs", 20);
        bg([op = ops_.loudness, path, windowMs]() -> tk::EncodableValue {
            if (!op) notBuilt();
            return op(path, windowMs);
        }, std::move(result));
    } else if (m == "scenes") {
        const double threshold = realOr(args, "threshold", 0.35);
        bg([op = ops_.scenes, path, threshold]() -> tk::EncodableValue {
            if (!op) notBuilt();
            tk::EncodableList list;
            // Built element by element as a general list, unlike loudness, whose float vector goes
            // into the reply value whole.
            for (int64_t t : op(path, threshold)) list.emplace_back(t);
            return list;
        }, std::move(result));
    } else if (m == "subjectTrack") {
        const int64_t stepMs = intOr(args, "stepMs", 200);
        bg([op = ops_.subjectTrack, path, stepMs]() -> tk::EncodableValue {
            if (!op) notBuilt();
            tk::EncodableList list;
            for (double x : op(path, stepMs)) list.emplace_back(x);
            return list;
        }, std::move(result));
    } else if (m == "thumbnail") {
        const int64_t atMs = intOr(args, "atMs", 0);
        const int64_t maxSide = intOr(args, "maxSide", 360);
        bg([op = ops_.thumbnail, path, atMs, maxSide]() -> tk::EncodableValue {
            if (!op) notBuilt();
            return op(path, atMs, maxSide);
        }, std::move(result));
    } else if (m == "stillClip") {
        // Stays unset when no picture is named, so the operation can tell that from an empty path;
        // the color is passed either way.
        const std::optional<std::string> image = optionalText(args, "image");
        const uint32_t color = uint32Or(args, "color", 0xFF000000u);
        const int64_t width = intOr(args, "width", 1080);
        const int64_t height = intOr(args, "height", 1920);
        const int64_t seconds = intOr(args, "seconds", 300);
        const std::string out = textOr(args, "out");
        bg([op = ops_.stillClip, image, color, width, height, seconds, out]() -> tk::EncodableValue {
            if (!op) notBuilt();
            return op(image, color, width, height, seconds, out);
        }, std::move(result));
    } else if (m == "extractSpeechAudio") {
        bg([op = ops_.speechWav, path]() -> tk::EncodableValue {
            if (!op) notBuilt();
            return op(path);
        }, std::move(result));
    } else if (m == "transcribe") {
        transcribe(args, std::move(result));
    } else if (m == "previewUpdate") {
        previewUpdate(args, std::move(result));
    } else if (m == "previewPlay") {
        // Without a preview, play, pause and seek do nothing and still succeed, so App may send
        // them before the first update or after a dispose.
        if (preview_) preview_->play();
        result->success();
    } else if (m == "previewPause") {
        if (preview_) preview_->pause();
        result->success();
    } else if (m == "previewSeek") {
        const double t = realOr(args, "t", 0.0);
        if (preview_) preview_->seek(t);
        result->success();
    } else if (m == "previewDispose") {
        if (preview_) {
            // The session is disposed while it still exists; the reset then makes the next
            // previewUpdate build a new one.
            preview_->dispose();
            preview_.reset();
        }
        result->success();
    } else if (m == "export") {
        startExport(args, std::move(result));
    } else if (m == "exportCancel") {
        // Only the cancel call is answered here, at once. The export's own reply comes through its
        // done callback, which also clears exporter_.
        if (exporter_) exporter_->cancel();
        result->success();
    } else if (m == "deviceStatus") {
        // Off the UI thread: the first call tries the hardware encoders.
        bg([]() -> tk::EncodableValue {
            DeviceStatusReading status = readDeviceStatus();
            // Set after the reading, so the two hardware fields carry the result of these attempts
            // whatever the reading held.
            status.hardwareH264 = hardwareEncoderOpens("h264_vaapi");
            status.hardwareHevc = hardwareEncoderOpens("hevc_vaapi");
            return status.toMap();
        }, std::move(result));
    } else {
        result->notImplemented();
    }
}

// Does not use bg, because the operation may return before the words are there. Its done callback
// may come from any thread, so it posts the reply to the UI thread.
void KalvioEnginePlugin::transcribe(const tk::EncodableMap& args, std::unique_ptr<tk::MethodResult> result) {
    std::shared_ptr<tk::MethodResult> reply(std::move(result));
    auto done = [reply](std::variant<tk::EncodableList, std::exception_ptr> outcome) {
        tk::postToUiThread([reply, outcome = std::move(outcome)]() mutable {
            if (auto* words = std::get_if<tk::EncodableList>(&outcome)) {
                reply->success(std::move(*words));
            } else {
                reply->error("transcribe", failureDescription(std::get<std::exception_ptr>(outcome)));
            }
        });
    };
    if (!ops_.transcribe) {
        done(std::make_exception_ptr(EngineError::readerFailed("not built yet")));
        return;
    }
    try {
        ops_.transcribe(textOr(args, "path"), optionalText(args, "language"), done);
    } catch (...) {
        // Covers a failure to start. An operation that throws must not have called done already,
        // or the reply would be answered twice.
        done(std::current_exception());
    }
}

// The session is built on the first call and kept even when its update throws, so a later call
// tries again on the same one.
void KalvioEnginePlugin::previewUpdate(const tk::EncodableMap& request, std::unique_ptr<tk::MethodResult> result) {
    try {
        if (!preview_) {
            if (!ops_.makePreview || !textures_) notBuilt();
            preview_ = ops_.makePreview(*textures_);
            std::weak_ptr<KalvioEnginePlugin> weak = weak_from_this();
            preview_->onPosition = [weak](double t, bool playing) {
                auto p = weak.lock();
                if (p && p->previewSink_) p->previewSink_->success(tk::EncodableMap{{"t", t}, {"playing", playing}});
            };
            // Positions and statistics share one channel; App tells them apart by their keys, t
            // and playing against stats.
            preview_->onStats = [weak](tk::EncodableMap stats) {
                auto p = weak.lock();
                if (p && p->previewSink_) p->previewSink_->success(tk::EncodableMap{{"stats", std::move(stats)}});
            };
        }
        // The session's own reply is extended with the texture id. A throw from update skips that
        // and ends as a "preview" error.
        tk::EncodableMap reply = preview_->update(request);
        reply.set("textureId", static_cast<int64_t>(preview_->textureId()));
        result->success(std::move(reply));
    } catch (...) {
        result->error("preview", failureDescription(std::current_exception()));
    }
}

// Makes the new exporter current before starting it, so exportCancel reaches it from the start.
// The reply is held until done runs, which leaves App's call open for the whole export.
void KalvioEnginePlugin::startExport(const tk::EncodableMap& request, std::unique_ptr<tk::MethodResult> result) {
    if (!ops_.makeExporter) {
        result->error("export", EngineError::readerFailed("not built yet").what());
        return;
    }
    // A previous exporter is dropped, not cancelled.
    std::shared_ptr<ExporterApi> exporter = ops_.makeExporter();
    exporter_ = exporter;
    std::weak_ptr<KalvioEnginePlugin> weak = weak_from_this();
    std::shared_ptr<tk::MethodResult> reply(std::move(result));
    // Runs on the UI thread, so it reads sink_ without a lock, and looks it up for each value so a
    // listener that joins midway is served.
    auto progress = [weak](double value) {
        auto p = weak.lock();
        if (p && p->sink_) p->sink_->success(value);
    };
    std::weak_ptr<ExporterApi> self = exporter;  // the exporter keeps this callback: no cycle
    // The ownership test with owner_before compares owners rather than addresses, so it works even
    // after self has expired. For example, A runs, then B starts and becomes exporter_: when A
    // ends, the owners differ and B stays; when B ends, they match and exporter_ is emptied.
    auto done = [weak, reply, self](ExporterApi::Outcome outcome) {
        tk::postToUiThread([weak, reply, self, outcome = std::move(outcome)]() {
            auto p = weak.lock();
            if (!p) return;
            // Only this export's own completion clears the current exporter,
            // so a newer export stays cancellable.
            if (!p->exporter_.owner_before(self) && !self.owner_before(p->exporter_)) p->exporter_.reset();
            // Events are delivered from the UI queue, a reply at once: answer
            // from a later turn, so the progress posted before it (the final
            // 1.0) reaches App first.
            tk::postToUiThread([reply, outcome]() {
                if (const auto* path = std::get_if<std::string>(&outcome)) {
                    reply->success(*path);
                } else {
                    reply->error("export", failureDescription(std::get<std::exception_ptr>(outcome)));
                }
            });
        });
    };
    try {
        exporter->start(request, progress, done);
    } catch (...) {
        // A start that throws ends by the same route, so exporter_ is cleared and the error is
        // posted. As with transcribe, start must not have called done before throwing.
        done(std::current_exception());
    }
}

}  // namespace kalvio
