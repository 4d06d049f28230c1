// The pen half of the drawing tool: hit tests, presses, drags, releases,
// anchor operations, the menu, keys and finishing a draft into a path layer.
#include "features/editor/application/drawing_tool.h"

#include "core/ui/haptics.h"

#include <algorithm>
#include <cmath>

namespace tessaro {
namespace pen_tool_impl {
namespace {

using tk::input::PointerKind;

// The hit radius on the canvas: a finger covers more than a mouse pointer, so touch and unknown
// kinds get the widest, 24.
double toleranceFor(CanvasPointerKind k) {
    switch (k) {
        case PointerKind::stylus:
        case PointerKind::invertedStylus: return 14;
        case PointerKind::mouse:
        case PointerKind::trackpad: return 10;
        default: return 24;
    }
}

// The pointer kinds for which penDown offers the menu on a long press.
bool coarse(CanvasPointerKind k) {
    return k == PointerKind::touch || k == PointerKind::stylus || k == PointerKind::invertedStylus;
}

// A missing handle is fine; one that is present must be finite as well.
bool finitePathPoint(const PathPoint& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && (!p.in || finitePoint(*p.in)) && (!p.out || finitePoint(*p.out));
}

}  // namespace
}  // namespace pen_tool_impl

using namespace pen_tool_impl;

// These names become part of the tap keys, such as "draft:a:0", so they must stay different for
// taps on the two paths to be told apart.
const char* penTargetName(PenTarget t) { return t == PenTarget::draft ? "draft" : "layer"; }

std::optional<EditablePath> DrawingTool::editable() const {
    if (!editablePath) return std::nullopt;
    return editablePath();
}

// Without a box there is no mapping, and the callers then treat the layer as having no points.
std::optional<LayerSpace> DrawingTool::layerSpace(const EditablePath& layer) const {
    if (!layer.box) return std::nullopt;
    return LayerSpace::of(*layer.box, layer.flipX, layer.flipY, space_.scale);
}

std::vector<QPointF> DrawingTool::layerPoints(const EditablePath& layer) const {
    std::vector<QPointF> out;
    auto sp = layerSpace(layer);
    if (!sp) return out;
    for (const auto& p : *layer.shape.points) out.push_back(sp->toCanvas(p.p()));
    return out;
}

// Brings either path into canvas coordinates, handles included, so hit tests and drags work in one
// space. Draft points are stored as fractions of the frame, layer points relative to the layer's
// box. The result is a copy: an edit takes effect only through writePts.
std::vector<PathPoint> DrawingTool::screenPts(PenTarget t) const {
    std::vector<PathPoint> out;
    if (t == PenTarget::draft) {
        out.reserve(st_.draftPts.size());
        for (const auto& p : st_.draftPts) out.push_back(PenGeometry::map(p, [&](QPointF q) { return space_.fracToScreen(q); }));
        return out;
    }
    auto layer = editable();
    if (!layer) return out;
    auto sp = layerSpace(*layer);
    if (!sp) return out;
    for (const auto& p : *layer->shape.points) out.push_back(PenGeometry::map(p, [&](QPointF q) { return sp->toCanvas(q); }));
    return out;
}

bool DrawingTool::closedOf(PenTarget t) const {
    if (t == PenTarget::draft) return false;
    auto layer = editable();
    return layer && layer->shape.closed;
}

// The way back from screenPts. Points are all converted before any is stored, so a single one that
// is not finite drops the whole write and leaves the path as it was. Leaving `closed` empty keeps
// the layer's own state; for the draft it is not used.
void DrawingTool::writePts(PenTarget t, const std::vector<PathPoint>& pts, std::optional<bool> closed) {
    if (t == PenTarget::draft) {
        std::vector<PathPoint> next;
        next.reserve(pts.size());
        for (const auto& p : pts) {
            auto f = PenGeometry::map(p, [&](QPointF q) { return space_.screenToFrac(q); });
            if (!finitePathPoint(f)) return;
            next.push_back(f);
        }
        st_.draftPts = std::move(next);
        syncDraft();
        repaint();
        return;
    }
    auto layer = editable();
    if (!layer) return;
    auto sp = layerSpace(*layer);
    if (!sp) return;
    auto unit = std::make_shared<std::vector<PathPoint>>();
    unit->reserve(pts.size());
    for (const auto& p : pts) {
        auto u = PenGeometry::map(p, [&](QPointF q) { return sp->fromCanvas(q); });
        // A point the project file cannot hold never leaves the tool.
        if (!finitePathPoint(u)) return;
        unit->push_back(u);
    }
    // One checkpoint per gesture, taken before the first change so that it holds the old shape. A
    // drag of fifty moves is thus one undo step. A press, a menu action and a key each clear the
    // flag to begin the next step.
    if (!st_.layerCheckpointed) {
        st_.layerCheckpointed = true;
        if (props_.onCheckpoint) props_.onCheckpoint();
    }
    ShapeSpec::Patch patch;
    patch.points = PathPointList(std::move(unit));
    if (closed) patch.closed = *closed;
    if (props_.onShapeChanged) props_.onShapeChanged(layer->id, layer->shape.copyWith(patch));
    repaint();
}

// True only for the second of two taps with the same key inside the double-click time. That second
// tap clears the key, so a third one begins a new pair instead of counting as another double tap.
bool DrawingTool::isTap(const std::string& key) {
    const std::int64_t now = clock_.now().count();
    const bool tap = st_.tapKey && *st_.tapKey == key && now - st_.tapMs < kDoubleClickMs;
    st_.tapKey = tap ? std::nullopt : std::optional<std::string>(key);
    st_.tapMs = now;
    return tap;
}

// The draft's anchors and handles come first, then the layer's, then the draft's segments and last
// the layer's. A draft line crossing the layer therefore does not hide the layer's anchors.
std::optional<std::pair<PenTarget, PenHit>> DrawingTool::penHit(QPointF p) const {
    const double tol = toleranceFor(st_.pointerKind);
    auto d = PenGeometry::hitTest(screenPts(PenTarget::draft), false, p, tol);
    if (!d || d->part == PenPart::segment) {
        auto l = PenGeometry::hitTest(screenPts(PenTarget::layer), closedOf(PenTarget::layer), p, tol);
        if (l && (!d || l->part != PenPart::segment)) return std::make_pair(PenTarget::layer, *l);
        if (!d) return std::nullopt;
    }
    return std::make_pair(PenTarget::draft, *d);
}

void DrawingTool::cancelLongPress() { longPress_.cancel(); }

void DrawingTool::penDown(const tk::input::PointerEvent& e) {
    const QPointF p = e.position;
    if (e.secondary()) {
        penMenu(p, e.globalPosition.toPoint());
        return;
    }
    // Each press begins a new undo step for the layer path.
    st_.layerCheckpointed = false;
    const auto hit = penHit(p);
    if (coarse(st_.pointerKind) && hit) {
        cancelLongPress();
        const int pointerId = e.id;
        const QPoint global = e.globalPosition.toPoint();
        // The timer can fire after the tool is gone; the weak token tells it so before it touches
        // any member.
        std::weak_ptr<bool> alive = alive_;
        longPress_ = clock_.timer(tk::Millis{kLongPressMs}, [this, alive, pointerId, p, global] {
            if (!alive.lock()) return;
            // The press has become a drag, or another pointer has taken over, so no menu opens.
            if (st_.penDrag && st_.penDrag->moved) return;
            if (st_.primary != pointerId) return;
            // Dropped so that lifting the finger after the menu has opened is not taken for a tap
            // on the anchor.
            st_.penDrag.reset();
            penMenu(p, global);
        });
    }
    // With the command key held, a press on empty space adds no anchor: it finishes the draft or,
    // without one, clears the selection.
    if (!hit && cmd()) {
        if (!st_.draftPts.empty()) {
            finishPen();
        } else if (st_.penSel) {
            st_.penSel.reset();
            repaint();
        }
        return;
    }
    if (!hit) {
        QPointF q = p;
        auto draft = screenPts(PenTarget::draft);
        // Shift holds the new anchor to a multiple of 45 degrees as seen from the last one.
        if (shift() && !draft.empty()) q = PenGeometry::constrain45(draft.back().p(), p);
        const QPointF f = space_.screenToFrac(q);
        if (!finitePoint(f)) return;
        st_.draftPts.push_back(PathPoint{f.x(), f.y(), std::nullopt, std::nullopt});
        const int index = static_cast<int>(st_.draftPts.size()) - 1;
        st_.penSel = PenSelection{PenTarget::draft, index};
        syncDraft();
        st_.newAnchor = index;
        // The press also starts a pull on the new anchor, so moving before release draws out its
        // handles, while a plain click leaves a corner.
        st_.penDrag = PenDrag{PenDragKind::pull, PenTarget::draft, index, p, QPointF(), q, false, false};
        Haptics::light();
        repaint();
        return;
    }
    const auto [t, h] = *hit;
    const auto pts = screenPts(t);
    if (h.part == PenPart::anchor) {
        // Pressing the draft's first anchor closes the path, which takes three points. With
        // command or alt held the press goes on to the ordinary anchor handling below.
        if (t == PenTarget::draft && h.index == 0 && st_.draftPts.size() >= 3 && !cmd() && !alt()) {
            cancelLongPress();
            finishPen(true);
            return;
        }
        if (h.index >= static_cast<int>(pts.size())) return;
        const QPointF a = pts[h.index].p();
        st_.penSel = PenSelection{t, h.index};
        // The offset from pointer to anchor is kept so the anchor does not jump. Pressing at (103,
        // 100) on an anchor at (100, 100) stores (-3, 0), and moving to (113, 100) puts it at
        // (110, 100).
        st_.penDrag = PenDrag{alt() ? PenDragKind::convert : PenDragKind::anchor, t, h.index, p, a - p, a, false, false};
        Haptics::tap();
        repaint();
        return;
    }
    if (h.part == PenPart::handleIn || h.part == PenPart::handleOut) {
        st_.penSel = PenSelection{t, h.index};
        // Alt held at the press counts for the whole drag, even if it is let go later.
        st_.penDrag = PenDrag{h.part == PenPart::handleIn ? PenDragKind::handleIn : PenDragKind::handleOut,
                              t, h.index, p, QPointF(), QPointF(), alt(), false};
        Haptics::tap();
        repaint();
        return;
    }
    // A segment is not dragged. The first press on it is only remembered, and a second one in time
    // inserts an anchor at the place hit.
    st_.penDrag.reset();
    if (isTap(std::string(penTargetName(t)) + ":s:" + std::to_string(h.index))) {
        cancelLongPress();
        insertAnchor(t, h.index, h.t);
    }
}

void DrawingTool::penMove(QPointF p) {
    if (!st_.penDrag) return;
    auto& drag = *st_.penDrag;
    if (!drag.moved) {
        // Movement below the slop is ignored, so a slightly shaky click still counts as a tap on
        // release.
        if (std::hypot(p.x() - drag.startPos.x(), p.y() - drag.startPos.y()) < kSlop) return;
        drag.moved = true;
        penDragging = true;
        cancelLongPress();
    }
    // The points are read afresh on each move, as the path may have changed since the press; the
    // index is checked for the same reason.
    auto pts = screenPts(drag.dragTarget);
    if (drag.dragIndex < 0 || drag.dragIndex >= static_cast<int>(pts.size())) return;
    PathPoint point = pts[drag.dragIndex];
    const QPointF anchor = point.p();
    switch (drag.dragKind) {
        case PenDragKind::anchor: {
            QPointF a = p + drag.grab;
            // Measured from where the anchor stood at the press, not from its current place, so
            // shift keeps the whole drag on one line.
            if (shift()) a = PenGeometry::constrain45(drag.origin, a);
            point = point.moved(a.x() - anchor.x(), a.y() - anchor.y());
            break;
        }
        case PenDragKind::handleIn:
        case PenDragKind::handleOut: {
            QPointF q = shift() ? PenGeometry::constrain45(anchor, p) : p;
            point = PenGeometry::moveHandle(point, drag.dragKind == PenDragKind::handleOut, q, drag.altAtPress || alt());
            break;
        }
        case PenDragKind::pull:
        case PenDragKind::convert: {
            QPointF q = shift() ? PenGeometry::constrain45(anchor, p) : p;
            // Alt matters only while pulling a new anchor. In a convert drag it is what started
            // the drag, so it is not passed on.
            point = PenGeometry::pullHandles(point, q, drag.dragKind == PenDragKind::pull && alt());
            break;
        }
    }
    const PenTarget target = drag.dragTarget;
    pts[drag.dragIndex] = point;
    writePts(target, pts);
}

void DrawingTool::penUp() {
    cancelLongPress();
    penDragging = false;
    // Copied and cleared first, so no drag is left behind whichever way this returns. A drag that
    // moved has already written its points. Without movement, an alt press converts the anchor at
    // once and a plain press needs a double tap.
    auto drag = st_.penDrag;
    st_.penDrag.reset();
    st_.newAnchor.reset();
    if (!drag || drag->moved) return;
    if (drag->dragKind == PenDragKind::convert) {
        convert(drag->dragTarget, drag->dragIndex);
    } else if (drag->dragKind == PenDragKind::anchor &&
               isTap(std::string(penTargetName(drag->dragTarget)) + ":a:" + std::to_string(drag->dragIndex))) {
        convert(drag->dragTarget, drag->dragIndex);
    }
}

void DrawingTool::convert(PenTarget t, int i) {
    auto pts = screenPts(t);
    // A menu action can run after the path has changed, so the index is checked again here.
    if (i < 0 || i >= static_cast<int>(pts.size())) return;
    pts[i] = PenGeometry::toggleSmooth(pts, i, closedOf(t));
    writePts(t, pts);
    st_.penSel = PenSelection{t, i};
    Haptics::tap();
    repaint();
}

// A layer path keeps at least two points: with two left the deletion is refused, and a closed path
// going from three to two is opened. A draft may be emptied completely. The answer tells penKey
// whether the key was used.
bool DrawingTool::deleteAnchor(PenTarget t, int i) {
    auto pts = screenPts(t);
    const int n = static_cast<int>(pts.size());
    if (i < 0 || i >= n) return false;
    if (t == PenTarget::layer && n < 3) return false;
    std::optional<bool> closed;
    if (t == PenTarget::layer && n < 4) closed = false;
    writePts(t, PenGeometry::deletePoint(pts, i), closed);
    st_.penSel.reset();
    Haptics::light();
    repaint();
    return true;
}

void DrawingTool::insertAnchor(PenTarget t, int segment, double s) {
    auto pts = screenPts(t);
    const int n = static_cast<int>(pts.size());
    // An open path of four points has three segments, a closed one has four. Segment 3 of the
    // closed path runs from the last point back to the first, and an anchor put there is selected
    // as index 4.
    const int segments = t == PenTarget::layer && closedOf(t) ? n : n - 1;
    if (segment < 0 || segment >= segments || !std::isfinite(s)) return;
    writePts(t, PenGeometry::insertPoint(pts, segment, s));
    st_.penSel = PenSelection{t, segment + 1};
    Haptics::light();
    repaint();
}

// Writes the points back unchanged; only the closed flag differs.
void DrawingTool::closeLayerPath() {
    auto pts = screenPts(PenTarget::layer);
    if (pts.size() < 3) return;
    writePts(PenTarget::layer, pts, true);
    Haptics::medium();
}

// Builds the menu from what lies under the pointer: first the entries for an anchor, then those
// for its path. The actions capture indexes and ids, not points, and look the path up again when
// they run.
void DrawingTool::penMenu(QPointF p, QPoint global) {
    std::vector<PenMenuEntry> entries;
    const auto hit = penHit(p);
    // Each menu action is its own undo step for the layer path.
    auto act = [this](std::function<void()> f) {
        return [this, f = std::move(f)] {
            st_.layerCheckpointed = false;
            f();
        };
    };
    if (hit && hit->second.part == PenPart::anchor) {
        const PenTarget t = hit->first;
        const int i = hit->second.index;
        entries.push_back({"penMenuDeletePoint", true, act([this, t, i] { deleteAnchor(t, i); })});
        const auto pts = screenPts(t);
        const bool handles = i < static_cast<int>(pts.size()) && pts[i].hasHandles();
        entries.push_back({handles ? "penMenuToCorner" : "penMenuToSmooth", false, act([this, t, i] { convert(t, i); })});
    }
    std::optional<PenTarget> target;
    if (hit) target = hit->first;
    else if (!st_.draftPts.empty()) target = PenTarget::draft;
    if (target == PenTarget::draft && !st_.draftPts.empty()) {
        // An entry with no content stands between the anchor's entries and the path's.
        if (!entries.empty()) entries.push_back({});
        if (st_.draftPts.size() >= 3) entries.push_back({"penMenuClose", false, act([this] { finishPen(true); })});
        if (st_.draftPts.size() >= 2) entries.push_back({"drawFinish", false, act([this] { finishPen(); })});
        entries.push_back({"drawCancel", true, act([this] { cancelPen(); })});
    } else if (target == PenTarget::layer) {
        if (auto layer = editable()) {
            if (!entries.empty()) entries.push_back({});
            if (!layer->shape.closed && layer->shape.points->size() >= 3) {
                entries.push_back({"penMenuClose", false, act([this] { closeLayerPath(); })});
            }
            const LayerId id = layer->id;
            // These two pass only the id on and write no points here, so they are not wrapped as
            // undo steps.
            entries.push_back({"penMenuDuplicate", false, [this, id] { if (props_.onDuplicate) props_.onDuplicate(id); }});
            entries.push_back({"penMenuProperties", false, [this, id] { if (props_.onEdit) props_.onEdit(id); }});
        }
    }
    // Nothing was hit and no draft is open, so no menu appears.
    if (entries.empty()) return;
    Haptics::medium();
    if (showMenu) showMenu(std::move(entries), global);
}

// Answers whether the key was used; false leaves it to others.
bool DrawingTool::penKey(int key) {
    if (!isPen()) return false;
    // A key edit is its own undo step, never folded into the last drag's.
    st_.layerCheckpointed = false;
    const bool draft = !st_.draftPts.empty();
    switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (!draft) return false;
            finishPen();
            return true;
        case Qt::Key_Escape:
            if (draft) {
                // Escape keeps the work: a draft of two or more points becomes a layer, and only a
                // single point is discarded.
                finishPen();
                return true;
            }
            if (st_.penSel) {
                st_.penSel.reset();
                repaint();
                return true;
            }
            return false;
        case Qt::Key_Delete:
        case Qt::Key_Backspace:
            // If nothing is selected or the deletion is refused, the key takes back the draft's
            // last point instead.
            if (st_.penSel && deleteAnchor(st_.penSel->target, st_.penSel->index)) return true;
            if (!draft) return false;
            st_.draftPts.pop_back();
            syncDraft();
            repaint();
            return true;
        default: return false;
    }
}

// Tells without acting which keys the pen wants in its present state. It must be kept in step with
// penKey when a key is added there.
bool DrawingTool::penClaims(int key) const {
    if (!isPen()) return false;
    const bool draft = !st_.draftPts.empty();
    switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter: return draft;
        case Qt::Key_Escape:
        case Qt::Key_Delete:
        case Qt::Key_Backspace: return draft || st_.penSel.has_value();
        default: return false;
    }
}

void DrawingTool::cancelPen() {
    st_.draftPts.clear();
    // Only a selection in the draft goes, since its points are gone; one in the layer path stays.
    if (st_.penSel && st_.penSel->target == PenTarget::draft) st_.penSel.reset();
    syncDraft();
    repaint();
}

// Turns the draft into a shape whose points lie in a box from 0 to 1, and hands it over with the
// box's centre and width as fractions of the frame. Fewer than two points make no path and are
// discarded.
void DrawingTool::finishPen(bool close) {
    if (st_.draftPts.size() < 2) {
        cancelPen();
        return;
    }
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (const auto& p : st_.draftPts) {
        // Handles count towards the box as well, so they also land between 0 and 1.
        for (QPointF q : {p.p(), p.hIn(), p.hOut()}) {
            minX = std::min(minX, q.x());
            minY = std::min(minY, q.y());
            maxX = std::max(maxX, q.x());
            maxY = std::max(maxY, q.y());
        }
    }
    // The minimum keeps a straight line from dividing by zero. Points (0.2, 0.5) and (0.6, 0.5)
    // give w 0.4 and h 0.02, become (0, 0) and (1, 0), and the centre is (0.4, 0.51).
    const double w = std::max(maxX - minX, 0.02), h = std::max(maxY - minY, 0.02);
    auto unit = std::make_shared<std::vector<PathPoint>>();
    for (const auto& p : st_.draftPts) {
        unit->push_back(PenGeometry::map(p, [&](QPointF q) { return QPointF((q.x() - minX) / w, (q.y() - minY) / h); }));
    }
    const bool closed = close && st_.draftPts.size() >= 3;
    const Argb color = props_.brush.color;
    ShapeSpec shape;
    shape.kind = "path";
    // An open path keeps the colour but with alpha 0, so its fill is invisible: 0xFFFF0000 becomes
    // 0x00FF0000. A closed one is filled and gets no stroke width.
    shape.fill = closed ? color : (color & 0x00FFFFFFu);
    shape.stroke = color;
    shape.strokeWidth = closed ? 0 : props_.brush.penStroke;
    // Height over width in output pixels, as the fractions refer to different sides. A box of 0.5
    // by 0.5 on 1920 by 1080 is 960 by 540, giving 0.5625.
    shape.aspect = (space_.out.height() * h) / (space_.out.width() * w);
    shape.points = PathPointList(std::move(unit));
    shape.closed = closed;
    shape.brushWidth = 0.02;
    if (props_.onAddShape) props_.onAddShape(shape, minX + w / 2, minY + h / 2, w);
    st_.draftPts.clear();
    st_.penSel.reset();
    syncDraft();
    Haptics::medium();
    repaint();
}

}  // namespace tessaro
