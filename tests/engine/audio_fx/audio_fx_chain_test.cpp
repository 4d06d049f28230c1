/*
 * Builds effect chains from specs and checks which nodes they get, in what order and with which
 * limited parameters, then runs audio through them. Node types are told apart at run time, since a
 * chain exposes them only through their base class. The audio tests compare floats exactly:
 * processing works in place and keeps state between calls, yet neither the block sizes nor a reset
 * may change a single sample.
 */
#include <gtest/gtest.h>

#include <random>
#include <typeinfo>

#include "audio_fx/audio_fx_chain.h"
#include "dsp_signal.h"

namespace audio_fx_chain_test {

using namespace kalvio;
using namespace kalvio::testing;
using tk::EncodableList;
using tk::EncodableMap;
using tk::EncodableValue;

namespace {

// The order differs from AudioFxSpec's own: parameters come before intensity here, because more
// tests set them.
AudioFxSpec fx(std::string id, EncodableMap p = {}, float i = 1) { return AudioFxSpec{std::move(id), i, std::move(p)}; }

// Names the nodes in processing order. typeid matches the exact class, so a node of a type not
// listed adds no name and the result is shorter than the chain.
std::vector<std::string> kinds(const AudioFxChain& chain) {
    std::vector<std::string> out;
    for (const auto& n : chain.nodes()) {
        const AudioFxNode& node = *n;
        if (typeid(node) == typeid(DenoiseNode)) out.push_back("denoise");
        else if (typeid(node) == typeid(DeesserNode)) out.push_back("deesser");
        else if (typeid(node) == typeid(EqNode)) out.push_back("eq");
        else if (typeid(node) == typeid(CompressorNode)) out.push_back("compressor");
        else if (typeid(node) == typeid(PitchNode)) out.push_back("pitch");
        else if (typeid(node) == typeid(ColorNode)) out.push_back("color");
        else if (typeid(node) == typeid(RobotNode)) out.push_back("robot");
        else if (typeid(node) == typeid(EchoNode)) out.push_back("echo");
        else if (typeid(node) == typeid(ReverbNode)) out.push_back("reverb");
        else if (typeid(node) == typeid(NormalizeNode)) out.push_back("normalize");
    }
    return out;
}

template <typename T>
const T& only(const AudioFxChain& chain) {
    // A failed EXPECT doesn't stop the test: on an empty chain at(0) throws, and on a node of
    // another type the reference cast does. The result points into the chain, which must outlive
    // it.
    EXPECT_EQ(chain.nodes().size(), 1u);
    return dynamic_cast<const T&>(*chain.nodes().at(0));
}

// Every node of the chain, with parameters that make each one do something.
std::vector<AudioFxSpec> everything() {
    // The fourteen ids are all different, because a repeated id would be ignored. "eq" and "pitch"
    // get parameters since they make no node without them.
    return {fx("denoise", {}, 0.8f), fx("deesser", {}, 0.7f),     fx("eq", {{"g", EncodableList{3, -4, 0, 6, 0, -6, 0, 4, 0, 2}}}),
            fx("compressor"),        fx("pitch", {{"st", 3}}),     fx("chipmunk", {}, 0.2f),
            fx("deep", {}, 0.3f),    fx("telephone", {}, 0.5f),    fx("radio", {}, 0.5f),
            fx("lofi", {}, 0.5f),    fx("robot", {}, 0.4f),        fx("echo", {{"ms", 120}}, 0.6f),
            fx("reverb", {}, 0.5f),  fx("normalize")};
}

}  // namespace

TEST(AudioFxChain, FixedOrderFirstSpecPerIdAndUnknownIdsIgnored) {
    AudioFxChain order({fx("reverb"), fx("echo"), fx("denoise")}, 48000, 2);
    EXPECT_EQ(kinds(order), (std::vector<std::string>{"denoise", "echo", "reverb"}));

    AudioFxChain all(everything(), 48000, 2);
    EXPECT_EQ(all.nodes().size(), 14u);

    AudioFxChain twoEchoes({fx("echo", {{"ms", 100}}), fx("echo", {{"ms", 500}})}, 48000, 2);
    // 100 ms at 48000 Hz; had the second spec won, this would be 24000.
    EXPECT_EQ(only<EchoNode>(twoEchoes).delay(), 4800);

    // Ids are case-sensitive, so "Echo" is unknown. A chain without nodes must leave the samples
    // as they are.
    AudioFxChain unknown({fx("Echo")}, 48000, 2);
    EXPECT_TRUE(unknown.nodes().empty());
    auto l = noise(512, 0.5), r = noise(512, 0.5, 3);
    const auto l0 = l, r0 = r;
    float* b[] = {l.data(), r.data()};
    unknown.process(b, 512);
    EXPECT_EQ(l, l0);
    EXPECT_EQ(r, r0);
}

TEST(AudioFxChain, ParametersAreClampedAndMalformedOnesTakeDefaults) {
    struct PitchCase {
        AudioFxSpec spec;
        std::optional<double> semitones;  // none: no node
    };
    // Shifts smaller than 0.05 semitones make no node, and neither does a missing or non-numeric
    // "st". For "chipmunk" the intensity picks the shift, from 3 semitones at 0 to 12 at 1.
    const PitchCase pitches[] = {
        {fx("pitch", {{"st", 0.04}}), std::nullopt},
        {fx("pitch", {{"st", 20}}), 12},
        {fx("pitch", {{"st", -0.05}}), -0.05},
        {fx("pitch"), std::nullopt},
        {fx("pitch", {{"st", "5"}}), std::nullopt},
        {fx("chipmunk", {}, 0), 3},
        {fx("chipmunk", {}, 1), 12},
        {fx("deep", {}, 1), -12},
    };
    for (const PitchCase& c : pitches) {
        AudioFxChain chain({c.spec}, 48000, 1);
        if (!c.semitones) {
            EXPECT_TRUE(chain.nodes().empty()) << c.spec.id;
            continue;
        }
        // Twelve semitones double the frequency: 12 gives a ratio of 2, -12 gives 0.5.
        EXPECT_FLOAT_EQ(only<PitchNode>(chain).ratio(), static_cast<float>(std::pow(2.0, *c.semitones / 12))) << c.spec.id;
    }

    struct CompCase {
        EncodableMap p;
        float threshold, ratio;
    };
    // The rows that set one value also show the default of the other: threshold -18, ratio 3.
    // Limits are -60..0 and 1..20; NaN and text count as missing.
    for (const CompCase& c : {CompCase{{{"th", 5}}, 0, 3}, CompCase{{{"th", -90}}, -60, 3},
                              CompCase{{{"ratio", 0.5}}, -18, 1}, CompCase{{{"ratio", 50}}, -18, 20},
                              CompCase{{{"th", std::nan("")}, {"ratio", "9"}}, -18, 3}}) {
        AudioFxChain chain({fx("compressor", c.p)}, 48000, 1);
        EXPECT_EQ(only<CompressorNode>(chain).threshold(), c.threshold);
        EXPECT_EQ(only<CompressorNode>(chain).ratio(), c.ratio);
    }

    for (const auto& [hz, expect] : std::vector<std::pair<EncodableMap, double>>{
             {{{"hz", 5}}, 20}, {{{"hz", 1000}}, 400}, {{}, 90}}) {
        AudioFxChain chain({fx("robot", hz)}, 48000, 1);
        // The step is the phase advance per sample in radians; at the default 90 Hz about 0.0118.
        EXPECT_FLOAT_EQ(only<RobotNode>(chain).stepSize(), static_cast<float>(2 * std::numbers::pi * expect / 48000));
    }

    AudioFxChain shortEcho({fx("echo", {{"ms", 5}, {"fb", 2}})}, 48000, 1);
    // 5 ms is raised to 20 ms, or 960 frames, and 4000 ms below is cut to one second.
    EXPECT_EQ(only<EchoNode>(shortEcho).delay(), 960);
    EXPECT_FLOAT_EQ(only<EchoNode>(shortEcho).feedback(), 0.85f);
    AudioFxChain longEcho({fx("echo", {{"ms", 4000}})}, 48000, 1);
    EXPECT_EQ(only<EchoNode>(longEcho).delay(), 48000);

    AudioFxChain reverb({fx("reverb", {}, 1)}, 44100, 1);
    EXPECT_EQ(only<ReverbNode>(reverb).combLengths()[0][0], 1116);  // size 0.5

    // A missing "g", a list with one non-number and a plain number all make no node. An empty list
    // is well formed and does give one, just without bands.
    for (const EncodableValue& g : {EncodableValue(), EncodableValue(EncodableList{3, "x"}), EncodableValue(3)}) {
        EncodableMap p;
        if (!g.isNull()) p.set("g", g);
        AudioFxChain chain({fx("eq", p)}, 48000, 1);
        EXPECT_TRUE(chain.nodes().empty());
    }
    AudioFxChain flat({fx("eq", {{"g", EncodableList{}}})}, 48000, 1);
    EXPECT_TRUE(only<EqNode>(flat).bands().empty());

    AudioFxChain norm({fx("normalize", {{"lufs", -50}})}, 48000, 1);
    EXPECT_EQ(only<NormalizeNode>(norm).targetDb(), -29.f);
}

TEST(AudioFxChain, EachNodeIsBlockSizeIndependent) {
    const int N = 48000;
    for (const AudioFxSpec& spec : everything()) {
        const auto in = noise(N, 0.3);
        // Two chains, because each keeps its state: one gets the second of noise in a single call,
        // the other in 48 blocks. Testing nodes singly lets a failure name the effect.
        AudioFxChain a({spec}, 48000, 1), b({spec}, 48000, 1);
        auto x = in, y = in;
        float* bx[] = {x.data()};
        a.process(bx, N);
        for (int q = 0; q < N; q += 1000) {
            float* by[] = {y.data() + q};
            b.process(by, 1000);
        }
        EXPECT_EQ(x, y) << spec.id;
    }
}

TEST(AudioFxChain, BlockSizesAndResetsDoNotChangeTheOutput) {
    const int N = 48000 * 2;
    const auto left = sine(220, 0.4, N), right = noise(N, 0.3);

    auto whole = [&] {
        AudioFxChain chain(everything(), 48000, 2, 0.01f);
        auto l = left, r = right;
        float* b[] = {l.data(), r.data()};
        chain.process(b, N);
        return std::make_pair(l, r);
    }();

    // A given noise floor: a learnt one would rightly survive the reset.
    AudioFxChain chain(everything(), 48000, 2, 0.01f);
    std::mt19937 gen(11);
    // Zero is included on purpose of coverage: an empty block must change nothing, and the loop
    // then draws again. The min below trims the last block to end exactly at N.
    std::uniform_int_distribution<int> size(0, 3000);
    // The generator isn't reseeded, so the second pass cuts the audio differently. It matches only
    // if reset() has cleared what the first pass left behind, such as echo and reverb tails.
    for (int pass = 0; pass < 2; ++pass) {
        auto l = left, r = right;
        for (int q = 0; q < N;) {
            const int n = std::min(size(gen), N - q);
            float* b[] = {l.data() + q, r.data() + q};
            chain.process(b, n);
            q += n;
        }
        EXPECT_EQ(l, whole.first) << "pass " << pass;
        EXPECT_EQ(r, whole.second) << "pass " << pass;
        chain.reset();
    }
}

}  // namespace audio_fx_chain_test
