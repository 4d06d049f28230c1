/*
 * Checks how loosely typed effect maps become EffectSpec values and how these are evaluated over
 * time, along with the beat, colour and noise helpers. Much of it fixes what wrong input does: a
 * bad scalar falls back to its default, an entry without a usable id is refused, and a wrongly
 * typed item voids the list that holds it. Times go in as milliseconds and come out as seconds.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "effects/effect_spec.h"

using namespace kalvio;
using tk::EncodableList;
using tk::EncodableMap;
using tk::EncodableValue;

namespace {

// A failed parse is reported but does not end the test: the caller gets a default spec and never
// reads an empty optional.
EffectSpec parse(EncodableMap m) {
    auto spec = EffectSpec::fromValue(EncodableValue(std::move(m)));
    EXPECT_TRUE(spec.has_value());
    return spec.value_or(EffectSpec{});
}

}  // namespace

TEST(EffectSpecReading, TakesTimesInMillisecondsAndDefaults) {
    const EffectSpec a = parse({{"id", "zoom_in"}, {"s", 1000}, {"e", 3000.0}, {"intensity", 1.5}});
    EXPECT_EQ(a.id, "zoom_in");
    EXPECT_DOUBLE_EQ(a.s, 1.0);
    EXPECT_DOUBLE_EQ(a.e, 3.0);
    EXPECT_DOUBLE_EQ(a.intensity, 1.5);  // not clamped by the reader

    // Text is not converted to a number, so s falls back to 0. The absent e is also 0, and a list
    // given for params leaves them empty.
    const EffectSpec b = parse({{"id", "blur"}, {"s", "1000"}, {"params", EncodableList{1, 2}}});
    EXPECT_DOUBLE_EQ(b.s, 0);
    EXPECT_DOUBLE_EQ(b.e, 0);
    EXPECT_DOUBLE_EQ(b.intensity, 0.6);
    EXPECT_TRUE(b.params.empty());
    EXPECT_FALSE(b.activeAt(0));  // e <= s is never active

    EXPECT_FALSE(EffectSpec::fromValue(EncodableValue(EncodableMap{{"id", 3}, {"s", 0}})));
    EXPECT_FALSE(EffectSpec::fromValue(EncodableValue("zoom_in")));
}

TEST(EffectSpecReading, ListDropsEntriesWithoutIdButVoidsOnAWrongItem) {
    const EncodableMap good{{"id", "bw"}, {"s", 0}, {"e", 1000}};
    const EncodableMap noId{{"s", 0}, {"e", 1000}};
    auto list = EffectSpec::listFrom(EncodableValue(EncodableList{good, noId, good}));
    EXPECT_EQ(list.size(), 2u);
    EXPECT_TRUE(EffectSpec::listFrom(EncodableValue(EncodableList{good, "bw"})).empty());
    EXPECT_TRUE(EffectSpec::listFrom(EncodableValue(EncodableMap{{"id", "bw"}})).empty());
}

TEST(EffectSpecReading, ActiveWindowIsHalfOpen) {
    const EffectSpec a = parse({{"id", "bw"}, {"s", 1000}, {"e", 3000}});
    for (auto [t, want] : std::vector<std::pair<double, bool>>{
             {0.999, false}, {1.0, true}, {2.0, true}, {2.9999, true}, {3.0, false}}) {
        EXPECT_EQ(a.activeAt(t), want) << t;
    }
}

TEST(EffectSpecReading, KeyframesAreRelativeToStartAndInterpolate) {
    // Keyframe times count from s: 2.25 s is 250 ms in, half way from 0 to 1, hence 0.5. Before
    // the first and after the last keyframe their values hold.
    const EffectSpec a = parse({{"id", "blur"},
                                {"s", 2000},
                                {"e", 5000},
                                {"ikf", EncodableList{EncodableList{0, 0}, EncodableList{250}, EncodableList{500, 1}}}});
    ASSERT_EQ(a.ikf.size(), 2u);  // the one-number item is skipped
    EXPECT_DOUBLE_EQ(a.intensityAt(1.0), 0);
    EXPECT_DOUBLE_EQ(a.intensityAt(2.0), 0);
    EXPECT_DOUBLE_EQ(a.intensityAt(2.25), 0.5);
    EXPECT_DOUBLE_EQ(a.intensityAt(2.5), 1);
    EXPECT_DOUBLE_EQ(a.intensityAt(4.0), 1);

    // Two keyframes at one time: the value jumps there.
    const EffectSpec jump = parse(
        {{"id", "blur"}, {"ikf", EncodableList{EncodableList{0, 0}, EncodableList{100, 0.2}, EncodableList{100, 0.8},
                                                EncodableList{200, 1}}}});
    EXPECT_NEAR(jump.intensityAt(0.0999), 0.2, 1e-3);
    EXPECT_DOUBLE_EQ(jump.intensityAt(0.1), 0.8);

    // Out of order: no pair qualifies, the last value holds.
    const EffectSpec unordered =
        parse({{"id", "blur"}, {"ikf", EncodableList{EncodableList{0, 0.1}, EncodableList{500, 0.5},
                                                      EncodableList{200, 0.9}}}});
    // 0.3 s lies between the times of the first two keyframes, yet the result is the value listed
    // last.
    EXPECT_DOUBLE_EQ(unordered.intensityAt(0.3), 0.9);

    // One non-number anywhere voids every keyframe.
    const EffectSpec broken = parse({{"id", "blur"},
                                     {"intensity", 0.3},
                                     {"ikf", EncodableList{EncodableList{0, 0}, EncodableList{500, "x"}}}});
    EXPECT_TRUE(broken.ikf.empty());
    EXPECT_DOUBLE_EQ(broken.intensityAt(0.1), 0.3);
}

TEST(EffectSpecReading, BeatKickClampsTempo) {
    auto kickAt = [](EncodableValue bpm, double t) {
        EncodableMap params;
        if (!bpm.isNull()) params.set("bpm", bpm);
        EffectSpec e = parse({{"id", "beatPulse"}, {"s", 0}, {"e", 10000}, {"params", params}});
        return beatKick(e, t);
    };
    // At 240 bpm a beat lasts 0.25 s, so 0.125 s is phase 0.5. Without the clamp 300 bpm would
    // give phase 0.625 and a different value. The lower limit is 40, and text falls back to 120.
    EXPECT_DOUBLE_EQ(kickAt(300, 0.125), kickAt(240, 0.125));
    EXPECT_DOUBLE_EQ(kickAt(10, 0.3), kickAt(40, 0.3));
    EXPECT_DOUBLE_EQ(kickAt("300", 0.2), kickAt(120, 0.2));
    EXPECT_DOUBLE_EQ(kickAt(120, 0.5), 1.0);  // on the beat
    // The kick decays as exp(-6 x phase): with beats of 0.5 s, 0.4999 s is phase 0.9998.
    EXPECT_NEAR(kickAt(120, 0.4999), std::exp(-6 * 0.9998), 1e-9);
}

// Six digits are RGB and eight carry alpha in front: 80FF8000 still has red 255. The # is
// optional; three or seven digits, non-hex letters and integers are refused.
TEST(EffectSpecReading, ColoursFromHexText) {
    const struct {
        EncodableValue in;
        bool ok;
    } cases[] = {{"#FF8000", true}, {"ff8000", true}, {"80FF8000", true}, {"#F80", false},
                 {0xFFFF8000LL, false}, {"GG8000", false}, {"#FF80001", false}};
    for (const auto& c : cases) {
        auto col = parseColor(c.in);
        ASSERT_EQ(col.has_value(), c.ok) << c.in.toDebugString();
        if (col) {
            EXPECT_FLOAT_EQ(col->r, 1.f);
            EXPECT_FLOAT_EQ(col->g, 128 / 255.f);
            EXPECT_FLOAT_EQ(col->b, 0.f);
        }
    }
}

TEST(EffectSpecReading, NoiseIsSmoothAndRepeatable) {
    for (double x : {0.0, 1.0, 7.0}) EXPECT_DOUBLE_EQ(noise(x, 3), shash(x, 3));
    EXPECT_DOUBLE_EQ(noise(2.37, 5), noise(2.37, 5));
    // Starting below zero in steps of 0.37 covers negative and fractional positions. The hash
    // stays below 1, while noise may touch both of its bounds.
    for (double x = -3; x < 3; x += 0.37) {
        EXPECT_GE(noise(x, 1), -1);
        EXPECT_LE(noise(x, 1), 1);
        EXPECT_GE(hash(x, 2), 0);
        EXPECT_LT(hash(x, 2), 1);
    }
    EXPECT_DOUBLE_EQ(easeInOut(0.5), 0.5);
    EXPECT_DOUBLE_EQ(easeInOut(1), 1);
}
