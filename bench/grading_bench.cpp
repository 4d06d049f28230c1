// The grading screens on one core: painting the curves, levels and wheels, a curve drag step
// that commits through a real editor controller on a 500-clip project, the filters tab family
// by family, wiping tiles, scrolling the panel, and making the 36 filtered thumbnails.
#include "features/editor/application/editor_controller.h"
#include "features/effects/application/filter_thumbs.h"
#include "features/editor/application/grade_targets_model.h"
#include "features/effects/presentation/color_grade_panel.h"
#include "features/effects/presentation/color_wheel.h"
#include "features/effects/presentation/curves_editor.h"
#include "features/effects/presentation/filter_library.h"
#include "features/effects/presentation/levels_editor.h"
#include "model/project.h"
#include "toolkit/async/fake_scheduler.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

using namespace tessaro;

namespace {

using Clock = std::chrono::steady_clock;
// The duration is a double, so fractions of a millisecond survive when callers divide the result
// by their frame count.
double benchMsSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Holds one project in memory and writes nowhere.
class BenchStore : public EditorStore {
public:
    // Shared by pointer, so loadedProjects hands out the same project the store was built with.
    ProjectPtr project;
    explicit BenchStore(ProjectPtr p) : project(std::move(p)) {}
    std::optional<std::vector<ProjectPtr>> loadedProjects() override { return std::vector<ProjectPtr>{project}; }
    // The completer is dropped without a value, so this future brings no project; loadedProjects
    // is the call that hands it out.
    tk::Future<ProjectPtr> get(const std::string&) override { return tk::Completer<ProjectPtr>().future(); }
    // Completed before the future is returned, so a caller finds the success already there and no
    // disk time enters the drag figure.
    tk::Future<bool> upsert(const ProjectPtr&) override {
        tk::Completer<bool> c;
        c.complete(true);
        return c.future();
    }
    void save(const ProjectPtr&) override {}
    void syncProject(const ProjectPtr&) override {}
};

// Opaque, as a decoded thumbnail is.
QImage benchPicture(int w, int h) {
    // RGB32 stores four bytes a pixel, which is what lets a scan line be written as QRgb values
    // below.
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        // Red grows with x, green with y, and blue is a fine pattern that wraps at 256. At width
        // 320, x = 160 gives red 127 and the last column 254; at x = 300, y = 0, blue is 300 & 255
        // = 44. The varied values spread the histogram over many levels.
        for (int x = 0; x < w; ++x) row[x] = qRgb(255 * x / w, 255 * y / h, (x ^ y) & 255);
    }
    return img;
}

// Delivers the event synchronously: the widget's handler has finished when this returns, so its
// cost falls inside the caller's timing. `b` is the button that changed, NoButton for a move, and
// `bs` the buttons held after the event, so a drag passes LeftButton there and a release passes
// NoButton.
void benchMouse(QWidget* w, QEvent::Type t, QPointF at, Qt::MouseButton b, Qt::MouseButtons bs) {
    QMouseEvent e(t, at, w->mapToGlobal(at), b, bs, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before QApplication, whose constructor picks the platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // One core for the UI thread; the worker pool gets one thread too.
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    // Declared ahead of the controller and panels below, so it outlives them. Its time is driven
    // by hand: the curve drag flushes its microtasks and the wipe section advances it frame by
    // frame.
    tk::FakeScheduler clock;
    tk::SchedulerOverride over(clock);
    const QImage picture = benchPicture(320, 180);
    const auto histogram = GradeHistogram::of(picture);
    // The painters take the luma counts as a 64-bit vector, so they are converted once here,
    // outside the timings; the panels get the histogram itself.
    std::vector<std::int64_t> luma(histogram->luma.begin(), histogram->luma.end());

    // Curves at side 320 with a histogram.
    double curvesMs = 0;
    {
        // Each adding yields a new curve in `first`, so the chain ends with points added at (0.25,
        // 0.3) and (0.7, 0.8).
        GradeCurve curve = GradeCurve{}.adding({0.25, 0.3})->first.adding({0.7, 0.8})->first;
        CurvesPainter painter{curve, Qt::white, luma, 1, QColor(255, 255, 255, 12), QColor(255, 255, 255, 20),
                              QColor(255, 255, 255, 46)};
        QImage img(320, 320, QImage::Format_ARGB32_Premultiplied);
        const int n = 50;
        const auto t0 = Clock::now();
        for (int i = 0; i < n; ++i) {
            img.fill(Qt::black);
            // Scoped to one pass, so painting has ended before the next fill touches the image.
            QPainter p(&img);
            painter.paint(p, 320, 1);
        }
        // A mean over all passes, clearing the image and opening the painter included.
        curvesMs = benchMsSince(t0) / n;
    }
    std::printf("curves paint: %.3f ms\n", curvesMs);

    double levelsMs = 0;
    {
        LevelsPainter painter{LevelsChannel{}.copyWith({.inBlack = 20, .gamma = 1.3, .inWhite = 230}), luma, Qt::white,
                              QColor(255, 255, 255, 12), QColor(255, 255, 255, 60)};
        QImage img(320, 128, QImage::Format_ARGB32_Premultiplied);
        const int n = 50;
        const auto t0 = Clock::now();
        for (int i = 0; i < n; ++i) {
            img.fill(Qt::black);
            QPainter p(&img);
            painter.paint(p, LevelsGeometry{320, 1});
        }
        levelsMs = benchMsSince(t0) / n;
    }
    std::printf("levels paint: %.3f ms\n", levelsMs);

    // A wheels frame while the puck moves.
    double wheelMs = 0;
    {
        // The callbacks do nothing, so this figure holds the wheel's own work and no commit,
        // unlike the curve drag further down.
        ColorWheel wheel({WheelValue{}, "Gain", "Luminance", [](const WheelValue&, bool) {}, [] {}, true});
        wheel.resize(320, 400);
        wheel.show();
        QApplication::processEvents();
        ColorWheelDisc* disc = wheel.disc();
        QImage img(wheel.size(), QImage::Format_ARGB32_Premultiplied);
        const QPointF c(disc->width() / 2.0, disc->height() / 2.0);
        benchMouse(disc, QEvent::MouseButtonPress, c, Qt::LeftButton, Qt::LeftButton);
        const int n = 40;
        const auto t0 = Clock::now();
        for (int i = 0; i < n; ++i) {
            // The puck follows a spiral, so each frame has a new position: radius 20 at angle 0
            // for i = 0, radius 98 at 5.85 radians for i = 39.
            const double a = i * 0.15;
            benchMouse(disc, QEvent::MouseMove, c + QPointF(std::cos(a), std::sin(a)) * (20 + i * 2), Qt::NoButton,
                       Qt::LeftButton);
            disc->render(&img);
        }
        wheelMs = benchMsSince(t0) / n;
        // Sent after the time is read, so ending the drag isn't counted.
        benchMouse(disc, QEvent::MouseButtonRelease, c, Qt::LeftButton, Qt::NoButton);
    }
    std::printf("wheel drag frame: %.3f ms\n", wheelMs);

    // A curve drag step through a real controller on a 500-clip project.
    double dragMs = 0;
    {
        std::vector<SegmentPtr> segs;
        for (int i = 0; i < 500; ++i) segs.push_back(Segment::make({.src = "a", .start = 0, .end = fromMs(2000)}));
        auto store = std::make_shared<BenchStore>(Project::make({.id = "prj_gradebench", .name = "Bench",
                                                                 .sources = {MediaSource::fromJson({{"id", "a"}, {"path", "/a.mp4"}, {"durationMs", 9000}})},
                                                                 .timeline = Timeline(segs)}));
        EditorController ed("prj_gradebench", store);
        // Declared before the callbacks because onChanged captures it by reference and
        // dereferences it; no change may be reported until the assignment below has run.
        ColorGradePanel* panel = nullptr;
        ColorGradePanel::Props props;
        props.histogram = histogram;
        props.previewImage = picture;
        props.initialTab = GradeTab::curves;
        props.onCheckpoint = [&] { ed.checkpoint(); };
        props.onChanged = [&](const ColorGrade& g, bool h) {
            // Clip 250 sits in the middle of the 500, indexed 0 to 499.
            ed.setClipGrade(250, g, h);
            // What a host does: the stored grade goes back to the panel.
            ColorGradePanel::Props back = panel->props();
            // Only the grade is replaced in the copied props, so the callbacks, histogram and
            // picture stay as they were. This runs inside the panel's own onChanged call.
            back.grade = clipGradeOf(*ed.project()->timeline().segments()[250]);
            panel->setProps(std::move(back));
        };
        panel = new ColorGradePanel(props);
        panel->resize(320, 700);
        panel->show();
        QApplication::processEvents();
        auto* curves = panel->findChild<CurvesEditor*>("curves-rgb");
        QImage img(panel->size(), QImage::Format_ARGB32_Premultiplied);
        const double side = curves->width();
        const QPointF start(side / 2, side / 2);
        benchMouse(curves, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
        const int n = 40;
        const auto t0 = Clock::now();
        for (int i = 1; i <= n; ++i) {
            // Moves up 2 px a step, from 2 px to 80 px above the press point; starting at i = 1
            // makes the first move differ from the press.
            benchMouse(curves, QEvent::MouseMove, start - QPointF(0, i * 2), Qt::NoButton, Qt::LeftButton);
            // Microtasks first, then Qt's events, then the render: work deferred by the move is
            // counted in the same step.
            clock.flushMicrotasks();
            QApplication::processEvents();
            panel->render(&img);
        }
        dragMs = benchMsSince(t0) / n;
        benchMouse(curves, QEvent::MouseButtonRelease, start - QPointF(0, n * 2), Qt::LeftButton, Qt::NoButton);
        // The panel has no parent to free it, and it goes while the controller its callbacks use
        // is still alive.
        delete panel;
    }
    std::printf("curve drag step (500 clips): %.3f ms\n", dragMs);

    // The 36 filtered thumbnails of a 320-px picture on the worker.
    double thumbsMs = 0;
    {
        FilteredPictures& cache = FilteredPictures::instance();
        // Emptied so that the thumbnails are made anew inside the timing.
        cache.clear();
        const auto t0 = Clock::now();
        for (auto id : GradeFilters::ids()) cache.get(picture, id, QSize(160, 115));
        cache.waitAll();
        // The total for the whole batch, waiting included, not a mean per picture.
        thumbsMs = benchMsSince(t0);
    }
    std::printf("36 filtered thumbnails: %.3f ms\n", thumbsMs);

    // The filters tab family by family, wiping tiles, and scrolling the panel.
    double familyMs = 0, wipeMs = 0, scrollMs = 0;
    {
        ColorGradePanel::Props props;
        props.previewImage = picture;
        props.histogram = histogram;
        props.onChanged = [](const ColorGrade&, bool) {};
        props.onCheckpoint = [] {};
        QScrollArea area;
        area.setWidgetResizable(true);
        auto* panel = new ColorGradePanel(props);
        // The scroll area takes ownership of the panel, so there is no delete in this section.
        area.setWidget(panel);
        area.resize(320, 700);
        area.show();
        QApplication::processEvents();
        auto* lib = panel->findChild<FilterLibrary*>();
        QImage img(area.size(), QImage::Format_ARGB32_Premultiplied);
        const FilterFamily families[] = {FilterFamily::natural, FilterFamily::warm,   FilterFamily::cool,
                                         FilterFamily::vintage, FilterFamily::cinema, FilterFamily::mono};
        // The section above filled the cache; without this the switches would find its pictures
        // ready.
        FilteredPictures::instance().clear();
        double worst = 0;
        for (FilterFamily f : families) {
            const auto t0 = Clock::now();
            lib->setFamily(f);
            QApplication::processEvents();
            area.render(&img);
            // Each family is visited once, so the slowest switch is kept rather than a mean. The
            // frame is rendered without waiting for the worker, so it may come before its
            // pictures.
            worst = std::max(worst, benchMsSince(t0));
        }
        familyMs = worst;
        // Leftover thumbnail work must end here, or it would compete with the wipe frames.
        FilteredPictures::instance().waitAll();

        FilterTileGrid* grid = lib->grid();
        // Starts the wipe on every tile in the grid, so the frames below draw them together.
        for (const auto& f : grid->filters()) grid->wipeOf(f.id)->enter();
        const int n = 30;
        auto t0 = Clock::now();
        for (int i = 0; i < n; ++i) {
            // Thirty steps of 16 ms carry the animation through 480 ms of fake time, however long
            // the renders take.
            clock.advance(tk::Millis(16));
            area.render(&img);
        }
        wipeMs = benchMsSince(t0) / n;

        panel->setTab(GradeTab::adjust);
        // Lets the new tab's layout settle, so the scroll bar's maximum read below belongs to it.
        QApplication::processEvents();
        QScrollBar* bar = area.verticalScrollBar();
        t0 = Clock::now();
        int steps = 0;
        // Steps of 40 px, at most 40 of them: a maximum of 100 gives y = 0, 40 and 80, so three
        // steps.
        for (int y = 0; y <= bar->maximum() && steps < 40; y += 40, ++steps) {
            bar->setValue(y);
            area.render(&img);
        }
        scrollMs = steps ? benchMsSince(t0) / steps : 0;
    }
    std::printf("filters family switch (worst): %.3f ms\n", familyMs);
    std::printf("wiping tiles frame: %.3f ms\n", wipeMs);
    std::printf("panel scroll step: %.3f ms\n", scrollMs);
    // The thumbnail total is left out, being a batch on the worker and not a frame.
    std::printf("worst frame: %.3f ms\n", std::max({curvesMs, levelsMs, wheelMs, dragMs, familyMs, wipeMs, scrollMs}));
    return 0;
}
