// The home screen's project grid with 200 projects, each with a 1920×1080 thumbnail: laying
// the grid out and painting one screenful (1280×860 at the start and halfway down) must stay
// within a frame (8 ms), thumbnails decoded off the UI thread at 480 px. Figures are medians
// of 20 runs of the UI thread's CPU time. Run on one core: taskset -c 0 build/bin/home_bench
#include "features/projects/presentation/project_grid_view.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <vector>

using namespace tessaro;

namespace {

// CPU time of the UI thread, in ms: on a shared machine wall time also counts the other
// programs (and the thumbnail workers) that preempt it.
double threadMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// The median of the runs.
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

std::vector<ProjectPtr> projectsWithThumbs(const QString& dir) {
    std::vector<QString> thumbs;
    for (int i = 0; i < 20; ++i) {
        QImage img(1920, 1080, QImage::Format_RGB32);
        QPainter p(&img);
        QLinearGradient g(0, 0, 1920, 1080);
        g.setColorAt(0, QColor::fromHsv(i * 17 % 360, 200, 220));
        g.setColorAt(1, QColor::fromHsv((i * 17 + 120) % 360, 180, 90));
        p.fillRect(img.rect(), g);
        p.end();
        const QString path = dir + QString("/thumb%1.jpg").arg(i);
        img.save(path, "JPEG", 85);
        thumbs.push_back(path);
    }
    std::vector<ProjectPtr> out;
    for (int i = 0; i < 200; ++i) {
        char id[32];
        std::snprintf(id, sizeof id, "prj_%014d", i);
        std::vector<SegmentPtr> segs{Segment::make({.src = "s", .start = 0, .end = fromMs(1000 + i * 500)})};
        out.push_back(Project::make({.id = id, .name = "Project " + std::to_string(i), .timeline = Timeline(segs),
                                     .thumbnailPath = thumbs[std::size_t(i) % thumbs.size()].toStdString()}));
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const auto projects = projectsWithThumbs(dir.path());

    ProjectGridView grid({});
    const int width = 1280, screen = 860;
    double height = 0;
    const double layout = msOf(
        [&] {
            grid.setProjects(projects);
            height = grid.heightForWidth(width);
            grid.resize(width, int(height));
        },
        20);
    QImage frame(width, screen, QImage::Format_ARGB32_Premultiplied);
    auto paintAt = [&](int top) {
        frame.fill(Qt::transparent);
        QPainter p(&frame);
        grid.render(&p, QPoint(0, 0), QRegion(0, top, width, screen));
    };
    // Fonts, glyph caches and the decoding workers warm up on a small list, as in a running
    // program; its one picture is another file, so nothing the grid shows is decoded yet.
    QImage(64, 36, QImage::Format_RGB32).save(dir.path() + "/warm.jpg", "JPEG");
    ProjectGridView warm({});
    warm.setProjects({projects.front()->copyWith({.thumbnailPath = (dir.path() + "/warm.jpg").toStdString()}),
                      projects[1]->copyWith({.thumbnailPath = std::string("/nonexistent.jpg")})});
    warm.resize(width, screen);
    warm.render(&frame);
    HomeThumbCache::shared().waitIdle(20000);
    warm.render(&frame);
    // The first paint only asks for the thumbnails; decoding happens on workers.
    const double firstPaint = msOf([&] { paintAt(0); }, 1);
    HomeThumbCache::shared().waitIdle(20000);
    paintAt(0);
    paintAt(int(height / 2));
    HomeThumbCache::shared().waitIdle(20000);
    const double top = msOf([&] { paintAt(0); }, 20);
    const double middle = msOf([&] { paintAt(int(height / 2)); }, 20);
    // The same screenful without pictures: the texts, plates and badges alone.
    std::vector<ProjectPtr> bare;
    for (const auto& pr : projects) bare.push_back(pr->copyWith({.thumbnailPath = std::string("/nonexistent.jpg")}));
    ProjectGridView plain({});
    plain.setProjects(bare);
    plain.resize(width, int(height));
    const double noPictures = msOf(
        [&] {
            frame.fill(Qt::transparent);
            QPainter p(&frame);
            plain.render(&p, QPoint(0, 0), QRegion(0, 0, width, screen));
        },
        20);
    ProjectGridView empty({});
    empty.resize(width, screen);
    const double overhead = msOf(
        [&] {
            QPainter p(&frame);
            empty.render(&p, QPoint(0, 0), QRegion(0, 0, width, screen));
        },
        20);
    std::printf("render of an empty grid (the widget's own overhead): %.2f ms\n", overhead);
    std::printf("screenful paint without pictures: %.2f ms\n", noPictures);
    std::printf("grid: 200 projects, %.0f px tall at %d px wide\n", height, width);
    std::printf("layout (list, geometry): %.3f ms\n", layout);
    std::printf("first paint, thumbnails still decoding off the UI thread: %.2f ms\n", firstPaint);
    std::printf("screenful paint at the top: %.2f ms\n", top);
    std::printf("screenful paint halfway down: %.2f ms\n", middle);
    const double worst = std::max({layout + top, layout + middle, layout + firstPaint});
    std::printf("worst layout + paint: %.2f ms (goal 8 ms)\n", worst);
    return 0;
}
