#include "core/utils/timecode.h"

#include <cstdio>

namespace tessaro {

std::string formatTimecode(std::chrono::microseconds duration, bool tenths) {
    const long long us = duration.count() < 0 ? 0 : duration.count();
    const long long ms = us / 1000;
    const long long minutes = ms / 60000;
    const long long seconds = (ms / 1000) % 60;
    char buf[48];
    if (tenths) {
        std::snprintf(buf, sizeof buf, "%02lld:%02lld.%lld", minutes, seconds, (ms % 1000) / 100);
    } else {
        std::snprintf(buf, sizeof buf, "%02lld:%02lld", minutes, seconds);
    }
    return buf;
}

}  // namespace tessaro
