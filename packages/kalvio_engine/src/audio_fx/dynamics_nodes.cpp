/*
 * Controls level over time: compression, noise reduction, sibilance reduction and levelling to a
 * target. Each node works in place, sample by sample, deriving one control value from the channels
 * together and applying it to each of them. Envelopes and gains carry over from one process call
 * to the next, so a stream may be cut into blocks of any length; reset is for the start of an
 * unrelated stream.
 */
#include <algorithm>
#include <cmath>

#include "audio_fx/audio_fx_nodes.h"

namespace kalvio {

namespace {

// The largest magnitude across channels at sample index n.
float peakAt(float* const* buffers, int channels, int n) {
    float p = 0;
    for (int c = 0; c < channels; ++c) p = std::max(p, std::abs(buffers[c][n]));
    return p;
}

}  // namespace

CompressorNode::CompressorNode(double thresholdDb, double ratio, double attackMs, double releaseMs,
                               double sampleRate, int channels)
    : threshold_(static_cast<float>(std::clamp(thresholdDb, -60.0, 0.0))),
      ratio_(static_cast<float>(std::clamp(ratio, 1.0, 20.0))),
      ga_(timeCoefficient(std::max(attackMs / 1000, 0.0005), sampleRate)),
      gr_(timeCoefficient(std::max(releaseMs / 1000, 0.01), sampleRate)),
      channels_(channels) {
    env_.ga = timeCoefficient(0.002, sampleRate);
    env_.gr = timeCoefficient(0.05, sampleRate);
    const double r = ratio_, th = threshold_;
    // Makeup gives back half of the reduction a 0 dB level would receive. Threshold -20 at ratio 4
    // cuts such a level by 15 dB, so the makeup is 7.5 dB, a factor of about 2.37.
    makeup_ = static_cast<float>(std::pow(10.0, -(1 - 1 / r) * th / 40));
}

void CompressorNode::process(float* const* buffers, int frames) {
    for (int n = 0; n < frames; ++n) {
        env_.follow(peakAt(buffers, channels_, n));
        const float over = 20 * std::log10(std::max(env_.value, 1e-6f)) - threshold_;
        // Above the threshold the level rises at 1/ratio of its pace. At 12 dB over with ratio 4,
        // 3 dB remain, so the target is -9 dB, about 0.355.
        const float target = over > 0 ? std::pow(10.f, -(over - over / ratio_) / 20) : 1.f;
        // A falling gain takes the attack constant and a rising one the release. This smooths a
        // second time, after the fixed 2 ms and 50 ms of env_.
        const float k = gain_ > target ? ga_ : gr_;
        gain_ = (1 - k) * target + k * gain_;
        const float g = gain_ * makeup_;
        for (int c = 0; c < channels_; ++c) buffers[c][n] *= g;
    }
}

void CompressorNode::reset() {
    env_.value = 0;
    gain_ = 1;
}

DenoiseNode::DenoiseNode(double intensity, std::optional<float> noiseFloor, double sampleRate, int channels)
    : noise_(noiseFloor),
      intensity_(static_cast<float>(std::clamp(intensity, 0.0, 1.0))),
      hp_(channels),
      learnTarget_(std::max(static_cast<int>(0.3 * sampleRate), 1)),
      gs_(timeCoefficient(0.01, sampleRate)),
      channels_(channels) {
    env_.ga = timeCoefficient(0.004, sampleRate);
    env_.gr = timeCoefficient(0.08, sampleRate);
    hp_.highpass(sampleRate, 70, 0.7071);
}

void DenoiseNode::process(float* const* buffers, int frames) {
    // The high-pass covers the whole block before the loop, so both the learning and the gate
    // measure filtered samples.
    if (intensity_ > 0.3f)
        for (int c = 0; c < channels_; ++c) hp_.processBuffer(buffers[c], frames, c);
    const float a = intensity_;
    for (int n = 0; n < frames; ++n) {
        const float p = peakAt(buffers, channels_, n);
        if (!noise_) {
            learnAcc_ += static_cast<double>(p * p);
            // The learned floor is the root mean square of the per-sample peaks. Until it exists,
            // the samples pass without any gating.
            if (++learn_ == learnTarget_) noise_ = static_cast<float>(std::sqrt(learnAcc_ / learn_));
            continue;
        }
        env_.follow(p);
        const float thr = std::max(*noise_ * (3 * a + 1.8f), 1e-5f);
        // The gate is a downward expander with a lower limit of 1 - a. At a = 0.5 the threshold is
        // 3.3 times the noise; a level at half of it gives 0.5 squared, 0.25, which the limit
        // raises to 0.5. The 1e-5 above keeps the division valid when the noise is 0.
        const float g = env_.value < thr ? std::max(std::pow(env_.value / thr, 2 * a + 1), 1 - a) : 1.f;
        gain_ = (1 - gs_) * g + gs_ * gain_;
        for (int c = 0; c < channels_; ++c) buffers[c][n] *= gain_;
    }
}

void DenoiseNode::reset() {
    env_.value = 0;
    hp_.reset();
    gain_ = 1;
    // A noise floor that was given or fully learned survives a reset; a partial measurement starts
    // again.
    if (!noise_ && learn_ < learnTarget_) {
        learn_ = 0;
        learnAcc_ = 0;
    }
}

DeesserNode::DeesserNode(double intensity, double sampleRate, int channels)
    : hp_(channels),
      lp_(channels),
      amount_(static_cast<float>(std::clamp(intensity, 0.0, 1.0))),
      band_(static_cast<size_t>(std::max(channels, 1)), 0.f),
      channels_(channels) {
    hp_.highpass(sampleRate, 5000, 0.7071);
    lp_.lowpass(sampleRate, 8000, 0.7071);
    env_.ga = timeCoefficient(0.001, sampleRate);
    env_.gr = timeCoefficient(0.04, sampleRate);
}

void DeesserNode::process(float* const* buffers, int frames) {
    for (int n = 0; n < frames; ++n) {
        float p = 0;
        for (int c = 0; c < channels_; ++c) {
            // The two filters in series isolate 5 to 8 kHz. They run even when nothing is reduced,
            // so their memories stay in step with the signal.
            band_[c] = lp_.step(hp_.step(buffers[c][n], c), c);
            p = std::max(p, std::abs(band_[c]));
        }
        env_.follow(p);
        const float level = 20 * std::log10(std::max(env_.value, 1e-6f));
        // The share removed grows over the 12 dB above the threshold. At 6 dB over with amount_
        // 0.8, r is 0.4 and 0.4 of the band is subtracted.
        const float r = std::clamp((level - threshold_) / 12, 0.f, 1.f) * amount_;
        if (r > 0)
            for (int c = 0; c < channels_; ++c) buffers[c][n] = buffers[c][n] - r * band_[c];
    }
}

void DeesserNode::reset() {
    hp_.reset();
    lp_.reset();
    env_.value = 0;
}

NormalizeNode::NormalizeNode(double lufs, double sampleRate, int channels)
    : targetDb_(static_cast<float>(std::clamp(lufs, -30.0, -6.0) + 1)),
      gw_(timeCoefficient(0.4, sampleRate)),
      gg_(timeCoefficient(0.8, sampleRate)),
      channels_(channels) {}

void NormalizeNode::process(float* const* buffers, int frames) {
    const float count = static_cast<float>(std::max(channels_, 1));
    for (int n = 0; n < frames; ++n) {
        float sum = 0;
        for (int c = 0; c < channels_; ++c) sum = sum + buffers[c][n] * buffers[c][n];
        const float m = sum / count;
        // rms_ holds a mean square without the root, hence the factor 10 instead of 20 in the next
        // line.
        rms_ = gw_ * rms_ + (1 - gw_) * m;
        const float level = 10 * std::log10(std::max(rms_, 1e-10f));
        // At -55 dB and below the gain holds its last value, so pauses are not pulled up towards
        // the target.
        if (level > -55) {
            const float d = std::clamp(targetDb_ - level, -15.f, 15.f);
            const float target = std::pow(10.f, d / 20);
            gain_ = (1 - gg_) * target + gg_ * gain_;
        }
        for (int c = 0; c < channels_; ++c) {
            float y = buffers[c][n] * gain_;
            const float mag = std::abs(y);
            // Soft limit: the curve leaves 0.95 with slope 1 and approaches 1.075. A magnitude of
            // 1.2 has e = 0.25, which adds 0.25 / 3 and gives about 1.033.
            if (mag > 0.95f) {
                const float e = mag - 0.95f;
                y = std::copysign(0.95f + e / (8 * e + 1), y);
            }
            buffers[c][n] = y;
        }
    }
}

void NormalizeNode::reset() {
    rms_ = 0;
    gain_ = 1;
}

}  // namespace kalvio
