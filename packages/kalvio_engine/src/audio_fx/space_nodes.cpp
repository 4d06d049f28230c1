/*
 * Adds echo and reverberation in place by mixing delayed sound onto the dry signal. Each channel
 * has its own delay lines, so channels never bleed into one another. Both process methods read a
 * line before writing to it, since the value written contains the value read. The lines keep
 * ringing across calls until reset silences them.
 */
#include <algorithm>
#include <cmath>

#include "audio_fx/audio_fx_nodes.h"

namespace kalvio {

// The lines hold 1.05 s, slightly more than the longest delay of 1 s. At least one line is made
// even for zero channels, and process follows the number of lines, so it needs a buffer for each.
EchoNode::EchoNode(double ms, double feedback, double intensity, double sampleRate, int channels)
    : lines_(static_cast<size_t>(std::max(channels, 1)), DelayLine(static_cast<int>(1.05 * sampleRate))),
      delay_(static_cast<int>(std::clamp(ms / 1000, 0.02, 1.0) * sampleRate)),
      feedback_(static_cast<float>(std::clamp(feedback, 0.0, 0.85))),
      wet_(static_cast<float>(0.9 * std::clamp(intensity, 0.0, 1.0))) {}

void EchoNode::process(float* const* buffers, int frames) {
    for (size_t c = 0; c < lines_.size(); ++c) {
        DelayLine& line = lines_[c];
        const int d = std::clamp(delay_, 0, line.size() - 1);
        float* s = buffers[c];
        for (int n = 0; n < frames; ++n) {
            const float x = s[n];
            const float e = line.read(d);
            // Feeding the echo back produces the repeats. The cap of 0.85 makes each one weaker
            // than the last: at 0.5 they go 1, 0.5, 0.25 before wet_ applies.
            line.write(feedback_ * e + x);
            s[n] = x + wet_ * e;
        }
    }
}

void EchoNode::reset() {
    for (DelayLine& line : lines_) line.clear();
}

ReverbNode::ReverbNode(double size, double intensity, double sampleRate, int channels) {
    const double s = std::clamp(size, 0.0, 1.0);
    // The range is 0.78 to 0.94. Staying under 1 is what lets the tail die away.
    feedback_ = static_cast<float>(0.78 + 0.16 * s);
    wet_ = static_cast<float>(0.7 * std::clamp(intensity, 0.0, 1.0));
    // The base lengths below are samples at 44100 Hz. With size 0.5 the scale is 1 at that rate
    // and 2 at 88200, so 1116 becomes 2232 and lasts equally long.
    const double scale = (0.7 + 0.6 * s) * sampleRate / 44100;
    static constexpr int kComb[4] = {1116, 1188, 1277, 1356};
    static constexpr int kAllpass[2] = {556, 441};
    for (int c = 0; c < std::max(channels, 1); ++c) {
        std::vector<int> cl, al;
        std::vector<DelayLine> cd, ad;
        for (int base : kComb) {
            // Each further channel gets 23 more samples, which makes the tails differ between
            // channels and sound wider.
            cl.push_back(static_cast<int>(base * scale) + 23 * c);
            cd.emplace_back(cl.back() + 2);
        }
        for (int base : kAllpass) {
            al.push_back(static_cast<int>(base * scale) + 23 * c);
            ad.emplace_back(al.back() + 2);
        }
        combLen_.push_back(std::move(cl));
        apLen_.push_back(std::move(al));
        combs_.push_back(std::move(cd));
        allpass_.push_back(std::move(ad));
        combStore_.emplace_back(4, 0.f);
    }
}

void ReverbNode::process(float* const* buffers, int frames) {
    for (size_t c = 0; c < combs_.size(); ++c) {
        float* s = buffers[c];
        auto& combs = combs_[c];
        auto& allpass = allpass_[c];
        auto& store = combStore_[c];
        const auto& cl = combLen_[c];
        const auto& al = apLen_[c];
        for (int n = 0; n < frames; ++n) {
            const float x = s[n];
            float acc = 0;
            for (size_t k = 0; k < 4; ++k) {
                DelayLine& line = combs[k];
                // Before the write, delay 0 is the previous sample, so a loop of cl[k] samples
                // reads at cl[k] - 1.
                const float d = line.read(std::clamp(cl[k] - 1, 0, line.size() - 1));
                // A one-pole low-pass inside the loop: the nearer damp_ is to 1, the faster the
                // highs fade with each pass.
                store[k] = damp_ * store[k] + (1 - damp_) * d;
                line.write(store[k] * feedback_ + x);
                acc = acc + d;
            }
            float a = 0.25f * acc;
            for (size_t k = 0; k < 2; ++k) {
                DelayLine& line = allpass[k];
                const float e = line.read(std::clamp(al[k] - 1, 0, line.size() - 1));
                // This and the output below form an all-pass section, which spreads the echoes in
                // time while keeping the level equal at each frequency.
                const float v = a + 0.5f * e;
                line.write(v);
                a = e - 0.5f * v;
            }
            s[n] = x + wet_ * a;
        }
    }
}

void ReverbNode::reset() {
    for (auto& lines : combs_)
        for (DelayLine& line : lines) line.clear();
    for (auto& lines : allpass_)
        for (DelayLine& line : lines) line.clear();
    for (auto& store : combStore_) std::fill(store.begin(), store.end(), 0.f);
}

}  // namespace kalvio
