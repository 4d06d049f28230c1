// The font picker's grid of 52 families (the 50 built-ins, a brand font and a
// project font) on one core: the first paint while each face loads and its
// sample is drawn, then steady repaints and one-row scrolls. Steady frames
// should stay within 8 ms; the last line is the worst of them.
#include "core/theme/kv_fonts.h"
#include "features/editor/presentation/panels/font_picker.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScrollBar>

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace tessaro;

namespace {

double msOnce(const std::function<void()>& fn) {
    QElapsedTimer t;
    t.start();
    fn();
    return t.nsecsElapsed() / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(0, &one);
    sched_setaffinity(0, sizeof one, &one);
    QApplication app(argc, argv);
    KvFonts::ensureLoaded();

    FontPicker picker({.families = {"Project Font"}, .current = "Lora", .sample = "Summer sale",
                       .brandFont = std::string("Brand Font")});
    picker.resize(340, 400);
    picker.show();
    QApplication::processEvents();
    FontGrid* grid = picker.grid();
    if (grid->families().size() != 52) {
        std::printf("expected 52 families, got %zu\n", grid->families().size());
        return 1;
    }
    QImage frame(grid->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    auto paint = [&] {
        frame.fill(Qt::black);
        QPainter p(&frame);
        grid->paintVisible(p);
    };

    grid->clearPictures();
    const double first = msOnce(paint);
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 100) QApplication::processEvents();
    std::printf("first paint (faces loading, samples drawn): %.2f ms\n", first);

    std::vector<double> steady;
    for (int i = 0; i < 50; ++i) steady.push_back(msOnce(paint));
    std::sort(steady.begin(), steady.end());
    std::printf("steady repaint: median %.2f ms, worst %.2f ms\n", steady[steady.size() / 2], steady.back());

    // One row at a time to the end and back: each step may draw a new row's samples.
    QScrollBar* bar = grid->verticalScrollBar();
    std::vector<double> scrolls;
    for (int pass = 0; pass < 2; ++pass) {
        const int step = bar->singleStep() * (pass == 0 ? 1 : -1);
        for (int i = 0; i < 40; ++i) {
            const int next = std::clamp(bar->value() + step, bar->minimum(), bar->maximum());
            scrolls.push_back(msOnce([&] {
                bar->setValue(next);
                paint();
            }));
            // The idle time between frames (a frame every 16 ms).
            QElapsedTimer idle;
            idle.start();
            while (idle.elapsed() < 16) QApplication::processEvents();
        }
    }
    std::sort(scrolls.begin(), scrolls.end());
    std::printf("one-row scroll with paint: median %.2f ms, worst %.2f ms\n", scrolls[scrolls.size() / 2],
                scrolls.back());
    const double worst = std::max(steady.back(), scrolls.back());
    std::printf("goal for steady frames: 8 ms\n");
    std::printf("worst frame: %.2f ms\n", worst);
    return 0;
}
