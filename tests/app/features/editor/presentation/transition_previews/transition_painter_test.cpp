/*
 * Checks the pixels that TransitionPreviewPainter produces for a transition id and a progress
 * value. render() paints one frame into a fresh image, and dissolve at 0 and at 1 supplies the
 * reference pictures A and B. Most tests compare a frame with those references through diff() and
 * worstIn(), leaving a gap around moving edges. Golden strips cover the whole catalog, and the
 * last tests pin the page matrix, the hash and the repaint rule.
 */
#include "features/editor/presentation/panels/transition_painter.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <cmath>

#include "features/catalog/domain/transition_catalog.h"
#include "support/golden.h"

namespace tessaro {
namespace {

using P = TransitionPreviewPainter;

// Starts from a transparent image, so whatever the painter leaves untouched stays at alpha 0 and
// shows up in diff(), which compares alpha too.
QImage render(const std::string& id, double t, int w = 104, int h = 68) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    P(id, t).paint(p, QSizeF(w, h));
    return img;
}

// A scene alone, as a paint shows it (rounded frame included).
QImage sceneA() { return render("dissolve", 0); }
QImage sceneB() { return render("dissolve", 1); }

// Takes the largest of the four channel differences, not their sum: (10, 20, 30) against (12, 20,
// 25) at equal alpha gives 5.
int diff(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)),
                     std::abs(qAlpha(a) - qAlpha(b))});
}

// Largest channel difference over the pixels of `area` (frame corners left out).
int worstIn(const QImage& a, const QImage& b, QRect area) {
    // At 104x68 the trim leaves x 3..100 and y 3..64. An area wholly outside that compares no
    // pixels and returns 0, which passes any upper limit.
    area = area.intersected(a.rect().adjusted(3, 3, -3, -3));
    int worst = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) worst = std::max(worst, diff(a.pixel(x, y), b.pixel(x, y)));
    return worst;
}

TEST(TransitionPreviews, GoldenStripsOfEveryBuiltInTransition) {
    // Walks the catalog itself, so a newly added transition needs its own golden image.
    for (const TransitionDef& def : TransitionCatalog::all()) {
        QImage strip(520, 68, QImage::Format_ARGB32_Premultiplied);
        strip.fill(Qt::transparent);
        QPainter p(&strip);
        for (int i = 0; i < 5; ++i) {
            // Each frame shifts the origin from zero; without save and restore the offsets would
            // add up, putting frame 2 at 312 instead of 208.
            p.save();
            p.translate(104 * i, 0);
            P(def.id, i * 0.25).paint(p, QSizeF(104, 68));
            p.restore();
        }
        // Painting must be finished before the strip is read for the comparison.
        p.end();
        EXPECT_TRUE(test::matchesGolden(strip, "transition_previews/" + def.id, {.channel = 2, .differingFraction = 0.002}))
            << def.id;
    }
}

TEST(TransitionPreviews, FadesShowWhatTheirRecipesSay) {
    const QImage a = sceneA(), b = sceneB();
    // An id the painter does not know draws as a dissolve. Progress 0.4 is mid-way, so the match
    // covers the blend and not just an end picture.
    EXPECT_EQ(render("noSuchTransition", 0.4), render("dissolve", 0.4));
    EXPECT_EQ(render("", 0.7), render("dissolve", 0.7));
    const QImage black = render("fadeBlack", 0.5);
    EXPECT_EQ(QColor(black.pixel(52, 34)), QColor(Qt::black));
    EXPECT_EQ(QColor(black.pixel(10, 60)), QColor(Qt::black));
    // Flash at 0.2: A under white at 0.64.
    const QImage flash = render("flash", 0.2);
    const QRgb under = a.pixel(80, 20);
    const QRgb seen = flash.pixel(80, 20);
    // The white share is 0.64 and A keeps 0.36: a channel of 100 becomes 36 + 163.2 = 199.2. The
    // 1.5 leaves room for rounding.
    EXPECT_NEAR(qRed(seen), qRed(under) * 0.36 + 255 * 0.64, 1.5);
    EXPECT_NEAR(qBlue(seen), qBlue(under) * 0.36 + 255 * 0.64, 1.5);
    // Luma fade at 0.5: the dark ground of A stays, the pale sun is already B.
    const QImage luma = render("lumaFade", 0.5);
    EXPECT_LE(diff(luma.pixel(60, 62), a.pixel(60, 62)), 1);
    EXPECT_LE(diff(luma.pixel(31, 24), b.pixel(31, 24)), 1);
    // Light leak adds nothing at either end.
    EXPECT_LE(worstIn(render("lightLeak", 0), a, a.rect()), 1);
    EXPECT_LE(worstIn(render("lightLeak", 1), b, b.rect()), 1);
}

TEST(TransitionPreviews, WipesAndShapesRevealBWhereTheySay) {
    const QImage a = sceneA(), b = sceneB();
    const QImage wipe = render("wipeRight", 0.3);
    // The edge stands at 0.3 * 104 = 31.2. B is checked up to x 29 and A from x 33, so the blended
    // columns between them are skipped.
    EXPECT_LE(worstIn(wipe, b, QRect(0, 0, 30, 68)), 1);
    EXPECT_LE(worstIn(wipe, a, QRect(33, 0, 71, 68)), 1);
    // Stripes at 0.1: stripes 0-2 have started, stripe 3 has not.
    const QImage stripes = render("stripes", 0.1);
    // Stripe i spans 10.4 i .. 10.4 (i + 1); even ones grow from the top, odd ones from the bottom.
    EXPECT_GT(worstIn(stripes, a, QRect(4, 5, 5, 10)), 10);
    EXPECT_GT(worstIn(stripes, a, QRect(12, 55, 7, 8)), 10);
    EXPECT_GT(worstIn(stripes, a, QRect(23, 5, 6, 10)), 10);
    // Stripe 3 begins at 31.2, so everything from x 33 on must still be A.
    EXPECT_LE(worstIn(stripes, a, QRect(33, 0, 71, 68)), 1);
    EXPECT_EQ(render("circle", 0), a);
    const QImage iris = render("iris", 0.5);
    // QColor built from a QRgb ignores alpha, so these two checks compare colour alone.
    EXPECT_EQ(QColor(iris.pixel(52, 34)), QColor(Qt::black));
    EXPECT_EQ(QColor(iris.pixel(5, 5)), QColor(Qt::black));
    // Clock at 0.25: B in the top-right quarter only.
    const QImage clock = render("clock", 0.25);
    // The quarters meet at (52, 34). The areas stop at x 49 and y 31 and resume at x 54 and y 36,
    // keeping the seams out of the comparison.
    EXPECT_LE(worstIn(clock, b, QRect(54, 0, 50, 32)), 1);
    EXPECT_LE(worstIn(clock, a, QRect(0, 0, 50, 68)), 1);
    EXPECT_LE(worstIn(clock, a, QRect(54, 36, 50, 32)), 1);
    // Checker at 0.3: some cells of the first colour, none of the other.
    const QImage checker = render("checker", 0.3);
    const double cw = 104 / 8.0, ch = 68 / 5.0;
    for (int m = 0; m < 8; ++m)
        for (int r = 0; r < 5; ++r) {
            // Cells measure 13 by 13.6 pixels. Cell (1, 0) is sampled at (19, 6), well away from
            // its borders.
            const QPoint centre(static_cast<int>((m + 0.5) * cw), static_cast<int>((r + 0.5) * ch));
            if ((m + r) % 2 == 1) {
                EXPECT_LE(diff(checker.pixel(centre), a.pixel(centre)), 1) << m << "," << r;
            }
        }
    EXPECT_GT(diff(checker.pixel(static_cast<int>(0.5 * cw), static_cast<int>(0.5 * ch)),
                   a.pixel(static_cast<int>(0.5 * cw), static_cast<int>(0.5 * ch))),
              10);
    EXPECT_LE(worstIn(render("disintegrate", 1), b, b.rect()), 1);
}

TEST(TransitionPreviews, GlitchAtTheStartTearsTwoBandsOfB) {
    // Five times the usual size: the upper band is about 22 rows high here, against 4.5 at 68
    // rows, which leaves rows to test once the edges are skipped.
    const int h = 340, w = 520;
    const QImage glitch = render("glitch", 0, w, h);
    const QImage a = render("dissolve", 0, w, h), b = render("dissolve", 1, w, h);
    auto rowIs = [&](const QImage& ref, int y) { return worstIn(glitch, ref, QRect(0, y, w, 1)) <= 1; };
    for (int y = 4; y < h - 4; ++y) {
        // Row centres as a fraction of the height: row 20 gives 20.5 / 340 = 0.060, inside the
        // first band, so it must match B; row 100 gives 0.296 and must match A.
        const double f = (y + 0.5) / h;
        const bool inBand = (f > 0.019 && f < 0.085) || (f > 0.853 && f < 0.903);
        const bool nearEdge = std::abs(f - 0.019) < 0.006 || std::abs(f - 0.085) < 0.006 ||
                              std::abs(f - 0.853) < 0.006 || std::abs(f - 0.903) < 0.006;
        if (nearEdge) continue;
        if (inBand) EXPECT_TRUE(rowIs(b, y)) << "row " << y;
        else EXPECT_TRUE(rowIs(a, y)) << "row " << y;
    }
    EXPECT_EQ(render("glitch", 0), render("glitch", 0)) << "repeatable";
}

TEST(TransitionPreviews, PagesAndTheirMatrix) {
    const QImage flip = render("flip3D", 0.5);
    int lit = 0;
    for (int y = 4; y < 64; ++y)
        for (int x = 4; x < 100; ++x) lit += QColor(flip.pixel(x, y)) != QColor(Qt::black);
    // The loop covers 60 rows, so this allows two non-black pixels per row on average.
    EXPECT_LE(lit, 2 * 60) << "at most a thin line";
    for (double angle : {0.3, -1.1})
        for (double depth : {0.0, 52.0}) {
            // The 16 values are read row by row. The point lies at z = 0, so column 2 is left out,
            // and dividing by W gives the perspective position that the 2D transform must
            // reproduce.
            const auto m = P::faceMatrix4(104, 68, angle, depth);
            const QPointF q(17, 40);
            const double X = m[0] * q.x() + m[1] * q.y() + m[3];
            const double Y = m[4] * q.x() + m[5] * q.y() + m[7];
            const double W = m[12] * q.x() + m[13] * q.y() + m[15];
            const QPointF mapped = P::faceMatrix(104, 68, angle, depth).map(q);
            EXPECT_NEAR(mapped.x(), X / W, 1e-9);
            EXPECT_NEAR(mapped.y(), Y / W, 1e-9);
        }
    EXPECT_NEAR(P::hash2(0, 3), 0.5974, 1e-4);
}

TEST(TransitionPreviews, RepaintOnlyOnANewIdOrProgress) {
    EXPECT_FALSE(P("wipeLeft", 0.5).shouldRepaint(P("wipeLeft", 0.5)));
    EXPECT_TRUE(P("wipeLeft", 0.5).shouldRepaint(P("wipeLeft", 0.6)));
    EXPECT_TRUE(P("wipeLeft", 0.5).shouldRepaint(P("wipeRight", 0.5)));
    // NaN never equals itself, so even two identical painters with NaN progress must ask for a
    // repaint.
    EXPECT_TRUE(P("wipeLeft", NAN).shouldRepaint(P("wipeLeft", NAN)));
}

}  // namespace
}  // namespace tessaro
