// The status panel's model, the mark's geometry and the panel drawn offscreen.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QTest>

#include "runner/desktop_panel_model.h"
#include "runner/desktop_panel_view.h"
#include "runner/tessaro_mark.h"

namespace {

using runner::DesktopPanelModel;

// Feeds the panel model, as encoded maps, the status (jobs, projects, files, texts, locale) and
// the metric samples, and checks what it keeps, formats and falls back to. The model then goes to
// a view that is grabbed into an image, where width, height and the progress bar's length are
// measured in pixels, and a click on the view must come back as an action. render also writes its
// image to "panel_renders" beside the test program. The mark's ring is checked by its coordinates
// alone.
TEST(DesktopPanelModel, BytesAndPercentTexts) {
    DesktopPanelModel model;
    model.locale = QLocale(QLocale::English);
    EXPECT_EQ(model.bytes(734003200), "734 MB");
    // Units are powers of ten: 17179869184 / 10^9 = 17.18 shows as 17.2, with one decimal, while
    // 137438953472 gives 137.4 and shows none.
    EXPECT_EQ(model.bytes(17179869184.0), "17.2 GB");
    EXPECT_EQ(model.bytes(137438953472.0), "137 GB");
    EXPECT_EQ(model.bytes(2500000), "2 MB");    // half to even
    EXPECT_EQ(model.bytes(3500000), "4 MB");
    EXPECT_EQ(model.bytes(999499999), "999 MB");
    EXPECT_EQ(model.bytes(std::nullopt), QString::fromUtf8("\u2013"));
    model.locale = QLocale(QLocale::French);
    // The locale changes the decimal sign only; the unit stays "GB" until a "gb" text arrives,
    // whose {v} is replaced by the number.
    EXPECT_EQ(model.bytes(17179869184.0), "17,2 GB");
    model.update(tk::EncodableValue(tk::EncodableMap{{"strings", tk::EncodableMap{{"gb", "{v} Go"}}}}));
    EXPECT_EQ(model.bytes(17179869184.0), "17,2 Go");

    // Halves go away from zero here, unlike in bytes: 12.5 gives 13 and -2.5 gives -3, where half
    // to even would give 12 and -2.
    EXPECT_EQ(DesktopPanelModel::percent(12.5), "13 %");
    EXPECT_EQ(DesktopPanelModel::percent(0.4), "0 %");
    EXPECT_EQ(DesktopPanelModel::percent(-2.5), "-3 %");
    EXPECT_EQ(DesktopPanelModel::percent(std::nullopt), QString::fromUtf8("\u2013"));
}

TEST(DesktopPanelModel, StatusAndMetricsFallBacks) {
    DesktopPanelModel model;
    int changes = 0;
    model.setOnChanged([&] { ++changes; });
    tk::EncodableList jobs{tk::EncodableValue(tk::EncodableMap{{"label", "Rendering"}, {"progress", tk::EncodableValue()}}),
                           tk::EncodableValue(tk::EncodableMap{{"kind", "analysis"}, {"progress", 0.5}})};
    tk::EncodableList projects{tk::EncodableValue(tk::EncodableMap{{"id", "p1"}}),
                               tk::EncodableValue(tk::EncodableMap{{"name", "no id"}})};
    tk::EncodableList files{tk::EncodableValue(tk::EncodableMap{{"path", "/a/b/clip.tessaro"}})};
    model.update(tk::EncodableValue(tk::EncodableMap{{"jobs", jobs}, {"projects", projects}, {"files", files},
                                                     {"strings", tk::EncodableMap{{"idle", "Rien"}}}, {"locale", "fr"}}));
    ASSERT_EQ(model.jobs.size(), 2u);
    // A missing kind becomes "render" and a null progress becomes no value. The leading number
    // matches the job's place in the list.
    EXPECT_EQ(model.jobs[0], (DesktopPanelModel::Job{0, "render", "Rendering", "", std::nullopt}));
    EXPECT_EQ(model.jobs[1], (DesktopPanelModel::Job{1, "analysis", "", "", 0.5}));
    // Two went in and one comes out: an entry without an id is dropped, and one without a name
    // shows its id.
    EXPECT_EQ(model.projects, (std::vector<DesktopPanelModel::Entry>{{"p1", "p1"}}));
    EXPECT_EQ(model.files, (std::vector<DesktopPanelModel::Entry>{{"/a/b/clip.tessaro", "clip.tessaro"}}));
    EXPECT_EQ(model.locale.language(), QLocale::French);

    // One element that is not a map empties its list; texts without "strings" stay.
    model.update(tk::EncodableValue(tk::EncodableMap{{"jobs", tk::EncodableList{tk::EncodableValue(1)}}}));
    EXPECT_TRUE(model.jobs.empty());
    EXPECT_EQ(model.text("idle", "Nothing running"), "Rien");
    // A text that is not a string is ignored and the earlier one kept.
    model.update(tk::EncodableValue(tk::EncodableMap{{"strings", tk::EncodableMap{{"idle", 3}}}}));
    EXPECT_EQ(model.text("idle", "Nothing running"), "Rien");

    model.setMetrics(tk::EncodableValue(tk::EncodableMap{{"appCpu", 4.0}, {"appMem", 100}, {"sysMemTotal", 1000}}));
    model.setMetrics(tk::EncodableValue(tk::EncodableMap{{"sysMemTotal", 1000}}));
    EXPECT_EQ(model.appCpu, 4.0);          // CPU figures survive a sample without them
    EXPECT_EQ(model.appMem, std::nullopt);  // memory follows the latest sample
    // Three updates and two metric samples, one call each, counting the update whose text was
    // ignored.
    EXPECT_EQ(changes, 5);
}

TEST(TessaroMark, RingPoints) {
    auto points = runner::TessaroMarkImage::ringPoints(1);
    ASSERT_EQ(points.size(), 49u);
    // The points lie on a circle of radius 33 around (50, 50): the offset here, (32.2789,
    // -6.8611), has length 33. The two ends mirror each other across the diagonal through point
    // 24, leaving a 66 degree gap at the upper right.
    EXPECT_NEAR(points[0].x(), 82.2789, 1e-4);
    EXPECT_NEAR(points[0].y(), 43.1389, 1e-4);
    EXPECT_NEAR(points[24].x(), 26.6655, 1e-4);
    EXPECT_NEAR(points[24].y(), 73.3345, 1e-4);
    EXPECT_NEAR(points[48].x(), 56.8611, 1e-4);
    EXPECT_NEAR(points[48].y(), 17.7211, 1e-4);
    // The remaining 294 degrees in 48 steps are 6.125 degrees each, and the chord 2 * 33 *
    // sin(3.0625 degrees) is about 3.53.
    EXPECT_NEAR(QLineF(points[0], points[1]).length(), 3.53, 0.005);
    EXPECT_NEAR(runner::TessaroMarkImage::ringPoints(0.18)[0].x(), 82.2789 * 0.18, 1e-4);
}

// The longest run of accent pixels on one row.
int longestAccentRun(const QImage& image) {
    int best = 0;
    for (int y = 0; y < image.height(); ++y) {
        int run = 0;
        for (int x = 0; x < image.width(); ++x) {
            QColor c = image.pixelColor(x, y);
            bool accent = c.red() > 230 && c.green() > 70 && c.green() < 110 && c.blue() < 60;
            run = accent ? run + 1 : 0;
            best = std::max(best, run);
        }
    }
    return best;
}

QImage render(DesktopPanelModel& model, const QString& name, std::vector<std::string>* acted = nullptr) {
    runner::DesktopPanelView view(model, [acted](const std::string& action, tk::EncodableMap) {
        if (acted) acted->push_back(action);
    });
    QImage image = view.grab().toImage();
    QString folder = QCoreApplication::applicationDirPath() + "/panel_renders";
    QDir().mkpath(folder);
    image.save(folder + "/" + name + ".png");
    return image;
}

TEST(DesktopPanelView, RendersEmptyJobsAndRecents) {
    DesktopPanelModel model;
    model.locale = QLocale(QLocale::English);
    QImage empty = render(model, "empty");
    // An image counts device pixels, so 320 assumes a pixel ratio of 1.
    EXPECT_EQ(empty.width(), 320);

    tk::EncodableList jobs{tk::EncodableValue(tk::EncodableMap{{"label", "Exporting"}, {"title", "Trip"}, {"progress", 0.125}})};
    model.update(tk::EncodableValue(tk::EncodableMap{{"jobs", jobs}}));
    QImage withJob = render(model, "jobs");
    EXPECT_EQ(withJob.width(), 320);
    EXPECT_GT(withJob.height(), empty.height());
    // The bar spans the card's 272 px: one eighth is 34 px.
    EXPECT_NEAR(longestAccentRun(withJob), 34, 2);

    tk::EncodableList projects, files;
    for (int i = 0; i < 5; ++i)
        projects.emplace_back(tk::EncodableMap{{"id", "p" + std::to_string(i)}, {"name", "Project " + std::to_string(i)}});
    for (int i = 0; i < 6; ++i) files.emplace_back(tk::EncodableMap{{"path", "/f/clip" + std::to_string(i) + ".tessaro"}});
    model.update(tk::EncodableValue(tk::EncodableMap{{"projects", projects}, {"files", files}}));
    std::vector<std::string> acted;
    // For an action without id or path both parts are empty, so quitting gives "quit:".
    runner::DesktopPanelView view(model, [&](const std::string& action, tk::EncodableMap args) {
        acted.push_back(action + ":" + args["id"].asString() + args["path"].asString());
    });
    view.show();
    QImage recents = render(model, "recents");
    EXPECT_GT(recents.height(), withJob.height());
    // The last row is "Quit Tessaro"; the first recent row follows the metric cards.
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(100, view.height() - 14 - 8));
    // back() on an empty list is undefined, so a click that hit nothing must stop the test here.
    ASSERT_FALSE(acted.empty());
    EXPECT_EQ(acted.back(), "quit:");
}

}  // namespace
