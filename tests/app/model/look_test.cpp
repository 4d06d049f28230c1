/*
 * Covers the visual settings of a layer: colours, contrast, the look with its shadow, outline,
 * crop and adjustments, and the mask. Reading limits look values and forgives some wrong types,
 * while writing leaves out defaults and rounds. Settings that amount to nothing are written as
 * null, so a caller can drop the whole key. Values set in code through copyWith skip the limits
 * that apply on reading.
 */
#include "model/look.h"

#include <gtest/gtest.h>

namespace look_test {

using namespace tessaro;

namespace {

Json J(const char* s) { return Json::parse(s); }

TEST(HexColor, ParsesTheTextAndIntegerForms) {
    // Three digits are doubled, so #abc becomes AABBCC, and without an alpha part the colour is
    // opaque. Eight digits start with the alpha. Surrounding spaces and a missing # are accepted,
    // while four digits or a G are not. Integers keep their low 32 bits: -1 gives FFFFFFFF, and
    // 1FF000000 loses its leading 1.
    const std::pair<Json, std::optional<Argb>> cases[] = {
        {J(R"("#abc")"), 0xFFAABBCC},
        {J(R"("  #12345678 ")"), 0x12345678},
        {J(R"("123456")"), 0xFF123456},
        {J(R"("#AbCdEf")"), 0xFFABCDEF},
        {J(R"("#1234")"), std::nullopt},
        {J(R"("#12345G78")"), std::nullopt},
        {J(R"("")"), std::nullopt},
        {J("true"), std::nullopt},
        {J("2.5"), std::nullopt},
        {Json(0x80FF0000u), 0x80FF0000u},
        {Json(-1), 0xFFFFFFFFu},
        {Json(0x1FF000000ll), 0xFF000000u},
    };
    for (const auto& [in, want] : cases) {
        EXPECT_EQ(parseHexColor(in), want) << in.dump();
    }
}

TEST(HexColor, WritesSixDigitsWhenOpaqueElseEight) {
    EXPECT_EQ(hexColor(0xFF0A0B0C), "#0A0B0C");
    EXPECT_EQ(hexColor(0x800A0B0C), "#800A0B0C");
    // Fully transparent black needs the eight digits; "#000000" would read back as opaque.
    EXPECT_EQ(hexColor(0x00000000), "#00000000");
    for (Argb c : {0xFF0A0B0Cu, 0x12345678u, 0u}) EXPECT_EQ(parseHexColor(hexColor(c)), c);
}

TEST(Contrast, WcagRatio) {
    // White has luminance 1 and black 0, so the ratio is (1 + 0.05) / (0 + 0.05) = 21. Swapping
    // the arguments must not change it.
    EXPECT_NEAR(contrastRatio(0xFF000000, 0xFFFFFFFF), 21.0, 1e-9);
    EXPECT_NEAR(contrastRatio(0xFFFFFFFF, 0xFF000000), 21.0, 1e-9);
    EXPECT_DOUBLE_EQ(contrastRatio(0xFF336699, 0xFF336699), 1.0);
    // alpha is ignored
    EXPECT_DOUBLE_EQ(relativeLuminance(0x00FFFFFF), 1.0);
    // mid grey 0x77 against white is the classic 4.48:1
    EXPECT_NEAR(contrastRatio(0xFF777777, 0xFFFFFFFF), 4.48, 0.01);
}

TEST(LayerLookJson, ReadsWithClampsAndTolerance) {
    // Both values exceed their limits and are cut, blur to 200 and radius to 0.5; a crop side
    // stops at 0.45.
    LayerLook l = LayerLook::fromJson(J(R"({"blur": 500, "radius": 0.9})"));
    EXPECT_EQ(l.blur, 200);
    EXPECT_EQ(l.radius, 0.5);
    EXPECT_EQ(LayerLook::fromJson(J(R"({"blur": -3})")).blur, 0);
    l = LayerLook::fromJson(J(R"({"crop": {"l": 0.6}})"));
    EXPECT_EQ(l.crop, (LookCrop{0.45, 0, 0, 0}));
    // tolerant members and the look itself
    l = LayerLook::fromJson(J(R"({"shadow": 3, "outline": "x", "crop": [], "adjust": 7,
                                  "flipX": 1, "flipY": "true"})"));
    // Wrongly typed members count as absent, and 1 or "true" is not taken for a boolean.
    EXPECT_TRUE(l.isEmpty());
    EXPECT_TRUE(LayerLook::fromJson(J("[1,2]")).isEmpty());
    // strict number keys inside the look and its members
    for (const char* bad : {R"({"blur": "3"})", R"({"shadow": {"dx": "1"}})",
                            R"({"outline": {"width": true}})", R"({"crop": {"l": "0.1"}})",
                            R"({"adjust": {"hue": "5"}})"}) {
        EXPECT_THROW(LayerLook::fromJson(J(bad)), FormatError) << bad;
    }
    // an unreadable colour falls back to the record's default
    EXPECT_EQ(LookShadow::fromJson(J(R"({"color": "nope"})")).color, 0x99000000u);
}

TEST(LayerLookJson, WritesOnlyWhatDiffersInTableOrder) {
    EXPECT_TRUE(LayerLook{}.toJson().is_null());
    // A negative crop cuts nothing away, so the look still counts as empty.
    EXPECT_TRUE(LayerLook{}.copyWith({.crop = LookCrop{-0.1, 0, 0, 0}}).toJson().is_null());
    EXPECT_EQ(LayerLook{}.copyWith({.blur = 3.14159}).toJson().dump(), R"({"blur":3.1416})");
    EXPECT_EQ(LayerLook{}.copyWith({.flipX = true}).toJson().dump(), R"({"flipX":true})");

    // blur set through copyWith is not clamped; a shadow cleared in the same call stays cleared
    const LayerLook l = LayerLook{}.copyWith({.blur = 300, .shadow = LookShadow{}, .clearShadow = true,
                                              .outline = LookOutline{}, .radius = 0.25,
                                              .flipY = true, .crop = LookCrop{0, 0.123456, 0, 0},
                                              .adjust = ColorAdjust{}.withValue("exposure", 0.123456)});
    // The keys come in a fixed order, whatever was set, and 0.123456 is rounded to 0.1235 in the
    // crop and in the adjustment.
    EXPECT_EQ(l.toJson().dump(),
              R"({"blur":300.0,"outline":{"color":"#FFFFFF","width":6.0},"radius":0.25,)"
              R"("flipY":true,"crop":{"l":0.0,"t":0.1235,"r":0.0,"b":0.0},)"
              R"("adjust":{"exposure":0.1235}})");
    // reading it back clamps the blur and keeps everything else
    EXPECT_EQ(LayerLook::fromJson(l.toJson()).toJson(), l.copyWith({.blur = 200}).toJson());
}

TEST(LayerLookJson, ShadowAndOutlineDefaultsRoundTrip) {
    const LookShadow s = LookShadow::fromJson(J("{}"));
    EXPECT_EQ(s, (LookShadow{0x99000000, 18, 0, 8}));
    // The shadow colour is half transparent and needs eight digits, while the opaque outline below
    // gets by with six.
    EXPECT_EQ(s.toJson().dump(), R"({"color":"#99000000","blur":18.0,"dx":0.0,"dy":8.0})");
    EXPECT_EQ(LookOutline::fromJson(J("{}")).toJson().dump(), R"({"color":"#FFFFFF","width":6.0})");
}

TEST(ColorAdjustTest, ChannelsByName) {
    // An unknown channel name is ignored on setting and reads as 0, so a typo raises no error.
    const ColorAdjust a = ColorAdjust{}.withValue("hue", 30).withValue("bogus", 5);
    EXPECT_EQ(a["hue"], 30);
    EXPECT_EQ(a["bogus"], 0);
    EXPECT_EQ(a.toJson().dump(), R"({"hue":30.0})");
    EXPECT_TRUE(ColorAdjust{}.toJson().is_null());
    // A channel set to 0 is the same as none, which keeps the look empty.
    EXPECT_TRUE(LayerLook::fromJson(J(R"({"adjust": {"hue": 0}})")).isEmpty());
}

TEST(LookCropTest, RemainingRectangle) {
    // The fractions are left, top, right, bottom, measured from their own edges: right is 100 -
    // 0.3 * 100 = 70 and bottom is 50 - 0.4 * 50 = 30.
    const CropRect r = LookCrop{0.1, 0.2, 0.3, 0.4}.of(100, 50);
    EXPECT_DOUBLE_EQ(r.left, 10);
    EXPECT_DOUBLE_EQ(r.top, 10);
    EXPECT_DOUBLE_EQ(r.right, 70);
    EXPECT_DOUBLE_EQ(r.bottom, 30);
}

TEST(LayerMaskJson, ReadAndWrite) {
    const LayerMask m = LayerMask::fromJson(J(R"({"shape": "ellipse"})"));
    EXPECT_EQ(m, (LayerMask{"ellipse", 0, false, 0.2}));
    EXPECT_EQ(m.toJson().dump(), R"({"shape":"ellipse","feather":0.0,"invert":false,"radius":0.2})");
    EXPECT_FALSE(LayerMask::fromJson(nullptr).on());
    // Without a shape the mask is off, and its other values are not written at all.
    EXPECT_TRUE(LayerMask{}.copyWith({.feather = 5, .invert = true}).toJson().is_null());
    // The mask is stricter than the look: a number for "invert" throws, whereas one for "flipX" is
    // ignored.
    for (const char* bad : {R"({"shape": 1})", R"({"invert": 1})", R"({"feather": "2"})"}) {
        EXPECT_THROW(LayerMask::fromJson(J(bad)), FormatError) << bad;
    }
    // values are kept unclamped
    EXPECT_EQ(LayerMask::fromJson(J(R"({"shape": "rounded", "radius": 3})")).radius, 3);
}

}  // namespace

}  // namespace look_test
