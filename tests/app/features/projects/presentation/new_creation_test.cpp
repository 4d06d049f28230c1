/*
 * Checks the form behind the new-creation sheet and the pure helpers around it: frame sizes,
 * labels, saved presets, preview width and ink colour. Tests drive a NewCreationForm as the sheet
 * would, by setting fields or calling edit methods, then read the outcome from create(),
 * effectiveSize() or summary(). The form holds a quick mode (ratio plus short side) and a custom
 * mode (width and height texts), and setMode() chooses which one sets the size. Raw texts stay as
 * typed while the created values are corrected, so several tests compare the two.
 */
#include "features/projects/application/new_creation.h"

#include <gtest/gtest.h>

using namespace tessaro;

namespace {

using Size = std::pair<std::int64_t, std::int64_t>;

TEST(NewCreation, FrameSizesForEveryRatioAndShortSide) {
    struct Row { int rw, rh; std::int64_t s; Size want; };
    // The short side is given and the long side derived: 21:9 at 1080 gives 1080 * 21 / 9 = 2520.
    // The last row pins the order of rounding: 1081 * 16 / 9 is about 1921.8 and gives 1922, while
    // 1081 itself drops to 1080. Making the short side even first would give 1920 instead.
    const Row rows[] = {
        {9, 16, 1080, {1080, 1920}}, {16, 9, 720, {1280, 720}},   {1, 1, 1440, {1440, 1440}},
        {4, 5, 2160, {2160, 2700}},  {4, 3, 720, {960, 720}},     {21, 9, 1080, {2520, 1080}},
        {21, 9, 720, {1680, 720}},   {21, 9, 2160, {5040, 2160}}, {9, 16, 1081, {1080, 1922}},
    };
    for (const auto& r : rows) EXPECT_EQ(frameSize(r.rw, r.rh, r.s), r.want) << r.rw << ":" << r.rh << "@" << r.s;
}

TEST(NewCreation, LabelsForRatiosRatesAndShortSides) {
    EXPECT_EQ(ratioLabel(1920, 1080), "16:9");
    // 2048 / 858 is about 2.387, so a frame with no familiar whole-number ratio is labelled by its
    // quotient to two decimals.
    EXPECT_EQ(ratioLabel(2048, 858), "2.39:1");
    EXPECT_EQ(ratioLabel(2560, 1080), "2.37:1");
    EXPECT_EQ(ratioLabel(1080, 1350), "4:5");
    EXPECT_EQ(fpsLabel(30), "30");
    EXPECT_EQ(fpsLabel(23.976), "23.976");
    EXPECT_EQ(fpsLabel(29.97), "29.97");
    EXPECT_EQ(fpsLabel(12.5), "12.5");
    EXPECT_EQ(shortSideLabel(720), "720p");
    EXPECT_EQ(shortSideLabel(1440), "2K");
    EXPECT_EQ(shortSideLabel(2160), "4K");
}

TEST(NewCreation, CreateAtOnceGivesTheDefaults) {
    NewCreationForm f;
    const CreationSpec s = f.create("Untitled");
    EXPECT_EQ(s, (CreationSpec{.name = "Untitled", .width = 1080, .height = 1920, .resolution = 1080, .fps = 30,
                               .background = 0xFF000000, .transparent = false, .durationMs = 5000,
                               .colorSpace = "sdr", .templateId = "blank"}));
    // A name of spaces only counts as empty and falls back to the argument; other names are
    // trimmed.
    f.name = "   ";
    EXPECT_EQ(f.create("Untitled").name, "Untitled");
    f.name = "  Trip ";
    EXPECT_EQ(f.create("Untitled").name, "Trip");
    f.ratioIndex = 5;
    // Index 5 is 21:9. The resolution stays 1080 because it is the short side, not the width.
    EXPECT_EQ(f.create("U").width, 2520);
    EXPECT_EQ(f.create("U").resolution, 1080);
}

TEST(NewCreation, CustomSizesAreClampedMadeEvenAndDefaulted) {
    struct Row { QString w, h; Size want; };
    // Odd values go down to even (1921 to 1920) and the rest is held within 16 to 8192. Unreadable
    // texts become 1920 by 1080, although the quick size of a fresh form is the upright 1080 by
    // 1920.
    const Row rows[] = {{"1921", "1080", {1920, 1080}}, {"9000", "1080", {8192, 1080}}, {"10", "1080", {16, 1080}},
                        {"abc", "x", {1920, 1080}},     {"3000", "2000", {3000, 2000}}};
    for (const auto& r : rows) {
        NewCreationForm f;
        f.setMode(true);
        f.onWidthEdited(r.w);
        f.onHeightEdited(r.h);
        EXPECT_EQ(f.effectiveSize(), r.want) << r.w.toStdString();
    }
    NewCreationForm f;
    f.setMode(true);
    f.setSize(3000, 2000);
    // In custom mode the resolution is again the shorter side, whichever of width and height that
    // is.
    EXPECT_EQ(f.create("U").resolution, 2000);
    f.setSize(1080, 1920);
    EXPECT_EQ(f.create("U").resolution, 1080);
}

TEST(NewCreation, LockSwapAndModeSwitchFollowTheEditRules) {
    NewCreationForm f;
    f.ratioIndex = 1;  // 16:9 at 1080
    // Entering custom mode fills both texts from the current quick size, so the ratio must be
    // chosen before the switch.
    f.setMode(true);
    EXPECT_EQ(f.widthText, "1920");
    EXPECT_EQ(f.heightText, "1080");
    f.toggleLock();
    // With the lock on, the other side follows: 1280 * 9 / 16 = 720. The return value tells
    // whether the text was usable.
    EXPECT_TRUE(f.onWidthEdited("1280"));
    EXPECT_EQ(f.heightText, "720");
    // Not an integer above 0: nothing else changes.
    EXPECT_FALSE(f.onWidthEdited("0"));
    EXPECT_FALSE(f.onWidthEdited("a"));
    EXPECT_EQ(f.heightText, "720");
    EXPECT_TRUE(f.onHeightEdited("1080"));
    EXPECT_EQ(f.widthText, "1920");

    f.swap();
    EXPECT_EQ(f.effectiveSize(), (Size{1080, 1920}));
    // The locked ratio is width over height, so the swap must invert it too: 1080 / 1920 = 0.5625.
    // Left at 16:9, the next edit would turn the frame back.
    EXPECT_DOUBLE_EQ(f.lockedRatio, 0.5625);
    // Switching back to quick keeps the custom texts and shows the quick size.
    f.setMode(false);
    EXPECT_EQ(f.effectiveSize(), (Size{1920, 1080}));
    EXPECT_EQ(f.widthText, "1080");
}

TEST(NewCreation, CustomRateTextsAndTheSummary) {
    struct Row { QString text; double created; QString shown; };
    // A decimal comma is read as a point, and an empty text means 30. The created rate is held
    // within 1 to 240, yet the summary keeps showing the typed 0 or 500.
    const Row rows[] = {{"29,97", 29.97, "29.97"}, {"0", 1, "0"}, {"500", 240, "500"}, {"", 30, "30"}};
    for (const auto& r : rows) {
        NewCreationForm f;
        f.customFps = true;
        f.customFpsText = r.text;
        EXPECT_DOUBLE_EQ(f.create("U").fps, r.created) << r.text.toStdString();
        EXPECT_EQ(f.summary("Frame rate"), "1080 × 1920 px · " + r.shown + " frame rate · 5 s");
    }
    NewCreationForm f;
    f.customFps = true;
    // Picking a listed rate leaves custom mode, otherwise the old custom text would still decide
    // the rate.
    f.chooseFps(59.94);
    EXPECT_FALSE(f.customFps);
    EXPECT_DOUBLE_EQ(f.create("U").fps, 59.94);
}

TEST(NewCreation, SwatchesTurnTransparencyOff) {
    NewCreationForm f;
    f.toggleTransparent();
    EXPECT_TRUE(f.create("U").transparent);
    f.chooseSwatch(0xFF2747FF);
    EXPECT_FALSE(f.transparent);
    EXPECT_EQ(f.create("U").background, 0xFF2747FFu);
}

TEST(NewCreationPresets, BuiltInTableAndGroups) {
    ASSERT_EQ(builtInPresets().size(), 29u);
    EXPECT_EQ(builtInPresets().front().name, "Reels · TikTok · Shorts");
    EXPECT_EQ(builtInPresets().back().name, "Android QHD+");
    NewCreationForm f;
    EXPECT_EQ(f.shownPresets().size(), 10u);
    // LinkedIn's odd height is applied as listed, so the tile is not highlighted afterwards.
    const SizePreset linkedIn = f.shownPresets()[6];
    f.setMode(true);
    f.setSize(linkedIn.width, linkedIn.height);
    EXPECT_EQ(f.heightText, "627");
    EXPECT_EQ(f.effectiveSize(), (Size{1200, 626}));
    EXPECT_FALSE(f.presetHighlighted(linkedIn));
}

TEST(NewCreationPresets, SavingRemovingAndStoring) {
    NewCreationForm f;
    EXPECT_FALSE(f.savePreset("  ", 1080, 1080));
    EXPECT_EQ(f.shownGroup(), "social");
    ASSERT_TRUE(f.savePreset("Promo", 1080, 1080));
    EXPECT_EQ(storeSavedPresets(f.saved), R"([{"n":"Promo","w":1080,"h":1080}])");
    EXPECT_EQ(f.shownGroup(), "mine");
    EXPECT_EQ(presetGroups(true).back(), "mine");
    f.savePreset("Other", 640, 480);
    // The name is trimmed before it is compared, so this replaces the first Promo. The new entry
    // goes to the end rather than taking the old position.
    f.savePreset(" Promo ", 720, 720);
    EXPECT_EQ(storeSavedPresets(f.saved), R"([{"n":"Other","w":640,"h":480},{"n":"Promo","w":720,"h":720}])");
    f.removeSaved("Other");
    f.removeSaved("Promo");
    // Without saved presets "mine" is no longer offered and social is shown.
    EXPECT_EQ(f.shownGroup(), "social");
    EXPECT_EQ(f.shownPresets().front().name, "Reels · TikTok · Shorts");
}

TEST(NewCreationPresets, LoadingTheStoredList) {
    // A numeric name becomes text, a fractional width is cut to 800, and an entry that is not an
    // object is skipped without losing its neighbour.
    auto loaded = parseSavedPresets(R"([{"n":7,"w":800.9,"h":600},"plain"])");
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->size(), 1u);
    EXPECT_EQ((*loaded)[0].name, "7");
    EXPECT_EQ((*loaded)[0].width, 800);
    EXPECT_EQ((*loaded)[0].height, 600);
    // A width stored as text rejects the whole list, the good second entry included. No result
    // therefore differs from an empty list.
    EXPECT_FALSE(parseSavedPresets(R"([{"n":"a","w":"800","h":600},{"n":"b","w":8,"h":8}])"));
    EXPECT_FALSE(parseSavedPresets("{"));
    EXPECT_FALSE(parseSavedPresets(R"({"n":"a"})"));
    // Sizes the sheet cannot make are skipped, not truncated into nonsense.
    loaded = parseSavedPresets(R"([{"n":"huge","w":1e300,"h":600},{"n":"flat","w":800,"h":0},{"n":"ok","w":8192,"h":1}])");
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->size(), 1u);
    EXPECT_EQ((*loaded)[0].name, "ok");
}

TEST(NewCreationPreview, BoxWidthAndInk) {
    // The box is 120 high, so its width is 120 * 1080 / 1920 = 67.5, held within 60 to 260. For
    // 2520 by 1080 the sum gives 280 and is cut to 260; 16 by 8192 gives under 1 and is raised to
    // 60.
    EXPECT_DOUBLE_EQ(previewBoxWidth(1080, 1920), 67.5);
    EXPECT_NEAR(previewBoxWidth(1920, 1080), 213.33, 0.01);
    EXPECT_DOUBLE_EQ(previewBoxWidth(2520, 1080), 260);
    EXPECT_DOUBLE_EQ(previewBoxWidth(16, 8192), 60);
    for (Argb light : {0xFFFFFFFFu, 0xFFF4EFE6u}) EXPECT_EQ(templateInk(light), 0xFF111111u);
    for (Argb dark : {0xFF000000u, 0xFF14151Au, 0xFFFF6B1Au, 0xFF2747FFu}) EXPECT_EQ(templateInk(dark), 0xFFFFFFFFu);
}

}  // namespace
