// The export enums: container and codec, size presets, quality levels, rate control, render choice.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tessaro {

enum class ExportFormat { mp4H264, mp4Hevc, movProRes, movProResHq, webm, gif, m4a, wav };

inline constexpr std::array<ExportFormat, 8> kExportFormats{
    ExportFormat::mp4H264, ExportFormat::mp4Hevc, ExportFormat::movProRes, ExportFormat::movProResHq,
    ExportFormat::webm,    ExportFormat::gif,     ExportFormat::m4a,       ExportFormat::wav};

struct ExportFormatInfo {
    std::string_view name;       // the value's own name, e.g. "mp4H264"
    std::string_view container;  // "format" of the output map
    std::string_view codec;
    std::string_view label;      // shown as it is in every language
    bool isVideo;
};

const ExportFormatInfo& exportFormatInfo(ExportFormat f);
inline std::string_view formatName(ExportFormat f) { return exportFormatInfo(f).name; }
inline std::string_view formatContainer(ExportFormat f) { return exportFormatInfo(f).container; }
inline std::string_view formatCodec(ExportFormat f) { return exportFormatInfo(f).codec; }
inline std::string_view formatLabel(ExportFormat f) { return exportFormatInfo(f).label; }
inline bool formatIsVideo(ExportFormat f) { return exportFormatInfo(f).isVideo; }

// Size presets by their short side.
enum class ExportQuality { hd720, hd1080, uhd4k };

std::int64_t qualityShortSide(ExportQuality q);
std::string_view qualityLabel(ExportQuality q);
// The preset that stands for a short side.
ExportQuality qualityOfShortSide(std::int64_t shortSide);

enum class ExportQualityLevel { low, medium, high, max };
std::string_view qualityLevelName(ExportQualityLevel l);

enum class RateMode { quality, bitrate, size };

// Where the user wants exports rendered ("render.mode").
enum class RenderMode { automatic, device, server };
std::string_view renderModeName(RenderMode m);

enum class RenderTarget { device };

}  // namespace tessaro
