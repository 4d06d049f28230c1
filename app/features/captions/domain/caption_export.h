// Subtitle files: one cue per caption block, timed on the output timeline so
// that the file matches the exported video, written as SubRip or WebVTT.
#pragma once

#include "model/caption.h"
#include "model/caption_settings.h"
#include "model/timeline.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro {

enum class CaptionFileFormat { srt, vtt };
inline constexpr std::array<json::EnumName<CaptionFileFormat>, 2> kCaptionFileFormatNames{{
    {"srt", CaptionFileFormat::srt}, {"vtt", CaptionFileFormat::vtt}}};

std::string toString(CaptionFileFormat f);  // "CaptionFileFormat.srt"
std::string_view extensionOf(CaptionFileFormat f);  // "srt", "vtt"
std::string_view mimeTypeOf(CaptionFileFormat f);   // "application/x-subrip", "text/vtt"

struct CaptionCue {
    Micros start = 0;  // output timeline
    Micros end = 0;
    std::string text;  // rows separated by "\n"
    bool operator==(const CaptionCue&) const = default;
};

// One cue per block that can be placed on the output timeline, in block order.
std::vector<CaptionCue> captionCues(const std::vector<CaptionLine>& lines, const Timeline& timeline);

// "01:02:03,045": hours (two digits or more), minutes, seconds, the separator
// and milliseconds. Negative times are written as 0.
std::string formatCueTime(Micros time, char separator);

std::string toSrt(const std::vector<CaptionCue>& cues);
std::string toVtt(const std::vector<CaptionCue>& cues);
std::string captionText(const std::vector<CaptionCue>& cues, CaptionFileFormat format);

// The blocks of `words` under `settings`, as cues over `timeline`, as a file text.
std::string captionFileText(const CaptionWords& words, const CaptionSettings& settings, const Timeline& timeline,
                            CaptionFileFormat format);

// `name` (or `fallback` when empty) with characters that file systems refuse
// replaced, then "." and the extension.
std::string captionFileName(std::string_view name, CaptionFileFormat format, std::string_view fallback);

// The video path without its extension, then "." and the caption extension.
std::string captionSidecarPath(std::string_view videoPath, CaptionFileFormat format);

}  // namespace tessaro
