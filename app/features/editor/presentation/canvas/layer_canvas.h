// The interactive layer surface over the preview picture: the project's text
// and image layers at the playhead, selection frames with their handles,
// snap guides, the lock badge, the stylus marker and the drop border. It is
// an object its view owns and paints, not a widget per layer or handle; the
// view hands it pointer positions in its own coordinates and the canvas maps
// them through the inverse of its transform.
#pragma once

#include "features/editor/application/layer_canvas_logic.h"
#include "toolkit/input/gesture_detector.h"
#include "toolkit/state/listenable.h"

#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QTransform>

#include <cstdint>
#include <any>
#include <functional>
#include <optional>
#include <map>
#include <string>

namespace tessaro {

// The layer picture: the project's render layers at the canvas time, drawn through the renderer
// into one image that is kept while its key (each layer's signature, the image cache's version,
// the scale, the size and the pixel ratio) holds.
class LayersPainter {
public:
    void paint(QPainter& p, const LayerCanvasLogic& logic, QSizeF size, qreal dpr);
    // Times the picture was drawn through the renderer.
    int paints() const { return paints_; }

private:
    static std::string key(const LayerCanvasLogic& logic, QSizeF size, qreal dpr);
    QImage picture_;
    std::string key_;
    int paints_ = 0;
};

class LayerCanvas {
public:
    using Props = LayerCanvasProps;

    explicit LayerCanvas(tk::Scheduler& scheduler);
    ~LayerCanvas();
    LayerCanvas(const LayerCanvas&) = delete;
    LayerCanvas& operator=(const LayerCanvas&) = delete;

    // An editor build: new inputs, the gesture under way goes on.
    void setProps(Props props);
    // The canvas's box in its view's coordinates.
    void setRect(QRectF rect);
    QRectF rect() const { return rect_; }
    // Canvas pixels to view pixels; a drawing viewport may later scale and pan it.
    void setViewTransform(QTransform t) { viewTransform_ = t; }
    QTransform transform() const;

    void paint(QPainter& painter, qreal dpr = 1);

    // Pointer input in view coordinates, through the toolkit's gesture arena
    // (tap, secondary tap, long press, scale).
    void pointer(const tk::input::PointerEvent& e);
    // The pointer left the view.
    void leave();
    // Drops the gesture in progress (the view lost the pointer).
    void cancel();

    // In-process drags from the library, positions in view coordinates.
    bool acceptsDrop(const std::any& payload) const { return LayerCanvasLogic::acceptsDrop(payload); }
    void dropMove(const std::any& payload, QPointF pos);
    void dropLeave();
    void drop(const std::any& payload, QPointF pos);

    LayerCanvasLogic& logic() { return logic_; }
    const LayerCanvasLogic& logic() const { return logic_; }
    CanvasCursor cursor() const { return logic_.cursor(); }

    // Asked whenever something shown changed.
    std::function<void()> onRepaint{};
    // While the pen or brush is active the drawing tool paints the whole surface here.
    std::function<void(QPainter&, QSizeF)> drawingSurface{};
    // While the pen or brush is active, every pointer event in canvas pixels, and the pointer leaving.
    std::function<void(const tk::input::PointerEvent&)> drawingPointer{};
    std::function<void()> drawingLeave{};

    // Times the layer picture was painted through the renderer.
    int layerPaints() const { return layers_.paints(); }
    // Frames, knob and handles in view coordinates, by stable key.
    std::map<std::string, QRectF> keyedRects() const;

private:
    QPointF toCanvas(QPointF view) const;
    void repaint();

    LayerCanvasLogic logic_;
    tk::Scheduler& scheduler_;
    QRectF rect_{};
    QTransform viewTransform_{};
    tk::Subscription imagesSub_;

    LayersPainter layers_;

    tk::input::GestureDetector gestures_;
    std::optional<std::any> dropping_;
};

}  // namespace tessaro
