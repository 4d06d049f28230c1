#pragma once

#include <cmath>
#include <vector>

namespace kalvio {

// The one-pole coefficient of a time constant: e^(-1 / (seconds * rate)),
// computed in double and kept as float so every build rounds alike.
inline float timeCoefficient(double seconds, double sampleRate) {
    return static_cast<float>(std::exp(-1.0 / (seconds * sampleRate)));
}

// A second-order section in transposed direct form II. The coefficients are
// shared by every channel of its node; each channel keeps its own memories.
class Biquad {
public:
    explicit Biquad(int channels = 1)
        : z1_(static_cast<size_t>(channels > 0 ? channels : 1), 0.f), z2_(z1_.size(), 0.f) {}

    void lowpass(double sampleRate, double hz, double q);
    void highpass(double sampleRate, double hz, double q);
    // The peaking band of the graphic equaliser (Q 1.4).
    void peaking(double sampleRate, double hz, double gainDb);

    float step(float x, int c) {
        const float y = b0 * x + z1_[c];
        z1_[c] = b1 * x - a1 * y + z2_[c];
        z2_[c] = b2 * x - a2 * y;
        return y;
    }
    void processBuffer(float* samples, int count, int channel) {
        for (int i = 0; i < count; ++i) samples[i] = step(samples[i], channel);
    }
    void reset();

    float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;

private:
    std::vector<float> z1_, z2_;
};

// A ring of past samples; delay 0 reads the most recent write.
class DelayLine {
public:
    explicit DelayLine(int length = 2) : buf_(static_cast<size_t>(length < 2 ? 2 : length), 0.f) {}

    int size() const { return static_cast<int>(buf_.size()); }
    void write(float x) {
        buf_[static_cast<size_t>(w_)] = x;
        if (++w_ == size()) w_ = 0;
    }
    float read(int d) const {
        int i = w_ - 1 - d;
        while (i < 0) i += size();
        return buf_[static_cast<size_t>(i)];
    }
    void clear();

private:
    std::vector<float> buf_;
    int w_ = 0;
};

// A level follower with separate rising and falling coefficients.
struct Envelope {
    float value = 0;
    float ga = 0;  // while the input is above value
    float gr = 0;  // otherwise

    void follow(float x) {
        const float k = x > value ? ga : gr;
        value = (1 - k) * x + k * value;
    }
};

}  // namespace kalvio
