// The pen, the brush and the pointer routing of the drawing tool, driven by
// pointer values on a fake clock with every canvas callback recorded. The
// canvas is 540 × 960 over a 1080 × 1920 frame (0.5 canvas px per output px).
#include "features/editor/application/drawing_tool.h"
#include "toolkit/async/fake_scheduler.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tessaro::test {
namespace {

using tk::input::PointerEvent;
using tk::input::PointerKind;
using tk::input::PointerPhase;

// Drives the drawing tool with pointer values alone, with no widget or event loop. The rig stands
// where the editor would: it supplies the editable path, receives finished shapes, checkpoints and
// menus, and writes layer edits back so that the tool reads its own result. Time moves only when a
// test advances the fake clock, which makes double-click and long-press limits exact to the
// millisecond. Several results also pass through process-wide state, namely the drag flag and the
// draft length, which is published on the next frame.
struct Added {
    ShapeSpec shape;
    double x, y, scale;
};

// The callbacks capture this, so a rig has to stay where it was built. The clock and its override
// come first, so they are in place before the tool is made and outlast it.
struct Rig {
    tk::FakeScheduler clock;
    tk::SchedulerOverride over{clock};
    std::unique_ptr<DrawingTool> tool;
    std::vector<Added> added;
    int checkpoints = 0;
    std::vector<ShapeSpec> changed;
    // What the tool sees as the selected path; empty means there is no path layer to edit.
    std::optional<EditablePath> layer;
    std::vector<PenMenuEntry> menu;
    int menus = 0;
    BrushSettings brush{};

    explicit Rig(CanvasTool t = CanvasTool::pen) {
        tool = std::make_unique<DrawingTool>(clock);
        tool->setSpace({QSizeF(1080, 1920), 0.5});
        // Returns the current value on each call, so an edit stored by onShapeChanged is what the
        // next press works on.
        tool->editablePath = [this] { return layer; };
        // Keeps the entries, so a test can run their actions after the menu was requested.
        tool->showMenu = [this](std::vector<PenMenuEntry> e, QPoint) {
            menu = std::move(e);
            ++menus;
        };
        // Comes last, when the space and the callbacks are in place.
        setTool(t);
    }
    // Copies the brush settings as they are now; a later change to brush reaches the tool only
    // through another setTool().
    LayerCanvasProps props(CanvasTool t) {
        LayerCanvasProps p;
        p.tool = t;
        p.brush = brush;
        p.onAddShape = [this](const ShapeSpec& s, double x, double y, double k) { added.push_back({s, x, y, k}); };
        p.onCheckpoint = [this] { ++checkpoints; };
        // The editor applies shape edits at once; the tool reads them back.
        p.onShapeChanged = [this](const LayerId&, const ShapeSpec& s) {
            changed.push_back(s);
            if (layer) layer->shape = s;
        };
        return p;
    }
    void setTool(CanvasTool t) { tool->setProps(props(t)); }

    // The id decides which pointer drives the tool, and a hover carries no button. Up keeps the
    // left button set, so the phase alone tells it from a press.
    PointerEvent ev(PointerPhase ph, QPointF p, PointerKind k, Qt::KeyboardModifiers m, int id, double pressure) {
        PointerEvent e;
        e.id = id;
        e.kind = k;
        e.phase = ph;
        e.position = p;
        e.buttons = ph == PointerPhase::hover ? Qt::NoButton : Qt::LeftButton;
        e.pressure = pressure;
        e.modifiers = m;
        return e;
    }
    void down(QPointF p, PointerKind k = PointerKind::mouse, Qt::KeyboardModifiers m = {}, int id = 0, double pr = 1) {
        tool->pointer(ev(PointerPhase::down, p, k, m, id, pr));
    }
    void move(QPointF p, PointerKind k = PointerKind::mouse, Qt::KeyboardModifiers m = {}, int id = 0, double pr = 1) {
        tool->pointer(ev(PointerPhase::move, p, k, m, id, pr));
    }
    void up(QPointF p, PointerKind k = PointerKind::mouse, Qt::KeyboardModifiers m = {}, int id = 0, double pr = 1) {
        tool->pointer(ev(PointerPhase::up, p, k, m, id, pr));
    }
    // No time passes in a click. Two clicks at one spot are 0 ms apart and count as a double click
    // unless the test advances the clock.
    void click(QPointF p, Qt::KeyboardModifiers m = {}) {
        down(p, PointerKind::mouse, m);
        up(p, PointerKind::mouse, m);
    }
    // Frame fractions to canvas pixels.
    static QPointF at(double fx, double fy) { return {fx * 540, fy * 960}; }
    // A reference into the tool's live state: it shows later edits, and points taken from it
    // should be copied before the next event.
    const std::vector<PathPoint>& draft() const { return tool->state().draftPts; }

    // A closed three-anchor path layer, box 400 × 400 output px about the frame centre.
    void givePathLayer(bool closed = true, QSizeF size = QSizeF(400, 400)) {
        EditablePath l;
        l.id = "L1";
        l.shape.kind = "path";
        l.shape.points = std::make_shared<const std::vector<PathPoint>>(
            std::vector<PathPoint>{{0, 0, {}, {}}, {1, 0, {}, {}}, {1, 1, {}, {}}});
        l.shape.closed = closed;
        // The box is in output pixels, centre (540, 960), while the points above are fractions of
        // it.
        l.box = LayerBox{QPointF(540, 960), size, 0};
        layer = l;
    }
};

// The path's anchors in canvas pixels. The box centre is (270, 480) at scale 0.5 and half its side
// is 100 px, so unit (0, 0) is (170, 380) and (1, 1) is (370, 580).
constexpr QPointF kLayerA0{170, 380}, kLayerA1{370, 380}, kLayerA2{370, 580};

// A finished draft becomes a shape in units of its own bounding box, with centre and width given
// as fractions of the frame.
TEST(PenFinish, ClosedOpenAndFlatDrafts) {
    {
        Rig r;
        r.click(Rig::at(0.2, 0.3));
        r.click(Rig::at(0.6, 0.3));
        r.click(Rig::at(0.6, 0.7));
        // Longer than the 350 ms double-click window, so the closing click stands on its own.
        r.clock.advance(tk::Millis{400});
        r.click(Rig::at(0.2, 0.3));  // the first anchor closes
        ASSERT_EQ(r.added.size(), 1u);
        const auto& a = r.added[0];
        ASSERT_EQ(a.shape.points->size(), 3u);
        const std::vector<QPointF> want{{0, 0}, {1, 0}, {1, 1}};
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR((*a.shape.points)[i].x, want[i].x(), 1e-9);
            EXPECT_NEAR((*a.shape.points)[i].y, want[i].y(), 1e-9);
        }
        // The anchors span 0.2 to 0.6 across and 0.3 to 0.7 down: centre (0.4, 0.5) and width 0.4.
        // The aspect is height over width in output pixels, 768 / 432 = 1.7778.
        EXPECT_NEAR(a.x, 0.4, 1e-9);
        EXPECT_NEAR(a.y, 0.5, 1e-9);
        EXPECT_NEAR(a.scale, 0.4, 1e-9);
        EXPECT_NEAR(a.shape.aspect, 1.7778, 1e-4);
        EXPECT_EQ(a.shape.kind, "path");
        EXPECT_TRUE(a.shape.closed);
        // A closed path is filled with the brush colour and has no line; the open one below is the
        // reverse, with zero alpha in the fill and a line of 6.
        EXPECT_EQ(a.shape.fill, r.brush.color);
        EXPECT_EQ(a.shape.strokeWidth, 0);
        EXPECT_TRUE(r.draft().empty());
    }
    {
        Rig r;
        r.click(Rig::at(0.2, 0.3));
        r.click(Rig::at(0.6, 0.3));
        r.click(Rig::at(0.6, 0.7));
        EXPECT_TRUE(r.tool->penKey(Qt::Key_Escape));  // Escape keeps the path, open
        ASSERT_EQ(r.added.size(), 1u);
        EXPECT_FALSE(r.added[0].shape.closed);
        EXPECT_EQ(r.added[0].shape.fill >> 24, 0u);
        EXPECT_EQ(r.added[0].shape.strokeWidth, 6);
    }
    {
        Rig r;  // a flat line still gets a box 0.02 high
        r.click(Rig::at(0.2, 0.5));
        r.click(Rig::at(0.6, 0.5));
        r.tool->finishPen();
        ASSERT_EQ(r.added.size(), 1u);
        // The width is 432 output px and the least height 0.02 × 1920 = 38.4, so the aspect is
        // about 0.089. Without a least height a flat line would have a box of no area.
        EXPECT_NEAR(r.added[0].shape.aspect, 1920 * 0.02 / (1080 * 0.4), 1e-9);
        EXPECT_NEAR((*r.added[0].shape.points)[1].y, 0, 1e-9);
    }
    {
        Rig r;  // Escape with one anchor discards it
        r.click(Rig::at(0.2, 0.5));
        // The key counts as handled although nothing is added, because it did end the draft.
        EXPECT_TRUE(r.tool->penKey(Qt::Key_Escape));
        EXPECT_TRUE(r.added.empty());
        EXPECT_TRUE(r.draft().empty());
    }
}

TEST(PenPress, FirstAnchorWithModifiersAndCommandOnEmptyCanvas) {
    {
        Rig r;  // two anchors: the first is selected and dragged, not closed
        r.click(Rig::at(0.2, 0.3));
        r.click(Rig::at(0.6, 0.3));
        // Closing needs three anchors, so with two a press on the first one is an ordinary
        // selection and drag.
        r.down(Rig::at(0.2, 0.3));
        r.move(Rig::at(0.2, 0.3) + QPointF(54, 0));
        r.up(Rig::at(0.2, 0.3) + QPointF(54, 0));
        EXPECT_TRUE(r.added.empty());
        // 54 px of the 540 px canvas is 0.1, which takes the anchor from 0.2 to 0.3.
        EXPECT_NEAR(r.draft()[0].x, 0.3, 1e-9);
        EXPECT_EQ(r.tool->state().penSel, (PenSelection{PenTarget::draft, 0}));
    }
    {
        Rig r;  // Alt-click toggles corner/smooth
        r.click(Rig::at(0.2, 0.3));
        r.click(Rig::at(0.4, 0.4));
        r.click(Rig::at(0.6, 0.3));
        r.click(Rig::at(0.4, 0.4), Qt::AltModifier);
        EXPECT_TRUE(r.added.empty());
        EXPECT_TRUE(r.draft()[1].hasHandles());
    }
    {
        Rig r;  // Ctrl on the first of three selects it
        r.click(Rig::at(0.2, 0.3));
        r.click(Rig::at(0.6, 0.3));
        r.click(Rig::at(0.6, 0.7));
        // The same press without Ctrl would close the path, as in PenFinish.
        r.click(Rig::at(0.2, 0.3), Qt::ControlModifier);
        EXPECT_TRUE(r.added.empty());
        EXPECT_EQ(r.tool->state().penSel, (PenSelection{PenTarget::draft, 0}));
        // Ctrl (or Super) on empty canvas finishes the draft open.
        r.click(Rig::at(0.9, 0.9), Qt::MetaModifier);
        ASSERT_EQ(r.added.size(), 1u);
        EXPECT_FALSE(r.added[0].shape.closed);
        EXPECT_EQ(r.tool->state().penSel, std::nullopt);
    }
    {
        Rig r;  // without a draft, Ctrl on empty canvas only clears the selection
        r.givePathLayer();
        r.click(kLayerA1);
        EXPECT_TRUE(r.tool->state().penSel.has_value());
        // The Ctrl press must not start a draft either, which an ordinary click here would do.
        r.click(Rig::at(0.9, 0.9), Qt::ControlModifier);
        EXPECT_FALSE(r.tool->state().penSel.has_value());
        EXPECT_TRUE(r.draft().empty());
        EXPECT_TRUE(r.added.empty());
    }
}

TEST(PenPress, SlopPullAndAltKeepsInHandle) {
    const QPointF p = Rig::at(0.5, 0.5);
    {
        Rig r;
        r.down(p);
        // Just under the 4 px slop: the press still counts as a click and leaves a corner without
        // handles.
        r.move(p + QPointF(3.9, 0));
        r.up(p + QPointF(3.9, 0));
        EXPECT_FALSE(r.draft()[0].hasHandles());
        EXPECT_FALSE(penDragging);
    }
    {
        Rig r;
        r.down(p);
        // Exactly 4 px already counts as a pull. The handles appear, and the shared flag stays on
        // until the release.
        r.move(p + QPointF(4, 0));
        EXPECT_TRUE(penDragging);
        const auto& a = r.draft()[0];
        ASSERT_TRUE(a.out && a.in);
        // The in-handle mirrors the out-handle about the anchor.
        EXPECT_NEAR(a.out->x() - a.x, -(a.in->x() - a.x), 1e-12);
        EXPECT_GT(a.out->x(), a.x);
        // Alt from here on moves only the out-handle.
        const QPointF in = *a.in;
        r.move(p + QPointF(0, 40), PointerKind::mouse, Qt::AltModifier);
        EXPECT_EQ(*r.draft()[0].in, in);
        EXPECT_GT(r.draft()[0].out->y(), r.draft()[0].y);
        r.up(p + QPointF(0, 40));
        EXPECT_FALSE(penDragging);
    }
}

// The limit is exclusive: a second click after 349 ms inserts an anchor, one after 350 ms does
// not.
TEST(PenPress, SegmentDoubleClickWindow) {
    for (int gap : {349, 350}) {
        Rig r;
        r.click(Rig::at(0.2, 0.5));
        r.click(Rig::at(0.6, 0.5));
        // Halfway along the segment from 0.2 to 0.6, far from both anchors, so the click hits the
        // line and not an end.
        const QPointF mid = Rig::at(0.4, 0.5);
        r.click(mid);
        EXPECT_EQ(r.draft().size(), 2u);  // one click on a segment changes nothing
        r.clock.advance(tk::Millis{gap});
        r.click(mid);
        if (gap == 349) {
            ASSERT_EQ(r.draft().size(), 3u) << gap;
            EXPECT_NEAR(r.draft()[1].x, 0.4, 1e-6);
            // The new anchor goes between its neighbours at index 1 and becomes the selected one.
            EXPECT_EQ(r.tool->state().penSel, (PenSelection{PenTarget::draft, 1}));
        } else {
            EXPECT_EQ(r.draft().size(), 2u) << gap;
        }
    }
}

TEST(PenLongPress, TouchAndStylusOnlyUnmovedFor520ms) {
    struct Case {
        PointerKind kind;
        int wait;
        double moveBy;
        bool opens;
    };
    // The cases sit on the limits: 519 ms is too short, 4 px of movement is already too much, and
    // a mouse press never opens the menu, however long it lasts.
    const Case cases[] = {
        {PointerKind::touch, 520, 0, true},   {PointerKind::stylus, 520, 0, true},
        {PointerKind::touch, 519, 0, false},  {PointerKind::touch, 520, 4, false},
        {PointerKind::mouse, 2000, 0, false},
    };
    for (const auto& c : cases) {
        Rig r;
        r.click(Rig::at(0.2, 0.5));
        r.click(Rig::at(0.6, 0.5));
        // Separates the press from the click that set this anchor.
        r.clock.advance(tk::Millis{1000});
        const QPointF a = Rig::at(0.6, 0.5);
        r.down(a, c.kind);
        if (c.moveBy > 0) r.move(a + QPointF(c.moveBy, 0), c.kind);
        r.clock.advance(tk::Millis{c.wait});
        EXPECT_EQ(r.menus, c.opens ? 1 : 0) << int(c.kind) << " " << c.wait << " " << c.moveBy;
        if (c.opens) {
            ASSERT_GE(r.menu.size(), 2u);
            EXPECT_EQ(r.menu[0].key, "penMenuDeletePoint");
            // Opening the menu gives up the drag, so further movement of the finger cannot pull
            // the anchor along.
            EXPECT_FALSE(r.tool->state().penDrag.has_value());
        }
    }
}

TEST(PenLayer, AnchorDragIsOneCheckpointAndEachEditByKeyIsItsOwn) {
    Rig r;
    r.givePathLayer();
    r.down(kLayerA1);
    for (int i = 1; i <= 3; ++i) r.move(kLayerA1 + QPointF(10.0 * i, 0));
    r.up(kLayerA1 + QPointF(30, 0));
    // The checkpoint is taken once for the gesture, while each of the three moves reports a shape.
    // The release at the last position reports nothing more.
    EXPECT_EQ(r.checkpoints, 1);
    ASSERT_EQ(r.changed.size(), 3u);
    // 30 canvas px = 60 output px = 0.15 of the 400-px box.
    EXPECT_NEAR((*r.changed.back().points)[1].x, 1.15, 1e-9);
    // Delete on the selected anchor of the closed three: an open two-anchor path, its own step.
    EXPECT_TRUE(r.tool->penKey(Qt::Key_Delete));
    EXPECT_EQ(r.checkpoints, 2);
    EXPECT_EQ(r.changed.back().points->size(), 2u);
    // Two anchors enclose nothing, so deleting from a closed three also opens the path.
    EXPECT_FALSE(r.changed.back().closed);
    // Never below two anchors.
    r.click(kLayerA0);
    // The refusal is reported as false and leaves the layer as it was.
    EXPECT_FALSE(r.tool->deleteAnchor(PenTarget::layer, 0));
    EXPECT_EQ(r.layer->shape.points->size(), 2u);
}

// Canvas points have to be mapped back through flip and rotation, or an anchor of such a layer
// would move away from the pointer.
TEST(PenLayer, FlipsAndRotationRoundTrip) {
    Rig r;
    r.givePathLayer();
    r.layer->flipX = true;
    r.layer->box->rotation = 0.7;
    auto sp = LayerSpace::of(*r.layer->box, true, false, 0.5);
    ASSERT_TRUE(sp);
    const QPointF back = sp->fromCanvas(sp->toCanvas(QPointF(0.1, 0.8)));
    EXPECT_NEAR(back.x(), 0.1, 1e-9);
    EXPECT_NEAR(back.y(), 0.8, 1e-9);
    // Unit (0, 0) of a horizontally flipped, unrotated box is its top-right corner.
    auto flat = LayerSpace::of(LayerBox{QPointF(540, 960), QSizeF(400, 400), 0}, true, false, 0.5);
    // The box runs from x = 170 to 370 on the canvas. The horizontal flip puts unit 0 on the right
    // edge, at 370.
    EXPECT_NEAR(flat->toCanvas(QPointF(0, 0)).x(), 370, 1e-9);
}

// Mapping to box units divides by the sides, so zero, NaN or infinite sides must block each way of
// editing: drag, close and delete. Otherwise non-finite points could reach the project.
TEST(PenLayer, BoxWithoutAreaOrFiniteSideIsNoBox) {
    for (QSizeF size : {QSizeF(0, 400), QSizeF(400, 0), QSizeF(NAN, 400), QSizeF(400, INFINITY)}) {
        Rig r;
        r.givePathLayer(true, size);
        EXPECT_TRUE(r.tool->screenPts(PenTarget::layer).empty());
        r.down(kLayerA1);
        r.move(kLayerA1 + QPointF(30, 0));
        r.up(kLayerA1 + QPointF(30, 0));
        r.tool->closeLayerPath();
        EXPECT_FALSE(r.tool->deleteAnchor(PenTarget::layer, 1));
        EXPECT_EQ(r.checkpoints, 0);
        EXPECT_TRUE(r.changed.empty());
    }
}

TEST(PenMenu, EntriesByTargetAndEachActionIsItsOwnStep) {
    Rig r;
    // Open, so that the menu has a close entry to run.
    r.givePathLayer(false);
    r.tool->penMenu(kLayerA1, QPoint());
    std::vector<std::string> keys;
    for (const auto& e : r.menu) keys.push_back(e.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"penMenuDeletePoint", "penMenuToSmooth", "", "penMenuClose",
                                              "penMenuDuplicate", "penMenuProperties"}));
    // Both actions come from the same menu. The second works on the layer as the first left it,
    // and each takes its own checkpoint.
    r.menu[1].run();  // convert
    r.menu[3].run();  // close
    EXPECT_EQ(r.checkpoints, 2);
    EXPECT_TRUE(r.layer->shape.closed);
    // Empty canvas with no draft: nothing opens.
    r.menus = 0;
    r.tool->penMenu(Rig::at(0.95, 0.05), QPoint());
    EXPECT_EQ(r.menus, 0);
}

TEST(Brush, SmootherPressureAndDotBox) {
    StrokeSmoother s(1);
    s.add(QPointF(0, 0), 1);
    // With smoothing 1 a new point covers 1 - 0.85 = 0.15 of the way, so a step from 0 to 1 gives
    // 0.15.
    EXPECT_NEAR(s.add(QPointF(1, 0), 1)[0], 0.15, 1e-12);
    EXPECT_EQ(s.finish(QPointF(3, 4), 1)[0], 3);  // the end point is exact

    BrushSettings on;
    BrushSettings off = on.copyWith({.pressure = false});
    EXPECT_EQ(brushPressureOf(PointerKind::stylus, 0.3, on), 0.3);
    EXPECT_EQ(brushPressureOf(PointerKind::invertedStylus, 0.3, on), 0.3);
    EXPECT_EQ(brushPressureOf(PointerKind::stylus, 0.3, off), 1);
    // A mouse has no real pressure, so its value is replaced by full pressure even with the
    // setting on.
    EXPECT_EQ(brushPressureOf(PointerKind::mouse, 0.3, on), 1);

    Rig r(CanvasTool::brush);
    const QPointF p = Rig::at(0.5, 0.5);
    r.down(p);
    // Too short a step to store a point; the stroke keeps only its first one until the release
    // adds the end point.
    r.move(p + QPointF(1.4, 0));
    EXPECT_EQ(r.tool->state().brushPts.size(), 1u);
    r.up(p);
    ASSERT_EQ(r.added.size(), 1u);
    const auto& a = r.added[0];
    EXPECT_EQ(a.shape.kind, "brush");
    // A dot has no extent of its own, yet its box has area and is square: 0.04 × 1080 and 0.0225 ×
    // 1920 are both 43.2 output px.
    EXPECT_NEAR(a.scale, 0.04, 1e-12);
    EXPECT_NEAR(a.shape.aspect * a.scale * 1080 / 1920, 0.0225, 1e-12);  // box height
    EXPECT_NEAR(a.shape.brushWidth, 0.5, 1e-12);
    EXPECT_EQ(a.shape.brush->size(), 2u);
}

TEST(Brush, StylusStrokeCarriesSmoothedPressures) {
    Rig r(CanvasTool::brush);
    const double pressures[] = {0.3, 0.6, 1.0};
    r.down(Rig::at(0.2, 0.2), PointerKind::stylus, {}, 1, pressures[0]);
    r.move(Rig::at(0.3, 0.2), PointerKind::stylus, {}, 1, pressures[1]);
    r.up(Rig::at(0.4, 0.2), PointerKind::stylus, {}, 1, pressures[2]);
    ASSERT_EQ(r.added.size(), 1u);
    const auto& pts = *r.added[0].shape.brush;
    ASSERT_EQ(pts.size(), 3u);
    // Pressure is smoothed with the same factor as position. At smoothing 1, 0.3 followed by 0.6
    // would give 0.345.
    const double alpha = 1 - 0.85 * r.brush.smoothing;
    EXPECT_NEAR(pts[0][2], 0.3, 1e-12);
    EXPECT_NEAR(pts[1][2], 0.3 + 0.3 * alpha, 1e-12);
    // The last pressure is smoothed too, although the position of the end point is taken exactly.
    EXPECT_NEAR(pts[2][2], pts[1][2] + (1.0 - pts[1][2]) * alpha, 1e-12);
}

TEST(Routing, SecondPointersNonPrimaryMovesAndToolChanges) {
    {
        Rig r(CanvasTool::brush);  // a second finger discards the stroke
        r.down(Rig::at(0.2, 0.2), PointerKind::touch, {}, 1);
        r.move(Rig::at(0.3, 0.2), PointerKind::touch, {}, 1);
        // The second finger ends the stroke for good: neither of the lifts that follow may add a
        // shape.
        r.down(Rig::at(0.6, 0.6), PointerKind::touch, {}, 2);
        r.up(Rig::at(0.3, 0.2), PointerKind::touch, {}, 1);
        r.up(Rig::at(0.6, 0.6), PointerKind::touch, {}, 2);
        EXPECT_TRUE(r.added.empty());
        EXPECT_TRUE(r.tool->state().brushPts.empty());
    }
    {
        Rig r;  // a second finger on an unmoved press removes the press's anchor
        r.click(Rig::at(0.2, 0.2));
        r.down(Rig::at(0.5, 0.5), PointerKind::touch, {}, 1);
        // The first finger had just set a new anchor. Taking it back leaves only the clicked one,
        // so a two-finger gesture does not draw.
        r.down(Rig::at(0.7, 0.7), PointerKind::touch, {}, 2);
        EXPECT_EQ(r.draft().size(), 1u);
        // Moves and lifts of pointers that do not drive the tool change nothing.
        r.move(Rig::at(0.8, 0.8), PointerKind::touch, {}, 2);
        r.up(Rig::at(0.8, 0.8), PointerKind::touch, {}, 2);
        EXPECT_EQ(r.draft().size(), 1u);
    }
    {
        Rig r;  // a second finger during a moved drag constrains it
        r.click(Rig::at(0.2, 0.2));
        const QPointF a = Rig::at(0.2, 0.2);
        r.down(a, PointerKind::touch, {}, 1);
        // Past the slop, so the gesture is a real drag and the second finger constrains it instead
        // of cancelling it.
        r.move(a + QPointF(10, 0), PointerKind::touch, {}, 1);
        r.down(Rig::at(0.7, 0.7), PointerKind::touch, {}, 2);
        EXPECT_TRUE(r.tool->state().twoFinger);
        r.move(a + QPointF(50, 44), PointerKind::touch, {}, 1);
        const auto& p = r.draft()[0];
        // Fractions are scaled back to canvas pixels, because equal steps across and down differ
        // as fractions on a 540 × 960 canvas.
        EXPECT_NEAR((p.x - 0.2) * 540, (p.y - 0.2) * 960, 1e-9);  // on the diagonal
        r.up(a, PointerKind::touch, {}, 2);
        EXPECT_FALSE(r.tool->state().twoFinger);
    }
    {
        Rig r;
        r.click(Rig::at(0.2, 0.2));
        r.click(Rig::at(0.4, 0.2));
        // The draft length is published with the frame and not at the edit itself.
        r.clock.pumpFrame();
        EXPECT_EQ(drawingDraftLength().value(), 2);
        r.setTool(CanvasTool::brush);
        EXPECT_TRUE(r.draft().empty());
        r.down(Rig::at(0.2, 0.2));
        r.move(Rig::at(0.4, 0.2));
        // Leaving the brush in mid-stroke drops the points; nothing is added for them.
        r.setTool(CanvasTool::select);
        EXPECT_TRUE(r.tool->state().brushPts.empty());
        EXPECT_EQ(drawingDraftLength().value(), 2);  // not during the build
        r.clock.pumpFrame();
        EXPECT_EQ(drawingDraftLength().value(), 0);
        EXPECT_TRUE(r.added.empty());
    }
}

// The toolbar's finish command is a static call that reaches the live tool through the scheduler,
// hence the advance by 0 ms before the checks.
TEST(Routing, PenCommandsAndDisposal) {
    Rig r;
    r.click(Rig::at(0.2, 0.2));
    r.click(Rig::at(0.4, 0.2));
    DrawingTools::finishPath();
    r.clock.advance(tk::Millis{0});
    EXPECT_EQ(r.added.size(), 1u);
    r.click(Rig::at(0.2, 0.6));
    r.click(Rig::at(0.4, 0.6));
    // Disposing of the tool drops the two-anchor draft. The command sent afterwards must find no
    // listener, and the next frame still brings the shared draft length back to 0.
    r.tool.reset();
    DrawingTools::finishPath();
    r.clock.advance(tk::Millis{0});
    r.clock.pumpFrame();
    EXPECT_EQ(r.added.size(), 1u);
    EXPECT_EQ(drawingDraftLength().value(), 0);
}

}  // namespace
}  // namespace tessaro::test
