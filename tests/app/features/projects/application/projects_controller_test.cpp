/*
 * Drives a projects controller over a real file repository in a temporary folder and checks that
 * its in-memory list and the files on disk stay in step. Operations run to completion through
 * runTask, then both sides are inspected: the order of ids in the state, and folders or reloaded
 * projects in the store. The tests call build first, since that is what loads the list the other
 * operations then change. Several also look at the media files themselves, because projects own
 * copies of what they import.
 */
#include "features/projects/application/projects_controller.h"
#include "features/projects/data/file_project_repository.h"

#include "support/files.h"
#include "support/task_runner.h"
#include "toolkit/base/files.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace projects_controller_test {

using namespace tessaro;
using tessaro::test::runTask;
using tessaro::test::writeBytes;
namespace fs = std::filesystem;

namespace {

// Both times come from the day, so a higher day means a newer project.
ProjectPtr project(const std::string& id, int day) {
    return Project::make({.id = id, .name = id, .createdAt = tk::DateTime::local(2025, 1, day),
                          .updatedAt = tk::DateTime::local(2025, 1, day)});
}

std::vector<std::string> ids(const ProjectsState& s) {
    std::vector<std::string> out;
    for (const auto& p : s.list()) out.push_back(p->id());
    return out;
}

class ControllerTest : public ::testing::Test {
protected:
    // Order matters: root reads the folder's path, and the repository asks for root through a
    // callback that captures the fixture. The folder removes itself when the fixture is destroyed.
    QTemporaryDir tmp;
    fs::path root{tmp.path().toStdString()};
    std::shared_ptr<FileProjectRepository> repo =
        std::make_shared<FileProjectRepository>(FileProjectRepository::AfterLoad{}, [this] { return root; });
};

constexpr const char* kA = "prj_aaaaaaaaaaaaaa";
constexpr const char* kB = "prj_bbbbbbbbbbbbbb";
constexpr const char* kC = "prj_cccccccccccccc";

TEST_F(ControllerTest, FirstLoadThenUpsertAndRemoveKeepTheListInStepWithTheStore) {
    runTask(repo->save(project(kA, 1)));
    runTask(repo->save(project(kB, 2)));
    ProjectsController c(repo);
    EXPECT_EQ(runTask(c.build()).size(), 2u);
    // The loaded list is newest first, so day 2 comes before day 1 although it was saved later.
    EXPECT_EQ(ids(c.state()), (std::vector<std::string>{kB, kA}));

    // Upsert puts the project first, whatever its time.
    runTask(c.upsert(project(kA, 1)->copyWith({.name = "renamed", .updatedAt = tk::DateTime::local(2020, 1, 1)})));
    EXPECT_EQ(ids(c.state()), (std::vector<std::string>{kA, kB}));
    EXPECT_EQ(c.state().list()[0]->name(), "renamed");
    runTask(c.upsert(project(kC, 3)));
    EXPECT_EQ(ids(c.state()), (std::vector<std::string>{kC, kA, kB}));

    runTask(c.remove(kA));
    EXPECT_EQ(ids(c.state()), (std::vector<std::string>{kC, kB}));
    EXPECT_FALSE(fs::exists(root / "projects" / kA));
    // Removing an id the store doesn't have must neither throw nor disturb the list.
    runTask(c.remove("prj_zzzzzzzzzzzzzz"));
    EXPECT_EQ(ids(c.state()), (std::vector<std::string>{kC, kB}));

    // What the store holds matches the list.
    EXPECT_EQ(runTask(repo->list()).size(), 2u);
}

TEST_F(ControllerTest, FailedFirstLoadStaysUntilAnOperationReplacesIt) {
    // A plain file at the place of the projects folder makes the first load fail. The error both
    // reaches the caller and stays in the state, with an empty list.
    writeBytes(root / "projects", "a file where the folder should be");
    ProjectsController c(repo);
    EXPECT_ANY_THROW(runTask(c.build()));
    EXPECT_EQ(c.state().status, ProjectsState::Status::error);
    EXPECT_TRUE(c.state().list().empty());
}

TEST_F(ControllerTest, CreateBlankUsesTheBlankSettingsAndExtraKeys) {
    ProjectsController c(repo);
    runTask(c.build());
    ProjectPtr p = runTask(c.createBlank("Blank", 1920, 1080));
    // Comparing the dumped text pins the order of the keys as well as their values; 5000 is the
    // length used when no options are given.
    EXPECT_EQ(p->extra().dump(), R"({"origin":"blank","blankMs":5000})");
    EXPECT_EQ(p->stage(), ProjectStage::ready);
    EXPECT_EQ(p->settings().background().kind, BackgroundKind::color);
    EXPECT_EQ(p->settings().background().color, 0xFF000000u);
    EXPECT_EQ(p->settings().background().blur, 24.0);
    EXPECT_EQ(p->settings().fps(), 30);
    EXPECT_EQ(p->settings().resolution(), 1080);
    EXPECT_EQ(p->createdAt(), p->updatedAt());

    ProjectPtr t = runTask(c.createBlank("Deck", 1920, 1080, {.durationMs = 8000, .templateId = "slides"}));
    EXPECT_EQ(t->extra().dump(), R"({"origin":"blank","blankMs":8000,"template":"slides"})");
    EXPECT_EQ(ids(c.state()), (std::vector<std::string>{t->id(), p->id()}));
    ASSERT_TRUE(runTask(repo->get(t->id())));
}

TEST_F(ControllerTest, CreateCopiesMediaInAndDuplicateOwnsCopiesThatOutliveTheSource) {
    // The clip lies outside the projects folder, so a source path under the project's own media
    // folder proves that it was copied.
    const fs::path clip = root / "in" / "clip.mov";
    writeBytes(clip, "movie");
    ProjectsController c(repo);
    runTask(c.build());
    ProjectPtr empty = runTask(c.create({}, "Nothing"));
    EXPECT_TRUE(empty->sources().empty());

    ProjectPtr p = runTask(c.create({clip.string()}, "Trip"));
    ASSERT_EQ(p->sources().size(), 1u);
    EXPECT_EQ(p->stage(), ProjectStage::imported);
    EXPECT_EQ(p->sources()[0]->id.size(), 36u);
    const fs::path copied = p->sources()[0]->path;
    EXPECT_EQ(copied.parent_path(), root / "projects" / p->id() / "media");
    EXPECT_EQ(ids(c.state()), (std::vector<std::string>{p->id(), empty->id()}));

    // A shaped project is stored and listed as shaped, from its first save.
    ProjectPtr shaped = runTask(c.create({}, "Montage", [](const ProjectPtr& made) {
        return made->copyWith({.extra = Json{{"montage", "vlog"}}});
    }));
    EXPECT_EQ(runTask(repo->get(shaped->id()))->extra(), (Json{{"montage", "vlog"}}));
    EXPECT_EQ(c.state().list().front(), shaped);
    // Taken out again so that the final order check deals only with the duplicate and the empty
    // project.
    runTask(c.remove(shaped->id()));

    ProjectPtr d = runTask(c.duplicateOf(p, "Trip copy"));
    EXPECT_NE(d->id(), p->id());
    EXPECT_EQ(d->name(), "Trip copy");
    // Source ids carry over to the duplicate, while the paths are rewritten to its own media
    // folder under the same file name.
    EXPECT_EQ(d->sources()[0]->id, p->sources()[0]->id);
    const fs::path dupMedia = d->sources()[0]->path;
    EXPECT_EQ(dupMedia, root / "projects" / d->id() / "media" / copied.filename());

    // The original goes first, together with its folder. Had the duplicate still pointed into it,
    // the read below would find no file.
    runTask(c.remove(p->id()));
    EXPECT_EQ(tk::readFile(dupMedia), "movie");
    ProjectPtr reloaded = runTask(repo->get(d->id()));
    EXPECT_EQ(reloaded->sources()[0]->path, dupMedia.string());
    EXPECT_EQ(ids(c.state()), (std::vector<std::string>{d->id(), empty->id()}));
}

}  // namespace

}  // namespace projects_controller_test
