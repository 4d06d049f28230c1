// The interactive layer surface over the preview picture: the project's text
// and image layers at the playhead, selection frames with their handles,
// snap guides, the lock badge, the stylus marker and the drop border. It is
// an object its view owns and paints, not a widget per layer or handle; the
// view hands it pointer positions in its own coordinates and the canvas maps
// them through the inverse of its transform.
#pragma once

#include "features/editor/application/layer_canvas_logic.h"
#include "toolkit/state/listenable.h"

#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QTransform>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace tessaro {

class LayerCanvas {
public:
    using Props = LayerCanvasProps;

    // How far a pointer moves before a press becomes a drag, canvas pixels.
    static double slop(CanvasPointerKind kind);
    static constexpr tk::Millis kLongPress{500};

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

    // Pointer input, positions in view coordinates.
    void press(QPointF pos, QPoint global, Qt::MouseButton button, CanvasPointerKind kind, Qt::KeyboardModifiers mods);
    void move(QPointF pos, Qt::KeyboardModifiers mods);
    void release(QPointF pos, QPoint global, Qt::MouseButton button, Qt::KeyboardModifiers mods);
    void hover(QPointF pos, CanvasPointerKind kind, Qt::KeyboardModifiers mods);
    void leave();
    // Two pointers: focal point (view), scale and rotation since the pinch began.
    void pinchStart(QPointF focal);
    void pinchUpdate(QPointF focal, double k, double rho);
    void pinchEnd();
    // Cancels a press in progress (the view lost the pointer).
    void cancel();

    LayerCanvasLogic& logic() { return logic_; }
    const LayerCanvasLogic& logic() const { return logic_; }
    CanvasCursor cursor() const { return logic_.cursor(); }

    // Asked whenever something shown changed.
    std::function<void()> onRepaint{};
    // While the pen or brush is active the drawing tool paints the whole surface here.
    std::function<void(QPainter&, QSizeF)> drawingSurface{};

    // Times the layer picture was painted through the renderer.
    int layerPaints() const { return layerPaints_; }
    // Frames, knob and handles in view coordinates, by stable key.
    std::map<std::string, QRectF> keyedRects() const;

private:
    QPointF toCanvas(QPointF view) const;
    void repaint();
    void paintLayers(QPainter& p, qreal dpr);
    std::string pictureKey(qreal dpr) const;

    LayerCanvasLogic logic_;
    tk::Scheduler& scheduler_;
    QRectF rect_{};
    QTransform viewTransform_{};
    tk::Subscription imagesSub_;

    // The layer picture, reused while its key holds.
    QImage picture_;
    std::string pictureKey_;
    int layerPaints_ = 0;

    // One press at a time.
    bool pressed_ = false;
    bool dragging_ = false;
    bool longFired_ = false;
    bool pinching_ = false;
    Qt::MouseButton button_ = Qt::NoButton;
    QPointF pressAt_{};
    QPoint pressGlobal_{};
    CanvasPointerKind pressKind_ = CanvasPointerKind::mouse;
    tk::TaskHandle longPress_;
};

}  // namespace tessaro
