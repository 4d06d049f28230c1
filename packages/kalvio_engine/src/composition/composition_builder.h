#pragma once

#include <memory>
#include <vector>

#include "composition/composition.h"
#include "toolkit/channels/encodable_value.h"

namespace kalvio {

// Turns the timeline of an export spec into the composition, the
// instructions that tile it and one placement per kept segment. Neighbouring
// clips alternate between tracks A and B so that a transition can overlap
// them; both clips of a transition are extended past the cut by source
// handles, or by a held first or last frame where the file has no more media.
class CompositionBuilder {
public:
    struct Built {
        Composition composition;
        std::vector<CompositionInstruction> instructions;  // time order, tiling 0..duration
        std::vector<SegmentPlacement> placements;
    };

    // Throws EngineError "reader failed: empty timeline" when no segment is
    // usable; MediaError when a source cannot be read.
    static Built build(const tk::EncodableMap& spec, std::shared_ptr<RendererBox> box);

    // Half the transition window at a cut: floor(h·600)/600 with
    // h = min(ms/2000, out/2 − 0.02, in/2 − 0.02); 0 below 0.05 s.
    static double overlap(double transitionMs, double outgoingDuration, double incomingDuration);
};

}  // namespace kalvio
