#pragma once

#include <cstdint>
#include <optional>

namespace kalvio {

// Frame statistics of a playing preview, in windows of at least two seconds.
// Times are seconds of the monotonic clock. Not thread-safe: the session
// guards it with its lock.
class PreviewStats {
public:
    struct Window {
        double fps = 0;
        int64_t late = 0;
        int64_t frames = 0;
    };

    static constexpr double kWindow = 2.0;
    static constexpr double kLateGap = 0.05;

    // Starts a new window when playback starts (false -> true).
    void setPlaying(bool flag, double now) {
        const bool was = playing_;
        playing_ = flag;
        if (flag && !was) {
            frames_ = 0;
            late_ = 0;
            start_ = now;
            lastFrameAt_ = 0;
        }
    }
    bool playing() const { return playing_; }

    // One frame shown at `now`; the closed window when this frame ends one.
    std::optional<Window> frame(double now) {
        if (!playing_) return std::nullopt;
        ++frames_;
        if (lastFrameAt_ > 0 && now - lastFrameAt_ > kLateGap) ++late_;
        lastFrameAt_ = now;
        if (now - start_ < kWindow) return std::nullopt;
        Window w{static_cast<double>(frames_) / (now - start_), late_, frames_};
        frames_ = 0;
        late_ = 0;
        start_ = now;
        return w;
    }

private:
    bool playing_ = false;
    int64_t frames_ = 0;
    int64_t late_ = 0;
    double start_ = 0;
    double lastFrameAt_ = 0;
};

}  // namespace kalvio
