/*
 * Tests the chain that animates a layer: easing curves, keyframe records, and evaluation over a
 * list of keyframes. An ease maps a fraction of time between two keyframes to a fraction of
 * change, and the ease of the earlier keyframe governs the stretch up to the next. A keyframe may
 * set just some values, so evaluation skips keyframes that don't touch the property asked for, or
 * fills gaps from a base. The list tests cover merging, removing and sampling. The lists here are
 * written in time order.
 */
#include <gtest/gtest.h>

#include "model/json.h"
#include "model/keyframes.h"

using namespace tessaro;

namespace {

// Leaves the other transform fields unset, which is how the tests get a keyframe that defines the
// transform only in part.
Keyframe kfAt(std::int64_t t, std::optional<double> x, Ease ease = Ease::linear) {
    Keyframe k;
    k.t = t;
    k.x = x;
    k.ease = ease;
    return k;
}

// Sets one named property and no transform value, so transform evaluation has to pass over this
// keyframe.
Keyframe propAt(std::int64_t t, const char* name, double v, Ease ease = Ease::linear) {
    Keyframe k;
    k.t = t;
    k.props.set(name, v);
    k.ease = ease;
    return k;
}

}  // namespace

// The cubic rows can be checked by hand: 0.5^3 = 0.125 for easeIn, 1 - 0.5^3 = 0.875 for easeOut,
// and for easeInOut 4 * 0.25^3 = 0.0625 in the first half. Bounce at 0.5 lies in its second arc
// and gives 0.765625. Hold stays at 0 until t reaches 1.
TEST(Easing, CurvesClampAndMatchTheirFormulas) {
    struct Case {
        Ease ease;
        double t;
        double expected;
    } cases[] = {
        {Ease::linear, 0.3, 0.3},
        {Ease::easeIn, 0.5, 0.125},
        {Ease::easeOut, 0.5, 0.875},
        {Ease::easeInOut, 0.25, 0.0625},
        {Ease::easeInOut, 0.75, 0.9375},
        {Ease::back, 0.5, 1 - 2.70158 * 0.125 + 1.70158 * 0.25},
        {Ease::back, 1.5, 1},
        {Ease::back, -0.2, 0},
        {Ease::elastic, 0, 0},
        {Ease::elastic, 1, 1},
        {Ease::bounce, 0.2, 7.5625 * 0.04},
        {Ease::bounce, 0.5, 7.5625 * std::pow(0.5 - 0.5454545454545454, 2) + 0.75},
        {Ease::bounce, 1, 1},
        {Ease::hold, 0.999, 0},
        {Ease::hold, 1, 1},
        {Ease::bezier, 0.5, 0.5},  // the default control values are symmetric
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(EaseX::apply(c.ease, c.t), c.expected, 1e-9) << EaseX::id(c.ease) << " at " << c.t;
    }
    // Clamping applies to the time that goes in, not to the result: at 0.8 the curve gives about
    // 1.046.
    EXPECT_GT(EaseX::apply(Ease::back, 0.8), 1.0);  // overshoots before settling
}

TEST(Easing, CubicBezierSolvesForXAndClampsOnlyXControls) {
    // (0,0,1,1) is the identity curve.
    for (double t : {0.1, 0.37, 0.9}) EXPECT_NEAR(cubicBezier(0, 0, 1, 1, t), t, 1e-4);
    // x controls outside 0..1 are clamped to the identity's.
    EXPECT_NEAR(cubicBezier(-1, 0, 2, 1, 0.3), 0.3, 1e-4);
    // y controls overshoot: at s = 0.5, X = 0.5 and Y = 1.25.
    EXPECT_NEAR(cubicBezier(0.5, 1.5, 0.5, 1.5, 0.5), 1.25, 1e-4);
    // The ends are exact, without solver error, even with y controls of 2, so a segment meets its
    // keyframe values precisely.
    EXPECT_EQ(cubicBezier(0.3, 2, 0.7, 2, 0), 0);
    EXPECT_EQ(cubicBezier(0.3, 2, 0.7, 2, 1), 1);
    // A bezier keyframe without control values eases with the defaults.
    const double expected = cubicBezier(0.42, 0.0, 0.58, 1.0, 0.2);
    EXPECT_DOUBLE_EQ(EaseX::apply(Ease::bezier, 0.2), expected);
    // The default curve starts slowly, so early on it lies below the straight line.
    EXPECT_LT(expected, 0.2);
}

TEST(Easing, CubicBezierMatchesABruteForceSolve) {
    // Includes flat-ended curves where Newton stalls and bisection takes over.
    const BezierValues curves[] = {{0.42, 0, 0.58, 1}, {1, 0, 1, 0.5}, {0, 1, 0, 1}, {0.9, -0.5, 0.1, 1.5}};
    for (const auto& c : curves) {
        for (double t : {0.05, 0.3, 0.5, 0.8, 0.97}) {
            // One axis of the curve. The end points are 0 and 1, so the first Bernstein term
            // vanishes and the last is just s^3. Called with the x controls it gives time, with
            // the y controls progress.
            const auto bez = [](double a, double b, double s) {
                return 3 * (1 - s) * (1 - s) * s * a + 3 * (1 - s) * s * s * b + s * s * s;
            };
            double bestS = 0, bestErr = 1e9;
            // Tries 200001 evenly spaced parameters and keeps the one whose x is nearest to t. It
            // is slow but does not depend on the slope, so it can judge the solver.
            for (int i = 0; i <= 200000; ++i) {
                const double s = i / 200000.0;
                const double err = std::abs(bez(c[0], c[2], s) - t);
                if (err < bestErr) bestErr = err, bestS = s;
            }
            EXPECT_NEAR(cubicBezier(c[0], c[1], c[2], c[3], t), bez(c[1], c[3], bestS), 2e-3)
                << c[0] << "," << c[1] << "," << c[2] << "," << c[3] << " at " << t;
        }
    }
}

TEST(Easing, IdsParseAndFallBack) {
    // Stored eases that are unknown or not text become easeInOut, so a damaged document still
    // animates.
    EXPECT_EQ(EaseX::parse(Json("inout")), Ease::easeInOut);
    EXPECT_EQ(EaseX::parse(Json("nope")), Ease::easeInOut);
    EXPECT_EQ(EaseX::parse(Json(3)), Ease::easeInOut);
    EXPECT_EQ(EaseX::parse(Json("bezier")), Ease::bezier);
    EXPECT_EQ(EaseX::parse(Json("hold")), Ease::hold);

    EXPECT_FALSE(easeFromId(std::nullopt));
    EXPECT_FALSE(easeFromId(std::string("")));
    // Unlike the stored form, an id must be complete: "bezier" alone has no control values and
    // gives no curve, while "bz:" with four numbers does.
    EXPECT_FALSE(easeFromId(std::string("bezier")));
    EXPECT_FALSE(easeFromId(std::string("bz:1,2,3")));
    ASSERT_TRUE(easeFromId(std::string("inout")));
    EXPECT_DOUBLE_EQ((*easeFromId(std::string("inout")))(0.25), 0.0625);
    const auto bz = easeFromId(std::string("bz:0,0,1,1"));
    ASSERT_TRUE(bz);
    EXPECT_NEAR((*bz)(0.4), 0.4, 1e-4);
}

TEST(Easing, BezierIdsRoundTrip) {
    // Ids carry three decimals. Values with more lose precision on the way through text; the ones
    // compared below fit, so they come back equal.
    EXPECT_EQ(bezierId(kDefaultBezier), "bz:0.420,0.000,0.580,1.000");
    // Spaces around the numbers are accepted, but the count must be exactly four and each part
    // must be a number.
    const auto parsed = parseBezier("bz: 0.1 , -0.5,0.9 ,1.5");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, (BezierValues{0.1, -0.5, 0.9, 1.5}));
    EXPECT_EQ(*parseBezier(bezierId({0.25, 0.1, 0.25, 1})), (BezierValues{0.25, 0.1, 0.25, 1}));
    EXPECT_FALSE(parseBezier("bz:1,2,3"));
    EXPECT_FALSE(parseBezier("bz:1,2,x,4"));
    EXPECT_FALSE(parseBezier("bz:1,2,3,4,5"));
    EXPECT_FALSE(parseBezier("bz:"));
}

TEST(KeyframeJson, RoundTripsByteExactly) {
    const char* fixtures[] = {
        R"({"t":0,"x":0.25,"y":0.75,"scale":1.5,"rot":-12.0,"opacity":0.5,"ease":"inout"})",
        R"({"t":120,"blur":4.0,"contrast":0.2,"color":"#FF0000","ease":"bezier","bz":[0.1,0.2,0.3,1.4]})",
        R"({"t":40,"volume":0.8,"ease":"hold"})",
        R"({"t":5,"stretch":2.0,"color":"#80112233","ease":"linear"})",
    };
    // Comparing text also fixes the layout: time, transform values, named properties, colour,
    // ease, then control values, with ".0" kept on whole doubles.
    for (const char* f : fixtures) {
        EXPECT_EQ(Keyframe::fromJson(Json::parse(f)).toJson().dump(), f);
    }
}

TEST(KeyframeJson, ReadingRulesAndRounding) {
    const auto k = Keyframe::fromJson(Json::parse(
        R"({"t":12.5,"x":0.123456,"ease":"inout","bz":[1,2,3,4],"tint":"x","hue":30,"other":1,"color":"nonsense"})"));
    // Times are whole numbers, and 12.5 rounds away from zero to 13.
    EXPECT_EQ(k.t, 13);
    EXPECT_EQ(k.ease, Ease::easeInOut);
    ASSERT_TRUE(k.bz);  // read whatever the ease
    // A named property of the wrong type is ignored, as are the unknown key "other" and the
    // unreadable colour, which leaves hue as the sole property.
    EXPECT_FALSE(k.props.contains("tint"));
    EXPECT_EQ(k.props.get("hue"), 30.0);
    EXPECT_EQ(k.props.size(), 1u);
    EXPECT_FALSE(k.color);
    // bz is written only for a bezier ease; doubles keep 4 decimals.
    EXPECT_EQ(k.toJson().dump(), R"({"t":13,"x":0.1235,"hue":30.0,"ease":"inout"})");

    // Props are read in the fixed name order, whatever the document order.
    const auto ordered = Keyframe::fromJson(Json::parse(R"({"t":0,"stretch":1,"blur":2,"hue":3})"));
    EXPECT_EQ(ordered.toJson().dump(), R"({"t":0,"blur":2.0,"hue":3.0,"stretch":1.0,"ease":"inout"})");

    // Three control values give no curve, without an error; a wrong type among four does throw, as
    // the next test shows.
    EXPECT_FALSE(Keyframe::fromJson(Json::parse(R"({"t":0,"bz":[1,2,3]})")).bz);
    EXPECT_EQ(Keyframe::fromJson(Json::parse("{}")).t, 0);
}

TEST(KeyframeJson, WrongTypesFailTheRead) {
    // Time, transform fields and control values are strict, in contrast to the named properties
    // above.
    for (const char* bad : {R"({"t":"1"})", R"({"x":"0.5"})", R"({"opacity":true})", R"({"rot":[1]})",
                            R"({"bz":[1,2,"a",4]})"}) {
        EXPECT_THROW(Keyframe::fromJson(Json::parse(bad)), FormatError) << bad;
    }
}

TEST(KeyframeRecord, MergeWithoutAndDefines) {
    Keyframe old = kfAt(1000, 0.2, Ease::bezier);
    old.y = 0.3;
    old.bz = BezierValues{0.1, 0.1, 0.9, 0.9};
    old.props.set("blur", 2);
    old.color = 0xFF000000;
    Keyframe incoming = kfAt(1030, 0.6, Ease::bezier);
    incoming.props.set("blur", 5);
    incoming.props.set("hue", 9);

    // Values of the incoming keyframe win, including its time, and gaps are filled from the
    // existing one. So x goes from 0.2 to 0.6, y stays 0.3 and the old colour survives.
    const Keyframe m = old.merge(incoming);
    EXPECT_EQ(m.t, 1030);
    EXPECT_EQ(m.x, 0.6);
    EXPECT_EQ(m.y, 0.3);
    EXPECT_EQ(m.bz, old.bz);  // kept from the existing one when the new bezier has none
    EXPECT_EQ(m.props.get("blur"), 5.0);
    EXPECT_EQ(m.props.get("hue"), 9.0);
    EXPECT_EQ(m.color, 0xFF000000u);

    // Any other ease drops bz.
    EXPECT_FALSE(old.merge(kfAt(1000, 0.1, Ease::linear)).bz);

    // "transform" stands for the position, scale, rotation and opacity fields as a group, "color"
    // for the colour; other names are looked up in the properties.
    EXPECT_TRUE(m.defines("transform"));
    EXPECT_TRUE(m.defines("color"));
    EXPECT_TRUE(m.defines("blur"));
    EXPECT_FALSE(m.defines("tint"));
    // Each call returns a changed copy, so the calls can be chained. Time and control values
    // remain.
    const Keyframe w = m.without("transform").without("color").without("blur");
    EXPECT_FALSE(w.defines("transform"));
    EXPECT_FALSE(w.defines("color"));
    EXPECT_FALSE(w.defines("blur"));
    EXPECT_TRUE(w.defines("hue"));
    EXPECT_EQ(w.t, 1030);
    EXPECT_EQ(w.bz, m.bz);

    // copyWith cannot clear bz and keeps transform values.
    const Keyframe c = m.copyWith({.t = 5, .ease = Ease::linear});
    EXPECT_EQ(c.t, 5);
    // The control values stay although the ease is now linear; merging with a linear keyframe
    // would have dropped them.
    EXPECT_EQ(c.bz, m.bz);
    EXPECT_EQ(c.x, 0.6);
}

TEST(KeyframeEval, TransformHoldsOutsideAndInterpolatesTowardBase) {
    const LayerTransform base{0.5, 0.5, 1, 0, 1};
    Keyframe a = Keyframe::of(1000, {0.1, 0.2, 2, 90, 0.5}, Ease::linear);
    Keyframe blurOnly = propAt(1500, "blur", 3);
    Keyframe b = kfAt(2000, 0.9);  // keys only x: the rest comes from the base
    const KeyframeList list{a, blurOnly, b};

    EXPECT_EQ(evaluateKeyframes({}, base, 0), base);
    EXPECT_EQ(evaluateKeyframes(list, base, 0), a.resolve(base));
    EXPECT_EQ(evaluateKeyframes(list, base, 5000), (LayerTransform{0.9, 0.5, 1, 0, 1}));
    // The blur keyframe at exactly 1500 has no transform value and is skipped, so this is halfway
    // between 1000 and 2000. If it counted, y would already be at the base 0.5 instead of 0.35.
    const LayerTransform mid = evaluateKeyframes(list, base, 1500);
    EXPECT_NEAR(mid.x, 0.5, 1e-12);
    EXPECT_NEAR(mid.y, 0.35, 1e-12);   // toward the base 0.5
    EXPECT_NEAR(mid.scale, 1.5, 1e-12);
    EXPECT_NEAR(mid.rot, 45, 1e-12);
    EXPECT_NEAR(mid.opacity, 0.75, 1e-12);
}

TEST(KeyframeEval, HoldKeepsTheEarlierValueUntilTheNextKeyframe) {
    const LayerTransform base;
    const KeyframeList list{kfAt(0, 0.1, Ease::hold), kfAt(1000, 0.9)};
    // Time is a double, so the value is still held a fraction of a millisecond before the next
    // keyframe, and the jump happens exactly on it.
    EXPECT_DOUBLE_EQ(evaluateKeyframes(list, base, 999.9).x, 0.1);
    EXPECT_DOUBLE_EQ(evaluateKeyframes(list, base, 1000).x, 0.9);
    EXPECT_DOUBLE_EQ(evaluateProp({propAt(0, "blur", 1, Ease::hold), propAt(100, "blur", 9)}, "blur", 99, 0), 1);
}

TEST(KeyframeEval, PropertiesAndColours) {
    // Without keyframes the fallback value applies. A single keyframe overrides it at any time,
    // before and after its own.
    EXPECT_EQ(evaluateProp({}, "blur", 10, 7), 7);
    const KeyframeList one{propAt(500, "blur", 4)};
    for (double t : {0.0, 500.0, 9000.0}) EXPECT_EQ(evaluateProp(one, "blur", t, 7), 4);

    const KeyframeList two{propAt(0, "hue", 0, Ease::back), propAt(1000, "hue", 100)};
    const double e = EaseX::apply(Ease::back, 0.8);
    // About 104.6 at 800, past the end value of 100: numeric properties keep the overshoot.
    EXPECT_NEAR(evaluateProp(two, "hue", 800, 0), 100 * e, 1e-9);  // unclamped overshoot
    EXPECT_GT(evaluateProp(two, "hue", 800, 0), 100);

    Keyframe c0;
    c0.t = 0;
    c0.color = 0xFF000000;
    c0.ease = Ease::back;
    Keyframe c1;
    c1.t = 100;
    c1.color = 0x00FFFFFF;
    EXPECT_EQ(evaluateColor({}, 0xFF123456, 50), 0xFF123456u);
    // Time 0 lies before the keyframe at 100, and its colour already holds there.
    EXPECT_EQ(evaluateColor({c1}, 0xFF123456, 0), 0x00FFFFFFu);
    // The eased fraction is clamped, so back's overshoot cannot run past the end colour.
    EXPECT_EQ(evaluateColor({c0, c1}, 0, 90), 0x00FFFFFFu);
    // The list is built anew from copies below, so changing c0 here takes effect.
    c0.ease = Ease::linear;
    // Halfway, alpha falls from 255 to 127.5 and the other channels rise to 127.5; each rounds to
    // 128, or 0x80.
    EXPECT_EQ(evaluateColor({c0, c1}, 0, 50), 0x80808080u);
}

TEST(KeyframeList, UpsertMergesWithin40ms) {
    const KeyframeList list{kfAt(0, 0.1), kfAt(1000, 0.2), kfAt(2000, 0.3)};
    Keyframe near = propAt(1030, "blur", 5);
    // 1030 is 30 ms from 1000, so the two merge into one keyframe at the new time that still holds
    // the old x.
    const auto merged = upsertKeyframe(list, near);
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_EQ(merged[1].t, 1030);
    EXPECT_EQ(merged[1].x, 0.2);
    EXPECT_EQ(merged[1].props.get("blur"), 5.0);

    // 41 ms is just outside the window, so a separate keyframe is inserted in time order.
    const auto added = upsertKeyframe(list, kfAt(1041, 0.7));
    ASSERT_EQ(added.size(), 4u);
    EXPECT_EQ(added[1].t, 1000);
    EXPECT_EQ(added[2].t, 1041);

    // Every keyframe within the window goes; only the first is merged.
    const KeyframeList crowded{kfAt(990, 0.1), propAt(1020, "hue", 3)};
    // 990 and 1020 both lie within 40 ms of 1000. The one at 990 lends its x, while the hue at
    // 1020 is lost.
    const auto out = upsertKeyframe(crowded, propAt(1000, "blur", 1));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].x, 0.1);
    EXPECT_FALSE(out[0].props.contains("hue"));
}

TEST(KeyframeList, RemovePropertyDropsEmptyKeyframes) {
    const KeyframeList list{kfAt(0, 0.1), propAt(100, "stretch", 2)};
    // The first keyframe held just an x, so nothing is left of it and it goes; the stretch
    // keyframe is untouched.
    const auto out = removeProperty(list, "transform");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].t, 100);
    EXPECT_TRUE(animates(list, "stretch"));
    EXPECT_FALSE(animates(out, "transform"));
    EXPECT_TRUE(removeProperty(out, "stretch").empty());
}

TEST(KeyframeList, SamplePropEvery50msPlusTheEnd) {
    const KeyframeList list{propAt(0, "volume", 0), propAt(100, "volume", 1)};
    const auto times = [&](std::int64_t d) {
        std::vector<std::int64_t> out;
        for (const auto& [ms, v] : sampleProp(list, "volume", d, 1)) out.push_back(ms);
        return out;
    };
    // The end is added when the 50 ms grid misses it, as with 120. At 100 the grid already hits
    // it, and it must not appear twice.
    EXPECT_EQ(times(120), (std::vector<std::int64_t>{0, 50, 100, 120}));
    EXPECT_EQ(times(100), (std::vector<std::int64_t>{0, 50, 100}));
    EXPECT_EQ(times(0), (std::vector<std::int64_t>{0}));
    const auto samples = sampleProp({propAt(0, "volume", 0), propAt(300, "volume", 1)}, "volume", 100, 1);
    // At 50 of 300 ms the value is 1 / 6 = 0.16667, stored as 0.1667.
    EXPECT_DOUBLE_EQ(samples[1].second, 0.1667);  // rounded to 4 decimals
}

TEST(LayerTransformValue, LerpCopyEqualityHash) {
    const LayerTransform a{0, 0, 1, 350, 1};
    const LayerTransform b{1, 1, 2, 10, 0};
    const auto m = LayerTransform::lerp(a, b, 0.5);
    EXPECT_DOUBLE_EQ(m.rot, 180);  // plain degrees, the long way round
    // The fraction is not clamped, which lets overshooting eases carry a transform past its
    // target.
    EXPECT_DOUBLE_EQ(LayerTransform::lerp(a, b, 1.5).x, 1.5);
    EXPECT_EQ(a.copyWith({.rot = 10}).rot, 10);
    EXPECT_EQ(a.copyWith({}), a);
    EXPECT_EQ(a.hash(), LayerTransform(a).hash());
    const LayerTransform nan{std::nan(""), 0, 1, 0, 1};
    // Fields compare as plain doubles and NaN differs from itself, so a transform holding one is
    // unequal even to itself and would look changed at each comparison.
    EXPECT_FALSE(nan == nan);
}
