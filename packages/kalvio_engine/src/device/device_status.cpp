/*
 * Turns sysfs text files and sysconf counts into one DeviceStatusReading, and separately tries out
 * FFmpeg's VA-API encoders. Two small readers fetch a line or a whole number and give nullopt on
 * failure, so a missing file leaves its optional field unset instead of stopping the reading.
 * readDeviceStatus walks the thermal zones and power supplies under the given root but leaves the
 * encoder flags false; a caller fills those from hardwareEncoderOpens before toMap builds the
 * answer. Encoder results sit in a process-wide map behind a mutex.
 */
#include "device/device_status.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/hwcontext.h>
#include <libavutil/pixfmt.h>
}

namespace kalvio {

namespace fs = std::filesystem;

namespace {

// An empty file gives nullopt because getline fails; a file holding just a line break gives an
// empty string.
std::optional<std::string> readLine(const fs::path& p) {
    std::ifstream in(p);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

std::optional<std::int64_t> readNumber(const fs::path& p) {
    const auto line = readLine(p);
    if (!line || line->empty()) return std::nullopt;
    try {
        std::size_t used = 0;
        const long long v = std::stoll(*line, &used);
        // stoll stops at the first character it can't use, so "45 C" would pass as 45 without this
        // check on the consumed length.
        if (used != line->size()) return std::nullopt;
        return v;
    } catch (...) {
        return std::nullopt;
    }
}

std::vector<fs::path> entries(const fs::path& dir, const std::string& prefix) {
    std::vector<fs::path> out;
    std::error_code ec;
    // With the error code, a folder that can't be opened yields an empty loop rather than an
    // exception. An empty prefix matches every entry.
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        if (e.path().filename().string().rfind(prefix, 0) == 0) out.push_back(e.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The hottest level over the zones that report a temperature.
std::optional<std::int64_t> thermalOf(const fs::path& sys) {
    std::optional<std::int64_t> level;
    for (const fs::path& zone : entries(sys / "class/thermal", "thermal_zone")) {
        const auto temp = readNumber(zone / "temp");
        if (!temp) continue;
        std::optional<std::int64_t> passive, hot, critical;
        for (int i = 0; i < 32; ++i) {
            const auto type = readLine(zone / ("trip_point_" + std::to_string(i) + "_type"));
            // Trip points are read from 0 upwards, and the first missing type file ends the list.
            if (!type) break;
            const auto at = readNumber(zone / ("trip_point_" + std::to_string(i) + "_temp"));
            // A trip point at zero or below is skipped, since an ordinary temperature would
            // otherwise count as having reached it.
            if (!at || *at <= 0) continue;
            auto lowest = [&](std::optional<std::int64_t>& slot) { slot = slot ? std::min(*slot, *at) : *at; };
            if (*type == "passive") lowest(passive);
            else if (*type == "hot") lowest(hot);
            else if (*type == "critical") lowest(critical);
        }
        const std::int64_t l = thermalLevel(*temp, passive, hot, critical);
        level = level ? std::max(*level, l) : l;
    }
    return level;
}

}  // namespace

// With passive at 85000 and critical at 100000, 74999 gives 0, 75000 gives 1, 85000 gives 2 and
// 100000 gives 3. A zone without trip points gives 0.
std::int64_t thermalLevel(std::int64_t temp, std::optional<std::int64_t> passive, std::optional<std::int64_t> hot,
                          std::optional<std::int64_t> critical) {
    if ((critical && temp >= *critical) || (hot && temp >= *hot)) return 3;
    if (passive && temp >= *passive) return 2;
    std::optional<std::int64_t> first;
    for (const auto& t : {passive, hot, critical})
        if (t) first = first ? std::min(*first, *t) : *t;
    if (first && temp >= *first - 10000) return 1;
    return 0;
}

tk::EncodableMap DeviceStatusReading::toMap() const {
    tk::EncodableMap m{{"cores", cores}, {"memoryMB", memoryMB}, {"charging", charging},
                       {"hardwareEncoder", hardwareH264 || hardwareHevc}, {"hardwareH264", hardwareH264},
                       {"hardwareHevc", hardwareHevc}};
    // Unknown values are left out of the map, so a reader must expect these three keys to be
    // absent.
    if (thermal) m.set("thermal", *thermal);
    if (battery) m.set("battery", *battery);
    if (lowPower) m.set("lowPower", *lowPower);
    return m;
}

DeviceStatusReading readDeviceStatus(const fs::path& sys) {
    DeviceStatusReading r;
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    r.cores = online > 0 ? online : std::max<unsigned>(1, std::thread::hardware_concurrency());
    const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGE_SIZE);
    // Widening before the multiplication keeps the byte count from overflowing where long has 32
    // bits.
    if (pages > 0 && pageSize > 0) r.memoryMB = std::int64_t(pages) * pageSize / (1024 * 1024);
    r.thermal = thermalOf(sys);

    // Batteries: the charge over all of them; charging unless one discharges with no mains.
    std::int64_t now = 0, full = 0;
    bool anyBattery = false, discharging = false, mains = false;
    for (const fs::path& supply : entries(sys / "class/power_supply", "")) {
        const auto type = readLine(supply / "type");
        if (type == "Mains" && readNumber(supply / "online") == 1) mains = true;
        if (type != "Battery") continue;
        // Only an explicit 0 means an empty bay; a battery without this file still counts.
        if (const auto present = readNumber(supply / "present"); present && *present == 0) continue;
        const auto capacity = readNumber(supply / "capacity");
        if (!capacity) continue;
        anyBattery = true;
        // Each battery weighs the same whatever its size: 80 and 40 percent give 120 / 200 = 0.6.
        now += std::clamp<std::int64_t>(*capacity, 0, 100);
        full += 100;
        if (readLine(supply / "status") == "Discharging") discharging = true;
    }
    if (anyBattery) {
        r.battery = double(now) / double(full);
        r.charging = mains || !discharging;
    }
    if (const auto profile = readLine(sys / "firmware/acpi/platform_profile")) r.lowPower = *profile == "low-power";
    return r;
}

bool hardwareEncoderOpens(const std::string& encoderName) {
    static std::mutex mutex;
    static std::map<std::string, bool> known;
    // The lock is held through the whole trial, so a second thread asking meanwhile waits for the
    // result instead of opening the device again.
    std::lock_guard lock(mutex);
    if (auto it = known.find(encoderName); it != known.end()) return it->second;
    bool opens = false;
    const AVCodec* codec = avcodec_find_encoder_by_name(encoderName.c_str());
    AVBufferRef* device = nullptr;
    if (codec && av_hwdevice_ctx_create(&device, AV_HWDEVICE_TYPE_VAAPI, nullptr, nullptr, 0) >= 0) {
        AVBufferRef* frames = av_hwframe_ctx_alloc(device);
        AVCodecContext* ctx = avcodec_alloc_context3(codec);
        if (frames && ctx) {
            auto* fc = reinterpret_cast<AVHWFramesContext*>(frames->data);
            fc->format = AV_PIX_FMT_VAAPI;
            fc->sw_format = AV_PIX_FMT_NV12;
            fc->width = 256;
            fc->height = 144;
            fc->initial_pool_size = 4;
            if (av_hwframe_ctx_init(frames) >= 0) {
                ctx->width = 256;
                ctx->height = 144;
                ctx->time_base = AVRational{1, 30};
                ctx->framerate = AVRational{30, 1};
                ctx->pix_fmt = AV_PIX_FMT_VAAPI;
                // The codec context gets its own reference, which avcodec_free_context releases;
                // the local one still needs its own unref below.
                ctx->hw_frames_ctx = av_buffer_ref(frames);
                opens = avcodec_open2(ctx, codec, nullptr) >= 0;
            }
        }
        // These calls accept null pointers, so one cleanup path serves a failure at any step
        // above.
        avcodec_free_context(&ctx);
        av_buffer_unref(&frames);
        av_buffer_unref(&device);
    }
    // Failures are remembered too.
    known[encoderName] = opens;
    return opens;
}

}  // namespace kalvio
