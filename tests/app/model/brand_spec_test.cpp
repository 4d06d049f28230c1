/*
 * Checks that a brand spec survives reading, writing and copying. JSON goes in through fromJson
 * and comes out of toJson in a normal form for colours and numbers, so a second pass must change
 * nothing; copyWith must leave the fields it isn't given as they were.
 */
#include "model/brand_spec.h"

#include <gtest/gtest.h>

namespace brand_spec_test {

using namespace tessaro;

namespace {

Json J(const char* s) { return Json::parse(s); }

TEST(BrandSpecJson, ReadAndWrite) {
    EXPECT_FALSE(BrandSpec::fromJson(nullptr));
    EXPECT_FALSE(BrandSpec::fromJson(J("{}")));
    EXPECT_FALSE(BrandSpec::fromJson(J("[1]")));

    // Unreadable colours are tolerated: "nope" drops out of the palette and "ugh" leaves the
    // caption white, while the number 4278190335 is read as 0xFF0000FF. The unknown keys zz and yy
    // are kept and written ahead of the known ones.
    const auto b = BrandSpec::fromJson(J(R"({"zz":{"k":1},"applied":true,"palette":["#abc","nope",4278190335],
        "text":"#000","caption":"ugh","contrast":4.567,"font":"Inter","fontAlternatives":["Sora"],"logoPath":"/l.png","yy":2})"));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->palette, (std::vector<Argb>{0xFFAABBCC, 0xFF0000FF}));
    EXPECT_EQ(b->caption, 0xFFFFFFFFu);
    EXPECT_EQ(b->toJson().dump(),
              R"({"zz":{"k":1},"yy":2,"logoPath":"/l.png","palette":["#AABBCC","#0000FF"],"text":"#000000",)"
              R"("textBg":"#000000","stroke":"#000000","shadow":"#000000","accent":"#FFFFFF","caption":"#FFFFFF",)"
              R"("contrast":4.57,"font":"Inter","fontAlternatives":["Sora"],"applied":true})");
    EXPECT_EQ(BrandSpec::fromJson(b->toJson())->toJson(), b->toJson());

    // A value of the wrong JSON type throws, unlike a colour string that can't be read.
    for (const char* bad : {R"({"font":3})", R"({"contrast":"21"})", R"({"applied":"yes"})",
                            R"({"palette":"#fff"})", R"({"fontAlternatives":["a",1]})", R"({"logo":1})"}) {
        EXPECT_THROW(BrandSpec::fromJson(J(bad)), FormatError) << bad;
    }
}

TEST(BrandSpecModel, CopyWithKeepsTheRest) {
    const BrandSpec b = *BrandSpec::fromJson(J(R"({"logo":"x","palette":["#123456"],"q":1})"));
    const BrandSpec c = b.copyWith({.logoPath = "/new.png", .applied = true});
    EXPECT_EQ(c.logoPath, "/new.png");
    EXPECT_TRUE(c.applied);
    EXPECT_EQ(c.palette, b.palette);
    EXPECT_EQ(c.extra, b.extra);
    EXPECT_FALSE(c.isEmpty());
    EXPECT_TRUE(BrandSpec{}.isEmpty());
}

}  // namespace

}  // namespace brand_spec_test
