/*
 * Checks the settings of a video generation on their way from the user's choices to the request
 * and to storage. A format gives the frame size and the nearest format the service knows,
 * `apiOptions` turns the choices into the request's JSON for one variant, and `toJson` with
 * `apply` saves and restores them. Values that come in from outside are limited or ignored, so a
 * bad entry does not end up in the settings.
 */
#include "features/ai/domain/gen_settings.h"

#include <gtest/gtest.h>

using namespace tessaro;

namespace {

// The width and height only count when the format is "custom"; the named formats work out their
// own size.
GenSettings withFormat(const std::string& f, std::int64_t w = 1080, std::int64_t h = 1350) {
    GenSettings g;
    g.format = f;
    g.customW = w;
    g.customH = h;
    return g;
}

TEST(GenSettings, FrameGeometry) {
    EXPECT_NEAR(ratioOf("16:9"), 16.0 / 9, 1e-12);
    // Anything that is not two positive numbers falls back to 9:16, which is 0.5625.
    for (const char* bad : {"0:9", "-1:2", "a:b", "1:2:3", "", "16"}) EXPECT_EQ(ratioOf(bad), 0.5625) << bad;

    struct Row {
        const char* format;
        std::int64_t w, h;
        const char* api;
    };
    // The shorter side is 1080, so 21:9 becomes 1080 * 21 / 9 = 2520 wide. The service's format is
    // the closest by ratio: 4:3 is 1.33, which is 0.33 from 1:1 but 0.44 from 16:9.
    for (const Row& r : {Row{"9:16", 1080, 1920, "9:16"}, Row{"1:1", 1080, 1080, "1:1"}, Row{"4:5", 1080, 1350, "4:5"},
                         Row{"16:9", 1920, 1080, "16:9"}, Row{"4:3", 1440, 1080, "1:1"},
                         Row{"21:9", 2520, 1080, "16:9"}}) {
        const GenSettings g = withFormat(r.format);
        EXPECT_EQ(g.size(), std::make_pair(r.w, r.h)) << r.format;
        EXPECT_EQ(g.apiFormat(), r.api) << r.format;
    }
    EXPECT_EQ(withFormat("custom", 800, 600).size(), std::make_pair(std::int64_t(800), std::int64_t(600)));
    EXPECT_EQ(withFormat("custom", 1080, 1350).apiFormat(), "4:5");
    EXPECT_EQ(withFormat("custom", 1000, 1000).apiFormat(), "1:1");
    EXPECT_EQ(withFormat("custom", 1080, 1350).previewFormat(), "1080:1350");
}

TEST(GenSettings, DefaultOptionsAreExactlyTheBaseSet) {
    const Json expected = Json::parse(
        R"({"tone":"friendly","pace":"normal","music_volume":0.3,"captions":true,"titles":true,"zooms":true,)"
        R"("illustrations":"few","options":{"quality":"standard"}})");
    EXPECT_EQ(GenSettings{}.apiOptions(std::nullopt, 1), expected);
    EXPECT_EQ(GenSettings{}.apiOptions(std::nullopt, 1).dump(), expected.dump());  // key order too
}

TEST(GenSettings, OptionsFollowTheChoices) {
    GenSettings g = withFormat("custom", 1080, 1920);
    g.music = "none";
    g.captions = false;
    g.captionStyle = "bold";
    g.cta = "  Buy now ";
    g.audience = "   ";
    g.variants = 3;
    g.useBrand = true;
    Json v2 = g.apiOptions(BrandSpec{}, 2);  // an empty kit sends no brand
    EXPECT_EQ(g.apiFormat(), "9:16");
    EXPECT_EQ(v2["music"], false);
    // Choosing no music sends `false` in place of a name and leaves out the volume, which would
    // have nothing to apply to.
    EXPECT_FALSE(v2.contains("music_volume"));
    EXPECT_EQ(v2["cta"], "Buy now");
    // Text is trimmed first, so an audience of spaces counts as empty and its key is left out.
    EXPECT_FALSE(v2.contains("audience"));
    const Json& o = v2["options"];
    EXPECT_EQ(o["aspect"], "custom");
    EXPECT_EQ(o["size"], (Json{{"width", 1080}, {"height", 1920}}));
    // A caption style was chosen, but captions are off, so it is not sent.
    EXPECT_FALSE(o.contains("caption_style"));
    EXPECT_FALSE(o.contains("brand"));
    EXPECT_EQ(o["variant"], (Json{{"index", 2}, {"of", 3}}));
    EXPECT_EQ(o["instructions"],
              "Output frame 1080x1920 (ratio 1080:1920). Variant 2 of 3: take a different creative angle.");
    // The first variant gets no extra instruction even though three were asked for; only later
    // ones are told to differ.
    EXPECT_FALSE(g.apiOptions(std::nullopt, 1)["options"]["instructions"].get<std::string>().find("Variant") !=
                 std::string::npos);

    GenSettings b;
    b.musicVolume = 0.333;
    b.music = "lofi";
    b.useBrand = true;
    BrandSpec kit;
    // The values are alpha, red, green, blue. A fully opaque colour is written without its alpha
    // as #FF0000, while 0x80112233 keeps it.
    kit.palette = {0xFFFF0000, 0x80112233};
    kit.logoPath = "/home/me/logo.png";
    kit.font = "Inter";
    const Json ob = b.apiOptions(kit, 1);
    EXPECT_EQ(ob["music"], "lofi");
    // The volume is rounded to two decimals, so 0.333 is sent as 0.33.
    EXPECT_EQ(ob["music_volume"].get<double>(), 0.33);
    // The logo's path means something only on this device, so it stays out of the request.
    EXPECT_FALSE(ob["options"]["brand"].contains("logoPath"));
    EXPECT_EQ(ob["options"]["instructions"], "Use the brand colours #FF0000, #80112233 and the font Inter.");
}

TEST(GenSettings, ApplyTakesOnlyReadableValues) {
    GenSettings g;
    g.voice = "v1";
    // Numbers out of range are pulled to a limit: 9 variants become 4, and volume 1 becomes 0.6. A
    // width given as text and the unknown "slow" and "de" leave the current values alone.
    g.apply(Json{{"variants", 9}, {"duration", 2.9}, {"musicVolume", 1}, {"customW", "2000"}, {"pace", "slow"},
                 {"format", "21:9"}, {"lang", "de"}, {"style", "x"}});
    EXPECT_EQ(g.variants, 4);
    EXPECT_EQ(g.duration, 5);
    EXPECT_EQ(g.musicVolume, 0.6);
    EXPECT_EQ(g.customW, 1080);
    EXPECT_EQ(g.pace, "normal");
    EXPECT_EQ(g.format, "21:9");
    EXPECT_EQ(g.lang, "fr");
    EXPECT_EQ(g.voice, std::nullopt);  // missing voice clears it

    GenSettings full;
    full.format = "custom";
    full.customW = 700;
    full.voice = "anna";
    full.music = "calm";
    full.musicVolume = 0.45;
    full.captions = false;
    full.safeZone = "reels";
    full.cta = "Go";
    full.variants = 2;
    full.quality = "high";
    GenSettings back;
    back.apply(full.toJson());
    EXPECT_EQ(back.toJson(), full.toJson());
    // The count covers the whole saved object, so adding or dropping a key in `toJson` has to be
    // matched here.
    EXPECT_EQ(full.toJson().size(), 23u);
    EXPECT_TRUE(GenSettings{}.toJson()["voice"].is_null());
}

}  // namespace
