// How busy the machine and the program are: CPU shares since the previous sample (by any
// caller), the program's memory footprint and the system's memory, read from /proc.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "toolkit/channels/encodable_value.h"

namespace runner {

// Where the figures come from; tests put a fake /proc and clocks here.
struct MetricsSources {
    std::string procRoot = "/proc";
    std::function<double()> uptimeSeconds;  // monotonic
    std::function<double()> cpuSeconds;     // the process's user + system time
    std::function<long()> cores;            // processors online
};

class MetricsSampler {
public:
    explicit MetricsSampler(MetricsSources sources = {});

    // "cores", "sysMemTotal" always; "appCpu" from the second sample on; "sysCpu" when the
    // machine's ticks advanced since the last reading; "appMem", "sysMemUsed" when readable.
    tk::EncodableMap sample();

    // The four tick counters (user; system + irq + softirq + steal; idle + iowait; nice) of
    // the "cpu" line of <root>/stat.
    std::optional<std::array<std::uint64_t, 4>> hostTicks() const;
    // MemTotal − MemAvailable of <root>/meminfo, in bytes.
    std::optional<std::int64_t> systemUsedMemory() const;
    std::optional<std::int64_t> systemTotalMemory() const;
    // RssAnon + RssShmem + VmSwap of <root>/self/status, in bytes.
    std::optional<std::int64_t> processFootprint() const;

private:
    MetricsSources sources_;
    double lastWall_ = 0;
    double lastCpu_ = 0;
    std::optional<std::array<std::uint64_t, 4>> lastTicks_;
};

}  // namespace runner
