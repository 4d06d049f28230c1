#pragma once

#include <optional>
#include <string>
#include <vector>

#include "audio/audio_fx_spec.h"

namespace kalvio {

// Fractions of the picture cut from each side.
struct Crop {
    double l = 0, t = 0, r = 0, b = 0;
    bool operator==(const Crop&) const = default;
};

// How a source's frames must be turned to stand upright (EXIF numbering).
enum class Orientation : int { up = 1, down = 3, right = 6, left = 8 };

// One kept segment on the output timeline. Times are seconds.
struct SegmentPlacement {
    std::string srcId;
    double compStart = 0;  // nominal start on the output timeline
    double srcStart = 0;   // in point in the source, before any transition handle
    double duration = 0;   // on the output timeline
    Orientation orientation = Orientation::up;
    int index = 0;         // position in the export spec's segment list (skipped ones keep theirs)
    double speed = 1;
    float volume = 1;
    std::optional<Crop> crop;
    double fadeIn = 0, fadeOut = 0;
    std::vector<AudioFxSpec> afx;
    std::string srcPath;

    // The source time that plays at output time t.
    double sourceTime(double t) const { return srcStart + (t - compStart) * speed; }
    double compEnd() const { return compStart + duration; }
};

}  // namespace kalvio
