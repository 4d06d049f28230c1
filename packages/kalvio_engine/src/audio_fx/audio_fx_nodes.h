#pragma once

#include <optional>
#include <vector>

#include "audio_fx/dsp_blocks.h"

namespace kalvio {

// One effect of a chain. Works in place on one float array per channel
// (full scale ±1) and carries its running state from call to call, so a
// stream gives the same samples whatever its block sizes.
class AudioFxNode {
public:
    virtual ~AudioFxNode() = default;
    virtual void process(float* const* buffers, int frames) = 0;
    // Back to the just-built running state; parameters stay.
    virtual void reset() = 0;
};

// Ten-band graphic equaliser; bands below 0.1 dB are left out.
class EqNode : public AudioFxNode {
public:
    static constexpr double hz[10] = {31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};

    EqNode(const std::vector<double>& gains, double sampleRate, int channels);
    void process(float* const* buffers, int frames) override;
    void reset() override;

    const std::vector<Biquad>& bands() const { return bands_; }

private:
    std::vector<Biquad> bands_;
    int channels_;
};

// Band-limited voice colours.
class ColorNode : public AudioFxNode {
public:
    enum class Kind { telephone, radio, lofi };

    ColorNode(Kind kind, double intensity, double sampleRate, int channels);
    void process(float* const* buffers, int frames) override;
    void reset() override;

    Kind kind() const { return kind_; }
    float mix() const { return mix_; }
    float drive() const { return drive_; }
    int hold() const { return hold_; }
    float step() const { return step_; }

private:
    Kind kind_;
    float mix_;
    Biquad hp1_, hp2_, lp1_, lp2_;
    float drive_ = 1;
    int hold_ = 1;
    float step_ = 0;
    std::vector<int> holdCount_;
    std::vector<float> held_;
    int channels_;
};

// Ring modulation by a sine shared by all channels.
class RobotNode : public AudioFxNode {
public:
    RobotNode(double hz, double intensity, double sampleRate, int channels);
    void process(float* const* buffers, int frames) override;
    void reset() override;

    float stepSize() const { return step_; }

private:
    float step_;
    float phase_ = 0;
    float mix_;
    int channels_;
};

// Two-tap delay-line pitch shifter sweeping a 50 ms window.
class PitchNode : public AudioFxNode {
public:
    PitchNode(double semitones, double sampleRate, int channels);
    void process(float* const* buffers, int frames) override;
    void reset() override;

    float ratio() const { return ratio_; }
    float window() const { return window_; }
    int lineSize() const { return lines_.front().size(); }

private:
    float ratio_, window_;
    std::vector<DelayLine> lines_;
    float frac_ = 0;
    float mix_ = 1;
};

// A single feedback delay added on top of the dry signal.
class EchoNode : public AudioFxNode {
public:
    EchoNode(double ms, double feedback, double intensity, double sampleRate, int channels);
    void process(float* const* buffers, int frames) override;
    void reset() override;

    int delay() const { return delay_; }
    float feedback() const { return feedback_; }
    float wet() const { return wet_; }

private:
    std::vector<DelayLine> lines_;
    int delay_;
    float feedback_, wet_;
};

// Four damped combs in parallel, then two all-passes, per channel.
class ReverbNode : public AudioFxNode {
public:
    ReverbNode(double size, double intensity, double sampleRate, int channels);
    void process(float* const* buffers, int frames) override;
    void reset() override;

    float feedback() const { return feedback_; }
    float wet() const { return wet_; }
    const std::vector<std::vector<int>>& combLengths() const { return combLen_; }
    const std::vector<std::vector<int>>& allpassLengths() const { return apLen_; }

private:
    std::vector<std::vector<DelayLine>> combs_, allpass_;
    std::vector<std::vector<int>> combLen_, apLen_;
    std::vector<std::vector<float>> combStore_;
    float feedback_, damp_ = 0.25f, wet_;
};

// Linked peak compressor with make-up gain.
class CompressorNode : public AudioFxNode {
public:
    CompressorNode(double thresholdDb, double ratio, double attackMs, double releaseMs, double sampleRate,
                   int channels);
    void process(float* const* buffers, int frames) override;
    void reset() override;

    float threshold() const { return threshold_; }
    float ratio() const { return ratio_; }
    float makeup() const { return makeup_; }
    float gain() const { return gain_; }
    float attack() const { return ga_; }
    float release() const { return gr_; }

private:
    Envelope env_;
    float threshold_, ratio_, makeup_, gain_ = 1, ga_, gr_;
    int channels_;
};

// Downward expander below a noise floor, learnt from the first 0.3 s when
// none is given, with a 70 Hz high-pass above intensity 0.3.
class DenoiseNode : public AudioFxNode {
public:
    DenoiseNode(double intensity, std::optional<float> noiseFloor, double sampleRate, int channels);
    void process(float* const* buffers, int frames) override;
    void reset() override;

    std::optional<float> noise() const { return noise_; }

private:
    Envelope env_;
    std::optional<float> noise_;
    float intensity_;
    Biquad hp_;
    int learn_ = 0, learnTarget_;
    double learnAcc_ = 0;
    float gain_ = 1, gs_;
    int channels_;
};

// Takes out part of the 5–8 kHz band while it is loud.
class DeesserNode : public AudioFxNode {
public:
    DeesserNode(double intensity, double sampleRate, int channels);
    void process(float* const* buffers, int frames) override;
    void reset() override;

private:
    Biquad hp_, lp_;
    Envelope env_;
    float amount_, threshold_ = -30;
    std::vector<float> band_;
    int channels_;
};

// Slow gain towards a mean-square target level, with a soft limiter.
class NormalizeNode : public AudioFxNode {
public:
    NormalizeNode(double lufs, double sampleRate, int channels);
    void process(float* const* buffers, int frames) override;
    void reset() override;

    float targetDb() const { return targetDb_; }
    float gain() const { return gain_; }

private:
    float targetDb_, rms_ = 0, gw_, gg_, gain_ = 1;
    int channels_;
};

}  // namespace kalvio
