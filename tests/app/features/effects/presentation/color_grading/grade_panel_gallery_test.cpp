// Renders the grade panel, one picture per tab, and the track sheet's content into
// <build>/gallery/grade_<filters|adjust|levels|curves|wheels|track>_<dark|light>_<scale>.png.
#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/theme/kv_theme.h"
#include "features/effects/application/filter_thumbs.h"
#include "features/effects/presentation/color_grade_panel.h"
#include "l10n/l10n.h"
#include "support/gallery_shot.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace tessaro;

namespace {

// Red climbs from 40 to 239 across the width, green from 60 to 239 down the height, and blue falls
// from 180 to 74, so the histogram covers a wide range and no channel leaves 0 to 255.
QImage galleryPicture() {
    QImage img(320, 180, QImage::Format_RGB32);
    for (int y = 0; y < 180; ++y)
        for (int x = 0; x < 320; ++x) img.setPixel(x, y, qRgb(40 + x * 200 / 320, 60 + y, 180 - x / 3));
    return img;
}

// Lays the widget out twice. The first pass, at a token height, settles the width; the second
// takes the larger of heightForWidth and the size hint, because heightForWidth is -1 for a widget
// whose layout does not trade height for width.
QImage galleryShot(QWidget& w, int width, const QColor& bg) {
    w.resize(width, 10);
    w.show();
    QApplication::processEvents();
    // Filtered pictures are made in the background, so without this wait the shot could catch
    // tiles that have none yet.
    FilteredPictures::instance().waitAll();
    w.resize(width, std::max(w.heightForWidth(width), w.sizeHint().height()));
    QApplication::processEvents();
    QImage img(w.size(), QImage::Format_ARGB32);
    // A new QImage holds undefined pixels and DrawChildren alone leaves out the window background,
    // so this fill supplies the backdrop.
    img.fill(bg);
    w.render(&img, {}, {}, QWidget::DrawChildren);
    return img;
}

TEST(GradePanelGallery, RendersEveryTabAndTheTrackSheet) {
    const QString dir = QCoreApplication::applicationDirPath() + "/../gallery";
    QDir().mkpath(dir);
    const QImage picture = galleryPicture();
    ColorGrade::Patch patch;
    patch.curves = GradeCurves{}.withChannel("rgb", GradeCurve{}.adding({0.3, 0.22})->first.adding({0.7, 0.85})->first);
    patch.levels = GradeLevels{}.withChannel("rgb", LevelsChannel{12, 1.2, 240, 0, 255});
    patch.wheels = GradeWheels{}.withWheel("gain", WheelValue{0.4, -0.2, 0.1});
    // Together with the patch this gives every one of the five tabs something other than its
    // default to draw.
    const ColorGrade grade =
        ColorGrade{}.withAdjust("contrast", 18).withAdjust("saturation", -12).copyWith(patch).withFilter("golden", 0.6);
    const std::vector<std::pair<GradeTab, const char*>> tabs = {{GradeTab::filters, "filters"},
                                                                {GradeTab::adjust, "adjust"},
                                                                {GradeTab::levels, "levels"},
                                                                {GradeTab::curves, "curves"},
                                                                {GradeTab::wheels, "wheels"}};
    for (const double scale : {0.85, 1.105}) {
        for (const bool dark : {true, false}) {
            // Scale and theme are static settings, so both are set before the background colour is
            // read and before any widget is built.
            KvScale::set(scale);
            KvTheme::setLight(!dark);
            // Three decimals are written out, so the dark shot at 0.85 ends in "dark_0.850.png".
            const QString suffix = QStringLiteral("%1_%2.png").arg(dark ? "dark" : "light").arg(scale, 0, 'f', 3);
            const QColor bg = KvColors::bg();
            const int width = int(320 * scale);
            for (const auto& [tab, name] : tabs) {
                ColorGradePanel::Props p;
                p.grade = grade;
                p.onChanged = [](const ColorGrade&, bool) {};
                p.onCheckpoint = [] {};
                p.onApplyToTrack = [] {};
                p.histogram = GradeHistogram::of(picture);
                p.previewImage = picture;
                p.initialTab = tab;
                p.dark = dark;
                ColorGradePanel panel(p);
                const QImage img = galleryShot(panel, width, bg);
                EXPECT_TRUE(tessaro_test::galleryMatches(img, dir + "/grade_" + name + "_" + suffix));
            }
            // The sheet's content: the hint over a panel without picture (the sample scene).
            QWidget sheet;
            auto* col = new QVBoxLayout(&sheet);
            auto* hint = new QLabel(L10n::of().cgTrackHint());
            hint->setWordWrap(true);
            hint->setFont(KvText::caption().font());
            hint->setStyleSheet(QStringLiteral("color: %1;").arg(KvColors::textMuted().name(QColor::HexArgb)));
            col->addWidget(hint);
            ColorGradePanel::Props p;
            p.grade = ColorGrade{}.withFilter("teal_orange", 1);
            p.onChanged = [](const ColorGrade&, bool) {};
            p.onCheckpoint = [] {};
            p.dark = dark;
            // Adding the panel to the layout makes the sheet its parent, which deletes it at the
            // end of this pass.
            col->addWidget(new ColorGradePanel(p));
            const QImage img = galleryShot(sheet, int(400 * scale), bg);
            EXPECT_TRUE(tessaro_test::galleryMatches(img, dir + "/grade_track_" + suffix));
        }
    }
    // Scale and theme outlive the test, so later tests in the same process start from the dark
    // theme at scale 1.
    KvTheme::setLight(false);
    KvScale::set(1.0);
}

}  // namespace
