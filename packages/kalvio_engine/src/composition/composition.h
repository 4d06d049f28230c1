#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "composition/segment_placement.h"
#include "render/renderer_box.h"

namespace kalvio {

// A stretch of a composition track that plays a source range: output time
// start..end maps linearly onto source time srcStart..srcEnd (seconds; source
// times count from the container's start).
struct TrackSpan {
    double start = 0, end = 0;
    std::string path;
    double srcStart = 0, srcEnd = 0;

    double sourceTime(double t) const {
        const double d = end - start;
        return d > 0 ? srcStart + (t - start) * ((srcEnd - srcStart) / d) : srcStart;
    }
};

// One video track of a composition; gaps between spans show nothing.
struct CompositionTrack {
    int id = 0;
    std::vector<TrackSpan> spans;  // in time order, never overlapping

    double end() const { return spans.empty() ? 0 : spans.back().end; }
    // The span playing at t, if any.
    const TrackSpan* spanAt(double t) const;
};

// What the compositor draws over one time range of the output.
struct CompositionInstruction {
    double start = 0, end = 0;        // output seconds
    std::vector<int> trackIds;        // one (solo) or two (outgoing, incoming)
    SegmentPlacement seg;             // the segment drawn, or the outgoing one
    std::optional<SegmentPlacement> seg2;  // the incoming segment of a transition
    std::optional<std::string> transition;
    std::shared_ptr<RendererBox> box;

    double length() const { return end - start; }
};

// The media of the main track: two alternating video tracks (A = 1, B = 2)
// and one audio track without overlaps.
struct Composition {
    std::vector<CompositionTrack> video;
    std::vector<TrackSpan> audio;
    double duration = 0;

    const CompositionTrack* track(int id) const;
};

}  // namespace kalvio
