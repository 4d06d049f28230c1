// The sound library panel's previews: one player at a time, a click toggles,
// resting the pointer on a row for 400 ms plays it and leaving stops it, and
// every preview ends on its own timer. The player identity guards every
// asynchronous step, so an older preview, a stop or an old end timer never
// touches the current player.
#pragma once

#include "features/sfx/application/sound_preview_player.h"
#include "features/sfx/domain/sound_catalog.h"
#include "toolkit/async/scheduler.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tessaro {

class SoundPreviewController {
public:
    static constexpr tk::Millis kHoverDelay{400};

    SoundPreviewController(SoundPreviewPlayerFactory players,
                           std::function<PreviewSource(const LibSound&)> sourceOf);
    // Cancels both timers and releases the player without waiting.
    ~SoundPreviewController();
    SoundPreviewController(const SoundPreviewController&) = delete;
    SoundPreviewController& operator=(const SoundPreviewController&) = delete;

    // The row's round button: stops the sound when it is the one playing, else plays it.
    void preview(LibSoundPtr sound);
    void hover(LibSoundPtr sound, bool entering);
    void stop();

    const std::optional<std::string>& playing() const { return playing_; }
    const std::optional<std::string>& hovered() const { return hovered_; }
    const std::shared_ptr<SoundPreviewPlayer>& player() const { return player_; }

    // Called whenever what a row shows changes.
    std::function<void()> onChanged;

private:
    QCoro::Task<> run(LibSoundPtr sound);
    QCoro::Task<> stopNow();
    void changed();

    SoundPreviewPlayerFactory players_;
    std::function<PreviewSource(const LibSound&)> sourceOf_;
    std::shared_ptr<SoundPreviewPlayer> player_;
    std::optional<std::string> playing_, hovered_;
    tk::ScopedTask stopTimer_, hoverTimer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tessaro
