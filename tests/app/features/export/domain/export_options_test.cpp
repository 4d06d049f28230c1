/*
 * Checks the export options as plain values, with no engine or event loop. The tests derive
 * variants from default options through copyWith and compare what comes out: the map for the
 * engine, the picture size and the estimated file size. The last test covers the lookups by format
 * and by short side.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "features/export/domain/export_format.h"
#include "features/export/domain/export_options.h"
#include "toolkit/channels/encodable_value.h"

namespace tessaro {
namespace {

TEST(ExportOptions, FreshOutputMapAndRateModes) {
    const ExportOptions fresh;
    // The default quality mode carries neither "bitrate" nor "targetBytes".
    const tk::EncodableMap expected{{"format", "mp4"}, {"codec", "h264"}, {"quality", "high"},
                                    {"hw", true},      {"gifFps", 15}, {"gifWidth", 640}};
    EXPECT_EQ(fresh.toSpec(), expected);

    const auto bitrate = fresh.copyWith({.rate = RateMode::bitrate, .bitrateMbps = 12.5}).toSpec();
    // Megabits are decimal: 12.5 x 1,000,000 = 12,500,000.
    EXPECT_EQ(bitrate.find("bitrate")->asInt(), 12500000);
    EXPECT_FALSE(bitrate.contains("targetBytes"));

    const auto size = fresh.copyWith({.rate = RateMode::size, .targetMb = 50}).toSpec();
    // Megabytes are binary: 50 x 1,048,576 = 52,428,800.
    EXPECT_EQ(size.find("targetBytes")->asInt(), 52428800);
    EXPECT_FALSE(size.contains("bitrate"));
    // Key order: the quality stays third, the rate key comes before "hw".
    std::vector<std::string> keys;
    for (const auto& [k, v] : size) keys.push_back(k.asString());
    EXPECT_EQ(keys, (std::vector<std::string>{"format", "codec", "quality", "targetBytes", "hw", "gifFps", "gifWidth"}));
}

TEST(ExportOptions, ClearFlagsWinOverValuesOfTheSameCall) {
    // All three optional fields are filled first, so the flags have something to clear. The next
    // call passes new values along with the flags and must still end up with none.
    const ExportOptions o = ExportOptions{}.copyWith({.customSize = ExportSize{640, 480}, .ratio = 1.5, .captionFile = "vtt"});
    const ExportOptions cleared =
        o.copyWith({.customSize = ExportSize{1000, 1001}, .ratio = 2.0, .captionFile = "srt",
                    .clearCustom = true, .clearRatio = true, .clearCaptionFile = true});
    EXPECT_EQ(cleared.customSize, std::nullopt);
    EXPECT_EQ(cleared.ratio, std::nullopt);
    EXPECT_EQ(cleared.captionFile, std::nullopt);
    EXPECT_EQ(o.copyWith({.fps = 25}).fps, 25);
}

TEST(ExportOptions, SizeForTable) {
    // One row per rule. The ratio is width by height and the short side stays fixed: 4:5 at 1080
    // gives 1080 / 0.8 = 1350. Odd sides go down to even ones, 721 to 720. A custom size ignores
    // the ratio, but is made even and held between 16 and 8192 like the rest.
    struct Case {
        std::int64_t shortSide;
        std::optional<ExportSize> custom;
        double ratio;
        ExportSize want;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {1080, {}, 16.0 / 9.0, {1920, 1080}},
        {1080, {}, 9.0 / 16.0, {1080, 1920}},
        {1080, {}, 4.0 / 5.0, {1080, 1350}},
        {721, {}, 1.0, {720, 720}},
        {1080, ExportSize{1919, 1081}, 9.0 / 16.0, {1918, 1080}},
        // A ratio no project has counts as square; sides stay within what an encoder takes.
        {1080, {}, 0.0, {1080, 1080}},
        {1080, {}, -2.0, {1080, 1080}},
        {1080, {}, inf, {1080, 1080}},
        {1080, {}, std::nan(""), {1080, 1080}},
        {1080, {}, 1000.0, {8192, 1080}},
        {0, {}, 1.0, {16, 16}},
        {1080, ExportSize{1, 99999}, 1.0, {16, 8192}},
    };
    for (const Case& c : cases) {
        ExportOptions o = ExportOptions{}.copyWith({.shortSide = c.shortSide});
        if (c.custom) o = o.copyWith({.customSize = c.custom});
        EXPECT_EQ(o.sizeFor(c.ratio), c.want) << c.shortSide << " ratio " << c.ratio;
    }
}

TEST(ExportOptions, EstimateByFormatAndRate) {
    const ExportOptions o;
    // 60 s x 48000 x 4 = 11,520,000 bytes, which is 10.986 when divided by 1,048,576.
    EXPECT_NEAR(o.copyWith({.format = ExportFormat::wav}).estimateMb(60'000'000, 30, 1080, 1920), 10.986, 0.001);
    EXPECT_NEAR(o.copyWith({.format = ExportFormat::m4a}).estimateMb(60'000'000, 30, 1080, 1920), 1.373, 0.001);
    // With a target size the estimate is the target itself, whatever the duration.
    EXPECT_EQ(o.copyWith({.rate = RateMode::size, .targetMb = 42}).estimateMb(999'000'000, 30, 1080, 1920), 42);
    // 1999.9 ms counts as 1.999 s.
    const ExportOptions wav = o.copyWith({.format = ExportFormat::wav});
    EXPECT_DOUBLE_EQ(wav.estimateMb(1'999'900, 30, 1080, 1920), 1.999 * 48000 * 4 / 1048576.0);
    const double q = o.estimateMb(10'000'000, 30, 1080, 1920);
    // For 10 s the bits per second are 62,208,000 x 0.11 + 192,000 = 7,034,880, which makes
    // 8,793,600 bytes or about 8.39 MB.
    EXPECT_DOUBLE_EQ(q, 10 * (1920.0 * 1080 * 30 * 0.11 + 192000) / 8 / 1048576.0);
    // The factor 0.62 applies to the picture part; the 192000 is added unscaled.
    EXPECT_DOUBLE_EQ(o.copyWith({.format = ExportFormat::mp4Hevc}).estimateMb(10'000'000, 30, 1080, 1920),
                     10 * (1920.0 * 1080 * 30 * 0.11 * 0.62 + 192000) / 8 / 1048576.0);
    // This format has its own factor, 1.1, and no added 192000.
    EXPECT_DOUBLE_EQ(o.copyWith({.format = ExportFormat::movProResHq}).estimateMb(1'000'000, 30, 1080, 1920),
                     1920.0 * 1080 * 30 * 1.1 / 8 / 1048576.0);
}

TEST(ExportFormats, LabelsPresetsAndVideoFlag) {
    // The two escaped bytes are the UTF-8 form of the middle dot. The space after them also ends
    // the hex escape.
    EXPECT_EQ(formatLabel(ExportFormat::mp4Hevc), "MP4 \xC2\xB7 H.265 (HEVC)");
    EXPECT_EQ(formatName(ExportFormat::mp4H264), "mp4H264");
    EXPECT_FALSE(formatIsVideo(ExportFormat::gif));
    EXPECT_FALSE(formatIsVideo(ExportFormat::wav));
    EXPECT_TRUE(formatIsVideo(ExportFormat::webm));
    // Values on both sides of each limit: 720 still gets the lowest preset, 721 to 2159 the middle
    // one, and 2160 upwards the highest.
    const std::pair<std::int64_t, ExportQuality> presets[] = {{720, ExportQuality::hd720},
                                                              {721, ExportQuality::hd1080},
                                                              {2159, ExportQuality::hd1080},
                                                              {2160, ExportQuality::uhd4k},
                                                              {4320, ExportQuality::uhd4k}};
    for (const auto& [side, want] : presets) EXPECT_EQ(qualityOfShortSide(side), want) << side;
}

}  // namespace
}  // namespace tessaro
