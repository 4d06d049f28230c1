/*
 * Tests the main track: a list of clips and gaps laid end to end, whose places in the output
 * follow from the lengths, speeds and on/off states before them. Model tests cover Segment and its
 * JSON, query tests map between output time and source time, and edit tests run table rows of a
 * start timeline, one edit and the expected text. An edit returns a new timeline and leaves its
 * input alone, and a refused edit hands back the very input, which the tests check by identity.
 */
#include "model/timeline.h"

#include <gtest/gtest.h>

namespace timeline_test {

using namespace tessaro;

namespace {

Json J(const char* s) { return Json::parse(s); }

// Positions on the track are microseconds; this lets the tests write them in milliseconds.
constexpr Micros ms(std::int64_t v) { return v * 1000; }

// s and e are positions in the source file, not in the output. The time a clip fills in the output
// also depends on its speed and on whether it is enabled.
SegmentPtr clip(const char* src, std::int64_t s, std::int64_t e, double speed = 1, bool on = true) {
    return Segment::make({.src = src, .start = ms(s), .end = ms(e), .enabled = on, .speed = speed});
}
SegmentPtr gapMs(std::int64_t len) { return Segment::gap(ms(len)); }

// "a 0-1000 | gap 500 | b 0-2000 off" in ms, µs remainders shown when present.
std::string t2s(Micros us) {
    // Whole milliseconds print bare and anything else in full, so 1,700,500 µs reads "1700500us"
    // and a rounding error cannot hide in an expected text.
    return us % 1000 == 0 ? std::to_string(us / 1000) : std::to_string(us) + "us";
}
// Speed is not printed: a clip of 3000 ms source at speed 2 still reads "0-3000", although it
// fills 1500 ms of output.
std::string describe(const Timeline& t) {
    std::string out;
    for (const auto& s : t.segments()) {
        if (!out.empty()) out += " | ";
        if (s->isGap()) {
            out += "gap " + t2s(s->length());
        } else {
            out += s->src() + " " + t2s(s->start()) + "-" + t2s(s->end());
        }
        if (!s->enabled()) out += " off";
    }
    return out;
}

// ---- model -----------------------------------------------------------------

TEST(SegmentTest, OutputLengthAtSpeeds) {
    // The output length is the source length divided by the speed, rounded to the nearest
    // microsecond: 1,000,000 / 1.5 gives 666,667 and / 3 gives 333,333.
    const std::pair<double, Micros> cases[] = {{1, 1'000'000}, {1.5, 666'667}, {3, 333'333}, {0.25, 4'000'000}};
    for (auto [speed, want] : cases) EXPECT_EQ(clip("a", 0, 1000, speed)->outLength(), want) << speed;
}

TEST(SegmentJson, ReadsWritesAndKeepsUnknownKeys) {
    // Extra keys, among them fadeIn, come first in their original order, followed by the core
    // keys. Speed and volume are written only when they differ from 1, and a null "on" or "r"
    // counts as absent.
    const std::pair<const char*, const char*> roundTrips[] = {
        {R"({"src":"m1","s":0,"e":1000})", R"({"src":"m1","s":0,"e":1000,"on":true})"},
        {R"({"src":"m1","s":0,"e":1000,"zz":[1],"on":false,"sp":2,"vol":0.5,"r":"silence","fadeIn":5})",
         R"({"zz":[1],"fadeIn":5,"src":"m1","s":0,"e":1000,"on":false,"r":"silence","sp":2.0,"vol":0.5})"},
        {R"({"src":"m1","s":0,"e":1000,"sp":1.0,"vol":1})", R"({"src":"m1","s":0,"e":1000,"on":true})"},
        {R"({"src":"m1","s":0,"e":1000,"on":null,"r":null})", R"({"src":"m1","s":0,"e":1000,"on":true})"},
        // speeds that would break output lengths are brought into 0.1..10
        {R"({"src":"m1","s":0,"e":1000,"sp":0})", R"({"src":"m1","s":0,"e":1000,"on":true,"sp":0.1})"},
        {R"({"src":"m1","s":0,"e":1000,"sp":-4})", R"({"src":"m1","s":0,"e":1000,"on":true,"sp":0.1})"},
        {R"({"src":"m1","s":0,"e":1000,"sp":1e9})", R"({"src":"m1","s":0,"e":1000,"on":true,"sp":10.0})"},
    };
    for (const auto& [in, want] : roundTrips) {
        EXPECT_EQ(Segment::fromJson(J(in))->toJson().dump(), want) << in;
    }
    // Times must be integers, so even 1000.0 is refused. The last row fits into 64 bits as
    // milliseconds, but times 1000 it would exceed the largest 64-bit value, and it must fail
    // instead of wrapping round.
    for (const char* bad : {R"({"src":"m1","s":1000.0,"e":2000})", R"({"src":"m1","e":2000})",
                            R"({"src":5,"s":0,"e":1})", R"({"src":"m1","s":0,"e":1,"on":1})",
                            R"({"src":"m1","s":0,"e":1,"sp":"2"})", R"({"src":"m1","s":0,"e":1,"r":3})",
                            R"({"src":"m1","s":0,"e":1,"vol":[]})",
                            R"({"src":"m1","s":9223372036854776,"e":1})"}) {
        EXPECT_THROW(Segment::fromJson(J(bad)), FormatError) << bad;
    }
    // Writing truncates toward zero: 1,500,700 µs becomes 1500 ms and -1,999 µs becomes -1. The
    // part below a millisecond is lost on saving.
    EXPECT_EQ(Segment::make({.src = "a", .start = 1'500'700, .end = -1'999})->toJson()["s"], 1500);
    EXPECT_EQ(Segment::make({.src = "a", .start = 1'500'700, .end = -1'999})->toJson()["e"], -1);
}

TEST(SegmentExtras, TransitionCropAndFades) {
    // Wraps the extras under test in the three keys that a readable segment needs.
    auto seg = [](const char* extra) {
        Json o = J(extra);
        o["src"] = "m";
        o["s"] = 0;
        o["e"] = 1000;
        return Segment::fromJson(o);
    };
    // A missing duration means 600 ms; others are rounded and held within 100..4000. A malformed
    // transition reads as none instead of making the whole segment unreadable.
    const std::pair<const char*, std::optional<ClipTransition>> transitions[] = {
        {R"({"tr":{"k":"dissolve"}})", ClipTransition{"dissolve", 600}},
        {R"({"tr":{"k":"dissolve","d":50}})", ClipTransition{"dissolve", 100}},
        {R"({"tr":{"k":"dissolve","d":9000}})", ClipTransition{"dissolve", 4000}},
        {R"({"tr":{"k":"dissolve","d":1234.5}})", ClipTransition{"dissolve", 1235}},
        {R"({"tr":{"k":5}})", std::nullopt},
        {R"({"tr":"dissolve"})", std::nullopt},
        {R"({})", std::nullopt},
    };
    for (const auto& [in, want] : transitions) EXPECT_EQ(seg(in)->transition(), want) << in;

    // Each side is held within 0..0.98 and absent sides are 0. Two sides of 0.6 would leave a
    // width of -0.2, so the width has a floor of 0.02.
    EXPECT_EQ(seg(R"({"crop":{"l":-0.2,"r":0.99}})")->crop(), (ClipCrop{0, 0, 0.98, 0}));
    EXPECT_EQ(seg(R"({"crop":7})")->crop(), std::nullopt);
    EXPECT_DOUBLE_EQ((ClipCrop{0.6, 0, 0.6, 0}).width(), 0.02);

    // Fades are lenient as well: rounded, held within 0..10000 ms, and 0 for a wrong type.
    const std::pair<const char*, std::int64_t> fades[] = {
        {R"({"fadeIn":12000})", 10000}, {R"({"fadeIn":-5})", 0}, {R"({"fadeIn":250.5})", 251},
        {R"({"fadeIn":"x"})", 0}, {R"({})", 0}};
    for (const auto& [in, want] : fades) EXPECT_EQ(seg(in)->fadeIn(), want) << in;

    const SegmentPtr base = seg(R"({"a":1})");
    // A crop of at most 0.0005 on each side counts as none and its key is dropped, while 0.0006 is
    // stored. Stored values are rounded to four decimals, so 0.123456 becomes 0.1235.
    EXPECT_FALSE(base->withCrop(ClipCrop{0.0005, 0.0005, 0.0005, 0.0005})->extra().contains("crop"));
    EXPECT_EQ(base->withCrop(ClipCrop{0.0006, 0, 0, 0})->extra()["crop"].dump(),
              R"({"l":0.0006,"t":0.0,"r":0.0,"b":0.0})");
    EXPECT_EQ(base->withCrop(ClipCrop{0.123456, 0, 0, 0})->extra()["crop"]["l"], 0.1235);
    // a neutral grade removes "grade" and leaves the other extras alone
    const SegmentPtr graded = base->withGrade(ColorGrade{}.withAdjust("exposure", 10));
    EXPECT_EQ(graded->extra().dump(), R"({"a":1,"grade":{"a":{"exposure":10}}})");
    EXPECT_EQ(graded->withGrade(ColorGrade{})->extra().dump(), R"({"a":1})");
    EXPECT_EQ(graded->withGrade(std::nullopt)->extra().dump(), R"({"a":1})");
    // the segment a change started from keeps its own extras
    EXPECT_EQ(base->extra().dump(), R"({"a":1})");

    EXPECT_EQ((ClipTransition{"dissolve", 600}), (ClipTransition{"dissolve", 600}));
    EXPECT_NE((ClipTransition{"dissolve", 600}), (ClipTransition{"dissolve", 601}));
    // Equal transitions must hash alike, or hashed lookups would miss them.
    EXPECT_EQ((ClipTransition{"dissolve", 600}).hash(), (ClipTransition{"dissolve", 600}).hash());
}

TEST(TimelineJson, ListOfObjectsOnly) {
    const char* doc = R"([{"x":1,"src":"a","s":0,"e":1000,"on":true},{"src":"_gap","s":0,"e":500,"on":true}])";
    EXPECT_EQ(Timeline::fromJson(J(doc)).toJson().dump(), J(doc).dump());
    EXPECT_THROW(Timeline::fromJson(J(R"([{"src":"a","s":0,"e":1}, 5])")), FormatError);
    EXPECT_THROW(Timeline::fromJson(J(R"({"src":"a"})")), FormatError);
    try {
        Timeline::fromJson(J(R"([{"src":"a","s":0,"e":1}, {"src":"a","s":0,"e":"1"}])"));
        // Without this line the test would pass when nothing is thrown. The message must give the
        // position of the bad entry, counted from 0, so the second entry is "segment 1".
        FAIL();
    } catch (const FormatError& e) {
        EXPECT_NE(std::string(e.what()).find("segment 1"), std::string::npos) << e.what();
    }
}

TEST(TimelineQueries, DurationCutsAndLocate) {
    // In output time a fills 0-1000 ms, b 1000-3000 and c 3000-6000. A cut belongs to the clip
    // that begins there, so 1000 finds the start of b, and the end of the timeline finds nothing.
    // The same half-open rule makes c's source time 3000 fall outside c.
    const Timeline t({clip("a", 0, 1000), clip("b", 5000, 7000), clip("c", 0, 3000)});
    EXPECT_EQ(t.duration(), ms(6000));
    EXPECT_EQ(t.cutPoints(), (std::vector<Micros>{ms(1000), ms(3000)}));
    EXPECT_EQ(t.locate(ms(1000)), (Timeline::Location{1, ms(5000)}));
    EXPECT_EQ(t.locate(ms(6000)), std::nullopt);
    EXPECT_EQ(t.outputStartOf(2), ms(3000));
    EXPECT_EQ(t.toOutput("c", ms(500)), ms(3500));
    EXPECT_EQ(t.toOutput("c", ms(3000)), std::nullopt);

    // A disabled clip takes up no output time, so c moves up to 1000 ms. It does keep its index: c
    // is still number 2.
    const Timeline off = t.toggle(1);
    EXPECT_EQ(off.duration(), ms(4000));
    EXPECT_EQ(off.cutPoints(), (std::vector<Micros>{ms(1000)}));
    EXPECT_EQ(off.locate(ms(1000)), (Timeline::Location{2, 0}));
    EXPECT_EQ(off.outputStartOf(2), ms(1000));
    EXPECT_EQ(off.toOutput("b", ms(5500)), std::nullopt);
    EXPECT_EQ(off.active().size(), 2u);

    // speed maps output time to source time, rounded to whole microseconds
    const Timeline fast({clip("a", 0, 1000, 1.5), clip("a", 2000, 3000, 3)});
    EXPECT_EQ(fast.locate(1), (Timeline::Location{0, 2}));  // 1.5 µs rounds away from zero
    // Source time 2001 ms lies in the second clip, which starts after the 666,667 µs of the first;
    // 1000 µs at speed 3 adds 333.
    EXPECT_EQ(fast.toOutput("a", ms(2001)), 666'667 + 333);
    // an empty enabled segment is never found but still gives a cut point
    const Timeline empty({clip("a", 0, 1000), clip("b", 0, 0), clip("c", 0, 1000)});
    // b has no length, so its start and its end both yield a cut at 1000 ms, and the position
    // itself resolves to c.
    EXPECT_EQ(empty.cutPoints(), (std::vector<Micros>{ms(1000), ms(1000)}));
    EXPECT_EQ(empty.locate(ms(1000))->index, 2u);
    EXPECT_TRUE(Timeline({clip("a", 0, 1000), gapMs(5)}).hasGaps());
}

// ---- edits -----------------------------------------------------------------

struct EditCase {
    const char* name;
    Timeline in;
    std::function<Timeline(const Timeline&)> edit;
    const char* want;  // nullptr: refused, the very input comes back
};

// A refused edit is checked by identity, since an equal copy would look the same in text. A
// successful edit must in turn not be the input.
void runEdits(const std::vector<EditCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Timeline out = c.edit(c.in);
        if (!c.want) {
            EXPECT_TRUE(out.isSameAs(c.in)) << describe(out);
        } else {
            EXPECT_FALSE(out.isSameAs(c.in));
            EXPECT_EQ(describe(out), c.want);
        }
    }
}

TEST(TimelineEdits, InsertRemoveMoveAndMerge) {
    const Timeline five({clip("a", 0, 1000), clip("b", 0, 1000), clip("c", 0, 1000), clip("d", 0, 1000),
                         clip("e", 0, 1000)});
    // Every clip has a gap in front of it, so removing one brings two gaps together. Without b,
    // gaps of 200 and 400 ms become one of 600; without c at the end, the gap before it is dropped
    // too, because a timeline does not end in a gap after such an edit.
    const Timeline gapped({gapMs(300), clip("a", 0, 1000), gapMs(200), clip("b", 0, 1000), gapMs(400),
                           clip("c", 0, 1000)});
    // insert clamps its index, while remove, move and replace refuse a bad source index. Inserting
    // 50 ms and 0 ms next to the 300 ms gap gives one gap of 350. removeLeavingGap uses the output
    // length, so 3000 ms at speed 2 leaves 1500. replace is the exception that merges nothing.
    runEdits({
        {"insert clamps a negative index to the front", five,
         [](auto& t) { return t.insert(-3, {clip("x", 0, 10)}); }, "x 0-10 | a 0-1000 | b 0-1000 | c 0-1000 | d 0-1000 | e 0-1000"},
        {"insert clamps a large index to the end", five,
         [](auto& t) { return t.insert(99, {clip("x", 0, 10)}); }, "a 0-1000 | b 0-1000 | c 0-1000 | d 0-1000 | e 0-1000 | x 0-10"},
        {"inserted gaps merge and trailing gaps go", gapped,
         [](auto& t) { return t.insert(1, {gapMs(50), gapMs(0)}).insert(99, {gapMs(5)}); },
         "gap 350 | a 0-1000 | gap 200 | b 0-1000 | gap 400 | c 0-1000"},
        {"remove between two gaps joins them", gapped, [](auto& t) { return t.remove(3); },
         "gap 300 | a 0-1000 | gap 600 | c 0-1000"},
        {"remove the last clip drops the gap before it", gapped, [](auto& t) { return t.remove(5); },
         "gap 300 | a 0-1000 | gap 200 | b 0-1000"},
        {"remove refuses a bad index", gapped, [](auto& t) { return t.remove(6); }, nullptr},
        {"remove refuses a negative index", gapped, [](auto& t) { return t.remove(-1); }, nullptr},
        {"removeLeavingGap leaves the output length", Timeline({clip("a", 0, 1000), clip("b", 0, 3000, 2), clip("c", 0, 1000)}),
         [](auto& t) { return t.removeLeavingGap(1); }, "a 0-1000 | gap 1500 | c 0-1000"},
        {"removeLeavingGap of a disabled clip is remove", Timeline({clip("a", 0, 1000), clip("b", 0, 1000, 1, false), clip("c", 0, 1000)}),
         [](auto& t) { return t.removeLeavingGap(1); }, "a 0-1000 | c 0-1000"},
        {"removeLeavingGap of the last segment is remove", five, [](auto& t) { return t.removeLeavingGap(4); },
         "a 0-1000 | b 0-1000 | c 0-1000 | d 0-1000"},
        {"removeLeavingGap refuses a bad index", five, [](auto& t) { return t.removeLeavingGap(5); }, nullptr},
        {"move the first segment past the end", Timeline({clip("a", 0, 1000), clip("b", 0, 1000), clip("c", 0, 1000)}),
         [](auto& t) { return t.move(0, 10); }, "b 0-1000 | c 0-1000 | a 0-1000"},
        {"move refuses a bad source index", five, [](auto& t) { return t.move(7, 0); }, nullptr},
        {"replace does not merge", Timeline({gapMs(100), clip("a", 0, 1000)}),
         [](auto& t) { return t.replace(1, gapMs(5)); }, "gap 100 | gap 5"},
        {"replace refuses a bad index", five, [](auto& t) { return t.replace(5, gapMs(5)); }, nullptr},
        {"closeGaps removes every gap, disabled ones too", Timeline({gapMs(100), clip("a", 0, 1000), Segment::gap(ms(5))->copyWith({.enabled = false}), clip("b", 0, 1000)}),
         [](auto& t) { return t.closeGaps(); }, "a 0-1000 | b 0-1000"},
    });
}

TEST(TimelineEdits, SplitAt) {
    // In output time a ends at 1000 ms, b at 3000 and f, at double speed, at 3500. Both parts of a
    // split must keep at least 100 ms, measured in source time: a cut at 2901 would leave 99 ms of
    // b, whereas 3050 is only 50 ms into f's output but 100 ms into its source.
    const Timeline t({clip("a", 0, 1000), clip("b", 0, 2000), clip("f", 0, 1000, 2)});
    runEdits({
        {"at a segment's end lands on the next start: 0 ms left", t, [](auto& x) { return x.splitAt(ms(1000)); }, nullptr},
        {"100 ms into a clip", t, [](auto& x) { return x.splitAt(ms(1100)); },
         "a 0-1000 | b 0-100 | b 100-2000 | f 0-1000"},
        {"99.999 ms into a clip is refused", t, [](auto& x) { return x.splitAt(ms(1100) - 1); }, nullptr},
        {"less than 100 ms before the end is refused", t, [](auto& x) { return x.splitAt(ms(2901)); }, nullptr},
        {"at speed 2, 50 ms of output is 100 ms of source", t, [](auto& x) { return x.splitAt(ms(3050)); },
         "a 0-1000 | b 0-2000 | f 0-100 | f 100-1000"},
        {"beyond the end", t, [](auto& x) { return x.splitAt(ms(3500)); }, nullptr},
        {"on a gap", Timeline({gapMs(1000), clip("a", 0, 1000)}), [](auto& x) { return x.splitAt(ms(500)); }, nullptr},
    });

    const SegmentPtr rich = Segment::fromJson(J(R"({"src":"m","s":0,"e":4000,"tr":{"k":"dissolve","d":600},
        "fadeIn":500,"fadeOut":800,"crop":{"l":0.1,"t":0,"r":0,"b":0},"grade":{"a":{"exposure":10}},"afx":[{"id":"echo"}]})"));
    // What belongs to one edge goes with that edge: the first part keeps fadeIn, the second gets
    // fadeOut and the transition, which sits at the clip's end. Crop, grade and effects describe
    // the whole picture and sound, so both parts carry them.
    const Timeline split = Timeline({rich, clip("n", 0, 1000)}).splitAt(ms(2000));
    ASSERT_EQ(split.size(), 3u);
    EXPECT_EQ(split[0]->extra().dump(),
              R"({"fadeIn":500,"crop":{"l":0.1,"t":0,"r":0,"b":0},"grade":{"a":{"exposure":10}},"afx":[{"id":"echo"}]})");
    EXPECT_EQ(split[1]->extra().dump(),
              R"({"tr":{"k":"dissolve","d":600},"fadeOut":800,"crop":{"l":0.1,"t":0,"r":0,"b":0},"grade":{"a":{"exposure":10}},"afx":[{"id":"echo"}]})");
    EXPECT_EQ(split[2], Timeline({rich, split[2]})[1]);  // untouched neighbour carried over as the same node
}

// trim changes a segment's range and lets what follows slide along. trimKeepPlace instead holds
// the other clips at their output times by growing, shrinking or adding gaps, and where no gap is
// left it limits the new range.
TEST(TimelineEdits, TrimAndTrimKeepPlace) {
    const Timeline three({clip("a", 0, 5000), clip("b", 1000, 3000), clip("c", 0, 1000)});
    // b has 300 ms of room on each side. Asking for a start at 1000 needs 1000 ms of room, so the
    // start stops at 1700; an end of 9000 stops at 4300. When the request leaves just 0.5 ms of
    // gap, that sliver is removed.
    const Timeline gapped({clip("a", 0, 1000), gapMs(300), clip("b", 2000, 4000), gapMs(300), clip("c", 0, 1000)});
    // Gaps are output time: starting 1000 ms later in a clip at speed 2 opens a gap of only 500
    // ms.
    const Timeline two({clip("a", 1000, 5000, 2), clip("b", 0, 1000)});
    // The order of the limits matters. A range of 10 ms is raised to 100 ms, but when a neighbour
    // holds the end at 3000 and the start is 2950, the 50 ms left cannot be raised without
    // overlapping it, so the edit is refused.
    runEdits({
        {"trim to 99 ms", three, [](auto& t) { return t.trim(1, ms(1000), ms(1099)); }, nullptr},
        {"trim to 100 ms leaves neighbours", three, [](auto& t) { return t.trim(1, ms(1000), ms(1100)); },
         "a 0-5000 | b 1000-1100 | c 0-1000"},
        {"trim works on a gap", Timeline({gapMs(500), clip("a", 0, 1000)}), [](auto& t) { return t.trim(0, 0, ms(100)); },
         "gap 100 | a 0-1000"},
        {"trim refuses a bad index", three, [](auto& t) { return t.trim(3, 0, ms(500)); }, nullptr},

        {"shorter head of the first clip adds a gap before it", three,
         [](auto& t) { return t.trimKeepPlace(0, ms(1000), ms(5000)); }, "gap 1000 | a 1000-5000 | b 1000-3000 | c 0-1000"},
        {"at speed 2 the new gap is half the source change", two,
         [](auto& t) { return t.trimKeepPlace(0, ms(2000), ms(5000)); }, "gap 500 | a 2000-5000 | b 0-1000"},
        {"shorter head grows the gap before it", gapped,
         [](auto& t) { return t.trimKeepPlace(2, ms(2500), ms(4000)); }, "a 0-1000 | gap 800 | b 2500-4000 | gap 300 | c 0-1000"},
        {"longer head eats the gap only", gapped,
         [](auto& t) { return t.trimKeepPlace(2, ms(1000), ms(4000)); }, "a 0-1000 | b 1700-4000 | gap 300 | c 0-1000"},
        {"a gap left at 0.5 ms is removed", gapped,
         [](auto& t) { return t.trimKeepPlace(2, ms(2000) - 299'500, ms(4000)); },
         "a 0-1000 | b 1700500us-4000 | gap 300 | c 0-1000"},
        {"longer head against a clip keeps the head", three,
         [](auto& t) { return t.trimKeepPlace(1, ms(500), ms(3000)); }, "a 0-5000 | b 1000-3000 | c 0-1000"},
        {"shorter tail inserts a gap before the next clip", three,
         [](auto& t) { return t.trimKeepPlace(1, ms(1000), ms(2000)); }, "a 0-5000 | b 1000-2000 | gap 1000 | c 0-1000"},
        {"shorter tail grows the gap after it", gapped,
         [](auto& t) { return t.trimKeepPlace(2, ms(2000), ms(3000)); }, "a 0-1000 | gap 300 | b 2000-3000 | gap 1300 | c 0-1000"},
        {"longer tail eats the gap only", gapped,
         [](auto& t) { return t.trimKeepPlace(2, ms(2000), ms(9000)); }, "a 0-1000 | gap 300 | b 2000-4300 | c 0-1000"},
        {"longer tail against a clip changes nothing there", three,
         [](auto& t) { return t.trimKeepPlace(1, ms(1500), ms(3500)); }, "a 0-5000 | gap 500 | b 1500-3000 | c 0-1000"},
        {"longer tail against a clip leaving under 100 ms refuses", three,
         [](auto& t) { return t.trimKeepPlace(1, ms(2950), ms(4000)); }, nullptr},
        {"shorter tail of the last segment adds no gap", three,
         [](auto& t) { return t.trimKeepPlace(2, 0, ms(500)); }, "a 0-5000 | b 1000-3000 | c 0-500"},
        {"the last segment's tail grows freely", three,
         [](auto& t) { return t.trimKeepPlace(2, 0, ms(8000)); }, "a 0-5000 | b 1000-3000 | c 0-8000"},
        {"a range under 100 ms is raised to 100 ms", three,
         [](auto& t) { return t.trimKeepPlace(2, 0, ms(10)); }, "a 0-5000 | b 1000-3000 | c 0-100"},
        {"refuses a gap", gapped, [](auto& t) { return t.trimKeepPlace(1, 0, ms(100)); }, nullptr},
        {"refuses a bad index", gapped, [](auto& t) { return t.trimKeepPlace(9, 0, ms(100)); }, nullptr},
    });
}

TEST(TimelineEdits, MoveTo) {
    // The moved clip leaves a gap of its own length unless it was last. Taking a out and dropping
    // it at 10000 ms gives a 2000 ms gap, then b and c up to 6000, then a 4000 ms gap before a.
    const Timeline six({clip("a", 0, 2000), clip("b", 0, 2000), clip("c", 0, 2000)});
    // Once m is lifted out, the 5 s gap still spans 3000-8000 ms. Dropped at 4000, m splits it
    // into 1000 and 2000, so y stays at 8000.
    const Timeline holes({clip("m", 0, 2000), clip("x", 0, 1000), gapMs(5000), clip("y", 0, 1000)});
    // In a gap that is too short, the clip uses up what remains and pushes the rest: 500 ms are
    // left for 2000 ms of m, so y starts 1500 ms later. On a clip, the middle decides: the first
    // half means before it, the middle itself and beyond mean after it.
    runEdits({
        {"into the middle of a distant 5 s gap", holes, [](auto& t) { return t.moveTo(0, ms(4000)); },
         "gap 2000 | x 0-1000 | gap 1000 | m 0-2000 | gap 2000 | y 0-1000"},
        {"0.5 s before the end of a 1 s gap pushes later clips", Timeline({clip("m", 0, 2000), clip("x", 0, 1000), gapMs(1000), clip("y", 0, 1000)}),
         [](auto& t) { return t.moveTo(0, ms(3500)); }, "gap 2000 | x 0-1000 | gap 500 | m 0-2000 | y 0-1000"},
        {"the last clip beyond the end", six, [](auto& t) { return t.moveTo(2, ms(10000)); },
         "a 0-2000 | b 0-2000 | gap 6000 | c 0-2000"},
        {"the first clip beyond the end", six, [](auto& t) { return t.moveTo(0, ms(10000)); },
         "gap 2000 | b 0-2000 | c 0-2000 | gap 4000 | a 0-2000"},
        {"into a clip's first half goes before it", six, [](auto& t) { return t.moveTo(0, ms(2500)); },
         "gap 2000 | a 0-2000 | b 0-2000 | c 0-2000"},
        {"at a clip's middle goes after it", six, [](auto& t) { return t.moveTo(2, ms(1000)); },
         "a 0-2000 | c 0-2000 | b 0-2000"},
        {"a negative time counts as 0", six, [](auto& t) { return t.moveTo(2, -ms(5)); },
         "c 0-2000 | a 0-2000 | b 0-2000"},
        {"refuses a gap", holes, [](auto& t) { return t.moveTo(2, 0); }, nullptr},
        {"refuses a bad index", holes, [](auto& t) { return t.moveTo(4, 0); }, nullptr},
    });
    // the moved segment is the very node that was moved
    const Timeline out = six.moveTo(0, ms(10000));
    // The result is gap, b, c, gap, a, so a now has index 4 and b keeps index 1.
    EXPECT_EQ(out[4], six[0]);
    EXPECT_EQ(out[1], six[1]);
}

TEST(TimelineEdits, SettersAndTransitions) {
    const Timeline t({clip("a", 0, 1000), clip("b", 0, 1000)});
    // Volume is held within 0..2 and a speed of 0 is raised to 0.1.
    EXPECT_EQ(t.setVolume(0, 3.5)[0]->volume(), 2.0);
    EXPECT_EQ(t.setVolume(0, -1)[0]->volume(), 0.0);
    EXPECT_EQ(t.setSpeed(0, 2)[0]->speed(), 2.0);
    EXPECT_EQ(t.setSpeed(0, 0)[0]->speed(), 0.1);
    // NaN compares false with every limit, so an ordinary clamp would let it through; it is
    // replaced by normal speed.
    EXPECT_EQ(t.setSpeed(0, std::nan(""))[0]->speed(), 1.0);
    // Editing one segment leaves the others as the same shared nodes.
    EXPECT_EQ(t.setSpeed(1, 2)[0], t[0]);
    EXPECT_FALSE(t.toggle(1)[1]->enabled());
    // The plus sign turns each lambda into a plain function pointer. Lambdas have distinct types,
    // and a braced list needs a single one.
    for (auto edit : {+[](const Timeline& x) { return x.toggle(2); },
                      +[](const Timeline& x) { return x.setSpeed(-1, 2); },
                      +[](const Timeline& x) { return x.setVolume(2, 1); }}) {
        EXPECT_TRUE(edit(t).isSameAs(t));
    }
    const Timeline withTr = t.setTransition(0, ClipTransition{"dissolve", 600});
    EXPECT_EQ(withTr[0]->transition(), (ClipTransition{"dissolve", 600}));
    // Removing the transition deletes its key and leaves no null behind.
    EXPECT_EQ(withTr.setTransition(0, std::nullopt)[0]->extra().dump(), "{}");
}

TEST(TimelineQueries, CanTransitionAndInsertionIndex) {
    // A transition needs an enabled clip whose next enabled segment is also a clip. Disabled
    // segments are skipped on the way: from a the search passes b and meets the gap, while from c
    // it passes d and finds e.
    const Timeline t({clip("a", 0, 1000), clip("b", 0, 1000, 1, false), gapMs(500), clip("c", 0, 1000),
                      clip("d", 0, 1000, 1, false), clip("e", 0, 1000)});
    const std::pair<std::int64_t, bool> cases[] = {
        {0, false},  // next enabled is a gap
        {1, false},  // disabled
        {2, false},  // a gap
        {3, true},   // a disabled clip, then an enabled clip
        {5, false},  // last
        {6, false}, {-1, false}};
    for (auto [i, want] : cases) EXPECT_EQ(t.canTransition(i), want) << i;

    EXPECT_EQ(Timeline().insertionIndexAt(0), 0u);
    // The middle of a lies at 500.5 ms, and a drop exactly there already goes after it. The index
    // is then 2 and not 1, past the disabled b, which fills no time. c runs from 1001 to 2001 with
    // its middle at 1501, and any later drop lands at the end, index 3.
    const Timeline u({clip("a", 0, 1001), clip("b", 0, 1000, 1, false), clip("c", 0, 1000)});
    const std::pair<Micros, std::size_t> drops[] = {
        {0, 0}, {500'499, 0}, {500'500, 2}, {ms(1500), 2}, {ms(1501), 3}, {ms(9000), 3}};
    for (auto [at, want] : drops) EXPECT_EQ(u.insertionIndexAt(at), want) << at;
}

}  // namespace

}  // namespace timeline_test
