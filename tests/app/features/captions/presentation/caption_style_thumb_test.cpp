/*
 * Covers the small animated previews of caption styles: tile height, position in the animation
 * loop, the sample line built from a text, and painting. Elapsed time is turned into a time within
 * the loop, and the painter draws the sample line at that time, or at the resting moment when none
 * is given. Repaint checks compare painters, and one finished tile is compared with a stored
 * picture.
 */
#include "features/captions/presentation/caption_style_thumb.h"
#include "features/captions/render/caption_painter.h"

#include "support/golden.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace tessaro;

namespace {

TEST(CaptionThumbTile, Sizes) {
    // Widths 200 and 360 give 0.625 of the width. The smaller ones fit 0.72 of the width held
    // between 44 and 72: 80 gives 57.6, 160 would give 115.2 but stops at 72, and 50 would give 36
    // but is raised to 44.
    const std::pair<double, double> cases[] = {{100, 72}, {200, 125}, {50, 44}, {160, 72}, {80, 57.6}, {360, 225}};
    for (const auto& [width, height] : cases) EXPECT_DOUBLE_EQ(captionThumbHeight(width), height) << width;
}

TEST(CaptionThumbTile, LoopTimes) {
    // A loop lasts 3000 ms: time runs up to 2599, then stands at 900 for the last 400 ms, and 3450
    // is 450 into the next round.
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {0, 0}, {1500, 1500}, {2599, 2599}, {2600, 900}, {2999, 900}, {3000, 0}, {3450, 450}};
    for (const auto& [elapsed, t] : cases) EXPECT_EQ(captionThumbTimeAt(elapsed), t) << elapsed;
}

TEST(CaptionThumbTile, SampleLineIsSharedAndRestsOnTheSecondWord) {
    const CaptionLine* a = captionThumbSampleLine("Captions that move along");
    ASSERT_NE(a, nullptr);
    // Same pointer, not just equal content: the line is kept between calls and must not be freed
    // by the caller.
    EXPECT_EQ(a, captionThumbSampleLine("Captions that move along"));
    EXPECT_EQ(a->words().size(), 4u);
    EXPECT_EQ(a->words()[1]->start, fromMs(600));
    EXPECT_EQ(a->words()[1]->end, fromMs(1160));
    EXPECT_EQ(captionThumbSampleLine("   "), nullptr);

    const auto layout = CaptionPainter(CaptionStyle::byId("clean"), QSizeF(360, 225), 0.78, 0.5)
                            .layout(*a, fromMs(kCaptionThumbRestMs));
    ASSERT_TRUE(layout);
    EXPECT_TRUE(layout->glyphs[1].active);
    EXPECT_TRUE(layout->glyphs[0].done);
}

TEST(CaptionThumbTile, RepaintRulesAndPicture) {
    const auto pop = CaptionStyle::byId("pop");
    const CaptionThumbPainter rest(pop, "Captions that move along");
    // 900 is the resting time, so asking for it explicitly draws the same picture as giving no
    // time; a single millisecond more needs a repaint.
    EXPECT_FALSE(CaptionThumbPainter(pop, "Captions that move along", 900).shouldRepaint(rest));
    EXPECT_TRUE(CaptionThumbPainter(pop, "Captions that move along", 901).shouldRepaint(rest));
    EXPECT_TRUE(CaptionThumbPainter(CaptionStyle::byId("box"), "Captions that move along").shouldRepaint(rest));
    EXPECT_TRUE(CaptionThumbPainter(pop, "Other text").shouldRepaint(rest));

    QImage tile(200, int(captionThumbHeight(200)), QImage::Format_ARGB32_Premultiplied);
    tile.fill(Qt::transparent);
    QPainter p(&tile);
    CaptionThumbPainter(CaptionStyle::byId("tiktok"), "Captions that move along").paint(p, QSizeF(tile.size()));
    p.end();
    EXPECT_TRUE(test::matchesGolden(tile, "captions/thumb_tiktok", {8, 0.01}));

    QImage untouched(10, 10, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, so it must be cleared before the zero check below can
    // show that a zero-width paint draws nothing.
    untouched.fill(Qt::transparent);
    QPainter q(&untouched);
    rest.paint(q, QSizeF(0, 10));
    q.end();
    EXPECT_EQ(untouched.pixel(5, 5), 0u);
}

}  // namespace
