// What the transport, the timeline and the canvas follow while media plays.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/timeline.h"
#include "toolkit/async/subscription.h"
#include "toolkit/state/listenable.h"
#include "toolkit/state/notifier.h"

namespace tessaro {

struct PlaybackStats {
    double fps = 0;
    std::int64_t late = 0;
    std::int64_t frames = 0;

    // "fps=29.9 late=0 frames=120"
    std::string text() const;
    bool operator==(const PlaybackStats&) const = default;
};

// A change notifier with a position notifier (position changes only) and a statistics notifier.
class Playback : public tk::ChangeNotifier {
public:
    Playback();
    ~Playback() override = default;

    tk::Notifier<Micros>& positionNotifier() { return position_; }
    tk::Notifier<std::optional<PlaybackStats>>& statsNotifier() { return stats_; }

    virtual Micros position() const = 0;
    virtual bool playing() const = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    void toggle();

private:
    tk::Notifier<Micros> position_{0};
    tk::Notifier<std::optional<PlaybackStats>> stats_{std::nullopt};
    tk::Subscription self_;
};

}  // namespace tessaro
