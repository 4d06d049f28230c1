/*
 * Turns a corner or centre frequency into second-order filter coefficients, and clears the running
 * memories of filters and delay lines. The design methods write only b0 to a2 and reset touches
 * only the memories, so a filter can be redesigned mid-stream without losing its state.
 */
#include "audio_fx/dsp_blocks.h"

#include <algorithm>
#include <numbers>

namespace kalvio {

namespace {

struct Design {
    double cw, sw;
};

Design angle(double sampleRate, double hz) {
    // The cap stays below half the sample rate, where sin(w) and so alpha would fall to 0. At 8000
    // Hz a request for 5000 Hz becomes 3600 Hz.
    const double f = std::min(hz, 0.45 * sampleRate);
    const double w = 2 * std::numbers::pi * f / sampleRate;
    return {std::cos(w), std::sin(w)};
}

}  // namespace

void Biquad::lowpass(double sampleRate, double hz, double q) {
    const auto [cw, sw] = angle(sampleRate, hz);
    const double alpha = sw / (2 * q), a0 = 1 + alpha;
    b0 = static_cast<float>((1 - cw) / 2 / a0);
    b1 = static_cast<float>((1 - cw) / a0);
    b2 = static_cast<float>((1 - cw) / 2 / a0);
    a1 = static_cast<float>(-2 * cw / a0);
    a2 = static_cast<float>((1 - alpha) / a0);
}

void Biquad::highpass(double sampleRate, double hz, double q) {
    const auto [cw, sw] = angle(sampleRate, hz);
    const double alpha = sw / (2 * q), a0 = 1 + alpha;
    b0 = static_cast<float>((1 + cw) / 2 / a0);
    b1 = static_cast<float>(-(1 + cw) / a0);
    b2 = static_cast<float>((1 + cw) / 2 / a0);
    a1 = static_cast<float>(-2 * cw / a0);
    a2 = static_cast<float>((1 - alpha) / a0);
}

void Biquad::peaking(double sampleRate, double hz, double gainDb) {
    // Dividing by 40 gives the square root of the linear gain. The response at the centre is A *
    // A, so 12 dB makes A about 2 and the peak about 4.
    const double A = std::pow(10.0, gainDb / 40);
    const auto [cw, sw] = angle(sampleRate, hz);
    const double alpha = sw / 2.8, a0 = 1 + alpha / A;
    b0 = static_cast<float>((1 + alpha * A) / a0);
    b1 = static_cast<float>(-2 * cw / a0);
    b2 = static_cast<float>((1 - alpha * A) / a0);
    a1 = static_cast<float>(-2 * cw / a0);
    a2 = static_cast<float>((1 - alpha / A) / a0);
}

void Biquad::reset() {
    std::fill(z1_.begin(), z1_.end(), 0.f);
    std::fill(z2_.begin(), z2_.end(), 0.f);
}

void DelayLine::clear() {
    std::fill(buf_.begin(), buf_.end(), 0.f);
    w_ = 0;
}

}  // namespace kalvio
