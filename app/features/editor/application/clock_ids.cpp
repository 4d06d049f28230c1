/*
 * Builds the editor's ids from uniqueMicros, whose values strictly increase within one run. The
 * last value is a process-wide atomic, so threads can ask at the same time and still get different
 * ids.
 */
#include "features/editor/application/clock_ids.h"

#include "features/editor/application/editor_controller.h"

#include <atomic>
#include <chrono>

namespace tessaro {

namespace {
std::atomic<std::uint64_t> gLastClockMicros{0};
}  // namespace

std::uint64_t uniqueMicros() {
    const auto now = std::uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count());
    std::uint64_t last = gLastClockMicros.load();
    for (;;) {
        // Also covers a clock that was set back: the count continues from last.
        const std::uint64_t next = now > last ? now : last + 1;
        // A failed exchange loads the current value into last, so the next round starts from it.
        if (gLastClockMicros.compare_exchange_weak(last, next)) return next;
    }
}

std::string newSourceId() { return "m" + std::to_string(uniqueMicros()); }
std::string newImageLayerId() { return "i" + std::to_string(uniqueMicros()); }
std::string newAudioLayerId() { return "a" + std::to_string(uniqueMicros()); }
std::string newTrackId() { return "trk_" + toBase36(uniqueMicros()); }
std::string newStyleId() { return "sty_" + toBase36(uniqueMicros()); }

}  // namespace tessaro
