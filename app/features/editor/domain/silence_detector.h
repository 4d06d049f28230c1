// The automatic cut rules: speech and silence segments planned from a
// loudness envelope, speech split at scene changes, and filler words cut out
// of the speech. All pure: segments, words and settings in, new lists out.
// Cut-out material stays on the track as disabled segments with a reason.
#pragma once

#include "model/cut_settings.h"
#include "model/caption.h"
#include "model/timeline.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro {

// The threshold derived from an envelope: the 10th percentile of the values
// above -100 dB plus 6 dB, within -55..-22 dB; -40 dB when none is left.
double adaptiveThreshold(const std::vector<double>& values);

// The segments of one source, in time order, covering [0, duration]: enabled
// speech and disabled "silence" stretches. `values` holds one loudness in dB
// per window of `windowMs`. A source that never gets loud (a digitally
// silent track) and an unusable window length give one enabled whole segment:
// cutting everything away would leave nothing to play.
std::vector<SegmentPtr> planSilenceCuts(std::int64_t windowMs, const std::vector<double>& values,
                                        const std::string& sourceId, const CutSettings& settings,
                                        Micros duration);

// The same for an envelope record ({id, windowMs, values}); the segments take
// the envelope's id as their source.
template <class Envelope>
std::vector<SegmentPtr> planSilenceCuts(const Envelope& envelope, const CutSettings& settings,
                                        Micros duration) {
    return planSilenceCuts(static_cast<std::int64_t>(envelope.windowMs), envelope.values, envelope.id,
                           settings, duration);
}

// Enabled segments of `sourceId` cut at each scene time lying more than 300 ms
// inside what is left of them; pieces keep the segment's fields.
std::vector<SegmentPtr> splitAtScenes(const std::vector<SegmentPtr>& segments, std::string_view sourceId,
                                      const std::vector<Micros>& sceneTimes);

// Whether a word is a hesitation ("euh", "um", "hmm"…), ignoring case and
// every character that is not a letter in any script.
bool isFiller(std::string_view text);

// Each filler word cut out of the enabled segments of its source, with 40 ms
// around it, as a disabled "filler" segment; slivers under 60 ms left beside
// it are dropped.
std::vector<SegmentPtr> cutFillerWords(const std::vector<SegmentPtr>& segments,
                                       const std::vector<CaptionWordPtr>& words);

}  // namespace tessaro
