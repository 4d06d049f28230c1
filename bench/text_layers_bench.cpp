// Text layers are painted on every preview and exported overlay frame; this
// keeps an eye on a text-heavy portrait frame: six animated titles with
// outlines and shadows, stepping through their animations.
#include "features/layers/render/layer_painter.h"
#include "features/layers/render/text_layout.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

using namespace tessaro;

namespace {

// The six titles differ in entrance animation and outline position but share the span 0 to 4000
// ms, so they overlap in time. The two flags change only the outline width and the shadow switch,
// which lets the cost of each effect be read from the difference between runs.
LayerList sixTitles(bool strokes = true, bool shadows = true) {
    const char* anims[] = {"rise", "typewriter", "popWords", "karaoke", "wave", "fade"};
    const char* positions[] = {"outside", "center", "inside", "outside", "center", "outside"};
    LayerList out;
    for (int i = 0; i < 6; ++i) {
        TextLayer::Fields f;
        f.text = "Layer " + std::to_string(i) + " says hello to everyone";
        // Spreads the titles down the frame, from 0.1 for the first to 0.1 + 0.75 = 0.85 for the
        // last.
        f.y = 0.1 + 0.15 * i;
        f.style.size = 84;
        f.style.stroke = {.color = 0xFF000000, .width = strokes ? 4.0 : 0.0, .position = positions[i]};
        f.style.shadow = {.enabled = shadows, .color = 0x99000000, .blur = 12, .dx = 4, .dy = 6};
        f.style.keywords = {KeywordSpec::make("hello", {.color = 0xFFFFD60A, .scale = 1.2, .anim = "pop"})};
        f.anim.inId = anims[i];
        f.anim.outId = "fade";
        f.anim.loopId = i % 2 ? "float" : "none";
        out.push_back(TextLayer::make({.id = "t" + std::to_string(i), .start = 0, .end = 4000}, f));
    }
    return out;
}

void BM_TextHeavyFrame1080x1920(benchmark::State& state) {
    // Layers and renderer are made once, outside the timed loop, so anything cached for these
    // layer values can serve later frames, as in playback.
    const LayerList layers = sixTitles(state.range(0) != 0, state.range(1) != 0);
    LayerRenderer renderer({.size = QSizeF(1080, 1920)});
    QImage frame(1080, 1920, QImage::Format_ARGB32_Premultiplied);
    std::int64_t t = 0;
    for (auto _ : state) {
        frame.fill(Qt::transparent);
        QPainter p(&frame);
        p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        renderer.paint(p, layers, t);
        // Steps about one frame at 30 fps. After 3993 the time wraps to 26, not 0, so the next
        // pass samples different moments of the animations.
        t = (t + 33) % 4000;
    }
}
// Arguments: outlines on, shadows on.
BENCHMARK(BM_TextHeavyFrame1080x1920)->Args({1, 1})->Args({0, 1})->Args({1, 0})->Args({0, 0})->Unit(benchmark::kMillisecond);

// The same frame with every layout made afresh (every layer value is new).
void BM_TextLayoutCold(benchmark::State& state) {
    LayerRenderer renderer({.size = QSizeF(1080, 1920)});
    QImage frame(1080, 1920, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // Building the layers, emptying the caches and clearing the image happen with the clock
        // stopped; only the painter and the paint call are measured.
        state.PauseTiming();
        const LayerList layers = sixTitles();
        clearTextCaches();
        frame.fill(Qt::transparent);
        state.ResumeTiming();
        QPainter p(&frame);
        // The time is fixed at the middle of the layers' span, so iterations paint the same moment
        // and differ only in their fresh layers.
        renderer.paint(p, layers, 2000);
    }
}
BENCHMARK(BM_TextLayoutCold)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The application object must exist before fonts are used, hence a main() of its own instead
    // of the benchmark library's. The platform is set first because it is read during
    // construction.
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
