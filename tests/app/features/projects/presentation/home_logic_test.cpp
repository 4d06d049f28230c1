/*
 * Checks the logic behind the home screen and the package dialogs without opening a window. It
 * covers what a drop means, what a card says and where it leads, how the grid turns a width into
 * tiles and keys, and how a thumbnail drifts. The remaining tests deal with text: byte sizes, the
 * metadata form and the save path. Expected values are worked out by hand, so a changed constant
 * in the layout or the motion shows up here as a wrong number.
 */
#include "features/projects/application/home_logic.h"
#include "features/projects/application/package_flow.h"
#include "l10n/l10n.h"

#include <gtest/gtest.h>

using namespace tessaro;

namespace {

using Paths = std::vector<std::string>;

TEST(HomeDrop, APackageWinsElseVideosInDropOrder) {
    // The first package in drop order is taken, its extension matched in any case, and the video
    // dropped before it is ignored.
    DropOutcome d = sortDrop({"/x/a.mp4", "/x/b.TESSARO", "/x/c.tessaro"});
    EXPECT_EQ(d.package, "/x/b.TESSARO");
    EXPECT_TRUE(d.videos.empty());

    d = sortDrop({"/x/clip.MOV", "/x/notes.txt", "/x/c.webm", "/x/d.hevc", "/x/e.m4v"});
    EXPECT_FALSE(d.package);
    EXPECT_EQ(d.videos, (Paths{"/x/clip.MOV", "/x/c.webm", "/x/d.hevc", "/x/e.m4v"}));

    // The extension is taken from the last path component, so a folder called my.mp4 does not make
    // its content a video.
    for (const Paths& nothing : {Paths{"/x/notes.txt"}, Paths{"/x/movie"}, Paths{"/x/my.mp4/movie"}, Paths{}})
        EXPECT_TRUE(sortDrop(nothing).empty()) << (nothing.empty() ? "" : nothing[0]);
}

TEST(HomeCards, NamesClipsAndRoutes) {
    const L10n& en = L10n::of();
    EXPECT_EQ(en.projectClips(0), "no clips");
    EXPECT_EQ(en.projectClips(1), "1 clip");
    EXPECT_EQ(en.projectClips(3), "3 clips");
    // Imported and processing projects open on the process page, ready ones in the editor.
    auto p = Project::make({.id = "prj_aaaaaaaaaaaaaa", .name = "", .stage = ProjectStage::imported});
    EXPECT_EQ(projectCardName(*p, en), "Untitled");
    EXPECT_EQ(projectRouteOf(*p), "/process/prj_aaaaaaaaaaaaaa");
    EXPECT_EQ(projectRouteOf(*p->copyWith({.stage = ProjectStage::processing})), "/process/prj_aaaaaaaaaaaaaa");
    EXPECT_EQ(projectRouteOf(*p->copyWith({.name = "Trip", .stage = ProjectStage::ready})), "/editor/prj_aaaaaaaaaaaaaa");
}

// The black clip the editor adds behind gaps is the program's own: a card of two clips says two.
TEST(HomeCards, ClipCountLeavesOutTheEditorsHiddenSources) {
    const L10n& en = L10n::of();
    auto source = [](std::string id, Json extra) {
        return std::make_shared<const MediaSource>(MediaSource{.id = std::move(id), .path = "/m/" + id, .extra = std::move(extra)});
    };
    auto p = Project::make({.id = "prj_aaaaaaaaaaaaaa",
                            .sources = {source("a", Json::object()), source("b", Json::object()),
                                        source("gap", {{"color", "#000000"}, {"hidden", true}}),
                                        source("red", {{"color", "#FF0000"}})}});
    // Four sources less the hidden one. The red clip has a colour too but still counts: the hidden
    // flag decides, not the colour.
    EXPECT_EQ(projectCardClips(*p, en), "3 clips");
    EXPECT_EQ(projectCardClips(*p->copyWith({.sources = MediaSourceList{p->sources()[2]}}), en), "no clips");
}

TEST(HomeGrid, TilesKeysAndPositions) {
    // 1000 wide: ceil(1000 / 246) = 5 columns of (1000 - 64) / 5.
    HomeGridGeometry g = HomeGridGeometry::forWidth(1000, false);
    // Five columns have four gaps of 16 between them, which is the 64 taken off the width.
    EXPECT_EQ(g.columns, 5);
    EXPECT_DOUBLE_EQ(g.tileW, 187.2);
    EXPECT_DOUBLE_EQ(g.tileH, 187.2 / 0.62);
    // Index 6 in five columns is the second tile of the second row, one tile and one gap from each
    // edge.
    EXPECT_DOUBLE_EQ(g.tileRect(6).x(), 187.2 + 16);
    EXPECT_DOUBLE_EQ(g.tileRect(6).y(), g.tileH + 16);
    // A single column would be 380 wide, so the limit of 200 forces at least two.
    EXPECT_LE(HomeGridGeometry::forWidth(380, true).tileW, 200);
    // A width too small for one full tile must still give a column, never zero.
    EXPECT_EQ(HomeGridGeometry::forWidth(100, true).columns, 1);
    // Both ends of the range are inclusive indices.
    EXPECT_EQ(g.visibleRange(0, g.tileH, 12), (std::pair<int, int>{0, 4}));
    // The second row starts at tileH + 16, so this strip lies inside it. The row would hold 5 to
    // 9, but with 7 items the range stops at 6.
    EXPECT_EQ(g.visibleRange(g.tileH + 20, g.tileH + 30, 7), (std::pair<int, int>{5, 6}));

    const Paths jobs{"j1", "j2"}, ids{"prj_a", "prj_b"};
    // Jobs come before projects and carry a prefix, so prj_b sits at 2 jobs + 1 = 3. An unknown
    // key has no position.
    EXPECT_EQ(homeGridKeys(jobs, ids), (Paths{"gen-j1", "gen-j2", "prj_a", "prj_b"}));
    EXPECT_EQ(homeGridPosition("gen-j2", jobs, ids), 1);
    EXPECT_EQ(homeGridPosition("prj_b", jobs, ids), 3);
    EXPECT_EQ(homeGridPosition("gen-j9", jobs, ids), std::nullopt);
    EXPECT_EQ(homeGridPosition("other", jobs, ids), std::nullopt);
}

TEST(HomeThumb, MotionStartsOutOfStepAndPingPongs) {
    EXPECT_NEAR(SlowMoThumb::startPhase(3), 0.11, 1e-12);
    EXPECT_NEAR(SlowMoThumb::valueAt(0.11, 0), 0.11, 1e-12);
    // One sweep takes 18000, so 9000 adds a half: 0.5 + 0.5 = 1, the turning point.
    EXPECT_NEAR(SlowMoThumb::valueAt(0.5, 9000), 1.0, 1e-12);
    // 0.5 + 1 = 1.5 lies past the end and is mirrored to 2 - 1.5 = 0.5.
    EXPECT_NEAR(SlowMoThumb::valueAt(0.5, 18000), 0.5, 1e-12);  // on its way back
    EXPECT_NEAR(SlowMoThumb::valueAt(0, 36000), 0.0, 1e-12);
    EXPECT_NEAR(SlowMoThumb::ease(0.5), 0.5, 1e-12);
    // At t = 0 the picture grows by 1.06 about (-0.6, 0.2) of the box.
    const QRectF box(0, 0, 100, 100);
    const QRectF r = SlowMoThumb::pictureRect({100, 100}, box, 0);
    EXPECT_NEAR(r.width(), 106, 1e-9);
    // The fixed point is counted from the centre in half sizes: 50 - 30 = 20 across and 50 + 10 =
    // 60 down. Growing about it puts the corner at (-1.2, -3.6).
    const double ox = 50 - 0.6 * 50, oy = 50 + 0.2 * 50;
    EXPECT_NEAR(r.x(), ox - ox * 1.06, 1e-9);
    EXPECT_NEAR(r.y(), oy - oy * 1.06, 1e-9);
    // The grown picture must cover the box, or bare edges would show.
    EXPECT_TRUE(r.contains(box));
}

// A repaint is due when what is seen moved a pixel, not when the picture's edges, outside the
// box, did.
TEST(HomeThumb, ShownShiftIsWhatMovesInsideTheBox) {
    const QRectF box(100, 50, 200, 100);
    struct Row { QRectF from, to; double want; };
    // In the third row the box's left edge, x = 100, lies a quarter into the picture. That spot
    // moves to -4 + 0.25 * 404 = 97, a shift of 3, although the picture's own edge moved 4.
    const Row rows[] = {
        {{50, 0, 300, 200}, {53, -1, 300, 200}, 3},                // panned: all of it by the pan
        {{0, -50, 400, 200}, {-2, -51, 404, 202}, 1},              // grown 1 % about the box's centre
        {{0, 0, 400, 200}, {-4, 0, 404, 200}, 3},                  // grown leftwards: the box's left edge
        {{0, 0, 400, 200}, {0, 0, 400, 200}, 0},
    };
    for (const Row& r : rows) EXPECT_NEAR(SlowMoThumb::shownShift(r.from, r.to, box), r.want, 1e-9) << r.to.x();
    // An empty earlier rectangle gives infinity, which passes whatever threshold it is compared
    // with.
    EXPECT_TRUE(std::isinf(SlowMoThumb::shownShift({}, {0, 0, 400, 200}, box))) << "never drawn: due";
}

TEST(PackageTexts, FormatBytes) {
    struct Row { std::int64_t bytes; const char* tag; const char* want; };
    // Units step at 1000 but divide by 1024: 1000 / 1024 = 0.98 shows as 1.0 KB, and 250,000,000 /
    // 1024 / 1024 gives 238 MB. TB is the last unit, so large values stay in it. The language sets
    // the decimal sign and, in French, the unit letters.
    const Row rows[] = {
        {0, "en", "0 B"},          {512, "en", "512 B"},          {999, "en", "999 B"},
        {1000, "en", "1.0 KB"},    {1536, "en", "1.5 KB"},        {1536, "fr", "1,5 Ko"},
        {1023, "fr", "1,0 Ko"},    {250'000'000, "en", "238 MB"}, {1536, "nl-NL", "1,5 KB"},
        {1536, "en-US", "1.5 KB"}, {std::int64_t(2e15), "en", "1819 TB"},
    };
    for (const auto& r : rows) EXPECT_EQ(formatBytes(r.bytes, r.tag), r.want) << r.bytes << " " << r.tag;
}

TEST(MetaFormTexts, ValueTrimsSplitsTagsAndKeepsDates) {
    ProjectMeta base;
    base.title = "Old";
    base.date = tk::DateTime::local(2024, 5, 1);
    base.tags = {"x", "y"};
    MetaFormTexts t = MetaFormTexts::of(base);
    EXPECT_EQ(t.date, "2024-05-01");
    EXPECT_EQ(t.tags, "x, y");

    t.title = "  Trip ";
    // Splitting at the commas leaves blank pieces, which are dropped after trimming; a, b and c
    // remain.
    t.tags = " a, ,b ,, c";
    t.version = "  ";
    // A date that can't be read, or an empty one, keeps the date of the base instead of clearing
    // it.
    t.date = "not a date";
    ProjectMeta v = t.value(base);
    EXPECT_EQ(v.title, "Trip");
    EXPECT_EQ(v.tags, (Paths{"a", "b", "c"}));
    EXPECT_EQ(v.version, "1.0");
    EXPECT_EQ(isoDate(v.date), "2024-05-01");
    t.date = "";
    EXPECT_EQ(isoDate(t.value(base).date), "2024-05-01");
    t.date = "2025-12-31";
    EXPECT_EQ(isoDate(t.value(base).date), "2025-12-31");
    EXPECT_EQ(isoDate(std::nullopt), "");
    // The year is padded to four digits.
    EXPECT_EQ(isoDate(tk::DateTime::local(987, 3, 4)), "0987-03-04");
}

TEST(PackageFiles, SavePathGetsTheExtension) {
    EXPECT_EQ(packageSavePath("/x/film"), "/x/film.tessaro");
    // An extension already there in any case is kept, not doubled.
    EXPECT_EQ(packageSavePath("/x/film.TESSARO"), "/x/film.TESSARO");
}

}  // namespace
