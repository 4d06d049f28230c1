/*
 * Turns raw counters from /proc and the process clocks into the figures of one sample. CPU shares
 * are differences between two readings, so sample() keeps the previous clock, CPU time and ticks
 * as its baseline and replaces them as it goes. No lock guards that baseline, so calls must not
 * overlap. A figure that can't be worked out is mostly left out of the map rather than reported as
 * zero.
 */
#include "runner/metrics_sampler.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>

namespace runner {

namespace {

// A steady clock, so setting the system time can't stretch or reverse the interval between
// samples.
double monotonicSecondsForMetrics() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double processCpuSecondsOfSelf() {
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
    auto secs = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1'000'000.0; };
    return secs(usage.ru_utime) + secs(usage.ru_stime);
}

// "Key:   1234 kB" lines of meminfo and status files, in bytes.
std::map<std::string, std::int64_t> readKbFields(const std::string& path) {
    std::map<std::string, std::int64_t> fields;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        auto colon = line.find(':');
        // Lines without a colon, a non-negative number or the unit kB are skipped, such as the
        // process name in a status file. A file that can't be opened gives an empty map.
        if (colon == std::string::npos) continue;
        std::istringstream rest(line.substr(colon + 1));
        long long value = 0;
        std::string unit;
        if (!(rest >> value) || value < 0) continue;
        rest >> unit;
        if (unit != "kB") continue;
        // Capped before the multiplication so that it can't overflow. An ordinary value of 2048 kB
        // becomes 2097152 bytes.
        if (value > std::numeric_limits<std::int64_t>::max() / 1024) value = std::numeric_limits<std::int64_t>::max() / 1024;
        fields[line.substr(0, colon)] = static_cast<std::int64_t>(value) * 1024;
    }
    return fields;
}

}  // namespace

// Fills in only the sources left empty, so sample() can call all three without checking them.
MetricsSampler::MetricsSampler(MetricsSources sources) : sources_(std::move(sources)) {
    if (!sources_.uptimeSeconds) sources_.uptimeSeconds = monotonicSecondsForMetrics;
    if (!sources_.cpuSeconds) sources_.cpuSeconds = processCpuSecondsOfSelf;
    if (!sources_.cores) sources_.cores = [] { return sysconf(_SC_NPROCESSORS_ONLN); };
}

std::optional<std::array<std::uint64_t, 4>> MetricsSampler::hostTicks() const {
    std::ifstream in(sources_.procRoot + "/stat");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name;
        fields >> name;
        // Compares the whole word, so the per-processor lines "cpu0", "cpu1" and so on don't
        // match.
        if (name != "cpu") continue;
        std::array<std::uint64_t, 8> v{};  // user nice system idle iowait irq softirq steal
        size_t n = 0;
        while (n < v.size() && (fields >> v[n])) ++n;
        // Needs at least user, nice, system and idle; columns missing after those count as 0.
        // Guest time is not read, since the kernel already includes it in user and nice.
        if (n < 4) return std::nullopt;
        // For "cpu 100 5 40 800 20 1 2 3" the result is 100, 46, 820, 5.
        return std::array<std::uint64_t, 4>{v[0], v[2] + v[5] + v[6] + v[7], v[3] + v[4], v[1]};
    }
    return std::nullopt;
}

std::optional<std::int64_t> MetricsSampler::systemTotalMemory() const {
    auto fields = readKbFields(sources_.procRoot + "/meminfo");
    auto total = fields.find("MemTotal");
    if (total == fields.end()) return std::nullopt;
    return total->second;
}

std::optional<std::int64_t> MetricsSampler::systemUsedMemory() const {
    auto fields = readKbFields(sources_.procRoot + "/meminfo");
    auto total = fields.find("MemTotal");
    auto available = fields.find("MemAvailable");
    if (total == fields.end() || available == fields.end()) return std::nullopt;
    // Floored at 0 in case the file claims more available than total memory.
    return std::max<std::int64_t>(0, total->second - available->second);
}

// RssAnon is required, the other two are added when present. File-backed pages are left out: 50 MB
// anonymous, 2 MB shared and 8 MB swapped give 60 MB.
std::optional<std::int64_t> MetricsSampler::processFootprint() const {
    auto fields = readKbFields(sources_.procRoot + "/self/status");
    auto anon = fields.find("RssAnon");
    if (anon == fields.end()) return std::nullopt;
    std::int64_t bytes = anon->second;
    for (const char* key : {"RssShmem", "VmSwap"}) {
        auto f = fields.find(key);
        if (f != fields.end()) bytes += f->second;
    }
    return bytes;
}

tk::EncodableMap MetricsSampler::sample() {
    tk::EncodableMap map;
    // At least 1, because sysconf answers -1 on failure and the CPU share is divided by this
    // number.
    long cores = std::max(1L, sources_.cores());
    map["cores"] = tk::EncodableValue(static_cast<std::int64_t>(cores));
    // One read of meminfo for both memory figures.
    auto memory = readKbFields(sources_.procRoot + "/meminfo");
    auto memTotal = memory.find("MemTotal"), memAvailable = memory.find("MemAvailable");
    std::int64_t total = memTotal != memory.end() ? memTotal->second : 0;
    // Falls back to the page count when meminfo has no usable total; if that fails too, the total
    // is reported as 0.
    if (total == 0) {
        long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
        if (pages > 0 && pageSize > 0) total = static_cast<std::int64_t>(pages) * pageSize;
    }
    map["sysMemTotal"] = tk::EncodableValue(total);

    double now = sources_.uptimeSeconds();
    double cpu = sources_.cpuSeconds();
    // The first sample has no baseline, and a clock that hasn't moved would divide by zero; both
    // leave "appCpu" out.
    if (lastWall_ > 0 && now > lastWall_) {
        // The share is of the whole machine, not of one core: 4 CPU seconds in 2 seconds on 4
        // cores give 50.
        double share = (cpu - lastCpu_) / (now - lastWall_) / double(cores) * 100.0;
        if (std::isnan(share) || share < 0) share = 0;
        if (share > 100) share = 100;
        map["appCpu"] = tk::EncodableValue(share);
    }
    lastWall_ = now;
    lastCpu_ = cpu;

    if (auto ticks = hostTicks()) {
        if (lastTicks_) {
            std::array<std::uint64_t, 4> d{};
            // A counter that went backwards counts as no change, since unsigned subtraction would
            // wrap to a huge number.
            for (size_t i = 0; i < 4; ++i) d[i] = (*ticks)[i] >= (*lastTicks_)[i] ? (*ticks)[i] - (*lastTicks_)[i] : 0;
            double busy = double(d[0]) + double(d[1]) + double(d[3]);
            double all = busy + double(d[2]);
            // Differences of 30, 10, 150 and 10 give 50 busy out of 200, so 25. If no tick passed,
            // the figure is left out.
            if (all > 0) map["sysCpu"] = tk::EncodableValue(busy / all * 100.0);
        }
        // Replaced only after a successful reading, so after a failed one the next share covers
        // the longer span.
        lastTicks_ = ticks;
    }
    if (auto footprint = processFootprint()) map["appMem"] = tk::EncodableValue(*footprint);
    if (memTotal != memory.end() && memAvailable != memory.end()) {
        map["sysMemUsed"] = tk::EncodableValue(std::max<std::int64_t>(0, memTotal->second - memAvailable->second));
    }
    return map;
}

}  // namespace runner
