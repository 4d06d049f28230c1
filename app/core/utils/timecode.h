#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessaro {

// "mm:ss" (minutes do not wrap at 60), or "mm:ss.t" with tenths; parts are truncated,
// never rounded: 83.46 s gives "01:23" or "01:23.4". A negative duration counts as 0.
std::string formatTimecode(std::chrono::microseconds duration, bool tenths = false);

// "MM:SS.FF" or "H:MM:SS.FF"; FF counts frames. fps of 0 or below means 30.
std::string formatFrames(std::int64_t ms, double fps);
// [[H:]M:]S[.F] with "," accepted for "."; none for anything else or for more
// frames than the frame rate has.
std::optional<std::int64_t> parseFrames(std::string_view text, double fps);

}  // namespace tessaro
