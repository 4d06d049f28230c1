#pragma once

#include <chrono>
#include <string>

namespace tessaro {

// "mm:ss" (minutes do not wrap at 60), or "mm:ss.t" with tenths; parts are truncated,
// never rounded: 83.46 s gives "01:23" or "01:23.4". A negative duration counts as 0.
std::string formatTimecode(std::chrono::microseconds duration, bool tenths = false);

}  // namespace tessaro
