// The timeline wired to a real editor controller and project store: a clip
// trim, a clip move and a lane reorder driven by mouse events each reach
// project.json as exactly one undo step; a marquee adds none.
#include "features/editor/application/editor_controller.h"
#include "features/editor/application/projects_editor_store.h"
#include "features/editor/presentation/widgets/timeline_view.h"
#include "features/projects/data/file_project_repository.h"
#include "features/projects/domain/project_id.h"

#include "core/theme/kv_scale.h"
#include "support/fixtures.h"
#include "support/task_runner.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace tessaro::test {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string and no error, so a caller sees it as a failed
// parse or comparison.
std::string readFile(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Wraps the future in a task that runTask can drive. It is taken by value so that it lives in the
// coroutine frame while the save is pending.
QCoro::Task<bool> awaitSaved(tk::Future<bool> f) { co_return co_await f; }

// Member order sets the teardown: the view goes first, since its callbacks use the controller
// through ed, then the container that owns the controller, and the temporary directory last. The
// callbacks capture this, so the object must not be moved.
struct Editing {
    QTemporaryDir tmp;
    fs::path root;
    std::string id = newProjectId();
    std::shared_ptr<FileProjectRepository> repo;
    std::unique_ptr<tk::ProviderContainer> c;
    EditorController* ed = nullptr;
    TimelineView view;

    explicit Editing(LayerList layers = {}, TrackSpecList lanes = {}) {
        qputenv("TESSARO_HOME", tmp.path().toUtf8());
        root = tmp.path().toStdString();
        const auto video = Fixtures::video({.seconds = 4});
        auto src = std::make_shared<const MediaSource>(
            MediaSource{.id = "v1", .path = video.string(), .duration = fromMs(4000), .width = 160, .height = 90});
        // Both segments come from one 4 s source: 0..3000 and 1000..3000. The timeline is
        // therefore 5 s long with its cut at 3000 ms, and the different start points tell the
        // clips apart after a move.
        const Timeline track({Segment::make({.src = "v1", .start = 0, .end = fromMs(3000)}),
                              Segment::make({.src = "v1", .start = fromMs(1000), .end = fromMs(3000)})});
        repo = std::make_shared<FileProjectRepository>(FileProjectRepository::AfterLoad{}, [this] { return root; });
        // The project has to be on disk before the providers are built, because the editor opens
        // it by its id.
        runTask(repo->save(Project::make(
            {.id = id, .name = "Trip", .sources = {src}, .timeline = track, .layers = layers, .tracks = lanes})));
        c = std::make_unique<tk::ProviderContainer>(std::vector<tk::ProviderOverride>{
            projectRepositoryProvider.overrideWithValue(repo),
            projectSyncProvider.overrideWithValue([](const ProjectPtr&) {})});
        runTask(c->notifier(projectsProvider).build());
        ed = &c->notifier(editorProvider(id));
        view.resize(KvScale::ipx(1000), KvScale::ipx(300));
        refresh();
        // Painting once lays the timeline out, so a test can read the geometry before its first
        // drag.
        view.grab();
    }

    // The callbacks as the editor page wires them (ripple off).
    void refresh() {
        TimelineView::Props p;
        const auto& pr = *ed->project();
        p.timeline = pr.timeline();
        p.layers = pr.layers();
        p.tracks = TrackLayout::of(pr.tracks(), pr.layers());
        p.compositionMs = toMs(pr.timeline().duration());
        p.selectedSegment = ed->state()->selectedSegment() ? std::optional<std::size_t>(*ed->state()->selectedSegment())
                                                          : std::nullopt;
        // A source that is missing or has no positive duration counts as unknown. The gesture then
        // has no source length to trim up to and keeps the end at the out point it had.
        p.sourceDuration = [this](const std::string& sid) -> std::optional<Micros> {
            for (const auto& s : ed->project()->sources())
                if (s->id == sid && s->duration > 0) return s->duration;
            return std::nullopt;
        };
        auto& cb = p.callbacks;
        // The gesture calls this once, before its first real change. The many trim calls that
        // follow in the same drag thus fall under one undo step.
        cb.onEditStart = [this] { ed->checkpoint(); };
        cb.onTrimSegment = [this](std::size_t i, Micros s, Micros e) { ed->trimSegment(std::int64_t(i), s, e, false); };
        // A move is sent once, on release, and without onEditStart, so its undo step has to come
        // from moveSegmentTo itself.
        cb.onMoveSegment = [this](std::size_t i, Micros at) { ed->moveSegmentTo(std::int64_t(i), at); };
        cb.onSelectSegment = [this](std::optional<std::size_t> i) {
            ed->select(i ? std::optional<std::int64_t>(std::int64_t(*i)) : std::nullopt);
        };
        cb.onSelectLayers = [this](const std::vector<std::string>& ids) { ed->selectLayers(ids); };
        cb.onMoveTrack = [this](const std::string& lane, int index) { ed->moveTrack(lane, index); };
        view.setProps(p);
    }

    // Forces the pending save to finish before reading. The raw text is returned, so two results
    // can be compared character by character.
    std::string saved() {
        EXPECT_TRUE(runTask(awaitSaved(ed->saveNow())));
        return readFile(root / "projects" / id / "project.json");
    }

    QPoint qt(QPointF logical) const { return (logical * KvScale::factor()).toPoint(); }

    // Press, move in steps of 1 px at 60 px/s, release; the view is refreshed after each step as the page does.
    void drag(QPointF from, QPointF by, Qt::KeyboardModifiers mods = {}) {
        QTest::mousePress(&view, Qt::LeftButton, mods, qt(from));
        // The longer axis sets the number of steps and the shorter one is spread over them: {-380,
        // 30} takes 380 moves. A zero distance sends no moves, just a press and a release.
        const int steps = int(std::max(std::abs(by.x()), std::abs(by.y())));
        for (int i = 1; i <= steps; ++i) {
            const QPointF at = from + by * (double(i) / steps);
            QMouseEvent move(QEvent::MouseMove, QPointF(qt(at)), QPointF(), Qt::NoButton, Qt::LeftButton, mods);
            QCoreApplication::sendEvent(&view, &move);
            // Handing the edited project back after each step matters for a trim: the gap it
            // leaves changes the timeline that the next step has to work on.
            refresh();
        }
        QTest::mouseRelease(&view, Qt::LeftButton, mods, qt(from + by));
        refresh();
    }
};

TEST(TimelineGesturesEndToEnd, ClipEndTrimIsOneUndoStepAndUndoGivesTheFileBack) {
    Editing e;
    const std::string before = e.saved();
    const auto undoBefore = e.ed->state()->undo().size();
    const double endX = 148 + 3.0 * 60;  // clip 1's end at 60 px/s
    // Near the top: the cut's badge sits in the middle of the track.
    e.drag({endX - 4, e.view.viewport().geo.mainTop + 6}, {-60, 0});
    const Json onDisk = Json::parse(e.saved());
    const auto& tl = onDisk["timeline"];
    // With ripple off the second clip stays in place and a gap of 1000 ms fills the space, which
    // makes three entries. It is an ASSERT because the lines below index into them.
    ASSERT_EQ(tl.size(), 3u) << tl.dump();
    EXPECT_EQ(tl[0]["e"], 2000);
    EXPECT_EQ(tl[1]["src"], "_gap");
    EXPECT_EQ(tl[1]["e"].get<std::int64_t>() - tl[1]["s"].get<std::int64_t>(), 1000);
    EXPECT_EQ(e.ed->state()->undo().size(), undoBefore + 1);
    e.ed->undo();
    // The whole file must match, so undo has to remove the gap as well as restore the clip's end.
    EXPECT_EQ(e.saved(), before);
}

TEST(TimelineGesturesEndToEnd, MoveAndLaneReorderAddOneStepEachMarqueeNone) {
    auto lane = [](const char* id) { return std::make_shared<const TrackSpec>(TrackSpec{.id = id}); };
    auto layer = [](const char* id, const char* track) {
        return Layer::fromJson(Json{{"id", id}, {"type", "text"}, {"s", 0}, {"e", 1000}, {"track", track}});
    };
    Editing e({layer("a", "l0"), layer("b", "l1")}, {lane("l0"), lane("l1")});
    const auto& geo = e.view.viewport().geo;
    std::size_t steps = e.ed->state()->undo().size();
    // Clip 2 (1000..3000 of the source) dragged to the very start.
    e.drag({148 + 240, geo.mainTop + 20}, {-240, 0});
    // This is the in point within the source, not a timeline position: 1000 identifies the clip
    // that used to be second.
    EXPECT_EQ(e.ed->project()->timeline()[0]->start(), fromMs(1000));
    // The increment happens inside the check, so the same counter is the baseline for the next
    // gesture.
    EXPECT_EQ(e.ed->state()->undo().size(), ++steps);
    // Lane l0 dropped below l1.
    const double l0 = *geo.topOf(0) + 5;
    // x = 20 lies in the 148 px header, where a press picks up the lane and not a bar.
    e.drag({20, l0}, {0, geo.rowH * 2 - 2});
    EXPECT_EQ(e.ed->project()->tracks().at(0)->id, "l1");
    EXPECT_EQ(e.ed->state()->undo().size(), ++steps);
    // A Shift-marquee only selects.
    e.drag({148 + 400, *e.view.viewport().geo.topOf(0) + 4}, {-380, 30}, Qt::ShiftModifier);
    EXPECT_EQ(e.ed->state()->undo().size(), steps);
    EXPECT_TRUE(e.ed->state()->selectedLayer().has_value());
}

}  // namespace
}  // namespace tessaro::test
