// The painted editors driven by real mouse events offscreen; also renders them into
// <build>/gallery/grade_<levels|curves>_editor_<dark|light>_<scale>.png.
#include "features/effects/presentation/curves_editor.h"
#include "features/effects/presentation/levels_editor.h"

#include "core/theme/kv_scale.h"
#include "features/effects/presentation/grade_histogram.h"
#include "support/gallery_shot.h"

#include <QCoreApplication>
#include <QDir>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

using namespace tessaro;

namespace {

// Repeatable uneven bins between 100 and 499: bin 10 holds 100 + 370 = 470, while bin 11 wraps
// round to 100 + 7 = 107.
std::vector<std::int64_t> rampBins() {
    std::vector<std::int64_t> bins(256);
    for (int i = 0; i < 256; ++i) bins[i] = 100 + (i * 37) % 400;
    return bins;
}

// The press at the centre lands on the identity diagonal and adds a point there; the moves that
// follow must drag that same point, not add more.
TEST(CurvesEditorWidget, DragFromTheCentreAddsAndMovesOnePoint) {
    KvScale::set(1.0);
    int checkpoints = 0;
    GradeCurve last;
    CurvesEditor editor({GradeCurve{}, "rgb", std::nullopt,
                         [&](const GradeCurve& c, bool h) {
                             EXPECT_FALSE(h);
                             last = c;
                         },
                         [&] { ++checkpoints; }});
    editor.resize(320, 320);
    editor.show();
    QTest::mousePress(&editor, Qt::LeftButton, {}, QPoint(160, 160));
    // Sixteen moves of 5 px, which together must count as one checkpoint.
    for (int y = 155; y >= 80; y -= 5) QTest::mouseMove(&editor, QPoint(160, y));
    QTest::mouseRelease(&editor, Qt::LeftButton, {}, QPoint(160, 80));
    EXPECT_EQ(checkpoints, 1);
    // The two end points plus the added one, which sits between them at index 1.
    ASSERT_EQ(last.points.size(), 3u);
    EXPECT_NEAR(last.points[1].x, 0.5, 1.0 / 320);
    // Curve y grows upwards while widget y grows downwards: 1 - 80 / 320 = 0.75, give or take a
    // pixel.
    EXPECT_NEAR(last.points[1].y, 0.75, 1.0 / 320);
    EXPECT_TRUE(editor.keyedRects().count("curve-point-1"));
    KvScale::set(KvScale::defaultFactor);
}

TEST(LevelsEditorWidget, PressOnTheInputBarMovesTheNearestHandle) {
    KvScale::set(1.0);
    int checkpoints = 0;
    LevelsChannel last;
    LevelsEditor editor({LevelsChannel{}, "r", rampBins(), [&](const LevelsChannel& c, bool) { last = c; },
                         [&] { ++checkpoints; }});
    // At 510 px wide, two pixels make one level of 0 to 255, so the press at 400 reads as 200 and
    // the release at 408 as 204.
    editor.resize(510, 128);
    editor.show();
    QTest::mousePress(&editor, Qt::LeftButton, {}, QPoint(400, 90));
    QTest::mouseMove(&editor, QPoint(408, 90));
    QTest::mouseRelease(&editor, Qt::LeftButton, {}, QPoint(408, 90));
    EXPECT_EQ(checkpoints, 1);
    EXPECT_EQ(last.inWhite, 204);  // 408 of 510
    KvScale::set(KvScale::defaultFactor);
}

TEST(GradeGallery, RendersTheEditors) {
    const QString dir = QCoreApplication::applicationDirPath() + "/../gallery";
    QDir().mkpath(dir);
    // An S-shaped curve: one point below the diagonal, one above. Adding a point gives an optional
    // result whose first part is the new curve, so both additions have to succeed here.
    GradeCurve curve = GradeCurve{}.adding({0.3, 0.22})->first.adding({0.7, 0.85})->first;
    for (const double scale : {0.85, 1.105}) {
        for (const bool dark : {true, false}) {
            KvScale::set(scale);
            // Shared by both images of a pass, with three decimals in the scale, such as
            // dark_0.850.png.
            const QString suffix = QStringLiteral("%1_%2.png").arg(dark ? "dark" : "light").arg(scale, 0, 'f', 3);
            const QColor bg = dark ? QColor(0x0A, 0x0A, 0x0A) : QColor(0xF2, 0xF2, 0xF4);
            {
                CurvesEditor editor({curve, "rgb", rampBins(), {}, {}, dark});
                editor.resize(static_cast<int>(320 * scale), static_cast<int>(320 * scale));
                QImage img(editor.size(), QImage::Format_ARGB32);
                img.fill(bg);
                editor.render(&img, {}, {}, QWidget::DrawChildren);
                EXPECT_TRUE(tessaro_test::galleryMatches(img, dir + "/grade_curves_editor_" + suffix));
            }
            {
                LevelsEditor editor({LevelsChannel{20, 1.4, 230, 0, 255}, "g", rampBins(), {}, {}, dark});
                // The width alone follows the scale, 353 px at 1.105; the height stays the one the
                // editor gave itself.
                editor.resize(static_cast<int>(320 * scale), editor.height());
                QImage img(editor.size(), QImage::Format_ARGB32);
                img.fill(bg);
                editor.render(&img, {}, {}, QWidget::DrawChildren);
                EXPECT_TRUE(tessaro_test::galleryMatches(img, dir + "/grade_levels_editor_" + suffix));
            }
        }
    }
    // The scale outlives the test, so later tests need the default back.
    KvScale::set(KvScale::defaultFactor);
}

}  // namespace
