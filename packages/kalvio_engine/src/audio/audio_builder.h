#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "audio/audio_fx_spec.h"
#include "audio/audio_fx_tap.h"
#include "audio/volume_automation.h"
#include "composition/segment_placement.h"
#include "render/caption_line_spec.h"
#include "toolkit/channels/encodable_value.h"

namespace kalvio {

// One piece of music or one audio clip (output seconds unless noted).
struct AudioClip {
    std::string path;
    double start = 0, end = 0;
    double trim = 0;  // source seconds where playback starts
    float volume = 1;
    double fadeIn = 0, fadeOut = 0;
    bool loop = false, duck = false;
    std::vector<std::pair<double, float>> env;  // seconds from start, gain
    std::vector<AudioFxSpec> afx;
};

struct SpeechRange {
    double start = 0, end = 0;
    bool operator==(const SpeechRange&) const = default;
};

// A piece of a file placed on an input: source seconds [from, from + length)
// play from output time `at`.
struct AudioInsert {
    std::string path;
    double at = 0, from = 0, length = 0;
};

// One input of the mix: what plays on it, its volume, its effect ranges.
struct AudioInput {
    VolumeAutomation volume;
    std::vector<AudioFxRange> fx;
    std::vector<AudioInsert> inserts;  // clip lanes only
    double end = 0;                    // clip lanes: where the lane's content ends
};

struct AudioMix {
    std::optional<AudioInput> segments;  // made only when some segment needs it
    std::vector<AudioInput> lanes;       // clip lanes in creation order
};

namespace AudioBuilder {

// Audio duration in seconds of a file's first audio track; none without one.
using DurationProbe = std::function<std::optional<double>(const std::string& path)>;
using NoiseFloorProbe =
    std::function<std::optional<float>(const std::vector<AudioFxSpec>& specs, const std::string& path, double at)>;

// The music clip (when "music" is a map with a text "path") then the "audio"
// items in list order; items whose end is not after their start are dropped.
std::vector<AudioClip> clips(const tk::EncodableMap& spec, double duration);

// Output ranges during which caption lines are spoken, merged when less than
// 0.4 s apart, sorted by start.
std::vector<SpeechRange> speech(const std::vector<CaptionLineSpec>& lines,
                                const std::vector<SegmentPlacement>& placements);

// The mix of one composition of `duration` seconds. Never fails: clips that
// cannot be used are skipped. Each distinct path is probed once.
AudioMix build(const tk::EncodableMap& spec, const std::vector<SegmentPlacement>& placements,
               const std::vector<CaptionLineSpec>& lines, double duration, bool compositionHasAudio,
               const DurationProbe& probe, const NoiseFloorProbe& noiseFloor);

// Text of the export spec's "music", a "|", text of its "audio".
std::string key(const tk::EncodableMap& spec);

}  // namespace AudioBuilder

}  // namespace kalvio
