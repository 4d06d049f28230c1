/*
 * Exercises text layout without comparing drawn images: font size and weight, splitting into
 * units, wrapping, brand colours, and the layout and run caches. The caches and their counters
 * outlive a single test, so the fixture clears them first and the tests can assert exact numbers
 * of hits and misses. Reuse is checked by comparing pointers; the tests hold on to the earlier
 * results, so a fresh layout cannot turn up at the same address and pass for a cached one.
 */
#include "features/layers/render/text_layout.h"
#include "features/layers/render/text_painter.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace tessaro {

namespace text_layout_test {
namespace {

// Turns "fade" into "none" on both sides and lets other ids through, so a test gets an animation
// only by naming one. A fade cannot be tested through this helper.
std::shared_ptr<const TextLayer> textLayer(std::string text, TextStyleSpec style = {}, TextAnim anim = {}) {
    anim.inId = anim.inId == "fade" ? "none" : anim.inId;
    anim.outId = anim.outId == "fade" ? "none" : anim.outId;
    TextLayer::Fields f;
    f.text = std::move(text);
    f.style = std::move(style);
    f.anim = std::move(anim);
    return TextLayer::make(Layer::Common{.id = "t1"}, f);
}

TextAnim animIn(std::string id) {
    TextAnim a;
    a.inId = std::move(id);
    a.outId = "none";
    return a;
}

class TextLayoutTest : public ::testing::Test {
protected:
    void SetUp() override { clearTextCaches(); }
};

TEST_F(TextLayoutTest, FontSizeFollowsTheShorterCanvasSide) {
    TextStyleSpec s;
    s.size = 72;
    const auto layer = textLayer("Hello", s);
    EXPECT_DOUBLE_EQ(layoutText(*layer, s, {1920, 1080})->fontSize, 72);
    // Sizes are given for a shorter side of 1080: 72 x 720 / 1080 = 48. A portrait canvas of 1080
    // x 1920 has the same shorter side as the landscape one and keeps 72.
    EXPECT_DOUBLE_EQ(layoutText(*layer, s, {1280, 720})->fontSize, 48);
    EXPECT_DOUBLE_EQ(layoutText(*layer, s, {1080, 1920})->fontSize, 72);
}

TEST_F(TextLayoutTest, WeightStepsAndLetterSpacing) {
    // Weights round to the nearest hundred, with halves going up, and are held within 100 to 900:
    // 449 gives 400, 450 gives 500, 0 gives 100 and 1200 gives 900.
    const std::pair<std::int64_t, int> cases[] = {{850, 900}, {50, 100}, {0, 100}, {450, 500}, {449, 400},
                                                  {1200, 900}, {-300, 100}, {700, 700}};
    for (const auto& [weight, step] : cases) EXPECT_EQ(weightStep(weight), step) << weight;
    TextStyleSpec s;
    s.weight = 850;
    s.letterSpacing = 10;
    const TextRunStyle r = textRunStyle(s, 60);
    EXPECT_EQ(r.weight, 900);
    // The exact weight survives as the variation value beside the rounded step. Letter spacing is
    // a percentage of the font size: 10 % of 60 is 6.
    EXPECT_DOUBLE_EQ(r.variation, 850);
    EXPECT_DOUBLE_EQ(r.letterSpacing, 6);
}

TEST_F(TextLayoutTest, LayoutIsCachedPerLayerValue) {
    TextStyleSpec s;
    const auto layer = textLayer("Cache me", s);
    const auto a = layoutText(*layer, s, {1920, 1080});
    const auto b = layoutText(*layer, s, {1920, 1080});
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(textCacheStats().layoutHits, 1u);
    EXPECT_EQ(textCacheStats().layoutMisses, 1u);

    // A colour is applied at drawing time: the same value keeps its layout.
    TextStyleSpec recoloured = s;
    recoloured.color = 0xFFFF0000;
    EXPECT_EQ(layoutText(*layer, recoloured, {1920, 1080}).get(), a.get());

    // Another canvas replaces the entry; an equal copy is another value.
    const auto portrait = layoutText(*layer, s, {1080, 1920});
    EXPECT_NE(portrait.get(), a.get());
    // The layer value keeps a single layout, so going back to the first canvas has to lay the text
    // out again.
    EXPECT_NE(layoutText(*layer, s, {1920, 1080}).get(), a.get());
    const auto copy = layer->copyWith({});
    EXPECT_NE(layoutText(*copy, s, {1920, 1080}).get(), a.get());
    // The two hits are the repeated call and the recoloured one; the portrait, the return to
    // landscape and the copy are all misses.
    EXPECT_EQ(textCacheStats().layoutHits, 2u);
}

TEST_F(TextLayoutTest, KeywordScaleChangesThePieceSizeOnly) {
    TextStyleSpec s;
    s.size = 60;
    s.letterSpacing = 10;
    s.keywords = {KeywordSpec::make("big", {.color = 0xFF00FF00, .scale = 1.5})};
    const auto layer = textLayer("a big word", s);
    const auto l = layoutText(*layer, s, {1920, 1080});
    ASSERT_EQ(l->pieces.size(), 3u);
    EXPECT_DOUBLE_EQ(l->pieces[0].style.size, 60);
    EXPECT_DOUBLE_EQ(l->pieces[1].style.size, 90);
    // The keyword's size is 60 x 1.5 = 90, but its letter spacing stays at 10 % of the base size,
    // 6 and not 9.
    EXPECT_DOUBLE_EQ(l->pieces[1].style.letterSpacing, 6);
    EXPECT_EQ(l->pieces[1].keyword.get(), s.keywords[0].get());
    EXPECT_EQ(l->pieces[1].text, "big");

    // Only the keyword's colour changes: same key, so an equal layout.
    TextStyleSpec s2 = s;
    s2.keywords = {s.keywords[0]->copyWith({.color = 0xFFFF0000})};
    EXPECT_EQ(layoutText(*layer, s2, {1920, 1080}).get(), l.get());
}

TEST_F(TextLayoutTest, UnitsInCharsAndWordsModes) {
    TextStyleSpec s;
    // The literal is split because a hex escape takes in as many hex digits as follow, and "b" is
    // one. The text has the letters a, b, c, d and one emoji, which makes five units; the two
    // spaces give none.
    const auto chars = textLayer("a\xF0\x9F\x98\x80" "b  cd", s, animIn("typewriter"));
    const auto l = layoutText(*chars, s, {1920, 1080});
    ASSERT_EQ(l->units.size(), 5u);
    EXPECT_EQ(l->wordCount, 2);
    EXPECT_EQ(l->units[1].pieces[0].text.size(), 2);  // the emoji keeps both code units
    for (int i = 0; i < 3; ++i) EXPECT_EQ(l->units[std::size_t(i)].word, 0);
    EXPECT_EQ(l->units[3].word, 1);
    EXPECT_EQ(l->units[4].word, 1);
    EXPECT_LT(l->units[0].rect.left(), l->units[2].rect.left());
    EXPECT_LT(l->units[2].rect.right(), l->units[3].rect.left());

    const auto words = textLayer("one two three", s, animIn("word_by_word"));
    const auto w = layoutText(*words, s, {1920, 1080});
    ASSERT_EQ(w->units.size(), 3u);
    EXPECT_EQ(w->units[2].pieces[0].text, "three");
    // The word is also shaped by itself for its own painter, so its width may differ slightly from
    // its place in the full line; one pixel is allowed.
    EXPECT_NEAR(w->units[2].rect.width(), w->units[2].painter->width(), 1.0);

    // Blank text has no units even in a unit mode; whole mode has none at all.
    EXPECT_TRUE(layoutText(*textLayer("   ", s, animIn("typewriter")), s, {1920, 1080})->units.empty());
    EXPECT_TRUE(layoutText(*textLayer("one two", s), s, {1920, 1080})->units.empty());

    // An animated keyword turns whole mode into words.
    TextStyleSpec kw = s;
    kw.keywords = {KeywordSpec::make("two", {.anim = "pop"})};
    const auto kwl = layoutText(*textLayer("one two", kw), kw, {1920, 1080});
    ASSERT_EQ(kwl->units.size(), 2u);
    // The keyword travels with its unit, so drawing can pick that word's own animation while "one"
    // is a unit without it.
    EXPECT_EQ(kwl->units[1].kw().get(), kw.keywords[0].get());
}

TEST_F(TextLayoutTest, LinesWrapAtMaxWidthAndAlign) {
    TextStyleSpec s;
    s.size = 100;
    s.maxWidth = 0.2;  // 384 px on 1920
    s.align = TextAlign::right;
    const auto layer = textLayer("wide words wrapping here", s);
    const auto l = layoutText(*layer, s, {1920, 1080});
    ASSERT_GT(l->lines.size(), 1u);
    double longest = 0;
    for (const QRectF& r : l->lines) longest = std::max(longest, r.width());
    // The layout is as wide as its longest line, not as the wrap limit, and right-aligned lines
    // therefore end at size.width() instead of at 384.
    EXPECT_DOUBLE_EQ(l->size.width(), longest);
    EXPECT_LE(longest, 384.0 + 1e-6);
    for (const QRectF& r : l->lines) EXPECT_NEAR(r.right(), l->size.width(), 1e-6);
    // Line boxes stack without gaps, each 1.1 x the font size.
    for (std::size_t i = 1; i < l->lines.size(); ++i) EXPECT_NEAR(l->lines[i].top(), l->lines[i - 1].bottom(), 1e-6);
    EXPECT_NEAR(l->lines[0].height(), 110, 1e-6);
    EXPECT_NEAR(l->size.height(), 110.0 * double(l->lines.size()), 1e-6);
}

TEST_F(TextLayoutTest, BrandKitReplacesFontAndColoursOnlyWhenFollowed) {
    // Each kit colour is different, so a value taken from the wrong field shows up in the
    // comparison.
    BrandSpec kit;
    kit.applied = true;
    kit.font = "Montserrat";
    kit.text = 0xFF111111;
    kit.caption = 0xFF222222;
    kit.accent = 0xFF333333;
    kit.textBg = 0xFF444444;
    kit.stroke = 0xFF555555;
    kit.shadow = 0xFF666666;
    TextStyleSpec withBg;
    withBg.bg.kind = TextBgKind::rounded;
    withBg.shadow.color = 0x80000000;
    TextLayer::Fields f;
    f.text = "x";
    f.style = withBg;
    f.useBrand = true;
    const auto branded = TextLayer::make({.id = "b"}, f);
    const TextStyleSpec e = effectiveStyle(*branded, &kit);
    EXPECT_EQ(e.font, "Montserrat");
    EXPECT_EQ(e.color, 0xFF111111u);
    EXPECT_EQ(e.highlight, 0xFF333333u);
    EXPECT_EQ(e.bg.color, 0xFF444444u);
    // The accent fills two roles, the highlight and the second background colour.
    EXPECT_EQ(e.bg.color2, 0xFF333333u);
    EXPECT_EQ(e.stroke.color, 0xFF555555u);
    // The shadow takes its red, green and blue from the kit but keeps the style's own alpha:
    // 0x80000000 with 0xFF666666 gives 0x80666666.
    EXPECT_EQ(e.shadow.color, 0x80666666u);

    // Without a background the text takes the kit's caption colour instead of its text colour, and
    // the background colour keeps its default.
    f.style = TextStyleSpec{};
    const auto noBg = TextLayer::make({.id = "c"}, f);
    EXPECT_EQ(effectiveStyle(*noBg, &kit).color, 0xFF222222u);
    EXPECT_EQ(effectiveStyle(*noBg, &kit).bg.color, TextStyleSpec{}.bg.color);

    // Any one of three conditions leaves the style's own font in place: the layer does not follow
    // the brand, the kit is not applied, or there is no kit.
    f.useBrand = false;
    EXPECT_EQ(effectiveStyle(*TextLayer::make({.id = "d"}, f), &kit).font, "Poppins");
    kit.applied = false;
    EXPECT_EQ(effectiveStyle(*branded, &kit).font, "Poppins");
    EXPECT_EQ(effectiveStyle(*branded, nullptr).font, "Poppins");
}

TEST_F(TextLayoutTest, RunCacheEvictsTheLeastRecentlyDrawn) {
    const TextRunStyle st = textRunStyle(TextStyleSpec{}, 40);
    // The pieces are built anew on each call, so a hit can come only from equal content, not from
    // passing the same object.
    auto pieces = [&](int i) { return std::vector<TextPiece>{{QString("run %1").arg(i), st, nullptr}}; };
    const auto first = cachedRun(pieces(0), 300, TextAlign::center);
    // Together with run 0 this stores 96 runs, which is the cache's limit: adding run 96 later
    // leaves the count at 96.
    for (int i = 1; i < 96; ++i) cachedRun(pieces(i), 300, TextAlign::center);
    EXPECT_EQ(textCacheStats().runEntries, 96u);
    EXPECT_EQ(cachedRun(pieces(0), 300, TextAlign::center).get(), first.get());  // touched: now newest
    const auto second = cachedRun(pieces(1), 300, TextAlign::center);
    EXPECT_EQ(textCacheStats().runHits, 2u);
    cachedRun(pieces(96), 300, TextAlign::center);  // evicts run 2, the oldest untouched
    EXPECT_EQ(textCacheStats().runEntries, 96u);
    EXPECT_EQ(cachedRun(pieces(1), 300, TextAlign::center).get(), second.get());
    EXPECT_EQ(cachedRun(pieces(0), 300, TextAlign::center).get(), first.get());
    // The miss count is taken before asking for run 2 again. That run was evicted and adds one
    // miss; the new width and the new alignment add one each, which makes three.
    const auto before = textCacheStats().runMisses;
    cachedRun(pieces(2), 300, TextAlign::center);
    EXPECT_EQ(textCacheStats().runMisses, before + 1);
    // Another width or alignment is another run.
    cachedRun(pieces(0), 301, TextAlign::center);
    cachedRun(pieces(0), 300, TextAlign::left);
    EXPECT_EQ(textCacheStats().runMisses, before + 3);
}

}  // namespace

}  // namespace text_layout_test
}  // namespace tessaro
