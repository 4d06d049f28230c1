#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "audio/audio_fx_spec.h"
#include "audio_fx/audio_fx_nodes.h"

namespace kalvio {

// The nodes one list of effect specs asks for, always in the fixed order
// denoise, de-esser, equaliser, compressor, pitch, chipmunk, deep,
// telephone, radio, lo-fi, robot, echo, reverb, normalise. For each id only
// the first spec counts; unknown ids are ignored.
class AudioFxChain {
public:
    // `noiseFloor`: linear amplitude of the source's background, for the
    // denoiser (absent: it learns one from the first 0.3 s it hears).
    AudioFxChain(std::vector<AudioFxSpec> specs, double sampleRate, int channels,
                 std::optional<float> noiseFloor = std::nullopt);

    void process(float* const* buffers, int frames);
    void reset();

    const std::vector<std::unique_ptr<AudioFxNode>>& nodes() const { return nodes_; }
    const std::vector<AudioFxSpec>& specs() const { return specs_; }

private:
    std::vector<std::unique_ptr<AudioFxNode>> nodes_;
    std::vector<AudioFxSpec> specs_;
};

}  // namespace kalvio
