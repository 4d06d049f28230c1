#include "features/editor/application/editor_controller.h"
#include "features/editor/application/projects_editor_store.h"
#include "features/projects/data/file_project_repository.h"
#include "features/projects/domain/project_id.h"

#include "support/task_runner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace tessaro::test {
namespace {

namespace fs = std::filesystem;

Json readJson(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return Json::parse(ss.str());
}

QCoro::Task<bool> awaitFuture(tk::Future<bool> f) { co_return co_await f; }

// Closing the editor writes its copy once more; a save queued behind that write returns only
// after it, so the test ends with no write (and no coroutine) still on its way.
void closeAndSettle(std::optional<tk::ProviderContainer>& c, const std::shared_ptr<FileProjectRepository>& repo,
                    ProjectPtr last) {
    c.reset();
    runTask(repo->save(std::move(last)));
}

TEST(EditorWithRealStore, EditsReachProjectJson) {
    QTemporaryDir tmp;
    const fs::path root = tmp.path().toStdString();
    auto repo = std::make_shared<FileProjectRepository>(FileProjectRepository::AfterLoad{}, [root] { return root; });
    const std::string id = newProjectId();
    runTask(repo->save(Project::make({.id = id, .name = "Trip"})));

    std::vector<ProjectPtr> synced;
    std::optional<tk::ProviderContainer> c;
    c.emplace(std::vector<tk::ProviderOverride>{projectRepositoryProvider.overrideWithValue(repo),
                                        projectSyncProvider.overrideWithValue([&](const ProjectPtr& p) { synced.push_back(p); })});
    runTask(c->notifier(projectsProvider).build());
    EditorController& ed = c->notifier(editorProvider(id));
    ASSERT_TRUE(ed.state());

    ed.addLayer(TextLayer::make({.id = "t1", .start = 0, .end = 2000}, {.text = "Hello"}));
    ed.renameLayer("t1", "Greeting");
    // The debounced save lands on its own.
    const fs::path file = root / "projects" / id / "project.json";
    QElapsedTimer t;
    t.start();
    auto hasLayer = [&] {
        if (!fs::exists(file)) return false;
        for (const auto& l : readJson(file).value("layers", Json::array())) {
            if (l.value("id", "") == "t1" && l.value("name", "") == "Greeting") return true;
        }
        return false;
    };
    while (!hasLayer() && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(hasLayer());
    // The list follows once the write has finished.
    auto listed = [&] {
        const auto& list = c->read(projectsProvider).list();
        return !list.empty() && list.front()->id() == id && list.front()->layer("t1");
    };
    while (!listed() && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(listed());

    ed.undo();
    EXPECT_TRUE(runTask(awaitFuture(ed.saveNow())));
    for (const auto& l : readJson(file).value("layers", Json::array())) EXPECT_NE(l.value("name", ""), "Greeting");
    EXPECT_EQ(synced.size(), 1u);
    EXPECT_FALSE(ed.state()->saveError());
    closeAndSettle(c, repo, ed.project());
}

TEST(EditorWithRealStore, ARenameFromHomeReachesTheLiveEditorAndSurvivesItsNextSave) {
    QTemporaryDir tmp;
    const fs::path root = tmp.path().toStdString();
    auto repo = std::make_shared<FileProjectRepository>(FileProjectRepository::AfterLoad{}, [root] { return root; });
    const std::string id = newProjectId();
    runTask(repo->save(Project::make({.id = id, .name = "Trip"})));

    std::optional<tk::ProviderContainer> c;
    c.emplace(std::vector<tk::ProviderOverride>{projectRepositoryProvider.overrideWithValue(repo),
                                        projectSyncProvider.overrideWithValue([](const ProjectPtr&) {})});
    auto& projects = c->notifier(projectsProvider);
    runTask(projects.build());
    EditorController& ed = c->notifier(editorProvider(id));
    ed.addLayer(TextLayer::make({.id = "t1", .start = 0, .end = 2000}, {.text = "Hello"}));
    ASSERT_TRUE(runTask(awaitFuture(ed.saveNow())));
    const std::size_t steps = ed.state()->undo().size();

    // The editor is left; "Project info…" on the home screen renames the stored project.
    ProjectPtr listed;
    for (const auto& p : projects.state().list())
        if (p->id() == id) listed = p;
    ASSERT_TRUE(listed);
    runTask(projects.upsert(listed->copyWith({.name = "Holiday"})));
    EXPECT_EQ(ed.project()->name(), "Holiday");
    EXPECT_EQ(ed.state()->undo().size(), steps);
    ASSERT_TRUE(ed.project()->layer("t1"));

    // The next edit saves the new name, not the editor's old copy.
    ed.renameLayer("t1", "Greeting");
    ASSERT_TRUE(runTask(awaitFuture(ed.saveNow())));
    const Json doc = readJson(root / "projects" / id / "project.json");
    EXPECT_EQ(doc.value("name", ""), "Holiday");

    // An older value of the project reaching the list (a write that started before the
    // latest edit) is not taken over the newer one on screen.
    ProjectPtr shown = ed.project();
    ProjectPtr older = shown->copyWith({.name = "Stale", .updatedAt = tk::DateTime::fromMicrosecondsSinceEpoch(
                                                              shown->updatedAt().microsecondsSinceEpoch() - 1000)});
    runTask(projects.upsert(older));
    EXPECT_EQ(ed.project(), shown);
    closeAndSettle(c, repo, ed.project());
}

}  // namespace
}  // namespace tessaro::test
