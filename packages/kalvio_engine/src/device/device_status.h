#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "toolkit/channels/encodable_value.h"

namespace kalvio {

// What "deviceStatus" answers on Linux: the processors, the memory, the
// thermal state and the power supply as /sys shows them, and whether a
// hardware (VA-API) H.264 or HEVC encoder opens through FFmpeg.
struct DeviceStatusReading {
    std::int64_t cores = 1;
    std::int64_t memoryMB = 0;
    std::optional<std::int64_t> thermal;  // 0 nominal, 1 fair, 2 serious, 3 critical
    std::optional<double> battery;        // charge 0..1 of the batteries
    bool charging = true;                 // on mains power, or charging
    std::optional<bool> lowPower;         // the platform's power profile is "low-power"
    bool hardwareH264 = false;
    bool hardwareHevc = false;

    tk::EncodableMap toMap() const;
};

// Reads the /sys folders under `sys` (the real one unless a test gives its
// own); the encoder figures are left for the caller.
DeviceStatusReading readDeviceStatus(const std::filesystem::path& sys = "/sys");

// The thermal level of one zone: its temperature against its trip points
// (all in millidegrees). Critical or hot reached: 3; passive reached: 2;
// within 10 °C of the lowest of them: 1; else 0.
std::int64_t thermalLevel(std::int64_t temp, std::optional<std::int64_t> passive, std::optional<std::int64_t> hot,
                          std::optional<std::int64_t> critical);

// Whether FFmpeg's VA-API encoder of that name ("h264_vaapi", "hevc_vaapi")
// opens on this machine's first render device. Tried once per name and
// remembered for the run.
bool hardwareEncoderOpens(const std::string& encoderName);

}  // namespace kalvio
