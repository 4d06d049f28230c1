/*
 * Drives the engine's preview over a method channel and mirrors its replies and events in a state
 * that running coroutines share. Loading starts the event stream and applies the project directly;
 * later updates wait for a frame and go out one after another. The destructor detaches the shared
 * state, so a coroutine still waiting for a reply can finish without touching the player.
 */
#include "features/editor/application/native_preview_player.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "core/app_log.h"
#include "features/export/domain/export_spec.h"
#include "toolkit/async/scheduler.h"

namespace tessaro {

namespace {

constexpr const char* kPreviewEvents = "kalvio/engine/preview";

// 1.5 becomes 1'500'000. NaN and infinity become 0, since rounding them to an integer has no
// defined result.
Micros secondsToMicros(double s) { return std::isfinite(s) ? static_cast<Micros>(std::llround(s * 1'000'000)) : 0; }

// A fire-and-forget call: its failure is logged, never thrown into the event loop.
void sendLogged(const tk::MethodChannel& channel, const std::string& method, tk::EncodableValue args = {}) {
    // The method name is captured by copy because the reply arrives after this function has
    // returned.
    channel.invokeMethod(method, std::move(args), [method](tk::MethodResponse r) {
        if (r.kind == tk::MethodResponse::Kind::error) {
            AppLog::write("native preview " + method + " failed: " + r.errorCode +
                          (r.errorMessage.empty() ? "" : ": " + r.errorMessage));
        } else if (r.kind == tk::MethodResponse::Kind::notImplemented) {
            AppLog::write("native preview " + method + " failed: not implemented");
        }
    });
}

}  // namespace

// Both checks are needed: dispose leaves the owner set, and destruction clears it.
void NativePreviewPlayer::State::notify() const {
    if (owner && !disposed) owner->notifyListeners();
}

NativePreviewPlayer::NativePreviewPlayer(tk::BinaryMessenger& messenger)
    : messenger_(&messenger), channel_("kalvio/engine", messenger) {
    s_->owner = this;
}

// Only detaches the state from coroutines that still hold it. The engine is told to let go by
// dispose, not here.
NativePreviewPlayer::~NativePreviewPlayer() {
    s_->owner = nullptr;
    s_->disposed = true;
}

QCoro::Task<> NativePreviewPlayer::load(ProjectPtr project) {
    // Listening starts before the first spec is sent, so events that follow it find a listener.
    events_ = tk::EventChannel(kPreviewEvents, *messenger_)
                  .listen({.onEvent = [this](const tk::EncodableValue& e) { onEvent(e); }});
    // Copies, so that apply depends on nothing in the player while it waits.
    std::shared_ptr<State> s = s_;
    tk::MethodChannel channel = channel_;
    QCoro::Task<> applying = apply(std::move(s), std::move(channel), std::move(project));
    co_await std::move(applying);
}

QCoro::Task<> NativePreviewPlayer::apply(std::shared_ptr<State> s, tk::MethodChannel channel, ProjectPtr project) {
    // Set before the engine answers, so until then lookups use the new timeline with the earlier
    // duration.
    s->timeline = project->timeline();
    if (!s->timeline.active().empty()) {
        try {
            tk::EncodableMap spec = buildExportSpec(*project, ExportQuality::hd720, {.preview = true});
            QCoro::Task<tk::EncodableValue> call = channel.invokeMethod("previewUpdate", tk::EncodableValue(std::move(spec)));
            tk::EncodableValue reply = co_await std::move(call);
            const tk::EncodableValue* texture = reply.find("textureId");
            s->textureId = texture && texture->isNumber() ? std::optional<std::int64_t>(texture->asInt())
                                                          : std::nullopt;
            s->duration = secondsToMicros(reply["duration"].asDouble(0));
            s->notify();
        } catch (const std::exception& e) {
            // A failed update keeps the earlier texture and duration.
            AppLog::write(std::string("native preview update failed: ") + e.what());
        }
        co_return;
    }
    // With an empty timeline there is only something to release if a texture was held. Clearing it
    // below keeps a second empty project from sending the request again.
    if (!s->textureId) co_return;
    s->textureId.reset();
    s->duration = 0;
    s->position = 0;
    sendLogged(channel, "previewDispose");
    s->notify();
}

// Three calls before the next frame leave only the third project pending, with one callback
// scheduled.
void NativePreviewPlayer::update(ProjectPtr project) {
    if (s_->disposed) return;
    s_->pending = std::move(project);
    if (s_->frameScheduled) return;
    s_->frameScheduled = true;
    tk::Scheduler::current().afterNextFrame([s = s_, channel = channel_] { unawaited(runFrame(s, channel)); });
}

QCoro::Task<> NativePreviewPlayer::runFrame(std::shared_ptr<State> s, tk::MethodChannel channel) {
    // Emptying the slot means that whatever is in it after the wait is a newer project.
    ProjectPtr project = std::exchange(s->pending, nullptr);
    if (project && !s->disposed) {
        QCoro::Task<> applying = apply(s, channel, std::move(project));
        co_await std::move(applying);
    }
    // Held until the engine has answered, so an update made meanwhile only replaces the pending
    // project. That project then goes through update again and waits for its own frame.
    s->frameScheduled = false;
    if (s->pending && s->owner && !s->disposed) s->owner->update(std::exchange(s->pending, nullptr));
}

// With a duration of 3'000'000, a seek to 5'000'000 stores 3'000'000 and sends 3.0 seconds. Before
// a duration is known the result is 0. An exception from the call passes on to whoever awaits the
// seek.
QCoro::Task<> NativePreviewPlayer::seek(Micros t) {
    s_->position = std::clamp<Micros>(t, 0, std::max<Micros>(s_->duration, 0));
    s_->notify();
    tk::EncodableMap args{{"t", static_cast<double>(s_->position) / 1'000'000.0}};
    tk::MethodChannel channel = channel_;
    QCoro::Task<tk::EncodableValue> call = channel.invokeMethod("previewSeek", tk::EncodableValue(std::move(args)));
    co_await std::move(call);
}

void NativePreviewPlayer::play() { sendLogged(channel_, "previewPlay"); }
void NativePreviewPlayer::pause() { sendLogged(channel_, "previewPause"); }

void NativePreviewPlayer::dispose() {
    if (s_->disposed) return;
    events_.cancel();
    s_->disposed = true;
    s_->pending = nullptr;
    sendLogged(channel_, "previewDispose");
}

void NativePreviewPlayer::onEvent(const tk::EncodableValue& event) {
    if (s_->disposed) return;
    // A stats event ends here; a position in the same event is not read.
    if (const tk::EncodableValue* stats = event.find("stats"); stats && stats->isMap()) {
        PlaybackStats st{.fps = (*stats)["fps"].asDouble(0),
                         .late = (*stats)["late"].asInt(0),
                         .frames = (*stats)["frames"].asInt(0)};
        AppLog::write("preview-stats: " + st.text());
        statsNotifier().setState(st);
        return;
    }
    // Each field is optional: one that is missing or of the wrong type leaves the last value
    // standing.
    if (const tk::EncodableValue* t = event.find("t"); t && t->isNumber()) s_->position = secondsToMicros(t->asDouble());
    if (const tk::EncodableValue* p = event.find("playing"); p && p->isBool()) s_->playing = p->asBool();
    s_->notify();
}

std::optional<Timeline::Location> NativePreviewPlayer::location() const {
    Micros t = s_->position;
    // At the end the lookup steps back one millisecond, so a playhead at 3'000'000 of 3'000'000
    // asks for 2'999'000, inside the last clip.
    if (t >= s_->duration) t -= kMicrosPerMs;
    return s_->timeline.locate(t);
}

Micros NativePreviewPlayer::sourcePosition() const {
    const auto loc = location();
    return loc ? loc->source : 0;
}

std::optional<std::string> NativePreviewPlayer::currentSourceId() const {
    const auto loc = location();
    if (!loc || loc->index >= s_->timeline.size()) return std::nullopt;
    return s_->timeline[loc->index]->src();
}

}  // namespace tessaro
