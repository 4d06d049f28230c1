/*
 * Pins down how a text animation is stored, timed and drawn, with expected numbers worked out by
 * hand. The JSON and copy tests cover the record itself. The timing tests send a record through
 * evaluateUnit, which turns layer length, unit index, unit count and time into a UnitState, while
 * the formula tests call entranceState, loopState and emphasisState directly with a progress or a
 * time. The last test covers the arithmetic on UnitState that merges and scales such results. The
 * tests share no mutable state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>

#include "model/json.h"
#include "model/text_animations.h"

using namespace tessaro;

namespace {

// Exit and loop default to "none" here, unlike a plain TextAnim, whose entrance and exit are both
// "fade". A test that names only an entrance therefore sees no exit near the end of the layer.
TextAnim anim(std::string in, std::string out = "none", std::string loop = "none", std::int64_t dur = 400) {
    TextAnim a;
    a.inId = std::move(in);
    a.outId = std::move(out);
    a.loopId = std::move(loop);
    a.dur = dur;
    return a;
}

constexpr double kPi = std::numbers::pi;

}  // namespace

TEST(TextAnimJson, DefaultsWriteOnlyTheFourKeys) {
    // At their default values the exit duration, the eases, the loop speed and the amount are left
    // out of the JSON. A null document and an empty object both read back as the default record.
    EXPECT_EQ(TextAnim{}.toJson().dump(), R"({"in":"fade","out":"fade","loop":"none","dur":400})");
    EXPECT_EQ(TextAnim::fromJson(Json()), TextAnim{});
    EXPECT_EQ(TextAnim::fromJson(Json::object()), TextAnim{});
}

TEST(TextAnimJson, RoundTripsAndClamps) {
    // The comparison is on text, so the keys here must stand in the order toJson writes them, and
    // the numbers in its notation.
    const char* full =
        R"({"in":"pop","out":"wipe","loop":"glow","dur":650,"outDur":300,"inEase":"bz:0.100,0.200,0.300,1.000","outEase":"out","loopSpeed":0.5,"amount":1.2})";
    EXPECT_EQ(TextAnim::fromJson(Json::parse(full)).toJson().dump(), full);

    // Numbers out of range are clamped, not rejected: dur to 0..20000, loopSpeed to 0.1..8 and
    // amount to 0..3. A fractional dur is rounded, 400.5 to 401. outDur stays optional and keeps
    // -10 as it is, because a negative value has a meaning of its own: it switches the exit off.
    struct Case {
        const char* json;
        std::int64_t dur;
        std::optional<std::int64_t> outDur;
        double loopSpeed, amount;
    } cases[] = {
        {R"({"dur":-50})", 0, std::nullopt, 1, 1},
        {R"({"dur":30000})", 20000, std::nullopt, 1, 1},
        {R"({"dur":400.5,"outDur":-10})", 401, -10, 1, 1},
        {R"({"amount":5,"loopSpeed":0})", 400, std::nullopt, 0.1, 3},
        {R"({"amount":-1,"loopSpeed":99})", 400, std::nullopt, 8, 0},
    };
    for (const auto& c : cases) {
        const auto a = TextAnim::fromJson(Json::parse(c.json));
        EXPECT_EQ(a.dur, c.dur) << c.json;
        EXPECT_EQ(a.outDur, c.outDur) << c.json;
        EXPECT_EQ(a.loopSpeed, c.loopSpeed) << c.json;
        EXPECT_EQ(a.amount, c.amount) << c.json;
    }
    // A wrong type is an error even where a wrong number would be clamped; "400" as a string is
    // not converted.
    for (const char* bad : {R"({"in":1})", R"({"loop":false})", R"({"dur":"400"})", R"({"outDur":[1]})",
                            R"({"inEase":3})", R"({"amount":"x"})"}) {
        EXPECT_THROW(TextAnim::fromJson(Json::parse(bad)), FormatError) << bad;
    }
}

TEST(TextAnimRecord, CopyWithClearsEasesOverGivenOnes) {
    const TextAnim a = TextAnim{}.copyWith({.inEase = "out", .outEase = "in"});
    EXPECT_EQ(a.inEase, "out");
    // An omitted field in copyWith means "keep", so going back to no ease needs its own flag. When
    // the flag and a value are both given, the flag wins; outEase, which is not mentioned,
    // survives.
    const TextAnim b = a.copyWith({.inEase = "back", .clearInEase = true});
    EXPECT_FALSE(b.inEase);
    EXPECT_EQ(b.outEase, "in");
    EXPECT_EQ(a.copyWith({.dur = 900}).dur, 900);
}

TEST(TextAnimCatalogue, EntriesAndLookup) {
    const auto& entries = TextAnimations::entries();
    ASSERT_EQ(entries.size(), 26u);
    EXPECT_EQ(entries.front().id, "none");
    EXPECT_EQ(entries.back().id, "tracking");
    // The set drops duplicates, so a size equal to the entry count proves that the ids are unique.
    std::set<std::string> ids;
    for (const auto& e : entries) ids.insert(e.id);
    EXPECT_EQ(ids.size(), 26u);
    ASSERT_EQ(TextAnimations::loops().size(), 10u);
    EXPECT_EQ(TextAnimations::loops()[6].id, "wave");
    EXPECT_EQ(TextAnimations::loops()[6].unit, AnimUnit::chars);

    // An id that is not among the entries yields the "none" entry, so the result can be used
    // without a check.
    EXPECT_EQ(TextAnimations::byId("pulse").id, "none");  // loop ids are not entrances
    EXPECT_EQ(TextAnimations::byId("typewriter").unit, AnimUnit::chars);
    EXPECT_FALSE(TextAnimations::byId("karaoke").forOut);
    EXPECT_EQ(TextAnimations::byId("popWords").stagger, 0.85);
    EXPECT_EQ(TextAnimations::byId("flicker").label("fr"), "Néon qui s’allume");
    // A language without its own label gets the English text.
    EXPECT_EQ(TextAnimations::byId("flicker").label("de"), "Neon flicker");
}

// The layer is cut into the finest units that the entrance, the exit or the loop asks for: "rise"
// needs words and "typewriter" characters, so together they give characters. Of the two loops
// tried, "wave" forces characters and "pulse" leaves the layer whole.
TEST(TextAnimUnits, UnitModeFollowsEntriesAndWaveLoop) {
    EXPECT_EQ(unitModeFor("fade", "fade", "none"), AnimUnit::whole);
    EXPECT_EQ(unitModeFor("fade", "fade", "wave"), AnimUnit::chars);
    EXPECT_EQ(unitModeFor("rise", "fade", "none"), AnimUnit::words);
    EXPECT_EQ(unitModeFor("rise", "typewriter", "none"), AnimUnit::chars);
    EXPECT_EQ(unitModeFor("fade", "fade", "pulse"), AnimUnit::whole);
}

TEST(TextAnimTiming, ShortLayerShortensEntranceAndExit) {
    // L = 500, dur = 400: the entrance lasts 300 ms and the exit 175 ms.
    const TextAnim a = anim("fade", "fade");
    // 150 of 300 ms is progress 0.5, and the fade eases it to 1 - 0.5^3 = 0.875.
    EXPECT_NEAR(evaluateUnit(a, 500, 0, 1, 150).opacity, 0.875, 1e-12);
    EXPECT_EQ(evaluateUnit(a, 500, 0, 1, 300).opacity, 1);
    // The exit begins strictly after L - X.
    EXPECT_EQ(evaluateUnit(a, 500, 0, 1, 325).opacity, 1);
    // 87.5 ms is half of the 175 ms exit. The exit plays the same curve backwards, so the opacity
    // is 0.875 again, and it reaches 0 exactly at the layer's end.
    EXPECT_NEAR(evaluateUnit(a, 500, 0, 1, 500 - 87.5).opacity, 0.875, 1e-12);
    EXPECT_EQ(evaluateUnit(a, 500, 0, 1, 500).opacity, 0);
    // A negative exit duration disables the exit.
    TextAnim off = a;
    off.outDur = -10;
    EXPECT_EQ(evaluateUnit(off, 500, 0, 1, 500).opacity, 1);
}

TEST(TextAnimTiming, TypewriterStretchesToTheCharacterCount) {
    // 20 characters: T = max(400, 20 * 45) = 900 on a long layer; each runs 1.5 * T / 20.
    const double d = 1.5 * 900 / 20;
    EXPECT_DOUBLE_EQ(unitAppearMs(3000, 0, 400, "typewriter", 20), 0);
    EXPECT_DOUBLE_EQ(unitAppearMs(3000, 19, 400, "typewriter", 20), 900 - d);
    EXPECT_DOUBLE_EQ(unitAppearMs(3000, 10, 400, "typewriter", 20), (900 - d) * 10 / 19);
    // A 1000 ms layer caps the span at 600.
    EXPECT_DOUBLE_EQ(unitAppearMs(1000, 19, 400, "typewriter", 20), 600 - 1.5 * 600 / 20);
    const TextAnim a = anim("typewriter");
    const double start = (900 - d) * 10 / 19;
    // A typed character does not fade: 1 ms before its start it is hidden, 1 ms after it is fully
    // opaque.
    EXPECT_EQ(evaluateUnit(a, 3000, 10, 20, start - 1).opacity, 0);
    EXPECT_EQ(evaluateUnit(a, 3000, 10, 20, start + 1).opacity, 1);
    // Unstaggered entries and "none" start every unit at once; karaoke spreads over 0.9 L.
    EXPECT_EQ(unitAppearMs(3000, 5, 400, "fade", 9), 0);
    EXPECT_EQ(unitAppearMs(3000, 5, 400, "none", 9), 0);
    // Word 2 of 4 starts at 2700 * 2 / 4 = 1350 ms. The divisor is the word count, not the count
    // less one, so the last word also gets a share of the span.
    EXPECT_DOUBLE_EQ(unitAppearMs(3000, 2, 400, "karaoke", 4), 0.9 * 3000 * 2 / 4);
    EXPECT_EQ(unitAppearMs(3000, 0, 400, "word_by_word", 1), 0);
}

TEST(TextAnimTiming, TrackingMovesAllCharactersAtOnceFromTheMiddle) {
    const TextAnim a = anim("tracking");
    const auto at = [&](int i) { return evaluateUnit(a, 3000, i, 5, 0); };
    // With 5 characters the middle index is 2, and each step away from it adds 0.5: index 0 gets
    // -1, index 4 gets 1. An error in the centring would shift the whole word.
    EXPECT_EQ(at(2).dx, 0);
    EXPECT_DOUBLE_EQ(at(0).dx, -1.0);
    EXPECT_DOUBLE_EQ(at(4).dx, 1.0);
    EXPECT_DOUBLE_EQ(at(1).dx, -0.5);
    EXPECT_DOUBLE_EQ(at(0).blur, 0.1);
}

// The highlight of word i switches on at 0.9 * L * i / n, so word 2 of 4 on a 1000 ms layer lights
// at 450 ms, that instant included. In the override case unit 0 of 10 would be lit from 0 ms, but
// as word 3 of 4 it waits until 675 and is still dark at 100.
TEST(TextAnimTiming, KaraokeHighlightsWordsInTurn) {
    const TextAnim a = anim("karaoke", "fade");
    // No entrance: every word shows from the start.
    EXPECT_EQ(evaluateUnit(a, 1000, 2, 4, 0).opacity, 1);
    EXPECT_TRUE(evaluateUnit(a, 1000, 0, 4, 0).highlight);
    EXPECT_FALSE(evaluateUnit(a, 1000, 2, 4, 449).highlight);
    EXPECT_TRUE(evaluateUnit(a, 1000, 2, 4, 450).highlight);
    // Word index and count override the unit's own.
    EXPECT_FALSE(evaluateUnit(a, 1000, 0, 10, 100, 3, 4).highlight);
    // Not usable as exit, yet an exit of "karaoke" still highlights (and exits nothing).
    const TextAnim b = anim("fade", "karaoke");
    // Word 1 of 2 lit up at 450 ms. Sampling at 999, one millisecond before the end, would expose
    // an exit fade if there were one.
    EXPECT_TRUE(evaluateUnit(b, 1000, 1, 2, 999).highlight);
    EXPECT_EQ(evaluateUnit(b, 1000, 1, 2, 999).opacity, 1);
}

TEST(TextAnimTiming, AmountAndEaseIds) {
    TextAnim a = anim("slide_up");
    a.amount = 2;
    const UnitState s = evaluateUnit(a, 3000, 0, 1, 0);
    // The amount scales the start offset of 1.4 to 2.8 but leaves opacity alone.
    EXPECT_DOUBLE_EQ(s.dy, 2.8);
    EXPECT_EQ(s.opacity, 0);
    // An amount of 0 removes movement, rotation and scaling, yet the fade goes on: 100 of 400 ms
    // leaves the opacity strictly between 0 and 1.
    a.amount = 0;
    a.inId = "spin";
    const UnitState still = evaluateUnit(a, 3000, 0, 1, 100);
    EXPECT_EQ(still.dy, 0);
    EXPECT_EQ(still.rotation, 0);
    EXPECT_EQ(still.scale, 1);
    EXPECT_GT(still.opacity, 0);
    EXPECT_LT(still.opacity, 1);

    // The entrance ease is clamped at 1: no overshoot through the ease id.
    TextAnim eased = anim("zoom");
    eased.inEase = "back";
    // 320 of 400 ms is progress 0.8, where a "back" curve already lies above 1. Without the clamp
    // the scale would run past its resting value of 1.
    EXPECT_EQ(evaluateUnit(eased, 3000, 0, 1, 320).scale, 1);
    // An unknown ease id means linear progress.
    eased.inEase = "wobbly";
    EXPECT_NEAR(evaluateUnit(eased, 3000, 0, 1, 200).opacity, 0.875, 1e-12);
    // Exit easing reshapes the progress: "in" on 1 - p.
    TextAnim out = anim("none", "fade");
    out.outEase = "in";
    // Exit span 400 on a 3000 ms layer; halfway out p = 0.5, eased 1 - 0.5^3.
    const double p = 1 - std::pow(0.5, 3);
    // The remaining progress is 0.125, so the opacity is 1 - 0.125^3, about 0.998. The chosen ease
    // is applied first and the fade's own cubic on top of it.
    EXPECT_NEAR(evaluateUnit(out, 3000, 0, 1, 2800).opacity, 1 - std::pow(1 - p, 3), 1e-12);
}

TEST(TextAnimFormulas, EntranceStartStates) {
    struct Case {
        const char* id;
        UnitState expected;
    };
    // Starts from a neutral UnitState and applies one edit, so each row below names just the
    // fields that differ from rest.
    const auto st = [](auto f) {
        UnitState s;
        f(s);
        return s;
    };
    // Start state per entrance at progress 0. "none" and "karaoke" begin at rest, and the unknown
    // id "mystery" behaves like a fade.
    const Case cases[] = {
        {"fade", st([](UnitState& s) { s.opacity = 0; })},
        {"typewriter", st([](UnitState& s) { s.opacity = 0; })},
        {"pop", st([](UnitState& s) { s.opacity = 0, s.scale = 0.4; })},
        {"bounce", st([](UnitState& s) { s.opacity = 0, s.dy = -1.2; })},
        {"zoom", st([](UnitState& s) { s.opacity = 0, s.scale = 2.2; })},
        {"slide_up", st([](UnitState& s) { s.opacity = 0, s.dy = 1.4; })},
        {"slide_down", st([](UnitState& s) { s.opacity = 0, s.dy = -1.4; })},
        {"slide_left", st([](UnitState& s) { s.opacity = 0, s.dx = 3; })},
        {"slide_right", st([](UnitState& s) { s.opacity = 0, s.dx = -3; })},
        {"blur_in", st([](UnitState& s) { s.opacity = 0, s.scale = 1.08, s.blur = 0.5; })},
        {"rise", st([](UnitState& s) { s.opacity = 0, s.dy = 0.9; })},
        {"drop", st([](UnitState& s) { s.opacity = 0, s.dy = -1.6; })},
        {"wave", st([](UnitState& s) { s.opacity = 0, s.dy = 0.8; })},
        {"spin", st([](UnitState& s) { s.opacity = 0, s.scale = 0.3, s.rotation = -kPi; })},
        {"stretch", st([](UnitState& s) { s.opacity = 0, s.scaleX = 0.2, s.scaleY = 1.6; })},
        {"flip", st([](UnitState& s) { s.opacity = 0, s.scaleY = 0; })},
        {"wipe", st([](UnitState& s) { s.opacity = 0, s.reveal = 0; })},
        {"slam", st([](UnitState& s) { s.opacity = 0, s.scale = 2.8, s.blur = 0.15; })},
        {"flicker", st([](UnitState& s) { s.opacity = 0.12; })},
        {"popWords", st([](UnitState& s) { s.opacity = 0, s.dy = 0.25, s.scale = 0.3; })},
        {"swing", st([](UnitState& s) { s.opacity = 0, s.rotation = -0.9; })},
        {"none", UnitState{}},
        {"karaoke", UnitState{}},
        {"mystery", st([](UnitState& s) { s.opacity = 0; })},
    };
    for (const auto& c : cases) {
        const UnitState s = entranceState(c.id, 0, 0, 1);
        // Keys hold rounded numbers, so tiny floating-point differences do not matter at the
        // start. At progress 1 the state must equal the neutral one, or finished text would stay
        // slightly displaced.
        EXPECT_EQ(s.key(), c.expected.key()) << c.id;
        EXPECT_EQ(entranceState(c.id, 1, 0, 1), UnitState{}) << c.id;
    }
}

TEST(TextAnimFormulas, MidwayValues) {
    EXPECT_DOUBLE_EQ(entranceState("fade", 0.5, 0, 1).opacity, 0.875);
    // 0.6000000000000001 is what 0.2 * 3 gives in double arithmetic.
    EXPECT_DOUBLE_EQ(entranceState("pop", 0.2, 0, 1).opacity, 0.6000000000000001);
    EXPECT_DOUBLE_EQ(entranceState("wipe", 0.25, 0, 1).reveal, 4 * 0.25 * 0.25 * 0.25);
    // Flicker: on for steps 1, 4, 6, 7, 9 and dim otherwise.
    const double expected[10] = {0.12, 1, 0.12, 0.12, 1, 0.12, 1, 1, 0.12, 1};
    for (int k = 0; k < 10; ++k) {
        // The added 0.05 samples the middle of each tenth, away from the edges, where rounding
        // could pick the neighbouring step.
        EXPECT_EQ(entranceState("flicker", k / 10.0 + 0.05, 0, 1).opacity, expected[k]) << k;
    }
}

TEST(TextAnimFormulas, SeededEffectsAreDeterministic) {
    // Glitch: the same progress gives the same state, for every unit; 40 steps over the entrance.
    const UnitState a = entranceState("glitch", 0.5, 0, 3);
    EXPECT_EQ(entranceState("glitch", 0.5, 2, 3), a);
    // 0.5 * 40 = 20 and 0.51 * 40 = 20.4 both fall in step 20. The offset also shrinks with 1 - p,
    // so dividing by that recovers the bare random draw.
    EXPECT_EQ(entranceState("glitch", 0.51, 0, 3).dx / (1 - 0.51), a.dx / (1 - 0.5));  // same step, same draw
    EXPECT_EQ(entranceState("glitch", 0.1, 0, 1).opacity, 0);
    EXPECT_DOUBLE_EQ(entranceState("glitch", 0.5, 0, 1).split, 0.06);
    std::set<std::string> keys;
    // Progress 0.1 is still fully hidden, so the sampling starts at step 6, progress 0.1625. Of
    // the 34 states more than 20 must differ, which a draw stuck on one value would fail.
    for (int step = 6; step < 40; ++step) {
        const UnitState s = entranceState("glitch", (step + 0.5) / 40, 0, 1);
        EXPECT_TRUE(s.opacity == 1 || s.opacity == 0.4);
        EXPECT_LE(std::abs(s.dx), 0.2);
        keys.insert(s.key());
    }
    EXPECT_GT(keys.size(), 20u);

    // Shake loop and shake emphasis repeat exactly for the same time.
    TextAnim shaky = anim("none", "none", "shake");
    EXPECT_EQ(evaluateUnit(shaky, 5000, 0, 1, 1234), evaluateUnit(shaky, 5000, 0, 1, 1234));
    EXPECT_EQ(emphasisState("shake", 777), emphasisState("shake", 777));
    const UnitState sh = loopState("shake", 0.3, 0);
    EXPECT_LE(std::abs(sh.dx), 0.03);
    EXPECT_LE(std::abs(sh.dy), 0.03);
    // At 24 draws a second, 0.3 s lies in step 7 and 1/24 s later in step 8, so the offsets must
    // change.
    EXPECT_NE(loopState("shake", 0.3, 0), loopState("shake", 0.3 + 1.0 / 24, 0));
}

TEST(TextAnimFormulas, LoopsAndEmphasis) {
    // 1 / 4.8 s and 1 / 2.4 s are a quarter period at 1.2 and 0.6 cycles per second, where a sine
    // is at its peak.
    EXPECT_NEAR(loopState("pulse", 1 / 4.8, 0).scale, 1.06, 1e-12);
    EXPECT_NEAR(loopState("float", 1 / 2.4, 0).dy, 0.08, 1e-12);
    EXPECT_EQ(loopState("blink", 0.6, 0).opacity, 0.25);
    EXPECT_EQ(loopState("blink", 1.2, 0).opacity, 1);
    // Each further unit lags by 0.55 radians, which makes the wave travel along the text; unit 1
    // at time 0 stands at about -0.063.
    EXPECT_NEAR(loopState("wave", 0, 1).dy, 0.12 * std::sin(-0.55), 1e-12);
    EXPECT_NEAR(loopState("glow", 0, 0).glow, 0.5, 1e-12);
    EXPECT_NEAR(loopState("heartbeat", 2.1, 0).scale, 1.12, 1e-6);
    const UnitState jelly = loopState("jelly", 0.1, 0);
    // The two axes move in opposite directions by the same amount, so their sum stays 2.
    EXPECT_NEAR(jelly.scaleX + jelly.scaleY, 2, 1e-12);
    // "spin" is an entrance id; as a loop it does nothing.
    EXPECT_EQ(loopState("spin", 0.3, 0), UnitState{});

    // A loop is amplified too, and runs on seconds times the loop speed.
    TextAnim pulsing = anim("none", "none", "pulse");
    pulsing.loopSpeed = 2;
    pulsing.amount = 2;
    // 1000 / 9.6 ms at double speed is 1 / 4.8 s of loop time, the 1.06 peak tested above. Amount
    // 2 doubles the 0.06 above rest, giving 1.12.
    EXPECT_NEAR(evaluateUnit(pulsing, 9000, 0, 1, 1000 / 9.6).scale, 1.12, 1e-12);

    // A negative time means the emphasis has not begun, so the state is neutral.
    EXPECT_EQ(emphasisState("pop", -1), UnitState{});
    EXPECT_NEAR(emphasisState("pop", 210).scale, 1.28, 1e-12);
    EXPECT_NEAR(emphasisState("pop", 420).scale, 1, 1e-12);
    EXPECT_NEAR(emphasisState("bounce", 600).dy, 0, 1e-12);
    EXPECT_LT(emphasisState("bounce", 200).dy, 0);
    EXPECT_NEAR(emphasisState("pulse", 0).scale, 1, 1e-12);
    EXPECT_NEAR(emphasisState("glow", 0).glow, 0.55, 1e-12);
    EXPECT_EQ(emphasisState("none", 100), UnitState{});
}

TEST(UnitStateOps, CombineAmplifyAndKey) {
    EXPECT_EQ(UnitState{}.key(), "1.000,0.000,0.000,1.000,1.000,1.000,0.000,0.00,false,0.00,0.000,1.000");
    UnitState a;
    a.opacity = 0.5, a.dx = 1, a.scale = 2, a.glow = 0.3, a.reveal = 0.7;
    UnitState b;
    b.opacity = 0.5, b.dx = 2, b.scale = 1.5, b.highlight = true, b.glow = 0.2, b.reveal = 0.4, b.split = 0.1;
    // Opacity and scale multiply (0.5 * 0.5, 2 * 1.5) and offsets add (1 + 2). Glow takes the
    // larger value and reveal the smaller, and a highlight on either side is kept.
    const UnitState c = a.combine(b);
    EXPECT_EQ(c.opacity, 0.25);
    EXPECT_EQ(c.dx, 3);
    EXPECT_EQ(c.scale, 3);
    EXPECT_TRUE(c.highlight);
    EXPECT_EQ(c.glow, 0.3);
    EXPECT_EQ(c.reveal, 0.4);
    EXPECT_EQ(c.key(), "0.250,3.000,0.000,3.000,1.000,1.000,0.000,0.00,true,0.30,0.100,0.400");

    // Scale is amplified around its rest value 1, so 3 becomes 1 + 2 * 2 = 5, while an offset is
    // simply multiplied. Opacity, glow and reveal stay as they are.
    const UnitState amp = c.amplify(2);
    EXPECT_EQ(amp.dx, 6);
    EXPECT_EQ(amp.scale, 5);
    EXPECT_EQ(amp.split, 0.2);
    EXPECT_EQ(amp.opacity, 0.25);
    EXPECT_EQ(amp.glow, 0.3);
    EXPECT_EQ(amp.reveal, 0.4);
    const UnitState zero = c.amplify(0);
    EXPECT_EQ(zero.scale, 1);
    EXPECT_EQ(zero.dx, 0);
}
