/*
 * Turns pointer, tap, drag and drop events on the canvas into edit callbacks, with positions sent
 * as fractions of the frame. setProps derives the renderer, the layers showing at the current time
 * and the state of the selected layer from the project; together with setSize it also fixes s_,
 * the canvas pixels per output pixel, which hit tests and drags need above zero. A drag runs
 * through scaleStart, scaleUpdate and scaleEnd. The start stores the transform in st_, and updates
 * of a single layer are worked out from that snapshot, so rounding and snapping do not pile up
 * while the callbacks change the project.
 */
#include "features/editor/application/layer_canvas_logic.h"

#include "core/media_paths.h"
#include "core/ui/haptics.h"
#include "model/grade_resolver.h"
#include "features/layers/render/layer_boxes.h"

#include <QGuiApplication>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tessaro {
namespace layer_canvas_logic_impl {
namespace {

constexpr double kCanvasPi = std::numbers::pi;

// A path that cannot be resolved is passed on as stored.
std::string resolveCanvasPath(const std::string& stored) { return MediaPaths::resolve(stored).value_or(stored); }

// The end is exclusive: with one layer ending at 2000 and the next starting there, only the second
// is due at 2000.
bool dueOnCanvas(const Layer& l, std::int64_t t) { return l.start() <= t && t < l.end(); }

bool framedOnCanvas(const Layer& l) { return l.kind() == LayerKind::text || l.kind() == LayerKind::image; }

bool finiteTransform(const LayerTransform& t) {
    return std::isfinite(t.x) && std::isfinite(t.y) && std::isfinite(t.scale) && std::isfinite(t.rot) &&
           std::isfinite(t.opacity);
}

// With y pointing down, a positive angle turns clockwise on screen: (1, 0) turned by a quarter
// becomes (0, 1), which is below the centre.
QPointF rotatedOnCanvas(QPointF p, double rad) {
    const double c = std::cos(rad), s = std::sin(rad);
    return {p.x() * c - p.y() * s, p.x() * s + p.y() * c};
}

}  // namespace
}  // namespace layer_canvas_logic_impl

using namespace layer_canvas_logic_impl;

LayerCanvasLogic::LayerCanvasLogic(tk::Scheduler& clock) : clock_(clock) {}

// Everything derived is cleared first, so a null project leaves no renderer, layers or primary
// behind, and boxOf and _hit then find nothing. The steps after that depend on their order: the
// renderer takes its grades from layout_, visual_ is picked from renderLayers_, and isLocked reads
// layout_. st_ is left alone because new props can arrive in the middle of a drag.
void LayerCanvasLogic::setProps(LayerCanvasProps props) {
    props_ = std::move(props);
    primary_.reset();
    editable_ = locked_ = false;
    renderLayers_.clear();
    visual_.clear();
    layout_.reset();
    if (!props_.project) {
        renderer_.reset();
        return;
    }
    const Project& p = *props_.project;
    const auto [w, h] = p.settings().pixelSize(1080);
    out_ = QSizeF(double(w), double(h));
    // Copies of a project share their brand object: same object, same picture.
    if (brandSource_ != &p.brand() || !renderer_) {
        brandSource_ = &p.brand();
        brand_ = p.brand() ? std::make_shared<const BrandSpec>(*p.brand()) : nullptr;
    }
    layout_ = p.trackLayout();
    renderer_ = std::make_unique<LayerRenderer>(LayerRenderer::Params{
        .size = out_,
        .brand = brand_,
        .resolvePath = resolveCanvasPath,
        .trackGrades = layerTrackGrades(layout_->laneLayers())});
    renderLayers_ = p.renderLayers();
    visual_ = LayerRenderer::visualAt(renderLayers_, props_.timeMs);
    if (props_.selectedLayer) primary_ = p.layer(*props_.selectedLayer);
    editable_ = primary_ && dueOnCanvas(*primary_, props_.timeMs) && framedOnCanvas(*primary_);
    locked_ = primary_ && isLocked(*primary_);
    // Taken from the width alone: a canvas 540 wide for an output of 1080 gives 0.5. It is worked
    // out here and in setSize, since either the output or the canvas size can change by itself.
    s_ = out_.width() > 0 ? size_.width() / out_.width() : 0;
}

void LayerCanvasLogic::setSize(QSizeF available) {
    size_ = available;
    s_ = out_.width() > 0 ? size_.width() / out_.width() : 0;
}

bool LayerCanvasLogic::isLocked(const Layer& layer) const {
    return layer.locked() || (layout_ && layout_->isLocked(layer));
}

std::optional<LayerBox> LayerCanvasLogic::boxOf(const Layer& layer) const {
    if (!renderer_) return std::nullopt;
    return tessaro::boxOf(*renderer_, layer, props_.timeMs);
}

// The selected layer never counts as hovered, because it gets the primary frame instead of a
// secondary one.
LayerPtr LayerCanvasLogic::hovered() const {
    if (!st_._hoverId || st_._hoverId == props_.selectedLayer || !props_.project) return nullptr;
    return props_.project->layer(*st_._hoverId);
}

CanvasCursor LayerCanvasLogic::cursor() const {
    if (!st_._hoverId) return CanvasCursor::beneath;
    const LayerPtr h = hovered();
    // No hovered layer although an id is set: the pointer is over the selected layer, or the id is
    // no longer in the project.
    if (!h) return CanvasCursor::move;
    return isLocked(*h) ? CanvasCursor::arrow : CanvasCursor::move;
}

std::vector<CanvasFrame> LayerCanvasLogic::frames() const {
    std::vector<CanvasFrame> out;
    if (!props_.project || props_.tool != CanvasTool::select) return out;
    const std::int64_t t = props_.timeMs;
    auto secondary = [&](const Layer& l) {
        if (auto box = boxOf(l)) out.push_back({.box = *box, .secondary = true});
    };
    for (const LayerId& id : props_.multi) {
        const LayerPtr l = props_.project->layer(id);
        if (!l || !dueOnCanvas(*l, t) || !framedOnCanvas(*l) || l->hidden()) continue;
        secondary(*l);
    }
    if (const LayerPtr h = hovered(); h && dueOnCanvas(*h, t) && !h->hidden()) secondary(*h);
    if (editable_ && !primary_->hidden()) {
        if (auto box = boxOf(*primary_)) {
            out.push_back({.box = *box,
                           .secondary = false,
                           .animated = animates(primary_->keyframes(), "transform"),
                           .locked = locked_,
                           .sideHandles = true,
                           .dotRadius = handleReach() >= 20 ? 6.0 : 4.5});
        }
    }
    return out;
}

// Walks visual_ from its last layer to its first. The first layer whose content holds the point
// wins at once, even over a layer nearer the end that was touched only on the empty part of its
// box. Without a content hit the smallest box wins, so a small layer can be picked inside a large
// one; on equal areas the one met first stays.
std::optional<LayerId> LayerCanvasLogic::_hit(QPointF point) const {
    if (!renderer_ || s_ <= 0) return std::nullopt;
    const QPointF p = point / s_;
    std::optional<LayerId> best;
    double bestArea = 0;
    for (auto it = visual_.rbegin(); it != visual_.rend(); ++it) {
        const Layer& l = **it;
        const auto box = boxOf(l);
        if (!box || !box->contains(p)) continue;
        if (contentContains(*renderer_, l, props_.timeMs, p)) return l.id();
        const double area = box->size.width() * box->size.height();
        if (!best || area < bestArea) {
            best = l.id();
            bestArea = area;
        }
    }
    return best;
}

// Returns the drag mode kept in _mode, or 0 for no handle. On a small box the reaches overlap, so
// the order of tests decides: knob, then corners, then sides. The first two sides change the width
// (3), the last two the height (4).
int LayerCanvasLogic::handleAt(QPointF point, const Layer& layer) const {
    const auto box = boxOf(layer);
    if (!box) return 0;
    const SelectionGeometry g(*box, s_);
    const double r = handleReach();
    auto near = [&](QPointF q) { return std::hypot(point.x() - q.x(), point.y() - q.y()) <= r; };
    if (near(g.knob())) return 2;
    for (const QPointF& c : g.corners())
        if (near(c)) return 1;
    const auto sides = g.sides();
    for (int i = 0; i < 4; ++i)
        if (near(sides[i])) return i < 2 ? 3 : 4;
    return 0;
}

// The badge of a locked layer sits where the rotation knob would be. It keeps a radius of at least
// 12 canvas pixels even when the pointer's own reach is smaller.
bool LayerCanvasLogic::badgeAt(QPointF point, const Layer& layer) const {
    const auto box = boxOf(layer);
    if (!box) return false;
    const QPointF k = SelectionGeometry(*box, s_).knob();
    return std::hypot(point.x() - k.x(), point.y() - k.y()) <= std::max(handleReach(), 12.0);
}

// Undoes the layer's transform in reverse: move to its centre, turn back, then divide by the
// scale. With s_ 0.5 and scale 2, a point 50 canvas pixels right of the centre of an unrotated
// layer is 100 output pixels away and 50 in the layer's own space. A scale of 0 is read as 1 to
// avoid dividing by zero.
std::optional<int> LayerCanvasLogic::_wordAt(const Layer& layer, QPointF point) const {
    const TextLayer* text = layer.asText();
    if (!text || !renderer_ || s_ <= 0) return std::nullopt;
    const LayerTransform t = LayerRenderer::transformAt(layer, props_.timeMs);
    QPointF q = point / s_ - QPointF(t.x * out_.width(), t.y * out_.height());
    q = rotatedOnCanvas(q, -t.rot * kCanvasPi / 180);
    q /= (t.scale == 0 ? 1.0 : t.scale);
    return wordAt(*renderer_, *text, q);
}

bool LayerCanvasLogic::_additive() const {
    return modifiers_ & (Qt::ShiftModifier | Qt::ControlModifier | Qt::MetaModifier);
}

void LayerCanvasLogic::rebuild() {
    if (onRebuild) onRebuild();
}

// ---- pointer tracking and taps ----

void LayerCanvasLogic::pointerDown(QPointF local, CanvasPointerKind kind) {
    st_._pointerKind = kind;
    st_._downAt = local;
}

void LayerCanvasLogic::pointerHover(QPointF local, CanvasPointerKind kind) {
    const auto id = _hit(local);
    const bool stylus = kind == CanvasPointerKind::stylus || kind == CanvasPointerKind::invertedStylus;
    // A mouse only causes a rebuild when the layer beneath it changes. A stylus does so on every
    // move because its position is stored too, and the last condition clears that position once
    // another pointer kind takes over.
    if (id != st_._hoverId || stylus || st_._stylusHover) {
        st_._hoverId = id;
        st_._stylusHover = stylus ? std::optional<QPointF>(local) : std::nullopt;
        rebuild();
    }
}

void LayerCanvasLogic::pointerExit() {
    if (st_._hoverId || st_._stylusHover) {
        st_._hoverId.reset();
        st_._stylusHover.reset();
        rebuild();
    }
}

// Handles and the unlock badge come before the hit test, so a tap on them cannot select a layer
// lying beneath. After that a tap with a modifier toggles the selection, a double tap edits, and a
// single tap selects, or opens the text if that text layer was already selected.
void LayerCanvasLogic::primaryTap(QPointF local) {
    if (editable_ && !locked_ && handleAt(local, *primary_) != 0) return;
    if (editable_ && locked_ && badgeAt(local, *primary_)) {
        Haptics::tap();
        if (props_.onUnlock) props_.onUnlock(primary_->id());
        return;
    }
    const auto id = _hit(local);
    const std::int64_t now = clock_.now().count();
    // Both taps must hit the same layer: at 1000 and 1300 ms they make a pair, at 1000 and 1350
    // they do not. The memory is updated before the early returns below, so a tap on empty canvas
    // breaks a pair and a modifier tap can begin one.
    const bool doubleTap = id && id == st_._lastTapId && now - st_._lastTapMs < kDoubleTapMs;
    st_._lastTapId = id;
    st_._lastTapMs = now;
    if (id && _additive()) {
        Haptics::tap();
        if (props_.onToggleSelect) props_.onToggleSelect(*id);
        return;
    }
    if (id && doubleTap) {
        if (props_.onEdit) props_.onEdit(*id);
        return;
    }
    if (!id) {
        if (props_.onEmptyTap) props_.onEmptyTap();
        return;
    }
    const LayerPtr layer = props_.project ? props_.project->layer(*id) : nullptr;
    if (id != props_.selectedLayer || !layer || layer->kind() != LayerKind::text) {
        Haptics::tap();
        if (props_.onSelect) props_.onSelect(*id);
        return;
    }
    if (props_.onEditText) props_.onEditText(*id);
}

void LayerCanvasLogic::secondaryTap(QPointF local, QPoint global) {
    const auto id = _hit(local);
    // Selection goes first, so the editor already knows the layer when the menu is asked for. Over
    // empty canvas the menu gets no id and the selection stays.
    if (id && id != props_.selectedLayer && props_.onSelect) props_.onSelect(*id);
    if (props_.onContextMenu) props_.onContextMenu(global, id);
}

// Only a word of the text layer already selected is reported as a keyword; a press anywhere else,
// or between words, falls through to the context menu.
void LayerCanvasLogic::longPress(QPointF local, QPoint global) {
    const auto id = _hit(local);
    if (id && id == props_.selectedLayer && props_.project) {
        if (const LayerPtr l = props_.project->layer(*id); l && l->kind() == LayerKind::text) {
            if (const auto word = _wordAt(*l, local)) {
                Haptics::medium();
                if (props_.onKeyword) props_.onKeyword(*id, *word);
                return;
            }
        }
    }
    if (props_.onContextMenu) props_.onContextMenu(global, id);
}

// ---- drags ----

void LayerCanvasLogic::scaleStart(QPointF focal, int pointers, std::optional<CanvasPointerKind> kind) {
    if (kind) st_._pointerKind = *kind;
    st_._mode = 0;
    if (!props_.project) return;
    const std::int64_t t = props_.timeMs;
    if (pointers == 1 && editable_ && !locked_ && !primary_->hidden()) {
        // The recognizer accepts a drag only after the pointer has moved a little, so handles are
        // tested at the place of the press. The drag is also measured from there, which keeps the
        // handle under the pointer.
        const QPointF at = st_._downAt.value_or(focal);
        if (const int m = handleAt(at, *primary_); m != 0) {
            st_._mode = m;
            st_._dragId = primary_->id();
            st_._startTransform = LayerRenderer::transformAt(*primary_, t);
            st_._startStretch = LayerRenderer::stretchAt(*primary_, t);
            st_._startRot = st_._startTransform->rot * kCanvasPi / 180;
            // The fallback is true only for an image layer without a shape, so such pictures keep
            // their proportions while text and shapes may be stretched.
            const ImageLayer* image = primary_->asImage();
            st_._ratioLock = primary_->ratioLockedOr(image && !image->shape());
            if (const auto box = boxOf(*primary_)) {
                st_._center = box->center * s_;
                st_._half = QPointF(box->size.width(), box->size.height()) * s_ / 2;
            } else {
                st_._center = st_._half = QPointF();
            }
            st_._start = at;
            if (props_.onCheckpoint) props_.onCheckpoint();
            Haptics::light();
            return;
        }
    }
    const QPointF at = (pointers == 1 && st_._downAt) ? *st_._downAt : focal;
    auto id = _hit(at);
    // A drag or pinch that begins beside every layer still moves the selected one, which helps
    // when it is too small to grab.
    if (!id && editable_) id = props_.selectedLayer;
    if (!id) return;
    std::vector<LayerId> selection;
    if (props_.selectedLayer) selection.push_back(*props_.selectedLayer);
    for (const LayerId& m : props_.multi) selection.push_back(m);
    // Dragging a member of a multiple selection moves all its unlocked members and leaves the
    // selection as it is. Dragging a layer outside it goes on to the single drag below.
    if (selection.size() > 1 && std::find(selection.begin(), selection.end(), *id) != selection.end()) {
        std::vector<LayerId> group;
        for (const LayerId& gid : selection) {
            const LayerPtr l = props_.project->layer(gid);
            if (l && !l->locked() && !(layout_ && layout_->isLocked(*l))) group.push_back(gid);
        }
        st_._group = std::move(group);
        st_._groupOffset = QPointF();
        st_._start = focal;
        if (props_.onCheckpoint) props_.onCheckpoint();
        return;
    }
    // Selecting comes before the lock test: dragging a locked layer selects it but sets no
    // _dragId, so it does not move.
    if (id != props_.selectedLayer && props_.onSelect) props_.onSelect(*id);
    const LayerPtr layer = props_.project->layer(*id);
    if (!layer || isLocked(*layer)) return;
    st_._dragId = *id;
    st_._startTransform = LayerRenderer::transformAt(*layer, t);
    st_._start = focal;
    if (props_.onCheckpoint) props_.onCheckpoint();
}

void LayerCanvasLogic::scaleUpdate(QPointF f, double k, double rho, int pointers) {
    if (s_ <= 0) return;
    const double W = out_.width(), H = out_.height();
    if (st_._group) {
        // onNudge takes steps, not totals, so the share already sent is subtracted. With an output
        // 1080 wide and s_ 0.5, a pointer 54 canvas pixels from the start sends 0.1; at 81 the
        // total is 0.15 and only 0.05 is sent.
        const QPointF d = (f - st_._start) / s_;
        const QPointF g(d.x() / W, d.y() / H);
        if (props_.onNudge && std::isfinite(g.x()) && std::isfinite(g.y()))
            props_.onNudge(*st_._group, g.x() - st_._groupOffset.x(), g.y() - st_._groupOffset.y());
        st_._groupOffset = g;
        return;
    }
    if (!st_._dragId || !st_._startTransform) return;
    switch (st_._mode) {
        case 2: {
            // The rotation follows the angle of the pointer around the box centre. From straight
            // above (-90 degrees) to the right (0) adds 90 to the starting rotation. Crossing the
            // ±180 seam shifts the result by a full turn, which looks the same.
            const QPointF p0 = st_._start - st_._center, p1 = f - st_._center;
            const double a0 = std::atan2(p0.y(), p0.x()), a1 = std::atan2(p1.y(), p1.x());
            const double angle = st_._startTransform->rot + (a1 - a0) * 180 / kCanvasPi;
            sendTransform(*st_._dragId, st_._startTransform->copyWith({.rot = snap45(angle)}));
            return;
        }
        case 1:
        case 3:
        case 4: _resize(f); return;
        default: move(f, k, rho, pointers);
    }
}

// Snap lines as fractions of the frame: its middle, then the centre and both edges of each visible
// box. A box 216 wide centred at 540 of 1080 adds 0.5, 0.4 and 0.6. The dragged layer is left out,
// or it would snap to itself.
std::pair<std::vector<double>, std::vector<double>> LayerCanvasLogic::_targets(
    const std::optional<LayerId>& excluded) const {
    std::vector<double> xs{0.5}, ys{0.5};
    const double W = out_.width(), H = out_.height();
    for (const LayerPtr& l : visual_) {
        if (excluded && l->id() == *excluded) continue;
        const auto box = boxOf(*l);
        if (!box) continue;
        const double cx = box->center.x() / W, hw = box->size.width() / 2 / W;
        const double cy = box->center.y() / H, hh = box->size.height() / 2 / H;
        xs.insert(xs.end(), {cx, cx - hw, cx + hw});
        ys.insert(ys.end(), {cy, cy - hh, cy + hh});
    }
    return {xs, ys};
}

void LayerCanvasLogic::move(QPointF f, double k, double rho, int pointers) {
    const double W = out_.width(), H = out_.height();
    const QPointF d = (f - st_._start) / s_;
    double hx = 0, hy = 0, boxRot = 0;
    if (const LayerPtr l = props_.project->layer(*st_._dragId)) {
        if (const auto box = boxOf(*l)) {
            // A pinch keeps the snapshot's box, which already holds the scale sent by
            // earlier updates of the gesture; the edges follow the pinch from there.
            const double grow = pointers > 1 ? k : 1.0;
            hx = box->size.width() / 2 / W * grow;
            hy = box->size.height() / 2 / H * grow;
            boxRot = box->rotation;
        }
    }
    const auto [xt, yt] = _targets(st_._dragId);
    const LayerTransform& st = *st_._startTransform;
    // The edges of a turned box are not upright lines, so its half sizes are passed as 0 and only
    // the centre takes part in snapping.
    const auto [x, gx] = snapAxis(xt, st.x + d.x() / W, boxRot == 0 ? hx : 0);
    const auto [y, gy] = snapAxis(yt, st.y + d.y() / H, boxRot == 0 ? hy : 0);
    const bool showX = gx.has_value(), showY = gy.has_value();
    if (showX != st_._showGuideX || showY != st_._showGuideY || gx != st_._guideX || gy != st_._guideY) {
        // The tap is felt when a guide appears, not when a visible one jumps to another line.
        if ((showX && !st_._showGuideX) || (showY && !st_._showGuideY)) Haptics::tap();
        st_._showGuideX = showX;
        st_._showGuideY = showY;
        st_._guideX = gx;
        st_._guideY = gy;
        rebuild();
    }
    const double rot = snap45(st.rot + rho * 180 / kCanvasPi);
    const double scale = std::clamp(st.scale * k, 0.05, 12.0);
    sendTransform(*st_._dragId, st.copyWith({.x = x, .y = y, .scale = scale, .rot = rot}));
}

// Gives a canvas point relative to the box centre, along the layer's own axes as they stood at the
// start. There, width and height can be handled apart even when the layer is rotated.
QPointF LayerCanvasLogic::_axial(QPointF p) const { return rotatedOnCanvas(p - st_._center, -st_._startRot); }

void LayerCanvasLogic::_resize(QPointF f) {
    const double W = out_.width(), H = out_.height();
    bool lock = st_._ratioLock;
    if (modifiers_ & Qt::ShiftModifier) lock = !lock;
    const bool fromCentre = modifiers_ & Qt::AltModifier;
    const QPointF a0 = _axial(st_._start), a1 = _axial(f);
    const int mode = st_._mode;
    // The signs tell which side or corner was grabbed, and 0 switches off the axis a side handle
    // does not change. The anchor is the opposite side or corner, or the centre while Alt is held.
    const double sx = mode == 4 ? 0 : (a0.x() >= 0 ? 1 : -1);
    const double sy = mode == 3 ? 0 : (a0.y() >= 0 ? 1 : -1);
    const QPointF anchor = fromCentre ? QPointF() : QPointF(-sx * st_._half.x(), -sy * st_._half.y());
    double fx = 1, fy = 1;
    // The factor compares the pointer's distance from the anchor now and at the start. With a half
    // width of 100 and the right side dragged from 100 to 150, it is 250 / 200 = 1.25. The
    // absolute value keeps it positive when the pointer passes the anchor, and a starting distance
    // under one pixel leaves it at 1.
    if (sx != 0 && std::abs(a0.x() - anchor.x()) >= 1) fx = std::abs((a1.x() - anchor.x()) / (a0.x() - anchor.x()));
    if (sy != 0 && std::abs(a0.y() - anchor.y()) >= 1) fy = std::abs((a1.y() - anchor.y()) / (a0.y() - anchor.y()));
    if (lock && mode == 1) {
        // Projects the pointer onto the line from the anchor to the grabbed corner, so movement
        // across the diagonal changes nothing: u (200, 100) and v (300, 150) give 1.5.
        const QPointF u = a0 - anchor, v = a1 - anchor;
        const double uu = u.x() * u.x() + u.y() * u.y();
        if (std::sqrt(uu) >= 1) fx = fy = std::abs(u.x() * v.x() + u.y() * v.y()) / uu;
        else fx = fy = 1;
    } else if (lock) {
        fx = fy = (mode == 3 ? fx : fy);
    }
    const LayerTransform& st = *st_._startTransform;
    // A keyframed or eased scale can start at 0: the ratio must stay finite.
    const double startScale = std::max(st.scale, 1e-4);
    const double scale = std::clamp(fx * startScale, 0.05, 12.0);
    // Taken from the clamped scale so that stretch and shift match what is really applied: a start
    // of 10 with factor 1.5 stops at 12, which makes kx 1.2.
    const double kx = scale / startScale;
    const double startStretch = std::max(st_._startStretch, 1e-4);
    // Scale acts on both axes and stretch on the height alone, so the height has to be corrected
    // for the scale. Widening by 1.25 with fy 1 multiplies the stretch by 0.8, and 1.25 * 0.8
    // leaves the height as it was.
    const double stretch = lock ? st_._startStretch : std::clamp(st_._startStretch * fy / kx, 0.02, 50.0);
    QPointF shift;
    // Moves the centre so that the anchor stays in place: a half width of 100 grown by 1.25 needs
    // a shift of 25, and the far edge remains at -100.
    if (!fromCentre)
        shift = QPointF(sx * st_._half.x() * (kx - 1), sy * st_._half.y() * (kx * stretch / startStretch - 1));
    shift = rotatedOnCanvas(shift, st_._startRot) / s_;
    const double x = st.x + shift.x() / W, y = st.y + shift.y() / H;
    // onResize does not pass through the check in sendTransform, so bad values must be stopped
    // here.
    if (!std::isfinite(scale) || !std::isfinite(stretch)) return;
    // A locked corner changes only scale and position, which one transform can carry. Other
    // handles report scale and stretch through onResize first, and send a transform only if the
    // centre moved.
    if (!(lock && mode == 1)) {
        if (props_.onResize) props_.onResize(*st_._dragId, scale, stretch);
        if (shift.x() == 0 && shift.y() == 0) return;
    }
    sendTransform(*st_._dragId, st.copyWith({.x = x, .y = y, .scale = scale}));
}

void LayerCanvasLogic::sendTransform(const LayerId& id, const LayerTransform& t) {
    // project.json cannot hold a NaN or an infinity.
    if (!finiteTransform(t) || !props_.onTransform) return;
    props_.onTransform(id, t);
}

// Must close each gesture: scaleStart resets only the mode, and it is the cleared group, id and
// transform that make later updates do nothing.
void LayerCanvasLogic::scaleEnd() {
    st_._mode = 0;
    st_._group.reset();
    st_._dragId.reset();
    st_._startTransform.reset();
    if (st_._showGuideX || st_._showGuideY) {
        st_._showGuideX = st_._showGuideY = false;
        rebuild();
    }
}

// ---- drops ----

bool LayerCanvasLogic::acceptsDrop(const std::any& payload) {
    // The pointer form of any_cast yields null for another type instead of throwing.
    return std::any_cast<ShapeDrag>(&payload) || std::any_cast<MediaDrag>(&payload);
}

void LayerCanvasLogic::dropEnter(const std::any& payload) {
    if (!acceptsDrop(payload)) return;
    // Enters and leaves are counted, so with overlapping drags the border is redrawn only when the
    // first arrives and the last goes.
    if (dropHovers_++ == 0) rebuild();
}

void LayerCanvasLogic::dropLeave(const std::any& payload) {
    if (!acceptsDrop(payload) || dropHovers_ == 0) return;
    if (--dropHovers_ == 0) rebuild();
}

void LayerCanvasLogic::drop(const std::any& payload, QPointF local) {
    if (!acceptsDrop(payload)) return;
    // A drop also ends its hover, so it counts as a leave. This comes before the size test so that
    // the count falls even when the drop is ignored.
    if (dropHovers_ > 0 && --dropHovers_ == 0) rebuild();
    if (size_.width() <= 0 || size_.height() <= 0) return;
    // A drop at x 135 on a canvas 540 wide is reported as 0.25; points outside are pulled to the
    // nearest edge.
    const double fx = std::clamp(local.x() / size_.width(), 0.0, 1.0);
    const double fy = std::clamp(local.y() / size_.height(), 0.0, 1.0);
    if (const ShapeDrag* s = std::any_cast<ShapeDrag>(&payload)) {
        if (props_.onDropShape) props_.onDropShape(*s, fx, fy);
    } else if (const MediaDrag* m = std::any_cast<MediaDrag>(&payload)) {
        if (props_.onDropMedia) props_.onDropMedia(*m, fx, fy);
    }
}

}  // namespace tessaro
