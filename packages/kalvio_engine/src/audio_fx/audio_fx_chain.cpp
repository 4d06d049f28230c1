/*
 * Turns a list of effect specs into a row of processing nodes and runs audio through them in
 * place. The constructor looks up each known effect by id, fills in or limits its parameters and
 * appends its node; process() then passes the same buffers from node to node, so each one hears
 * the result of those before it. The order of the constructor's statements is therefore the order
 * of the sound processing, whatever order the specs came in.
 */
#include "audio_fx/audio_fx_chain.h"

#include <algorithm>
#include <cmath>

namespace kalvio {

namespace {

// The pointer refers into the list itself, so it holds only while that list is unchanged.
const AudioFxSpec* first(const std::vector<AudioFxSpec>& specs, const char* id) {
    for (const AudioFxSpec& s : specs)
        if (s.id == id) return &s;
    return nullptr;
}

// A numeric parameter; anything else (or NaN) takes the default.
double param(const AudioFxSpec& s, const char* key, double fallback) {
    const tk::EncodableValue* v = s.params.find(key);
    if (!v || !v->isNumber()) return fallback;
    const double d = v->asDouble(fallback);
    return std::isnan(d) ? fallback : d;
}

}  // namespace

AudioFxChain::AudioFxChain(std::vector<AudioFxSpec> specs, double sampleRate, int channels,
                           std::optional<float> noiseFloor)
    : specs_(std::move(specs)) {
    // Reads the member, because the parameter has already been moved from.
    const std::vector<AudioFxSpec>& s = specs_;
    // A NaN floor is treated as absent, so the denoiser learns its own.
    if (noiseFloor && std::isnan(*noiseFloor)) noiseFloor.reset();
    auto add = [this](std::unique_ptr<AudioFxNode> node) { nodes_.push_back(std::move(node)); };
    if (const auto* f = first(s, "denoise")) add(std::make_unique<DenoiseNode>(f->intensity, noiseFloor, sampleRate, channels));
    if (const auto* f = first(s, "deesser")) add(std::make_unique<DeesserNode>(f->intensity, sampleRate, channels));
    if (const auto* f = first(s, "eq")) {
        const tk::EncodableValue* g = f->params.find("g");
        // Without a "g" that converts to a list of numbers there is no equaliser node at all.
        if (auto gains = g ? g->asListOf<double>() : std::nullopt)
            add(std::make_unique<EqNode>(*gains, sampleRate, channels));
    }
    if (const auto* f = first(s, "compressor"))
        add(std::make_unique<CompressorNode>(param(*f, "th", -18), param(*f, "ratio", 3), param(*f, "att", 10),
                                             param(*f, "rel", 150), sampleRate, channels));
    if (const auto* f = first(s, "pitch")) {
        const double st = std::clamp(param(*f, "st", 0), -12.0, 12.0);
        // A shift under 0.05 semitones adds no node, so the sound skips the pitch shifter's delay
        // lines.
        if (std::abs(st) >= 0.05) add(std::make_unique<PitchNode>(st, sampleRate, channels));
    }
    // Intensity sets the shift in semitones: 0 gives 3, 0.5 gives 7.5 and 1 gives 12; "deep" uses
    // the same amounts downwards.
    if (const auto* f = first(s, "chipmunk")) add(std::make_unique<PitchNode>(3 + 9 * double(f->intensity), sampleRate, channels));
    if (const auto* f = first(s, "deep")) add(std::make_unique<PitchNode>(-(3 + 9 * double(f->intensity)), sampleRate, channels));
    if (const auto* f = first(s, "telephone"))
        add(std::make_unique<ColorNode>(ColorNode::Kind::telephone, f->intensity, sampleRate, channels));
    if (const auto* f = first(s, "radio"))
        add(std::make_unique<ColorNode>(ColorNode::Kind::radio, f->intensity, sampleRate, channels));
    if (const auto* f = first(s, "lofi"))
        add(std::make_unique<ColorNode>(ColorNode::Kind::lofi, f->intensity, sampleRate, channels));
    if (const auto* f = first(s, "robot"))
        add(std::make_unique<RobotNode>(std::clamp(param(*f, "hz", 90), 20.0, 400.0), f->intensity, sampleRate, channels));
    if (const auto* f = first(s, "echo"))
        add(std::make_unique<EchoNode>(param(*f, "ms", 320), param(*f, "fb", 0.35), f->intensity, sampleRate, channels));
    if (const auto* f = first(s, "reverb"))
        add(std::make_unique<ReverbNode>(param(*f, "size", 0.5), f->intensity, sampleRate, channels));
    if (const auto* f = first(s, "normalize")) add(std::make_unique<NormalizeNode>(param(*f, "lufs", -14), sampleRate, channels));
}

void AudioFxChain::process(float* const* buffers, int frames) {
    if (frames <= 0) return;
    for (auto& node : nodes_) node->process(buffers, frames);
}

// Clears the nodes' running state only; the nodes and their order stay as built.
void AudioFxChain::reset() {
    for (auto& node : nodes_) node->reset();
}

}  // namespace kalvio
