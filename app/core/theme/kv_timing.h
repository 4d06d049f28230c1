#pragma once
// Timers the design system needs (post-frame callbacks, one-shot delays), behind a
// small seam so tests can run them by hand instead of waiting.
#include <chrono>
#include <cstdint>
#include <functional>

namespace tessaro {

class KvTiming {
public:
    using Callback = std::function<void()>;
    using TimerId = std::uint64_t;

    virtual ~KvTiming() = default;
    // Runs fn once, after the frame that is being built or painted now.
    virtual void afterNextFrame(Callback fn) = 0;
    // Runs fn once after delay; the id cancels it.
    virtual TimerId after(std::chrono::milliseconds delay, Callback fn) = 0;
    virtual void cancel(TimerId id) = 0;

    // The timing in use: the Qt event loop unless a test installed its own.
    static KvTiming& current();
    // nullptr restores the event-loop timing. The caller keeps ownership.
    static void install(KvTiming* timing);
};

}  // namespace tessaro
