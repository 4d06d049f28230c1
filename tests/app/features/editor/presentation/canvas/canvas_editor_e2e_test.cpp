// The preview and its layer canvas wired to a real editor and project store,
// driven by mouse events: what the drags leave in project.json and what one
// undo restores.
#include "canvas_fixture.h"
#include "features/editor/application/editor_controller.h"
#include "features/editor/application/projects_editor_store.h"
#include "features/editor/presentation/canvas/preview_view.h"
#include "features/layers/render/layer_image_cache.h"
#include "features/projects/data/file_project_repository.h"
#include "features/projects/domain/project_id.h"
#include "support/fixtures.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace tessaro::test {
namespace {

namespace fs = std::filesystem;
using namespace canvas_testing;

// Reads the whole file in one go. If the file cannot be opened the text stays empty, and that
// empty text is what the parser gets.
Json readJson(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return Json::parse(ss.str());
}

// Wraps the future in a coroutine task, the form runTask takes. The future is passed by value so
// that the coroutine frame owns it while it is suspended.
QCoro::Task<bool> awaitSaved(tk::Future<bool> f) { co_return co_await f; }

Json layerIn(const fs::path& file, const std::string& id) {
    for (const auto& l : readJson(file).value("layers", Json::array()))
        if (l.value("id", "") == id) return l;
    // An id that is not in the file gives a default-constructed Json and no failure here.
    return Json();
}

// The callbacks as the editor page binds them: drags apply without history.
LayerCanvasProps bind(EditorController& ed, std::int64_t ms) {
    LayerCanvasProps p;
    // The props are a snapshot: project, selection and multi-selection are copied from the state
    // of this moment. They go stale with the next edit, which is why Session binds again through
    // setCanvasProps, while the callbacks reach the live editor.
    const auto& st = *ed.state();
    p.project = st.project();
    p.timeMs = ms;
    p.selectedLayer = st.selectedLayer();
    p.multi = st.multi();
    p.onSelect = [&ed](const LayerId& id) { ed.selectLayer(id); };
    p.onToggleSelect = [&ed](const LayerId& id) { ed.selectLayer(id, true); };
    // The checkpoint is the undo step of a drag. Nudge and transform both pass false for history,
    // so they add none.
    p.onCheckpoint = [&ed] { ed.checkpoint(); };
    p.onNudge = [&ed](const std::vector<LayerId>& ids, double dx, double dy) { ed.nudge(ids, dx, dy, false); };
    p.onTransform = [&ed](const LayerId& id, const LayerTransform& t) {
        // The layer is looked up in the current state and not in the snapshot. A lock can sit on
        // the layer or on its track, and either one drops the transform.
        const LayerPtr l = ed.state()->project()->layer(id);
        if (!l || l->locked() || ed.state()->project()->trackLayout().isLocked(*l)) return;
        ed.updateLayer(
            id,
            [t](const LayerPtr& layer) -> LayerPtr {
                // The fields are copied per concrete type, text or image; a layer of another kind
                // is returned unchanged.
                if (const TextLayer* tl = layer->asText())
                    return tl->copyWith({.x = t.x, .y = t.y, .scale = t.scale, .rot = t.rot, .opacity = t.opacity});
                if (const ImageLayer* il = layer->asImage())
                    return il->copyWith({.x = t.x, .y = t.y, .scale = t.scale, .rot = t.rot, .opacity = t.opacity});
                return layer;
            },
            false);
    };
    return p;
}

// A project on disk, the editor opened on it and the preview bound to that editor. Member order
// matters: root is derived from tmp, and repo takes its own copy of root.
struct Session {
    QTemporaryDir tmp;
    fs::path root = tmp.path().toStdString();
    std::shared_ptr<FileProjectRepository> repo =
        std::make_shared<FileProjectRepository>(FileProjectRepository::AfterLoad{}, [r = root] { return r; });
    std::string id = newProjectId();
    std::unique_ptr<tk::ProviderContainer> c;
    EditorController* ed = nullptr;
    tk::FakeScheduler clock;
    std::unique_ptr<PreviewView> view;

    explicit Session(LayerList layers) {
        // The project is written first and the project list loaded next, so that the editor
        // provider finds this id when it is read.
        runTask(repo->save(Project::make({.id = id, .name = "Canvas", .layers = std::move(layers)})));
        // The sync callback is replaced by one that does nothing, so saving touches only the
        // temporary folder.
        c = std::make_unique<tk::ProviderContainer>(std::vector<tk::ProviderOverride>{
            projectRepositoryProvider.overrideWithValue(repo),
            projectSyncProvider.overrideWithValue([](const ProjectPtr&) {})});
        runTask(c->notifier(projectsProvider).build());
        // Points into the container and does not own the editor, so it is dead once c is reset.
        ed = &c->notifier(editorProvider(id));
        view = std::make_unique<PreviewView>(clock);
        // 540 wide on a 1080-wide frame: the box fills the view.
        view->resize(540, 960);
        view->setProject(ed->state()->project());
        view->setFrameSource([] { return PreviewFrameSource{.position = 1'000'000}; });
        // The callback captures this, so a Session has to stay where it was built.
        view->setCanvasProps([this](std::int64_t ms) { return bind(*ed, ms); });
        view->show();
    }
    ~Session() {
        // Every write lands before the folder goes.
        view.reset();
        runTask(awaitSaved(ed->saveNow()));
        c.reset();
        QCoreApplication::processEvents();
        tmp.remove();
    }
    fs::path file() const { return root / "projects" / id / "project.json"; }
    // Forces a save and then reads the file again, so the tests check what reached the disk and
    // not the editor's memory.
    Json saved(const std::string& layer) {
        EXPECT_TRUE(runTask(awaitSaved(ed->saveNow())));
        return layerIn(file(), layer);
    }
    void send(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent e(type, at, view->mapToGlobal(at), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(view.get(), &e);
        // The editor page rebuilds the canvas on every editor change.
        view->sourceChanged();
    }
    void drag(QPointF from, QPointF to) {
        send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        // Six equal moves, the last one at the target, so a 54-pixel drag goes in steps of 9. The
        // release happens at the same point and adds no distance.
        for (int i = 1; i <= 6; ++i) send(QEvent::MouseMove, from + (to - from) * i / 6, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    }
    QPointF centre(const std::string& layer) {
        const LayerCanvasLogic& l = view->canvas().logic();
        // The box is in frame coordinates; scaling its centre and adding the corner of the preview
        // box gives view coordinates. The layer must have a box at the bound time, since the
        // optional is dereferenced.
        const auto box = boxOf(l._renderer(), *l.props().project->layer(layer), l.props().timeMs);
        return view->boxRect().topLeft() + box->center * l.scale();
    }
};

TEST(CanvasEditorE2e, DragsReachProjectJsonAndUndoInOneStep) {
    Session s({text("t", "Hello", 0.3, 0.3, 1), text("lk", "Fixed", 0.5, 0.7, 2, Json{{"locked", true}})});
    ASSERT_NEAR(s.view->canvas().logic().scale(), 0.5, 1e-12);
    const std::size_t undoBefore = s.ed->state()->undo().size();
    const QPointF at = s.centre("t");
    // At scale 0.5 a drag of 54 view pixels is 108 frame pixels, and 108 / 1080 = 0.1, which takes
    // x from 0.3 to 0.4 and leaves y alone.
    s.drag(at, at + QPointF(54, 0));
    const Json moved = s.saved("t");
    EXPECT_NEAR(moved.value("x", 0.0), 0.4, 1e-9);
    EXPECT_NEAR(moved.value("y", 0.0), 0.3, 1e-9);
    EXPECT_EQ(s.ed->state()->undo().size(), undoBefore + 1) << "one drag, one undo step";
    s.ed->undo();
    EXPECT_NEAR(s.saved("t").value("x", 0.0), 0.3, 1e-9);

    // A locked layer is selected but does not move.
    const QPointF lk = s.centre("lk");
    s.drag(lk, lk + QPointF(80, 40));
    EXPECT_EQ(s.ed->state()->selectedLayer(), "lk");
    // The fallback of 0.5 lets a file without an x count as unmoved.
    EXPECT_NEAR(s.saved("lk").value("x", 0.5), 0.5, 1e-12);
}

TEST(CanvasEditorE2e, CornerDragDoublesAPictureAboutTheOppositeCorner) {
    const std::string picture = Fixtures::image({.width = 200, .height = 200}).string();
    // The first call starts the load and the loop below polls for up to five seconds, so the
    // picture is in the cache before its box is measured.
    LayerImageCache::instance().get(picture);
    QElapsedTimer t;
    t.start();
    while (!LayerImageCache::instance().get(picture) && t.elapsed() < 5000) QCoreApplication::processEvents();
    ImageLayer::Fields f;
    f.path = picture;
    f.x = 0.4;
    f.y = 0.4;
    f.scale = 0.3;
    f.anim = TextAnim{.inId = "none", .outId = "none"};
    Session s({ImageLayer::make(common("pic", 0, 5000, 1), f)});
    s.ed->selectLayer("pic");
    // The selection was made directly on the editor and not through send(), so the canvas has to
    // be told to rebuild before its corners are used.
    s.view->sourceChanged();
    const LayerCanvasLogic& logic = s.view->canvas().logic();
    // Copied by value, because the drag changes the layer and the checks need the old box.
    const LayerBox before = *boxOf(logic._renderer(), *logic.props().project->layer("pic"), 1000);
    const QPointF origin = s.view->boxRect().topLeft();
    const QPointF corner = origin + SelectionGeometry(before, logic.scale()).corners()[3];
    // The anchor is the top-left corner, centre minus half the size, and the dragged corner lies
    // opposite it. Moving that corner to twice its distance from the anchor doubles the scale, 0.3
    // to 0.6.
    const QPointF anchor =
        origin + (before.center - QPointF(before.size.width(), before.size.height()) / 2) * logic.scale();
    s.drag(corner, anchor + (corner - anchor) * 2);
    const Json pic = s.saved("pic");
    // Once the scale has doubled, half the new width equals the whole old width. So x * 1080 minus
    // the old width is the new left edge, which must match the old one; the top edge works the
    // same way.
    EXPECT_NEAR(pic.value("scale", 0.0), 0.6, 1e-9);
    // The top-left corner stayed where it was.
    EXPECT_NEAR(pic.value("x", 0.0) * 1080 - before.size.width(), before.center.x() - before.size.width() / 2, 1e-6);
    EXPECT_NEAR(pic.value("y", 0.0) * 1920 - before.size.height(), before.center.y() - before.size.height() / 2, 1e-6);
}

}  // namespace
}  // namespace tessaro::test
