/*
 * Drives the controller's project-wide edits, such as work area, markers, fixed length, assets and
 * AI operations, and judges them by the value stored in the project and by the number of undo
 * steps. Opening a project starts a fresh history, so undos() counts from zero after each open.
 * Several edits are made twice in a row, because a repeat that changes nothing may or may not be
 * recorded, depending on the operation. The last test needs no controller: it checks how file
 * paths are sorted into media kinds and drop kinds.
 */
#include "editor_fixture.h"

#include "features/editor/domain/drop_plan.h"
#include "features/editor/domain/media_kind.h"
#include "model/work_area.h"

namespace tessaro::test {
namespace {

class SettingsOps : public EditorFixture {
protected:
    // A 10 s main track.
    void openTenSeconds() { open({.segments = {clip("v", 0, 10000)}, .sources = {source("v", 10000)}}); }
    // A missing key reads as null, so Json() in the expected values below means that nothing is
    // stored.
    Json extra(const char* key) const {
        auto it = proj()->settings().extra().find(key);
        return it == proj()->settings().extra().end() ? Json() : *it;
    }
};

TEST_F(SettingsOps, WorkAreaIsStoredOnlyWhenNarrowerAndChanged) {
    struct Case {
        std::int64_t in, out;
        Json wa;
    };
    // A bound equal to the track's own end is left out. 9990 to 10000 is under 100 ms, so the
    // start moves back to 9900; 5000 to 5050 has room behind it, so the end moves to 5100 instead.
    // -50 to 20000 is clamped to 0 to 10000, the whole track, and stores nothing.
    const std::vector<Case> cases{
        {0, 10000, Json()},
        {2000, 10000, Json{{"in", 2000}}},
        {9990, 10000, Json{{"in", 9900}}},
        {5000, 5050, Json{{"in", 5000}, {"out", 5100}}},
        {-50, 20000, Json()},
    };
    for (const auto& k : cases) {
        openTenSeconds();
        ctl->setWorkArea(k.in, k.out);
        EXPECT_EQ(extra("wa"), k.wa) << k.in << ".." << k.out;
        EXPECT_EQ(undos(), k.wa.is_null() ? 0u : 1u) << k.in << ".." << k.out;
        // The same area again records nothing.
        ctl->setWorkArea(k.in, k.out);
        EXPECT_EQ(undos(), k.wa.is_null() ? 0u : 1u);
    }
    openTenSeconds();
    ctl->setWorkArea(2000, 5000);
    // The new start lies past the old end of 5000, so that end is dropped and the area runs to the
    // end of the track.
    ctl->setWorkAreaIn(8000);
    EXPECT_EQ(extra("wa"), (Json{{"in", 8000}}));
    ctl->setWorkAreaIn(2000);
    // The mirror case: an end before the start of 2000 sends the start back to 0, which is stored
    // here alongside the end.
    ctl->setWorkAreaOut(1000);
    EXPECT_EQ(extra("wa"), (Json{{"in", 0}, {"out", 1000}}));
    const auto before = undos();
    ctl->clearWorkArea();
    ctl->clearWorkArea();
    // Only the first clear is a step; the second finds no area to remove.
    EXPECT_EQ(undos(), before + 1);
    ctl->setLoopWorkArea(true);
    EXPECT_EQ(extra("loopWa"), Json(true));
    // The loop flag is stored in the project but adds no undo step.
    EXPECT_EQ(undos(), before + 1);

    open();  // nothing to measure: refused
    ctl->setWorkArea(0, 50);
    EXPECT_EQ(undos(), 0u);
}

TEST_F(SettingsOps, MarkersAndFixedLength) {
    openTenSeconds();
    ctl->toggleMarker(980);
    ctl->toggleMarker(1040, 0);
    // Removes both neighbours, 980 at 20 ms and 1040 at 40 ms away, and adds nothing. Further
    // down, 1041 is 41 ms from 1000, so there the same call adds a marker, and the list comes out
    // sorted.
    ctl->toggleMarker(1000);
    EXPECT_EQ(extra("markers"), Json());
    ctl->toggleMarker(1041);
    ctl->toggleMarker(1000);
    EXPECT_EQ(extra("markers"), (Json{1000, 1041}));
    ctl->clearMarkers();
    ctl->clearMarkers();
    // Five toggles and two clears: clearing an already empty list counts as a step too, unlike
    // clearing the work area twice.
    EXPECT_EQ(undos(), 7u);

    struct Case {
        std::optional<std::int64_t> ms;
        Json dur;
    };
    // The length is held between 100 ms and 7,200,000 ms, which is two hours. An empty value
    // removes the key, and the 5000 set first gives that row something to remove.
    for (const auto& k : std::vector<Case>{{50, 100}, {10'000'000, 7'200'000}, {std::nullopt, Json()}}) {
        openTenSeconds();
        ctl->setCompositionMs(5000);
        ctl->setCompositionMs(k.ms);
        EXPECT_EQ(extra("dur"), k.dur);
    }
    // An open-ended work area stays open; an explicit out past a shorter end is dropped.
    openTenSeconds();
    // The end equals the track's end and so is not stored, which lets the area grow with the
    // longer composition.
    ctl->setWorkArea(2000, 10000);
    ctl->setCompositionMs(20000);
    EXPECT_EQ(extra("wa"), (Json{{"in", 2000}}));
    ctl->setWorkArea(2000, 9000);
    ctl->setCompositionMs(6000);
    EXPECT_EQ(extra("wa"), (Json{{"in", 2000}}));
    const auto steps = undos();
    ctl->setCompositionMs(6000);
    EXPECT_EQ(undos(), steps);
}

TEST_F(SettingsOps, AssetsSfxAndAiOps) {
    open({.layers = {imageLayer("i")}, .sources = {source("v", 1000)}});
    ctl->setAssets({}, {});
    EXPECT_EQ(undos(), 0u);
    ProjectPtr before = proj();
    // The source id that matches nothing is passed over while the other entries are applied. The
    // project changes, yet no undo step is made.
    ctl->setAssets({{"i", "as_1"}}, {{"v", "as_2"}, {"gone", "as_3"}});
    EXPECT_NE(proj(), before);
    EXPECT_EQ(layer("i")->asImage()->asset(), "as_1");
    EXPECT_EQ(proj()->source("v")->asset, "as_2");
    EXPECT_EQ(undos(), 0u);

    EXPECT_FALSE(ctl->applyAiOps(Json::array()));
    EXPECT_FALSE(ctl->applyAiOps(Json::array({Json{{"op", "update_layer"}, {"id", "nobody"}, {"patch", Json::object()}}})));
    EXPECT_EQ(undos(), 0u);
    // Clears the selection so that the check below proves the AI operation itself selected the
    // layer it changed.
    ctl->selectLayer(std::nullopt);
    EXPECT_TRUE(ctl->applyAiOps(Json::array({Json{{"op", "update_layer"}, {"id", "i"}, {"patch", Json{{"x", 0.25}}}}})));
    EXPECT_DOUBLE_EQ(layer("i")->asImage()->x(), 0.25);
    EXPECT_EQ(st().selectedLayer(), "i");
    EXPECT_EQ(undos(), 1u);
    // A malformed operation changes nothing and records nothing.
    const ProjectPtr kept = proj();
    EXPECT_ANY_THROW(ctl->applyAiOps(Json::array({Json{{"op", "update_layer"}, {"id", "i"}, {"patch", Json{{"x", "far"}}}}})));
    EXPECT_EQ(proj(), kept);
    EXPECT_EQ(undos(), 1u);

    open({.layers = {textLayer("t")}, .autoSfx = true});
    ctl->setAutoSfx(false);
    EXPECT_FALSE(proj()->settings().autoSfx());
    EXPECT_EQ(undos(), 1u);
}

TEST_F(SettingsOps, CheckpointRecordsOnlyWhenTheGestureChangesSomething) {
    open({.layers = {textLayer("a")}});
    // An edit that is undone leaves something to redo, which the empty drag below must not
    // discard.
    ctl->commit(proj()->copyWith({.name = "x"}));
    ctl->undo();
    ASSERT_TRUE(st().canRedo());
    // A drag that ends where it began: no step, redo kept.
    ctl->checkpoint();
    ctl->nudge({"a"}, 0, 0, false);
    ctl->nudge({"a"}, 0, 0, false);
    EXPECT_EQ(undos(), 0u);
    EXPECT_TRUE(st().canRedo());
    // A drag that moves: one step that restores the start.
    ProjectPtr start = proj();
    // The checkpoint becomes a step only once a nudge changes the project. Two nudges therefore
    // share one step, and a single undo returns the very project held in start.
    ctl->checkpoint();
    ctl->nudge({"a"}, 0.1, 0, false);
    ctl->nudge({"a"}, 0.1, 0, false);
    EXPECT_EQ(undos(), 1u);
    EXPECT_FALSE(st().canRedo());
    ctl->undo();
    EXPECT_EQ(proj(), start);
}

TEST(MediaKinds, ByExtension) {
    struct Case {
        const char* path;
        MediaKind kind;
        DropFileKind drop;
    };
    // Matching ignores case and looks at the last extension, so my.photo.heic is an image. A
    // project file has a media kind but cannot be dropped, while SVG and font files are known only
    // to the drop side.
    const std::vector<Case> cases{
        {"/a/Clip.MOV", MediaKind::video, DropFileKind::video},
        {"/a/movie.MKV", MediaKind::video, DropFileKind::video},
        {"/a/my.photo.heic", MediaKind::image, DropFileKind::image},
        {"/a/song.opus", MediaKind::audio, DropFileKind::audio},
        {"/a/trip.tessaro", MediaKind::project, DropFileKind::unsupported},
        {"/a/README", MediaKind::unknown, DropFileKind::unsupported},
        {"/a/archive.zip", MediaKind::unknown, DropFileKind::unsupported},
        {"/a/Logo.SVG", MediaKind::unknown, DropFileKind::svg},
        {"/a/Title.WOFF2", MediaKind::unknown, DropFileKind::font},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(mediaKindOf(k.path), k.kind) << k.path;
        EXPECT_EQ(dropKindOf(k.path), k.drop) << k.path;
    }
    EXPECT_EQ(toString(MediaKind::video), "MediaKind.video");
    // Accepted files keep their full path and their order; refused ones are reduced to the bare
    // file name.
    const auto [ok, refused] = splitDrop({"/a/x.mov", "/b/y.zip", "/c/z.ttf"});
    EXPECT_EQ(ok, (std::vector<std::string>{"/a/x.mov", "/c/z.ttf"}));
    EXPECT_EQ(refused, (std::vector<std::string>{"y.zip"}));
    EXPECT_EQ(LibraryDropTarget::invalid().toString(), "LibraryDropTarget.invalid");
    LibraryDropTarget t{.valid = true, .at = fromMs(9500), .len = 3000, .track = "trk_1", .kind = "visual"};
    EXPECT_EQ(t.toString(), "LibraryDropTarget(at: 0:00:09.500000, len: 3000, main: false, cut: null, clip: null, "
                            "track: trk_1, new: null, kind: visual, snapped: false)");
}

}  // namespace
}  // namespace tessaro::test
