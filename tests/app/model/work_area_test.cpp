/*
 * Checks how a project's work area is stored, clamped and read, how timecodes are formatted and
 * parsed, and how a project is cut to a time range for export. Small JSON literals go through the
 * model's own fromJson, so the stored form is exercised along with the logic. The early tests
 * settle the settings keys and the resulting lengths, and the export tests build on them by
 * comparing source ranges, fades and layer times of the cut project. Nothing is shared between
 * tests: each one builds its own projects.
 */
#include "model/work_area.h"
#include "core/utils/timecode.h"

#include <gtest/gtest.h>

namespace work_area_test {

using namespace tessaro;

namespace {

using WA = WorkAreaSettings;
using PW = ProjectWorkArea;

EditSettings settings(const char* extra) { return EditSettings::fromJson(Json::parse(extra)); }
LayerPtr layer(const std::string& json) { return Layer::fromJson(Json::parse(json)); }

SegmentPtr clip(const char* json) { return Segment::fromJson(Json::parse(json)); }

// With the defaults left in place this gives a project with no layers and plain settings, so an
// empty track makes a project of zero length.
ProjectPtr project(std::vector<SegmentPtr> track, LayerList layers = {}, EditSettings s = {}) {
    return Project::make({.id = "prj_test",
                          .timeline = Timeline(std::move(track)),
                          .settings = std::move(s),
                          .layers = std::move(layers)});
}

// Source ranges of the main track as "src:startMs-endMs".
std::vector<std::string> rangesOf(const Project& p) {
    // Segments hold microseconds while their JSON holds milliseconds, hence toMs here. Comparing
    // strings lets one expectation cover order, source and both ends, and a failure prints
    // readably.
    std::vector<std::string> out;
    for (const auto& s : p.timeline().segments()) {
        out.push_back(s->src() + ":" + std::to_string(toMs(s->start())) + "-" + std::to_string(toMs(s->end())));
    }
    return out;
}

TEST(WorkAreaClamp, KeepsTheAreaInsideTheComposition) {
    // The area is at least 100 ms long. An in point too near the end is pulled back (9990 becomes
    // 9900 of 10000), while an out point too close to or before the in point is pushed forward
    // (4000 to 3000 becomes 4000 to 4100). A composition of 50 counts as 100, so the minimum wins
    // over the length.
    const std::tuple<std::int64_t, std::int64_t, std::int64_t, WorkArea> cases[] = {
        {-500, 99999, 10000, {0, 10000}}, {9990, 9995, 10000, {9900, 10000}},
        {500, 520, 10000, {500, 600}},    {0, 0, 50, {0, 100}},
        {4000, 3000, 10000, {4000, 4100}}};
    for (const auto& [in, out, c, want] : cases) EXPECT_EQ(clampWorkArea(in, out, c), want) << in << " " << out;
}

TEST(WorkAreaSettingsKeys, StoredFormAndReadBack) {
    // Each store starts from an existing "wa" key, so the first row also proves that a full-length
    // area removes it. An out point at or past the 10000 end is left out of the JSON, which lets
    // it follow the end later; an in point of 0 is still written when an out point is.
    const std::tuple<std::int64_t, std::int64_t, const char*> stores[] = {
        {0, 10000, "{}"}, {0, 8000, R"({"wa":{"in":0,"out":8000}})"},
        {2000, 10000, R"({"wa":{"in":2000}})"}, {2000, 12000, R"({"wa":{"in":2000}})"}};
    for (const auto& [in, out, want] : stores) {
        EXPECT_EQ(WA::withWorkArea(settings(R"({"wa":{"in":1}})"), in, out, 10000).extra().dump(), want);
    }
    // Raw reading yields nothing when the value says no more than the default, or has the wrong
    // shape: an in of 0 alone, an array, numbers given as strings. Negative times rise to 0 and
    // fractions round, so 1999.5 reads as 2000 with no out point.
    const std::pair<const char*, std::optional<RawWorkArea>> raws[] = {
        {R"({"wa":{"in":0}})", std::nullopt}, {R"({"wa":{}})", std::nullopt}, {R"({"wa":[0,5]})", std::nullopt},
        {R"({"wa":{"in":-300,"out":5000}})", RawWorkArea{0, 5000}}, {R"({"wa":{"in":1999.5}})", RawWorkArea{2000, {}}},
        {R"({"wa":{"in":"5","out":"9"}})", std::nullopt}};
    for (const auto& [in, want] : raws) EXPECT_EQ(WA::workAreaRaw(settings(in)), want) << in;

    // Reading and writing treat short lengths differently: a stored 50 is ignored, but writing 40
    // stores the minimum of 100. Rounding comes before the check, so 99.5 is accepted as 100.
    EXPECT_FALSE(WA::compositionMs(settings(R"({"dur":50})")));
    EXPECT_EQ(WA::compositionMs(settings(R"({"dur":99.5})")), 100);
    EXPECT_EQ(WA::withCompositionMs({}, 40).extra().dump(), R"({"dur":100})");
    EXPECT_FALSE(WA::withCompositionMs(settings(R"({"dur":500})"), std::nullopt).extra().contains("dur"));

    // Markers come back sorted, with negative and non-numeric entries dropped and 1000.6 rounded
    // to 1001. Writing sorts as well and removes duplicates, and an empty list removes the key.
    EXPECT_EQ(WA::markers(settings(R"({"markers":[3000,-5,"x",1000.6,1000]})")),
              (std::vector<std::int64_t>{1000, 1001, 3000}));
    EXPECT_TRUE(WA::markers(settings(R"({"markers":"1000"})")).empty());
    EXPECT_EQ(WA::withMarkers({}, {3000, 1000, 3000}).extra().dump(), R"({"markers":[1000,3000]})");
    EXPECT_FALSE(WA::withMarkers(settings(R"({"markers":[1]})"), {}).extra().contains("markers"));

    EXPECT_TRUE(WA::loopWorkArea(WA::withLoopWorkArea({}, true)));
    EXPECT_FALSE(WA::withLoopWorkArea(settings(R"({"loopWa":true})"), false).extra().contains("loopWa"));
    // Only a JSON true turns looping on; the number 1 does not.
    EXPECT_FALSE(WA::loopWorkArea(settings(R"({"loopWa":1})")));
}

TEST(ProjectWorkAreaLength, ContentCompositionAndArea) {
    // The layer that ends last comes second and starts first among neither, so 7500 must come from
    // the largest end, not from the first layer.
    const LayerList layers{layer(R"({"type":"text","s":0,"e":3000})"), layer(R"({"type":"text","s":100,"e":7500})")};
    EXPECT_EQ(PW::contentMs(*project({}, layers)), 7500);
    // As soon as the main track has content it alone sets the length, even though a layer runs to
    // 7500. The 2500.7 ms clip counts as 2500, so the length is rounded down.
    const SegmentPtr longClip = Segment::make({.src = "m", .start = 0, .end = 2'500'700});
    EXPECT_EQ(PW::contentMs(*project({longClip}, layers)), 2500);

    const ProjectPtr empty = project({});
    // The 100 ms minimum does not apply to a project without content.
    EXPECT_EQ(PW::workArea(*empty), (WorkArea{0, 0}));
    EXPECT_FALSE(PW::hasWorkArea(*empty));

    const ProjectPtr tenS = project({clip(R"({"src":"m","s":0,"e":10000})")}, {}, settings(R"({"wa":{"in":2000}})"));
    EXPECT_EQ(PW::workArea(*tenS), (WorkArea{2000, 10000}));
    EXPECT_TRUE(PW::hasWorkArea(*tenS));
    // the stored in point keeps its meaning when the composition grows
    const ProjectPtr grown = tenS->copyWith({.settings = WA::withCompositionMs(tenS->settings(), 15000)});
    EXPECT_TRUE(PW::fixedComposition(*grown));
    EXPECT_EQ(PW::workArea(*grown), (WorkArea{2000, 15000}));
    // a stored out point beyond a shrunken end reads as the end
    const ProjectPtr cut = project({clip(R"({"src":"m","s":0,"e":4000})")}, {}, settings(R"({"wa":{"in":0,"out":8000}})"));
    EXPECT_EQ(PW::workArea(*cut), (WorkArea{0, 4000}));
    EXPECT_FALSE(PW::hasWorkArea(*cut));
    // One millisecond short of the end is enough to count as a work area; there is no tolerance.
    const ProjectPtr almost = project({clip(R"({"src":"m","s":0,"e":4000})")}, {}, settings(R"({"wa":{"out":3999}})"));
    EXPECT_TRUE(PW::hasWorkArea(*almost));
}

TEST(Timecodes, FormatFrames) {
    // Time is rounded to the nearest whole frame before it is split up, so 59,999 ms at 30 fps is
    // 1799.97 frames, becomes 1800 and carries into the minute. At 0.3 fps one second is 0.3 of a
    // frame and rounds to zero. Hours appear only when needed and are not padded.
    const std::tuple<std::int64_t, double, const char*> cases[] = {
        {1500, 30, "00:01.15"},       {3'723'000, 25, "1:02:03.00"}, {59'999, 30, "01:00.00"},
        {1000, 0, "00:01.00"},        {500, 23.976, "00:00.12"},      {0, 30, "00:00.00"},
        {1000, 0.3, "00:00.00"},      {36'000'000, 30, "10:00:00.00"}};
    for (const auto& [ms, fps, want] : cases) EXPECT_EQ(formatFrames(ms, fps), want) << ms << " @" << fps;
}

TEST(Timecodes, ParseFrames) {
    // The part after the dot or comma is a frame count, not a decimal fraction: ",04" at 30 fps
    // adds 4/30 s, or 133 ms. A frame number equal to the rate is accepted (".30" gives 2000) and
    // one above it is refused. With a rate of 0, "10.5" gives 10167, which is 5 frames at 30 fps.
    // Seconds may exceed 59, so "1:75" is 135 s.
    const std::tuple<const char*, double, std::optional<std::int64_t>> cases[] = {
        {" 1:02:03,04 ", 30, 3'723'133}, {"90", 25, 90'000},          {"1:75", 25, 135'000},
        {"00:01.30", 30, 2000},          {"00:01.31", 30, std::nullopt}, {"1.2345", 30, std::nullopt},
        {"1:2:3:4", 30, std::nullopt},   {"-1", 30, std::nullopt},     {"", 30, std::nullopt},
        {"   ", 30, std::nullopt},       {"1:", 30, std::nullopt},     {"1.", 30, std::nullopt},
        {"a:10", 30, std::nullopt},      {"10.5", 0, 10'167},          {"99999999999999999999", 30, std::nullopt}};
    for (const auto& [text, fps, want] : cases) EXPECT_EQ(parseFrames(text, fps), want) << "'" << text << "'";

    // The texts are compared, not the milliseconds, because formatting snaps to a frame: 59,999 at
    // 30 fps comes back as 60,000. What must hold is that a second pass changes nothing.
    for (double fps : {24.0, 25.0, 30.0, 60.0}) {
        for (std::int64_t ms : {0LL, 40LL, 1500LL, 59'999LL, 3'723'000LL, 7'200'000LL}) {
            const auto back = parseFrames(formatFrames(ms, fps), fps);
            ASSERT_TRUE(back);
            EXPECT_EQ(formatFrames(*back, fps), formatFrames(ms, fps)) << ms << " @" << fps;
        }
    }
}

TEST(ExportCut, NothingToCutGivesTheSameProject) {
    const ProjectPtr p = project({clip(R"({"src":"m","s":0,"e":4000})")});
    // The comparison is on the pointers, so an uncut project has to be handed back itself rather
    // than as an equal copy.
    EXPECT_EQ(PW::forExport(p), p);
    const ProjectPtr empty = project({});
    EXPECT_EQ(PW::forExport(empty), empty);
}

TEST(ExportCut, FixedLengthPadsTheTrackAndTurnsMusicIntoALayer) {
    // The 4 s clip is shorter than the fixed 6 s, so export has to fill 2 s with a gap and stretch
    // the music layer over the full 6 s.
    EditSettings s = WA::withCompositionMs({}, 6000);
    s = WA::withMarkers(WA::withLoopWorkArea(s, true), {500});
    s = s.copyWith({.music = MusicSettings{.trackPath = "/music.m4a", .asset = "as1", .name = "Tune", .volume = 0.5}});
    const ProjectPtr p = project({clip(R"({"src":"m","s":0,"e":4000})")}, {}, s);
    const ProjectPtr out = PW::forExport(p);
    ASSERT_NE(out, p);
    EXPECT_EQ(rangesOf(*out), (std::vector<std::string>{"m:0-4000", "_gap:0-2000"}));
    ASSERT_EQ(out->layers().size(), 1u);
    const AudioLayer* music = out->layers()[0]->asAudio();
    ASSERT_TRUE(music);
    // The whole dump is compared, so key order and the added duck, loop and fade values are part
    // of the expectation.
    EXPECT_EQ(music->toJson().dump(),
              R"({"id":"_wa_music","type":"audio","s":0,"e":6000,"asset":"as1","path":"/music.m4a","name":"Tune",)"
              R"("role":"music","volume":0.5,"duck":true,"loop":true,"fadeIn":300,"fadeOut":1200})");
    // The track has moved into the layer, so its path and asset must leave the settings or the
    // music would be present twice. The volume stays, and of the extra keys only the markers
    // survive: the fixed length and the loop flag are gone.
    EXPECT_FALSE(out->settings().music().trackPath);
    EXPECT_FALSE(out->settings().music().asset);
    EXPECT_EQ(out->settings().music().volume, 0.5);
    EXPECT_EQ(out->settings().extra().dump(), R"({"markers":[500]})");
    EXPECT_EQ(out->id(), p->id());
}

TEST(ExportCut, MainTrackSegments) {
    // speed 2: source 0..10 s plays as output 0..5 s
    const ProjectPtr fast = project({clip(R"({"src":"m","s":0,"e":10000,"sp":2})")});
    // The range is in output time, so both ends are multiplied by the speed: 1000 and 4000 become
    // 2000 and 8000 in the source.
    EXPECT_EQ(rangesOf(*PW::clippedTo(fast, 1000, 4000)), (std::vector<std::string>{"m:2000-8000"}));

    // spans that end at `in` or start at `out` are left out; disabled ones too
    const ProjectPtr three = project({clip(R"({"src":"a","s":0,"e":1000})"), clip(R"({"src":"off","s":0,"e":500,"on":false})"),
                                      clip(R"({"src":"b","s":0,"e":1000})"), clip(R"({"src":"c","s":0,"e":1000})")});
    // The disabled clip takes up no time, so b plays from 1000 to 2000 and c from 2000 to 3000.
    EXPECT_EQ(rangesOf(*PW::clippedTo(three, 1000, 2000)), (std::vector<std::string>{"b:0-1000"}));
    EXPECT_EQ(rangesOf(*PW::clippedTo(three, 500, 2500)), (std::vector<std::string>{"a:500-1000", "b:0-1000", "c:0-500"}));

    // an enabled gap is cut like a clip
    const ProjectPtr gapped = project({clip(R"({"src":"a","s":0,"e":1000})"), Segment::gap(fromMs(2000)),
                                       clip(R"({"src":"b","s":0,"e":1000})")});
    // The gap plays from 1000 to 3000, so starting at 1500 drops its first 500 ms, and the
    // remaining 500 ms of the range come from b.
    EXPECT_EQ(rangesOf(*PW::clippedTo(gapped, 1500, 3500)), (std::vector<std::string>{"_gap:500-2000", "b:0-500"}));

    // a range past the end of a 4 s track is a single gap
    const ProjectPtr four = project({clip(R"({"src":"a","s":0,"e":4000})")});
    EXPECT_EQ(rangesOf(*PW::clippedTo(four, 5000, 8000)), (std::vector<std::string>{"_gap:0-3000"}));
}

TEST(ExportCut, FadesAndTransitions) {
    const ProjectPtr p = project({clip(R"({"src":"a","s":0,"e":2000,"fadeIn":500,"fadeOut":300,"tr":{"k":"fade","d":400}})"),
                                  clip(R"({"src":"b","s":0,"e":2000,"tr":{"k":"fade","d":400}})"),
                                  clip(R"({"src":"c","s":0,"e":2000,"fadeIn":200,"tr":{"k":"wipe","d":400}})")});
    // head of a cut; b ends inside the range before the last kept segment; c is the last enabled segment
    const ProjectPtr whole = PW::clippedTo(p, 1000, 6000);
    const auto& s = whole->timeline().segments();
    ASSERT_EQ(s.size(), 3u);
    // Cutting into the head of a removes its fade-in, while its untouched tail keeps both fade-out
    // and transition. The last segment loses its transition as nothing follows it, but its fade-in
    // stays because its head is inside the range.
    EXPECT_EQ(s[0]->fadeIn(), 0);
    EXPECT_EQ(s[0]->fadeOut(), 300);
    EXPECT_TRUE(s[0]->transition());
    EXPECT_TRUE(s[1]->transition());
    EXPECT_FALSE(s[2]->transition());
    EXPECT_EQ(s[2]->fadeIn(), 200);

    // b is cut at the out point: its transition goes
    const ProjectPtr head = PW::clippedTo(p, 0, 3000);
    const auto& t = head->timeline().segments();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0]->fadeIn(), 500);
    EXPECT_EQ(t[0]->fadeOut(), 300);
    EXPECT_FALSE(t[1]->transition());
}

TEST(ExportCut, LayersAreCutAndShifted) {
    const LayerList layers{
        layer(R"({"type":"text","id":"t","s":1000,"e":3000,"kf":[{"t":0,"x":0.1},{"t":1500,"x":0.9}]})"),
        layer(R"({"type":"audio","id":"a","s":1000,"e":3000,"trim":500,"fadeIn":400})"),
        layer(R"({"type":"audio","id":"long","s":5000,"e":15000,"fadeOut":1000})"),
        layer(R"({"type":"audio","id":"short","s":5000,"e":15000,"fadeOut":150})"),
        layer(R"({"type":"effect","id":"e","s":0,"e":4000,"kf":[{"t":0,"x":0.1},{"t":2500,"x":0.5}]})"),
        layer(R"({"type":"image","id":"gone","s":0,"e":2000})"),
        layer(R"({"type":"future","id":"u","s":1000,"e":9000})"),
    };
    const ProjectPtr p = project({}, layers);
    const auto cut = PW::clippedTo(p, 2000, 10000)->layers();
    ASSERT_EQ(cut.size(), 6u);

    // A text layer is only shifted, not trimmed, so it may start before zero. Its keyframe times
    // count from the layer's start, which is why they can stay as they are.
    EXPECT_EQ(cut[0]->start(), -1000);
    EXPECT_EQ(cut[0]->end(), 1000);
    EXPECT_EQ(cut[0]->keyframes(), layers[0]->keyframes());

    const AudioLayer* a = cut[1]->asAudio();
    // Audio cannot start before zero: the 1000 ms that fall before the range are added to the trim
    // (500 + 1000), and the fade-in goes with the removed head.
    EXPECT_EQ(std::tuple(a->start(), a->end(), a->trimStart(), a->fadeIn()), std::tuple(0, 1000, 1500, 0));

    EXPECT_EQ(cut[2]->start(), 3000);
    EXPECT_EQ(cut[2]->end(), 8000);
    // A tail cut at the out point keeps a fade-out of at most 200 ms: 1000 shrinks to 200, and 150
    // is short enough to stay.
    EXPECT_EQ(cut[2]->asAudio()->fadeOut(), 200);
    EXPECT_EQ(cut[3]->asAudio()->fadeOut(), 150);

    // the effect starts at 0 with its keyframes kept in place in time
    EXPECT_EQ(cut[4]->start(), 0);
    EXPECT_EQ(cut[4]->end(), 2000);
    ASSERT_EQ(cut[4]->keyframes().size(), 2u);
    EXPECT_EQ(cut[4]->keyframes()[0].t, 0);
    EXPECT_EQ(cut[4]->keyframes()[0].x, 0.1);
    EXPECT_EQ(cut[4]->keyframes()[1].t, 500);

    // an unknown layer keeps its stored times
    EXPECT_EQ(cut[5], layers[6]);

    // the first layer's end at 2000 meets `in`, so it is dropped; a fade-out ending inside the range stays
    const auto early = PW::clippedTo(p, 0, 20000)->layers();
    // Starting at 0 drops nothing ahead of it, so index 2 is still the layer "long", whose end at
    // 15000 now lies inside the range.
    EXPECT_EQ(early[2]->asAudio()->fadeOut(), 1000);
}

TEST(ExportCut, TrimLayerHeadKeyframes) {
    // The optional x is dereferenced, so this helper suits only layers whose keyframes all set it.
    const auto times = [](const LayerPtr& l) {
        std::vector<std::pair<std::int64_t, double>> out;
        for (const auto& k : l->keyframes()) out.emplace_back(k.t, *k.x);
        return out;
    };
    using V = std::vector<std::pair<std::int64_t, double>>;
    const LayerPtr a = layer(R"({"type":"image","kf":[{"t":0,"x":0},{"t":400,"x":0.4},{"t":1500,"x":1.5}]})");
    // The last key at or before the cut is moved to 0 with its value unchanged; there is no
    // interpolation, which would have given 0.5 here instead of 0.4. Later keys move back by the
    // trimmed 500.
    EXPECT_EQ(times(trimLayerHead(a, 500)), (V{{0, 0.4}, {1000, 1.5}}));
    const LayerPtr b = layer(R"({"type":"image","kf":[{"t":0,"x":0},{"t":500,"x":0.5},{"t":900,"x":0.9}]})");
    EXPECT_EQ(times(trimLayerHead(b, 500)), (V{{0, 0.5}, {400, 0.9}}));
    // When the cut lies past all keys, the last value is held by a single key at 0.
    EXPECT_EQ(times(trimLayerHead(b, 2000)), (V{{0, 0.9}}));
    const LayerPtr moved = trimLayerHead(b, 500);
    EXPECT_EQ(moved->start(), 500);
    EXPECT_EQ(moved->end(), b->end());

    const LayerPtr sound = layer(R"({"type":"audio","s":1000,"trim":300})");
    // The second argument is the new start time, not an amount to remove: moving from 1000 to 1500
    // adds 500 to the trim of 300. Moving back to 0 would give -700, so the trim stops at 0.
    EXPECT_EQ(trimLayerHead(sound, 1500)->asAudio()->trimStart(), 800);
    EXPECT_EQ(trimLayerHead(sound, 0)->asAudio()->trimStart(), 0);
}

}  // namespace

}  // namespace work_area_test
