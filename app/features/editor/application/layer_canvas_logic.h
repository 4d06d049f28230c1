// The layer canvas without its widget: inputs and callbacks, the gesture
// state, hit tests, taps, long press, hover and drags. The canvas never
// writes the project; every change leaves through a callback that the editor
// binds to its controller. Points are canvas pixels; layer boxes, hits and
// snap targets are worked out in output pixels.
#pragma once

#include "features/editor/application/canvas_geometry.h"
#include "features/editor/application/drawing_tools.h"
#include "core/ui/library_drag.h"
#include "model/keyframes.h"
#include "model/lanes.h"
#include "model/layer.h"
#include "model/shape.h"
#include "features/layers/render/layer_painter.h"
#include "model/project.h"
#include "toolkit/async/scheduler.h"

#include <QPoint>
#include <QPointF>
#include <QSizeF>

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessaro {

// A library shape dragged onto the canvas: its kind and parameters.
struct ShapeDrag {
    std::string kind;
    Json params = Json::object();
};

using LayerId = std::string;

// Inputs of the canvas in the editor's order; the editor page binds them.
struct LayerCanvasProps {
    std::function<void(const LayerId&)> onDuplicate{};
    std::function<void(const LayerId&)> onUnlock{};
    std::function<void(const LayerId&)> onEdit{};
    std::function<void(const LayerId&, double scale, double stretch)> onResize{};
    CanvasTool tool = CanvasTool::select;
    BrushSettings brush{};
    std::function<void(const ShapeSpec&, double x, double y, double scale)> onAddShape{};
    std::function<void(const LayerId&, const ShapeSpec&)> onShapeChanged{};
    std::function<void(const ShapeDrag&, double fx, double fy)> onDropShape{};
    std::function<void(const MediaDrag&, double fx, double fy)> onDropMedia{};
    std::vector<LayerId> multi{};  // a set, in its own order
    std::function<void(const LayerId&)> onToggleSelect{};
    std::function<void(const std::vector<LayerId>&, double dx, double dy)> onNudge{};
    std::function<void(const LayerId&, int word)> onKeyword{};
    std::function<void(QPoint global, const std::optional<LayerId>&)> onContextMenu{};
    ProjectPtr project{};
    std::int64_t timeMs = 0;
    std::optional<LayerId> selectedLayer{};
    std::function<void(const LayerId&)> onSelect{};
    std::function<void(const LayerId&, const LayerTransform&)> onTransform{};
    std::function<void()> onCheckpoint{};
    std::function<void()> onEmptyTap{};
    std::function<void(const LayerId&)> onEditText{};
};

struct LayerCanvasState {
    std::optional<LayerTransform> _startTransform{};
    std::optional<LayerId> _dragId{};
    QPointF _start{};
    bool _showGuideX = false;
    bool _showGuideY = false;
    std::optional<double> _guideX{};
    std::optional<double> _guideY{};
    std::optional<std::vector<LayerId>> _group{};
    QPointF _groupOffset{};
    int _mode = 0;  // 0 move, 1 corner, 2 rotate, 3 left/right side, 4 top/bottom side
    QPointF _center{};
    double _startStretch = 1;
    double _startRot = 0;  // radians
    QPointF _half{};
    bool _ratioLock = true;
    std::optional<LayerId> _lastTapId{};
    std::int64_t _lastTapMs = 0;
    std::optional<QPointF> _downAt{};
    CanvasPointerKind _pointerKind = CanvasPointerKind::touch;
    std::optional<QPointF> _stylusHover{};
    std::optional<LayerId> _hoverId{};
};

enum class CanvasCursor { beneath, move, arrow };

// One secondary or primary frame to draw.
struct CanvasFrame {
    LayerBox box;
    bool secondary = false;
    bool animated = false;
    bool locked = false;
    bool sideHandles = false;
    double dotRadius = 4.5;
};

class LayerCanvasLogic {
public:
    // `clock` gives the double-tap memory its milliseconds.
    explicit LayerCanvasLogic(tk::Scheduler& clock);

    // A new editor build: new inputs, same gesture state.
    void setProps(LayerCanvasProps props);
    // The space the canvas is laid out in, canvas pixels.
    void setSize(QSizeF available);
    // Keys held now; the widget passes them with every event.
    void setModifiers(Qt::KeyboardModifiers m) { modifiers_ = m; }

    const LayerCanvasProps& props() const { return props_; }
    LayerCanvasState& state() { return st_; }
    const LayerCanvasState& state() const { return st_; }
    QSizeF size() const { return size_; }

    // Output frame, pixels for a short side of 1080.
    QSizeF _out() const { return out_; }
    double scale() const { return s_; }
    // Built for the current inputs; rebuilt when they change.
    const LayerRenderer& _renderer() const { return *renderer_; }
    const LayerList& renderLayers() const { return renderLayers_; }
    // The brand object the renderer paints with (its identity keys the picture cache).
    const void* brandKey() const { return renderer_ ? renderer_->brand().get() : nullptr; }

    LayerPtr primary() const { return primary_; }
    bool editable() const { return editable_; }
    bool locked() const { return locked_; }
    LayerPtr hovered() const;
    CanvasCursor cursor() const;
    double handleReach() const { return canvasHandleReach(st_._pointerKind); }
    // Every frame to draw, bottom to top: secondary ones, then the primary.
    std::vector<CanvasFrame> frames() const;

    std::optional<LayerId> _hit(QPointF point) const;
    int handleAt(QPointF point, const Layer& layer) const;
    bool badgeAt(QPointF point, const Layer& layer) const;
    std::optional<int> _wordAt(const Layer& layer, QPointF point) const;
    bool _additive() const;

    // Pointer tracking and taps.
    void pointerDown(QPointF local, CanvasPointerKind kind);
    void pointerHover(QPointF local, CanvasPointerKind kind);
    void pointerExit();
    void primaryTap(QPointF local);
    void secondaryTap(QPointF local, QPoint global);
    void longPress(QPointF local, QPoint global);

    // Drags: once the recognizer accepted (slop passed or a second pointer).
    void scaleStart(QPointF focal, int pointers, std::optional<CanvasPointerKind> kind = std::nullopt);
    // k: scale since the start; rho: rotation since the start, radians.
    void scaleUpdate(QPointF focal, double k = 1, double rho = 0, int pointers = 1);
    void scaleEnd();

    // Drops from the library: only shapes and media sources are taken.
    static bool acceptsDrop(const std::any& payload);
    bool dropHovering() const { return dropHovers_ > 0; }
    void dropEnter(const std::any& payload);
    void dropLeave(const std::any& payload);
    void drop(const std::any& payload, QPointF local);

    // Called when something the painting shows changed (guides, hover, drop border).
    std::function<void()> onRebuild{};

    static constexpr std::int64_t kDoubleTapMs = 350;

private:
    void rebuild();
    std::optional<LayerBox> boxOf(const Layer& layer) const;
    bool isLocked(const Layer& layer) const;
    std::pair<std::vector<double>, std::vector<double>> _targets(const std::optional<LayerId>& excluded) const;
    void move(QPointF f, double k, double rho, int pointers);
    void _resize(QPointF f);
    QPointF _axial(QPointF p) const;
    void sendTransform(const LayerId& id, const LayerTransform& t);

    tk::Scheduler& clock_;
    LayerCanvasProps props_;
    LayerCanvasState st_;
    QSizeF size_{};
    Qt::KeyboardModifiers modifiers_{};
    QSizeF out_{1080, 1920};
    double s_ = 0;
    std::unique_ptr<LayerRenderer> renderer_;
    const void* brandSource_ = nullptr;
    std::shared_ptr<const BrandSpec> brand_;
    LayerList renderLayers_;
    LayerList visual_;
    std::optional<TrackLayout> layout_;
    LayerPtr primary_;
    bool editable_ = false;
    bool locked_ = false;
    int dropHovers_ = 0;
};

}  // namespace tessaro
