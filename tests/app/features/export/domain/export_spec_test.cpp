// The export spec of hand-built projects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "features/export/domain/export_spec.h"
#include "model/project.h"
#include "toolkit/channels/encodable_value.h"

namespace tessaro {

namespace export_spec_test {
namespace {

// Times in this JSON ("s", "e", the transition's "d", the fades) are milliseconds, while
// Segment::make and Segment::gap take microseconds, so the same length looks a thousand times
// larger there.
SegmentPtr seg(const char* json) { return Segment::fromJson(Json::parse(json)); }
LayerPtr layer(const char* json) { return Layer::fromJson(Json::parse(json)); }
// Each source claims ten minutes of material, longer than any stretch the tests cut from it, so no
// expected time here is shaped by a source running out.
MediaSourcePtr source(const char* id, const char* path) {
    return MediaSource::fromJson(Json{{"id", id}, {"path", path}, {"durationMs", 600000}});
}

// Carries the parts a test wants to vary; the rest keep their defaults. Designated initializers
// must follow the order of declaration, so moving a field breaks the calls that name several of
// them.
struct ProjectSpec {
    std::vector<SegmentPtr> track;
    LayerList layers{};
    // Stays raw JSON text until project() parses it, so a test can write just the settings it is
    // about.
    const char* settings = "{}";
    Json extra = Json::object();
    CaptionWords words{};
};

// Takes the spec by value and moves its parts on. Tests that reuse one const track for several
// projects hand over a copy each time, so no project can disturb the next.
ProjectPtr project(ProjectSpec p) {
    // Four sources are registered whatever the track holds. "black" becomes a gap source only when
    // a test names it in extra, and "unused" is referred to by no segment.
    return Project::make({.id = "p1",
                          .sources = {source("a", "/m/a.mp4"), source("b", "/m/b.mp4"), source("black", "/m/black.mov"),
                                      source("unused", "/m/unused.mp4")},
                          .timeline = Timeline(std::move(p.track)),
                          .captions = std::move(p.words),
                          .settings = EditSettings::fromJson(Json::parse(p.settings)),
                          .layers = std::move(p.layers),
                          .extra = std::move(p.extra)});
}

// The result refers into the spec passed in, so the spec has to outlive it: keep it in a variable,
// or use the result within the same full expression, as the whole-millisecond check does.
const tk::EncodableList& segmentsOf(const tk::EncodableMap& spec) { return spec.find("segments")->asList(); }

TEST(ExportSpec, GapsBecomeTheGapSourceOnlyWhenItExists) {
    // The transition sits on the segment right before the gap, so the test covers both what
    // replaces the gap and what happens to a transition leading into it.
    const auto track = std::vector<SegmentPtr>{seg(R"({"src":"a","s":0,"e":3000,"tr":{"k":"fade","d":500}})"),
                                               Segment::gap(400'000'000), seg(R"({"src":"b","s":0,"e":2000})")};
    const auto withGap = buildExportSpec(*project({.track = track, .extra = {{"gapSrc", "black"}}}), ExportQuality::hd1080);
    const auto& segs = segmentsOf(withGap);
    ASSERT_EQ(segs.size(), 3u);
    // The 400 s gap comes out as a cut of the gap source that starts at 2000 ms and lasts 290000
    // ms, so the written segment is shorter than the gap it stands for. It carries nothing but
    // source and times.
    EXPECT_EQ(segs[1], tk::EncodableValue(tk::EncodableMap{{"src", "black"}, {"s", 2000}, {"e", 292000}}));
    EXPECT_TRUE(segs[0].contains("tr")) << "a transition into a gap-source segment is written";

    // Three ways of having no usable gap source: an id that matches no source, a value that is not
    // a string, and no key at all. Each must drop the gap without an error.
    for (const Json& missing : {Json{{"gapSrc", "nope"}}, Json{{"gapSrc", 5}}, Json::object()}) {
        const auto dropped = buildExportSpec(*project({.track = track, .extra = missing}), ExportQuality::hd1080);
        ASSERT_EQ(segmentsOf(dropped).size(), 2u) << missing.dump();
        // With the gap gone, "b" moves up from index 2 to index 1, directly behind "a".
        EXPECT_EQ(segmentsOf(dropped)[1]["src"].asString(), "b");
    }
    // No gap source is set here, so both gaps are dropped. The spec must still hold a "segments"
    // list, only an empty one, because segmentsOf reads it without checking.
    const auto allGaps = buildExportSpec(*project({.track = {Segment::gap(5'000'000), Segment::gap(1'000'000)}}),
                                         ExportQuality::hd1080);
    EXPECT_TRUE(segmentsOf(allGaps).empty());
    // Every source is listed, used or not.
    EXPECT_EQ(allGaps.find("sources")->size(), 4u);
    EXPECT_EQ((*allGaps.find("sources"))["unused"].asString(), "/m/unused.mp4");
}

TEST(ExportSpec, SegmentKeysFadesCropsAndTransitions) {
    // The inputs sit on both sides of the limits: fades too long, too short and negative, a crop
    // too small to matter and a real one, and transitions in places where they may not be written.
    const auto p = project({.track = {
                                seg(R"({"src":"a","s":1000,"e":4000,"sp":2,"fadeIn":12500,"fadeOut":0.4,
                                        "crop":{"l":0.0004,"t":0.0004,"r":0.0004,"b":0.0004},"tr":{"k":"slide","d":800}})"),
                                seg(R"({"src":"b","s":0,"e":2000,"vol":0.5,"fadeIn":-3,"fadeOut":250.6,
                                        "crop":{"l":0.25,"t":0,"r":0,"b":0.123456}})"),
                                seg(R"({"src":"black","s":0,"e":1000,"tr":{"k":"fade"}})"),
                                seg(R"({"src":"a","s":0,"e":1000,"tr":{"k":"fade"}})"),
                                seg(R"({"src":"b","s":0,"e":500,"on":false})")},
                            .extra = {{"gapSrc", "black"}}});
    const auto spec = buildExportSpec(*p, ExportQuality::hd1080);
    const auto& segs = segmentsOf(spec);
    ASSERT_EQ(segs.size(), 4u) << "disabled segments are not kept";
    // The whole map is compared, so a missing key counts as much as a wrong value. The fade-in of
    // 12500 is cut to 10000, and the fade-out of 0.4 rounds to 0 and is left out. The crop of
    // 0.0004 a side is gone too, although rounding to four decimals would have kept it.
    EXPECT_EQ(segs[0], tk::EncodableValue(tk::EncodableMap{{"src", "a"},
                                                           {"s", 1000},
                                                           {"e", 4000},
                                                           {"speed", 2.0},
                                                           {"tr", tk::EncodableMap{{"k", "slide"}, {"d", 800}}},
                                                           {"fadeIn", 10000}}));
    // The negative fade-in disappears and 250.6 rounds to 251. One real crop side is enough to
    // write all four, each to four decimals, so 0.123456 becomes 0.1235.
    EXPECT_EQ(segs[1], tk::EncodableValue(tk::EncodableMap{
                           {"src", "b"},
                           {"s", 0},
                           {"e", 2000},
                           {"volume", 0.5},
                           {"crop", tk::EncodableMap{{"l", 0.25}, {"t", 0.0}, {"r", 0.0}, {"b", 0.1235}}},
                           {"fadeOut", 251}}));
    // The input does give this segment a fade, so the missing key shows that it was removed for
    // playing "black", not that it was never there.
    EXPECT_FALSE(segs[2].contains("tr")) << "a segment playing the gap source carries no transition";
    // The track goes on with a "b" segment, but that one is switched off. Which segment is last is
    // therefore judged after the disabled ones are dropped.
    EXPECT_FALSE(segs[3].contains("tr")) << "the last kept segment carries no transition";

    // Source times are whole milliseconds, truncated.
    const auto fine = project({.track = {Segment::make({.src = "a", .start = 1'000'900, .end = 2'999'999})}});
    // Rounding to the nearest millisecond would give 1001 and 3000 here; cutting off gives 1000
    // and 2999.
    EXPECT_EQ(segmentsOf(buildExportSpec(*fine, ExportQuality::hd1080))[0],
              tk::EncodableValue(tk::EncodableMap{{"src", "a"}, {"s", 1000}, {"e", 2999}}));
}

TEST(ExportSpec, AudioEffectsAreLeftOutOnlyInThePreviewWhenBypassed) {
    // The same bypass flag is set on a track segment and on an audio layer, since effects are
    // written in two separate lists and both have to follow the rule.
    const auto p = project({.track = {seg(R"({"src":"a","s":0,"e":1000,"afx":[{"id":"echo","i":0.5}],"afxBypass":true})")},
                            .layers = {layer(R"({"id":"m","type":"audio","s":0,"e":1000,"path":"/m/song.m4a",
                                                 "afx":[{"id":"reverb"}],"afxBypass":true})")}});
    const auto exported = buildExportSpec(*p, ExportQuality::hd1080, {.options = ExportOptions{}});
    // The bypass flag is set, yet the effects are written: outside the preview the flag has no
    // say.
    EXPECT_TRUE(segmentsOf(exported)[0].contains("afx"));
    EXPECT_TRUE(exported.find("audio")->asList()[0].contains("afx"));
    const auto preview = buildExportSpec(*p, ExportQuality::hd720, {.preview = true});
    // The key is absent altogether, not present with an empty list.
    EXPECT_FALSE(segmentsOf(preview)[0].contains("afx"));
    EXPECT_FALSE(preview.find("audio")->asList()[0].contains("afx"));
}

TEST(ExportSpec, EffectAndAudioLayersAreSampledEvery50ms) {
    // Keyframe times count from the layer's own start: "fx" runs from 1000 to 1120 on the
    // timeline, and its keyframe at 120 falls exactly on its end.
    const auto p = project({.track = {seg(R"({"src":"a","s":0,"e":5000})")},
                            .layers = {
                                layer(R"({"id":"fx","type":"effect","s":1000,"e":1120,"effect":"vintage","intensity":0.5,
                                          "kf":[{"t":0,"intensity":0},{"t":120,"intensity":1}]})"),
                                layer(R"({"id":"adj","type":"effect","s":0,"e":500,"effect":"adjust",
                                          "params":{"adjust":{"exposure":0.2}}})"),
                                layer(R"({"id":"blur","type":"effect","s":0,"e":500,"effect":"blur","hidden":true})"),
                                layer(R"({"id":"snd","type":"audio","s":2000,"e":4000,"path":"/m/s.m4a","volume":0.8,
                                          "fadeIn":100,"fadeOut":200,"kf":[{"t":0,"volume":0.8}]})"),
                                layer(R"({"id":"app","type":"audio","s":0,"e":500,"asset":"sfx/whoosh.m4a"})"),
                                layer(R"({"id":"hid","type":"audio","s":0,"e":500,"path":"/m/h.m4a","hidden":true})")}});
    const auto spec = buildExportSpec(*p, ExportQuality::hd1080);
    const auto& effects = spec.find("effects")->asList();
    // Effects keep the order of the layers, so index 0 is "vintage" and index 1 is "adjust" in the
    // checks below.
    ASSERT_EQ(effects.size(), 2u) << "hidden effect layers are left out";
    std::vector<int64_t> offsets;
    for (const auto& s : effects[0]["ikf"].asList()) offsets.push_back(s[0].asInt());
    // The layer lasts 120 ms, which is no multiple of 50. The steps give 0, 50 and 100, and the
    // end is added as a sample of its own, so the last keyframe's value is reached.
    EXPECT_EQ(offsets, (std::vector<int64_t>{0, 50, 100, 120}));
    EXPECT_EQ(effects[0]["params"]["m"].size(), 20u) << "look effects carry their matrix";
    EXPECT_EQ(effects[1]["params"]["m"].size(), 20u) << "the adjust effect carries its matrix";
    // Without keyframes there is nothing to sample, so no intensity curve is written.
    EXPECT_FALSE(effects[1].contains("ikf"));

    const auto& audio = spec.find("audio")->asList();
    // Of the three audio layers, "app" has an asset but no path and "hid" is hidden, which leaves
    // "snd" at index 0.
    ASSERT_EQ(audio.size(), 1u) << "asset-only and hidden audio layers are left out";
    std::vector<std::pair<int64_t, double>> env;
    for (const auto& s : audio[0]["env"].asList()) env.emplace_back(s[0].asInt(), s[1].asDouble());
    // The layer lasts 2000 ms, so 50 ms steps make 40 intervals and, with both ends counted, 41
    // samples. Sample i lies at i × 50 ms from the layer's start.
    ASSERT_EQ(env.size(), 41u);
    EXPECT_EQ(env[0], (std::pair<int64_t, double>{0, 0.0}));
    // Halfway through the 100 ms fade-in: 0.8 × 0.5 = 0.4. The pairs are compared exactly, without
    // a tolerance, so a change in how the values are computed or rounded can show up here.
    EXPECT_EQ(env[1], (std::pair<int64_t, double>{50, 0.4}));
    EXPECT_EQ(env[2], (std::pair<int64_t, double>{100, 0.8}));
    EXPECT_EQ(env[20], (std::pair<int64_t, double>{1000, 0.8}));
    // 100 ms remain of the 200 ms fade-out, so the volume is again half of 0.8.
    EXPECT_EQ(env[38], (std::pair<int64_t, double>{1900, 0.4}));
    EXPECT_EQ(env[40], (std::pair<int64_t, double>{2000, 0.0}));
    EXPECT_EQ(audio[0]["fadeIn"].asInt(), 100) << "the fades are written beside the envelope";
}

TEST(ExportSpec, CaptionAndOverlayFlags) {
    // Takes milliseconds and converts them, as caption words store microseconds. The words belong
    // to source "a", which the track below plays.
    auto word = [](const char* t, int s, int e) {
        return makeCaptionWord({.sourceId = "a", .text = t, .start = fromMs(s), .end = fromMs(e)});
    };
    const CaptionWords words{word("hello", 0, 400), word("world", 400, 900)};
    const auto track = std::vector<SegmentPtr>{seg(R"({"src":"a","s":0,"e":3000})")};
    const auto on = project({.track = track, .settings = R"({"captions":{"on":true}})", .words = words});

    // Captions are on and overlays are allowed, so the captions move to the overlay. Burn must
    // then be false while enabled stays true, or the engine would draw the same words a second
    // time.
    const auto exported = buildExportSpec(*on, ExportQuality::hd1080, {.options = ExportOptions{}, .overlay = true});
    EXPECT_TRUE(exported.find("overlay")->asBool());
    EXPECT_TRUE(exported.find("captionsOverlay")->asBool());
    EXPECT_FALSE((*exported.find("captions"))["burn"].asBool());
    EXPECT_TRUE((*exported.find("captions"))["enabled"].asBool());

    // Without overlays the engine burns them itself.
    const auto engineBurn = buildExportSpec(*on, ExportQuality::hd1080, {.options = ExportOptions{}});
    // Captions alone do not set the overlay flag; the caller has to allow overlays as well.
    EXPECT_FALSE(engineBurn.find("overlay")->asBool());
    EXPECT_TRUE((*engineBurn.find("captions"))["burn"].asBool());

    // The options' choice wins; the lines are filled even when captions are off.
    const auto noBurn = buildExportSpec(
        *on, ExportQuality::hd1080, {.options = ExportOptions{}.copyWith({.burnCaptions = false}), .overlay = true});
    // Overlays are allowed and captions are on, but burning is refused and the project has no
    // layers, so nothing is left for an overlay to draw.
    EXPECT_FALSE(noBurn.find("overlay")->asBool());
    const auto off = project({.track = track, .settings = R"({"captions":{"on":false}})", .words = words});
    const auto offSpec = buildExportSpec(*off, ExportQuality::hd1080, {.overlay = true});
    EXPECT_FALSE((*offSpec.find("captions"))["enabled"].asBool());
    // Two words close together end up in one caption line. The project's switch clears only
    // "enabled"; the line data is the same as if captions were on.
    ASSERT_EQ((*offSpec.find("captions"))["lines"].size(), 1u);
    const auto& line = (*offSpec.find("captions"))["lines"][0];
    EXPECT_EQ(line["src"].asString(), "a");
    // Word times are back in milliseconds, the unit the lambda was given.
    EXPECT_EQ(line["words"][1], tk::EncodableValue(tk::EncodableMap{{"t", "world"}, {"s", 400}, {"e", 900}}));

    // A visible text layer asks for overlays; a hidden one does not.
    const auto text = project({.track = track, .layers = {layer(R"({"id":"t","type":"text","text":"Hi","s":0,"e":1000})")}});
    EXPECT_TRUE(buildExportSpec(*text, ExportQuality::hd1080, {.overlay = true}).find("overlay")->asBool());
    const auto hidden = project(
        {.track = track, .layers = {layer(R"({"id":"t","type":"text","text":"Hi","s":0,"e":1000,"hidden":true})")}});
    EXPECT_FALSE(buildExportSpec(*hidden, ExportQuality::hd1080, {.overlay = true}).find("overlay")->asBool());
}

TEST(ExportSpec, PreviewAndExportSizesAndRates) {
    const auto track = std::vector<SegmentPtr>{seg(R"({"src":"a","s":0,"e":3000})")};
    const auto vertical = project({.track = track, .settings = R"({"format":"vertical","fps":29.97})"});
    // For a vertical project the quality names the short side, which here is the width: 720 wide
    // and 720 × 16 / 9 = 1280 high.
    const auto preview = buildExportSpec(*vertical, ExportQuality::hd720, {.preview = true});
    EXPECT_EQ(preview.find("width")->asInt(), 720);
    EXPECT_EQ(preview.find("height")->asInt(), 1280);
    EXPECT_FALSE(preview.contains("output"));
    EXPECT_EQ(*preview.find("fps"), tk::EncodableValue(29.97)) << "the preview keeps the project's real rate";
    EXPECT_FALSE(preview.find("overlay")->asBool());

    const auto exported = buildExportSpec(*vertical, ExportQuality::hd720,
                                          {.options = ExportOptions{}.copyWith({.shortSide = 360}), .overlay = true});
    // The options' short side of 360 wins over the 720 of the quality argument, and the height
    // follows the format: 360 × 16 / 9 = 640.
    EXPECT_EQ(exported.find("width")->asInt(), 360);
    EXPECT_EQ(exported.find("height")->asInt(), 640);
    // An export gets a whole frame rate, so the project's 29.97 is rounded to 30, unlike in the
    // preview above.
    EXPECT_EQ(*exported.find("fps"), tk::EncodableValue(30));
    EXPECT_TRUE(exported.find("output")->isMap());
    const auto fast = buildExportSpec(*vertical, ExportQuality::hd720, {.options = ExportOptions{}.copyWith({.fps = 1000})});
    // A rate beyond the range is brought down to the upper limit, not refused.
    EXPECT_EQ(fast.find("fps")->asInt(), 240);
    // The keys stand in the order the engine's readers were written against.
    std::vector<std::string> keys;
    for (const auto& [k, v] : exported) keys.push_back(k.asString());
    // Read from the export, since the preview has no "output" key. The comparison is strict:
    // adding, removing or moving a key in the spec fails here, even when the values are unchanged.
    EXPECT_EQ(keys, (std::vector<std::string>{"width", "height", "fps", "output", "sources", "segments", "reframe",
                                              "tracks", "trackStepMs", "background", "jumpCuts", "captionsOverlay",
                                              "captions", "effects", "audio", "overlay"}));
}

}  // namespace

}  // namespace export_spec_test
}  // namespace tessaro
