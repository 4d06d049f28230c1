// The animation editor, image and audio inspectors and the shape library as
// widgets over a real controller: one undo step per pick or drag, nothing for
// a pick already shown, replays at the right point, tabs by the rules.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include "core/ui/kv_choice_row.h"
#include "core/ui/kv_slider.h"
#include "core/ui/kv_switch.h"
#include "core/theme/kv_scale.h"
#include "features/catalog/domain/catalog_content.h"
#include "features/editor/application/drawing_tools.h"
#include "features/editor/application/layer_canvas_logic.h"
#include "features/editor/application/panel_notifiers.h"
#include "features/editor/presentation/panels/animation_editor.h"
#include "features/editor/presentation/panels/audio_inspector.h"
#include "features/editor/presentation/panels/image_inspector.h"
#include "features/editor/presentation/panels/inspector_kit.h"
#include "core/ui/panel_controls.h"
#include "features/editor/presentation/panels/shape_library.h"
#include "features/editor/presentation/panels/stroke_editor.h"
#include "core/prefs/key_value_store.h"
#include "layer_inspectors_fixture.h"
#include "support/widget_pointer.h"
#include "toolkit/input/drag_session.h"

namespace tessaro::test2 {
namespace {

// Skips hidden widgets, so rows on a tab that is not open are not counted. Qt calls a widget
// visible only when its ancestors are shown too, so the root must be on a shown window before this
// is used.
template <typename T>
std::vector<T*> visibleOf(QWidget* root) {
    std::vector<T*> out;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (auto* t = dynamic_cast<T*>(w); t && w->isVisible()) out.push_back(t);
    }
    return out;
}

// Gives the first visible widget with both this object name and this type. Null therefore covers
// hidden as well as absent, and the tests use it to say that a row is not offered.
template <typename T>
T* named(QWidget* root, const QString& name) {
    for (QWidget* w : root->findChildren<QWidget*>(name)) {
        if (auto* t = dynamic_cast<T*>(w); t && w->isVisible()) return t;
    }
    return nullptr;
}

// from and to are fractions of the slider's strip, not values of the slider. Press and release
// share the strip's middle line, so the drag is purely horizontal.
void dragSlider(KvSlider* s, double from, double to) {
    const QRect strip = s->stripRect();
    const int y = strip.center().y();
    tessaro_test::dragIn(s, QPoint(strip.left() + int(strip.width() * from), y),
                         QPoint(strip.left() + int(strip.width() * to), y));
}

// The 20 s clip sets the timeline's length, which decides where a newly added layer can go.
Project::Fields withMain(LayerList layers) {
    return {.timeline = Timeline({clip2("v", 0, 20000)}), .layers = std::move(layers)};
}

// The layer lies at 10000 to 12000 so that a replay from its start cannot be mistaken for one from
// 0.
LayerPtr textLayer() {
    return layerFrom({{"id", "t"}, {"type", "text"}, {"s", 10000}, {"e", 12000}, {"text", "Hi"},
                      {"anim", {{"in", "fade"}, {"out", "fade"}, {"loop", "none"}, {"dur", 400}, {"outDur", 600}}}});
}

// The order of the members matters. They are destroyed in reverse, so the window deletes its child
// inspectors while the Ed2 that their callbacks point into still exists.
struct Host {
    Ed2 e;
    QWidget window;
    explicit Host(Project::Fields f) : e(std::move(f)) {
        // Tall enough for long inspectors to show their rows without scrolling.
        window.resize(380, 1400);
        window.show();
    }
    template <typename W>
    W* show(W* w) {
        w->resize(380, 1400);
        // A child added to a window that is already shown stays hidden until its own show(), and
        // visibleOf and named would then find nothing in it.
        w->show();
        QApplication::processEvents();
        return w;
    }
};

// Each pick goes through the commit callback into the controller. The test then passes the updated
// layer back with setLayer, the part that a parent inspector would otherwise play.
TEST(AnimationEditorWidget, PicksCommitOnceReplayAtTheirPointAndShownPicksOnlyReplay) {
    Host h(withMain({textLayer()}));
    auto* ed = h.show(new AnimationEditor(h.e.ctx(), h.e.layer("t"), [&h](const TextAnim& a) {
        // The animation is captured by value, so the edit does not depend on the reference handed
        // to the callback.
        h.e.ed->updateLayer("t", [a](const LayerPtr& x) { return x->asText()->copyWith({.anim = a}); });
    }, &h.window));
    // The karaoke chip exists for the entrance only, in line with the lists in the logic tests.
    ASSERT_NE(ed->chip(AnimList::in, "karaoke"), nullptr);
    EXPECT_EQ(ed->chip(AnimList::out, "karaoke"), nullptr);

    QTest::mouseClick(ed->chip(AnimList::in, "pop"), Qt::LeftButton);
    ed->setLayer(h.e.layer("t"));
    EXPECT_EQ(h.e.layer("t")->asText()->anim().inId, "pop");
    EXPECT_EQ(h.e.steps(), 1u);
    EXPECT_EQ(h.e.seeks.back(), 10000);
    EXPECT_TRUE(ed->chip(AnimList::in, "pop")->isSelected());

    // The out animation replays its last part: 12000 − 600 − 300.
    QTest::mouseClick(ed->chip(AnimList::out, "zoom"), Qt::LeftButton);
    ed->setLayer(h.e.layer("t"));
    EXPECT_EQ(h.e.steps(), 2u);
    EXPECT_EQ(h.e.seeks.back(), 11100);

    // Re-picking what is shown replays without a step.
    const int plays = h.e.plays;
    QTest::mouseClick(ed->chip(AnimList::out, "zoom"), Qt::LeftButton);
    EXPECT_EQ(h.e.steps(), 2u);
    EXPECT_EQ(h.e.plays, plays + 1);
    EXPECT_EQ(h.e.seeks.back(), 11100);

    // A loop pick adds the loop speed slider in place of nothing.
    const auto before = visibleOf<KvSlider>(ed).size();
    QTest::mouseClick(ed->chip(AnimList::loop, "pulse"), Qt::LeftButton);
    ed->setLayer(h.e.layer("t"));
    QApplication::processEvents();
    EXPECT_EQ(visibleOf<KvSlider>(ed).size(), before + 1);
    // A loop replays from the layer's start, not from its last part as the exit does.
    EXPECT_EQ(h.e.seeks.back(), 10000);
}

// No commit callback is passed, so the editor has to write through its context. The drag must
// still end up as a single undo step, however many values it passes on the way.
TEST(AnimationEditorWidget, ADurationDragIsOneStepAndStoresWholeMilliseconds) {
    Host h(withMain({textLayer()}));
    auto* ed = h.show(new AnimationEditor(h.e.ctx(), h.e.layer("t"), {}, &h.window));
    KvSlider* dur = nullptr;
    // The editor shows several sliders, so the wanted one is picked by its accessible name.
    for (auto* s : visibleOf<KvSlider>(ed))
        if (s->accessibleName() == "Animation duration") dur = s;
    ASSERT_NE(dur, nullptr);
    dragSlider(dur, 0.1, 0.5);
    ed->setLayer(h.e.layer("t"));
    EXPECT_EQ(h.e.steps(), 1u);
    const auto& a = h.e.layer("t")->asText()->anim();
    EXPECT_GT(a.dur, 1000);
    EXPECT_EQ(a.outDur, 600) << "the in duration alone moved";
    // A single undo has to restore the full 400 ms, which would fail if the drag had left steps in
    // between.
    h.e.ed->undo();
    EXPECT_EQ(h.e.layer("t")->asText()->anim().dur, 400);
}

// Always uses the id "s", like picture(), so the image tests can address either layer the same
// way.
LayerPtr shapeLayer(Json shape, Json more = Json::object()) {
    Json j = {{"id", "s"}, {"type", "shape"}, {"s", 0}, {"e", 4000}, {"x", 0.5}, {"y", 0.5}, {"shape", shape}};
    for (auto& [k, v] : more.items()) j[k] = v;
    return layerFrom(j);
}

LayerPtr picture() {
    return layerFrom({{"id", "s"}, {"type", "image"}, {"s", 0}, {"e", 4000}, {"path", "/tmp/none.png"}});
}

// railInspectorTab holds a global request that is used once: an inspector reads it, switches if it
// knows the tab, and clears it. The cases are a request while the inspector is shown, an unknown
// name, and a request made before one exists.
TEST(ImageInspectorWidget, TabsOpenByTheRulesAndTheRailSwitchesThem) {
    // The request outlives a test, so one left by an earlier test would open the wrong tab here.
    resetPanelNotifiersForTests();
    {
        // The inner block ends the life of this inspector, so nothing is listening when the next
        // request is made.
        Host h(withMain({picture()}));
        auto* ins = h.show(new ImageInspector(h.e.ctx(), h.e.layer("s"), nullptr, &h.window));
        EXPECT_EQ(ins->tab(), ImgTab::layer);
        EXPECT_EQ(named<QWidget>(ins, "image-tab-layer") != nullptr, true);
        // The mask tool asks while the inspector is shown: it switches and the request is taken.
        railInspectorTab().setState(std::string("mask"));
        QApplication::processEvents();
        EXPECT_EQ(ins->tab(), ImgTab::mask);
        EXPECT_FALSE(railInspectorTab().state().has_value());
        // An unknown name is cleared as well, though the tab stays. If it were kept, the next
        // inspector would meet it again.
        railInspectorTab().setState(std::string("bogus"));
        EXPECT_EQ(ins->tab(), ImgTab::mask);
        EXPECT_FALSE(railInspectorTab().state().has_value());
    }
    // A request made while no inspector exists waits for the next one.
    railInspectorTab().setState(std::string("mask"));
    Host h(withMain({shapeLayer({{"kind", "star"}})}));
    auto* ins = h.show(new ImageInspector(h.e.ctx(), h.e.layer("s"), nullptr, &h.window));
    EXPECT_EQ(ins->tab(), ImgTab::mask);
    EXPECT_FALSE(railInspectorTab().state().has_value());
    // The previous inspector has used up the request, so this one falls back to the default for a
    // shape.
    Host h2(withMain({shapeLayer({{"kind", "star"}})}));
    auto* fresh = h2.show(new ImageInspector(h2.e.ctx(), h2.e.layer("s"), nullptr, &h2.window));
    EXPECT_EQ(fresh->tab(), ImgTab::shape);
}

// Begins with 40 sides, beyond the slider's maximum of 16. Opening the inspector must not write
// the clamped value back, and only the drag may replace it.
TEST(ImageInspectorWidget, KindTileChangesTheKindAndParamRowsWriteOnlyWhenMoved) {
    Host h(withMain({shapeLayer({{"kind", "polygon"}, {"p", {{"sides", 40}}}, {"aspect", 0.7}})}));
    auto* ins = h.show(new ImageInspector(h.e.ctx(), h.e.layer("s"), nullptr, &h.window));
    auto* sides = named<KvSlider>(ins, "shape-param-sides");
    ASSERT_NE(sides, nullptr);
    EXPECT_EQ(sides->value(), 16);
    EXPECT_EQ(h.e.layer("s")->asImage()->shape()->param("sides", 0), 40) << "shown clamped, stored as it was";
    EXPECT_EQ(h.e.steps(), 0u);

    // Ends at about a third of the strip, which need not be a whole number of sides, so the
    // rounding on write is put to use.
    dragSlider(sides, 0.0, 0.33);
    ins->setLayer(h.e.layer("s"));
    const double stored = h.e.layer("s")->asImage()->shape()->param("sides", 0);
    EXPECT_EQ(stored, std::round(stored)) << "whole sides";
    EXPECT_EQ(h.e.steps(), 1u);

    // The current kind's tile changes nothing; another kind is one step, aspect kept.
    auto* current = named<ShapeKindTile>(ins, "shape-kind-polygon");
    ASSERT_NE(current, nullptr);
    EXPECT_TRUE(current->isCurrent());
    // A click on the tile already shown must not add an empty undo step.
    QTest::mouseClick(current, Qt::LeftButton);
    EXPECT_EQ(h.e.steps(), 1u);
    QTest::mouseClick(named<ShapeKindTile>(ins, "shape-kind-star"), Qt::LeftButton);
    ins->setLayer(h.e.layer("s"));
    QApplication::processEvents();
    const auto& spec = *h.e.layer("s")->asImage()->shape();
    EXPECT_EQ(spec.kind, "star");
    EXPECT_EQ(spec.aspect, 0.7);
    // The polygon had no points stored, so the star's default of 5 is filled in.
    EXPECT_EQ(spec.param("points", 0), 5);
    EXPECT_EQ(h.e.steps(), 2u);
    EXPECT_NE(named<KvSlider>(ins, "shape-param-inner"), nullptr);
    // The row goes because the new kind does not use it; its absence here does not mean that the
    // stored number was deleted.
    EXPECT_EQ(named<KvSlider>(ins, "shape-param-sides"), nullptr);
}

// A drawn path has no kind grid, since there is no preset to swap it for, but it offers its aspect
// and a way to edit its points. A brush stroke offers its width instead of the aspect.
TEST(ImageInspectorWidget, HandDrawnShapesAndTheMaskTab) {
    // The active tool is global. It is set to select first, so that the pen seen after the click
    // must come from that click, and it is set back afterwards.
    DrawingTools::activate(CanvasTool::select);
    Host h(withMain({shapeLayer({{"kind", "path"}, {"pts", Json::array({Json::array({0.1, 0.1}), Json::array({0.9, 0.5})})}})}));
    auto* ins = h.show(new ImageInspector(h.e.ctx(), h.e.layer("s"), nullptr, &h.window));
    EXPECT_EQ(named<KvGrid>(ins, "shape-kind-grid"), nullptr);
    EXPECT_NE(named<KvSlider>(ins, "shape-aspect"), nullptr);
    auto* edit = named<KvActionRow>(ins, "pen-edit-points");
    ASSERT_NE(edit, nullptr);
    // The named widget is the row; the part that takes the click is a pressable inside it.
    auto chips = visibleOf<KvPressable>(edit);
    ASSERT_FALSE(chips.empty());
    QTest::mouseClick(chips.front(), Qt::LeftButton);
    EXPECT_EQ(canvasToolNotifier().value(), CanvasTool::pen);
    DrawingTools::activate(CanvasTool::select);

    Host b(withMain({shapeLayer({{"kind", "brush"}, {"bw", 0.02}})}));
    auto* brush = b.show(new ImageInspector(b.e.ctx(), b.e.layer("s"), nullptr, &b.window));
    EXPECT_EQ(named<KvSlider>(brush, "shape-aspect"), nullptr);
    EXPECT_NE(named<KvSlider>(brush, "shape-param-bw"), nullptr);

    // Mask: "none" hides the rest; a choice is one step.
    ins->setTab(ImgTab::mask);
    QApplication::processEvents();
    EXPECT_TRUE(visibleOf<KvRowSwitch>(ins).empty());
    auto* kinds = named<KvChoiceRow<std::string>>(ins, "mask-shape");
    ASSERT_NE(kinds, nullptr);
    // The mask is changed through the controller and not by a chip, so this part checks only which
    // rows follow from the stored mask.
    h.e.ed->updateLayer("s", [](const LayerPtr& x) {
        const auto* i = x->asImage();
        return i->copyWith({.mask = i->mask().copyWith({.shape = std::string("rounded")})});
    });
    ins->setLayer(h.e.layer("s"));
    QApplication::processEvents();
    EXPECT_EQ(visibleOf<KvRowSwitch>(ins).size(), 1u);
    EXPECT_EQ(visibleOf<KvSlider>(ins).size(), 2u) << "radius and feather";
}

// The playhead decides where a width goes. At 1000 ms, inside the animated layer, it becomes a
// keyframe; at 6000 ms, past the end at 4000, it changes the base value.
TEST(ImageInspectorWidget, OutlineWidthKeysWhileAnimatedAndInsideElseSetsTheBase) {
    Keyframe k;
    k.t = 0;
    k.props.set("strokeWidth", 4);
    Host h(withMain({shapeLayer({{"kind", "rect"}, {"strokeWidth", 4}, {"stroke", "#FFFFFFFF"}})->withKeyframes({k})}));
    // Set before the inspector is built, so its first reading of the playhead is already inside
    // the layer.
    h.e.playheadUs = fromMs(1000);
    auto* ins = h.show(new ImageInspector(h.e.ctx(), h.e.layer("s"), nullptr, &h.window));
    auto editors = visibleOf<StrokeEditor>(ins);
    ASSERT_EQ(editors.size(), 1u);
    editors[0]->setWidth(10);
    const auto keyed = h.e.layer("s");
    EXPECT_EQ(keyed->asImage()->shape()->strokeWidth, 4) << "the base width stays";
    bool found = false;
    for (const auto& kf : keyed->keyframes())
        if (kf.t == 1000 && kf.props.get("strokeWidth") == 10.0) found = true;
    EXPECT_TRUE(found);
    // Outside the layer the base width changes.
    h.e.playheadUs = fromMs(6000);
    // playheadUs is a plain field and tells nobody of a change, so the inspector has to be
    // notified by hand.
    ins->playerMoved();
    editors[0]->setWidth(12);
    EXPECT_EQ(h.e.layer("s")->asImage()->shape()->strokeWidth, 12);
}

// Later keys win, as in the logic tests, so more can add fades, effects or a name to the base
// layer.
LayerPtr audioLayer(const std::string& id, const std::string& role, const std::string& path, std::int64_t s,
                    std::int64_t e, Json more = Json::object()) {
    Json j = {{"id", id}, {"type", "audio"}, {"s", s}, {"e", e}, {"role", role}, {"path", path}};
    for (auto& [k, v] : more.items()) j[k] = v;
    return layerFrom(j);
}

// One music layer stands alone on its lane and three effects share another. The first checks what
// must be absent, the pop what must be offered.
TEST(AudioInspectorWidget, MusicShowsSwitchesSfxShowsTheSwapAndVolumeDragIsOneStep) {
    Host h(withMain({audioLayer("m", "music", "/m/song.mp3", 0, 9000, {{"name", "Song"}}),
                     audioLayer("p", "sfx", "sfx:pop", 1000, 1320, {{"auto", "k1"}}),
                     audioLayer("q", "sfx", "sfx:zip", 2000, 2450), audioLayer("r", "sfx", "sfx:ding", 3000, 5300)}));
    auto* music = h.show(new AudioInspector(h.e.ctx(), h.e.layer("m"), &h.window));
    EXPECT_EQ(visibleOf<KvRowSwitch>(music).size() >= 2, true);
    EXPECT_EQ(named<QWidget>(music, "sfx-replace"), nullptr);
    // The badge depends on the "auto" key, which the pop has and the music layer lacks.
    EXPECT_FALSE(named<QWidget>(music, "audio-suggested"));
    EXPECT_FALSE(music->fxEditor()->inputs().applyAllLabel.has_value()) << "alone on its lane";

    ASSERT_NE(music->volume(), nullptr);
    dragSlider(music->volume()->slider(), 0.66, 0.3);
    music->setLayer(h.e.layer("m"));
    EXPECT_EQ(h.e.steps(), 1u);
    EXPECT_LT(h.e.layer("m")->asAudio()->volume(), 1.0);

    auto* pop = h.show(new AudioInspector(h.e.ctx(), h.e.layer("p"), &h.window));
    auto* swap = named<KvChoiceRow<std::string>>(pop, "sfx-replace");
    ASSERT_NE(swap, nullptr);
    EXPECT_NE(named<QWidget>(pop, "audio-suggested"), nullptr);
    // The number counts the other layers, zip and ding, and not the pop itself.
    EXPECT_EQ(pop->fxEditor()->inputs().applyAllLabel, "Apply to the whole track (2)");
    // The playhead is at 0 and the pop starts at 1000, so its source time would be negative and is
    // held at 0.
    EXPECT_EQ(pop->fxEditor()->inputs().sourceTimeMs(), 0);
}

// Calls the apply action directly instead of pressing its button. Two layers are involved, but the
// whole action has to be a single undo step.
TEST(AudioInspectorWidget, ApplyToTrackCopiesEffectsInOneStep) {
    Host h(withMain({audioLayer("p", "sfx", "sfx:pop", 1000, 1320,
                                {{"fadeIn", 30}, {"afx", Json::array({{{"id", "echo"}, {"i", 0.5}}})}}),
                     audioLayer("q", "sfx", "sfx:zip", 2000, 2450, {{"volume", 0.5}})}));
    auto* pop = h.show(new AudioInspector(h.e.ctx(), h.e.layer("p"), &h.window));
    const auto in = pop->fxEditor()->inputs();
    ASSERT_TRUE(in.onApplyAll);
    in.onApplyAll();
    EXPECT_EQ(h.e.steps(), 1u);
    const auto* q = h.e.layer("q")->asAudio();
    EXPECT_EQ(q->afx().size(), 1u);
    EXPECT_EQ(q->fadeIn(), 30);
    // Volume and path belong to the zip and must not be overwritten together with the effects and
    // the fade.
    EXPECT_EQ(q->volume(), 0.5);
    EXPECT_EQ(q->path(), "sfx:zip");
}

// Goes from a tap, which adds a layer, through the rules for an entry's own colours to a drag,
// which only carries the shape. Counting the images again at the end tells the two gestures apart.
TEST(ShapeLibraryWidget, TapAddsTheEntrysShapeAndDragCarriesIt) {
    // The scale is global, and the pointer positions used below are fixed pixels.
    KvScale::set(1.0);
    Host h(withMain({}));
    // Only one second is left before the end at 20000, so the 3000 ms layer has to move back to
    // start at 17000.
    h.e.playheadUs = fromMs(19000);
    AppCatalogPtr cat = std::make_shared<AppCatalog>(builtinCatalog());
    auto* grid = h.show(new ShapeLibraryGrid(h.e.ctx(), [cat] { return cat; }, &h.window));
    auto tiles = visibleOf<ShapeLibraryTile>(grid);
    ASSERT_EQ(tiles.size(), 20u);
    ShapeLibraryTile* star = nullptr;
    for (auto* t : tiles)
        if (t->entry().family == "star") star = t;
    ASSERT_NE(star, nullptr);
    QTest::mouseClick(star, Qt::LeftButton);
    // The automatic sound suggestion may add its own audio layer beside it.
    auto images = [&h] {
        std::vector<const ImageLayer*> out;
        for (const auto& x : h.e.project()->layers())
            if (x->asImage()) out.push_back(x->asImage());
        return out;
    };
    ASSERT_EQ(images().size(), 1u);
    const auto* l = images().front();
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->start(), 17000);
    EXPECT_EQ(l->end(), 20000);
    EXPECT_EQ(l->shape()->kind, "star");
    EXPECT_EQ(l->shape()->fill, 0xFFFFD60Au) << "a plain entry adds the yellow shape";
    EXPECT_EQ(h.e.ed->state()->selectedLayer(), l->id());
    // The seek goes to where the layer really starts, not to the old playhead at 19000, so the new
    // shape is what the player shows.
    EXPECT_EQ(h.e.seeks.back(), 17000);
    // Stays at one even if a sound layer was added along with the shape.
    EXPECT_EQ(h.e.steps(), 1u);

    // An entry with its own shape shows and adds its own colours; a plain one shows white.
    EXPECT_EQ(iconShapeOf(star->entry()).fill, 0xFFFFFFFFu);
    CatalogEntry own = star->entry();
    // Only fill and points are given. The six-digit colour becomes fully opaque, and the missing
    // inner is filled in from the star's default of 0.42.
    own.params = {{"shape", {{"fill", "#FF0000"}, {"p", {{"points", 7}}}}}};
    EXPECT_EQ(iconShapeOf(own).fill, 0xFFFF0000u);
    EXPECT_EQ(libraryShapeOf(own).fill, 0xFFFF0000u);
    const ShapeDrag d = shapeDragOf(own);
    EXPECT_EQ(d.kind, "star");
    EXPECT_EQ(d.params.value("points", 0.0), 7);
    EXPECT_EQ(d.params.value("inner", 0.0), 0.42);

    // A drag starts at once and carries the shape; the tile stays, faded, until the drop.
    // Plain events: QTest would turn a press right after the click into a double click.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), star->mapToGlobal(QPointF(10, 10)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(star, &press);
    // 20 pixels away from the press on both axes, with the left button still held, which is what
    // turns the press into a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(30, 30), star->mapToGlobal(QPointF(30, 30)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(star, &move);
    ASSERT_NE(tk::input::DragSession::current(), nullptr);
    EXPECT_TRUE(star->dragging());
    // The pointer form of any_cast gives null for another payload type instead of throwing, so the
    // next check can report it.
    const ShapeDrag* carried = std::any_cast<ShapeDrag>(&tk::input::DragSession::current()->payload());
    ASSERT_NE(carried, nullptr);
    EXPECT_EQ(carried->kind, "star");
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(30, 30), star->mapToGlobal(QPointF(30, 30)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    // The release goes to the tile that took the press, and it must both end the faded state and
    // not count as a click.
    QApplication::sendEvent(star, &release);
    EXPECT_FALSE(star->dragging());
    EXPECT_EQ(images().size(), 1u) << "a drag is not a tap";
}

}  // namespace
}  // namespace tessaro::test2
