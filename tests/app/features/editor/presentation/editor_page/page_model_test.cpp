/*
 * Drives the editor page model through its public entry points: keys, action handlers, menus,
 * canvas and timeline drops, split drags and the tour. Tests open a project through the fixture,
 * put the fake player or the selection in a known state, call the page and then read the project,
 * the view, the player or the toasts. Timers such as the shuttle, the delayed save and the tour
 * move only when a test advances the fake clock. Key bindings and registered commands reflect the
 * state at their last refresh, so tests refresh them after changing what they depend on.
 */
#include <QKeyEvent>

#include "page_fixture.h"
#include "features/editor/application/editor_page_menus.h"
#include "features/editor/application/editor_page_timeline.h"
#include "model/work_area.h"
#include "l10n/l10n.h"
#include "support/task_runner.h"

namespace tessaro::test {
namespace {

QKeyEvent press(int key, Qt::KeyboardModifiers mods = {}, const QString& text = {}) {
    return QKeyEvent(QEvent::KeyPress, key, mods, text);
}

// ---- keys and actions ----

TEST_F(PageFixture, ShuttleBackDoublesToEightAndStopsAtZero) {
    openPage({.segments = {clip("a", 0, 10000)}, .sources = {source("a", 10000)}});
    player.pos = fromMs(1000);
    player.isPlaying = true;
    // Doubling from 1 would reach 16 on the fifth call; the speed has to stay at 8.
    for (int i = 0; i < 5; ++i) page->shuttleBack();
    EXPECT_FALSE(player.isPlaying);
    EXPECT_EQ(page->view().shuttleSpeed, 8);
    clock.advance(tk::Millis(50));
    EXPECT_EQ(player.pos, fromMs(600));  // 50 ms × 8 per tick
    // Time for four ticks, but two are enough: 600 goes to 200, and the next step of 400 is cut
    // off at 0, where the shuttle ends.
    clock.advance(tk::Millis(200));
    EXPECT_EQ(player.pos, 0);
    EXPECT_EQ(page->view().shuttleSpeed, 0);
    const auto seeks = player.seeks.size();
    clock.advance(tk::Millis(200));
    EXPECT_EQ(player.seeks.size(), seeks);  // the timer is gone
}

// The cut points are the clip edges 0, 3000 and 6000 and the layer edges 500, 1000 and 2000. The
// layer "long" runs far past the main track to show that its end is no target.
TEST_F(PageFixture, JumpCutSkipsPointsWithinOneMillisecond) {
    openPage({.layers = {textLayer("t", 1000, 2000), textLayer("long", 500, 86'400'000)},
              .segments = {clip("a", 0, 3000), clip("b", 0, 3000)},
              .sources = {source("a", 3000), source("b", 3000)}});
    struct Case {
        std::int64_t at;
        int dir;
        std::int64_t to;
    };
    // From 2999 the cut at 3000 is just 1 ms away and is skipped, giving 6000; from 1001 going
    // back, 1000 is skipped the same way, giving 500. At 6000 nothing lies ahead, so the position
    // stays. A jump to the end of "long" would show as 10000, the player's clamp.
    for (const Case& c : std::vector<Case>{{2999, 1, 6000}, {0, 1, 500}, {1001, -1, 500}, {6000, -1, 3000},
                                           {6000, 1, 6000}}) {
        SCOPED_TRACE(c.at);
        player.at(c.at);
        page->jumpCut(c.dir);
        EXPECT_EQ(player.pos, fromMs(c.to));
    }
}

TEST_F(PageFixture, AltArrowsNudgeByOutputPixels) {
    openPage({.layers = {textLayer("t")}});
    ctl->selectLayer("t");
    // The bindings built by openPage predate this selection, so they are refreshed before the
    // arrow keys are sent.
    page->shortcuts();
    EXPECT_TRUE(page->onKey(press(Qt::Key_Right, Qt::AltModifier)));
    const auto [w, h] = proj()->settings().pixelSize(1080);
    EXPECT_EQ(w, 1080);  // 9:16
    // Layer positions are fractions of the frame, so one output pixel to the right is 1/1080 on
    // top of the starting 0.5.
    EXPECT_NEAR(layer("t")->asText()->fields().x, 0.5 + 1.0 / 1080, 1e-12);
    // Shift makes the step ten pixels, and a vertical move is divided by the height, not the
    // width.
    EXPECT_TRUE(page->onKey(press(Qt::Key_Down, Qt::ShiftModifier | Qt::AltModifier)));
    EXPECT_NEAR(layer("t")->asText()->fields().y, 0.5 + 10.0 / h, 1e-12);
}

TEST_F(PageFixture, DigitsToggleToolsUnlessTypingOrSingleKeysOff) {
    openPage();
    EXPECT_TRUE(page->onKey(press(Qt::Key_5, {}, "5")));
    EXPECT_EQ(page->view().openTool, EditorTool::captions);
    // The same digit again closes the panel it opened.
    EXPECT_TRUE(page->onKey(press(Qt::Key_5, {}, "5")));
    EXPECT_EQ(page->view().openTool, std::nullopt);

    // A text field keeps its keys; Escape leaves it.
    typing = true;
    // False means the key was not used, so it can go on to the text field.
    EXPECT_FALSE(page->onKey(press(Qt::Key_1, {}, "1")));
    EXPECT_FALSE(page->onKey(press(Qt::Key_Space, {}, " ")));
    EXPECT_TRUE(page->onKey(press(Qt::Key_Escape)));
    // Escape is the exception while typing: it is used by the page and moves the focus to the body
    // once.
    EXPECT_EQ(bodyFocus, 1);
    typing = false;

    setPref(container, prefs::keysSingle, false);
    // The preference takes effect when the bindings are rebuilt.
    page->shortcuts();
    EXPECT_FALSE(page->onKey(press(Qt::Key_1, {}, "1")));
    EXPECT_EQ(page->view().openTool, std::nullopt);
    // Combinations with a modifier still run; unmatched keys pass on.
    EXPECT_TRUE(page->onKey(press(Qt::Key_A, Qt::ControlModifier, "a")));
    EXPECT_FALSE(page->onKey(press(Qt::Key_F12)));
}

TEST_F(PageFixture, DeleteFollowsItsPriorityAndAltClosesTheSpace) {
    auto locked = textLayer("locked")->withMeta({.locked = true});
    openPage({.layers = {locked, textLayer("free")},
              .segments = {clip("a", 0, 2000), clip("b", 0, 2000), clip("c", 0, 2000)},
              .sources = {source("a", 2000), source("b", 2000), source("c", 2000)}});
    ctl->selectLayers({"locked", "free"});
    page->deleteSelection();
    // A mixed selection is not refused as a whole: the free layer goes and the locked one stays.
    EXPECT_EQ(layerIds(), std::vector<std::string>{"locked"});

    // Clears what is left of the layer selection, so that the next delete is about the clip.
    ctl->selectLayer(std::nullopt);
    ctl->select(1);
    // Without closing, "b" leaves a gap of its own in the track, so there are still three items
    // and the start of "c" does not move.
    page->deleteSelection(false);
    ASSERT_EQ(proj()->timeline().size(), 3u);
    EXPECT_TRUE(proj()->timeline()[1]->isGap());
    // A gap is always closed.
    ctl->select(1);
    page->deleteSelection(false);
    EXPECT_EQ(proj()->timeline().size(), 2u);
    // Alt closes the space of a clip too.
    ctl->select(0);
    // Now "a" goes together with its space, which leaves "c" as the only item.
    page->deleteSelection(true);
    ASSERT_EQ(proj()->timeline().size(), 1u);
    EXPECT_EQ(proj()->timeline()[0]->src(), "c");
}

TEST_F(PageFixture, DeselectPeelsOneLevelAndLayersCycle) {
    openPage({.layers = {textLayer("a"), textLayer("b"), textLayer("c")}});
    // Fetched once, before any selection, and used much later, so the handlers must act on the
    // page's current state and not on a copy of it.
    auto handlers = page->actionHandlers();
    // With nothing selected, going forward starts at the first layer. The next two calls wrap
    // around both ends of the list: from "a" back to "c", and from "c" on to "a".
    page->cycleLayer(1);
    EXPECT_EQ(st().selectedLayer(), "a");
    page->cycleLayer(-1);
    EXPECT_EQ(st().selectedLayer(), "c");
    page->cycleLayer(1);
    EXPECT_EQ(st().selectedLayer(), "a");
    // The text panel opened with the selection in two columns only.
    page->setSize(900, 800);
    page->selectLayer("b");
    EXPECT_EQ(page->view().openTool, EditorTool::text);

    // Three things are now active, and one deselect removes one of them: first full screen, then
    // the layer selection, then the open panel.
    page->view().fullScreen = true;
    handlers.at(EditorAction::deselect)();
    EXPECT_FALSE(page->view().fullScreen);
    EXPECT_EQ(st().selectedLayer(), "b");
    handlers.at(EditorAction::deselect)();
    EXPECT_EQ(st().selectedLayer(), std::nullopt);
    EXPECT_EQ(page->view().openTool, EditorTool::text);
    handlers.at(EditorAction::deselect)();
    EXPECT_EQ(page->view().openTool, std::nullopt);
}

TEST_F(PageFixture, SaveShowsSuccessAndEveryFailure) {
    openPage({.layers = {textLayer("a")}});
    drive(page->saveNow());
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts.back(), "Project saved");

    // Makes the following writes fail, both the explicit save and the background one further down.
    store->failWrites = true;
    drive(page->saveNow());
    ASSERT_EQ(toasts.size(), 2u);
    EXPECT_TRUE(toasts.back().contains("disk full")) << toasts.back().toStdString();

    // A failed background save is shown once per new error.
    ctl->removeLayer("a");
    clock.advance(EditorController::kSaveDelay);
    clock.flushMicrotasks();
    ASSERT_TRUE(st().saveError());
    page->noteSaveError();
    page->noteSaveError();
    // Two toasts came from the explicit saves, and the two noteSaveError calls added one between
    // them.
    EXPECT_EQ(toasts.size(), 3u);
}

// ---- commands, stylus, loop ----

TEST_F(PageFixture, SplitCommandIsStrictStylusIncludesTheStart) {
    openPage({.layers = {textLayer("t", 1000, 3000)}, .segments = {clip("a", 0, 5000)}, .sources = {source("a", 5000)}});
    ctl->selectLayer("t");
    // Exactly the layer's start. The command asks for a position strictly inside the layer, so it
    // falls back to the clip and cuts that at 1000.
    player.pos = fromMs(1000);
    page->splitCommand();
    EXPECT_EQ(proj()->timeline().size(), 2u);  // the clip, not the layer
    EXPECT_EQ(proj()->layers().size(), 1u);
    // The undo command follows the history after each registration.
    page->registerCommands();
    EXPECT_TRUE(AppCommands::instance().editor().undo);
    // Takes back the one split, which leaves the history empty. The registered command learns of
    // this at the next registerCommands, hence the second call.
    ctl->undo();
    page->registerCommands();
    EXPECT_FALSE(AppCommands::instance().editor().undo);
    ctl->selectLayer("t");
    // For the stylus the start does count as being on the layer, so the clip is left alone as
    // well, although it could be cut here.
    page->onPencil(PencilAction::split);
    EXPECT_EQ(proj()->layers().size(), 1u);  // a split at the very start leaves one piece
    EXPECT_EQ(proj()->timeline().size(), 1u);
    // Inside the layer the stylus splits the layer.
    player.pos = fromMs(2000);
    page->onPencil(PencilAction::split);
    EXPECT_EQ(proj()->layers().size(), 2u);
    EXPECT_EQ(proj()->timeline().size(), 1u);
}

TEST_F(PageFixture, LoopJumpsBackOnceAndKeepsPlaying) {
    openPage({.segments = {clip("a", 0, 10000)}, .sources = {source("a", 10000)}});
    // The loop runs from 2000 to 5000. It jumps slightly early: 100 ms before the out point
    // nothing happens, at 25 ms before it the player is sent back.
    ctl->setWorkArea(2000, 5000);
    ctl->setLoopWorkArea(true);
    player.at(3000);
    player.play();
    player.at(4900);
    EXPECT_EQ(player.pos, fromMs(4900));
    player.at(4975);
    EXPECT_EQ(player.pos, fromMs(2000));
    EXPECT_TRUE(player.isPlaying);
    // Exactly one seek: the notification caused by the jump itself must not set off another.
    EXPECT_EQ(player.seeks, std::vector<Micros>{fromMs(2000)});
    // Pressing play outside the loop starts from its in point.
    player.pause();
    // Moved while paused, so the position beyond the out point is not corrected until play.
    player.at(6000);
    player.play();
    EXPECT_EQ(player.pos, fromMs(2000));
}

TEST_F(PageFixture, OutPointStopsPlaybackExactlyOnce) {
    openPage({.segments = {clip("a", 0, 10000)}, .sources = {source("a", 10000)}});
    // No loop is set, so there is no early jump: at 4990 playback still goes on.
    ctl->setWorkArea(0, 5000);
    player.at(1000);
    player.play();
    player.at(4990);
    EXPECT_TRUE(player.isPlaying);
    player.at(5033);
    EXPECT_FALSE(player.isPlaying);
    // The report at 5033 overshot by 33 ms, so the playhead is put back on the out point itself.
    EXPECT_EQ(player.pos, fromMs(5000));
    // Starting again from the out point plays on past it; otherwise the user could never get
    // beyond 5000.
    player.play();
    player.at(5100);
    EXPECT_TRUE(player.isPlaying);
}

// ---- split sizes ----

TEST_F(PageFixture, SplitDragsStoreOnReleaseAndResetRemoves) {
    // Naming ProjectSpec picks the overload; a bare {} could just as well mean a null ProjectPtr.
    openPage(ProjectSpec{}, 1360, 800);
    const double def = page->view().desktopTimeline.def;
    page->splitStart();
    EXPECT_TRUE(page->view().splitDragging);
    // Dragging up is negative and makes the timeline taller, so the two moves of -30 and -20 add
    // 50 to the default height.
    page->splitDelta(EditorSplit::timelineDesktop, -30);
    page->splitDelta(EditorSplit::timelineDesktop, -20);
    page->splitEnd(EditorSplit::timelineDesktop, *prefsStore);
    EXPECT_FALSE(page->view().splitDragging);
    EXPECT_EQ(prefsStore->getDouble("editor.split.timeline.desktop"), def + 50);
    EXPECT_FALSE(prefsStore->contains("editor.split.timeline.compact"));
    // Far beyond the maximum stays at it; the columns stop at 240 and the cap.
    page->splitDelta(EditorSplit::timelineDesktop, -5000);
    // 476 is the largest timeline height for a window 800 high.
    EXPECT_EQ(page->view().splits.timelineDesktop, 476);
    page->splitDelta(EditorSplit::left, 5000);
    EXPECT_EQ(page->view().splits.left, 1360 * 0.3);
    // The panel is on the right, so dragging its edge to the right makes it narrower, down to the
    // minimum of 240. The same movement widened the left column up to its cap of 408.
    page->splitDelta(EditorSplit::panel, 5000);
    EXPECT_EQ(page->view().splits.panel, 240);

    page->splitReset(EditorSplit::timelineDesktop, *prefsStore);
    // Reset removes the key instead of storing the default, so the size follows the window again.
    EXPECT_FALSE(prefsStore->contains("editor.split.timeline.desktop"));
    EXPECT_EQ(page->view().splits.timelineDesktop, std::nullopt);
    // A press without a move on an unset size writes nothing.
    page->splitStart();
    page->splitEnd(EditorSplit::timelineCompact, *prefsStore);
    EXPECT_FALSE(prefsStore->contains("editor.split.timeline.compact"));
    // The next page reads what was stored.
    prefsStore->setDouble("editor.split.panel", 260);
    page->loadSplits(*prefsStore);
    EXPECT_EQ(page->view().splits.panel, 260);
    EXPECT_DOUBLE_EQ(page->view().rightWidth, 260);
}

// ---- timeline ----

TEST_F(PageFixture, TimelineLookups) {
    // Turned by 90 degrees, 1920 × 1080 is shown as 1080 / 1920 = 0.5625. The half turn below
    // swaps nothing and keeps 16:9.
    auto turned = std::make_shared<const MediaSource>(
        MediaSource{.id = "r", .path = "/tmp/r.mov", .duration = fromMs(1000), .width = 1920, .height = 1080, .rotation = 90});
    auto flat = std::make_shared<const MediaSource>(
        MediaSource{.id = "f", .path = "/tmp/f.mov", .duration = fromMs(1000), .width = 1920, .height = 1080, .rotation = 180});
    auto p = makeProject({.sources = {turned}});
    EXPECT_DOUBLE_EQ(editorSourceAspect(*p, "r"), 0.5625);
    // An unknown source id falls back to 16:9 rather than failing.
    EXPECT_DOUBLE_EQ(editorSourceAspect(*p, "none"), 16.0 / 9.0);
    EXPECT_EQ(editorTimelineLabel(*p, "clip:r"), "");  // the only video needs no name
    EXPECT_EQ(editorTimelineLabel(*p, "still:r"), "");
    EXPECT_EQ(editorTimelineLabel(*p, "dropTransition"), "Transition between these two clips");
    EXPECT_EQ(editorTimelineLabel(*p, "nothing"), "");
    auto two = makeProject({.sources = {turned, flat}});
    EXPECT_DOUBLE_EQ(editorSourceAspect(*two, "f"), 16.0 / 9.0);
    // With a second video the label is needed, and it is the file name from the path.
    EXPECT_EQ(editorTimelineLabel(*two, "clip:r"), "r.mov");
}

TEST_F(PageFixture, CaptionRetimeKeepsTwoHundredMilliseconds) {
    // The last argument starts a new block at a word. "two" leaves it false and follows "one"
    // without a pause, so both words form one block.
    auto w = [](const std::string& t, std::int64_t s, std::int64_t e, bool br = false) {
        return makeCaptionWord({.sourceId = "a", .text = t, .start = fromMs(s), .end = fromMs(e), .breakBefore = br});
    };
    openPage({.segments = {clip("a", 0, 10000)}, .sources = {source("a", 10000)},
              .captions = CaptionWords({w("one", 1000, 1500, true), w("two", 1500, 2000)})});
    page->refreshCaptionBlocks();
    ASSERT_EQ(page->view().captionBlocks.size(), 1u);
    const auto undoBefore = undos();
    // Asks for 50 ms. The start is kept and the end is pushed out to 3000 + 200 = 3200.
    page->retimeCaption(0, 3000, 3050);
    const auto block = ctl->captionBlocks().at(0);
    EXPECT_EQ(block.start(), fromMs(3000));
    EXPECT_EQ(block.end(), fromMs(3200));
    EXPECT_EQ(undos(), undoBefore);  // a drag step records nothing by itself
    // Past the end of the main track: nothing.
    page->refreshCaptionBlocks();
    // After 9900 the main track has 100 ms left, less than the 200 ms minimum, so the block keeps
    // its earlier place.
    page->retimeCaption(0, 9900, 12000);
    EXPECT_EQ(ctl->captionBlocks().at(0).start(), fromMs(3000));
}

// ---- drops ----

TEST_F(PageFixture, ImagesDroppedOnTheCanvasEndWithTheMainTrack) {
    auto a = imageSource("i1"), b = imageSource("i2");
    openPage({.segments = {clip("v", 0, 10000)}, .sources = {source("v", 10000), a, b}});
    player.pos = fromMs(9000);
    // Both images are cut at 10000, the end of the main track. The second starts 500 ms after the
    // first and so has half a second left.
    page->placeOnCanvas({a, b}, {0.25, 0.75});
    ASSERT_EQ(proj()->layers().size(), 2u);
    const auto& l1 = proj()->layers()[0];
    const auto& l2 = proj()->layers()[1];
    EXPECT_EQ(l1->start(), 9000);
    EXPECT_EQ(l1->end(), 10000);
    EXPECT_EQ(l2->start(), 9500);
    EXPECT_EQ(l2->end(), 10000);
    EXPECT_DOUBLE_EQ(l1->asImage()->fields().x, 0.25);
    EXPECT_DOUBLE_EQ(l1->asImage()->fields().y, 0.75);
}

TEST_F(PageFixture, DroppedShapeKeepsTheLibraryParameters) {
    openPage({.segments = {clip("v", 0, 10000)}, .sources = {source("v", 10000)}});
    // The drop passes the shape's own parameters along; the seven points and the inner value must
    // reach the layer instead of being replaced by defaults.
    page->canvasWiring(0).onShapeDrop("star", Json{{"points", 7}, {"inner", 0.3}}, 0.3, 0.6);
    ASSERT_EQ(proj()->layers().size(), 1u);
    const auto& shape = proj()->layers()[0]->asImage()->fields().shape;
    ASSERT_TRUE(shape);
    EXPECT_EQ(shape->kind, "star");
    EXPECT_EQ(shape->params->get("points"), 7);
    EXPECT_EQ(shape->params->get("inner"), 0.3);
    EXPECT_EQ(st().selectedLayer(), proj()->layers()[0]->id());
}

TEST_F(PageFixture, ImageDroppedWithAVideoOnTheTextLaneLandsThere) {
    auto video = source("v2", 3000), img = imageSource("i1");
    openPage({.layers = {textLayer("t")}, .segments = {clip("v", 0, 10000)},
              .sources = {source("v", 10000), video, img}});
    ASSERT_TRUE(proj()->tracks().empty());  // every lane is still implicit
    // Names the lane "text" although the project stores no tracks yet, so the page has to resolve
    // it against the lanes as they are shown.
    page->placeOnTimeline({video, img}, {.at = fromMs(1000), .main = false, .track = "text", .kind = "visual"});
    // The video is not refused: it joins the main track as the second clip, and the toast says why
    // it is not on the chosen lane.
    EXPECT_EQ(proj()->timeline().size(), 2u);
    EXPECT_EQ(toasts, std::vector<QString>{"Videos go on the video track"});
    const auto& made = proj()->layers().back();
    ASSERT_TRUE(made->asImage());
    // Asks the layout for the lane, since an implicit lane need not be written on the layer.
    const auto lane = TrackLayout::of(proj()->tracks(), proj()->layers()).trackOf(*made);
    ASSERT_TRUE(lane);
    EXPECT_EQ(lane->id, "text");
    EXPECT_EQ(made->start(), 1000);
    // One undo takes the image off again and leaves the lanes as they were shown.
    ctl->undo();
    EXPECT_EQ(proj()->layers().size(), 1u);
}

TEST_F(PageFixture, RefusedFilesAreNamedInOneToast) {
    openPage();
    // Neither file is supported, yet there is one toast, with file names in place of full paths.
    drive(page->dropFiles({"/tmp/notes.txt", "/tmp/a/b/sheet.xls"}, {}));
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0], "Unsupported format: notes.txt, sheet.xls");
}

TEST_F(PageFixture, AutomationExportOptions) {
    auto h264 = EditorPageModel::qaExportOptions("mp4H264", false);
    ASSERT_TRUE(h264);
    EXPECT_EQ(h264->rate, RateMode::size);
    EXPECT_EQ(h264->targetMb, 3);
    EXPECT_EQ(h264->shortSide, 720);
    // The flag moves the same format from a target size to a target quality, and the
    // unused-looking size value changes from 3 to 50 with it.
    auto multi = EditorPageModel::qaExportOptions("mp4H264", true);
    EXPECT_EQ(multi->rate, RateMode::quality);
    EXPECT_EQ(multi->targetMb, 50);
    EXPECT_EQ(EditorPageModel::qaExportOptions("gif", false)->rate, RateMode::quality);
    // An unknown format gives no options at all, so callers must check before using the result.
    EXPECT_FALSE(EditorPageModel::qaExportOptions("avi", false));
}

}  // namespace
}  // namespace tessaro::test

namespace tessaro::test {
namespace {

TEST_F(PageFixture, MenusMarkRowHeightAndCountMissingMedia) {
    openPage({.layers = {textLayer("a"), textLayer("b")}});
    EditorPageMenus menus(*page);
    // Builds the entries afresh on each call, so the marks follow the preference just set.
    auto marked = [&] {
        std::vector<QString> out;
        for (const auto& e : menus.viewEntries())
            if (e.mark == EditorMenuEntry::Mark::radio && e.marked) out.push_back(e.label);
        return out;
    };
    EXPECT_EQ(marked(), std::vector<QString>{"Normal tracks"});  // the default 24
    setPref(container, prefs::editorRowH, 18);
    EXPECT_EQ(marked(), std::vector<QString>{"Compact tracks"});
    // 27 matches none of the offered heights, and then no entry is marked; the nearest one is not
    // chosen.
    setPref(container, prefs::editorRowH, 27);
    EXPECT_TRUE(marked().empty());

    EXPECT_EQ(menus.projectMenu().size(), 2u);
    // The relink entry appears once this hook reports missing files, and the count goes into its
    // label.
    menus.hooks().missingMedia = [] { return std::size_t(3); };
    const auto project = menus.projectMenu();
    ASSERT_EQ(project.size(), 3u);
    EXPECT_EQ(project[2].label, "Relink media… (3)");

    // Targets: the clicked layer alone when it is not selected; hints in Linux names.
    ctl->selectLayer("b");
    const auto layerMenu = menus.timelineMenu(std::nullopt, "a");
    const auto copy = std::find_if(layerMenu.begin(), layerMenu.end(), [](const auto& e) { return e.label == "Copy"; });
    ASSERT_NE(copy, layerMenu.end());
    EXPECT_EQ(copy->hint, QString("Ctrl+C"));
    const auto del = std::find_if(layerMenu.begin(), layerMenu.end(), [](const auto& e) { return e.label == "Delete"; });
    ASSERT_NE(del, layerMenu.end());
    del->action();
    EXPECT_EQ(layerIds(), std::vector<std::string>{"b"});

    // Alignment measures the drawn boxes.
    const auto halves = editorHalfSizes(*proj(), 1000);
    ASSERT_EQ(halves.count("b"), 1u);
    EXPECT_GT(halves.at("b").w, 0);
    // Half sizes are fractions of the canvas, so a half width below 0.5 means the text is narrower
    // than the frame.
    EXPECT_LT(halves.at("b").w, 0.5);
}

}  // namespace
}  // namespace tessaro::test

namespace tessaro::test {
namespace {

TEST_F(PageFixture, CanvasTransformKeysAnimatedLayersAndIgnoresLocked) {
    Keyframe k0;
    k0.t = 0;
    k0.x = 0.2;
    Keyframe k1;
    k1.t = 1000;
    k1.x = 0.8;
    // Keyframe times count from the layer's start: with a start of 1000 the second keyframe, at
    // 1000, is at 2000 on the timeline.
    auto keyed = TextLayer::make({.id = "k", .start = 1000, .end = 4000,
                                  .keyframes = std::make_shared<const KeyframeList>(KeyframeList{k0, k1})},
                                 {.text = "Hello, world"});
    auto locked = textLayer("locked")->withMeta({.locked = true});
    openPage({.layers = {keyed, textLayer("plain"), locked}});
    const LayerTransform moved{.x = 0.3, .y = 0.6};

    // Inside the layer: a keyframe at the playhead, the base stays; one undo step for the gesture.
    auto inside = page->canvasWiring(2500);
    const auto undoBefore = undos();
    // Records the gesture's undo step; the transforms that follow add none, however many there
    // are.
    inside.onGestureStart();
    inside.onTransform("k", moved);
    inside.onTransform("k", moved);
    EXPECT_EQ(undos(), undoBefore + 1);
    const auto& keys = layer("k")->keyframes();
    EXPECT_TRUE(std::any_of(keys.begin(), keys.end(), [](const Keyframe& k) { return k.t == 1500; }));
    EXPECT_DOUBLE_EQ(layer("k")->asText()->x(), 0.5);
    // Outside it, and for a layer without keys: the base values.
    page->canvasWiring(500).onTransform("k", moved);
    EXPECT_DOUBLE_EQ(layer("k")->asText()->x(), 0.3);
    inside.onTransform("plain", moved);
    EXPECT_DOUBLE_EQ(layer("plain")->asText()->y(), 0.6);
    inside.onTransform("locked", moved);
    inside.onResize("locked", 3, 2);
    EXPECT_DOUBLE_EQ(layer("locked")->asText()->x(), 0.5);
    EXPECT_DOUBLE_EQ(layer("locked")->asText()->scale(), 1);

    // A long press on "Hello," adds "Hello"; again removes it.
    inside.onToggleKeyword("k", 0);
    ASSERT_EQ(layer("k")->asText()->style().keywords.size(), 1u);
    EXPECT_EQ(layer("k")->asText()->style().keywords[0]->text(), "Hello");
    inside.onToggleKeyword("k", 0);
    EXPECT_TRUE(layer("k")->asText()->style().keywords.empty());
}

TEST_F(PageFixture, DrawingsSelectPenPathsButNotBrushStrokes) {
    openPage({.layers = {textLayer("a")}, .segments = {clip("v", 0, 10000)}, .sources = {source("v", 10000)}});
    ctl->selectLayer("a");
    player.pos = fromMs(8000);
    auto w = page->canvasWiring(8000);
    ShapeSpec brush;
    brush.kind = "brush";
    w.onDrawingFinished(brush, 0.4, 0.4, 0.5);
    // A brush stroke leaves the earlier selection as it was, whereas the pen path below becomes
    // the selected layer.
    EXPECT_EQ(st().selectedLayer(), "a");
    const auto& made = proj()->layers().back();
    // From 8000 a drawing of 3 s would end at 11000, so it is moved 1000 ms earlier instead of
    // being shortened.
    EXPECT_EQ(made->start(), 7000);  // 3 s pulled back to end with the main track
    EXPECT_EQ(made->end(), 10000);
    ShapeSpec pen;
    pen.kind = "path";
    w.onDrawingFinished(pen, 0.4, 0.4, 0.5);
    EXPECT_EQ(st().selectedLayer(), proj()->layers().back()->id());
}

}  // namespace
}  // namespace tessaro::test

namespace tessaro::test {
namespace {

TEST_F(PageFixture, TourEndsOnItsLastSettingsWithNoPanel) {
    openPage({.segments = {clip("a", 0, 10000)}, .sources = {source("a", 10000)}});
    page->startTour();
    EXPECT_TRUE(player.isPlaying);
    // One step of the tour takes 2600 ms; the first opens the captions panel.
    clock.advance(tk::Millis(2600));
    EXPECT_EQ(page->view().openTool, EditorTool::captions);
    // Twelve more steps take the tour to its end, where the last value given to each setting
    // remains and the panel is closed.
    clock.advance(tk::Millis(2600 * 12));
    const EditSettings& s = proj()->settings();
    EXPECT_EQ(s.captions().styleId, "pop");
    EXPECT_EQ(s.captions().position, CaptionPosition::middle);
    EXPECT_EQ(s.background().kind, BackgroundKind::none);
    EXPECT_EQ(s.format(), AspectFormat::vertical);
    EXPECT_TRUE(s.cut().jumpCuts);
    EXPECT_EQ(page->view().openTool, std::nullopt);
    // Taken after the end, so three more intervals would show up as new undo steps if the tour
    // were still changing settings.
    const auto steps = undos();
    clock.advance(tk::Millis(2600 * 3));
    EXPECT_EQ(undos(), steps);  // the timer is gone
}

}  // namespace
}  // namespace tessaro::test

namespace tessaro::test {
namespace {

MediaSourcePtr audioSource(const std::string& id, std::int64_t ms) {
    return std::make_shared<const MediaSource>(
        MediaSource{.id = id, .path = "/tmp/" + id + ".m4a", .duration = fromMs(ms), .kind = "audio"});
}

TEST_F(PageFixture, TimelineDropsPlaceByLane) {
    auto video = source("v2", 3000), img = imageSource("i1"), song = audioSource("s1", 400), voice = audioSource("s2", 2500);
    openPage({.segments = {clip("v", 0, 10000)}, .sources = {source("v", 10000), video, img, song, voice}});

    // On the main track: videos as clips, then audio and images one after another from the drop time.
    page->placeOnTimeline({video, song, img}, {.at = fromMs(2000), .main = true});
    // The video became the second clip; the song and the image became layers, which are checked
    // next.
    EXPECT_EQ(proj()->timeline().size(), 2u);
    ASSERT_EQ(proj()->layers().size(), 2u);
    EXPECT_EQ(proj()->layers()[0]->kind(), LayerKind::audio);
    EXPECT_EQ(proj()->layers()[0]->start(), 2000);
    // The song lasts 400 ms but takes up 1000, so the image starts at 2000 + 1000.
    EXPECT_EQ(proj()->layers()[1]->start(), 3000);  // a short sound still takes a second
    EXPECT_EQ(st().selectedLayer(), proj()->layers()[0]->id());  // images land unselected

    // A new lane for audio only is an audio lane; the video goes to the main track with a toast.
    ctl->undo();
    ctl->undo();
    ctl->undo();
    const auto tracksBefore = proj()->tracks().size();
    toasts.clear();
    // The target asks for a new visual lane, but once the video has gone to the main track only
    // sound is left, and that decides the lane's kind.
    page->placeOnTimeline({video, voice}, {.at = fromMs(1000), .main = false, .newTrackAt = -1, .kind = "visual"});
    EXPECT_EQ(toasts, std::vector<QString>{"Videos go on the video track"});
    // Has to hold before back() is read, otherwise that could be an older lane or an empty list.
    ASSERT_GT(proj()->tracks().size(), tracksBefore);
    const auto& lane = proj()->tracks().back();
    EXPECT_EQ(lane->kind, "audio");
    ASSERT_FALSE(proj()->layers().empty());
    EXPECT_EQ(proj()->layers().back()->trackId(), lane->id);
}

}  // namespace
}  // namespace tessaro::test
