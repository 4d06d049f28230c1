/*
 * Checks where an item dragged from the library may land on the free timeline, and what is shown
 * while it hovers. A drag and a pointer position are resolved against a scene into one target,
 * which then drives the label key, the hover ticks and the overlay pieces. The dragged item
 * decides the search: transitions look for a cut, plain effects for a clip, texts and sounds for a
 * lane, a place for a new lane or the main row. A refusal is a target with valid off.
 */
#include "features/editor/application/timeline_library_drop.h"

#include "features/effects/domain/effect_catalog.h"

#include <gtest/gtest.h>

namespace timeline_library_drop_test {

using namespace tessaro;

namespace {

SegmentPtr seg(std::int64_t ms, bool enabled = true) {
    return Segment::make({.src = "a", .start = 0, .end = fromMs(ms), .enabled = enabled});
}

TrackSpecPtr laneOf(std::string id, std::string kind, bool locked = false) {
    return std::make_shared<const TrackSpec>(TrackSpec{.id = std::move(id), .kind = std::move(kind), .locked = locked});
}

// A free-layout view at 60 px/s over a main track, lanes and layers.
struct Scene {
    Timeline timeline;
    LayerList layers;
    TrackLayout tracks;
    TimelineViewport vp;
    Micros position = 0;
    bool snap = false;

    Scene(std::vector<SegmentPtr> segs, TrackSpecList lanes = {}, double zoom = 60)
        : timeline(std::move(segs)), tracks(TrackLayout::of(lanes, {})) {
        vp.zoom = zoom;
        vp.viewW = 1600;
        vp.built = true;
        std::map<int, int> rows;
        // One row for each lane under its list index, so topOf(0) belongs to the first lane
        // passed.
        for (std::size_t i = 0; i < lanes.size(); ++i) rows[int(i)] = 1;
        vp.geo = TimelineGeo::build(true, false, rows, tracks, false, 20);
    }
    // Reads the fields at the time of the call, so a test sets snap and position before asking for
    // a scene.
    TimelineDropScene scene() const { return {timeline, tracks, vp, layers, position, snap}; }
    LibraryDropTarget at(const LibraryDrag& drag, double x, double y) const {
        return TimelineLibraryDrop(scene()).resolveLibrary(drag, {x, y});
    }
    double mainY() const { return vp.geo.mainTop + vp.geo.mainH / 2; }
    double viewX(double contentX) const { return vp.geo.headerW + contentX; }
};

LibraryDrag transition(std::int64_t ms) { return TransitionDrag{.id = "fade", .ms = ms, .label = "Fade"}; }
LibraryDrag text() { return TextDrag{.label = "Title"}; }
LibraryDrag sound(std::int64_t ms) { return SoundDrag{.title = "Boom", .type = "sfx", .durationMs = ms}; }
LibraryDrag effect(bool onCut = false) {
    return EffectDrag{.def = std::make_shared<const EffectDef>(
                          EffectDef{.id = "blur", .category = EffectCategory::look, .icon = "blur_on", .defaultMs = 2000,
                                    .onCut = onCut}),
                      .label = "Blur", .defaultMs = 2000};
}

}  // namespace

TEST(TimelineLibraryDropTest, TransitionsLandOnTheNearestCut) {
    Scene s({seg(4000), seg(4000), seg(4000)});
    const double cut0 = s.viewX(240), cut1 = s.viewX(480);
    // The cuts are at 240 and 480 px. A transition reaches a cut from up to 56 px away, so 57
    // finds none.
    const auto refused = s.at(transition(600), cut0 + 57, s.mainY());
    EXPECT_FALSE(refused.valid);
    EXPECT_EQ(libraryDropLabelKey(transition(600), refused), "dropNeedJunction");

    const auto landed = s.at(transition(600), cut0 + 56, s.mainY());
    ASSERT_TRUE(landed.valid);
    EXPECT_EQ(landed.cut, 0);
    // The transition is centred on the cut at 4000 ms and starts 600 / 2 = 300 ms before it.
    EXPECT_EQ(landed.at, fromMs(3700));
    EXPECT_EQ(landed.len, 600);
    EXPECT_EQ(landed.kind, "effect");
    EXPECT_EQ(libraryDropLabelKey(transition(600), landed), "dropTransition");

    // Clips of 1 s put the cuts at 60 and 120 px, and 90 is 30 px from both.
    Scene near({seg(1000), seg(1000), seg(1000)});
    EXPECT_EQ(near.at(transition(600), near.viewX(90), near.mainY()).cut, 0) << "a tie goes to the earlier cut";
    EXPECT_FALSE(s.at(transition(600), cut1, s.mainY() + 40).valid) << "only the main row";
    // A transition-like effect keeps its own length.
    EXPECT_EQ(s.at(effect(true), cut1, s.mainY()).len, 2000);
    EXPECT_EQ(s.at(effect(true), cut1, s.mainY()).cut, 1);
}

TEST(TimelineLibraryDropTest, TransitionLengthCapAndJunctions) {
    Scene s({seg(300), seg(2000), seg(5000), seg(5000)});
    // 18 px is the cut at 300 ms. Half of a transition lies on each side, so its length is held to
    // twice the shorter neighbour, 2 * 300 = 600, and it starts at 0.
    const auto t = s.at(transition(1000), s.viewX(18), s.mainY());
    ASSERT_TRUE(t.valid);
    EXPECT_EQ(t.len, 600);
    EXPECT_EQ(t.at, 0);
    const TimelineLibraryDrop drop(s.scene());
    // Two clips of 5 s would allow 10000, but 4000 is the upper limit. The last clip, with no
    // neighbour after it, gets that limit too.
    EXPECT_EQ(drop.maxTransitionMs(2), 4000);
    EXPECT_EQ(drop.maxTransitionMs(3), 4000);

    Scene gaps({seg(2000), Segment::gap(fromMs(1000)), seg(2000), seg(2000, false), seg(2000)});
    const auto js = TimelineLibraryDrop(gaps.scene()).junctions(0);
    ASSERT_EQ(js.size(), 0u) << "cuts beside a gap or a disabled clip take no transition";
}

TEST(TimelineLibraryDropTest, LanesNewLanesAndPlacing) {
    Scene s({seg(10000)}, {laneOf("v", "visual"), laneOf("lockedText", "visual", true), laneOf("au", "audio")});
    const auto& g = s.vp.geo;
    const double vTop = *g.topOf(0), lockedTop = *g.topOf(1), auTop = *g.topOf(2);
    const double x = s.viewX(120);  // 2 s

    const auto onLane = s.at(text(), x, vTop + 10);
    EXPECT_TRUE(onLane.valid);
    EXPECT_EQ(onLane.track, "v");
    EXPECT_EQ(onLane.at, fromMs(2000));
    EXPECT_EQ(onLane.kind, "visual");

    // A lane that is locked or of the wrong kind refuses the drop; no new lane is offered in its
    // place.
    for (const double y : {lockedTop + 10, auTop + 10}) {
        const auto no = s.at(text(), x, y);
        EXPECT_FALSE(no.valid) << y;
        EXPECT_EQ(libraryDropLabelKey(text(), no), "dropNeedTextTrack");
    }
    // The top edge of a lane asks for a new lane: 3 px into au inserts before it, while 10 px in
    // means au itself.
    EXPECT_EQ(s.at(text(), x, auTop + 3).newTrackAt, 2) << "a text above the audio lanes";
    // The pointer is above a visual lane, where a sound cannot go, so the index moves to where the
    // audio lanes begin.
    EXPECT_EQ(s.at(sound(2000), x, vTop - 2).newTrackAt, 2) << "a sound at the first audio lane";
    EXPECT_EQ(s.at(sound(2000), x, auTop + 10).track, "au");
    const auto below = s.at(sound(2000), x, auTop + 200);
    EXPECT_EQ(below.newTrackAt, -1);
    EXPECT_EQ(libraryDropLabelKey(sound(2000), below), "dropNewTrack:audio");

    // 599 px is about 9983 ms and is pulled back to 9900. The 200 ms sound is raised to 500, so
    // its end passes the end of the track.
    const auto onMain = s.at(sound(200), s.viewX(599), s.mainY());
    EXPECT_TRUE(onMain.main);
    EXPECT_EQ(onMain.len, 500);
    EXPECT_EQ(onMain.at, fromMs(9900)) << "no later than 100 ms before the end";
    EXPECT_EQ(libraryDropLabelKey(sound(200), onMain), "dropSoundDefault");

    Scene empty({});
    // With no clips there is no time to land on, so 300 px gives 0 and not 5 s.
    EXPECT_EQ(empty.at(text(), empty.viewX(300), empty.mainY()).at, 0);
    EXPECT_FALSE(s.at(text(), 100, s.mainY()).valid) << "over the header";
    EXPECT_FALSE(s.at(text(), x, 10).valid) << "over the ruler";
}

TEST(TimelineLibraryDropTest, EffectsGoOnClipsOrEffectLanes) {
    Scene s({seg(2000), Segment::gap(fromMs(1000)), seg(3000)});
    // The clips cover 0 to 120 and 180 to 360 px, and the gap between them counts as index 1. The
    // effect takes the hit clip's start and full 3000 ms, not the 2000 ms it carries.
    const auto onClip = s.at(effect(), s.viewX(200), s.mainY());
    ASSERT_TRUE(onClip.valid);
    EXPECT_EQ(onClip.clip, 2);
    EXPECT_EQ(onClip.at, fromMs(3000));
    EXPECT_EQ(onClip.len, 3000);
    const auto onGap = s.at(effect(), s.viewX(150), s.mainY());
    EXPECT_FALSE(onGap.valid);
    EXPECT_EQ(libraryDropLabelKey(effect(), onGap), "dropNeedClip");
}

TEST(TimelineLibraryDropTest, SnapsToTheNearestCandidate) {
    Scene s({seg(5000), seg(5000)}, {}, 100);
    s.snap = true;
    s.position = fromMs(3880);
    const TimelineLibraryDrop drop(s.scene());
    // End 50 ms before the cut beats the start 70 ms after the playhead.
    EXPECT_EQ(drop.snapDrop(3950, 1000), (std::pair<std::int64_t, bool>{4000, true}));
    EXPECT_EQ(drop.snapDrop(2000, 100), (std::pair<std::int64_t, bool>{2000, false}));
    // 80 ms from the playhead is 8 px at this zoom and still snaps; the end at 4060 is far from
    // the cut.
    EXPECT_EQ(drop.snapDrop(3960, 100), (std::pair<std::int64_t, bool>{3880, true}));
    s.snap = false;
    EXPECT_EQ(TimelineLibraryDrop(s.scene()).snapDrop(3950, 1000).second, false);
}

TEST(TimelineLibraryDropTest, HoverTicksAndMainDrops) {
    const LibraryDropTarget a{.valid = true, .track = "v"};
    const LibraryDropTarget b{.valid = true, .track = "w", .snapped = true};
    // A first valid target gives 1, a change to a snapped one 2. An equal target gives 0, so
    // repeated pointer moves over one place stay quiet.
    EXPECT_EQ(libraryHoverTicks(std::nullopt, a), 1);
    EXPECT_EQ(libraryHoverTicks(a, a), 0);
    EXPECT_EQ(libraryHoverTicks(a, b), 2);
    EXPECT_EQ(libraryHoverTicks(a, LibraryDropTarget::invalid()), 0);

    Scene s({seg(4000)}, {laneOf("au", "audio")});
    const TimelineLibraryDrop drop(s.scene());
    const auto& g = s.vp.geo;
    // The main row also takes a pointer up to 6 px above its top, that edge included.
    EXPECT_TRUE(drop.dropOnMain({300, g.mainTop - 6}));
    EXPECT_FALSE(drop.dropOnMain({300, g.mainTop - 7}));
    EXPECT_FALSE(drop.dropOnMain({300, *g.topOf(0) + 5}));
    // x 10 is inside the header, so the time is held at 0 instead of going negative.
    EXPECT_EQ(drop.dropTime(10), 0);
    EXPECT_EQ(drop.dropTime(s.viewX(60)), fromMs(1000));
}

TEST(TimelineLibraryDropTest, OverlayPiecesCarryTheirKeys) {
    Scene s({seg(4000), seg(4000)}, {laneOf("au", "audio")});
    auto label = [](const std::string& key) { return key == "dropNewTrack" ? std::string() : "T:" + key; };
    auto keys = [](const std::vector<LibraryOverlayPiece>& pieces) {
        std::vector<std::string> out;
        for (const auto& p : pieces) out.push_back(p.key);
        return out;
    };
    const auto cut = s.at(transition(600), s.viewX(240), s.mainY());
    const auto pieces = libraryOverlay(s.scene(), transition(600), cut, {s.viewX(240), s.mainY()}, label);
    EXPECT_EQ(keys(pieces), (std::vector<std::string>{"library-drop-junction", "library-drop-guide", "",
                                                      "library-drop-label"}));
    EXPECT_NEAR(pieces[0].rect.center().x(), s.viewX(240), 1e-9);
    // The piece without a key is the time text. It shows the cut at 4.0 s, not the transition's
    // start at 3.7 s.
    EXPECT_EQ(pieces[2].text, "00:04.0");
    EXPECT_EQ(pieces[3].text, "T:dropTransition");

    const auto lane = s.at(sound(1000), s.viewX(60), *s.vp.geo.topOf(0) + 5);
    EXPECT_EQ(keys(libraryOverlay(s.scene(), sound(1000), lane, {0, 0}, label)),
              (std::vector<std::string>{"library-drop-track", "library-drop-ghost", "library-drop-guide", "",
                                        "library-drop-label"}));
    // An invalid target leaves the label alone, with no guide or ghost.
    const auto bad = libraryOverlay(s.scene(), text(), LibraryDropTarget::invalid(), {160, 20}, label);
    ASSERT_EQ(bad.size(), 1u);
    EXPECT_EQ(bad[0].rect.left(), 148);
    EXPECT_EQ(bad[0].text, "T:dropNeedTextTrack");
}

}  // namespace timeline_library_drop_test
