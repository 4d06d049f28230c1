/*
 * Plays a preview as a chain of coroutine steps: stop the old one, create a player, open it, arm
 * the end timer, start it. After opening and starting, run() compares player_ with its own player,
 * and a difference means that it was stopped or replaced and must leave the state alone. hover()
 * puts a delayed call to preview() on top, and alive_ tells resumed coroutines and timers whether
 * the controller still exists.
 */
#include "features/sfx/application/sound_preview_controller.h"

#include "core/app_log.h"
#include "features/sfx/application/sound_preview_source.h"

namespace tessaro {

SoundPreviewController::SoundPreviewController(SoundPreviewPlayerFactory players,
                                               std::function<PreviewSource(const LibSound&)> sourceOf)
    : players_(std::move(players)), sourceOf_(std::move(sourceOf)) {}

SoundPreviewController::~SoundPreviewController() {
    *alive_ = false;
    stopTimer_.cancel();
    hoverTimer_.cancel();
    if (auto old = std::exchange(player_, nullptr)) {
        // Released without waiting; the task keeps the player until it is done.
        unawaited([](std::shared_ptr<SoundPreviewPlayer> p) -> QCoro::Task<> { co_await p->release(); }(old));
    }
}

void SoundPreviewController::changed() {
    if (onChanged) onChanged();
}

void SoundPreviewController::preview(LibSoundPtr sound) {
    if (!sound) return;
    unawaited(run(std::move(sound)));
}

void SoundPreviewController::stop() { unawaited(stopNow()); }

QCoro::Task<> SoundPreviewController::stopNow() {
    // Everything touching this object happens before the first await.
    stopTimer_.cancel();
    // Emptying player_ before the await is what makes a suspended run() notice that its preview
    // has ended.
    auto old = std::exchange(player_, nullptr);
    if (*alive_ && playing_) {
        playing_.reset();
        changed();
    }
    if (old) co_await old->release();
}

QCoro::Task<> SoundPreviewController::run(LibSoundPtr sound) {
    const auto alive = alive_;
    if (playing_ == sound->id) {
        co_await stopNow();
        co_return;
    }
    co_await stopNow();
    if (!*alive) co_return;

    std::shared_ptr<SoundPreviewPlayer> player;
    PreviewSource source;
    try {
        source = sourceOf_(*sound);
        player = players_ ? players_() : nullptr;
    } catch (...) {
        AppLog::write("sound preview: " + AppLog::describe(std::current_exception()));
    }
    if (!player) co_return;
    // Set before opening, so the row counts as playing while the source loads and a second click
    // stops it.
    player_ = player;
    playing_ = sound->id;
    changed();

    bool failed = false;
    try {
        co_await player->open(source);
    } catch (...) {
        failed = true;
    }
    if (!*alive || player_ != player) co_return;
    if (!failed) {
        // The timer is armed before start(), so a slow start counts against the time: an effect of
        // 2000 ms is stopped 2150 ms after it opened.
        const tk::Millis delay = previewStopDelay(*sound);
        auto* self = this;
        std::weak_ptr<SoundPreviewPlayer> mine = player;
        // Passed straight in: a named lambda would sit in the coroutine frame for nothing.
        stopTimer_ = tk::Scheduler::current().timer(delay, [self, mine, alive] {
            if (*alive && self->player_ && self->player_ == mine.lock()) self->stop();
        });
        try {
            co_await player->start();
        } catch (...) {
            failed = true;
        }
        if (!*alive || player_ != player) co_return;
    }
    // A preview that cannot be played ends silently.
    if (failed) co_await stopNow();
}

void SoundPreviewController::hover(LibSoundPtr sound, bool entering) {
    if (!sound) return;
    // Cancelled on entering and on leaving, so at most one rest is being timed and a short pass
    // over a row plays nothing.
    hoverTimer_.cancel();
    if (entering) {
        if (playing_ == sound->id) return;
        const auto alive = alive_;
        auto* self = this;
        auto fire = [self, alive, sound] {
            if (!*alive) return;
            // A preview the user clicked is not replaced by resting on another row.
            if (self->playing_ && !self->hovered_) return;
            // Marks the preview as begun by resting the pointer, which is what allows leaving the
            // row to stop it.
            self->hovered_ = sound->id;
            self->preview(sound);
        };
        hoverTimer_ = tk::Scheduler::current().timer(kHoverDelay, std::move(fire));
        return;
    }
    // A clicked sound does not match hovered_ here and plays on when the pointer leaves its row.
    if (hovered_ == sound->id) {
        hovered_.reset();
        if (playing_ == sound->id) stop();
    }
}

}  // namespace tessaro
