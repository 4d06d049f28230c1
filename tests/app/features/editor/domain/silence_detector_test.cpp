/*
 * Checks the steps that turn loudness and caption words into a cut list. adaptiveThreshold picks
 * the level below which a window is quiet, planSilenceCuts turns runs of quiet windows into
 * disabled segments, and splitAtScenes and cutFillerWords divide existing segments further.
 * Silences and fillers are marked disabled with a reason and stay in the list. Most results are
 * compared as text made by describe, so the expected cuts can be read in milliseconds.
 */
#include "features/editor/domain/silence_detector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

using namespace tessaro;

namespace {

// "[a,b]" for enabled, "[a,b]!reason" for disabled pieces, in ms (µs when not whole).
std::string describe(const std::vector<SegmentPtr>& segs) {
    std::ostringstream o;
    for (const auto& s : segs) {
        const auto t = [](Micros us) { return us % 1000 ? std::to_string(us) + "us" : std::to_string(us / 1000); };
        o << "[" << t(s->start()) << "," << t(s->end()) << "]";
        // A disabled piece without a reason shows "?". The reason of an enabled piece is not
        // printed, so a test that cares has to check it separately.
        if (!s->enabled()) o << "!" << s->reason().value_or("?");
        o << " ";
    }
    return o.str();
}

// Expands runs into one value per window: {{50, -20}, {23, -60}} gives 73 values, the quiet ones
// at indexes 50 to 72.
std::vector<double> windows(std::initializer_list<std::pair<int, double>> runs) {
    std::vector<double> v;
    for (auto [n, db] : runs) v.insert(v.end(), n, db);
    return v;
}

CaptionWordPtr word(const std::string& src, const std::string& t, std::int64_t s, std::int64_t e) {
    return makeCaptionWord({.sourceId = src, .text = t, .start = fromMs(s), .end = fromMs(e)});
}

TEST(AdaptiveThreshold, PercentilePlusSixClamped) {
    // The second lowest of the ten values, -50, plus 6 gives -44.
    EXPECT_DOUBLE_EQ(adaptiveThreshold({-60, -50, -45, -30, -30, -30, -30, -30, -30, -20}), -44.0);
    // -70 + 6 = -64 is raised to the lower limit of -55; in the next line -10 + 6 = -4 is brought
    // down to the upper limit of -22.
    EXPECT_DOUBLE_EQ(adaptiveThreshold(std::vector<double>(10, -70)), -55.0);
    EXPECT_DOUBLE_EQ(adaptiveThreshold(std::vector<double>(10, -10)), -22.0);
    // Values of -100 and below are not counted, so nothing is left here and the fallback of -40
    // applies.
    EXPECT_DOUBLE_EQ(adaptiveThreshold(std::vector<double>(10, -120)), -40.0);
    EXPECT_DOUBLE_EQ(adaptiveThreshold({std::nan(""), -100, -30}), -24.0);  // NaN and -100 left out
}

TEST(PlanSilenceCuts, Table) {
    // A fixed threshold keeps the table independent of the automatic one; at -40, windows of -60
    // are quiet and those of -20 loud.
    const CutSettings fixed = CutSettings{}.copyWith({.autoThreshold = false, .thresholdDb = -40});
    const Micros dur = fromMs(4000) + 500;  // the exact end is kept
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // At 20 ms a window, 23 quiet ones last 460 ms and count as a silence, 22 last 440 ms and do
    // not. The cut gives up 120 ms on each side that borders sound: 1000 to 1460 becomes 1120 to
    // 1340. At the very start or end of the source that side is not padded. A 300 ms candidate
    // would shrink to 60 ms, under the 80 ms minimum, and is dropped. A NaN window splits 24 quiet
    // ones into two runs of 240 ms, both too short.
    const struct {
        const char* name;
        // Window length in milliseconds, while duration below is in microseconds. Zero or less
        // means no cuts.
        std::int64_t w;
        std::vector<double> values;
        CutSettings settings;
        // Caps the cuts as well: an envelope of 400 windows covers 8 s, but the last piece still
        // ends at 4 s.
        Micros duration;
        const char* want;
    } cases[] = {
        {"23 quiet windows are a silence", 20, windows({{50, -20}, {23, -60}, {127, -20}}), fixed, dur,
         "[0,1120] [1120,1340]!silence [1340,4000500us] "},
        {"22 are not", 20, windows({{50, -20}, {22, -60}, {128, -20}}), fixed, dur, "[0,4000500us] "},
        {"silence at 0 keeps 0", 20, windows({{50, -60}, {150, -20}}), fixed, dur,
         "[0,880]!silence [880,4000500us] "},
        {"silence at the end runs to the exact duration", 20, windows({{150, -20}, {50, -60}}), fixed, dur,
         "[0,3120] [3120,4000500us]!silence "},
        {"300 ms candidate shrinks under 80 ms", 100, windows({{10, -20}, {3, -60}, {27, -20}}),
         fixed.copyWith({.minSilence = fromMs(300)}), dur, "[0,4000500us] "},
        {"NaN counts loud", 20, windows({{50, -20}, {12, -60}, {1, nan}, {12, -60}, {125, -20}}), fixed, dur,
         "[0,4000500us] "},
        {"switched off", 20, windows({{50, -60}, {150, -20}}), fixed.copyWith({.removeSilences = false}), dur,
         "[0,4000500us] "},
        {"empty envelope", 20, {}, fixed, dur, "[0,4000500us] "},
        {"window length 0", 0, windows({{50, -60}, {150, -20}}), fixed, dur, "[0,4000500us] "},
        {"window length below 0", -20, windows({{50, -60}, {150, -20}}), fixed, dur, "[0,4000500us] "},
        // A digitally silent source is kept whole instead of cut away entirely.
        {"digital silence", 20, std::vector<double>(200, -120), CutSettings{}, dur, "[0,4000500us] "},
        {"never loud under a fixed threshold", 20, std::vector<double>(200, -50), fixed, dur, "[0,4000500us] "},
        {"envelope longer than the source", 20, windows({{100, -20}, {300, -60}}), fixed, fromMs(4000),
         "[0,2120] [2120,4000]!silence "},
    };
    for (const auto& c : cases) {
        const auto got = planSilenceCuts(c.w, c.values, "a", c.settings, c.duration);
        EXPECT_EQ(describe(got), c.want) << c.name;
        for (const auto& s : got) EXPECT_EQ(s->src(), "a") << c.name;
    }
}

TEST(PlanSilenceCuts, AutomaticThresholdOnSpeechWithPauses) {
    // Speech at -20 dB with a 1 s pause at -70 dB: threshold -55 + … cuts the pause less padding.
    const auto values = windows({{100, -20}, {50, -70}, {100, -20}});
    // The limits of -55 and -22 put -70 below the threshold and -20 above it. The pause from 2000
    // to 3000 loses 120 ms at each end.
    const auto got = planSilenceCuts(20, values, "a", CutSettings{}, fromMs(5000));
    EXPECT_EQ(describe(got), "[0,2120] [2120,2880]!silence [2880,5000] ");
    // The second overload takes an object with these three fields and uses its id as the source of
    // the segments.
    struct Env {
        std::string id;
        std::int64_t windowMs;
        std::vector<double> values;
    } env{"b", 20, values};
    EXPECT_EQ(planSilenceCuts(env, CutSettings{}, fromMs(5000)).front()->src(), "b");
}

TEST(SplitAtScenes, CutsOnlyWellInsideEnabledSegmentsOfTheSource) {
    const auto seg = Segment::make({.src = "a", .start = 0, .end = fromMs(10000), .reason = "kept", .speed = 2,
                                    .volume = 0.5, .extra = Json{{"k", 1}}});
    const auto off = Segment::make({.src = "a", .start = fromMs(10000), .end = fromMs(12000), .enabled = false});
    const auto other = Segment::make({.src = "b", .start = 0, .end = fromMs(10000)});
    // Scene times are source times, so speed 2 does not shift the cut at 5000. 200 is too near the
    // start, 9700 is exactly 300 ms from the end, and 11000 falls in the disabled segment.
    const auto got = splitAtScenes({seg, off, other}, "a", {fromMs(200), fromMs(5000), fromMs(9700), fromMs(11000)});
    EXPECT_EQ(describe(got), "[0,5000] [5000,10000] [10000,12000]!? [0,10000] ");
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(got[i]->reason(), "kept");
        EXPECT_EQ(got[i]->speed(), 2);
        EXPECT_EQ(got[i]->volume(), 0.5);
        EXPECT_EQ(got[i]->extra(), Json({{"k", 1}}));
    }
    // Segments that are not cut come back as the same pointers, not as copies.
    EXPECT_EQ(got[2], off);
    EXPECT_EQ(got[3], other);
    // Exactly 300 ms from either end does not cut.
    EXPECT_EQ(describe(splitAtScenes({seg}, "a", {fromMs(300), fromMs(9700)})), "[0,10000] ");
    EXPECT_EQ(splitAtScenes({seg}, "a", {}).front(), seg);
}

TEST(IsFiller, AnyCaseAnyScriptPunctuationIgnored) {
    for (const char* yes : {"euh", "Euh...", "HMM!", "um,", "«ah»", "Ehm", "uhm?"}) EXPECT_TRUE(isFiller(yes)) << yes;
    // The whole word has to match once case and outer punctuation are gone, so "umbrella" and
    // "hmmm" do not count, nor does a text with no letters left.
    for (const char* no : {"umbrella", "ahead", "", "...", "h mm x", "hmmm", "é"}) EXPECT_FALSE(isFiller(no)) << no;
    // Letters outside ASCII are letters, not punctuation to drop.
    EXPECT_FALSE(isFiller("ümm"));
    // Dropping the é as punctuation would leave "uh", which is a filler.
    EXPECT_FALSE(isFiller("uhé"));
    EXPECT_TRUE(isFiller("\xE2\x80\x9C" "Um" "\xE2\x80\xA6"));  // “Um…
}

TEST(CutFillerWords, Table) {
    const auto whole = Segment::make({.src = "a", .start = 0, .end = fromMs(5000), .volume = 0.7});
    // Each filler is widened by 40 ms on both sides, so 1000 to 1200 is cut as 960 to 1240. The
    // start is held at 0, and a leftover head of 50 ms disappears from the list instead of staying
    // as a tiny piece. A filler that spans two segments is cut out of both, and disabled segments
    // are left as they are.
    const struct {
        const char* name;
        std::vector<SegmentPtr> segs;
        std::vector<CaptionWordPtr> words;
        const char* want;
    } cases[] = {
        {"filler in the middle", {whole}, {word("a", "so", 500, 800), word("a", "euh", 1000, 1200)},
         "[0,960] [960,1240]!filler [1240,5000] "},
        {"head under 60 ms dropped", {whole}, {word("a", "um", 90, 300)}, "[50,340]!filler [340,5000] "},
        {"filler before 0 cut from the start", {whole}, {word("a", "hmm", 0, 100)}, "[0,140]!filler [140,5000] "},
        {"other source untouched", {whole}, {word("b", "euh", 1000, 1200)}, "[0,5000] "},
        {"inside a disabled silence",
         {Segment::make({.src = "a", .start = 0, .end = fromMs(5000), .enabled = false, .reason = "silence"})},
         {word("a", "euh", 1000, 1200)},
         "[0,5000]!silence "},
        {"across a cut between two segments",
         {Segment::make({.src = "a", .start = 0, .end = fromMs(1100)}),
          Segment::make({.src = "a", .start = fromMs(1100), .end = fromMs(3000)})},
         {word("a", "uh", 1000, 1200)},
         "[0,960] [960,1100]!filler [1100,1240]!filler [1240,3000] "},
        {"two fillers word by word", {whole}, {word("a", "euh", 1000, 1200), word("a", "um", 3000, 3100)},
         "[0,960] [960,1240]!filler [1240,2960] [2960,3140]!filler [3140,5000] "},
    };
    for (const auto& c : cases) EXPECT_EQ(describe(cutFillerWords(c.segs, c.words)), c.want) << c.name;
    const auto got = cutFillerWords({whole}, {word("a", "euh", 1000, 1200)});
    EXPECT_EQ(got[0]->volume(), 0.7);  // pieces of the segment keep its fields
    // The cut-out filler does not inherit the 0.7 of the segment it came from.
    EXPECT_EQ(got[1]->volume(), 1);
}

}  // namespace
