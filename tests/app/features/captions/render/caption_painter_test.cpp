/*
 * Lays out caption lines at chosen moments and checks the resulting numbers, then renders some of
 * them and compares the pictures with stored golden images. Lines are built from words with start
 * and end times, a style is a named base with its animation and entrance swapped, and a painter
 * joins that style to a canvas size, a scale and a vertical centre. The layout tests read glyph
 * sizes, colours and rectangles from `layout()`; the picture tests go through `paint()` on a
 * smaller canvas of their own.
 */
#include "features/captions/render/caption_painter.h"

#include "support/golden.h"

#include <QImage>

#include <gtest/gtest.h>

namespace caption_painter_test {

using namespace tessaro;

namespace {

constexpr Micros ms(std::int64_t v) { return fromMs(v); }

// Times are in milliseconds. The words built here share the source id "m", which the visible-line
// test later uses to tell them from a word of another source.
CaptionWordPtr w(const std::string& text, std::int64_t s, std::int64_t e, bool emphasis = false) {
    return makeCaptionWord({.sourceId = "m", .text = text, .start = fromMs(s), .end = fromMs(e), .emphasis = emphasis});
}

// Three words 0-400, 400-800, 800-1200 ms on one row.
CaptionLine threeWords() { return CaptionLine({w("Make", 0, 400), w("it", 400, 800), w("move", 800, 1200)}); }

// Replaces just the animation and the entrance; colours, font and plate stay those of the base.
// Tests pass `none` for one of the two so that the other can be measured alone.
CaptionStylePtr styled(const char* base, CaptionAnimation a, CaptionAppear appear) {
    return std::make_shared<const CaptionStyle>(CaptionStyle::byId(base)->copyWith({.animation = a, .appear = appear}));
}

// A 360-wide canvas: k = 1.
CaptionPainter painter(CaptionStylePtr s, double centerY = 0.5, double height = 640) {
    return CaptionPainter(std::move(s), QSizeF(360, height), 1.0, centerY);
}

TEST(CaptionLayoutTiming, AppearsAtTheFirstWordAndEnters) {
    const CaptionLine line = threeWords();
    const auto fade = painter(CaptionStyle::byId("clean"));  // fade entrance
    // The -1 is a raw `Micros` value, the smallest step before the first word starts. Before the
    // start there is no layout at all, and the signature is empty.
    EXPECT_FALSE(fade.layout(line, -1));
    EXPECT_EQ(fade.signature(line, -1), "");
    ASSERT_TRUE(fade.layout(line, 0));
    // At exactly 0 the layout exists although it is fully transparent, so "not shown yet" and
    // "shown with opacity 0" are different results.
    EXPECT_EQ(fade.layout(line, 0)->opacity, 0);
    // The entrance lasts 260 ms and the fade is linear: 130 / 260 = 0.5.
    EXPECT_DOUBLE_EQ(fade.layout(line, ms(130))->opacity, 0.5);
    EXPECT_EQ(fade.layout(line, ms(500))->opacity, 1);

    const auto pop = painter(styled("clean", CaptionAnimation::none, CaptionAppear::pop));
    // The pop entrance starts at 0.7 of the size, passes 1.0 on its way and has settled by 300 ms.
    EXPECT_DOUBLE_EQ(pop.layout(line, 0)->scale, 0.7);
    EXPECT_GT(pop.layout(line, ms(200))->scale, 1.0);  // overshoot
    EXPECT_DOUBLE_EQ(pop.layout(line, ms(300))->scale, 1.0);

    const auto slide = painter(styled("clean", CaptionAnimation::none, CaptionAppear::slide));
    EXPECT_DOUBLE_EQ(slide.layout(line, 0)->offsetY, 24);
    // Half of the 260 ms has passed, and the curve is then already near 0.87, so about 3 of the 24
    // units of offset are left.
    EXPECT_NEAR(slide.layout(line, ms(130))->offsetY, 24 * (1 - captionEaseOutCubic(0.5)), 1e-9);
    EXPECT_EQ(slide.layout(line, ms(260))->offsetY, 0);
    EXPECT_NEAR(captionEaseOutCubic(0.5), 0.87, 0.02);
    // The key begins with opacity, scale and vertical offset in fixed decimals. It also shows that
    // a slide starts transparent, not merely displaced.
    EXPECT_EQ(slide.layout(line, 0)->key().substr(0, 15), "0.00|1.000|24.0");
}

TEST(CaptionLayoutTiming, TypedAndWordByWordEntrances) {
    const CaptionLine line = threeWords();
    // A typewriter animation without an entrance shows words as they are spoken.
    const auto typing = painter(styled("clean", CaptionAnimation::typewriter, CaptionAppear::none));
    auto l = typing.layout(line, ms(100));
    // Words that have not started are left out of the glyph list rather than made invisible, so
    // glyph indexes match word indexes just for the words begun so far.
    ASSERT_EQ(l->glyphs.size(), 1u);
    EXPECT_NEAR(l->glyphs[0].rect.center().x(), 180, 1e-6);  // the row re-centres
    l = typing.layout(line, ms(450));
    ASSERT_EQ(l->glyphs.size(), 2u);
    // With two words the middle of their joint span is on the canvas centre, 360 / 2 = 180, so the
    // first word has moved left to make room.
    EXPECT_NEAR((l->glyphs[0].rect.left() + l->glyphs[1].rect.right()) / 2, 180, 1e-6);
    EXPECT_LT(l->glyphs[1].size, l->glyphs[0].size);  // the new word pops in

    // The typewriter entrance types each word while it is spoken.
    const auto typed = painter(styled("clean", CaptionAnimation::none, CaptionAppear::typewriter));
    l = typed.layout(line, ms(150));  // ceil(150 / 400 x 4) = 2 letters
    ASSERT_EQ(l->glyphs.size(), 1u);
    EXPECT_EQ(l->glyphs[0].text, "Ma");
    // One millisecond before the end, ceil(399 / 400 x 4) = 4 letters, so the last word is
    // complete while still being spoken. Finished words keep their full text.
    l = typed.layout(line, ms(1199));
    EXPECT_EQ(l->glyphs.back().text, "move");
    EXPECT_EQ(l->glyphs[0].text, "Make");
}

TEST(CaptionLayoutGeometry, WrapsAndStaysInTheFrame) {
    const auto s = styled("clean", CaptionAnimation::none, CaptionAppear::none);
    std::vector<CaptionWordPtr> words;
    for (int i = 0; i < 8; ++i) words.push_back(w("wonderful", i * 100, i * 100 + 90));
    // The break at 2 leaves six words for the second row, far too many for 360 units at this font
    // size, so the layout has to add breaks beyond the requested one.
    const CaptionLine twoRows(words, {2});
    // The last word ends at 790 ms, yet a layout at 900 ms still exists. Deciding when a line
    // stops being shown is left to `visibleLine()`.
    const auto l = painter(s).layout(twoRows, ms(900));
    std::set<double> tops;
    for (const auto& g : l->glyphs) {
        tops.insert(g.rect.top());
        EXPECT_GE(g.rect.left(), 0);
        EXPECT_LE(g.rect.right(), 360);
    }
    EXPECT_GE(tops.size(), 3u);  // the wide second row wraps
    EXPECT_NEAR(l->rowHeight, 26 * 1.15, 1e-9);
    // The bounds cover the text rows alone. Plate padding is not part of them, which matters for
    // the two limits checked further down.
    EXPECT_NEAR(l->bounds.height(), double(tops.size()) * l->rowHeight, 1e-9);

    // Sixty wide letters cannot share a row with anything, and a single word offers no place to
    // break, so the word after it has to move down.
    const CaptionLine huge({w(std::string(60, 'W'), 0, 100), w("x", 100, 200)});
    const auto h = painter(s).layout(huge, ms(150));
    EXPECT_NE(h->glyphs[0].rect.top(), h->glyphs[1].rect.top());  // the wide word keeps a row of its own

    // A block too tall for the space under centerY 0.8 is pushed up; taller
    // than the frame it sits at half its height plus padding from the top.
    const auto plate = CaptionStyle::byId("bubble");  // a block plate: 10 k padding
    // The block would be centred at 0.8 x 100 = 80. Its lower edge may go no further than the
    // height less the padding, 100 - 10 = 90, so the block moves up until it rests there.
    const auto low = painter(plate, 0.8, 100).layout(threeWords(), ms(900));
    EXPECT_NEAR(low->bounds.bottom(), 90, 1e-9);
    // On a frame 40 high the rows do not fit at all. The top limit then wins over the bottom one:
    // the text starts at the padding, 10, and runs out below.
    const auto tiny = painter(plate, 0.8, 40).layout(twoRows, ms(900));
    EXPECT_NEAR(tiny->bounds.top(), 10, 1e-9);
}

TEST(CaptionLayoutColours, KeywordsDimAndBox) {
    const CaptionLine line({w("Make", 0, 400), w("money", 400, 800, true), w("now", 800, 1200)});
    // Keywords are 12 % larger and in the keyword colour; while spoken in the highlight colour.
    const auto vexaro = CaptionStyle::byId("vexaro");
    auto l = painter(vexaro).layout(line, ms(100));
    // At 100 ms neither of the two compared words is being spoken, so the ratio shows the keyword
    // enlargement without any effect of the spoken state.
    EXPECT_NEAR(l->glyphs[1].size / l->glyphs[2].size, 1.12, 1e-9);
    EXPECT_EQ(l->glyphs[1].color, *vexaro->keywordColor);
    EXPECT_EQ(l->glyphs[2].color, vexaro->textColor);
    l = painter(vexaro).layout(line, ms(600));
    EXPECT_EQ(l->glyphs[1].color, vexaro->highlightColor);
    EXPECT_TRUE(l->glyphs[1].active);
    // The word runs from 400 to 800 ms, so at 600 ms its progress is 200 / 400 = 0.5. Words
    // already finished stay at 1.
    EXPECT_NEAR(l->glyphs[1].progress, 0.5, 1e-9);
    EXPECT_EQ(l->glyphs[0].progress, 1);

    // Dim: unspoken words at 35 % alpha, spoken ones highlighted.
    const auto dim = styled("podcast", CaptionAnimation::dim, CaptionAppear::none);
    const CaptionLine plain = threeWords();
    l = painter(dim).layout(plain, ms(500));
    EXPECT_EQ(l->glyphs[0].color, dim->highlightColor);
    EXPECT_EQ(l->glyphs[2].color >> 24, 89u);  // 0.35 x 255
    // Colours hold alpha in the top eight bits. Dimming changes that part and must leave the lower
    // 24 bits of the text colour as they were.
    EXPECT_EQ(l->glyphs[2].color & 0xFFFFFF, dim->textColor & 0xFFFFFF);

    // Box: the spoken word's plate adds 12 k, its text black on a light highlight.
    const auto box = styled("pop", CaptionAnimation::box, CaptionAppear::none);
    const auto still = styled("pop", CaptionAnimation::none, CaptionAppear::none);
    const auto boxed = painter(box).layout(plain, ms(500));
    const auto bare = painter(still).layout(plain, ms(500));
    EXPECT_TRUE(boxed->glyphs[1].box);
    EXPECT_FALSE(boxed->glyphs[0].box);
    // Both layouts come from the same base style at the same time and differ in the animation
    // alone, so the difference in width is exactly what the box adds.
    EXPECT_NEAR(boxed->glyphs[1].rect.width() - bare->glyphs[1].rect.width(), 12, 1e-9);
    EXPECT_EQ(boxed->glyphs[1].color, 0xFF000000u);

    // A word's own colour wins whatever its state; gradients only on unlit words.
    const CaptionLine own({makeCaptionWord({.sourceId = "m", .text = "red", .start = 0, .end = ms(400),
                                            .color = 0xFFFF0000u}),
                           w("plain", 400, 800)});
    // At 100 ms the first word is being spoken, so its own colour has to beat the highlight as
    // well as the gradient. The second word is still unspoken and takes the gradient.
    const auto grad = painter(CaptionStyle::byId("gradient")).layout(own, ms(100));
    EXPECT_EQ(grad->glyphs[0].color, 0xFFFF0000u);
    EXPECT_FALSE(grad->glyphs[0].gradient);
    EXPECT_TRUE(grad->glyphs[1].gradient);
}

TEST(CaptionLayoutScale, PopAndBounce) {
    const CaptionLine line = threeWords();
    const auto pop = styled("clean", CaptionAnimation::pop, CaptionAppear::none);
    const double F = 26;
    // The word starts at 400 ms and reaches full size 140 ms later. The easing ends at 1, which
    // gives 26 x 1.14 = 29.64.
    EXPECT_NEAR(painter(pop).layout(line, ms(540))->glyphs[1].size, F * (1 + 0.14 * captionEaseOutBack(1)), 1e-9);
    // The word ended at 800 ms and shrinks over the next 140 ms. After 70 ms half of the extra
    // size is left, 26 x 1.07 = 27.82; at 940 ms none is.
    EXPECT_NEAR(painter(pop).layout(line, ms(870))->glyphs[1].size, F * (1 + 0.14 * (1 - 70.0 / 140)), 1e-9);
    EXPECT_NEAR(painter(pop).layout(line, ms(940))->glyphs[1].size, F, 1e-9);
    const auto bounce = styled("clean", CaptionAnimation::bounce, CaptionAppear::none);
    EXPECT_NEAR(painter(bounce).layout(line, ms(400))->glyphs[1].size, F, 1e-9);
    // The bounce peaks differently from the pop: at the word's start there is no extra size, and
    // 300 ms in it is 8 %, 26 x 1.08 = 28.08.
    EXPECT_NEAR(painter(bounce).layout(line, ms(700))->glyphs[1].size, F * 1.08, 1e-9);
}

TEST(CaptionMeasure, SizeAndLetterSpacing) {
    const double plain = CaptionPainter::measure("ABC", 30, "Bebas Neue", 400, 0);
    EXPECT_GT(plain, 10);
    EXPECT_NEAR(CaptionPainter::measure("ABC", 60, "Bebas Neue", 400, 0), 2 * plain, 0.05 * plain);
    EXPECT_NEAR(CaptionPainter::measure("ABC", 30, "Bebas Neue", 400, 3) - plain, 9, 0.5);  // after every letter
    // Heavier weights of the default face are real faces, not a snapped one.
    EXPECT_GT(CaptionPainter::measure("Caption", 30, "Poppins", 900, 0),
              CaptionPainter::measure("Caption", 30, "Poppins", 700, 0));
    EXPECT_EQ(CaptionPainter::measure("", 30, "Poppins", 700, 0), 0);
}

TEST(CaptionVisibleLine, FirstMatchingShownLine) {
    // The first line's word ends at 400 ms, but the third argument keeps the line shown until 900
    // ms. The third line overlaps both others in time and is told apart by its source.
    const std::vector<CaptionLine> lines{CaptionLine({w("a", 0, 400)}, {}, ms(900)), CaptionLine({w("b", 900, 1200)}),
                                         CaptionLine({makeCaptionWord({.sourceId = "other", .text = "c",
                                                                       .start = 0, .end = ms(2000)})})};
    // Results are pointers into `lines`, so they identify the very element and stay valid just as
    // long as the vector is unchanged.
    EXPECT_EQ(CaptionPainter::visibleLine(lines, std::string("m"), ms(899)), &lines[0]);
    // The shown end is exclusive: at 900 ms the first line is gone and the second has begun, with
    // no moment in which both match.
    EXPECT_EQ(CaptionPainter::visibleLine(lines, std::string("m"), ms(900)), &lines[1]);
    // Without an explicit end a line stops with its last word, again exclusively. The third line
    // still covers this time, but belongs to another source.
    EXPECT_EQ(CaptionPainter::visibleLine(lines, std::string("m"), ms(1200)), nullptr);
    EXPECT_EQ(CaptionPainter::visibleLine(lines, std::string("other"), ms(100)), &lines[2]);
    EXPECT_EQ(CaptionPainter::visibleLine(lines, std::nullopt, ms(100)), nullptr);
}

TEST(CaptionLayoutKey, ChangesOnlyWithWhatIsDrawn) {
    const CaptionLine line = threeWords();
    const auto p = painter(styled("clean", CaptionAnimation::karaoke, CaptionAppear::none));
    // Progress is 0.25 at 500 ms and 0.2525 at 501 ms. In twentieths that is 5 and 5.05, both
    // rounding to 5, so the signature stays the same; at 700 ms it is 15.
    EXPECT_EQ(p.signature(line, ms(500)), p.signature(line, ms(501)));  // progress rounds to 1/20
    EXPECT_NE(p.signature(line, ms(500)), p.signature(line, ms(700)));
    EXPECT_NE(p.signature(line, ms(790)), p.signature(line, ms(800)));   // the next word becomes active
}

// ---- pictures ----------------------------------------------------------------

QImage render(const CaptionStylePtr& style, const CaptionLine& line, Micros t) {
    QImage img(240, 120, QImage::Format_ARGB32_Premultiplied);
    // The background is opaque, so half-transparent text and shadows blend into definite colours
    // that can be compared pixel by pixel.
    img.fill(QColor(0x20, 0x24, 0x30));
    QPainter p(&img);
    // The scale is passed in, not derived from the width, so the text is large for a picture 240
    // pixels wide.
    CaptionPainter(style, QSizeF(img.size()), 1.4, 0.5).paint(p, line, t);
    return img;
}

const test::ImageTolerance kTextTolerance{8, 0.01};

TEST(CaptionPictures, EveryAnimation) {
    // Second word being spoken, 200 ms in; a keyword on the third for the keyword colour.
    const CaptionLine line({w("Make", 0, 400), w("it", 400, 800), w("move", 800, 1200, true)});
    // The loop follows the program's own table of names, so a new animation needs a golden picture
    // called anim_ plus its name before this test can pass.
    for (const auto& [name, anim] : kCaptionAnimationNames) {
        const char* base = anim == CaptionAnimation::marker ? "marker" : anim == CaptionAnimation::glow ? "neonPink"
                                                                                                          : "vexaro";
        // No entrance is set, so what the picture shows comes from the animation and not from a
        // block still fading in.
        const auto style = styled(base, anim, CaptionAppear::none);
        EXPECT_TRUE(test::matchesGolden(render(style, line, ms(600)), "captions/anim_" + std::string(name),
                                        kTextTolerance));
    }
}

TEST(CaptionPictures, EveryEntrance) {
    // Mid-entrance (130 ms), first word half typed; the "sunset" style adds a gradient.
    const CaptionLine line({w("Make", 0, 260), w("it", 260, 800), w("move", 800, 1200)});
    // At 130 ms the first word, 260 ms long, is at 0.5, and typing shows ceil(0.5 x 4) = 2 of its
    // letters. As with the animations, a new entrance name needs its own golden picture.
    for (const auto& [name, appear] : kCaptionAppearNames) {
        const auto style = styled("sunset", CaptionAnimation::none, appear);
        EXPECT_TRUE(test::matchesGolden(render(style, line, ms(130)), "captions/appear_" + std::string(name),
                                        kTextTolerance));
    }
    // A block plate with its shadow, and a faded block in its layer.
    EXPECT_TRUE(test::matchesGolden(render(CaptionStyle::byId("bubble"), line, ms(600)), "captions/plate",
                                    kTextTolerance));
}

TEST(CaptionPictures, NothingBeforeTheStart) {
    const QImage before = render(CaptionStyle::byId("pop"), threeWords(), -1);
    // Size, format and fill must repeat those in `render()`, because `QImage` equality compares
    // the whole picture; a difference in the background would look like drawn text.
    QImage empty(240, 120, QImage::Format_ARGB32_Premultiplied);
    empty.fill(QColor(0x20, 0x24, 0x30));
    EXPECT_EQ(before, empty);
}

}  // namespace

}  // namespace caption_painter_test
