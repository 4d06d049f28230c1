// The timeline wired to a real editor controller and project store: a
// transition handle drag reaches project.json as one undo step.
#include "features/editor/application/editor_controller.h"
#include "features/editor/application/projects_editor_store.h"
#include "features/editor/presentation/widgets/timeline_view.h"
#include "features/projects/data/file_project_repository.h"
#include "features/projects/domain/project_id.h"

#include "core/theme/kv_scale.h"
#include "support/page_player.h"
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

Json readProjectFile(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return Json::parse(ss.str());
}

// Turns the future into a task that runTask can drive. Taking it by value keeps it in the
// coroutine frame until the wait ends.
QCoro::Task<bool> awaitSaved(tk::Future<bool> f) { co_return co_await f; }

TEST(TimelineEndToEnd, HandleDragIsOneUndoStepOnDisk) {
    QTemporaryDir tmp;
    qputenv("TESSARO_HOME", tmp.path().toUtf8());
    const fs::path root = tmp.path().toStdString();
    // The root is captured by value, and the temporary folder is declared first so that it
    // outlives the repository writing into it.
    auto repo = std::make_shared<FileProjectRepository>(FileProjectRepository::AfterLoad{}, [root] { return root; });
    const std::string id = newProjectId();
    // Two clips of 4000 ms with a 600 ms transition on the cut after the first; 600 is the length
    // the drag starts from and undo must restore.
    const Timeline track({Segment::make({.src = "a", .start = 0, .end = fromMs(4000)})
                              ->withTransition(ClipTransition{"fade", 600}),
                          Segment::make({.src = "b", .start = 0, .end = fromMs(4000)})});
    runTask(repo->save(Project::make({.id = id, .name = "Trip", .timeline = track})));
    {
        // The real repository goes in, while the sync hook is replaced by one that does nothing,
        // so edits reach only the temporary folder.
        tk::ProviderContainer c({projectRepositoryProvider.overrideWithValue(repo),
                                 projectSyncProvider.overrideWithValue([](const ProjectPtr&) {})});
        runTask(c.notifier(projectsProvider).build());
        EditorController& ed = c.notifier(editorProvider(id));
        ASSERT_TRUE(ed.state());

        // Declared after the container, so the view and its callbacks, which hold a reference to
        // the controller, are destroyed first.
        TimelineView view;
        view.resize(KvScale::ipx(1000), KvScale::ipx(300));
        // Built afresh from the project on each call; the view has to be given new props after an
        // edit to show it.
        auto props = [&] {
            TimelineView::Props p;
            p.timeline = ed.project()->timeline();
            p.tracks = TrackLayout::of(ed.project()->tracks(), ed.project()->layers());
            p.layers = ed.project()->layers();
            p.selectedTransition = 0;
            // A drag arrives in two parts: the checkpoint at its start, then the new lengths. The
            // undo check below counts on both together adding a single step.
            p.onTransitionEditStart = [&] { ed.checkpoint(); };
            p.onTransitionMs = [&](std::size_t cut, std::int64_t ms) {
                const auto tr = ed.project()->timeline()[cut]->transition();
                if (tr) ed.setTransition(std::int64_t(cut), tr->copyWith(ms), false);
            };
            return p;
        };
        view.setProps(props());
        // Renders the widget without showing it, so a paint has run before the handle's rectangle
        // is looked up.
        view.grab();
        const auto undoBefore = ed.state()->undo().size();
        // The rectangle is in unscaled units, while mouse events need widget pixels, hence the
        // factor.
        const QPoint handle = (view.keyedRects().at("tr-handle-r").center() * KvScale::factor()).toPoint();

        QTest::mousePress(&view, Qt::LeftButton, {}, handle);
        QTest::mouseRelease(&view, Qt::LeftButton, {}, handle);
        EXPECT_EQ(ed.state()->undo().size(), undoBefore) << "a grab without movement records nothing";

        const QPoint to = handle + QPoint(KvScale::ipx(30), 0);
        QTest::mousePress(&view, Qt::LeftButton, {}, handle);
        // A move changes no button, so the button is NoButton, while the held left button is
        // passed in the buttons state. sendEvent delivers it before the release follows.
        QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &move);
        QTest::mouseRelease(&view, Qt::LeftButton, {}, to);
        view.setProps(props());

        // Moving 30 units adds 1000 ms to the 600, about 33.3 ms per unit. The tolerance is one
        // such unit plus 1 ms, so roughly 1566 to 1634 passes.
        const auto d = ed.project()->timeline()[0]->transition()->d;
        // Rounding the scaled pointer to whole device pixels moves it by under one px.
        EXPECT_NEAR(double(d), 1600, 2 * 1000.0 / 60 + 1);
        EXPECT_EQ(ed.state()->undo().size(), undoBefore + 1);
        // The file is read only after the save has reported success; its length must then equal
        // the one in memory exactly.
        ASSERT_TRUE(runTask(awaitSaved(ed.saveNow())));
        const auto onDisk = readProjectFile(root / "projects" / id / "project.json");
        EXPECT_EQ(onDisk["timeline"][0]["tr"]["d"], d);

        // One undo must bring back the full 600 ms, not a length from partway through the drag.
        ed.undo();
        EXPECT_EQ(ed.project()->timeline()[0]->transition()->d, 600);
    }
    // The editor's closing save holds the store until its write is on disk; the folder goes after.
    EXPECT_TRUE(tessaro_test::waitFor([&] { return repo.use_count() == 1; }));
}

}  // namespace
}  // namespace tessaro::test
