/*
 * Changes the character of a voice in place through equalising, band-limited colouring, ring
 * modulation and pitch shifting. Constructors turn the settings into coefficients and steps,
 * process keeps its running state between calls, and reset clears that state but not the settings.
 * Apart from the equaliser, the nodes blend their result with the dry signal through mix_, where 0
 * leaves the input as it was.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "audio_fx/audio_fx_nodes.h"

namespace kalvio {

namespace {
constexpr double kButterworthQ = 0.7071;
float unit(double v) { return static_cast<float>(std::clamp(v, 0.0, 1.0)); }
}  // namespace

EqNode::EqNode(const std::vector<double>& gains, double sampleRate, int channels) : channels_(channels) {
    const size_t n = std::min<size_t>(gains.size(), 10);
    for (size_t k = 0; k < n; ++k) {
        const double g = gains[k];
        // NaN and gains within 0.1 dB of flat make no filter, so a flat setting leaves bands_
        // empty and process has nothing to do.
        if (std::isnan(g) || std::abs(g) < 0.1) continue;
        Biquad band(channels);
        band.peaking(sampleRate, hz[k], std::clamp(g, -12.0, 12.0));
        bands_.push_back(std::move(band));
    }
}

void EqNode::process(float* const* buffers, int frames) {
    // The bands run in series, so their gains in dB add up where they overlap.
    for (Biquad& band : bands_)
        for (int c = 0; c < channels_; ++c) band.processBuffer(buffers[c], frames, c);
}

void EqNode::reset() {
    for (Biquad& band : bands_) band.reset();
}

ColorNode::ColorNode(Kind kind, double intensity, double sampleRate, int channels)
    : kind_(kind),
      mix_(unit(intensity)),
      hp1_(channels),
      hp2_(channels),
      lp1_(channels),
      lp2_(channels),
      holdCount_(static_cast<size_t>(channels), 0),
      held_(static_cast<size_t>(channels), 0.f),
      channels_(channels) {
    const double i = static_cast<float>(intensity);
    double hp = 300, lp = 3400;
    switch (kind) {
        case Kind::telephone:
            break;
        case Kind::radio:
            hp = 400;
            lp = 3000;
            drive_ = static_cast<float>(5 * i + 1);
            break;
        case Kind::lofi:
            hp = 60;
            // At intensity 0.5 the low-pass sits at 4750 Hz, each value is held for 4 samples and
            // step_ is about 0.0055.
            lp = 6000 - 2500 * i;
            hold_ = static_cast<int>(std::round(6 * i)) + 1;
            step_ = static_cast<float>(std::pow(2.0, 7 * i - 11));
            break;
    }
    // Two equal sections in series double the slope at each edge, to 24 dB per octave.
    hp1_.highpass(sampleRate, hp, kButterworthQ);
    hp2_.highpass(sampleRate, hp, kButterworthQ);
    lp1_.lowpass(sampleRate, lp, kButterworthQ);
    lp2_.lowpass(sampleRate, lp, kButterworthQ);
}

void ColorNode::process(float* const* buffers, int frames) {
    for (int c = 0; c < channels_; ++c) {
        float* s = buffers[c];
        for (int n = 0; n < frames; ++n) {
            const float x = s[n];
            float v = x;
            if (kind_ == Kind::lofi) {
                // Takes a new sample once in hold_ frames, rounded to a multiple of step_. With a
                // step of 0.0625, an input of 0.3 becomes 0.3125.
                if (holdCount_[c] == 0) held_[c] = step_ > 0 ? std::round(x / step_) * step_ : x;
                if (++holdCount_[c] == hold_) holdCount_[c] = 0;
                v = held_[c];
            }
            float y = hp2_.step(hp1_.step(v, c), c);
            if (kind_ == Kind::radio) {
                const float d = y * drive_;
                // Soft saturation: the quotient stays below 1, so the result stays below 1.4
                // however large d is; d = 1 gives 0.7.
                y = d / (std::abs(d) + 1) * 1.4f;
            }
            // The low-pass follows the saturation so that it also removes harmonics created there.
            y = lp2_.step(lp1_.step(y, c), c);
            if (kind_ == Kind::telephone) y = 1.6f * y;
            s[n] = x + (y - x) * mix_;
        }
    }
}

void ColorNode::reset() {
    hp1_.reset();
    hp2_.reset();
    lp1_.reset();
    lp2_.reset();
    std::fill(holdCount_.begin(), holdCount_.end(), 0);
    std::fill(held_.begin(), held_.end(), 0.f);
}

RobotNode::RobotNode(double hz, double intensity, double sampleRate, int channels)
    : step_(static_cast<float>(2 * std::numbers::pi * hz / sampleRate)), mix_(unit(intensity)), channels_(channels) {}

void RobotNode::process(float* const* buffers, int frames) {
    constexpr float kTwoPi = 6.2831855f;
    for (int n = 0; n < frames; ++n) {
        const float m = std::sin(phase_);
        phase_ = phase_ + step_;
        // Wrapping keeps phase_ small, where float still resolves the step. One subtraction is
        // enough as long as hz is below the sample rate.
        if (phase_ > kTwoPi) phase_ -= kTwoPi;
        for (int c = 0; c < channels_; ++c) {
            const float x = buffers[c][n];
            // At full mix this is m * x, which replaces a tone by its sum and difference with the
            // modulator: 100 Hz against 30 Hz gives 70 and 130 Hz.
            buffers[c][n] = x + (m * x - x) * mix_;
        }
    }
}

void RobotNode::reset() { phase_ = 0; }

PitchNode::PitchNode(double semitones, double sampleRate, int channels)
    : ratio_(static_cast<float>(std::pow(2.0, semitones / 12))),
      window_(static_cast<float>(0.05 * sampleRate)),
      lines_(static_cast<size_t>(std::max(channels, 1)), DelayLine(static_cast<int>(0.1 * sampleRate) + 4)) {}

void PitchNode::process(float* const* buffers, int frames) {
    const int channels = static_cast<int>(lines_.size());
    // The delay changes by 1 - ratio_ samples per frame. At ratio 2 it shrinks by one each frame,
    // so the tap passes over the past at double speed, an octave up.
    const float advance = (1 - ratio_) / window_;
    for (int n = 0; n < frames; ++n) {
        frac_ = frac_ + advance;
        if (frac_ >= 1) frac_ -= 1;
        if (frac_ < 0) frac_ += 1;
        const float dA = window_ * frac_;
        // A triangular fade: gA is 0 where frac_ wraps and tap A jumps by a whole window. Tap B
        // runs half a window apart, so it is at full gain then, and the two gains always sum to 1.
        const float gA = 1 - std::abs(2 * frac_ - 1);
        float fB = frac_ + 0.5f;
        if (fB >= 1) fB -= 1;
        const float dB = window_ * fB;
        const float gB = 1 - gA;
        for (int c = 0; c < channels; ++c) {
            DelayLine& line = lines_[static_cast<size_t>(c)];
            const float x = buffers[c][n];
            line.write(x);
            // Interpolates between whole delays: 10.25 takes 0.75 of delay 10 and 0.25 of delay
            // 11. The clamp to size() - 2 keeps k + 1 inside the line.
            const auto tap = [&line](float d) {
                const float e = std::clamp(d, 0.f, static_cast<float>(line.size() - 2));
                const int k = static_cast<int>(std::floor(e));
                const float t = e - static_cast<float>(k);
                return (1 - t) * line.read(k) + t * line.read(k + 1);
            };
            const float y = gA * tap(dA) + gB * tap(dB);
            buffers[c][n] = x + (y - x) * mix_;
        }
    }
}

void PitchNode::reset() {
    for (DelayLine& line : lines_) line.clear();
    frac_ = 0;
}

}  // namespace kalvio
