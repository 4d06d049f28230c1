// Pictures for a reviewer: <build>/gallery/<processing|proposals|montage_sheet>_<theme>_<scale>.png.
#include "features/autocut/presentation/montage_screens.h"
#include "features/processing/presentation/processing_screen.h"

#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_theme.h"
#include "support/gallery_shot.h"
#include "toolkit/async/fake_scheduler.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

namespace workflow_gallery_test {

using namespace tessaro;

namespace {

// Paints the theme's background behind the sheet body, which is pictured outside its usual window.
// The colour is read at each paint, so it follows the theme the test has set.
class Backdrop : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), KvColors::bg());
    }
};

// Builds a 40 s portrait source cut into eight shots. They start every 5 s and grow by 0.4 s each,
// so shot 0 covers 0 to 1.5 s and shot 7 covers 35 to 39.3 s: none overlap and the last ends
// inside the source.
ProjectPtr rushes(const std::string& thumb) {
    MediaSourceList sources{std::make_shared<const MediaSource>(
        MediaSource{.id = "s", .path = "/none.mp4", .duration = fromMs(40000), .width = 1080, .height = 1920})};
    std::vector<SegmentPtr> shots;
    for (int i = 0; i < 8; ++i)
        shots.push_back(Segment::make({.src = "s", .start = fromMs(i * 5000), .end = fromMs(i * 5000 + 1500 + i * 400)}));
    return Project::make({.id = "g", .name = "Dynamic vlog", .sources = sources, .timeline = Timeline(shots),
                          .thumbnailPath = thumb, .extra = Json::parse(R"({"montage":{"t":"vlog"}})")});
}

class WorkflowGallery : public ::testing::TestWithParam<std::tuple<bool, double>> {};

TEST_P(WorkflowGallery, RendersEachScreen) {
    const auto [light, scale] = GetParam();
    // Theme and scale are global and must be set before any widget is built, since the sizes below
    // are computed from the scale. Both are put back at the end so later tests start from the
    // defaults.
    KvTheme::resetForTests();
    KvTheme::setLight(light);
    KvScale::set(scale);
    const QString dir = QCoreApplication::applicationDirPath() + "/../gallery";
    QDir().mkpath(dir);
    // Three decimals keep the scales distinct in the file name: "light_0.850", "dark_1.105".
    const QString tag = QString("%1_%2").arg(light ? "light" : "dark").arg(scale, 0, 'f', 3);
    QTemporaryDir tmp;
    QImage still(540, 960, QImage::Format_RGB32);
    {
        // The block ends the painter before the image is saved; a QImage shouldn't be written out
        // while a painter is still active on it.
        QPainter p(&still);
        QLinearGradient g(0, 0, 540, 960);
        g.setColorAt(0, QColor(240, 140, 70));
        g.setColorAt(1, QColor(40, 60, 120));
        p.fillRect(still.rect(), g);
    }
    const QString thumb = tmp.path() + "/thumb.jpg";
    ASSERT_TRUE(still.save(thumb, "JPEG", 90));
    const ProjectPtr project = rushes(thumb.toStdString());

    {
        // A clock that stands still a third of a turn in: the step's spinner and the preview's
        // slow zoom hold one phase however long the picture takes.
        tk::FakeScheduler clock(tk::Millis(ProcessingScreen::kSpinnerMs / 3));
        tk::SchedulerOverride useClock(clock);
        tessaro_test::GalleryStillMotion still;
        tk::StreamController<PipelineProgress> events;
        ProcessingDeps deps;
        deps.load = [project](std::string) -> QCoro::Task<ProjectPtr> { co_return project; };
        deps.pipeline = [&events](ProjectPtr) { return events.stream(); };
        deps.save = [](ProjectPtr) -> QCoro::Task<> { co_return; };
        ProcessingScreen screen("g", deps);
        screen.resize(KvScale::ipx(1360), KvScale::ipx(860));
        screen.show();
        clock.flushMicrotasks();
        // Puts the screen in a mixed state: two rows done, captions running at 42 %, one pending.
        events.add({PipelineStep::captions, 0.42, project});
        // qWaitFor keeps real Qt events going, but nothing drives the fake clock, so each try
        // flushes its microtasks by hand. Time on that clock doesn't advance.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                clock.flushMicrotasks();
                return screen.showsPreview();
            },
            30000));
        tessaro_test::gallerySettle(&screen, 0, [&clock] { clock.flushMicrotasks(); });
        EXPECT_TRUE(tessaro_test::galleryMatches(screen.grab().toImage(), dir + "/processing_" + tag + ".png"));
    }
    {
        MontageProposalsModel::Deps deps;
        deps.load = [project](std::string) -> QCoro::Task<ProjectPtr> { co_return project; };
        deps.music.catalog = [](std::string) -> QCoro::Task<SoundCatalogPtr> { co_return std::make_shared<SoundCatalog>(); };
        MontageProposalsScreen screen("g", deps, {}, {});
        screen.resize(KvScale::ipx(1360), KvScale::ipx(860));
        screen.show();
        // No fake clock is installed here, so the plan arrives through the normal event loop and
        // is simply polled for.
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen.model().planned(); }, 30000));
        tessaro_test::gallerySettle(&screen);
        EXPECT_TRUE(tessaro_test::galleryMatches(screen.grab().toImage(), dir + "/proposals_" + tag + ".png"));
    }
    {
        tessaro_test::GalleryStillMotion still;
        Backdrop window;
        window.resize(KvScale::ipx(520), KvScale::ipx(860));
        // The parent window owns the body and deletes it, so there is no delete here.
        auto* body = new MontageSheetBody({}, &window);
        body->setGeometry(window.rect().adjusted(KvScale::ipx(20), KvScale::ipx(20), -KvScale::ipx(20), -KvScale::ipx(20)));
        body->select("promo");
        window.show();
        tessaro_test::gallerySettle(&window);
        EXPECT_TRUE(tessaro_test::galleryMatches(window.grab().toImage(), dir + "/montage_sheet_" + tag + ".png"));
    }
    KvTheme::resetForTests();
    KvScale::set(KvScale::defaultFactor);
}

// Two themes times two scales give four runs, each comparing three pictures.
INSTANTIATE_TEST_SUITE_P(Looks, WorkflowGallery, ::testing::Combine(::testing::Bool(), ::testing::Values(0.85, 1.105)));

}  // namespace

}  // namespace workflow_gallery_test
