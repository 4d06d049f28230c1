// Read-only views of a media source with which the editor's screens tell
// the kinds of sources apart (stills, colour clips, hidden sources).
#pragma once

#include "model/media_source.h"

#include <optional>
#include <string>

namespace tessaro {

struct MediaSourceUi {
    static bool isAudio(const MediaSource& s) { return s.kind == "audio"; }
    // A still movie of an image, or a colour clip.
    static bool isStill(const MediaSource& s);
    static bool isColor(const MediaSource& s);
    static bool isHidden(const MediaSource& s);
    // The image copy behind a still movie.
    static std::optional<std::string> stillImage(const MediaSource& s);
    static bool onMainTrack(const MediaSource& s) { return s.kind == "video"; }
    // The name, else the copy's file name without its "<digits>_" prefix.
    static std::string displayName(const MediaSource& s);
};

}  // namespace tessaro
