#pragma once

#include <optional>
#include <string>
#include <vector>

#include "audio/audio_fx_spec.h"
#include "audio_fx/audio_fx_chain.h"

namespace kalvio {

// A stretch of one mix input that carries effects (output seconds).
struct AudioFxRange {
    double start = 0, end = 0;
    std::vector<AudioFxSpec> specs;
    std::optional<float> noiseFloor;  // for the denoiser
};

// The sample format a tap is prepared for.
struct AudioTapFormat {
    double sampleRate = 48000;
    int channels = 2;
    bool linearPcm = true;
    bool floatSamples = true;
    int bitsPerChannel = 32;
    bool nonInterleaved = false;
};

// Runs, on every block of one mix input, the effect chain of the range that
// covers each stretch of the block; stretches outside every range pass
// untouched. A chain keeps its state while playback runs on inside its range
// and starts clean whenever the range is entered again (after a gap, another
// range, or a jump of more than 2 ms). One thread at a time; no locks.
class AudioFxTapContext {
public:
    explicit AudioFxTapContext(std::vector<AudioFxRange> ranges);

    // Builds fresh chains for the format; `maxFrames` is the largest block expected.
    void prepare(const AudioTapFormat& format, int maxFrames);
    void unprepare();

    // `buffers`: interleaved, one buffer holding every channel; otherwise one
    // buffer per channel (null entries hold no data). `t0`: output seconds of
    // the block's first frame.
    void process(const std::vector<void*>& buffers, int frames, double t0);

    const std::vector<AudioFxRange>& ranges() const { return ranges_; }

private:
    std::vector<AudioFxRange> ranges_;
    std::vector<AudioFxChain> chains_;
    double sampleRate_ = 48000;
    int channels_ = 2;
    bool isFloat_ = false;
    bool interleaved_ = false;
    std::vector<std::vector<float>> scratch_;
    std::vector<float*> heads_;
    int current_ = -1;
    double lastEnd_ = -1;
};

namespace AudioFxTap {

// The context for the usable ranges (effects present, end after start), or
// nothing when none is left: such an input plays without per-sample work.
std::unique_ptr<AudioFxTapContext> make(const std::vector<AudioFxRange>& ranges);

// The noise floor for a denoiser among `specs`: measured at its "profileAt"
// (source milliseconds) or else at `defaultAt` seconds. None without a
// denoiser or when the measurement fails.
std::optional<float> noiseFloor(const std::vector<AudioFxSpec>& specs, const std::string& path, double defaultAt);

// RMS of the 0.3 s of the file's first audio track from
// max(0, min(at, max(D - 0.3, 0))), in the file's own rate and channels.
std::optional<float> noiseFloor(const std::string& path, double at);

}  // namespace AudioFxTap

}  // namespace kalvio
