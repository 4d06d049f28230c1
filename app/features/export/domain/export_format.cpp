/*
 * Maps the export enums to fixed names, labels and sizes. Format facts come from one table whose
 * row is the enum's numeric value, and the header's inline accessors read their field through that
 * lookup. Rows must therefore keep the order of ExportFormat. The other enums go through switches,
 * with a default returned after the switch for a value that matches no case.
 */
#include "features/export/domain/export_format.h"

namespace tessaro {

namespace {
// The labels use the middle dot U+00B7.
constexpr std::array<ExportFormatInfo, 8> kFormatInfo{{
    {"mp4H264", "mp4", "h264", "MP4 \u00B7 H.264", true},
    {"mp4Hevc", "mp4", "hevc", "MP4 \u00B7 H.265 (HEVC)", true},
    {"movProRes", "mov", "prores422", "MOV \u00B7 ProRes 422", true},
    {"movProResHq", "mov", "prores422hq", "MOV \u00B7 ProRes 422 HQ", true},
    {"webm", "webm", "vp9", "WebM \u00B7 VP9", true},
    {"gif", "gif", "gif", "GIF", false},
    {"m4a", "m4a", "aac", "Audio \u00B7 AAC (M4A)", false},
    {"wav", "wav", "pcm", "Audio \u00B7 WAV", false},
}};
}  // namespace

// The enum value is the row index: movProRes is 2 and gets the third row. No range check is made,
// so f must be one of the eight enumerators.
const ExportFormatInfo& exportFormatInfo(ExportFormat f) { return kFormatInfo[static_cast<std::size_t>(f)]; }

std::int64_t qualityShortSide(ExportQuality q) {
    switch (q) {
        case ExportQuality::hd720: return 720;
        case ExportQuality::hd1080: return 1080;
        case ExportQuality::uhd4k: return 2160;
    }
    return 1080;
}

std::string_view qualityLabel(ExportQuality q) {
    switch (q) {
        case ExportQuality::hd720: return "HD 720p";
        case ExportQuality::hd1080: return "Full HD 1080p";
        case ExportQuality::uhd4k: return "4K";
    }
    return "";
}

// Sides between presets go to hd1080: 721 and 1440 both give it, while 720 and less give hd720 and
// 2160 and more give uhd4k.
ExportQuality qualityOfShortSide(std::int64_t shortSide) {
    if (shortSide <= 720) return ExportQuality::hd720;
    if (shortSide < 2160) return ExportQuality::hd1080;
    return ExportQuality::uhd4k;
}

std::string_view qualityLevelName(ExportQualityLevel l) {
    switch (l) {
        case ExportQualityLevel::low: return "low";
        case ExportQualityLevel::medium: return "medium";
        case ExportQualityLevel::high: return "high";
        case ExportQualityLevel::max: return "max";
    }
    return "high";
}

std::string_view renderModeName(RenderMode m) {
    switch (m) {
        case RenderMode::automatic: return "auto";
        case RenderMode::device: return "device";
        case RenderMode::server: return "server";
    }
    return "auto";
}

}  // namespace tessaro
