/*
 * Checks the logic behind the tool rail and the sidebar without building widgets: which tools are
 * enabled, what shortcuts and taps switch, where a quick shape lands in time and which sidebar
 * entry is highlighted. The active rail tool is derived from two shared notifiers, one for the
 * rail mode and one for the canvas tool, while the sidebar passes its open state by value and
 * keeps its panel filter in a shared focus notifier. Because that state outlives a single test,
 * the fixtures put it back to its defaults. The last tests go through a real controller, whose
 * selection and playhead decide what the rail may act on.
 */
#include "app/features/editor/application/editor_fixture.h"
#include "features/editor/application/editor_chrome_sidebar.h"
#include "features/editor/application/panel_notifiers.h"
#include "features/editor/application/tool_rail.h"
#include "features/catalog/domain/shape_vocabulary.h"
#include "core/ui/haptics.h"
#include "l10n/l10n.h"

#include <gtest/gtest.h>

namespace tessaro {
namespace {

using test::clip;
using test::EditorFixture;

class RailTools : public ::testing::Test {
protected:
    // All three resets are needed: the rail mode and the canvas tool together decide
    // activeRailTool(), and the panel notifiers are shared between tests as well.
    void SetUp() override {
        railModeNotifier().setValue(std::nullopt);
        DrawingTools::activate(CanvasTool::select);
        resetPanelNotifiersForTests();
    }
    // The same reset again, so that a test in another fixture does not inherit a tool left active
    // here.
    void TearDown() override { SetUp(); }
    // Starts without callbacks. An empty crop is what makes the crop tool count as disabled.
    ToolRailHost host;
    int shapesOpened = 0;
};

TEST_F(RailTools, WithoutATargetCropIsDisabledAndItsKeyDoesNothing) {
    const L10n& l10n = L10n::of();
    EXPECT_FALSE(railToolEnabled(RailTool::crop, host));
    EXPECT_EQ(railButtonLabel(RailTool::crop, host, l10n), "Crop: put the playhead on a clip");
    EXPECT_EQ(railButtonLabel(RailTool::mask, host, l10n), "Mask: select a picture or a shape");
    const auto handlers = railActionHandlers(host, nullptr);
    ASSERT_TRUE(handlers.count(EditorAction::toolCrop));
    // The key is present but maps to an empty function, so callers must test the handler before
    // calling it. Actions that do not belong to the rail have no entry at all.
    EXPECT_FALSE(handlers.at(EditorAction::toolCrop));
    EXPECT_FALSE(handlers.count(EditorAction::addText) || handlers.count(EditorAction::split));

    int crops = 0;
    host.crop = [&] { ++crops; };
    EXPECT_EQ(railButtonLabel(RailTool::crop, host, l10n), l10n.railCrop());
    // The handlers are built again here, after crop was set on the host.
    railActionHandlers(host, nullptr).at(EditorAction::toolCrop)();
    EXPECT_EQ(crops, 1);
}

TEST_F(RailTools, ShortcutTextByBindings) {
    const ShortcutBindings& b = ShortcutBindings::empty();
    // The last argument says whether single keys are on. A shortcut without a modifier is reported
    // only then.
    EXPECT_EQ(railKeyOf(RailTool::hand, b, true), QString("H"));
    EXPECT_EQ(railKeyOf(RailTool::brush, b, true), QString("Shift+B"));  // no bare combination
    EXPECT_EQ(railKeyOf(RailTool::mask, b, true), std::nullopt);
    // Bare letters are not offered while single keys are off.
    EXPECT_EQ(railKeyOf(RailTool::hand, b, false), std::nullopt);
    EXPECT_EQ(railKeyOf(RailTool::brush, b, false), QString("Shift+B"));
}

TEST_F(RailTools, ShortcutsToggleModesTapsDoNot) {
    // One handler serves both presses, so it has to look at the active tool when it is called, not
    // when it is built.
    auto hand = railActionHandlers(host, nullptr).at(EditorAction::toolHand);
    hand();
    EXPECT_EQ(activeRailTool(), RailTool::hand);
    hand();
    EXPECT_EQ(activeRailTool(), RailTool::select);
    // Select is stored as the absence of a rail mode.
    EXPECT_EQ(railModeNotifier().value(), std::nullopt);

    selectRailTool(RailTool::hand, host);
    selectRailTool(RailTool::hand, host);
    EXPECT_EQ(activeRailTool(), RailTool::hand);

    // The eyedropper over an active pen switches the canvas back to select.
    selectRailTool(RailTool::pen, host);
    EXPECT_EQ(activeRailTool(), RailTool::pen);
    // Pen lives in the canvas tool, so choosing it clears the hand mode set just before; otherwise
    // two tools would be active at once.
    EXPECT_EQ(railModeNotifier().value(), std::nullopt);
    selectRailTool(RailTool::eyedropper, host);
    EXPECT_EQ(canvasToolNotifier().value(), CanvasTool::select);
    EXPECT_EQ(activeRailTool(), RailTool::eyedropper);

    // The eyedropper is still active here: the first press goes to the pen, the second leaves it
    // for select.
    auto pen = railActionHandlers(host, nullptr).at(EditorAction::toolPen);
    pen();
    pen();
    EXPECT_EQ(canvasToolNotifier().value(), CanvasTool::select);
}

TEST_F(RailTools, QuickShapeLayer) {
    // The last two arguments are the start and end in milliseconds and are taken over unchanged.
    const auto line = railShapeLayer("line", 7000, 10000);
    const auto star = railShapeLayer("star", 0, 3000);
    EXPECT_EQ(line->scale(), 0.5);
    EXPECT_EQ(star->scale(), 0.28);
    EXPECT_NE(line->id(), star->id());
    EXPECT_EQ(line->start(), 7000);
    EXPECT_EQ(line->end(), 10000);
    EXPECT_EQ(line->y(), 0.4);
    EXPECT_EQ(line->anim().inId, "pop");
    EXPECT_EQ(line->anim().dur, 350);
    ASSERT_TRUE(star->shape());
    EXPECT_EQ(star->shape()->fill, 0xFFFFD60Au);
    EXPECT_EQ(star->shape()->aspect, shapeDefaultAspect("star"));
    EXPECT_EQ(star->type(), "shape");
}

TEST(ContentSlot, KeepsNewContentInsideTheTimeline) {
    struct Case {
        std::int64_t len, total, playhead, start, end;
    };
    // First row: 9000 + 3000 passes the end at 10000, so the slot moves back to 7000. Second: 3000
    // does not fit into 2000, so the slot is the whole timeline. Third: an empty timeline still
    // gives a slot of length 1. Last: a negative playhead counts as 0.
    for (const Case& c : std::vector<Case>{{3000, 10000, 9000, 7000, 10000},
                                           {3000, 2000, 500, 0, 2000},
                                           {3000, 0, 0, 0, 1},
                                           {3000, 10000, 2000, 2000, 5000},
                                           {3000, 10000, -50, 0, 3000}}) {
        EXPECT_EQ(contentSlot(c.len, c.total, c.playhead), std::make_pair(c.start, c.end)) << c.total << " " << c.playhead;
    }
}

class RailTarget : public EditorFixture {};

TEST_F(RailTarget, SelectedSegmentElseUnderThePlayheadNeverAGap) {
    // On the timeline the first clip covers 0 to 2000 ms, the gap 2000 to 3000 and the second clip
    // 3000 to 5000.
    open({.segments = {clip("a", 0, 2000), Segment::gap(fromMs(1000)), clip("a", 2000, 4000)}});
    EXPECT_EQ(railTargetClip(st(), fromMs(500)), 0);
    EXPECT_EQ(railTargetClip(st(), fromMs(2500)), std::nullopt);  // over the gap
    EXPECT_EQ(railTargetClip(st(), fromMs(3500)), 2);
    EXPECT_EQ(railTargetClip(st(), fromMs(9000)), std::nullopt);
    // A selected gap gives no target even though a clip lies under the playhead: the selection is
    // not skipped in favour of the playhead.
    ctl->select(1);
    EXPECT_EQ(railTargetClip(st(), fromMs(500)), std::nullopt);
    ctl->select(2);
    EXPECT_EQ(railTargetClip(st(), fromMs(500)), 2);
}

class Sidebar : public ::testing::Test {
protected:
    void SetUp() override { resetPanelNotifiersForTests(); }
    void TearDown() override { resetPanelNotifiersForTests(); }
};

TEST_F(Sidebar, EntriesOpenCloseAndHighlight) {
    SidebarOpenState s;
    s = openSidebarEntry(s, *sidebarEntryById("texts"));
    EXPECT_EQ(s.openTool, EditorTool::text);
    EXPECT_EQ(sidebarSelectedId(s), "texts");
    // Opening the entry that is already open closes it.
    s = openSidebarEntry(s, *sidebarEntryById("texts"));
    EXPECT_EQ(s.openTool, std::nullopt);
    EXPECT_EQ(editorPanelFocus().state(), std::nullopt);
    EXPECT_EQ(sidebarSelectedId(s), std::nullopt);

    s = openSidebarEntry(s, *sidebarEntryById("shapes"));
    // Shapes has no tool of its own: it opens the stickers tool and sets the panel focus to its
    // own id.
    EXPECT_EQ(s.openTool, EditorTool::stickers);
    EXPECT_EQ(editorPanelFocus().state(), std::optional<std::string>("shapes"));
    EXPECT_EQ(sidebarSelectedId(s), "shapes");
    // Media opens the same panel under its own entry and drops the filter.
    s = openSidebarEntry(s, *sidebarEntryById("media"));
    EXPECT_EQ(s.openTool, EditorTool::media);
    EXPECT_EQ(editorPanelFocus().state(), std::nullopt);

    // Stickers opened some other way highlight "media".
    EXPECT_EQ(sidebarSelectedId(SidebarOpenState{EditorTool::stickers, std::nullopt}), "media");
    // The remembered entry does not belong to the open tool, so the tool decides the highlight.
    EXPECT_EQ(sidebarSelectedId(SidebarOpenState{EditorTool::cut, sidebarEntryById("texts")}), "cut");
}

TEST_F(Sidebar, LabelsAndStripRows) {
    const L10n& l10n = L10n::of();
    const auto lib = stripLibraryItems(l10n);
    ASSERT_EQ(lib.size(), 8u);
    EXPECT_EQ(lib.front().id, "media");
    EXPECT_EQ(lib[1].label, "Texts");
    EXPECT_EQ(lib[3].label, "Shapes");
    EXPECT_EQ(lib[4].label, l10n.trackEffect());
    EXPECT_EQ(stripProjectItems(l10n).size(), 6u);
    EXPECT_EQ(sidebarEntryById("projects")->label(l10n), "Projects");
    // Three columns need three rows for eight items. The items are then spread evenly over the
    // rows, so five columns give 4 and 4, not 5 and 3.
    EXPECT_EQ(stripRows(8, 240), (std::vector<int>{3, 3, 2}));
    EXPECT_EQ(stripRows(8, 330), (std::vector<int>{4, 4}));
    EXPECT_EQ(stripRows(8, 400), (std::vector<int>{4, 4}));  // five columns, balanced
    EXPECT_EQ(stripRows(8, 60), (std::vector<int>{2, 2, 2, 2}));
    EXPECT_EQ(sidebarIdOf(EditorTool::stickers), "media");
    EXPECT_EQ(sidebarIdOf(EditorTool::text), "texts");
    EXPECT_EQ(sidebarIdOf(EditorTool::captions), "captions");
}

}  // namespace
}  // namespace tessaro

namespace tessaro {
namespace {

class RailHost : public test::EditorFixture {
protected:
    void TearDown() override {
        // The sink captures a local of the test by reference, so it must not stay installed after
        // the test.
        Haptics::setSink(nullptr);
        resetPanelNotifiersForTests();
    }
};

TEST_F(RailHost, ShapeNearTheEndTakesTheLastThreeSeconds) {
    open({.segments = {test::clip("a", 0, 10000)}});
    std::vector<HapticKind> haptics;
    Haptics::setSink([&](HapticKind k) { haptics.push_back(k); });
    const std::string id = addRailShape(*ctl, fromMs(9000), "line");
    const LayerPtr l = layer(id);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->start(), 7000);
    EXPECT_EQ(l->end(), 10000);
    EXPECT_EQ(haptics, std::vector<HapticKind>{HapticKind::medium});
}

TEST_F(RailHost, CropAndMaskOnlyWithSomethingToActOn) {
    // The clip covers 0 to 2000 ms and the gap 2000 to 3000.
    open({.layers = {test::textLayer("t1"), test::imageLayer("pic")},
          .segments = {test::clip("a", 0, 2000), Segment::gap(fromMs(1000))}});
    std::optional<std::int64_t> cropped;
    int closed = 0;
    // Takes the controller's state at the time of the call, so a host has to be built again after
    // each change of selection.
    auto inputs = [&](Micros playhead) {
        RailHostInputs in;
        in.state = ctl->state();
        in.playhead = playhead;
        in.showCrop = [&](std::int64_t i) { cropped = i; };
        in.toolPanelOpen = true;
        in.closeToolPanel = [&] { ++closed; };
        return in;
    };
    EXPECT_FALSE(makeRailHost(inputs(fromMs(2500))).crop);  // over the gap
    EXPECT_FALSE(makeRailHost(inputs(fromMs(5000))).crop);  // past the end
    makeRailHost(inputs(fromMs(500))).crop();
    EXPECT_EQ(cropped, 0);
    ctl->select(1);
    EXPECT_FALSE(makeRailHost(inputs(fromMs(500))).crop);  // a gap selected wins over the playhead

    EXPECT_FALSE(makeRailHost(inputs(0)).mask);
    ctl->selectLayer("t1");
    // A text layer offers no mask; the picture layer selected next does.
    EXPECT_FALSE(makeRailHost(inputs(0)).mask);
    ctl->selectLayer("pic");
    makeRailHost(inputs(0)).mask();
    EXPECT_EQ(railInspectorTab().state(), std::optional<std::string>("mask"));
    EXPECT_EQ(closed, 1);
    auto three = inputs(0);
    three.threeColumns = true;
    // With three columns the tool panel stays open, so the count remains 1.
    makeRailHost(three).mask();
    EXPECT_EQ(closed, 1);
}

}  // namespace
}  // namespace tessaro
