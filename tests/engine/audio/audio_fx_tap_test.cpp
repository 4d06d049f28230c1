#include <gtest/gtest.h>

#include "../audio_fx/dsp_signal.h"
#include "audio/audio_fx_tap.h"
#include "support/fixtures.h"

namespace audio_fx_tap_test {

using namespace kalvio;
using namespace kalvio::testing;
using tessaro::test::Fixtures;

namespace {

constexpr double kRate = 48000;

AudioFxRange range(double start, double end, std::vector<AudioFxSpec> specs) { return {start, end, std::move(specs), {}}; }

AudioFxSpec phone() { return AudioFxSpec{"telephone", 1, {}}; }
AudioFxSpec echo() { return AudioFxSpec{"echo", 1, {{"ms", 20}, {"fb", 0}}}; }

std::unique_ptr<AudioFxTapContext> prepared(std::vector<AudioFxRange> ranges, int maxFrames = 4096,
                                            AudioTapFormat format = {}) {
    auto tap = AudioFxTap::make(ranges);
    if (tap) tap->prepare(format, maxFrames);
    return tap;
}

// An interleaved stereo block of noise.
std::vector<float> block(int frames, unsigned seed = 5) { return noise(frames * 2, 0.5, seed); }

// The first frame at which two interleaved blocks differ, or -1.
int firstDifference(const std::vector<float>& a, const std::vector<float>& b) {
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return static_cast<int>(i / 2);
    return -1;
}

}  // namespace

TEST(AudioFxTap, OnlyUsableRangesMakeATap) {
    EXPECT_FALSE(AudioFxTap::make({}));
    EXPECT_FALSE(AudioFxTap::make({range(0, 1, {}), range(2, 2, {phone()}), range(3, 1, {phone()})}));
    auto tap = AudioFxTap::make({range(5, 6, {phone()}), range(0, 1, {}), range(1, 2, {echo()})});
    ASSERT_TRUE(tap);
    ASSERT_EQ(tap->ranges().size(), 2u);
    EXPECT_EQ(tap->ranges()[0].start, 1);  // sorted by start
}

TEST(AudioFxTap, StretchesSplitAtRangeBoundaries) {
    // Range [0.75, 2) and a 16384-frame block from 0.5 s: 12000 frames pass,
    // the remaining 4384 are processed.
    auto tap = prepared({range(0.75, 2, {phone()})});
    const auto in = block(16384);
    auto out = in;
    tap->process({out.data()}, 16384, 0.5);
    EXPECT_EQ(firstDifference(in, out), 12000);

    struct Case {
        double t0;
        bool inside;
    };
    // 0.0001 s tolerance on both edges: 0.00005 s early counts as the next stretch.
    for (const Case c : {Case{0.75 - 0.00005, true}, Case{2 - 0.00005, false}, Case{0.7, false}, Case{1.5, true}}) {
        auto t = prepared({range(0.75, 2, {phone()})});
        auto b = in;
        t->process({b.data()}, 1, c.t0);
        EXPECT_EQ(firstDifference(in, b) == 0, c.inside) << c.t0;
    }
}

TEST(AudioFxTap, ChainContinuesAcrossBlocksAndResetsAfterAJump) {
    // 20 ms echo without feedback: an impulse comes back 961 frames later.
    auto tap2 = prepared({range(0, 10, {echo()})});
    std::vector<float> a(960 * 2, 0.f), b(960 * 2, 0.f);
    a[0] = a[1] = 1.f;
    tap2->process({a.data()}, 960, 0);
    tap2->process({b.data()}, 960, 960 / kRate);  // contiguous: the echo arrives at frame 1
    EXPECT_FLOAT_EQ(b[2], 0.9f);

    auto tap3 = prepared({range(0, 10, {echo()})});
    std::vector<float> c(960 * 2, 0.f), d(960 * 2, 0.f);
    c[0] = c[1] = 1.f;
    tap3->process({c.data()}, 960, 0);
    tap3->process({d.data()}, 960, 0);  // the same time again (a seek): clean chain, no echo
    EXPECT_EQ(d[2], 0.f);
}

TEST(AudioFxTap, LayoutsAndFormats) {
    const int F = 2000;
    const auto inter = block(F);
    std::vector<float> l(F), r(F);
    for (int n = 0; n < F; ++n) {
        l[n] = inter[2 * n];
        r[n] = inter[2 * n + 1];
    }
    auto a = prepared({range(0, 1, {phone(), echo()})});
    auto x = inter;
    a->process({x.data()}, F, 0);

    AudioTapFormat planar;
    planar.nonInterleaved = true;
    auto b = prepared({range(0, 1, {phone(), echo()})}, 512, planar);  // scratch grows for a bigger block
    b->process({nullptr, l.data(), r.data()}, F, 0);
    for (int n = 0; n < F; ++n) {
        ASSERT_EQ(l[n], x[2 * n]) << n;
        ASSERT_EQ(r[n], x[2 * n + 1]) << n;
    }

    AudioTapFormat ints;
    ints.floatSamples = false;
    ints.bitsPerChannel = 16;
    auto c = prepared({range(0, 1, {phone()})}, 4096, ints);
    auto y = inter;
    c->process({y.data()}, F, 0);
    EXPECT_EQ(y, inter);

    // Too few channel buffers: left as delivered.
    auto d = prepared({range(0, 1, {phone()})}, 4096, planar);
    auto z = l;
    d->process({z.data()}, F, 0);
    EXPECT_EQ(z, l);
}

TEST(AudioFxTap, NoiseFloorWindow) {
    const auto quiet = Fixtures::tone({.frequency = 300, .seconds = 1, .amplitude = 0.1, .sampleRate = 44100, .channels = 1});
    const auto floor = AudioFxTap::noiseFloor(quiet.string(), 0.2);
    ASSERT_TRUE(floor);
    EXPECT_NEAR(*floor, 0.1 / std::sqrt(2.0), 0.002);  // a sine's RMS

    // Short files are measured from their start; "profileAt" past the end
    // measures the last 0.3 s; the first denoiser's "profileAt" counts.
    const auto shortFile = Fixtures::tone({.frequency = 300, .seconds = 0.2, .amplitude = 0.4});
    EXPECT_NEAR(*AudioFxTap::noiseFloor(shortFile.string(), 5), 0.4 / std::sqrt(2.0), 0.01);
    EXPECT_NEAR(*AudioFxTap::noiseFloor(quiet.string(), 50), 0.1 / std::sqrt(2.0), 0.002);
    const std::vector<AudioFxSpec> specs{AudioFxSpec{"echo", 1, {}}, AudioFxSpec{"denoise", 1, {{"profileAt", 100}}},
                                         AudioFxSpec{"denoise", 1, {{"profileAt", "x"}}}};
    EXPECT_TRUE(AudioFxTap::noiseFloor(specs, quiet.string(), 99));
    EXPECT_FALSE(AudioFxTap::noiseFloor({AudioFxSpec{"echo", 1, {}}}, quiet.string(), 0));
    EXPECT_FALSE(AudioFxTap::noiseFloor("/no/such/file.wav", 0));
    EXPECT_FALSE(AudioFxTap::noiseFloor(Fixtures::video({.seconds = 1}).string(), 0));  // no audio track
}

}  // namespace audio_fx_tap_test
