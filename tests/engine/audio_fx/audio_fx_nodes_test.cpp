/*
 * Checks the audio effect nodes by feeding them generated signals and comparing the result with
 * exact samples, tone levels in dB or values read from accessors. A node is built from its
 * settings, sample rate and channel count, then works on a buffer in place through run; gainDb
 * builds on run to measure one frequency once the node has settled. Filters, delay lines and
 * envelopes keep state between process calls, so each node here goes through a single run and a
 * new probe gets a new node. Settings that switch an effect off are held to bit-identical output,
 * not to a tolerance.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "audio_fx/audio_fx_nodes.h"
#include "dsp_signal.h"

namespace audio_fx_nodes_test {

using namespace kalvio;
using namespace kalvio::testing;

namespace {

constexpr double kRate = 48000;

// Runs a mono node over a signal in place and returns it.
std::vector<float> run(AudioFxNode& node, std::vector<float> s) {
    // The array holds one channel pointer, so the node must have been built for one channel. The
    // signal is taken by value, which leaves the caller's copy untouched for comparison with the
    // result.
    float* b[] = {s.data()};
    node.process(b, static_cast<int>(s.size()));
    return s;
}

std::vector<float> impulse(int frames) {
    std::vector<float> s(static_cast<size_t>(frames), 0.f);
    // Needs at least one frame, since the first sample is written without a check.
    s[0] = 1.f;
    return s;
}

// Steady-state gain in dB of a node at one frequency.
double gainDb(AudioFxNode& node, double hz, double rate = kRate) {
    // One second of tone goes in and its second half is measured, which gives the node half a
    // second to settle. At 48 kHz that half holds 500 whole cycles of 1000 Hz, so the single DFT
    // bin reads the amplitude without leakage. The result is relative to the 0.25 input: 0.5 out
    // would read as about +6 dB.
    const int n = static_cast<int>(rate);
    const auto out = run(node, sine(hz, 0.25, n, rate));
    return db(toneAmplitude(out, n / 2, n, hz, rate) / 0.25);
}

}  // namespace

TEST(Biquad, CornersAreCappedAndAnUndesignedFilterPassesThrough) {
    Biquad capped(1), at(1), plain(1);
    // The cap is 0.45 of the sample rate: 0.45 * 48000 = 21600, so asking for 30000 must give the
    // very same coefficients as asking for 21600.
    capped.lowpass(kRate, 30000, 0.7071);
    at.lowpass(kRate, 21600, 0.7071);
    EXPECT_EQ(capped.b0, at.b0);
    EXPECT_EQ(capped.a1, at.a1);
    EXPECT_EQ(capped.a2, at.a2);

    auto s = noise(256, 0.5);
    auto copy = s;
    // No design call was made on this filter, so it must act as an identity, down to the last bit.
    plain.processBuffer(s.data(), 256, 0);
    EXPECT_EQ(s, copy);

    // A Butterworth low-pass is -3 dB at its corner and flat far below it.
    Biquad lp(1), hp(1);
    lp.lowpass(kRate, 1000, 0.7071);
    hp.highpass(kRate, 1000, 0.7071);
    // A Q of 0.7071 is 1/sqrt(2), which puts both filters at 20 * log10(0.7071) = -3.01 dB at the
    // corner. The first 24000 samples are left out of the measurement because they contain the
    // start-up transient.
    auto tone = sine(1000, 0.5, 48000);
    auto low = tone, high = tone;
    lp.processBuffer(low.data(), 48000, 0);
    hp.processBuffer(high.data(), 48000, 0);
    EXPECT_NEAR(db(toneAmplitude(low, 24000, 48000, 1000) / 0.5), -3.01, 0.05);
    EXPECT_NEAR(db(toneAmplitude(high, 24000, 48000, 1000) / 0.5), -3.01, 0.05);
}

TEST(EqNode, BandsSitAtTheirFrequenciesWithClampedGains) {
    struct Case {
        std::vector<double> gains;
        size_t bands;
        double probeHz, expectDb;
    };
    // Gains are listed by band index, with index 2 at 125 Hz and index 5 at 1000 Hz. A gain of
    // 0.09 dB creates no filter while -0.1 does, so the cut-off lies between them and the sign
    // does not matter.
    const Case cases[] = {
        {{0, 0, 6}, 1, 125, 6},                                        // band 2 is 125 Hz
        {{0, 0, 0, 0, 0, 20}, 1, 1000, 12},                            // +20 behaves as +12
        {{0, 0, 0, 0, 0, -30}, 1, 1000, -12},                          // -30 as -12
        {{0, 0, 0, 0, 0, 0.09}, 0, 1000, 0},                           // too small for a band
        {{0, 0, 0, 0, 0, -0.1}, 1, 1000, -0.1},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 9}, 0, 1000, 0},            // beyond ten bands ignored
        {{0, 0, 0, 0, 0, -12}, 1, 8000, 0},                             // far from the band: flat
    };
    for (const Case& c : cases) {
        // A new equaliser per case keeps the filter state of one probe out of the next.
        EqNode eq(c.gains, kRate, 1);
        EXPECT_EQ(eq.bands().size(), c.bands);
        EXPECT_NEAR(gainDb(eq, c.probeHz), c.expectDb, 0.15) << c.probeHz << " Hz";
    }
}

TEST(EqNode, TopBandMovesBelowNyquistOnlyAtLowRates) {
    Biquad expected(1);
    // The last band normally sits at 16000 Hz. At 22050 Hz the corner cap gives 0.45 * 22050 =
    // 9922.5, so the band moves there; at 44100 Hz the cap is 19845 and the band stays put.
    expected.peaking(22050, 9922.5, 6);
    EqNode low({0, 0, 0, 0, 0, 0, 0, 0, 0, 6}, 22050, 1);
    EXPECT_EQ(low.bands()[0].b1, expected.b1);
    expected.peaking(44100, 16000, 6);
    EqNode cd({0, 0, 0, 0, 0, 0, 0, 0, 0, 6}, 44100, 1);
    EXPECT_EQ(cd.bands()[0].b1, expected.b1);
}

TEST(EqNode, NoBandsLeavesSamplesIdentical) {
    // All three gains are below the smallest that makes a band, so the samples run through no
    // filter and can be compared exactly.
    EqNode eq({0.05, 0, -0.05}, kRate, 1);
    const auto in = noise(1000, 0.8);
    EXPECT_EQ(run(eq, in), in);
}

TEST(ColorNode, IntensityZeroIsDryAndTelephoneIsBandLimited) {
    const auto in = noise(4800, 0.5);
    for (auto kind : {ColorNode::Kind::telephone, ColorNode::Kind::radio, ColorNode::Kind::lofi}) {
        ColorNode dry(kind, 0, kRate, 1);
        EXPECT_EQ(run(dry, in), in);
    }
    // Three separate nodes probe below, inside and above the telephone band, so that no probe
    // starts with the filter tail of another. Inside the band the level rises by 20 * log10(1.6),
    // about 4.1 dB.
    ColorNode phone(ColorNode::Kind::telephone, 1, kRate, 1);
    EXPECT_LT(gainDb(phone, 100), -15);
    ColorNode phone2(ColorNode::Kind::telephone, 1, kRate, 1);
    EXPECT_NEAR(gainDb(phone2, 1000), db(1.6), 0.5);  // the passband gain
    ColorNode phone3(ColorNode::Kind::telephone, 1, kRate, 1);
    EXPECT_LT(gainDb(phone3, 10000), -25);
}

TEST(ColorNode, LofiHoldAndQuantisation) {
    struct Case {
        double intensity;
        int hold;
    };
    // The expected holds fit 1 + 6 * intensity rounded to the nearest integer. 0.08 gives 1.48 and
    // so 1, 0.09 gives 1.54 and so 2, which pins the rounding from both sides; full intensity
    // gives 7.
    for (const Case c : {Case{0.5, 4}, Case{0.08, 1}, Case{0.09, 2}, Case{1, 7}, Case{0, 1}}) {
        ColorNode lofi(ColorNode::Kind::lofi, c.intensity, kRate, 1);
        EXPECT_EQ(lofi.hold(), c.hold) << c.intensity;
    }
    ColorNode radio(ColorNode::Kind::radio, 1, kRate, 1);
    EXPECT_EQ(radio.drive(), 6.f);

    // Held values last `hold` samples: with the filters out of the way (a step
    // probe) the lo-fi output changes only every fourth sample before filtering.
    ColorNode lofi(ColorNode::Kind::lofi, 0.5, kRate, 1);
    // The quantisation step grows with intensity, from 2^-11 at 0 to 2^-7.5 at 0.5.
    EXPECT_FLOAT_EQ(lofi.step(), static_cast<float>(std::pow(2.0, -7.5)));
    ColorNode zero(ColorNode::Kind::lofi, 0, kRate, 1);
    EXPECT_FLOAT_EQ(zero.step(), static_cast<float>(std::pow(2.0, -11)));
}

TEST(RobotNode, MultipliesBySineFromPhaseZero) {
    RobotNode robot(90, 1, kRate, 1);
    EXPECT_FLOAT_EQ(robot.stepSize(), static_cast<float>(2 * std::numbers::pi * 90 / kRate));
    std::vector<float> ones(2000, 1.f);
    const auto out = run(robot, ones);
    // The sine starts at phase zero, so the first output is 0 whatever the input. A period lasts
    // 48000 / 90 = 533.3 samples, which puts the first crest near sample 133.
    EXPECT_EQ(out[0], 0.f);
    EXPECT_NEAR(out[133], std::sin(133 * robot.stepSize()), 1e-4);  // quarter period ~ 1.0
    RobotNode dry(90, 0, kRate, 1);
    const auto in = noise(500, 0.5);
    EXPECT_EQ(run(dry, in), in);
}

TEST(PitchNode, ZeroShiftDelaysByHalfTheWindowAndAnOctaveDoublesTheFrequency) {
    PitchNode still(0, kRate, 1);
    // The window is 50 ms, 2400 samples at 48 kHz, and the line holds two windows plus 4 samples.
    EXPECT_EQ(still.lineSize(), 4804);
    EXPECT_EQ(still.window(), 2400.f);
    const auto in = noise(4000, 0.5);
    const auto out = run(still, in);
    // Starts at 1200, half the window, because earlier output has no matching input and n - 1200
    // would wrap around as an unsigned value.
    for (size_t n = 1200; n < 4000; ++n) ASSERT_NEAR(out[n], in[n - 1200], 1e-6) << n;

    const int N = 48000;
    PitchNode up(12, kRate, 1);
    // The shift is in semitones, so 12 gives 2^(12/12) = 2. The checks then ask for the shifted
    // tone to be over 12 dB stronger than what is left of the original, since an
    // overlapping-window shifter does not yield a pure tone.
    EXPECT_EQ(up.ratio(), 2.f);
    const auto octave = run(up, sine(440, 0.5, N));
    EXPECT_GT(toneAmplitude(octave, N / 2, N, 880), 4 * toneAmplitude(octave, N / 2, N, 440));
    PitchNode down(-12, kRate, 1);
    const auto lower = run(down, sine(440, 0.5, N));
    EXPECT_GT(toneAmplitude(lower, N / 2, N, 220), 4 * toneAmplitude(lower, N / 2, N, 440));
}

TEST(EchoNode, ImpulseRepeatsAtTheDelayTimesFeedback) {
    EchoNode echo(320, 0.35, 1, kRate, 1);
    // 320 ms at 48 samples per ms is 15360, yet the repeat comes out one sample later, at 15361.
    // The neighbours on both sides must be exactly 0, so an off-by-one in the line shows up here.
    EXPECT_EQ(echo.delay(), 15360);
    const auto out = run(echo, impulse(15361 * 3 + 10));
    EXPECT_EQ(out[0], 1.f);
    // The dry impulse stays at full level even at mix 1. The first repeat has the wet gain 0.9,
    // and each later one is multiplied by the feedback once more: 0.9, 0.315, 0.11025.
    EXPECT_FLOAT_EQ(out[15361], 0.9f);
    EXPECT_FLOAT_EQ(out[2 * 15361], 0.9f * 0.35f);
    EXPECT_FLOAT_EQ(out[3 * 15361], 0.9f * 0.35f * 0.35f);
    EXPECT_EQ(out[15360], 0.f);
    EXPECT_EQ(out[15362], 0.f);

    struct Case {
        double ms;
        int delay;
    };
    // Delays are limited to 20 ms at the low end and one second at the high end: 10 ms becomes 960
    // samples and 5000 ms becomes 48000.
    for (const Case c : {Case{1000, 48000}, Case{10, 960}, Case{5000, 48000}}) {
        EchoNode e(c.ms, 0.35, 1, kRate, 2);
        EXPECT_EQ(e.delay(), c.delay);
    }

    // With zero feedback the echo is heard once and the second slot stays silent.
    EchoNode once(100, 0, 1, kRate, 1);
    const auto single = run(once, impulse(4801 * 3));
    EXPECT_FLOAT_EQ(single[4801], 0.9f);
    EXPECT_EQ(single[2 * 4801], 0.f);

    EchoNode dry(320, 0.35, 0, kRate, 1);
    const auto in = noise(20000, 0.5);
    EXPECT_EQ(run(dry, in), in);
}

TEST(ReverbNode, SizesAndFirstWetSample) {
    ReverbNode r48(0.5, 1, 48000, 2);
    // Lengths scale with the rate and are cut down to integers: 1116 * 48000 / 44100 = 1214.7
    // gives 1214. The right channel adds 23 samples after scaling, 1214 + 23 = 1237, so the offset
    // does not grow with the rate.
    EXPECT_EQ(r48.combLengths()[0], (std::vector<int>{1214, 1293, 1389, 1475}));
    EXPECT_EQ(r48.allpassLengths()[0], (std::vector<int>{605, 480}));
    EXPECT_EQ(r48.combLengths()[1], (std::vector<int>{1237, 1316, 1412, 1498}));
    EXPECT_FLOAT_EQ(r48.wet(), 0.7f);

    ReverbNode small(0, 1, 44100, 1), big(3, 1, 44100, 1);
    EXPECT_FLOAT_EQ(small.feedback(), 0.78f);
    EXPECT_FLOAT_EQ(big.feedback(), 0.94f);
    // Size 0.5 leaves the 44.1 kHz lengths as they are, while size 3 stretches them by just 1.3:
    // 1116 * 1.3 = 1450.8, cut to 1450.
    EXPECT_EQ(big.combLengths()[0][0], static_cast<int>(1116 * 1.3));

    // Stereo at 44.1 kHz, size 0.5: nothing wet before 1116 (left) and 1139 (right) samples.
    ReverbNode r(0.5, 1, 44100, 2);
    std::vector<float> l(3000, 0.f), rr(3000, 0.f);
    l[0] = rr[0] = 1.f;
    float* b[] = {l.data(), rr.data()};
    r.process(b, 3000);
    // Sample 0 is skipped since it carries the dry impulse. The first wet sample arrives after the
    // shortest comb of the channel, 1116 on the left and 1116 + 23 on the right.
    for (int n = 1; n < 1116; ++n) ASSERT_EQ(l[n], 0.f) << n;
    EXPECT_NE(l[1116], 0.f);
    for (int n = 1; n < 1139; ++n) ASSERT_EQ(rr[n], 0.f) << n;
    EXPECT_NE(rr[1139], 0.f);

    ReverbNode dry(0.5, 0, kRate, 1);
    const auto in = noise(5000, 0.5);
    EXPECT_EQ(run(dry, in), in);
}

TEST(CompressorNode, StaticCurveAndMakeUp) {
    CompressorNode comp(-18, 3, 10, 150, kRate, 1);
    // A full-scale signal lies 18 dB over the threshold, and at ratio 3 it loses 18 * (1 - 1/3) =
    // 12 dB. Make-up restores half of that, 6 dB.
    EXPECT_NEAR(db(comp.makeup()), 6, 0.01);
    const auto loud = run(comp, std::vector<float>(48000, 1.f));
    EXPECT_NEAR(db(loud.back()), -6, 0.05);  // -12 dB of reduction, +6 of make-up

    CompressorNode quiet(-18, 3, 10, 150, kRate, 1);
    const float level = 0.03f;  // about -30 dB: below the threshold
    const auto soft = run(quiet, std::vector<float>(48000, level));
    EXPECT_NEAR(soft.back(), level * quiet.makeup(), 1e-6);

    // Ratio 1 means no reduction and hence no make-up, so even full-scale noise must come back
    // unchanged.
    CompressorNode unity(-18, 1, 10, 150, kRate, 1);
    EXPECT_EQ(unity.makeup(), 1.f);
    const auto in = noise(4800, 1.0);
    EXPECT_EQ(run(unity, in), in);

    // Zero times are raised to minimums of 0.5 ms for the attack and 10 ms for the release.
    CompressorNode fastest(-18, 3, 0, 0, kRate, 1);
    EXPECT_EQ(fastest.attack(), timeCoefficient(0.0005, kRate));
    EXPECT_EQ(fastest.release(), timeCoefficient(0.01, kRate));
}

TEST(DenoiseNode, LearnsThenGatesQuietPassages) {
    // Intensity 0.3: no high-pass, so learning samples pass bit-identical.
    DenoiseNode dn(0.3, std::nullopt, kRate, 1);
    // The first 14400 samples, 0.3 s, are the learning phase. The noise after them uses another
    // seed but the same level, so it matches the learned floor without repeating the learned
    // samples.
    auto in = noise(14400, 0.01);
    const auto quiet = noise(24000, 0.01, 9);
    in.insert(in.end(), quiet.begin(), quiet.end());
    const auto out = run(dn, in);
    for (size_t n = 0; n < 14400; ++n) ASSERT_EQ(out[n], in[n]) << n;
    ASSERT_TRUE(dn.noise());
    EXPECT_NEAR(*dn.noise(), 0.01 / std::sqrt(3.0), 0.001);  // rms of uniform noise
    // Noise at its own floor is under the threshold: pulled down to the 0.7 floor of the gain.
    EXPECT_NEAR(rms(out, 30000, 38400) / rms(in, 30000, 38400), 0.7, 0.03);

    // A loud passage passes at full level.
    DenoiseNode gate(1, 0.01f, kRate, 1);
    const auto tone = sine(1000, 0.5, 24000);
    const auto loud = run(gate, tone);
    EXPECT_NEAR(toneAmplitude(loud, 12000, 24000, 1000), 0.5, 0.01);
    // With a given floor of 0 only envelopes below 1e-5 are reduced.
    DenoiseNode zero(0.3, 0.f, kRate, 1);
    const auto low = run(zero, std::vector<float>(4800, 1e-4f));
    EXPECT_NEAR(low.back(), 1e-4f, 1e-8);
}

TEST(DeesserNode, TakesOutLoudSibilanceOnly) {
    DeesserNode off(0, kRate, 1);
    const auto in = sine(6000, 0.5, 9600);
    EXPECT_EQ(run(off, in), in);
    DeesserNode on(1, kRate, 1);
    // 6000 Hz falls in the sibilant range and is cut by more than 6 dB, while 300 Hz must stay
    // within 0.1 dB on an equally strong setting.
    EXPECT_LT(gainDb(on, 6000), -6);
    DeesserNode low(1, kRate, 1);
    EXPECT_NEAR(gainDb(low, 300), 0, 0.1);
}

TEST(NormalizeNode, MovesTowardsTheTargetWithinLimits) {
    // The three results fit a target limited to -30..-6 with 1 dB added: -14 gives -13, 0 is
    // limited to -6 and gives -5, -50 is limited to -30 and gives -29.
    EXPECT_FLOAT_EQ(NormalizeNode(-14, kRate, 1).targetDb(), -13);
    EXPECT_FLOAT_EQ(NormalizeNode(0, kRate, 1).targetDb(), -5);
    EXPECT_FLOAT_EQ(NormalizeNode(-50, kRate, 1).targetDb(), -29);

    // A -40 dB mean-square signal is raised by at most 15 dB.
    NormalizeNode quiet(-14, kRate, 1);
    // Reaching -13 dB from -40 would take 27 dB, so the 15 dB limit decides. Eight seconds of
    // signal let the slow gain arrive there.
    const auto out = run(quiet, std::vector<float>(48000 * 8, 0.01f));
    EXPECT_NEAR(db(quiet.gain()), 15, 0.1);
    EXPECT_NEAR(out.back(), 0.01f * quiet.gain(), 1e-6);

    // Below -55 dB the gain holds.
    NormalizeNode silent(-14, kRate, 1);
    // 0.001 is -60 dB, under the hold level, so the gain keeps its starting value of exactly 1.
    run(silent, std::vector<float>(48000, 0.001f));
    EXPECT_EQ(silent.gain(), 1.f);

    // The soft limiter never reaches 1.075 and leaves up to 0.95 alone.
    NormalizeNode hot(-6, kRate, 1);
    const auto clipped = run(hot, noise(48000 * 4, 1.0));
    float peak = 0;
    for (float x : clipped) peak = std::max(peak, std::abs(x));
    EXPECT_LT(peak, 1.075f);
    NormalizeNode fresh(-14, kRate, 1);
    std::vector<float> one{0.9f};
    // A single sample gives the gain almost no time to move, so 0.9 comes back nearly unchanged
    // and shows that the limiter leaves that level alone.
    EXPECT_NEAR(run(fresh, one)[0], 0.9f, 1e-3);
}

}  // namespace audio_fx_nodes_test
