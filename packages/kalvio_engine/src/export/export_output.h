#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "toolkit/channels/encodable_value.h"

namespace kalvio {

// The encoder settings of the export spec's "output" map.
struct ExportOutput {
    std::string format = "mp4";
    std::string codec = "h264";
    std::optional<int64_t> bitrate;      // bit/s
    std::string quality = "high";
    std::optional<int64_t> targetBytes;
    bool hardware = true;
    int64_t audioBitrate = 192000;
    int64_t gifFps = 15;                 // 5..30
    int64_t gifWidth = 640;              // 120..1920

    // A value of another type counts as absent; numbers are truncated.
    static ExportOutput parse(const tk::EncodableMap& output);

    // The formats this engine writes: "mp4", "mov", "m4a", "wav", "gif", "webm".
    static bool knownFormat(const std::string& format);
    bool audioOnly() const { return format == "m4a" || format == "wav"; }

    // The GPU (VA-API) encoder this output may use: H.264 or HEVC movies with
    // the hardware switch on; none for every other output.
    std::optional<std::string> hardwareEncoder() const;

    // Video bit rate: by target size max(trunc(bytes·8/duration·0.97) − audio, 200000),
    // else max(bitrate, 200000), else bits-per-pixel by quality × W·H·fps
    // (× 0.62 for HEVC), without a lower bound.
    int64_t videoBitrate(int width, int height, int fps, double duration) const;
};

}  // namespace kalvio
