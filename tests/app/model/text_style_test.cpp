/*
 * Checks how a text style and its shadow, stroke and background parts go to JSON and back, and
 * which bad input is repaired or refused. Most tests read a small JSON text and compare one field,
 * or write a style and compare the exact output, so key order and number notation count as part of
 * the format. The rest covers copyWith, which yields a changed copy, and fillGradient, which
 * settles which of two gradient notations applies.
 */
#include <gtest/gtest.h>

#include "model/json.h"
#include "model/text_style.h"

namespace text_style_test {

using namespace tessaro;

namespace {

// The texts passed in are well-formed JSON, so a FormatError in these tests comes from the style
// reader and not from the parser.
TextStyleSpec read(const char* json) { return TextStyleSpec::fromJson(Json::parse(json)); }

}  // namespace

TEST(TextStyleJson, DefaultStyleWritesTheAlwaysKeys) {
    // A colour is written as "#RRGGBB" when opaque and with its alpha in front otherwise, as in
    // "#CC000000". A shadow that is off writes plain integer zeros, while the stroke width stays
    // 0.0.
    const std::string expected =
        R"({"font":"Poppins","weight":800,"size":96.0,"color":"#FFFFFF","highlight":"#FFD60A",)"
        R"("bg":{"kind":"none","color":"#CC000000","color2":"#555555","radius":22.0,"pad":26.0},)"
        R"("stroke":{"color":"#000000","width":0.0},)"
        R"("shadow":{"color":"#99000000","blur":0,"dx":0,"dy":0,"off":true},)"
        R"("align":"center","lineHeight":1.1,"uppercase":false})";
    EXPECT_EQ(TextStyleSpec{}.toJson().dump(), expected);
    EXPECT_EQ(read("{}").toJson().dump(), expected);
    EXPECT_EQ(TextStyleSpec::fromJson(Json()).toJson().dump(), expected);
}

TEST(TextStyleJson, FullStyleRoundTripsByteExactly) {
    // With an explicit gradient the file also carries fill2 and gradAngle, repeated from its last
    // stop and its angle. Keywords may mix plain strings and objects, and each comes back in the
    // form it had.
    const char* fixture =
        R"({"font":"Anton","weight":400,"size":140.5,"color":"#80FFFFFF","highlight":"#00E5FF",)"
        R"("bg":{"kind":"gradient","color":"#FF2D55","color2":"#FF9F0A","radius":26.0,"pad":30.0},)"
        R"("stroke":{"color":"#000000","width":3.0,"pos":"center","grad":{"k":"linear","a":0.0,"s":[[0.0,"#FFFFFF"],[1.0,"#000000"]]}},)"
        R"("shadow":{"color":"#80000000","blur":18.0,"dx":0.0,"dy":6.0},)"
        R"("align":"left","lineHeight":1.0,"letterSpacing":2.0,"uppercase":true,"italic":true,)"
        R"("keywords":["wow",{"t":"big","scale":1.25,"anim":"pop"}],)"
        R"("fill2":"#0000FF","gradAngle":90.0,)"
        R"("grad":{"k":"linear","a":90.0,"s":[[0.0,"#000000"],[0.5,"#FF0000"],[1.0,"#0000FF"]]},"maxWidth":0.6})";
    const TextStyleSpec s = read(fixture);
    EXPECT_EQ(s.toJson().dump(), fixture);
    ASSERT_TRUE(s.gradient);
    // The explicit gradient takes precedence over the fill2 pair.
    EXPECT_EQ(*s.fillGradient(), *s.gradient);
    EXPECT_EQ(s.fill2, 0xFF0000FFu);
}

// Three kinds of leniency meet here. An unusable align, colour text or keyword list falls back to
// its default, maxWidth is clamped to 0.1..1, and weight is rounded but not limited, so 1200
// stays. A numeric colour is taken as the raw ARGB value, and a gradient with a single stop is
// dropped.
TEST(TextStyleJson, FieldReadingRules) {
    for (const char* align : {R"({"align":"LEFT"})", R"({"align":"justify"})", R"({"align":3})"}) {
        EXPECT_EQ(read(align).align, TextAlign::center) << align;
    }
    EXPECT_EQ(read(R"({"align":"right"})").align, TextAlign::right);
    EXPECT_EQ(read(R"({"weight":650.5})").weight, 651);
    EXPECT_EQ(read(R"({"weight":650.4})").weight, 650);
    EXPECT_EQ(read(R"({"weight":1200})").weight, 1200);
    EXPECT_EQ(read(R"({"maxWidth":5})").maxWidth, 1.0);
    EXPECT_EQ(read(R"({"maxWidth":0})").maxWidth, 0.1);
    EXPECT_EQ(read(R"({"color":"bogus","highlight":12})").color, 0xFFFFFFFFu);
    EXPECT_EQ(read(R"({"highlight":12})").highlight, 12u);
    EXPECT_TRUE(read(R"({"keywords":"wow"})").keywords.empty());
    EXPECT_FALSE(read(R"({"grad":{"s":[[0,"#FFF"]]}})").gradient);

    // Outside those lenient fields a wrong type is refused, also inside the nested parts. A stop
    // list that is no list throws, although one that is merely too short does not.
    for (const char* bad : {R"({"font":12})", R"({"size":"96"})", R"({"weight":true})", R"({"uppercase":1})",
                            R"({"bg":[]})", R"({"stroke":"x"})", R"({"shadow":1})", R"({"bg":{"pad":"1"}})",
                            R"({"stroke":{"width":"2"}})", R"({"shadow":{"dx":"2"}})", R"({"maxWidth":"1"})",
                            R"({"keywords":[{"t":1}]})", R"({"grad":{"s":{}}})"}) {
        EXPECT_THROW(read(bad), FormatError) << bad;
    }
}

TEST(TextStyleFill, LegacyTwoColourAndExplicitGradient) {
    // The older notation: the text colour is the first stop, fill2 the second and gradAngle the
    // direction. No "grad" key is written, since that one stands for an explicit gradient.
    TextStyleSpec s = TextStyleSpec{}.copyWith({.fill2 = 0xFFFF0000u, .gradAngle = 45});
    const Json j = s.toJson();
    EXPECT_EQ(j["fill2"], "#FF0000");
    EXPECT_EQ(j["gradAngle"], 45.0);
    EXPECT_FALSE(j.contains("grad"));
    const auto fg = s.fillGradient();
    ASSERT_TRUE(fg);
    EXPECT_EQ(*fg, GradientSpec::two(0xFFFFFFFF, 0xFFFF0000, 45));

    GradientSpec g;
    // The stops are deliberately out of order. Taking fill2 from the last list entry would give
    // red; the stop at position 1.0 is blue.
    g.stops = {{1.0, 0xFF0000FF}, {0.0, 0xFF000000}, {0.5, 0xFFFF0000}};
    g.angle = 30;
    s = TextStyleSpec{}.copyWith({.gradient = g});
    EXPECT_EQ(s.toJson()["fill2"], "#0000FF");  // the highest-position stop
    EXPECT_EQ(s.toJson()["gradAngle"], 30.0);
    const TextStyleSpec back = TextStyleSpec::fromJson(s.toJson());
    EXPECT_EQ(*back.gradient, g);
    EXPECT_EQ(*back.fillGradient(), g);

    // Clearing beats the gradient given in the same call and removes fill2 as well. If fill2
    // stayed, fillGradient would still build a two-colour gradient from it.
    const TextStyleSpec cleared = back.copyWith({.gradient = g, .clearGradient = true});
    EXPECT_FALSE(cleared.gradient);
    EXPECT_FALSE(cleared.fill2);
    EXPECT_FALSE(cleared.fillGradient());
    // copyWith does not clamp.
    EXPECT_EQ(TextStyleSpec{}.copyWith({.maxWidth = 2}).maxWidth, 2);
    // 0.88 is the default width, and defaults are not written.
    EXPECT_EQ(TextStyleSpec{}.copyWith({.maxWidth = 0.88}).toJson().contains("maxWidth"), false);
}

TEST(TextStyleParts, ShadowStrokeAndBackground) {
    // A disabled shadow forgets its blur and offsets.
    const TextShadow off = TextShadow{}.copyWith({.blur = 12});
    EXPECT_EQ(off.toJson().dump(), R"({"color":"#99000000","blur":0,"dx":0,"dy":0,"off":true})");
    EXPECT_EQ(TextShadow::fromJson(off.toJson()).blur, 0);
    EXPECT_FALSE(TextShadow::fromJson(off.toJson()).enabled);
    // Without an "off" flag a shadow counts as enabled if it would show: a positive blur or an
    // offset in either direction. A negative blur does not count, and "off" works only as a real
    // true, so "yes" is ignored.
    EXPECT_TRUE(TextShadow::fromJson(Json::parse(R"({"blur":3})")).enabled);
    EXPECT_TRUE(TextShadow::fromJson(Json::parse(R"({"dy":-4})")).enabled);
    EXPECT_FALSE(TextShadow::fromJson(Json::parse(R"({"blur":-3})")).enabled);
    EXPECT_FALSE(TextShadow::fromJson(Json::parse(R"({"blur":3,"off":true})")).enabled);
    EXPECT_TRUE(TextShadow::fromJson(Json::parse(R"({"blur":3,"off":"yes"})")).enabled);
    // Enabled with nothing to draw reads back disabled.
    const TextShadow empty = TextShadow{}.copyWith({.enabled = true});
    EXPECT_FALSE(TextShadow::fromJson(empty.toJson()).enabled);

    const TextStroke centre = TextStroke{}.copyWith({.position = "center"});
    // The position appears in the JSON only when it differs from "outside", which is also the
    // fallback for an unknown or non-text value.
    EXPECT_EQ(centre.toJson().dump(), R"({"color":"#000000","width":0.0,"pos":"center"})");
    EXPECT_EQ(TextStroke::fromJson(Json::parse(R"({"pos":"middle"})")).position, "outside");
    EXPECT_EQ(TextStroke::fromJson(Json::parse(R"({"pos":3})")).position, "outside");
    EXPECT_TRUE(TextStrokePos::valid(Json("inside")));
    EXPECT_FALSE(TextStrokePos::valid(Json("Inside")));
    EXPECT_FALSE(TextStrokePos::valid(Json(1)));

    // The stroke's opacity is the alpha of its colour, here 128 / 255. With a gradient it is the
    // highest alpha among the stops: 0x66 wins over 0x33 and gives 0.4.
    EXPECT_DOUBLE_EQ(TextStroke{}.copyWith({.color = 0x80000000u}).opacity(), 128 / 255.0);
    GradientSpec g;
    g.stops = {{0, 0x33FFFFFF}, {1, 0x66000000}};
    const TextStroke graded = TextStroke{}.copyWith({.gradient = g});
    EXPECT_DOUBLE_EQ(graded.opacity(), 0x66 / 255.0);
    EXPECT_FALSE(graded.copyWith({.clearGradient = true}).gradient);

    // An unknown kind becomes none, but the other fields are still read and kept.
    const TextBg box = TextBg::fromJson(Json::parse(R"({"kind":"box","color":"#112233","radius":5,"pad":7})"));
    EXPECT_EQ(box.kind, TextBgKind::none);
    EXPECT_EQ(box.color, 0xFF112233u);
    EXPECT_EQ(box.radius, 5);
    EXPECT_EQ(box.pad, 7);
    EXPECT_EQ(box.toJson().dump(), R"({"kind":"none","color":"#112233","color2":"#555555","radius":5.0,"pad":7.0})");
}

TEST(TextStyleRecord, KeywordEntriesAreShared) {
    const TextStyleSpec s = read(R"({"keywords":["a","b"]})");
    const TextStyleSpec copy = s.copyWith({.size = 10});
    ASSERT_EQ(copy.keywords.size(), 2u);
    // The pointers are compared, not the texts. A copy refers to the same entries, so changing an
    // entry in place would show in both styles.
    EXPECT_EQ(copy.keywords[0].get(), s.keywords[0].get());
}

}  // namespace text_style_test
