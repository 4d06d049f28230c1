// The whole audio-effect chain (every node on) over 60 s of 48 kHz stereo,
// run through the processing tap in 4096-frame blocks as the mixer does.
// Prints the real-time factor (processing time / audio time) last.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <vector>

#include "audio/audio_fx_tap.h"

namespace {

using kalvio::AudioFxSpec;
using tk::EncodableList;
using tk::EncodableMap;

// 60 s make 2,880,000 frames, which is 703 full blocks and a last one of 512 frames.
constexpr int kRate = 48000;
constexpr int kSeconds = 60;
constexpr int kBlock = 4096;

// No call passes the third argument, so every node gets 0.6; nodes without settings get an empty
// map.
std::vector<AudioFxSpec> everyNode() {
    auto fx = [](const char* id, EncodableMap p = {}, float i = 0.6f) { return AudioFxSpec{id, i, std::move(p)}; };
    return {fx("denoise"),   fx("deesser"),    fx("eq", {{"g", EncodableList{3, -4, 2, 6, -1, -6, 1, 4, -2, 2}}}),
            fx("compressor"), fx("pitch", {{"st", 3}}), fx("chipmunk"), fx("deep"),
            fx("telephone"), fx("radio"),      fx("lofi"),  fx("robot"), fx("echo"), fx("reverb"), fx("normalize")};
}

// Interleaved stereo from a fixed seed, so each run gets the same samples. The channels differ in
// tone level and noise, and the peak stays near 0.35, well below full scale.
std::vector<float> programme() {
    std::vector<float> s(static_cast<size_t>(kRate) * kSeconds * 2);
    std::mt19937 gen(3);
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    for (size_t n = 0; n < s.size() / 2; ++n) {
        const float tone = 0.3f * static_cast<float>(std::sin(2 * std::numbers::pi * 220 * static_cast<double>(n) / kRate));
        s[2 * n] = tone + noise(gen);
        s[2 * n + 1] = 0.8f * tone + noise(gen);
    }
    return s;
}

// Stays at -1 when a filter skips the benchmark, so main then prints -1.0000.
double lastFactor = -1;

void BM_FullChainSixtySecondsStereo(benchmark::State& state) {
    const std::vector<float> input = programme();
    std::vector<float> work;
    for (auto _ : state) {
        // The tap is handed the buffer itself, so each pass needs a new copy of the input and a
        // new tap; otherwise it could start from processed audio and old effect state. This setup
        // is kept out of the timing.
        state.PauseTiming();
        work = input;
        // The range ends a second after the audio, so the last block lies wholly inside it.
        auto tap = kalvio::AudioFxTap::make({kalvio::AudioFxRange{0, kSeconds + 1.0, everyNode(), 0.005f}});
        tap->prepare({}, kBlock);
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        const int frames = kRate * kSeconds;
        for (int q = 0; q < frames; q += kBlock) {
            const int n = std::min(kBlock, frames - q);
            // The offset is doubled because a frame is two floats. The time is the block's start
            // in seconds: frame 4096 gives about 0.085.
            tap->process({work.data() + static_cast<size_t>(q) * 2}, n, static_cast<double>(q) / kRate);
        }
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // 0.6 s of work for 60 s of audio gives 0.01. Each iteration overwrites the value, so the
        // last one is reported.
        lastFactor = secs / kSeconds;
        benchmark::DoNotOptimize(work.data());
    }
    state.counters["realtime_factor"] = lastFactor;
}
BENCHMARK(BM_FullChainSixtySecondsStereo)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("audio effect chain real-time factor (all nodes, 60 s stereo 48 kHz): %.4f\n", lastFactor);
    return 0;
}
