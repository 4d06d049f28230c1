#pragma once

#include <memory>
#include <vector>

namespace kalvio {

// Changes the tempo of interleaved float audio while keeping its pitch
// (libavfilter's atempo; several instances in a row below 0.5, its lowest
// single factor). Not thread-safe.
class TempoFilter {
public:
    // `speed` 0.1..10: source seconds consumed per output second.
    TempoFilter(double speed, int sampleRate, int channels);
    ~TempoFilter();
    TempoFilter(const TempoFilter&) = delete;
    TempoFilter& operator=(const TempoFilter&) = delete;

    // Feeds `frames` frames; pass frames = 0 once to flush at the end.
    void push(const float* interleaved, int frames);
    // Takes up to `maxFrames` processed frames; returns how many.
    int pull(float* interleaved, int maxFrames);
    // The chain of atempo factors used for `speed` (each 0.5..100).
    static std::vector<double> factors(double speed);

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace kalvio
