// The drawing half of the layer canvas: the pen (Bézier drafts and in-place
// edits of the selected path layer) and the brush (freehand strokes), fed
// with raw pointer events and keys by the drawing surface. Everything leaves
// through the canvas's callbacks; timers and the double-click memory run on
// the scheduler's clock.
#pragma once

#include "features/editor/application/brush_tool.h"
#include "features/editor/application/drawing_space.h"
#include "features/editor/application/drawing_tools.h"
#include "features/editor/application/layer_canvas_logic.h"
#include "model/pen_geometry.h"
#include "toolkit/async/scheduler.h"
#include "toolkit/async/stream.h"
#include "toolkit/input/pointer_event.h"

#include <QPoint>
#include <QPointF>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessaro {

// The draft's length for the toolbar (its path buttons show from 1 anchor).
ValueNotifier<int>& drawingDraftLength();
// True while a pen drag has passed its slop; the drawing viewport pinches nothing then.
extern bool penDragging;

enum class PenTarget { draft, layer };
enum class PenDragKind { anchor, handleIn, handleOut, pull, convert };
const char* penTargetName(PenTarget t);

struct PenDrag {
    PenDragKind dragKind = PenDragKind::anchor;
    PenTarget dragTarget = PenTarget::draft;
    int dragIndex = 0;
    QPointF startPos;
    QPointF grab;
    QPointF origin;
    bool altAtPress = false;
    bool moved = false;
};

struct PenSelection {
    PenTarget target = PenTarget::draft;
    int index = 0;
    bool operator==(const PenSelection&) const = default;
};

// The selected path layer the pen may edit, as the canvas sees it at the playhead.
struct EditablePath {
    LayerId id;
    ShapeSpec shape;
    std::optional<LayerBox> box;  // output pixels; none when the layer has no box now
    bool flipX = false, flipY = false;
};

// One entry of the pen's context menu; an empty key is a divider.
struct PenMenuEntry {
    std::string key;  // l10n key
    bool destructive = false;
    std::function<void()> run{};
};

struct DrawingState {
    // Pen.
    std::vector<PathPoint> draftPts;  // frame fractions
    std::optional<PenSelection> penSel;
    std::optional<PenDrag> penDrag;
    std::optional<int> newAnchor;
    bool layerCheckpointed = false;
    std::optional<std::string> tapKey;
    std::int64_t tapMs = 0;
    std::optional<QPointF> hover;
    // Brush.
    std::vector<std::vector<double>> brushPts;  // frame fractions and pressure
    std::optional<StrokeSmoother> smoother;
    // Routing.
    std::map<int, QPointF> pointers;
    std::optional<int> primary;
    bool twoFinger = false;
    CanvasPointerKind pointerKind = CanvasPointerKind::touch;
};

class DrawingTool {
public:
    explicit DrawingTool(tk::Scheduler& clock);
    ~DrawingTool();
    DrawingTool(const DrawingTool&) = delete;
    DrawingTool& operator=(const DrawingTool&) = delete;

    // Inputs of the canvas; a change of `tool` runs the tool change.
    void setProps(const LayerCanvasProps& props);
    void setSpace(DrawingSpace space) { space_ = space; }
    void setModifiers(Qt::KeyboardModifiers m) { modifiers_ = m; }
    // Where the selected path layer is; unset or none means no layer edits.
    std::function<std::optional<EditablePath>()> editablePath{};
    // Opens a context menu at a screen point (the widget shows the kit menu).
    std::function<void(std::vector<PenMenuEntry>, QPoint)> showMenu{};
    // The surface wants the keyboard focus ("canvas-draw").
    std::function<void()> requestFocus{};
    // Something painted changed.
    std::function<void()> onRepaint{};

    const DrawingState& state() const { return st_; }
    const DrawingSpace& space() const { return space_; }
    const LayerCanvasProps& props() const { return props_; }
    bool isPen() const { return props_.tool == CanvasTool::pen; }
    bool isBrush() const { return props_.tool == CanvasTool::brush; }

    // Raw pointer events in canvas pixels.
    void pointer(const tk::input::PointerEvent& e);
    void exit();
    // Key-down; true when the pen used it.
    bool penKey(int key);
    // Whether penKey would take the key now, without acting: the widget claims it before any shortcut.
    bool penClaims(int key) const;

    // Pen operations.
    void penDown(const tk::input::PointerEvent& e);
    void penMove(QPointF p);
    void penUp();
    void penMenu(QPointF p, QPoint global);
    std::optional<std::pair<PenTarget, PenHit>> penHit(QPointF p) const;
    void finishPen(bool close = false);
    void cancelPen();
    void convert(PenTarget t, int i);
    bool deleteAnchor(PenTarget t, int i);
    void insertAnchor(PenTarget t, int segment, double s);
    void closeLayerPath();
    bool closedOf(PenTarget t) const;
    std::vector<QPointF> layerPoints(const EditablePath& layer) const;
    std::vector<PathPoint> screenPts(PenTarget t) const;
    std::optional<EditablePath> editable() const;

    // Brush operations.
    void brushDown(const tk::input::PointerEvent& e);
    void brushMove(const tk::input::PointerEvent& e);
    void brushUp(const tk::input::PointerEvent& e);
    void finishBrush();

    static constexpr std::int64_t kLongPressMs = 520;
    static constexpr std::int64_t kDoubleClickMs = 350;
    static constexpr double kSlop = 4;
    static constexpr double kBrushStep = 1.5;

private:
    void toolChanged();
    void syncDraft();
    void repaint();
    void writePts(PenTarget t, const std::vector<PathPoint>& pts, std::optional<bool> closed = std::nullopt);
    bool isTap(const std::string& key);
    bool alt() const { return modifiers_.testFlag(Qt::AltModifier); }
    bool shift() const { return modifiers_.testFlag(Qt::ShiftModifier) || st_.twoFinger; }
    bool cmd() const { return modifiers_.testFlag(Qt::ControlModifier) || modifiers_.testFlag(Qt::MetaModifier); }
    void dropGesture();
    void cancelLongPress();
    std::optional<LayerSpace> layerSpace(const EditablePath& layer) const;

    tk::Scheduler& clock_;
    LayerCanvasProps props_;
    DrawingSpace space_;
    Qt::KeyboardModifiers modifiers_{};
    DrawingState st_;
    tk::TaskHandle longPress_;
    tk::Subscription commandSub_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tessaro
