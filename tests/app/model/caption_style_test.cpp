/*
 * Exercises the caption style catalog and the steps that derive a new style from a shared one.
 * Styles are reached by id as shared immutable nodes, so several checks compare pointers to show
 * that nothing was copied when nothing changed. From such a node, plain copies, user overrides,
 * caption settings and a brand each build a changed style. The last test feeds styles into the
 * keyword flags of a caption line. The catalog look-up is set through a static function and
 * outlives a single call, so the test that installs it also removes it.
 */
#include "model/caption_style.h"
#include "model/caption_settings.h"

#include <gtest/gtest.h>

#include <set>

namespace caption_style_test {

using namespace tessaro;

namespace {

TEST(CaptionStyles, BuiltInTableAndLookUp) {
    const auto& all = CaptionStyle::builtIns();
    // Stops the test on a wrong size, because front() and back() below need a table that is not
    // empty.
    ASSERT_EQ(all.size(), 29u);
    std::set<std::string> ids;
    for (const auto& s : all) ids.insert(s->id);
    // A set drops duplicates, so 29 entries here as well means that no two built-in styles share
    // an id.
    EXPECT_EQ(ids.size(), 29u);
    EXPECT_EQ(all.front()->id, "clean");
    EXPECT_EQ(all.back()->id, "storyBox");

    // An unknown id gives the "pop" style and not null, which is why the results can be
    // dereferenced without a check.
    EXPECT_EQ(CaptionStyle::byId("unknown")->id, "pop");
    EXPECT_EQ(CaptionStyle::byId("box"), CaptionStyle::byId("box"));  // one shared node
    const auto box = CaptionStyle::byId("box");
    EXPECT_EQ(box->highlightBackground, 0xFFFFFFFFu);
    EXPECT_EQ(box->animation, CaptionAnimation::bounce);

    const auto beast = CaptionStyle::byId("beast");
    EXPECT_EQ(beast->family(), "Bangers");
    EXPECT_EQ(beast->letterSpacing, 1);
    EXPECT_EQ(beast->shadowOffset, (CaptionOffset{0, 3}));
    EXPECT_EQ(beast->keywordColor, 0xFFFF3B30u);
    EXPECT_TRUE(beast->autoKeywords);
    const auto sunset = CaptionStyle::byId("sunset");
    EXPECT_EQ(sunset->gradient, (std::vector<Argb>{0xFFFFD86F, 0xFFFC6262, 0xFFB24592}));
    EXPECT_EQ(CaptionStyle::byId("bubble")->background, 0xF2FFFFFFu);
    EXPECT_EQ(CaptionStyle::byId("bubble")->backgroundRadius, 14);
    EXPECT_EQ(CaptionStyle::byId("clean")->family(), "Poppins");

    // An installed catalog look-up answers ids the table lacks.
    auto custom = std::make_shared<const CaptionStyle>(box->copyWith({.textColor = 0xFF123456}));
    // The lambda holds a reference to the local custom, so it must be uninstalled before this test
    // returns. It answers null for other ids, and byId then goes on to its "pop" fallback.
    CaptionStyle::setCatalogLookup([&](std::string_view id) { return id == "cat1" ? custom : nullptr; });
    EXPECT_EQ(CaptionStyle::byId("cat1"), custom);
    EXPECT_EQ(CaptionStyle::byId("cat2")->id, "pop");
    // Ids from the built-in table still give the same node while a look-up is installed.
    EXPECT_EQ(CaptionStyle::byId("box"), box);
    // An empty function removes the look-up. Without this, later calls to byId in the same process
    // could reach a lambda whose captured variable is gone.
    CaptionStyle::setCatalogLookup({});
    EXPECT_EQ(CaptionStyle::byId("cat1")->id, "pop");
}

TEST(CaptionStyles, CopyWithClearsWin) {
    const auto bubble = CaptionStyle::byId("bubble");
    // Each clear flag is paired with a new value for the same field, so the result shows which one
    // wins. Optional fields need the flag because leaving a value out of the patch means "keep".
    const CaptionStyle c = bubble->copyWith({.highlightBackground = 0xFF000000, .clearHighlightBackground = true,
                                             .background = 0xFF00FF00, .clearBackground = true});
    EXPECT_FALSE(c.highlightBackground);
    EXPECT_FALSE(c.background);
    EXPECT_EQ(c.name, bubble->name);
}

TEST(CaptionStyles, OverridesAndEffectiveStyle) {
    const auto pop = CaptionStyle::byId("pop");
    // With no override set, the very same node comes back, so callers can compare pointers to see
    // that nothing changed.
    EXPECT_EQ(CaptionStyle::withOverrides(pop, {}), pop);
    const auto o = CaptionStyle::withOverrides(pop, {.highlight = 0xFFFF0000, .strokeWidth = 1.5});
    EXPECT_EQ(o->highlightColor, 0xFFFF0000u);
    // The highlight override also replaces the keyword colour, although only .highlight was given.
    EXPECT_EQ(o->keywordColor, 0xFFFF0000u);
    EXPECT_EQ(o->strokeWidth, 1.5);
    EXPECT_EQ(o->textColor, pop->textColor);

    const CaptionSettings bubble = CaptionSettings{}.copyWith({.styleId = "bubble"});
    EXPECT_EQ(bubble.effectiveStyle(std::nullopt), CaptionStyle::byId("bubble"));
    // Colours carry alpha in the top byte. A background override with alpha 0x00 removes the
    // bubble's background altogether, while alpha 0x01 in the next check is kept as a real colour.
    EXPECT_FALSE(bubble.copyWith({.background = 0x00FFFFFF}).effectiveStyle(std::nullopt)->background);
    EXPECT_EQ(bubble.copyWith({.background = 0x01FFFFFF}).effectiveStyle(std::nullopt)->background, 0x01FFFFFFu);
    EXPECT_EQ(bubble.copyWith({.animation = CaptionAnimation::none}).effectiveStyle(std::nullopt)->animation,
              CaptionAnimation::none);
}

TEST(CaptionStyles, Brand) {
    // Every brand colour is different, so each expectation below shows exactly which brand field
    // ended up in which style field.
    BrandSpec brand{.text = 0xFF111111, .textBg = 0xFF222222, .stroke = 0xFF333333, .accent = 0xFF444444,
                    .caption = 0xFF555555, .applied = true};
    const auto karaoke = CaptionStyle::withBrand(CaptionStyle::byId("karaoke"), brand);
    // For karaoke the caption colour 0xFF555555 serves twice: with alpha lowered to 0x99 as the
    // text colour, and at full alpha as the highlight. The accent colour is not used for the
    // highlight here.
    EXPECT_EQ(karaoke->textColor, 0x99555555u);
    EXPECT_EQ(karaoke->highlightColor, 0xFF555555u);
    EXPECT_EQ(karaoke->strokeColor, 0xFF333333u);
    const auto box = CaptionStyle::withBrand(CaptionStyle::byId("box"), brand);
    // The box style draws its highlight on a filled background, so the highlighted word takes the
    // brand's text colour and the fill takes textBg, which keeps the two as a pair.
    EXPECT_EQ(box->highlightColor, 0xFF111111u);
    EXPECT_EQ(box->highlightBackground, 0xFF222222u);
    const auto pop = CaptionStyle::withBrand(CaptionStyle::byId("pop"), brand);
    EXPECT_EQ(pop->highlightColor, 0xFF444444u);
    EXPECT_EQ(pop->textColor, 0xFF555555u);

    // A brand that is not applied counts the same as no brand: both return the original node.
    brand.applied = false;
    EXPECT_EQ(CaptionStyle::withBrand(CaptionStyle::byId("pop"), brand), CaptionStyle::byId("pop"));
    EXPECT_EQ(CaptionStyle::withBrand(CaptionStyle::byId("pop"), std::nullopt), CaptionStyle::byId("pop"));
}

CaptionWordPtr word(const std::string& text, bool emphasis = false, bool noEmphasis = false) {
    return makeCaptionWord({.sourceId = "m", .text = text, .emphasis = emphasis, .noEmphasis = noEmphasis});
}

TEST(CaptionKeywords, FlagsFromMarksAndSuggestions) {
    const auto plain = CaptionStyle::byId("pop");      // no automatic keywords
    const auto automatic = CaptionStyle::byId("hype");  // one suggested keyword per block
    ASSERT_TRUE(automatic->autoKeywords);

    // The word "both" carries both marks and is flagged in every result below, so emphasis beats
    // noEmphasis. "Amazing!" and "amazing" differ in case and punctuation to test that words are
    // matched by a normalised form.
    const CaptionLine line({word("the"), word("Amazing!"), word("cat"), word("amazing"), word("both", true, true),
                            word("nope", false, true)});
    EXPECT_EQ(captionKeywordFlags(line, *plain), (std::vector<bool>{false, false, false, false, true, false}));
    // The longest word is suggested; every occurrence of its form is flagged.
    EXPECT_EQ(captionKeywordFlags(line, *automatic), (std::vector<bool>{false, true, false, true, true, false}));
    // Switching styles on the same block object does not reuse the other style's answer.
    EXPECT_EQ(captionKeywordFlags(line, *plain), (std::vector<bool>{false, false, false, false, true, false}));

    // The bytes C2 BF are an inverted question mark in UTF-8. The literal is split because a hex
    // escape would otherwise swallow the digits 5 and 0. The amount is flagged although "price" is
    // the longer word, so length alone does not decide the suggestion.
    const CaptionLine money({word("price"), word("\xC2\xBF" "50%?")});
    EXPECT_EQ(captionKeywordFlags(money, *automatic), (std::vector<bool>{false, true}));
}

}  // namespace

}  // namespace caption_style_test
