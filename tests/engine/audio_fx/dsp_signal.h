/*
 * Generates repeatable sines and noise and measures buffers by tone amplitude, rms and decibels,
 * with sample ranges given as half-open index pairs.
 */
#pragma once

// Test signals and measurements for the audio effects.

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace kalvio::testing {

inline std::vector<float> sine(double hz, double amplitude, int frames, double rate = 48000) {
    std::vector<float> s(static_cast<size_t>(frames));
    for (int n = 0; n < frames; ++n)
        s[static_cast<size_t>(n)] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * n / rate));
    return s;
}

inline std::vector<float> noise(int frames, double amplitude, unsigned seed = 7) {
    // The generator is seeded on each call, so equal arguments give equal samples; pass another
    // seed to get different noise of the same level.
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(-1.f, 1.f);
    std::vector<float> s(static_cast<size_t>(frames));
    for (float& x : s) x = static_cast<float>(amplitude) * d(gen);
    return s;
}

// Amplitude of the `hz` component over samples [from, to) (one DFT bin).
inline double toneAmplitude(const float* s, size_t from, size_t to, double hz, double rate = 48000, size_t stride = 1) {
    // Pick a range that holds whole cycles of the tone, or other frequencies leak into the bin.
    // The phase does not matter because hypot joins both parts. The stride steps through one
    // channel of interleaved samples, and an empty range divides by zero.
    double re = 0, im = 0;
    for (size_t n = from; n < to; ++n) {
        const double w = 2 * std::numbers::pi * hz * static_cast<double>(n) / rate;
        re += s[n * stride] * std::cos(w);
        im += s[n * stride] * std::sin(w);
    }
    return 2 * std::hypot(re, im) / static_cast<double>(to - from);
}

inline double toneAmplitude(const std::vector<float>& s, size_t from, size_t to, double hz, double rate = 48000) {
    return toneAmplitude(s.data(), from, to, hz, rate);
}

inline double rms(const std::vector<float>& s, size_t from, size_t to) {
    double acc = 0;
    for (size_t n = from; n < to; ++n) acc += double(s[n]) * s[n];
    return std::sqrt(acc / static_cast<double>(to - from));
}

inline double db(double linear) { return 20 * std::log10(linear); }

}  // namespace kalvio::testing
