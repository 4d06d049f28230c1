/*
 * Exercises the edits of the main track: split, trim, toggle, remove, move, duplicate, transitions
 * and per-clip values. A test opens a small track, calls one or more controller operations, then
 * checks the segments, the selected index and the number of undo steps. Gaps are segments too, so
 * they take up an index, and an edit that inserts or removes one shifts the clips behind it. Clip
 * times are held in microseconds, so millisecond values go through fromMs first. The table near
 * the top is the reference for which operations record a step, including those that change
 * nothing.
 */
#include "editor_fixture.h"

namespace tessaro::test {
namespace {

using namespace std::chrono_literals;

// The argument is in milliseconds although its type is named Micros; fromMs does the conversion.
SegmentPtr gapOf(Micros ms) { return Segment::gap(fromMs(ms)); }

class TrackOps : public EditorFixture {
protected:
    // v: 0-1000 ms, gap 500 ms, w: 0-2000 ms (with a transition), v: 1000-3000 ms.
    void openTrack() {
        // In output time the four segments start at 0, 1000, 1500 and 3500 ms and the track ends
        // at 5500. The split positions and indexes in the tests below depend on this layout, and
        // index 4 is the first one outside it.
        open({.segments = {clip("v", 0, 1000), gapOf(500), clip("w", 0, 2000, {{"tr", {{"k", "fade"}, {"d", 600}}}}),
                           clip("v", 1000, 3000)},
              .sources = {source("v", 10000), source("w", 2000)}});
    }
    // Reads from the current project, so call it again after an edit. For a comparison take a
    // copy, as the table test does, because an edit replaces the project that the reference points
    // into.
    const Timeline& track() const { return proj()->timeline(); }
};

// Which main-track operations record an undo step, also when nothing changed.
TEST_F(TrackOps, CommitAndRefusalTable) {
    // The steps field is the exact undo count after one operation on a fresh track, not a minimum.
    struct Case {
        const char* name;
        std::function<void(EditorController&)> op;
        std::size_t steps;
        bool sameTrack;  // the track is unchanged afterwards
    };
    // Changing the track and recording a step are independent. A split that finds nothing to cut
    // and a removal outside the track still record one, while trims and clip length change the
    // track without one. Passing false as the last argument of the crop and transition setters
    // also suppresses the step.
    const std::vector<Case> cases{
        {"split near a segment edge", [](auto& c) { c.splitAt(fromMs(50)); }, 1, true},
        {"split on a gap", [](auto& c) { c.splitAt(fromMs(1200)); }, 1, true},
        {"split past the end", [](auto& c) { c.splitAt(fromMs(99000)); }, 1, true},
        {"split", [](auto& c) { c.splitAt(fromMs(500)); }, 1, false},
        {"ripple trim under 100 ms", [](auto& c) { c.trimSegment(0, 0, fromMs(99), true); }, 0, true},
        {"keep-place trim of a gap", [](auto& c) { c.trimSegment(1, 0, fromMs(300), false); }, 0, true},
        {"trim", [](auto& c) { c.trimSegment(0, 0, fromMs(800), true); }, 0, false},
        {"toggle a gap", [](auto& c) { c.toggleSegment(1); }, 0, true},
        {"toggle outside", [](auto& c) { c.toggleSegment(9); }, 0, true},
        {"toggle", [](auto& c) { c.toggleSegment(0); }, 1, false},
        {"remove leaving gap outside", [](auto& c) { c.removeSegmentLeavingGap(9); }, 1, true},
        {"crop outside", [](auto& c) { c.setClipCrop(9, ClipCrop{0.1, 0, 0, 0}); }, 0, true},
        {"crop without history", [](auto& c) { c.setClipCrop(0, ClipCrop{0.1, 0, 0, 0}, false); }, 0, false},
        {"volume outside", [](auto& c) { c.setClipVolume(-1, 1); }, 0, true},
        {"speed outside", [](auto& c) { c.setSpeed(4, 2); }, 0, true},
        {"extra outside", [](auto& c) { c.setSegmentExtra(4, "fadeIn", 100); }, 0, true},
        {"audio to all outside", [](auto& c) { c.copyClipAudioToAll(4); }, 0, true},
        {"grade outside", [](auto& c) { c.setClipGrade(4, std::nullopt, true); }, 0, true},
        {"grade to all", [](auto& c) { c.applyGradeToClips(std::nullopt); }, 1, false},
        {"move to itself", [](auto& c) { c.moveSegment(2, 2); }, 0, true},
        {"move a gap to a time", [](auto& c) { c.moveSegmentTo(1, fromMs(100)); }, 0, true},
        {"move outside to a time", [](auto& c) { c.moveSegmentTo(7, fromMs(100)); }, 0, true},
        {"duplicate outside", [](auto& c) { c.duplicateSegment(7); }, 0, true},
        {"remove outside", [](auto& c) { c.removeSegment(7); }, 1, true},
        {"transition", [](auto& c) { c.setTransition(0, ClipTransition{"fade", 400}); }, 1, false},
        {"transition without history", [](auto& c) { c.setTransition(0, ClipTransition{"fade", 400}, false); }, 0, false},
        {"transition on all", [](auto& c) { c.setTransitionAll(ClipTransition{"fade", 400}); }, 1, false},
        {"clip length", [](auto& c) { c.setClipLength(0, fromMs(500)); }, 0, false},
    };
    for (const auto& k : cases) {
        // Opening the track again gives each row an empty history and the same four segments, so
        // the order of the rows does not matter.
        openTrack();
        const Timeline before = track();
        k.op(*ctl);
        EXPECT_EQ(undos(), k.steps) << k.name;
        EXPECT_EQ(track().isSameAs(before), k.sameTrack) << k.name;
    }
    // Closing gaps on a track without any records nothing.
    open({.segments = {clip("v", 0, 1000)}});
    ctl->closeGaps();
    EXPECT_EQ(undos(), 0u);
}

TEST_F(TrackOps, SplitDropsTheTransitionOfTheLeftHalf) {
    openTrack();
    // Clip w starts at 1500 ms in the output, so this cuts it 700 ms in. Its halves land at
    // indexes 2 and 3, and the transition goes with the right half, which now borders the
    // following clip.
    ctl->splitAt(fromMs(1500 + 700));
    ASSERT_EQ(track().size(), 5u);
    EXPECT_FALSE(track()[2]->transition());
    EXPECT_TRUE(track()[3]->transition());
}

TEST_F(TrackOps, KeepPlaceTrimFollowsTheSelectedClip) {
    openTrack();
    ctl->select(0);
    // Moving the start from 0 to 300 ms puts a 300 ms gap at index 0, pushing the clip to index 1.
    // The selection has to move with it, or it would point at the gap.
    ctl->trimSegment(0, fromMs(300), fromMs(1000), false);
    // A gap of the removed output time opens before the clip, which stays selected.
    ASSERT_EQ(track().size(), 5u);
    EXPECT_TRUE(track()[0]->isGap());
    EXPECT_EQ(track()[0]->outLength(), fromMs(300));
    EXPECT_EQ(st().selectedSegment(), 1);
    EXPECT_EQ(undos(), 0u);
    // The model limited the start (no gap before to use up): selection index stays.
    openTrack();
    ctl->select(2);
    // Only the end moves, from 2000 to 1500 ms. Nothing is inserted ahead of the clip, so its
    // index is still 2.
    ctl->trimSegment(2, fromMs(0), fromMs(1500), false);
    EXPECT_EQ(st().selectedSegment(), 2);
    openTrack();
    ctl->select(0);
    ctl->trimSegment(0, 0, fromMs(900), true);
    EXPECT_EQ(st().selectedSegment(), 0);
}

TEST_F(TrackOps, ToggleRemoveCloseAndSelection) {
    openTrack();
    ctl->selectCaption(std::nullopt);
    // Toggling also selects the segment, and a disabled segment stays in the track at its index.
    ctl->toggleSegment(2);
    EXPECT_FALSE(track()[2]->enabled());
    EXPECT_EQ(st().selectedSegment(), 2);
    // Index 9 does not exist, so no segment is removed, but the selection is cleared all the same.
    ctl->removeSegmentLeavingGap(9);
    EXPECT_FALSE(st().selectedSegment());

    // A clip between two gaps leaves one gap as long as all three.
    open({.segments = {clip("v", 0, 1000), gapOf(200), clip("v", 0, 1000), gapOf(300), clip("v", 0, 1000)}});
    // The neighbouring gaps are merged with the space of the clip: 200 + 1000 + 300 = 1500 ms.
    // Five segments become three, which makes the last clip index 2 for the next call.
    ctl->removeSegmentLeavingGap(2);
    ASSERT_EQ(track().size(), 3u);
    EXPECT_EQ(track()[1]->outLength(), fromMs(1500));
    // The 1500 ms gap in front of the removed clip goes as well, leaving just the first clip.
    ctl->removeSegmentLeavingGap(2);  // the last clip: no trailing gap
    EXPECT_EQ(track().size(), 1u);

    openTrack();
    ctl->select(3);
    // Removing the gap at index 1 moves the later clips down, so the old index 3 would no longer
    // fit; the selection is cleared instead.
    ctl->closeGaps();
    EXPECT_FALSE(track().hasGaps());
    EXPECT_FALSE(st().selectedSegment());
}

TEST_F(TrackOps, PerClipValues) {
    openTrack();
    // Volume is held between 0 and 2, so 3 becomes 2 and -1 becomes 0.
    ctl->setClipVolume(0, 3);
    EXPECT_EQ(track()[0]->volume(), 2);
    ctl->setClipVolume(0, -1);
    EXPECT_EQ(track()[0]->volume(), 0);
    ctl->setClipCrop(0, ClipCrop{0.2, 0, 0, 0});
    EXPECT_TRUE(track()[0]->extra().contains("crop"));
    // A crop that cuts nothing removes the key instead of storing zeros, and a null value does the
    // same for setSegmentExtra below.
    ctl->setClipCrop(0, ClipCrop{});
    EXPECT_FALSE(track()[0]->extra().contains("crop"));
    ctl->setSegmentExtra(0, "ratioLock", true);
    ctl->setSegmentExtra(0, "ratioLock", nullptr);
    EXPECT_FALSE(track()[0]->extra().contains("ratioLock"));
    ctl->setSpeed(3, 2);
    EXPECT_EQ(track()[3]->speed(), 2);
    EXPECT_EQ(st().selectedSegment(), 3);
    // Two volume, two crop, two extra and one speed change: a call that removes a key is a step
    // like the others.
    EXPECT_EQ(undos(), 7u);
}

TEST_F(TrackOps, AudioTreatmentAndGradesReachEveryClip) {
    open({.segments = {clip("v", 0, 1000, {{"afx", Json::array({{{"k", "eq"}}})}, {"fadeIn", 200}}),
                       clip("v", 1000, 2000, {{"fadeOut", 500}, {"afxBypass", true}}), gapOf(300),
                       Segment::make({.src = "v", .start = 0, .end = fromMs(500), .enabled = false})}});
    SegmentPtr gap = track()[2];
    // The copy replaces the audio treatment and does not merge it. Keys that the first clip lacks,
    // fadeOut and afxBypass, disappear from the second one. The disabled clip at index 3 is
    // included.
    ctl->copyClipAudioToAll(0);
    for (std::size_t i : {1u, 3u}) {
        const Json& x = track()[i]->extra();
        EXPECT_EQ(x["afx"], track()[0]->extra()["afx"]) << i;
        EXPECT_EQ(x["fadeIn"], 200) << i;
        EXPECT_FALSE(x.contains("fadeOut")) << i;
        EXPECT_FALSE(x.contains("afxBypass")) << i;
    }
    // Compares the pointers, so the gap must be the same segment object and not a rebuilt one.
    EXPECT_EQ(track()[2], gap);

    ctl->setSegmentExtra(0, "grade", {{"exposure", 0.5}});
    ctl->setSegmentExtra(3, "grade", {{"exposure", 0.5}});
    // A default grade changes nothing, so it is stored as no key at all. Both the enabled clip at
    // 0 and the disabled one at 3 lose theirs.
    ctl->applyGradeToClips(ColorGrade{});
    for (const auto& s : track().segments()) EXPECT_FALSE(s->extra().contains("grade"));
}

TEST_F(TrackOps, GapSourceIsMadeOnceAndLandsOnTheCurrentProject) {
    open({.segments = {clip("v", 0, 1000)}, .sources = {source("v", 5000)}});
    // Completed by hand, so the test can edit the project between the request and its result.
    tk::Completer<MediaSourcePtr> made;
    int calls = 0;
    auto factory = [&] {
        ++calls;
        return made.future();
    };
    auto done = ctl->ensureGapSource(factory);
    ctl->setSpeed(0, 2);  // an edit while the clip is being made
    // The factory adds the source itself; the controller only names it.
    ctl->updateProject([](const ProjectPtr& p) {
        MediaSourceList s = p->sources();
        s.push_back(source("black", 300000));
        return p->copyWith({.sources = s});
    });
    made.complete(source("black", 300000));
    // The rest of ensureGapSource runs from the microtask queue, so the result and gapSrc can be
    // read only after this flush.
    clock.flushMicrotasks();
    EXPECT_TRUE(done.result());
    EXPECT_EQ(proj()->extra().value("gapSrc", ""), "black");
    // The speed set during the wait survives, which shows that the name was written to the project
    // as it stood on completion. Writing back a copy from the time of the call would undo this
    // edit and lose the new source.
    EXPECT_EQ(track()[0]->speed(), 2);
    EXPECT_EQ(undos(), 2u);  // naming the gap source records nothing
    ctl->ensureGapSource(factory);
    // gapSrc now names a source the project still has, so the second request did not run the
    // factory.
    EXPECT_EQ(calls, 1);

    // A gapSrc naming a removed source gets a new clip.
    ctl->updateProject([](const ProjectPtr& p) { return p->copyWith({.sources = MediaSourceList{}}); });
    tk::Completer<MediaSourcePtr> again;
    ctl->ensureGapSource([&] { return again.future(); });
    // A failed factory must leave the project alone: gapSrc still holds the old name, although
    // that source is gone.
    again.completeError(std::make_exception_ptr(std::runtime_error("engine gone")));
    clock.flushMicrotasks();
    EXPECT_EQ(proj()->extra().value("gapSrc", ""), "black");
}

class SegmentMoves : public TrackOps {};

TEST_F(SegmentMoves, MoveByIndexAndTime) {
    open({.segments = {clip("a", 0, 1000), clip("b", 0, 1000), clip("c", 0, 1000)}});
    // A target index past the end means the last position, so a lands at 2 and is selected there.
    ctl->moveSegment(0, 99);
    EXPECT_EQ(track()[2]->src(), "a");
    EXPECT_EQ(st().selectedSegment(), 2);

    // Moving a clip later leaves a gap of its length and selects the moved node itself,
    // not another segment holding equal values.
    open({.segments = {clip("a", 0, 1000), clip("a", 0, 1000), clip("b", 0, 1000)}});
    // The first two clips hold equal values, so only the pointer can tell which of them was moved.
    SegmentPtr moved = track()[0];
    ctl->moveSegmentTo(0, fromMs(5000));
    ASSERT_TRUE(st().selectedSegment());
    EXPECT_EQ(track()[std::size_t(*st().selectedSegment())], moved);
    EXPECT_TRUE(track()[0]->isGap());
    EXPECT_EQ(track()[0]->outLength(), fromMs(1000));
    EXPECT_EQ(undos(), 1u);
}

TEST_F(SegmentMoves, DuplicateAndTransitions) {
    openTrack();
    // The duplicate makes five segments. The transition is found only on index 2, and the selected
    // index is 3, directly after it.
    ctl->duplicateSegment(2);
    ASSERT_EQ(track().size(), 5u);
    EXPECT_TRUE(track()[2]->transition());
    EXPECT_FALSE(track()[3]->transition());
    EXPECT_EQ(st().selectedSegment(), 3);
    ctl->setTransition(2, std::nullopt);
    EXPECT_FALSE(track()[2]->transition());
    ctl->removeSegment(3);
    EXPECT_FALSE(st().selectedSegment());

    // Disabled segments get none; the last enabled one gets none.
    open({.segments = {clip("a", 0, 1000), Segment::make({.src = "b", .end = fromMs(500), .enabled = false}),
                       clip("c", 0, 1000), clip("d", 0, 1000)}});
    // A transition leads to the next enabled clip, so a gets one although its direct neighbour is
    // disabled, and d has no clip to lead to.
    ctl->setTransitionAll({"wipe", 500});
    EXPECT_TRUE(track()[0]->transition());
    EXPECT_FALSE(track()[1]->transition());
    EXPECT_TRUE(track()[2]->transition());
    EXPECT_FALSE(track()[3]->transition());
    open({.segments = {clip("a", 0, 1000)}});
    ctl->setTransitionAll({"wipe", 500});
    EXPECT_FALSE(track()[0]->transition());
    // A lone clip gets no transition, yet the call is still recorded as a step.
    EXPECT_EQ(undos(), 1u);
}

TEST_F(SegmentMoves, ClipLengthInSourceTime) {
    // The values are in milliseconds despite the Micros type; fromMs converts them where they are
    // used.
    struct Case {
        Micros startMs;
        double speed;
        Micros lengthMs;
        Micros sourceMs;  // the source's duration
        Micros endMs;     // expected segment end
    };
    // The end is start + length * speed, so 1000 ms at double speed uses 2000 ms of source. At
    // least 200 ms is kept, then the source's end limits the result: from 9900 the minimum would
    // reach 10100, which is cut to 10000.
    for (const Case& k : {
             Case{0, 1, 100, 10000, 200},      // the minimum
             Case{0, 2, 1000, 10000, 2000},
             Case{0, 0.5, 1000, 10000, 500},
             Case{1000, 1, 20000, 10000, 10000},  // stops at the source's end
             Case{9900, 1, 50, 10000, 10000},     // under 200 ms left: never past the end
         }) {
        // The segment starts out 100 ms long, so in all rows but the last the expected end differs
        // from the initial one.
        open({.segments = {Segment::make({.src = "v", .start = fromMs(k.startMs), .end = fromMs(k.startMs + 100),
                                          .speed = k.speed})},
              .sources = {source("v", k.sourceMs)}});
        ctl->setClipLength(0, fromMs(k.lengthMs));
        EXPECT_EQ(track()[0]->end(), fromMs(k.endMs)) << k.startMs << " " << k.speed << " " << k.lengthMs;
    }
    // A gap can be shortened but not lengthened.
    open({.segments = {clip("v", 0, 1000), gapOf(800), clip("v", 0, 1000)}});
    // The request for 2000 ms leaves the gap at 800, its full length, while the one for 300 below
    // is taken as given.
    ctl->setClipLength(1, fromMs(2000));
    EXPECT_EQ(track()[1]->outLength(), fromMs(800));
    ctl->setClipLength(1, fromMs(300));
    EXPECT_EQ(track()[1]->outLength(), fromMs(300));
}

}  // namespace
}  // namespace tessaro::test
