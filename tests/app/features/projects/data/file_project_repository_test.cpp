#include "features/projects/data/file_project_repository.h"
#include "features/projects/domain/project_paths.h"

#include "support/files.h"
#include "support/task_runner.h"
#include "toolkit/base/files.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace file_project_repository_test {

using namespace tessaro;
using tessaro::test::runTask;
using tessaro::test::writeBytes;
namespace fs = std::filesystem;

namespace {

MediaSourcePtr source(const std::string& id, const std::string& path) {
    MediaSource s;
    s.id = id;
    s.path = path;
    return std::make_shared<const MediaSource>(std::move(s));
}

ProjectPtr project(const std::string& id, MediaSourceList sources = {}, std::optional<std::string> thumb = {},
                   tk::DateTime updated = tk::DateTime::local(2025, 1, 2, 3, 4, 5)) {
    return Project::make({.id = id,
                          .name = "Trip",
                          .createdAt = tk::DateTime::local(2025, 1, 1),
                          .updatedAt = updated,
                          .sources = std::move(sources),
                          .thumbnailPath = std::move(thumb)});
}

class StoreTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    fs::path root{tmp.path().toStdString()};
    fs::path R = root / "projects";
    int hookRuns = 0;
    FileProjectRepository repo{[this](ProjectPtr) -> QCoro::Task<> {
                                   ++hookRuns;
                                   co_return;
                               },
                               [this] { return root; }};

    Json stored(const std::string& id) { return Json::parse(tk::readFile(R / id / "project.json")); }
};

constexpr const char* kA = "prj_aaaaaaaaaaaaaa";
constexpr const char* kB = "prj_bbbbbbbbbbbbbb";

TEST_F(StoreTest, SaveWritesRelativePathsCopiesOutsideThumbnailAndLoadsAbsolute) {
    const fs::path outside = root / "elsewhere" / "cover.png";
    writeBytes(outside, "png-bytes");
    const std::string inside = (R / kA / "media" / "clip.mov").string();
    const std::string far = (root / "disk" / "x.mov").string();
    auto p = project(kA, {source("s1", inside), source("s2", far), source("s3", "lib:abc"),
                          source("s4", "https://x.test/a.mov")},
                     outside.string());
    runTask(repo.save(p));

    const Json doc = stored(kA);
    EXPECT_EQ(doc["sources"][0]["path"], std::string(kA) + "/media/clip.mov");
    EXPECT_EQ(doc["sources"][1]["path"], far);
    EXPECT_EQ(doc["sources"][2]["path"], "lib:abc");
    EXPECT_EQ(doc["sources"][3]["path"], "https://x.test/a.mov");
    EXPECT_EQ(doc["thumb"], std::string(kA) + "/thumb.jpg");
    EXPECT_EQ(tk::readFile(R / kA / "thumb.jpg"), "png-bytes");
    for (const auto& e : fs::directory_iterator(R / kA)) {
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    }

    ProjectPtr loaded = runTask(repo.get(kA));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(hookRuns, 1);
    EXPECT_EQ(loaded->sources()[0]->path, inside);
    EXPECT_EQ(loaded->sources()[1]->path, far);
    EXPECT_EQ(loaded->sources()[2]->path, "lib:abc");
    EXPECT_EQ(*loaded->thumbnailPath(), (R / kA / "thumb.jpg").string());
    EXPECT_EQ(loaded->updatedAt(), p->updatedAt());

    // A thumbnail already inside the projects folder is stored as it is, not copied again.
    fs::remove(R / kA / "thumb.jpg");
    writeBytes(R / kA / "cover2.jpg", "x");
    runTask(repo.save(project(kA, {}, (R / kA / "cover2.jpg").string())));
    EXPECT_EQ(stored(kA)["thumb"], std::string(kA) + "/cover2.jpg");
    EXPECT_FALSE(fs::exists(R / kA / "thumb.jpg"));
}

TEST_F(StoreTest, SiblingFolderSharingTheRootsNameStaysAbsolute) {
    const std::string sibling = root.string() + "/projects2/x.mov";
    runTask(repo.save(project(kA, {source("s", sibling)})));
    EXPECT_EQ(stored(kA)["sources"][0]["path"], sibling);
}

TEST_F(StoreTest, MissingAbsolutePathsAreReRootedOnlyWhenTheyNameAProjectFileThatExistsHere) {
    writeBytes(R / kB / "media" / "x.mov", "x");
    writeBytes(root / "mounted" / "projects" / "here.mov", "x");
    const std::string rebasable = "/old/home/app/projects/" + std::string(kB) + "/media/x.mov";
    struct Case {
        std::string storedPath, expected;
    } cases[] = {
        {rebasable, (R / kB / "media" / "x.mov").string()},
        // The re-rooted file does not exist either: kept, so nothing is lost on the next save.
        {"/old/home/app/projects/" + std::string(kB) + "/media/gone.mov",
         "/old/home/app/projects/" + std::string(kB) + "/media/gone.mov"},
        // Not a project folder after "/projects/": an unmounted drive, kept.
        {"/media/usb/projects/clips/x.mov", "/media/usb/projects/clips/x.mov"},
        {(root / "mounted" / "projects" / "here.mov").string(), (root / "mounted" / "projects" / "here.mov").string()},
        {"/Volumes/Disk/x.mov", "/Volumes/Disk/x.mov"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.storedPath);
        Json doc = project(kA, {source("s", c.storedPath)})->toJson();
        writeBytes(R / kA / "project.json", doc.dump());
        ProjectPtr loaded = runTask(repo.get(kA));
        EXPECT_EQ(loaded->sources()[0]->path, c.expected);
    }
}

TEST_F(StoreTest, ListIsNewestFirstAndSkipsWhatIsNotAReadableProjectOfThatFolder) {
    runTask(repo.save(project(kA, {}, {}, tk::DateTime::local(2025, 1, 1))));
    runTask(repo.save(project(kB, {}, {}, tk::DateTime::local(2025, 6, 1))));
    writeBytes(R / "stray.txt", "x");
    fs::create_directories(R / "prj_cccccccccccccc");
    writeBytes(R / "prj_dddddddddddddd" / "project.json", "{not json");
    writeBytes(R / "prj_eeeeeeeeeeeeee" / "project.json", "[1,2]");
    Json tooNew = project("prj_ffffffffffffff")->toJson();
    tooNew["v"] = 3;
    writeBytes(R / "prj_ffffffffffffff" / "project.json", tooNew.dump());
    // A folder whose document names another project: removing it would delete the wrong folder.
    writeBytes(R / "prj_gggggggggggggg" / "project.json", project(kA)->toJson().dump());
    writeBytes(R / "notanid" / "project.json", project("notanid")->toJson().dump());

    auto list = runTask(repo.list());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->id(), kB);
    EXPECT_EQ(list[1]->id(), kA);
    EXPECT_EQ(hookRuns, 0);
}

TEST_F(StoreTest, GetReportsUnreadableDocumentsAndNothingForAMissingOne) {
    EXPECT_FALSE(runTask(repo.get(kA)));
    writeBytes(R / kA / "project.json", "{broken");
    EXPECT_ANY_THROW(runTask(repo.get(kA)));
    Json tooNew = project(kB)->toJson();
    tooNew["v"] = 3;
    writeBytes(R / kB / "project.json", tooNew.dump());
    EXPECT_THROW(runTask(repo.get(kB)), UnsupportedProjectVersion);
}

TEST_F(StoreTest, ADeeplyNestedDocumentIsAFormatErrorAndListingSkipsIt) {
    Json doc = project(kA)->toJson();
    std::string text = doc.dump();
    text.insert(text.size() - 1, R"(,"x":)" + std::string(100'000, '[') + std::string(100'000, ']'));
    writeBytes(R / kA / "project.json", text);
    EXPECT_THROW(runTask(repo.get(kA)), FormatError);
    runTask(repo.save(project(kB)));
    const auto all = runTask(repo.list());
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->id(), kB);
}

TEST_F(StoreTest, StoredRelativePathsNeverClimbOutOfTheProjectsFolder) {
    writeBytes(root / "home" / ".ssh" / "id_rsa", "key");
    Json doc = project(kA)->toJson();
    doc["sources"] = Json::array({source("a", "../home/.ssh/id_rsa")->toJson(),
                                  source("b", std::string(kA) + "/media/../../../home/.ssh/id_rsa")->toJson(),
                                  source("c", std::string(kA) + "/media/../media/x.mov")->toJson()});
    writeBytes(R / kA / "project.json", doc.dump());
    const ProjectPtr p = runTask(repo.get(kA));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->sources()[0]->path, (R / "home/.ssh/id_rsa").string());
    EXPECT_EQ(p->sources()[1]->path, (R / "home/.ssh/id_rsa").string());
    EXPECT_EQ(p->sources()[2]->path, (R / kA / "media/x.mov").string());
}

TEST_F(StoreTest, ASaveRemovesTemporaryFilesThatAKilledSaveLeft) {
    runTask(repo.save(project(kA)));
    const fs::path dir = R / kA;
    const fs::path stale = dir / ".project.json.tmp-abcde12345";
    const fs::path fresh = dir / ".project.json.tmp-fghij67890";
    const fs::path foreign = dir / ".project.json.tmp-keep";
    for (const auto& f : {stale, fresh, foreign}) writeBytes(f, "half a document");
    fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::hours(1));
    fs::last_write_time(foreign, fs::file_time_type::clock::now() - std::chrono::hours(1));
    // Another store of this run: the first save into the folder looks for leftovers.
    FileProjectRepository again{FileProjectRepository::AfterLoad{}, [this] { return root; }};
    runTask(again.save(project(kA)));
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(fresh));
    EXPECT_TRUE(fs::exists(foreign));
    EXPECT_TRUE(runTask(again.get(kA)));
}

TEST_F(StoreTest, IdsThatCannotNameAProjectFolderAreRefused) {
    runTask(repo.save(project(kA)));
    for (const std::string id : {"", ".", "..", "/", "../x", "prj_ABCDEFGHIJKLMN", "prj_short", "prj_aaaaaaaaaaaaaa/"}) {
        SCOPED_TRACE(id);
        EXPECT_THROW(runTask(repo.remove(id)), InvalidProjectId);
        EXPECT_THROW(runTask(repo.save(project(id))), InvalidProjectId);
        EXPECT_THROW(runTask(repo.get(id)), InvalidProjectId);
        EXPECT_THROW(runTask(repo.importMediaDir(id)), InvalidProjectId);
    }
    EXPECT_TRUE(fs::exists(R / kA / "project.json"));
}

TEST_F(StoreTest, OverlappingSavesOfOneProjectEndWithTheNewestSnapshotWhole) {
    std::vector<QCoro::Task<>> saves;
    for (int i = 0; i < 20; ++i) {
        auto p = project(kA, {}, {}, tk::DateTime::local(2025, 1, 1, 0, 0, i))->copyWith(
            {.name = "v" + std::to_string(i), .updatedAt = tk::DateTime::local(2025, 1, 1, 0, 0, i)});
        saves.push_back(repo.save(p));
        saves.push_back(repo.save(project(kB)->copyWith({.name = "b" + std::to_string(i)})));
    }
    for (auto& t : saves) runTask(std::move(t));
    EXPECT_EQ(stored(kA)["name"], "v19");
    EXPECT_EQ(stored(kB)["name"], "b19");
    for (const auto& e : fs::directory_iterator(R / kA)) EXPECT_EQ(e.path().filename(), "project.json");
}

TEST_F(StoreTest, RemoveWaitsForQueuedSavesSoTheProjectStaysGone) {
    auto first = repo.save(project(kA));
    auto second = repo.save(project(kA)->copyWith({.name = "later"}));
    auto removal = repo.remove(kA);
    runTask(std::move(first));
    runTask(std::move(second));
    runTask(std::move(removal));
    EXPECT_FALSE(fs::exists(R / kA));
    EXPECT_TRUE(runTask(repo.list()).empty());
}

// A store closed while it writes (an editor disposed as its store goes) finishes the write under
// way and the snapshot still queued, and the work that resumes later touches nothing of it.
TEST(StoreClosing, ClosingMidSaveWritesTheNewestSnapshotAndLeavesTheCallersAnswered) {
    QTemporaryDir tmp;
    const fs::path root = tmp.path().toStdString();
    auto repo = std::make_shared<FileProjectRepository>(FileProjectRepository::AfterLoad{}, [root] { return root; });
    auto first = repo->save(project(kA));
    auto second = repo->save(project(kA)->copyWith({.name = "later"}));
    repo.reset();
    EXPECT_EQ(Json::parse(tk::readFile(root / "projects" / kA / "project.json"))["name"], "later");
    runTask(std::move(first));
    runTask(std::move(second));
    for (const auto& e : fs::directory_iterator(root / "projects" / kA)) EXPECT_EQ(e.path().filename(), "project.json");
}

TEST_F(StoreTest, ADocumentOfAnotherProjectIsNotLoadedUnderThisId) {
    writeBytes(R / kA / "project.json", project(kB)->toJson().dump());
    EXPECT_THROW(runTask(repo.get(kA)), FormatError);
}

TEST_F(StoreTest, ImportMediaCopiesUnderATimeStampedNameAndRemoveDeletesTheFolder) {
    const fs::path src = root / "in" / "clip.mov";
    writeBytes(src, "movie");
    const std::int64_t before = tk::DateTime::now().microsecondsSinceEpoch();
    const std::string copy = runTask(repo.importMedia(kA, src.string()));
    const std::int64_t after = tk::DateTime::now().microsecondsSinceEpoch();
    const fs::path cp(copy);
    EXPECT_EQ(cp.parent_path(), R / kA / "media");
    const std::string name = cp.filename().string();
    ASSERT_TRUE(name.ends_with("_clip.mov")) << name;
    const std::int64_t stamp = std::stoll(name.substr(0, name.find('_')));
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
    EXPECT_EQ(tk::readFile(cp), "movie");

    EXPECT_ANY_THROW(runTask(repo.importMedia(kA, (root / "nope.mov").string())));
    EXPECT_EQ(std::distance(fs::directory_iterator(R / kA / "media"), fs::directory_iterator()), 1);

    runTask(repo.remove(kA));
    EXPECT_FALSE(fs::exists(R / kA));
    EXPECT_TRUE(fs::exists(src));
    runTask(repo.remove(kA));  // no folder: nothing to do
}

// project.json is a pipe here: reading it blocks until the test writes the document, which
// the test can only do once the call has handed the UI thread back. (A writer that gives up
// waiting after a while keeps a regression from hanging the test.)
TEST_F(StoreTest, ListAndGetReadOnAWorkerNotTheUiThread) {
    runTask(repo.save(project(kB)));
    struct Case {
        const char* name;
        std::function<QCoro::Task<std::vector<ProjectPtr>>()> call;
    };
    const Case cases[] = {
        {"get", [this]() -> QCoro::Task<std::vector<ProjectPtr>> {
             ProjectPtr p = co_await repo.get(kA);
             co_return std::vector<ProjectPtr>{p};
         }},
        {"list", [this] { return repo.list(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path pipe = R / kA / "project.json";
        fs::remove(pipe);
        fs::create_directories(R / kA);
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        const std::string doc = project(kA)->toJson().dump();
        std::promise<void> go;
        std::thread writer([pipe, doc, ready = go.get_future()] {
            ready.wait_for(std::chrono::seconds(20));
            std::ofstream(pipe) << doc;
        });
        auto task = c.call();
        const bool handedBack = !task.isReady();
        go.set_value();
        const std::vector<ProjectPtr> got = runTask(std::move(task));
        writer.join();
        EXPECT_TRUE(handedBack) << "the document was read on the UI thread";
        const bool hasA = std::any_of(got.begin(), got.end(), [](const ProjectPtr& p) { return p && p->id() == kA; });
        EXPECT_TRUE(hasA);
    }
}

}  // namespace

}  // namespace file_project_repository_test
