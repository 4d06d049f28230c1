/*
 * Turns caption blocks into subtitle text and builds the names of the files that hold it. Block
 * times are source times, so captionCues first maps them through the timeline and leaves out
 * blocks that have no place in the output. The writers then format the finished cues without
 * touching the timeline again. SubRip and WebVTT share the time formatter and differ in separator,
 * numbering and header.
 */
#include "features/captions/domain/caption_export.h"

#include <QRegularExpression>
#include <QString>

#include <cstdio>

namespace tessaro {

std::string toString(CaptionFileFormat f) {
    return "CaptionFileFormat." + json::enumToName(f, kCaptionFileFormatNames);
}

std::string_view extensionOf(CaptionFileFormat f) { return f == CaptionFileFormat::srt ? "srt" : "vtt"; }

std::string_view mimeTypeOf(CaptionFileFormat f) {
    return f == CaptionFileFormat::srt ? "application/x-subrip" : "text/vtt";
}

std::vector<CaptionCue> captionCues(const std::vector<CaptionLine>& lines, const Timeline& timeline) {
    constexpr Micros kStep = kMicrosPerMs;
    std::vector<CaptionCue> cues;
    for (const auto& line : lines) {
        const std::string& src = line.sourceId();
        const auto start = timeline.toOutput(src, line.start());
        if (!start) continue;  // its source range was cut away
        // One step back keeps an end lying exactly on a cut inside the segment
        // that holds the block.
        Micros end;
        // A shown end of 2000 ms is looked up at 1999 ms, and the millisecond is added back to the
        // output time.
        if (const auto out = timeline.toOutput(src, line.shownEnd() - kStep)) {
            end = *out + kStep;
        } else {
            // The block's end lies in a cut, so the last word whose own end still maps closes the
            // cue. If none maps, the cue lasts 500 ms from its start.
            std::optional<Micros> lastMapped;
            for (const auto& w : line.words()) {
                if (const auto out = timeline.toOutput(src, w->end - kStep)) lastMapped = out;
            }
            end = lastMapped ? *lastMapped + kStep : *start + fromMs(500);
        }
        // Drops a cue whose mapped end is not after its start.
        if (*start < end) cues.push_back({*start, end, line.text()});
    }
    return cues;
}

std::string formatCueTime(Micros time, char separator) {
    const std::int64_t ms = std::max<Micros>(time, 0) / kMicrosPerMs;
    char buf[64];
    // Hours are not wrapped and may grow past two digits. 3723045 ms gives 1 hour, 62 % 60 = 2
    // minutes, 3723 % 60 = 3 seconds and 45 ms.
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld%c%03lld", static_cast<long long>(ms / 3'600'000),
                  static_cast<long long>(ms / 60'000 % 60), static_cast<long long>(ms / 1000 % 60), separator,
                  static_cast<long long>(ms % 1000));
    return buf;
}

std::string toSrt(const std::vector<CaptionCue>& cues) {
    std::string out;
    for (std::size_t i = 0; i < cues.size(); ++i) {
        // SubRip numbers its cues from 1; the blank line after the text ends each cue.
        out += std::to_string(i + 1) + "\n";
        out += formatCueTime(cues[i].start, ',') + " --> " + formatCueTime(cues[i].end, ',') + "\n";
        out += cues[i].text + "\n\n";
    }
    return out;
}

std::string toVtt(const std::vector<CaptionCue>& cues) {
    // WebVTT needs this header and a blank line before the first cue, and takes a dot before the
    // milliseconds where SubRip takes a comma.
    std::string out = "WEBVTT\n\n";
    for (const auto& c : cues) {
        out += formatCueTime(c.start, '.') + " --> " + formatCueTime(c.end, '.') + "\n";
        out += c.text + "\n\n";
    }
    return out;
}

std::string captionText(const std::vector<CaptionCue>& cues, CaptionFileFormat format) {
    return format == CaptionFileFormat::srt ? toSrt(cues) : toVtt(cues);
}

std::string captionFileText(const CaptionWords& words, const CaptionSettings& settings, const Timeline& timeline,
                            CaptionFileFormat format) {
    return captionText(captionCues(settings.blocks(words), timeline), format);
}

std::string captionFileName(std::string_view name, CaptionFileFormat format, std::string_view fallback) {
    // A whole run of refused characters becomes one space, so "a/:b" turns into "a b".
    static const QRegularExpression unsafe(QStringLiteral("[\\\\/:*?\"<>|]+"));
    const std::string_view chosen = name.empty() ? fallback : name;
    QString safe = QString::fromUtf8(chosen.data(), qsizetype(chosen.size()));
    safe = safe.replace(unsafe, QStringLiteral(" ")).trimmed();
    const std::string base = safe.isEmpty() ? std::string(fallback) : safe.toStdString();
    return base + "." + std::string(extensionOf(format));
}

std::string captionSidecarPath(std::string_view videoPath, CaptionFileFormat format) {
    const auto dot = videoPath.rfind('.');
    const auto slash = videoPath.rfind('/');
    std::string base(videoPath);
    // The dot counts only after the last slash: "/v/clip.mp4" gives "/v/clip.srt", but "/a.b/clip"
    // keeps its folder name and becomes "/a.b/clip.srt".
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
        base = std::string(videoPath.substr(0, dot));
    }
    return base + "." + std::string(extensionOf(format));
}

}  // namespace tessaro
