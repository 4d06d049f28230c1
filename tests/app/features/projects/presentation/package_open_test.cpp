#include "core/app_log.h"
#include "features/projects/application/package_flow.h"
#include "features/projects/application/projects_controller.h"
#include "features/projects/data/file_project_repository.h"
#include "l10n/l10n.h"
#include "support/app_log_lines.h"
#include "support/files.h"
#include "support/task_runner.h"
#include "toolkit/base/files.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

using namespace tessaro;
using tessaro::test::runTask;
using tessaro::test::writeBytes;
namespace fs = std::filesystem;

namespace {

// Member order matters: root is built from tmp, store reads root through its callback, and
// projects needs store. Destruction runs the other way, so the temporary folder goes last.
class PackageOpenTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    fs::path root{tmp.path().toStdString()};
    std::shared_ptr<FileProjectRepository> store =
        std::make_shared<FileProjectRepository>(FileProjectRepository::AfterLoad{}, [this] { return root; });
    ProjectsController projects{store};

    void SetUp() override { AppLog::init(root); }
    // The log lives under root, so it is closed here, before the fixture's members and the folder
    // itself are destroyed.
    void TearDown() override { AppLog::shutdown(); }

    std::vector<std::pair<QString, QString>> messages;
    std::vector<std::string> pushed, recent;
    int relinkSheets = 0;
    std::function<QCoro::Task<ProjectPtr>(ProjectPtr, std::vector<MissingMedia>)> relink;

    // The lambdas capture the fixture, and the coroutine ones read that capture from the closure
    // while they run. The ports must therefore outlive the task; as a temporary in the runTask
    // call they last until it returns.
    PackageOpenPorts ports() {
        PackageOpenPorts p;
        p.importPackage = [this](std::string path) { return TessaroPackage::importPackage(std::move(path), store); };
        p.upsert = [this](ProjectPtr project) { return projects.upsert(std::move(project)); };
        p.addRecent = [this](const std::string& path) { recent.push_back(path); };
        p.mounted = [] { return true; };
        p.message = [this](QString title, QString text) -> QCoro::Task<> {
            messages.emplace_back(title, text);
            co_return;
        };
        p.relink = [this](ProjectPtr project, std::vector<MissingMedia> missing) -> QCoro::Task<ProjectPtr> {
            ++relinkSheets;
            // A test that sets no relink function acts like a user who closes the sheet: no
            // project comes back.
            if (!relink) co_return ProjectPtr{};
            co_return co_await relink(std::move(project), std::move(missing));
        };
        p.push = [this](const std::string& route) { pushed.push_back(route); };
        return p;
    }

    ProjectPtr readBack(const std::string& id) { return runTask(store->get(id)); }
};

TEST_F(PackageOpenTest, RefusedFilesShowTheirTextAndLog) {
    const fs::path notZip = root / "junk.tessaro";
    writeBytes(notZip, "this is not a zip at all");
    runTask(runPackageOpen(notZip.string(), ports(), L10n::current()));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first, "Cannot open the project");
    EXPECT_EQ(messages[0].second, "This file is not a valid Tessaro project.");
    EXPECT_FALSE(test::appLogLines("tessaro import refused: ").empty());
    EXPECT_TRUE(pushed.empty());
    EXPECT_TRUE(recent.empty());
    EXPECT_TRUE(projects.state().list().empty());

    const L10n& en = L10n::of();
    // Without an explicit number the exception reports format 2; a number passed in, such as 5,
    // replaces it in the text.
    EXPECT_EQ(packageRefusalText(TessaroPackageException(PackageError::tooNew), en),
              "This project was made with a newer version of Tessaro (format 2). Update the app to open it.");
    EXPECT_EQ(packageRefusalText(TessaroPackageException(PackageError::tooNew, 5), en),
              "This project was made with a newer version of Tessaro (format 5). Update the app to open it.");
    EXPECT_EQ(packageRefusalText(TessaroPackageException(PackageError::corrupt), en),
              "This Tessaro project is damaged and cannot be opened.");
}

TEST_F(PackageOpenTest, MovedMediaAreFoundInAFolderCopiedInAndTheEditorOpensOnTheRelinkedProject) {
    const fs::path clip = root / "src" / "clip.mov";
    writeBytes(clip, "0123456789");
    MediaSource s;
    s.id = "s1";
    s.path = clip.string();
    auto project = Project::make({.id = "prj_aaaaaaaaaaaaaa", .name = "Trip",
                                  .sources = {std::make_shared<const MediaSource>(s)}, .stage = ProjectStage::ready});
    const fs::path pkg = root / "trip.tessaro";
    // A linked package refers to the clip by path instead of carrying it, so the export has to
    // come before the move that makes the path stale.
    runTask(TessaroPackage::exportPackage(project, pkg.string(), PackageMode::linked));
    const fs::path moved = root / "elsewhere" / "deep" / "clip.mov";
    fs::create_directories(moved.parent_path());
    fs::rename(clip, moved);

    // The relink sheet's steps: search a folder, then open the project.
    relink = [this](ProjectPtr p, std::vector<MissingMedia> missing) -> QCoro::Task<ProjectPtr> {
        // The last argument allows opening with media still missing, so with no link yet the main
        // button offers closeEmpty instead of being disabled.
        RelinkModel model(p, missing, true);
        EXPECT_EQ(model.primary(), RelinkModel::Primary::closeEmpty);
        model.busy = true;
        std::string folder = (root / "elsewhere").string();
        auto wanted = model.toSearch();
        auto found = co_await TessaroPackage::searchFolder(std::move(folder), std::move(wanted));
        // Ends the busy state and stores the matches. The text passed along becomes the status
        // only when nothing was found, hence the empty status below.
        model.searchDone(found, "none");
        EXPECT_FALSE(model.status);
        EXPECT_EQ(model.primary(), RelinkModel::Primary::apply);
        EXPECT_TRUE(model.toSearch().empty());
        // A member cannot be captured by name, so a local copy of the shared pointer lets the
        // importer own its share of the store.
        auto store = this->store;
        // Named before the await: GCC 12 destroys a lambda temporary inside co_await twice.
        auto importer = [store](std::string id, std::string src) { return store->importMedia(std::move(id), std::move(src)); };
        ProjectPtr relinked = co_await model.apply(importer);
        co_await projects.upsert(relinked);
        co_return relinked;
    };
    runTask(runPackageOpen(pkg.string(), ports(), L10n::current()));
    EXPECT_EQ(relinkSheets, 1);
    // Must stop the test on failure, since pushed[0] is read next.
    ASSERT_EQ(pushed.size(), 1u);
    ASSERT_EQ(recent, (std::vector<std::string>{pkg.string()}));
    // The id is taken from the route, not assumed to equal the exported one. substr only cuts by
    // length, so the following comparison is what proves the prefix.
    const std::string id = pushed[0].substr(std::string("/editor/").size());
    EXPECT_EQ(pushed[0], "/editor/" + id);
    const ProjectPtr onDisk = readBack(id);
    ASSERT_TRUE(onDisk);
    const fs::path copy = onDisk->sources()[0]->path;
    EXPECT_EQ(copy.parent_path(), root / "projects" / id / "media");
    EXPECT_EQ(tk::readFile(copy), "0123456789");
    // The clip was copied into the project's media folder, not moved: the user's own file stays
    // where it was found.
    EXPECT_TRUE(fs::exists(moved));
}

TEST(RelinkModelRules, ManualLinksWinAndEnablementFollowsTheMode) {
    auto p = Project::make({.id = "prj_aaaaaaaaaaaaaa", .name = "x"});
    const std::vector<MissingMedia> missing{{"/m/a.mov", "a.mov", 5}, {"/m/b.mov", "b.mov", std::nullopt}};
    RelinkModel editor(p, missing, false);
    EXPECT_EQ(editor.primary(), RelinkModel::Primary::disabled);
    editor.choose("/m/a.mov", "/picked/a.mov");
    // One link is enough to apply, even though b.mov is still missing; only b.mov is left to
    // search for.
    EXPECT_EQ(editor.primary(), RelinkModel::Primary::apply);
    ASSERT_EQ(editor.toSearch().size(), 1u);
    EXPECT_EQ(editor.toSearch()[0].path, "/m/b.mov");
    // A search result never overwrites the link chosen by hand.
    editor.searchDone({{"/m/a.mov", "/found/a.mov"}, {"/m/b.mov", "/found/b.mov"}}, "none");
    EXPECT_EQ(editor.found(), (std::vector<std::pair<std::string, std::string>>{{"/m/a.mov", "/picked/a.mov"},
                                                                               {"/m/b.mov", "/found/b.mov"}}));
    RelinkModel empty(p, missing, true);
    empty.busy = true;
    // Busy blocks the button even in the mode that allows opening with missing media; searchDone
    // releases it, also when it found nothing.
    EXPECT_EQ(empty.primary(), RelinkModel::Primary::disabled);
    empty.searchDone({}, "No media found in this folder.");
    EXPECT_EQ(empty.status, "No media found in this folder.");
    EXPECT_EQ(empty.primary(), RelinkModel::Primary::closeEmpty);
}

TEST(ShareFolder, PrivateEmptiedOfPackagesAndNeverALink) {
    QTemporaryDir tmp;
    const fs::path cache = fs::path(tmp.path().toStdString()) / "cache";
    fs::path dir = prepareShareFolder(cache);
    struct stat st {};
    // lstat describes the entry itself, where stat would follow a link and report its target. The
    // mask leaves only the permission bits, and 0700 means access for the owner alone.
    ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    writeBytes(dir / "old.tessaro", "x");
    writeBytes(dir / "keep.txt", "x");
    // A second call reuses the folder and removes old packages, but leaves files of other kinds.
    dir = prepareShareFolder(cache);
    EXPECT_FALSE(fs::exists(dir / "old.tessaro"));
    EXPECT_TRUE(fs::exists(dir / "keep.txt"));

    // A link planted where the folder goes is refused, and its target left alone.
    const fs::path other = fs::path(tmp.path().toStdString()) / "victim";
    writeBytes(other / "precious.tessaro", "x");
    const fs::path cache2 = fs::path(tmp.path().toStdString()) / "cache2";
    fs::create_directories(cache2);
    fs::create_directory_symlink(other, cache2 / "tessaro-share");
    EXPECT_ANY_THROW(prepareShareFolder(cache2));
    EXPECT_TRUE(fs::exists(other / "precious.tessaro"));
}

}  // namespace
