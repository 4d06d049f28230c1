/*
 * Sends media jobs to the native engine as named method calls with a map of arguments and turns
 * the loosely typed replies into the program's own types. Still clips, library saves and device
 * status swallow any failure and yield none or false; the other awaited calls let it reach the
 * caller. Export has a different shape: a stream fed by a second, event channel and closed by the
 * reply to the method call. Its result path goes into a state block shared with the pending reply,
 * so storing it does not depend on the engine object still being there.
 */
#include "features/engine/data/media_engine.h"

#include <cmath>
#include <exception>
#include <utility>

#include "toolkit/async/scheduler.h"
#include "toolkit/channels/channel_errors.h"
#include "toolkit/channels/event_channel.h"

namespace tessaro {

namespace {

// ExportQueue::cancel spells this channel name out itself to send "exportCancel", so the two must
// change together.
constexpr const char* kEngineChannel = "kalvio/engine";
// Events here are bare numbers without a job id, so a listener cannot tell which export they
// belong to.
constexpr const char* kProgressChannel = "kalvio/engine/progress";

// Whole milliseconds of a reply number, toward zero.
Micros engineMs(const tk::EncodableValue& v) { return fromMs(v.asInt()); }

// A reply that cannot be read as a list of doubles becomes an empty list, not an error. To callers
// of loudness, subjectTrack and scenes it looks the same as an empty result.
std::vector<double> engineNumbers(const tk::EncodableValue& v) {
    return v.asListOf<double>().value_or(std::vector<double>{});
}

// The returned reference points into `reply`, so never pass a temporary. The callers copy it into
// their coroutine result while their local reply is still alive.
const std::string& requiredText(const tk::EncodableValue& reply, const char* method) {
    if (const auto* s = reply.getIf<std::string>()) return *s;
    throw MediaEngineReplyError(std::string(method) + ": the engine answered no path");
}

}  // namespace

// A value of the wrong type counts as a missing key: {"battery": 0.5, "charging": "no"} sets the
// battery to 0.5 and leaves charging at its default, true.
DeviceStatus DeviceStatus::fromMap(const std::optional<tk::EncodableMap>& map) {
    DeviceStatus s;
    if (!map) return s;
    if (const auto* b = map->find("battery"); b && b->isNumber()) s.battery = b->asDouble();
    if (const auto* c = map->find("charging"); c && c->isBool()) s.charging = c->asBool();
    if (const auto* t = map->find("thermal"); t && t->isNumber()) s.thermal = t->asInt();
    if (const auto* c = map->find("cores"); c && c->isNumber()) s.cores = c->asInt();
    if (const auto* m = map->find("memoryMB"); m && m->isNumber()) s.memoryMB = m->asInt();
    if (const auto* h = map->find("hardwareH264"); h && h->isBool()) s.hardwareH264 = h->asBool();
    if (const auto* h = map->find("hardwareHevc"); h && h->isBool()) s.hardwareHevc = h->asBool();
    return s;
}

// The messenger is borrowed and must outlive this object. It is kept beside the channel because
// exportMedia opens a new event channel on it for each run.
MethodChannelMediaEngine::MethodChannelMediaEngine(tk::BinaryMessenger& messenger)
    : messenger_(&messenger), channel_(kEngineChannel, messenger) {}

QCoro::Task<std::string> MethodChannelMediaEngine::thumbnail(std::string path, Micros at, std::int64_t maxSide) {
    tk::EncodableMap args{{"path", path}, {"atMs", toMs(at)}, {"maxSide", maxSide}};
    QCoro::Task<tk::EncodableValue> call = channel_.invokeMethod("thumbnail", tk::EncodableValue(std::move(args)));
    tk::EncodableValue reply = co_await std::move(call);
    co_return requiredText(reply, "thumbnail");
}

QCoro::Task<MediaInfo> MethodChannelMediaEngine::probe(std::string path) {
    // The path is copied, not moved, into the arguments because the error text below still needs
    // it after the await.
    tk::EncodableMap args{{"path", path}};
    QCoro::Task<tk::EncodableValue> call = channel_.invokeMethod("probe", tk::EncodableValue(std::move(args)));
    tk::EncodableValue reply = co_await std::move(call);
    const tk::EncodableValue* duration = reply.find("durationMs");
    // The duration is the one field a probe insists on. The others have fallbacks, so a width or
    // height of 0 can mean the engine did not say.
    if (!duration || !duration->isNumber()) {
        throw MediaEngineReplyError("probe: the engine answered no duration for " + path);
    }
    MediaInfo info;
    info.duration = engineMs(*duration);
    info.width = reply["width"].asInt(0);
    info.height = reply["height"].asInt(0);
    info.rotation = reply["rotation"].asInt(0);
    info.hasAudio = reply["hasAudio"].asBool(true);
    co_return info;
}

QCoro::Task<std::optional<MediaInfo>> MethodChannelMediaEngine::stillClip(std::string out, StillClipRequest request) {
    tk::EncodableMap args;
    if (request.image) args.set("image", *request.image);
    // Widened to 64 bits so the colour stays positive: opaque black, 0xFF000000, is 4278190080 and
    // does not fit a signed 32-bit integer.
    args.set("color", static_cast<std::int64_t>(request.color));
    args.set("width", request.width);
    args.set("height", request.height);
    // The requested length is fixed, whatever the caller needs; the duration handed back is the
    // one the engine reports.
    args.set("seconds", 300);
    args.set("out", out);
    // The try covers both the call and the await, since either can throw.
    try {
        QCoro::Task<tk::EncodableValue> call = channel_.invokeMethod("stillClip", tk::EncodableValue(std::move(args)));
        tk::EncodableValue reply = co_await std::move(call);
        const tk::EncodableValue* duration = reply.find("durationMs");
        if (!duration || !duration->isNumber()) co_return std::nullopt;
        MediaInfo info;
        info.duration = engineMs(*duration);
        info.width = reply["width"].asInt(request.width);
        info.height = reply["height"].asInt(request.height);
        info.rotation = 0;
        info.hasAudio = false;
        co_return info;
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<LoudnessEnvelope> MethodChannelMediaEngine::loudness(std::string id, std::string path,
                                                                 std::int64_t windowMs) {
    tk::EncodableMap args{{"path", path}, {"windowMs", windowMs}};
    QCoro::Task<tk::EncodableValue> call = channel_.invokeMethod("loudness", tk::EncodableValue(std::move(args)));
    tk::EncodableValue reply = co_await std::move(call);
    // The id is never sent to the engine; it waits in the coroutine frame and labels the result.
    // The window is the one asked for, not one read from the reply.
    co_return LoudnessEnvelope{std::move(id), windowMs, engineNumbers(reply)};
}

// Not a coroutine: the export starts as soon as this is called, even if nobody ever listens to the
// returned stream.
tk::Stream<double> MethodChannelMediaEngine::exportMedia(tk::EncodableMap spec,
                                                         std::function<void(std::optional<std::string>)> onAnswered) {
    // The progress listener and the controller live until the engine answers, whoever listens.
    struct Run {
        tk::StreamController<double> out;
        tk::EventSubscription progress;
    };
    // The reply handler below holds the strong reference. The event callbacks hold weak ones
    // because their subscription is stored inside Run, and a strong capture would make a cycle
    // that keeps it alive.
    auto run = std::make_shared<Run>();
    // Listening begins before the export is requested, so early progress is not missed.
    run->progress = tk::EventChannel(kProgressChannel, *messenger_)
                        .listen({.onEvent =
                                     [weak = std::weak_ptr<Run>(run)](const tk::EncodableValue& v) {
                                         auto r = weak.lock();
                                         if (r && !r->out.isClosed() && v.isNumber()) r->out.add(v.asDouble());
                                     },
                                 .onError =
                                     [weak = std::weak_ptr<Run>(run)](const tk::PlatformError& e) {
                                         auto r = weak.lock();
                                         if (r && !r->out.isClosed()) r->out.addError(std::make_exception_ptr(e));
                                     }});
    channel_.invokeMethod(
        "export", tk::EncodableValue(std::move(spec)),
        [run, state = state_, onAnswered = std::move(onAnswered)](tk::MethodResponse response) {
            std::optional<std::string> path;
            std::exception_ptr error;
            // After this chain exactly one of `path` and `error` is set. A success without a
            // string counts as a failure, and a reply that is neither success nor error means the
            // method is not implemented.
            if (response.isSuccess()) {
                if (const auto* s = response.value.getIf<std::string>()) {
                    path = *s;
                } else {
                    error = std::make_exception_ptr(MediaEngineReplyError("export: the engine answered no path"));
                }
            } else if (response.kind == tk::MethodResponse::Kind::error) {
                error = std::make_exception_ptr(
                    tk::PlatformError(response.errorCode, response.errorMessage, response.errorDetails));
            } else {
                error = std::make_exception_ptr(tk::NotImplementedError(kEngineChannel, "export"));
            }
            // Stored before anyone is told, so a listener that reads lastExportPath() when the
            // stream ends finds this run's path. A failure leaves the earlier path in place.
            if (path) state->lastExportPath = *path;
            // Cancelled before the final value is added, so no late engine number can follow the
            // 1.0.
            run->progress.cancel();
            if (onAnswered) onAnswered(path);
            if (run->out.isClosed()) return;
            if (path) {
                run->out.add(1.0);
            } else {
                run->out.addError(error);
            }
            run->out.close();
            // The stream delivers in microtasks queued above; keep it until they ran.
            tk::Scheduler::current().microtask([run] {});
        });
    return run->out.stream();
}

QCoro::Task<bool> MethodChannelMediaEngine::saveToLibrary(std::string path) {
    tk::EncodableMap args{{"path", path}};
    try {
        QCoro::Task<tk::EncodableValue> call = channel_.invokeMethod("saveToLibrary", tk::EncodableValue(std::move(args)));
        tk::EncodableValue reply = co_await std::move(call);
        co_return reply.asBool(false);
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<std::vector<double>> MethodChannelMediaEngine::subjectTrack(std::string path) {
    tk::EncodableMap args{{"path", path}, {"stepMs", 200}};
    QCoro::Task<tk::EncodableValue> call = channel_.invokeMethod("subjectTrack", tk::EncodableValue(std::move(args)));
    tk::EncodableValue reply = co_await std::move(call);
    co_return engineNumbers(reply);
}

QCoro::Task<std::string> MethodChannelMediaEngine::extractSpeechAudio(std::string path) {
    tk::EncodableMap args{{"path", path}};
    QCoro::Task<tk::EncodableValue> call = channel_.invokeMethod("extractSpeechAudio", tk::EncodableValue(std::move(args)));
    tk::EncodableValue reply = co_await std::move(call);
    co_return requiredText(reply, "extractSpeechAudio");
}

QCoro::Task<std::vector<Micros>> MethodChannelMediaEngine::scenes(std::string path) {
    tk::EncodableMap args{{"path", path}, {"threshold", 0.35}};
    QCoro::Task<tk::EncodableValue> call = channel_.invokeMethod("scenes", tk::EncodableValue(std::move(args)));
    tk::EncodableValue reply = co_await std::move(call);
    std::vector<Micros> cuts;
    for (double v : engineNumbers(reply)) {
        // Casting NaN or an infinity to an integer is undefined, so such values are dropped. A cut
        // at 1234.9 becomes 1234 ms, which is 1234000 µs.
        if (std::isfinite(v)) cuts.push_back(fromMs(static_cast<std::int64_t>(std::trunc(v))));
    }
    co_return cuts;
}

QCoro::Task<std::optional<tk::EncodableMap>> MethodChannelMediaEngine::deviceStatus() {
    try {
        QCoro::Task<tk::EncodableValue> call = channel_.invokeMethod("deviceStatus");
        tk::EncodableValue reply = co_await std::move(call);
        // A reply that is not a map gives none, which currentDeviceStatus turns into the defaults.
        if (const auto* m = reply.getIf<tk::EncodableMap>()) co_return *m;
        co_return std::nullopt;
    } catch (...) {
        co_return std::nullopt;
    }
}

// Built on the virtual deviceStatus, so any other engine implementation gets the same defaults
// without repeating them.
QCoro::Task<DeviceStatus> MediaEngine::currentDeviceStatus() {
    QCoro::Task<std::optional<tk::EncodableMap>> asking = deviceStatus();
    std::optional<tk::EncodableMap> map = co_await std::move(asking);
    co_return DeviceStatus::fromMap(map);
}

// Each call makes a separate engine with its own last export path; code that needs to see that
// path must share one instance, as mediaEngineProvider does.
std::shared_ptr<MediaEngine> createMediaEngine() { return std::make_shared<MethodChannelMediaEngine>(); }

}  // namespace tessaro
