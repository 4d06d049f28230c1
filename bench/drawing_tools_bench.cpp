// The drawing tools run on the UI thread at pointer rate: a pen drag step on a long path,
// a brush move with its live preview, and a frame of the drawing surface zoomed 2× with
// 100 layers (20 under the playhead) must each fit well inside a 16 ms frame.
#include "features/editor/application/drawing_tool.h"
#include "features/editor/presentation/canvas/layer_canvas.h"
#include "features/editor/presentation/drawing/drawing_surface.h"
#include "toolkit/async/fake_scheduler.h"

#include <QGuiApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

using namespace tessaro;

namespace {

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

tk::input::PointerEvent ev(tk::input::PointerPhase ph, QPointF at) {
    tk::input::PointerEvent e;
    e.phase = ph;
    e.kind = tk::input::PointerKind::mouse;
    e.position = at;
    e.buttons = Qt::LeftButton;
    return e;
}

LayerPtr layerAt(int i) {
    ImageLayer::Fields f;
    ShapeSpec s;
    s.kind = i % 2 ? "rect" : "star";
    s.fill = 0xFF000000u | (0x10203u * i);
    f.shape = s;
    f.x = 0.1 + 0.008 * i;
    f.y = 0.1 + 0.008 * i;
    f.scale = 0.2;
    f.anim = TextAnim{.inId = "none", .outId = "none"};
    Layer::Common c;
    c.id = "L" + std::to_string(i);
    c.start = i < 20 ? 0 : 6000;
    c.end = i < 20 ? 5000 : 9000;
    c.z = i;
    return ImageLayer::make(c, std::move(f));
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    tk::FakeScheduler clock;
    tk::SchedulerOverride over(clock);
    const DrawingSpace space{QSizeF(1080, 1920), 0.5};

    // Pen: a drag step on a 200-anchor layer path.
    double penMs = 0;
    {
        DrawingTool tool(clock);
        tool.setSpace(space);
        EditablePath path;
        path.id = "P";
        path.shape.kind = "path";
        std::vector<PathPoint> pts;
        for (int i = 0; i < 200; ++i) {
            const double a = i * 2 * M_PI / 200;
            pts.push_back({0.5 + 0.5 * std::cos(a), 0.5 + 0.5 * std::sin(a), QPointF(0.5, 0.5), QPointF(0.52, 0.5)});
        }
        path.shape.points = std::make_shared<const std::vector<PathPoint>>(pts);
        path.box = LayerBox{QPointF(540, 960), QSizeF(800, 800), 0};
        LayerCanvasProps props;
        props.tool = CanvasTool::pen;
        props.onShapeChanged = [&](const LayerId&, const ShapeSpec& s) { path.shape = s; };
        tool.setProps(props);
        tool.editablePath = [&] { return std::optional<EditablePath>(path); };
        const QPointF a = tool.screenPts(PenTarget::layer)[0].p();
        tool.pointer(ev(tk::input::PointerPhase::down, a));
        const int steps = 500;
        const auto t0 = Clock::now();
        for (int i = 0; i < steps; ++i) tool.pointer(ev(tk::input::PointerPhase::move, a + QPointF(5 + i % 50, i % 30)));
        penMs = msSince(t0) / steps;
        tool.pointer(ev(tk::input::PointerPhase::up, a));
    }
    std::printf("pen step: %.4f ms\n", penMs);

    // Brush: a move and its preview at the end of a 2,000-point stroke.
    double brushMs = 0;
    {
        DrawingTool tool(clock);
        tool.setSpace(space);
        LayerCanvasProps props;
        props.tool = CanvasTool::brush;
        tool.setProps(props);
        tool.pointer(ev(tk::input::PointerPhase::down, QPointF(10, 10)));
        // A hand-written loop-the-loop: a sine wave down the frame, 2,000 kept points.
        auto wave = [](int i) { return QPointF(270 + 200 * std::sin(i * 0.02), 10 + 0.45 * i); };
        for (int i = 0; i < 2000; ++i) tool.pointer(ev(tk::input::PointerPhase::move, wave(i)));
        QImage img(540, 960, QImage::Format_ARGB32_Premultiplied);
        BrushPreview preview;
        {
            // The picture of the stroke so far was built while it was drawn.
            DrawPainter d;
            d.brushPts = tool.state().brushPts;
            d.frame = space.out;
            d.scale = space.scale;
            d.preview = &preview;
            QPainter p(&img);
            d.paint(p, img.size());
        }
        const int moves = 30;
        const auto t0 = Clock::now();
        for (int i = 0; i < moves; ++i) {
            tool.pointer(ev(tk::input::PointerPhase::move, wave(2000 + i)));
            DrawPainter d;
            d.brushPts = tool.state().brushPts;
            d.frame = space.out;
            d.scale = space.scale;
            d.preview = &preview;
            QPainter p(&img);
            d.paint(p, img.size());
        }
        brushMs = msSince(t0) / moves;
    }
    std::printf("brush move: %.3f ms\n", brushMs);

    // A frame of the drawing surface zoomed 2×: cached layers and the overlay.
    double frameMs = 0;
    {
        LayerList layers;
        for (int i = 0; i < 100; ++i) layers.push_back(layerAt(i));
        LayerCanvas canvas(clock);
        canvas.setRect(QRectF(0, 0, 540, 960));
        DrawingSurface surface(clock);
        surface.attach(canvas);
        LayerCanvasProps props;
        props.project = Project::make({.id = "b", .name = "Bench", .layers = layers});
        props.timeMs = 1000;
        props.tool = CanvasTool::pen;
        canvas.setProps(props);
        for (int i = 0; i < 12; ++i) {
            canvas.pointer(ev(tk::input::PointerPhase::down, QPointF(40 + 30 * i, 100 + 50 * (i % 3))));
            canvas.pointer(ev(tk::input::PointerPhase::up, QPointF(40 + 30 * i, 100 + 50 * (i % 3))));
        }
        // As the preview paints it zoomed: everything under the view's scale, the layer
        // picture cached at the zoomed resolution.
        QImage img(1080, 1920, QImage::Format_ARGB32_Premultiplied);
        {
            QPainter p(&img);
            p.scale(2, 2);
            canvas.paint(p, 2);  // the layer picture, once
        }
        const int frames = 20;
        const auto t0 = Clock::now();
        for (int i = 0; i < frames; ++i) {
            canvas.pointer(ev(tk::input::PointerPhase::hover, QPointF(300 + i, 600)));
            QPainter p(&img);
            p.scale(2, 2);
            canvas.paint(p, 2);
        }
        frameMs = msSince(t0) / frames;
    }
    std::printf("surface frame: %.3f ms\n", frameMs);
    std::printf("worst frame: %.3f ms\n", std::max({penMs, brushMs, frameMs}));
    return 0;
}
