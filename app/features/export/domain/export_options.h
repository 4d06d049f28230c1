// How one export is encoded: container and codec, size, frame rate, rate control, GIF and captions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "model/timeline.h"
#include "features/export/domain/export_format.h"
#include "toolkit/channels/encodable_value.h"

namespace tessaro {

struct ExportSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool operator==(const ExportSize&) const = default;
};

// An integer as the channel codec writes it: 32 bits when it fits.
tk::EncodableValue specInt(std::int64_t v);

class ExportOptions {
public:
    std::optional<bool> burnCaptions{};
    std::optional<std::string> captionFile{};  // "srt" or "vtt"
    ExportFormat format = ExportFormat::mp4H264;
    std::int64_t shortSide = 1080;
    std::optional<ExportSize> customSize{};
    std::optional<std::int64_t> fps{};
    RateMode rate = RateMode::quality;
    ExportQualityLevel quality = ExportQualityLevel::high;
    double bitrateMbps = 12.0;
    double targetMb = 50.0;
    bool hardware = true;
    std::optional<double> ratio{};  // width ÷ height
    std::int64_t gifFps = 15;
    std::int64_t gifWidth = 640;

    // Each given field replaces its own; a clear flag wins over a value given for the same field.
    struct Patch {
        std::optional<ExportFormat> format{};
        std::optional<std::int64_t> shortSide{};
        std::optional<ExportSize> customSize{};
        std::optional<std::int64_t> fps{};
        std::optional<RateMode> rate{};
        std::optional<ExportQualityLevel> quality{};
        std::optional<double> bitrateMbps{};
        std::optional<double> targetMb{};
        std::optional<bool> hardware{};
        std::optional<double> ratio{};
        std::optional<std::int64_t> gifFps{};
        std::optional<std::int64_t> gifWidth{};
        std::optional<bool> burnCaptions{};
        std::optional<std::string> captionFile{};
        bool clearCustom = false;
        bool clearRatio = false;
        bool clearCaptionFile = false;
    };
    ExportOptions copyWith(const Patch& p) const;

    // Output frame size for a width ÷ height ratio: both sides even and within 16..8192.
    ExportSize sizeFor(double ratio) const;
    // Estimated file size in MiB.
    double estimateMb(Micros duration, double fps, std::int64_t height, std::int64_t width) const;
    // The "output" map of the export spec.
    tk::EncodableMap toSpec() const;

    bool operator==(const ExportOptions&) const = default;
};

}  // namespace tessaro
