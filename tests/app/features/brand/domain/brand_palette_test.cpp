/*
 * Pins how raw RGBA logo pixels become a brand kit and how a project carries one. Pixels are
 * grouped into a palette, and the accent, text, text background, stroke, caption colour and font
 * follow from the colours, with contrast ratios deciding what is readable. Many cases use one
 * solid colour so that the expected kit can be worked out by hand. The last test stores a kit that
 * cannot be read and checks that the project still opens, writes it back unchanged and logs the
 * reason.
 */
#include "features/brand/domain/brand_palette.h"

#include "core/app_log.h"
#include "model/color_hex.h"
#include "model/project.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include <random>

namespace tessaro {
namespace {

// Repeats one pixel, given in red, green, blue, alpha order.
std::vector<std::uint8_t> solid(std::size_t pixels, std::array<std::uint8_t, 4> rgba) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < pixels; ++i) out.insert(out.end(), rgba.begin(), rgba.end());
    return out;
}

std::vector<std::string> hexes(const std::vector<Argb>& colours) {
    std::vector<std::string> out;
    for (Argb c : colours) out.push_back(hexColor(c));
    return out;
}

TEST(BrandPalette, SolidRedLogo) {
    const BrandSpec kit = brandFromPixels(solid(64 * 64, {255, 0, 0, 255}), "/logos/red.png");
    EXPECT_EQ(hexes(kit.palette), (std::vector<std::string>{"#FF0000"}));
    EXPECT_EQ(hexColor(kit.accent), "#FF0000");
    EXPECT_EQ(hexColor(kit.text), "#000000");
    EXPECT_EQ(hexColor(kit.textBg), "#FF0000");
    EXPECT_EQ(hexColor(kit.stroke), "#FFFFFF");
    EXPECT_EQ(hexColor(kit.shadow), "#000000");
    EXPECT_EQ(hexColor(kit.caption), "#FFFFFF");
    // Pure red has a relative luminance of 0.2126, so against black the ratio is (0.2126 + 0.05) /
    // 0.05 = 5.25 and against white only about 4, which is why the text is black. 5.25 is below 7,
    // so captions stay white.
    EXPECT_EQ(kit.toJson()["contrast"], 5.25);
    EXPECT_EQ(kit.font, "Poppins");
    EXPECT_EQ(kit.fontAlternatives,
              (std::vector<std::string>{"Montserrat", "Inter", "Space Grotesk", "Archivo Black", "Playfair Display"}));
    EXPECT_EQ(kit.logoPath, "/logos/red.png");
    EXPECT_FALSE(kit.logo);
    EXPECT_FALSE(kit.applied);
}

TEST(BrandPalette, EmptyAndTransparentImages) {
    const BrandSpec empty = brandFromPixels({}, "x");
    EXPECT_TRUE(empty.palette.empty());
    // 21 is the ratio of black to white, the highest possible: (1 + 0.05) / 0.05.
    EXPECT_EQ(empty.contrast, 21);
    EXPECT_EQ(empty.font, "Poppins");
    EXPECT_EQ(empty.logoPath, "x");
    // Three trailing bytes are no pixel.
    EXPECT_TRUE(brandFromPixels(std::vector<std::uint8_t>{1, 2, 3}, std::nullopt).palette.empty());
    // Fully transparent pixels still make a palette.
    const BrandSpec clear = brandFromPixels(solid(100, {0, 0, 255, 0}), std::nullopt);
    EXPECT_EQ(hexes(clear.palette), (std::vector<std::string>{"#0000FF"}));
}

TEST(BrandPalette, SameKitEveryTimeAndCloseClustersMerge) {
    // With a fixed seed mt19937 gives the same sequence on every platform, so the image is the
    // same in each run.
    std::mt19937 gen(42);
    std::vector<std::uint8_t> logo;
    for (int i = 0; i < 256 * 256; ++i) {
        const int pick = static_cast<int>(gen() % 4);
        const std::array<std::array<std::uint8_t, 4>, 4> colours{{{20, 40, 200, 255}, {250, 250, 250, 255},
                                                                   {30, 200, 90, 255}, {0, 0, 0, 0}}};
        logo.insert(logo.end(), colours[pick].begin(), colours[pick].end());
    }
    const BrandSpec a = brandFromPixels(logo, "l");
    const BrandSpec b = brandFromPixels(logo, "l");
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.toJson().dump(), b.toJson().dump());
    EXPECT_GE(a.palette.size(), 3u);
    // The palette never holds two colours closer than 30 units.
    for (std::size_t i = 0; i < a.palette.size(); ++i) {
        for (std::size_t j = i + 1; j < a.palette.size(); ++j) {
            const auto ch = [](Argb c, int s) { return static_cast<int>((c >> s) & 0xFF); };
            const int dr = ch(a.palette[i], 16) - ch(a.palette[j], 16), dg = ch(a.palette[i], 8) - ch(a.palette[j], 8),
                      db = ch(a.palette[i], 0) - ch(a.palette[j], 0);
            // Compares the squared distance with 30 x 30 = 900, so no root is needed.
            EXPECT_GE(dr * dr + dg * dg + db * db, 900);
        }
    }
    // Two shades 10 apart are one brand colour.
    std::vector<std::uint8_t> shades = solid(500, {200, 0, 0, 255});
    const auto more = solid(500, {210, 0, 0, 255});
    shades.insert(shades.end(), more.begin(), more.end());
    EXPECT_EQ(brandFromPixels(shades, std::nullopt).palette.size(), 1u);
}

TEST(BrandPalette, ReadableTextOnPaleAndGreyAccents) {
    // A pale yellow: black text, background stepped lighter until it reads.
    const BrandSpec pale = brandFromPixels(solid(100, {240, 230, 140, 255}), std::nullopt);
    EXPECT_EQ(hexColor(pale.text), "#000000");
    EXPECT_GE(pale.contrast, 4.5);
    EXPECT_EQ(pale.font, "Inter");
    // A mid grey: the better of black and white always reaches 4.5 (at worst about 4.58),
    // so the accent itself stays the text background.
    const BrandSpec grey = brandFromPixels(solid(100, {119, 119, 119, 255}), std::nullopt);
    EXPECT_GE(grey.contrast, 4.5);
    EXPECT_EQ(grey.textBg, grey.accent);
    EXPECT_EQ(grey.stroke, grey.text == 0xFFFFFFFF ? 0xFF000000u : 0xFFFFFFFFu);
    // A bright colour whose contrast over black reaches 7 becomes the caption colour.
    const BrandSpec lime = brandFromPixels(solid(100, {0, 255, 0, 255}), std::nullopt);
    EXPECT_EQ(lime.caption, 0xFF00FF00u);
}

}  // namespace
}  // namespace tessaro

namespace tessaro {
namespace {

TEST(BrandInProject, AnUnreadableKitDoesNotCostTheProject) {
    AppLog::init(AppDirs::support());
    // applied is a string here where the kit holds a bool. The stored value must come back whole,
    // palette and x included, so saving the project loses nothing that was in it.
    const Json stored = Json::parse(R"({"applied": "yes", "palette": ["#FF0000"], "x": 1})");
    Json doc = Json::parse(R"({"id": "prj_brand", "createdAt": "2025-01-01T00:00:00.000",
                               "updatedAt": "2025-01-01T00:00:00.000"})");
    doc["brand"] = stored;
    const ProjectPtr p = Project::fromJson(doc);
    EXPECT_FALSE(p->brand());
    EXPECT_EQ(p->toJson()["brand"], stored);
    // A kit set later replaces the stored value.
    const ProjectPtr withKit = p->copyWith({.brand = BrandSpec{}});
    EXPECT_EQ(withKit->toJson()["brand"], BrandSpec{}.toJson());

    // The log has not been shut down here, so the line has to be in the file already and not
    // waiting in a buffer.
    std::ifstream log(*AppLog::path());
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_NE(text.str().find("project prj_brand: brand kit unreadable ("), std::string::npos);
}

}  // namespace
}  // namespace tessaro
