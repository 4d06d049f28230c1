/*
 * Asks the media engine for thumbnails one after another and keeps them per source as paths spaced
 * by a fixed step, onto which frameAt maps a time. The coroutine works on a shared State instead
 * of the Filmstrip, so it may outlive the object; it notices disposal at the gate and after each
 * source. While the preview plays, the gate holds it before the next thumbnail. Strips made
 * without a failure go into a run-wide memo that later builds consult first.
 */
#include "features/editor/application/filmstrip.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace tessaro {

// Named, not unnamed: the strip coroutine's frame holds an iterator over these.
namespace filmstrip_impl {

struct MemoEntry {
    Micros step;
    std::vector<std::string> paths;
};

}  // namespace filmstrip_impl

using filmstrip_impl::MemoEntry;

namespace {

// Successful strips of the whole run, by path and whole-ms duration; never emptied.
std::map<std::string, MemoEntry>& stripMemo() {
    // The map has no lock, so builds must all run on the same thread.
    static std::map<std::string, MemoEntry> memo;
    return memo;
}

constexpr Micros kUnknownStep = 2'000'000;

bool extraText(const Json& extra, const char* key) {
    const Json* v = json::find(extra, key);
    return v && v->is_string();
}

}  // namespace

void Filmstrip::State::notify() const {
    if (owner && !disposed) owner->notifyListeners();
}

Filmstrip::Filmstrip() { s_->owner = this; }

Filmstrip::~Filmstrip() {
    // Cleared before dispose(), which may wake a waiting build: nothing may call listeners on an
    // object being destroyed.
    s_->owner = nullptr;
    dispose();
}

QCoro::Task<> Filmstrip::build(ProjectPtr project, std::shared_ptr<MediaEngine> engine) {
    // The coroutine keeps its own reference to the state, and run() is static, so `this` is not
    // needed after this line.
    std::shared_ptr<State> s = s_;
    QCoro::Task<> running = run(std::move(s), std::move(project), std::move(engine));
    co_await std::move(running);
}

QCoro::Task<bool> Filmstrip::passGate(std::shared_ptr<State> s) {
    // A loop, since playback may have started again by the time the wait ends. The result is false
    // only after disposal.
    while (s->playing && !s->disposed) {
        if (!s->gate) s->gate.emplace();
        tk::Future<bool> waiting = s->gate->future();
        co_await waiting;
    }
    co_return !s->disposed;
}

void Filmstrip::growBatch(const std::shared_ptr<State>& s) {
    if (s->disposed) return;
    s->batchPending = true;
    // A running timer is left alone rather than restarted, so a steady flow of thumbnails cannot
    // keep putting the notification off.
    if (s->batchTimer.isActive()) return;
    // The state owns the timer handle; a strong pointer here could make the two keep each other
    // alive.
    s->batchTimer = tk::Scheduler::current().timer(kBatchDelay, [weak = std::weak_ptr<State>(s)] {
        auto st = weak.lock();
        if (!st) return;
        st->batchTimer = {};
        if (st->batchPending && !st->disposed) {
            st->batchPending = false;
            st->notify();
        }
    });
}

QCoro::Task<> Filmstrip::run(std::shared_ptr<State> s, ProjectPtr project, std::shared_ptr<MediaEngine> engine) {
    for (const MediaSourcePtr& src : project->sources()) {
        if (s->disposed) co_return;
        // Even an empty strip counts as present, so a source whose thumbnails failed is not tried
        // again by this object.
        if (s->strips.contains(src->id) || src->duration < kMicrosPerMs || src->kind == "audio") continue;
        const std::int64_t durationMs = toMs(src->duration);
        const std::string key = src->path + "|" + std::to_string(durationMs);
        if (auto it = stripMemo().find(key); it != stripMemo().end()) {
            s->steps[src->id] = it->second.step;
            s->strips[src->id] = it->second.paths;
        } else if (extraText(src->extra, "still") || extraText(src->extra, "color")) {
            // A step longer than the source makes frameAt pick index 0 for any time within it, so
            // one picture covers the whole clip.
            const Micros step = src->duration + kMicrosPerMs;
            s->steps[src->id] = step;
            QCoro::Task<bool> gate = passGate(s);
            if (!co_await std::move(gate)) co_return;
            try {
                QCoro::Task<std::string> asking = engine->thumbnail(src->path, 2'500'000, kMaxSide);
                std::string path = co_await std::move(asking);
                s->strips[src->id] = {path};
                stripMemo()[key] = {step, {path}};
            } catch (...) {
                // The failure stays out of the memo, so another Filmstrip can still try this
                // source.
                s->strips[src->id] = {};
            }
        } else {
            // Aims at about 150 pictures within step limits: 10 minutes gives 4000 ms and 150
            // pictures, 1 minute would give 400 ms and is raised to 1500, making 40.
            const Micros step =
                fromMs(std::llround(std::clamp(static_cast<double>(durationMs) / 150.0, 1500.0, 20000.0)));
            s->steps[src->id] = step;
            s->strips[src->id] = {};
            bool failed = false;
            for (Micros t = 0; t < src->duration; t += step) {
                QCoro::Task<bool> gate = passGate(s);
                if (!co_await std::move(gate)) co_return;
                // Asks for the middle of the step, in whole milliseconds, so the picture stands
                // for its stretch of time.
                const Micros at = fromMs(toMs(t + step / 2));
                try {
                    QCoro::Task<std::string> asking = engine->thumbnail(src->path, at, kMaxSide);
                    std::string path = co_await std::move(asking);
                    s->strips[src->id].push_back(std::move(path));
                } catch (...) {
                    // Repeat the previous picture so positions stay aligned with time.
                    std::vector<std::string>& now = s->strips[src->id];
                    if (!now.empty()) now.push_back(now.back());
                    failed = true;
                }
                // Zero is also a multiple of kBatch, hence the second test.
                if (s->strips[src->id].size() % kBatch == 0 && !s->strips[src->id].empty()) growBatch(s);
            }
            if (!failed && !s->strips[src->id].empty()) stripMemo()[key] = {step, s->strips[src->id]};
        }
        if (s->disposed) co_return;
        // The notification below covers whatever a pending batch would have announced.
        s->batchTimer.cancel();
        s->batchTimer = {};
        s->batchPending = false;
        s->notify();
    }
}

std::optional<std::string> Filmstrip::frameAt(const std::string& sourceId, Micros t) const {
    const auto it = s_->strips.find(sourceId);
    if (it == s_->strips.end() || it->second.empty()) return std::nullopt;
    // At least 1 ms, as it is the divisor below. With a step of 4000, a time of 9000 gives index
    // 2; times outside the strip get its first or last picture.
    const std::int64_t stepMs = std::max<std::int64_t>(1, toMs(stepOf(sourceId)));
    const std::int64_t index = std::clamp<std::int64_t>(
        static_cast<std::int64_t>(std::floor(static_cast<double>(toMs(t)) / static_cast<double>(stepMs))), 0,
        static_cast<std::int64_t>(it->second.size()) - 1);
    return it->second[static_cast<std::size_t>(index)];
}

Micros Filmstrip::stepOf(const std::string& sourceId) const {
    const auto it = s_->steps.find(sourceId);
    return it == s_->steps.end() ? kUnknownStep : it->second;
}

void Filmstrip::setPlaying(bool playing) {
    if (s_->playing == playing) return;
    s_->playing = playing;
    if (!playing && s_->gate) {
        // The gate is moved out and cleared before it completes, because a resumed build may look
        // at s_->gate and set up a new one.
        auto gate = std::move(*s_->gate);
        s_->gate.reset();
        gate.complete(true);
    }
}

void Filmstrip::dispose() {
    if (s_->disposed) return;
    // Set before the gate completes, so that a build woken by it sees the disposal and stops.
    s_->disposed = true;
    s_->batchTimer.cancel();
    if (s_->gate) {
        auto gate = std::move(*s_->gate);
        s_->gate.reset();
        gate.complete(true);
    }
}

}  // namespace tessaro
