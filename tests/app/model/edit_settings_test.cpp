/*
 * Checks the edit settings record: its JSON form, its sub-records and the output options derived
 * from it. Known keys become typed fields, while other keys are kept as extra data and written
 * back first. Frame rate, resolution, custom size, colour space and alpha live in that extra data,
 * so their getters validate on each read and the with... functions return a copy with the keys
 * changed. Format and custom size depend on each other, and pixelSize turns them into even
 * dimensions.
 */
#include "model/edit_settings.h"

#include <gtest/gtest.h>

namespace edit_settings_test {

using namespace tessaro;

namespace {

EditSettings read(const char* s) { return EditSettings::fromJson(Json::parse(s)); }
using Size = std::pair<std::int64_t, std::int64_t>;

// This is the default output without its opening brace, so that a test can put extra keys in
// front. The cut part comes from CutSettings itself and follows its defaults, while the rest is
// spelled out.
const std::string kDefaultTail =
    std::string(R"("format":"vertical","cut":)") + CutSettings{}.toJson().dump() +
    R"(,"captions":{"on":true,"st":"pop","w":3,"p":"bottom","sc":1.0},"reframe":{"t":true,"s":0.7,"o":0.0},)"
    R"("background":{"k":"none","c":4278190080,"b":24.0},"music":{"v":0.35,"d":true},"sfx":{"auto":true}})";

TEST(EditSettingsJson, DefaultsUnknownKeysAndSubRecords) {
    EXPECT_EQ(EditSettings::fromJson(Json()), read("{}"));
    EXPECT_EQ(read("{}").toJson().dump(), "{" + kDefaultTail);
    // The unknown format falls back to vertical and the empty sfx record to its defaults. The keys
    // wa and foo have no field but must survive a load and save, in their original order.
    EXPECT_EQ(read(R"({"format":"cinema","wa":{"in":5},"sfx":{},"foo":1})").toJson().dump(),
              R"({"wa":{"in":5},"foo":1,)" + kDefaultTail);

    // The keys are in exactly the order the writer uses, with the extra key fps first, so the
    // output can be compared with this same string.
    const char* full =
        R"({"fps":29.97,"format":"landscape","cut":{"sil":false,"jump":true,"scn":true,"db":-30.0,"min":300,"pad":80,)"
        R"("auto":false,"fill":false},"captions":{"on":false,"st":"bold","w":2,"p":"top","sc":1.5},)"
        R"("reframe":{"t":false,"s":0.2,"o":-0.1},"background":{"k":"image","c":4294901760,"b":10.0,"m":"/bg.png",)"
        R"("asset":"a2"},"music":{"p":"/song.m4a","asset":"a1","n":"Song","v":0.5,"d":false},"sfx":{"auto":false}})";
    const EditSettings s = read(full);
    EXPECT_EQ(s.toJson().dump(), full);
    EXPECT_EQ(s.format(), AspectFormat::landscape);
    EXPECT_EQ(s.background().kind, BackgroundKind::image);
    EXPECT_FALSE(s.autoSfx());

    // A sub-record that is present must be an object and its values must have the right type.
    // CutSettings alone accepts even an array, so the refusal of a non-object for cut belongs to
    // the reading of the outer record.
    for (const char* bad : {R"({"cut":"x"})", R"({"captions":[]})", R"({"sfx":true})", R"({"sfx":{"auto":1}})",
                            R"({"music":{"v":"loud"}})", R"({"background":{"c":1.5}})", R"({"reframe":{"t":0}})"}) {
        EXPECT_THROW(read(bad), FormatError) << bad;
    }
}

TEST(EditSettingsJson, SubRecordDefaultsAndCopies) {
    EXPECT_EQ(BackgroundSettings::fromJson(Json::object()).toJson().dump(), R"({"k":"none","c":4278190080,"b":24.0})");
    const MusicSettings m = MusicSettings::fromJson(Json::parse(R"({"p":"/a.m4a","asset":"x","n":"A","v":0.5,"d":false})"));
    // Clearing the track removes path, name and asset together and beats the new path in the same
    // call. Volume and ducking are not part of the track and stay.
    const MusicSettings cleared = m.copyWith({.clearTrack = true, .trackPath = "/b.m4a"});
    EXPECT_FALSE(cleared.trackPath);
    EXPECT_FALSE(cleared.name);
    EXPECT_FALSE(cleared.asset);
    EXPECT_EQ(cleared.volume, 0.5);
    EXPECT_FALSE(cleared.ducking);
    // A new path without the clear flag leaves the old asset in place, so switching tracks doesn't
    // reset it by itself.
    EXPECT_EQ(m.copyWith({.trackPath = "/b.m4a"}).asset, "x");
}

TEST(EditSettingsOutput, GettersValidateTheirKeys) {
    // Each row holds the input, the exact rate and the whole rate. Zero, 300 and a string are
    // refused and give 30, while 240 is still accepted. The whole rate is rounded: 29.97 gives 30
    // and 1.4 gives 1.
    const std::tuple<const char*, double, int> rates[] = {
        {R"({})", 30, 30},           {R"({"fps":0})", 30, 30},       {R"({"fps":300})", 30, 30},
        {R"({"fps":29.97})", 29.97, 30}, {R"({"fps":240})", 240, 240}, {R"({"fps":"60"})", 30, 30},
        {R"({"fps":1.4})", 1.4, 1}};
    for (const auto& [in, rate, fps] : rates) {
        EXPECT_DOUBLE_EQ(read(in).frameRate(), rate) << in;
        EXPECT_EQ(read(in).fps(), fps) << in;
    }
    // The accepted range is 240 to 4320 with both ends included; everything else gives 1080. A
    // fraction such as 719.6 is rounded to 720.
    const std::pair<const char*, int> res[] = {{R"({"res":239})", 1080}, {R"({"res":240})", 240},
                                               {R"({"res":4320})", 4320}, {R"({"res":4321})", 1080},
                                               {R"({"res":719.6})", 720}, {R"({"res":"720"})", 1080}};
    for (const auto& [in, want] : res) EXPECT_EQ(read(in).resolution(), want) << in;

    // A custom size needs two numbers that are positive after rounding. The side 0.3 is above zero
    // but rounds to 0, so the whole size is ignored.
    for (const char* none : {R"({"size":[1080,0]})", R"({"size":[1080]})", R"({"size":["1080","1920"]})",
                             R"({"size":[0.3,100]})", R"({"size":{"w":1}})"}) {
        EXPECT_FALSE(read(none).customSize()) << none;
    }
    EXPECT_EQ(read(R"({"size":[1079.6,1350]})").customSize(), (Size{1080, 1350}));

    EXPECT_FALSE(read(R"({"alpha":"true"})").transparent());
    EXPECT_TRUE(read(R"({"alpha":true})").transparent());
    EXPECT_EQ(read(R"({"color":"hlg"})").colorSpace(), "hlg");
    EXPECT_EQ(read(R"({"color":"pq"})").colorSpace(), "pq");
    // Names are compared exactly, so upper case is unknown and reads as "sdr".
    EXPECT_EQ(read(R"({"color":"HLG"})").colorSpace(), "sdr");
}

TEST(EditSettingsOutput, PixelSizeIsEven) {
    // The side is the shorter edge. For landscape at 721 the width is 721 * 16 / 9 = 1281.8,
    // rounded to 1282, while the odd height 721 drops to 720.
    const std::tuple<AspectFormat, std::int64_t, Size> cases[] = {
        {AspectFormat::vertical, 1080, {1080, 1920}}, {AspectFormat::portrait, 1080, {1080, 1350}},
        {AspectFormat::landscape, 1080, {1920, 1080}}, {AspectFormat::square, 1081, {1080, 1080}},
        {AspectFormat::landscape, 721, {1282, 720}},  {AspectFormat::vertical, 719, {718, 1278}}};
    for (const auto& [format, side, want] : cases) {
        EXPECT_EQ(EditSettings{}.copyWith({.format = format}).pixelSize(side), want) << side;
    }
    // A custom size is scaled until its shorter edge matches the side: 1001 * 500 / 501 is about
    // 999, and the odd result drops to 998.
    EXPECT_EQ(read(R"({"size":[1001,501]})").pixelSize(500), (Size{998, 500}));
}

TEST(EditSettingsOutput, WithSizeFindsTheNearestFormat) {
    // A size whose ratio matches a format exactly is stored as that format and the resolution
    // alone. Otherwise the size is kept too and the closest ratio is chosen: 1280 / 1024 = 1.25 is
    // nearer to 1 than to 16 / 9, hence square. The resolution comes from the third argument, not
    // from the size.
    const std::tuple<std::int64_t, std::int64_t, std::int64_t, AspectFormat, const char*> cases[] = {
        {1080, 1920, 1080, AspectFormat::vertical, R"({"res":1080})"},
        {1080, 1350, 1080, AspectFormat::portrait, R"({"res":1080})"},
        {1000, 1000, 720, AspectFormat::square, R"({"res":720})"},
        {1280, 1024, 1080, AspectFormat::square, R"({"size":[1280,1024],"res":1080})"},
        {2560, 1080, 1080, AspectFormat::landscape, R"({"size":[2560,1080],"res":1080})"},
    };
    for (const auto& [w, h, r, format, extra] : cases) {
        const EditSettings s = EditSettings{}.withSize(w, h, r);
        EXPECT_EQ(s.format(), format) << w << "x" << h;
        EXPECT_EQ(s.extra().dump(), extra) << w << "x" << h;
    }
    EXPECT_EQ(EditSettings{}.withSize(2560, 1080, 1080).formatLabel(), "2560\u00D71080");
    EXPECT_EQ(EditSettings{}.formatLabel(), "9:16");
    // a later exact size drops the stale custom size
    EXPECT_FALSE(EditSettings{}.withSize(2560, 1080, 1080).withSize(1920, 1080, 1080).customSize());
    // choosing a format, even the same one, drops the custom size
    const EditSettings custom = EditSettings{}.withSize(1280, 1024, 1080);
    EXPECT_FALSE(custom.copyWith({.format = AspectFormat::square}).customSize());
    // Changing an unrelated field must leave the custom size alone.
    EXPECT_TRUE(custom.copyWith({.autoSfx = false}).customSize());
}

TEST(EditSettingsOutput, FpsColourSpaceAndAlphaKeys) {
    // A whole rate is stored as an integer, so the JSON holds 30 and not 30.0.
    EXPECT_EQ(EditSettings{}.withFps(30.0).extra().dump(), R"({"fps":30})");
    EXPECT_EQ(EditSettings{}.withFps(29.97).extra().dump(), R"({"fps":29.97})");
    const EditSettings hlg = EditSettings{}.withColorSpace("hlg");
    EXPECT_EQ(hlg.colorSpace(), "hlg");
    // The default is expressed by leaving the key out, so going back to "sdr" removes it.
    EXPECT_FALSE(hlg.withColorSpace("sdr").extra().contains("color"));
    // The setter stores a name it doesn't know unchanged; only the getter checks it and answers
    // "sdr".
    EXPECT_EQ(EditSettings{}.withColorSpace("xyz").extra()["color"], "xyz");
    EXPECT_EQ(EditSettings{}.withColorSpace("xyz").colorSpace(), "sdr");
    EXPECT_FALSE(EditSettings{}.withTransparent(false).extra().contains("alpha"));
    // alpha moves to the end when set again
    EXPECT_EQ(read(R"({"alpha":true,"fps":25})").withTransparent(true).extra().dump(), R"({"fps":25,"alpha":true})");
}

}  // namespace

}  // namespace edit_settings_test
