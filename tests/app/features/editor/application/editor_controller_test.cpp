/*
 * Checks how the controller keeps history, selection, saving and loading in step. Edits go in
 * through commit and its relatives; the tests then read the state, or the lists in which the
 * memory store records writes. Time moves only through the fake clock, so debounce limits can be
 * tested to the millisecond. Results of futures need flushMicrotasks or an advance before they
 * arrive. The Loading tests also build controllers directly or through a provider container, in
 * place of the fixture's open().
 */
#include "editor_fixture.h"

#include "core/prefs/prefs_controller.h"
#include "toolkit/state/provider.h"

#include <QTemporaryDir>

namespace tessaro::test {
namespace {

using namespace std::chrono_literals;

class History : public EditorFixture {};

// Each commit pushes the project it replaces, so the stack receives the opening project and then
// n0 to n4999. That is 5001 entries; dropping one leaves n0 in front, which puts the limit at
// 5000.
TEST_F(History, CommitPushesOldSnapshotAndCapsTheStack) {
    open();
    ProjectPtr first = proj();
    for (int i = 0; i < 5001; ++i) ctl->commit(proj()->copyWith({.name = "n" + std::to_string(i)}));
    EXPECT_EQ(undos(), EditorState::kMaxHistory);
    // The very first snapshot was the one dropped.
    EXPECT_NE(st().undo().front(), first);
    EXPECT_EQ(st().undo().front()->name(), "n0");
}

// ProjectPtr comparisons are by identity, so undo and redo have to hand back the same objects, not
// equal copies.
TEST_F(History, UndoRedoMoveTheVerySnapshots) {
    open();
    ProjectPtr a = proj();
    ProjectPtr b = a->copyWith({.name = "b"});
    ctl->commit(b);
    ctl->undo();
    EXPECT_EQ(proj(), a);
    ASSERT_EQ(st().redo().size(), 1u);
    EXPECT_EQ(st().redo().back(), b);
    ctl->redo();
    EXPECT_EQ(proj(), b);
    EXPECT_EQ(st().undo().back(), a);
    // Empty stacks: nothing happens, nothing is scheduled.
    ctl->redo();
    EXPECT_EQ(proj(), b);
}

TEST_F(History, HistoryFlagDecidesRedo) {
    open();
    ctl->commit(proj()->copyWith({.name = "b"}));
    ctl->undo();
    ctl->commit(proj()->copyWith({.name = "c"}), {.history = false});
    // A commit without history leaves both stacks alone: the undone "b" can still be redone, and
    // no undo step appears.
    EXPECT_EQ(st().redo().size(), 1u);
    EXPECT_EQ(undos(), 0u);
    ctl->commit(proj()->copyWith({.name = "d"}));
    EXPECT_TRUE(st().redo().empty());
    // An unchanged project still records a step.
    ctl->commit(proj());
    EXPECT_EQ(undos(), 2u);
}

// The checkpoint marks the state before the gesture, and the commits that follow add no steps of
// their own. One undo therefore skips s0 to s4, and one redo returns to s4.
TEST_F(History, CheckpointFoldsAGestureIntoOneStep) {
    open();
    ProjectPtr before = proj();
    ctl->checkpoint();
    for (int i = 0; i < 5; ++i) ctl->commit(proj()->copyWith({.name = "s" + std::to_string(i)}), {.history = false});
    ProjectPtr last = proj();
    EXPECT_EQ(undos(), 1u);
    ctl->undo();
    EXPECT_EQ(proj(), before);
    ctl->redo();
    EXPECT_EQ(proj(), last);
}

TEST_F(History, AGestureThatChangedNothingLeavesNoStepUnderTheNextEdit) {
    open();
    ProjectPtr empty = proj();
    ctl->addLayer(textLayer("title"));
    ProjectPtr withTitle = proj();
    // A knob pressed and let go where it was, then the title deleted.
    ctl->checkpoint();
    ctl->removeLayer("title");
    // Two steps, for adding and for removing the title. Had the idle checkpoint left a step of its
    // own, the second undo would land on withTitle again instead of on the empty project.
    EXPECT_EQ(undos(), 2u);
    ctl->undo();
    EXPECT_EQ(proj(), withTitle);
    ctl->undo();
    EXPECT_EQ(proj(), empty);
}

TEST_F(History, BatchLeavesOneStepOrNone) {
    open();
    ProjectPtr before = proj();
    ctl->batch([&] {
        for (int i = 0; i < 3; ++i) ctl->commit(proj()->copyWith({.name = "b" + std::to_string(i)}));
    });
    EXPECT_EQ(undos(), 1u);
    // The single step holds the project from before the batch, so undo skips the states in
    // between.
    EXPECT_EQ(st().undo().back(), before);
    auto stack = st().undoStack();
    ctl->batch([] {});
    EXPECT_EQ(st().undoStack(), stack);
    // A batch that only checkpoints commits no project, and the checkpoint records nothing.
    ctl->batch([&] { ctl->checkpoint(); });
    EXPECT_EQ(undos(), 1u);
}

TEST_F(History, SelectionAcrossCommitsAndUndo) {
    CaptionWords words{makeCaptionWord({.sourceId = "v", .text = "a"}), makeCaptionWord({.sourceId = "v", .text = "b"})};
    open({.segments = {clip("v", 0, 1000), clip("v", 1000, 2000)}, .captions = words});
    // The order matters: selecting a layer clears the segment selection, while select() leaves the
    // layer selection in place. "x" names no layer of the project and is still kept.
    ctl->selectLayer("x");
    ctl->select(1);
    ctl->undo();  // nothing to undo: selection untouched
    EXPECT_EQ(st().selectedSegment(), 1);
    // Gives undo a step to take back; with an empty stack it returned early above and kept the
    // segment.
    ctl->commit(proj());
    ctl->undo();
    EXPECT_FALSE(st().selectedSegment());
    EXPECT_EQ(st().selectedLayer(), "x");

    ctl->selectCaption(1);
    EXPECT_FALSE(st().selectedLayer());
    ctl->commitCaptions(CaptionWords{words[0]});
    EXPECT_FALSE(st().selectedCaption());  // index 1 no longer exists
    ctl->selectCaption(0);
    // Selecting a segment through commit also drops the caption selection.
    ctl->commit(proj(), {.select = 1});
    EXPECT_FALSE(st().selectedCaption());
    EXPECT_EQ(st().selectedSegment(), 1);
    // clearSelection wins over an index given in the same call.
    ctl->commit(proj(), {.select = 0, .clearSelection = true});
    EXPECT_FALSE(st().selectedSegment());
    // An index equal to the word count changes nothing.
    ctl->selectCaption(0);
    ctl->selectCaption(std::int64_t(proj()->captions().size()));
    EXPECT_EQ(st().selectedCaption(), 0);
}

// With no index given, commitCaptions keeps the selected word as long as that index still exists;
// a given index moves it. Only the first call adds a step, since the second turns history off.
TEST_F(History, CommitCaptionsKeepsOrMovesTheWordSelection) {
    CaptionWords words{makeCaptionWord({.sourceId = "v", .text = "a"}), makeCaptionWord({.sourceId = "v", .text = "b"})};
    open({.captions = words});
    ctl->selectCaption(1);
    ctl->commitCaptions(words);
    EXPECT_EQ(st().selectedCaption(), 1);
    ctl->commitCaptions(words, {.history = false, .select = 0});
    EXPECT_EQ(st().selectedCaption(), 0);
    EXPECT_EQ(undos(), 1u);
}

// Layers a and b share a group through their extra data; c and d stand alone. The locked image and
// the audio layer are there to be left out of "select all".
class Selection : public EditorFixture {
protected:
    void SetUp() override {
        Json g = {{"group", "g1"}};
        open({.layers = {textLayer("a", 0, 3000, 1, g), textLayer("b", 0, 3000, 2, g), textLayer("c"),
                         imageLayer("d"), imageLayer("locked", 0.5, 0.5, {{"locked", true}}), audioLayer("m")}});
    }
};

TEST_F(Selection, GroupMatesComeAlong) {
    ctl->select(0);
    ctl->selectLayer("a");
    // The primary layer stands first and its group mates follow.
    EXPECT_EQ(st().selection(), (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(st().selectedSegment());
    // Additive on an unselected layer: it becomes primary, the old primary joins.
    ctl->selectLayer("c", true);
    EXPECT_EQ(st().selection(), (std::vector<std::string>{"c", "a", "b"}));
    // Additive on a selected non-primary layer drops it and its mates.
    ctl->selectLayer("b", true);
    EXPECT_EQ(st().selection(), (std::vector<std::string>{"c"}));
    ctl->selectLayer(std::nullopt);
    EXPECT_TRUE(st().selection().empty());
}

TEST_F(Selection, ListsAndAll) {
    // An explicit list is taken in its order with the repeated "c" dropped. Unlike selectLayer, it
    // does not pull in group mates, so b stays out.
    ctl->selectLayers({"c", "a", "c", "d"});
    EXPECT_EQ(st().selection(), (std::vector<std::string>{"c", "a", "d"}));
    ctl->selectAllLayers();
    // Locked and audio layers are skipped.
    EXPECT_EQ(st().selection(), (std::vector<std::string>{"a", "b", "c", "d"}));
    ctl->selectLayers({});
    EXPECT_FALSE(st().selectedLayer());
}

class Autosave : public EditorFixture {};

// The edits fall at 0, 100 and so on up to 900 ms, and each restarts the wait. The write comes at
// 1500 ms, 600 after the last edit, and the sync at 4900 ms, 4000 after it. The further 10 s show
// that neither repeats.
TEST_F(Autosave, DebouncedWriteAndSync) {
    open();
    for (int i = 0; i < 10; ++i) {
        ctl->commit(proj()->copyWith({.name = "n" + std::to_string(i)}));
        clock.advance(100ms);
    }
    EXPECT_TRUE(store->upserts.empty());
    clock.advance(499ms);
    EXPECT_TRUE(store->upserts.empty());
    clock.advance(1ms);
    ASSERT_EQ(store->upserts.size(), 1u);
    EXPECT_EQ(store->upserts[0], proj());
    clock.advance(3399ms);
    EXPECT_TRUE(store->syncs.empty());
    clock.advance(1ms);
    EXPECT_EQ(store->syncs.size(), 1u);
    clock.advance(10s);
    EXPECT_EQ(store->upserts.size(), 1u);
    EXPECT_EQ(store->syncs.size(), 1u);
}

TEST_F(Autosave, EditsThatKeepComingReachTheDiskWithinTwoSeconds) {
    open();
    std::vector<int> savedAt;  // ms since the first edit
    for (int ms = 0; ms < 6000; ms += 100) {
        // Edits 300 ms apart keep restarting the 600 ms quiet period, so without an upper limit on
        // the wait nothing would be written before they stop.
        if (ms % 300 == 0) ctl->commit(proj()->copyWith({.name = "n" + std::to_string(ms)}));
        clock.advance(100ms);
        while (savedAt.size() < store->upserts.size()) savedAt.push_back(ms + 100);
    }
    ASSERT_GE(savedAt.size(), 2u);
    EXPECT_LE(savedAt.front(), 2000);
    // After a write, the next edit (at most 300 ms later) waits no longer than the first did.
    for (std::size_t i = 1; i < savedAt.size(); ++i) EXPECT_LE(savedAt[i] - savedAt[i - 1], 2300) << i;
}

TEST_F(Autosave, SelectionAndCheckpointSaveNothingUndoDoes) {
    open();
    ctl->select(0);
    // Besides proving that it saves nothing, the checkpoint gives the later undo a step; the
    // commit below records none itself.
    ctl->checkpoint();
    clock.advance(5s);
    EXPECT_TRUE(store->upserts.empty());
    ctl->commit(proj()->copyWith({.name = "moved"}), {.history = false});
    clock.advance(600ms);
    ctl->undo();
    clock.advance(600ms);
    // One write for the commit without history and one for the undo.
    EXPECT_EQ(store->upserts.size(), 2u);
}

TEST_F(Autosave, OnlyReadyProjectsSync) {
    open(makeProject({})->copyWith({.stage = ProjectStage::processing}));
    ctl->commit(proj());
    // Longer than the 4 s sync delay, so an empty sync list means that none was planned for this
    // stage.
    clock.advance(5s);
    EXPECT_EQ(store->upserts.size(), 1u);
    EXPECT_TRUE(store->syncs.empty());
}

TEST_F(Autosave, SaveNowWritesAtOnceAndLeavesSyncPending) {
    open();
    ctl->commit(proj()->copyWith({.name = "x"}));
    auto f = ctl->saveNow();
    // Delivers the finished write without moving time, so the debounce timers are still waiting.
    clock.flushMicrotasks();
    ASSERT_TRUE(f.isCompleted());
    EXPECT_TRUE(f.result());
    EXPECT_EQ(store->upserts.size(), 1u);
    EXPECT_EQ(store->syncs.size(), 1u);
    clock.advance(5s);
    EXPECT_EQ(store->upserts.size(), 1u);  // the pending save was cancelled
    EXPECT_EQ(store->syncs.size(), 2u);    // the pending sync still ran
}

TEST_F(Autosave, FailedBackgroundSaveStaysVisibleUntilAGoodOne) {
    open();
    store->failWrites = true;
    ctl->commit(proj()->copyWith({.name = "x"}));
    clock.advance(600ms);
    ASSERT_TRUE(st().saveError());
    EXPECT_EQ(*st().saveError(), "disk full");
    // The error survives further edits until a save succeeds.
    store->failWrites = false;
    ctl->commit(proj()->copyWith({.name = "y"}));
    // A new edit does not clear the error; it goes away when the write 600 ms later succeeds.
    EXPECT_TRUE(st().saveError());
    clock.advance(600ms);
    EXPECT_FALSE(st().saveError());
    // The store records no failed write, so the one entry is "y".
    ASSERT_EQ(store->upserts.size(), 1u);
    EXPECT_EQ(store->upserts[0]->name(), "y");

    store->failWrites = true;
    auto f = ctl->saveNow();
    clock.flushMicrotasks();
    ASSERT_TRUE(f.isCompleted());
    // An explicit save passes the failure to its caller through the future.
    EXPECT_THROW(f.result(), std::runtime_error);
}

// Dispose cannot wait for a timer or a future, so the unsaved project goes through the synchronous
// save(). The pending write and sync must not fire afterwards.
TEST_F(Autosave, DisposeWritesStraightThroughTheStore) {
    open();
    ctl->commit(proj()->copyWith({.name = "x"}));
    ctl->dispose();
    ASSERT_EQ(store->saves.size(), 1u);
    EXPECT_EQ(store->saves[0]->name(), "x");
    clock.advance(5s);
    EXPECT_TRUE(store->upserts.empty());
    EXPECT_TRUE(store->syncs.empty());
}

class Loading : public EditorFixture {};

TEST_F(Loading, FromTheRepositoryWhenNotListed) {
    // nullopt stands for a list that has not been loaded, which sends the controller to get().
    store->list = std::nullopt;
    ctl = std::make_unique<EditorController>("p1", store);
    EXPECT_FALSE(ctl->state());
    EXPECT_EQ(store->gets, 1);
    ctl->commit(makeProject({}));  // no state: ignored
    EXPECT_FALSE(ctl->state());
    store->pendingGet.complete(makeProject({}));
    clock.flushMicrotasks();
    ASSERT_TRUE(ctl->state());
    EXPECT_FALSE(st().canUndo());
}

TEST_F(Loading, MissingProjectLeavesNoState) {
    ctl = std::make_unique<EditorController>("p1", store);
    store->pendingGet.complete(nullptr);
    // The controller receives the null project here and stays without state.
    clock.flushMicrotasks();
    EXPECT_FALSE(ctl->state());
    auto f = ctl->saveNow();
    // With no project to write, the future is complete at once, even before microtasks run.
    EXPECT_TRUE(f.isCompleted());
}

TEST_F(Loading, ProviderKeepsOneControllerPerProjectForTheRun) {
    store->list = std::vector<ProjectPtr>{makeProject({})};
    tk::ProviderContainer c({editorStoreProvider.overrideWithValue(store)});
    auto& a = c.notifier(editorProvider("p1"));
    a.commit(a.project()->copyWith({.name = "edited"}));
    // The list changes meanwhile; reopening keeps the session.
    store->list = std::vector<ProjectPtr>{makeProject({})};
    auto& b = c.notifier(editorProvider("p1"));
    EXPECT_EQ(&a, &b);
    EXPECT_EQ(b.project()->name(), "edited");
    EXPECT_EQ(b.state()->undo().size(), 1u);
}

// Leaving the inner scope destroys the container, which disposes the controller and so uses the
// same direct save() as above.
TEST_F(Loading, TearingDownTheContainerWritesTheLastState) {
    store->list = std::vector<ProjectPtr>{makeProject({})};
    {
        tk::ProviderContainer c({editorStoreProvider.overrideWithValue(store)});
        auto& ed = c.notifier(editorProvider("p1"));
        ed.commit(ed.project()->copyWith({.name = "last"}));
    }
    ASSERT_EQ(store->saves.size(), 1u);
    EXPECT_EQ(store->saves[0]->name(), "last");
    clock.advance(5s);
    EXPECT_TRUE(store->upserts.empty());
}

// The settings "Undo steps" and "Autosave" reach the controller the editor opens, also when
// they change while it is open.
TEST_F(Loading, UndoStepsAndAutosaveFollowTheSettings) {
    QTemporaryDir dir;
    auto kv = std::make_shared<KeyValueStore>(std::filesystem::path(dir.path().toStdString()) / "prefs.json");
    store->list = std::vector<ProjectPtr>{makeProject({})};
    tk::ProviderContainer c({editorStoreProvider.overrideWithValue(store),
                             prefsProvider.overrideWith([kv](tk::Ref&) { return std::make_shared<PrefsController>(kv); })});
    auto& prefs = c.notifier(prefsProvider);
    // Set before the controller is opened, so the limit has to be picked up at creation; the later
    // changes reach it while it is running.
    prefs.set(prefs::generalUndo, 50);
    auto& ed = c.notifier(editorProvider("p1"));
    auto edit = [&ed](int i) { ed.commit(ed.project()->copyWith({.name = "n" + std::to_string(i)})); };
    for (int i = 0; i < 60; ++i) edit(i);
    EXPECT_EQ(ed.state()->undo().size(), 50u);
    // The 60 edits pushed the opening project and n0 to n58. Keeping 50 drops the first ten, up to
    // n8.
    EXPECT_EQ(ed.state()->undo().front()->name(), "n9");  // the oldest steps went
    prefs.set(prefs::generalUndo, 200);
    for (int i = 60; i < 260; ++i) edit(i);
    // The 50 kept steps and 200 new ones make 250, of which the newest 200 stay.
    EXPECT_EQ(ed.state()->undo().size(), 200u);
    // Lets the pending write finish, so that the counts below start from a settled number.
    clock.advance(5s);
    const std::size_t written = store->upserts.size();
    EXPECT_GE(written, 1u);

    // Off: edits are not written by themselves; an explicit save still is.
    prefs.set(prefs::generalAutosave, 0);
    edit(1000);
    clock.advance(120s);
    EXPECT_EQ(store->upserts.size(), written);
    (void)ed.saveNow();
    clock.flushMicrotasks();
    ASSERT_EQ(store->upserts.size(), written + 1);
    EXPECT_EQ(store->upserts.back()->name(), "n1000");

    // 15 s: a steady run of edits is written at the latest 15 s after its first one.
    prefs.set(prefs::generalAutosave, 15);
    // Edits come every 250 ms for 20 s. The limit is reached at 15000 ms, inside the advance after
    // edit 59 and before edit 60 is made. That edit starts a new run, which is written once the
    // edits stop.
    for (int i = 0; i < 80; ++i) {
        edit(2000 + i);
        clock.advance(250ms);
    }
    // The two extra writes are the explicit save and the one at 15 s.
    ASSERT_EQ(store->upserts.size(), written + 2);
    EXPECT_EQ(store->upserts.back()->name(), "n2059");  // 15 s after the first edit of the run
    clock.advance(1s);
    EXPECT_EQ(store->upserts.size(), written + 3);
}

}  // namespace
}  // namespace tessaro::test
