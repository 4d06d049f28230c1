#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "composition/segment_placement.h"
#include "render/caption_line_spec.h"
#include "toolkit/channels/encodable_value.h"

namespace kalvio {

// The sound of one composition: the segments' own audio (speed with pitch
// kept, volume, fades) plus whatever the export spec adds on top (music, audio
// clips, ducking under the caption lines, audio effects), mixed to 48 kHz
// interleaved stereo float. Pulled sequentially from output time 0 (exports)
// or from any point after seek() (preview).
//
// Each input (the segments, when one of them changes volume, fades or
// carries effects, and every clip lane) gets its volume automation and then
// its effect chains, block by block, before the inputs are summed; export and
// preview pull the same samples. A seek() makes the chains start clean.
//
// Built once per composition on the caller's thread (which also measures the
// denoisers' noise floors); afterwards used by one thread at a time. Never
// fails: media that cannot be read plays as silence.
class CompositionAudio {
public:
    static constexpr int kSampleRate = 48000;
    static constexpr int kChannels = 2;

    // `spec` is the export spec, `placements` the composition builder's kept
    // segments in timeline order, `lines` the frame renderer's caption lines
    // (speech ranges for ducking), `duration` the composition's length in
    // seconds (nothing plays beyond it).
    CompositionAudio(const tk::EncodableMap& spec, std::vector<SegmentPlacement> placements,
                     std::vector<CaptionLineSpec> lines, double duration);
    ~CompositionAudio();
    CompositionAudio(const CompositionAudio&) = delete;
    CompositionAudio& operator=(const CompositionAudio&) = delete;

    int sampleRate() const { return kSampleRate; }
    int channels() const { return kChannels; }
    double duration() const;

    // Whether any input carries sound: a placed segment whose source has an
    // audio track, or a usable music or audio clip.
    bool hasAudio() const;
    // Output time (seconds) at which the last audio content ends; 0 without
    // audio, never beyond duration(). Gaps before it play as silence.
    double end() const;

    // Moves the read position to `seconds` of output time (clamped to 0..end()).
    void seek(double seconds);
    // Output time of the next frame render() writes.
    double position() const;

    // Writes up to `frames` interleaved stereo frames of the mix at the read
    // position and advances it; returns the frames written: fewer than asked
    // only at end(), 0 once there.
    size_t render(float* interleaved, size_t frames);

    // Part of the preview's timeline key covering the audio settings: the
    // text form of the export spec's "music", a "|", the text form of its "audio".
    static std::string key(const tk::EncodableMap& spec);

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace kalvio
