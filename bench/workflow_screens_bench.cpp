// Frames of the automatic-edit screens: the processing screen at 1360 × 860 with a
// 1080 × 1920 thumbnail (the spinner and the slow zoom move every frame) and the proposals
// screen with its three cards. Each frame must stay within 8 ms. Figures are medians of 30
// runs of the UI thread's CPU time. Run on one core: taskset -c 0 build/bin/workflow_screens_bench
#include "features/autocut/presentation/montage_screens.h"
#include "features/processing/presentation/processing_screen.h"

#include "toolkit/async/fake_scheduler.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <vector>

using namespace tessaro;

namespace {

double threadMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Takes the element at half the count after sorting, so 30 runs give the 16th smallest time. At
// least one run is required, since an empty list has no such element.
double msOf(const std::function<void()>& fn, int runs) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const double t0 = threadMs();
        fn();
        times.push_back(threadMs() - t0);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The 30 shots start 3000 ms apart and last 2600 ms, leaving 400 ms gaps. The last ends at 29 *
// 3000 + 2600 = 89600 ms, inside the 90000 ms source.
ProjectPtr rushes(const std::string& thumb) {
    MediaSourceList sources{std::make_shared<const MediaSource>(
        MediaSource{.id = "s", .path = "/none.mp4", .duration = fromMs(90000), .width = 1080, .height = 1920})};
    std::vector<SegmentPtr> shots;
    for (int i = 0; i < 30; ++i)
        shots.push_back(Segment::make({.src = "s", .start = fromMs(i * 3000), .end = fromMs(i * 3000 + 2600)}));
    return Project::make({.id = "bench", .name = "Bench", .sources = sources, .timeline = Timeline(shots),
                          .thumbnailPath = thumb, .extra = Json::parse(R"({"montage":{"t":"vlog"}})")});
}

}  // namespace

int main(int argc, char** argv) {
    // Must precede the QApplication, which picks its platform plugin when constructed. A value
    // already set by the caller is kept.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QImage still(1080, 1920, QImage::Format_RGB32);
    {
        // The inner scope ends the painter before the image is saved.
        QPainter p(&still);
        QLinearGradient g(0, 0, 1080, 1920);
        g.setColorAt(0, QColor(230, 120, 60));
        g.setColorAt(1, QColor(30, 40, 90));
        p.fillRect(still.rect(), g);
    }
    const QString thumb = dir.path() + "/thumb.jpg";
    still.save(thumb, "JPEG", 85);
    const ProjectPtr project = rushes(thumb.toStdString());

    tk::FakeScheduler sched;
    // In place before either screen is built. Locals are destroyed in reverse order, so the
    // screens go first, then this override, then the scheduler.
    tk::SchedulerOverride use(sched);

    // Processing: a run in the captions step, the thumbnail decoded.
    tk::StreamController<PipelineProgress> events;
    ProcessingDeps deps;
    deps.load = [project](std::string) -> QCoro::Task<ProjectPtr> { co_return project; };
    deps.pipeline = [&events](ProjectPtr) { return events.stream(); };
    deps.save = [](ProjectPtr) -> QCoro::Task<> { co_return; };
    ProcessingScreen processing("bench", deps);
    processing.resize(1360, 860);
    sched.flushMicrotasks();
    events.add({PipelineStep::captions, 0.4, project});
    sched.flushMicrotasks();
    // Waits in real time, because advancing the fake clock would not give the decoder time to
    // work. After 300 rounds, at least 3 s, it goes on regardless and the printed line says the
    // still was not decoded.
    for (int i = 0; i < 300 && !processing.showsPreview(); ++i) {
        QThread::msleep(10);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        sched.flushMicrotasks();
    }
    QImage frame(processing.size(), QImage::Format_ARGB32_Premultiplied);
    processing.render(&frame);
    const double processingMs = msOf(
        [&] {
            // Moves the fake clock by about one 60 Hz frame, so each run paints a later moment.
            // The step is inside the timed function, so its cost counts too.
            sched.advance(tk::Millis{16});
            QPainter p(&frame);
            processing.render(&p);
        },
        30);
    std::printf("processing frame (1360x860, 1080x1920 still%s): %.2f ms\n",
                processing.showsPreview() ? "" : ", still not decoded", processingMs);

    // Proposals: planned without music, three cards side by side.
    MontageProposalsModel::Deps pd;
    pd.load = [project](std::string) -> QCoro::Task<ProjectPtr> { co_return project; };
    pd.music.catalog = [](std::string) -> QCoro::Task<SoundCatalogPtr> { co_return std::make_shared<SoundCatalog>(); };
    MontageProposalsScreen proposals("bench", pd, {}, {});
    proposals.resize(1360, 860);
    sched.flushMicrotasks();
    QImage pframe(proposals.size(), QImage::Format_ARGB32_Premultiplied);
    proposals.render(&pframe);
    const double proposalsMs = msOf(
        [&] {
            // The clock stands still here: each run repaints the same state.
            QPainter p(&pframe);
            proposals.render(&p);
        },
        30);
    std::printf("proposals frame (1360x860, three cards%s): %.2f ms\n",
                proposals.model().planned() ? "" : ", not planned", proposalsMs);
    // The larger of the two medians, so a single slow run does not show.
    std::printf("worst frame: %.2f ms\n", std::max(processingMs, proposalsMs));
    return 0;
}
