// The layer canvas and the effect tiles on one core. Goals, with 100 layers
// (20 due at the playhead) on a 540 x 960 canvas: a selection-only repaint
// within 1 ms, the signatures of the due layers within 1 ms, a full layer
// repaint within 8 ms, a hit test within 0.2 ms, and a frame of 24 animated
// 120 x 68 effect tiles within 8 ms. The last line is the worst frame.
#include "features/editor/presentation/canvas/layer_canvas.h"
#include "features/editor/presentation/canvas/thumb_fx.h"
#include "features/layers/render/frame_signature.h"
#include "features/layers/render/layer_image_cache.h"
#include "toolkit/async/fake_scheduler.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

using namespace tessaro;

namespace {

// Average milliseconds per call of `fn`. The first call is not timed, so caches that fill on first
// use do not weigh on the figure. `fn` therefore runs `runs` + 1 times, and a counter it advances
// has already moved one step when timing starts. `runs` is the divisor and must be above zero.
double msOf(const std::function<void()>& fn, int runs) {
    fn();
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i) fn();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / runs;
}

ProjectPtr hundredLayers() {
    LayerList layers;
    for (int i = 0; i < 100; ++i) {
        // Every fifth layer is due at 1 s.
        const bool due = i % 5 == 0;
        Layer::Common c;
        c.id = "l" + std::to_string(i);
        // At the playhead of 1000 ms only the due layers, 0 to 4000 ms, are on. The earliest of
        // the others is layer 1, which starts at 5100 ms.
        c.start = due ? 0 : 5000 + i * 100;
        c.end = c.start + 4000;
        c.z = i;
        // 37 and 53 share no factor with 100, so the remainders do not repeat within 100 layers
        // and no two layers get the same x or the same y. Layer 10 gives 370 % 100 = 70 and 530 %
        // 100 = 30, hence x = 0.64 and y = 0.34.
        const double x = 0.15 + 0.7 * ((i * 37) % 100) / 100.0, y = 0.1 + 0.8 * ((i * 53) % 100) / 100.0;
        // Due layers are multiples of five, so they split evenly: ten texts (0, 10, 20 and so on)
        // and ten shapes (5, 15, 25 and so on). Of those shapes 15, 45 and 75 are stars, the rest
        // rectangles.
        if (i % 2 == 0) {
            TextLayer::Fields f;
            f.text = "Title " + std::to_string(i);
            f.x = x;
            f.y = y;
            f.scale = 0.6;
            f.anim = TextAnim{.inId = "none", .outId = "none"};
            layers.push_back(TextLayer::make(c, f));
        } else {
            ImageLayer::Fields f;
            ShapeSpec s;
            s.kind = i % 3 ? "rect" : "star";
            s.fill = 0xFF30D158;
            f.shape = s;
            f.x = x;
            f.y = y;
            f.scale = 0.12;
            f.anim = TextAnim{.inId = "none", .outId = "none"};
            layers.push_back(ImageLayer::make(c, f));
        }
    }
    return Project::make({.id = "bench", .name = "Bench", .layers = std::move(layers)});
}

}  // namespace

int main(int argc, char** argv) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(0, &one);
    // Set before the application object exists, because threads started later inherit the mask of
    // the thread that starts them.
    sched_setaffinity(0, sizeof one, &one);
    // Qt picks its platform plugin while the application object is built, so this has to come
    // first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // Declared before the canvas, which is handed a reference to it, so it is destroyed after the
    // canvas.
    tk::FakeScheduler clock;
    tk::SchedulerOverride current(clock);
    const ProjectPtr project = hundredLayers();
    LayerCanvas canvas(clock);
    canvas.setRect(QRectF(0, 0, 540, 960));
    // Each call gives the same project pointer, time and multi-selection; only the selected layer
    // differs. That is what makes the first measurement a selection-only one.
    auto props = [&](std::string selected) {
        LayerCanvasProps p;
        p.project = project;
        p.timeMs = 1000;
        p.selectedLayer = std::move(selected);
        p.multi = {"l10", "l20"};
        return p;
    };
    canvas.setProps(props("l0"));
    QImage target(540, 960, QImage::Format_ARGB32_Premultiplied);
    auto paint = [&] {
        QPainter p(&target);
        canvas.paint(p);
    };
    paint();

    int sel = 0;
    const double selection = msOf(
        [&] {
            // Steps of five land only on due layers: 5, 10, up to 95, then 0. The selection
            // differs from the previous one on each call, so no run repeats the props before it.
            sel = (sel + 5) % 100;
            canvas.setProps(props("l" + std::to_string(sel)));
            paint();
        },
        200);
    std::printf("selection-only repaint: %.3f ms (goal 1 ms)\n", selection);

    const LayerRenderer& renderer = canvas.logic()._renderer();
    // Looked up once outside the timed part, so the figure covers the signatures alone.
    const LayerList due = LayerRenderer::visualAt(canvas.logic().renderLayers(), 1000);
    const double signatures = msOf(
        [&] {
            std::size_t n = 0;
            for (const LayerPtr& l : due) n += signature(renderer, *l, 1000).size();
            // Using the total keeps the work from being optimised away, and an empty result stops
            // the run instead of passing for a very fast one.
            if (n == 0) std::abort();
        },
        200);
    std::printf("signatures of %zu due layers: %.3f ms (goal 1 ms)\n", due.size(), signatures);

    const double full = msOf(
        [&] {
            // The bump is part of the timed work. The props stay as the last selection left them,
            // so the bump is all that sets this apart from painting again.
            LayerImageCache::instance().bump();
            paint();
        },
        50);
    std::printf("full layer repaint: %.3f ms (goal 8 ms)\n", full);

    int k = 0;
    const double hit = msOf(
        [&] {
            // 7 and 540 share no factor, so the 501 calls test 501 different points. The largest y
            // is 539 * 1.7 = 916.3, still inside the 960 high canvas.
            k = (k + 7) % 540;
            (void)canvas.logic()._hit(QPointF(k, (k * 1.7)));
        },
        500);
    std::printf("hit: %.4f ms (goal 0.2 ms)\n", hit);

    // The printed line says 24 as fixed text, so it has to be changed along with this list.
    const char* effects[] = {"zoom_in", "shake", "blur", "bw", "sepia", "vignette", "cinema", "nightVision",
                             "tiltShift", "bokeh", "film8mm", "halftone", "bad_signal", "crt", "strobe", "scanlines",
                             "letterbox", "film_frame", "light_rays", "rain", "snow", "confetti", "spotlight",
                             "speed_blur"};
    QImage sample(120, 68, QImage::Format_ARGB32_Premultiplied);
    {
        // The painter lives in its own block so that it has ended before the sample is read. The
        // opaque gradient covers the whole image, which starts with undefined pixels.
        QPainter p(&sample);
        QLinearGradient g(0, 0, 120, 68);
        g.setColorAt(0, QColor(40, 120, 220));
        g.setColorAt(1, QColor(240, 160, 40));
        p.fillRect(sample.rect(), g);
    }
    LayerList tiles;
    for (const char* e : effects) {
        Layer::Common c;
        c.id = e;
        c.end = 2000;
        tiles.push_back(EffectLayer::make(c, {.effect = e, .intensity = 1}));
    }
    std::int64_t t = 0;
    const double tileFrame = msOf(
        [&] {
            // Steps of 66 ms stay below the tiles' end at 2000 ms. Call 30 is at 1980 and call 31,
            // the last, wraps to 46, so no time is drawn twice.
            t = (t + 66) % 2000;
            for (const LayerPtr& l : tiles) {
                const QImage shown = ThumbFx::render(sample, {l}, t);
                if (shown.isNull()) std::abort();
            }
        },
        30);
    std::printf("24 effect tiles: %.3f ms (goal 8 ms)\n", tileFrame);

    // The largest of three averages. Signatures and hit tests are left out, being parts of the
    // work and not whole frames.
    const double worst = std::max({selection, full, tileFrame});
    std::printf("worst frame: %.2f ms\n", worst);
    return 0;
}
