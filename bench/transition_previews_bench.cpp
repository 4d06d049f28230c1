// Painting transition previews: one frame of the panel's grid of all 55 glyphs (52 x 34 at
// interface scale 1.105) repainting at a new t, and the sheet's 416 x 260 preview of every
// kind. Goals: each within 8 ms a frame. Medians of 15 runs; the last line is the worst of
// them. Run on one core: taskset -c 0 build/bin/transition_previews_bench
#include "features/editor/presentation/panels/transition_painter.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "features/catalog/domain/transition_catalog.h"

using namespace tessaro;

namespace {

template <typename F>
double medianMs(F&& frame, int runs = 15) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        frame(i);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const double scale = 1.105;
    const int columns = 5;
    const auto& defs = TransitionCatalog::all();
    const int rows = (static_cast<int>(defs.size()) + columns - 1) / columns;
    QImage grid(static_cast<int>(std::ceil(columns * 60 * scale)), static_cast<int>(std::ceil(rows * 42 * scale)),
                QImage::Format_ARGB32_Premultiplied);
    const double gridMs = medianMs([&](int run) {
        grid.fill(Qt::transparent);
        QPainter p(&grid);
        p.scale(scale, scale);
        const double t = 0.03 + 0.06 * run;
        for (std::size_t i = 0; i < defs.size(); ++i) {
            p.save();
            p.translate(static_cast<double>(i % columns) * 60, static_cast<double>(i / columns) * 42);
            TransitionPreviewPainter(defs[i].id, t).paint(p, QSizeF(52, 34));
            p.restore();
        }
    });
    std::printf("grid of %zu glyphs 52x34 at %.3f: %.2f ms\n", defs.size(), scale, gridMs);

    QImage sheet(416, 260, QImage::Format_ARGB32_Premultiplied);
    double slowest = 0;
    std::string slowestId;
    for (const auto& def : defs) {
        const double ms = medianMs([&](int run) {
            sheet.fill(Qt::transparent);
            QPainter p(&sheet);
            TransitionPreviewPainter(def.id, 0.05 + 0.06 * run).paint(p, QSizeF(416, 260));
        });
        if (ms > slowest) slowest = ms, slowestId = def.id;
        if (std::getenv("TRANSITION_BENCH_ALL")) std::printf("  %-14s %.2f ms\n", def.id.c_str(), ms);
    }
    std::printf("sheet preview 416x260, slowest kind %s: %.2f ms\n", slowestId.c_str(), slowest);
    std::printf("worst frame: %.2f ms\n", std::max(gridMs, slowest));
    return 0;
}
