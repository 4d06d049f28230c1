// Files copied into a project report their progress, and a copy that runs longer than half a
// second shows it at the bottom of the window.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QWidget>
#include <filesystem>
#include <fstream>

#include "core/copy_progress.h"
#include "core/ui/copy_progress_view.h"
#include "features/projects/data/file_project_repository.h"
#include "support/task_runner.h"

namespace {

using namespace tessaro;
namespace fs = std::filesystem;

// Fills the file in 64 KiB pieces and cuts the last one to what remains: 20 MiB + 123 bytes become
// 320 full pieces and one of 123.
fs::path writeFile(const fs::path& p, std::size_t bytes) {
    std::ofstream out(p, std::ios::binary);
    std::string chunk(1 << 16, '\0');
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = char(i * 7);
    for (std::size_t done = 0; done < bytes; done += chunk.size()) out.write(chunk.data(), std::streamsize(std::min(chunk.size(), bytes - done)));
    return p;
}

TEST(CopyIn, ChunkedCopyReportsEachStepAndKeepsContentAndMode) {
    QTemporaryDir dir;
    // The odd 123 bytes force a short last step, so the final report must carry the true size and
    // not a rounded one.
    const fs::path from = writeFile(fs::path(dir.path().toStdString()) / "big.mov", (20u << 20) + 123);
    // Mode 0640 differs from the 0644 that a new file gets under the common umask 022, so a copy
    // that ignores the source's mode is noticed.
    fs::permissions(from, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const fs::path to = fs::path(dir.path().toStdString()) / "copy.mov";
    std::vector<std::int64_t> steps;
    // The callback receives the running total, not the size of each step, hence the sorted check
    // and the last value equal to the file size.
    copyFileReporting(from, to, [&](std::int64_t done) { steps.push_back(done); });
    ASSERT_GE(steps.size(), 3u) << "a 20 MB copy reported in one go";
    EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
    EXPECT_EQ(steps.back(), std::int64_t(fs::file_size(from)));
    EXPECT_EQ(fs::file_size(to), fs::file_size(from));
    EXPECT_EQ(fs::status(to).permissions(), fs::status(from).permissions());
    std::ifstream a(from, std::ios::binary), b(to, std::ios::binary);
    EXPECT_TRUE(std::equal(std::istreambuf_iterator<char>(a), {}, std::istreambuf_iterator<char>(b)));
    EXPECT_THROW(copyFileReporting(fs::path(dir.path().toStdString()) / "missing", to, {}), std::system_error);
}

TEST(CopyIn, ShownOnlyOnceACopyHasRunHalfASecond) {
    CopyProgress progress;
    // Times are handed in rather than read inside, so the half-second threshold is tested to the
    // millisecond without sleeping.
    const auto t0 = CopyProgress::Clock::now();
    EXPECT_FALSE(CopyProgress::shows(progress.summary(), t0));
    const int a = progress.begin("Holiday.mov", 1000, t0);
    progress.advance(a, 250);
    struct Case {
        int ms;
        bool shown;
    };
    for (const Case& c : {Case{0, false}, Case{499, false}, Case{500, true}, Case{4000, true}})
        EXPECT_EQ(CopyProgress::shows(progress.summary(), t0 + std::chrono::milliseconds(c.ms)), c.shown) << c.ms;
    const int b = progress.begin("Beach.mp4", 3000, t0 + std::chrono::milliseconds(300));
    progress.advance(b, 3000);
    const CopyProgress::Summary s = progress.summary();
    // A copy that has reached its full size still counts until end is called, so b keeps adding
    // its 3000 bytes to both sums. The name stays that of the copy begun first.
    EXPECT_EQ(s.count, 2);
    EXPECT_EQ(s.name, "Holiday.mov");
    EXPECT_EQ(s.percent(), 81);  // 3250 of 4000
    progress.end(a);
    progress.end(b);
    EXPECT_FALSE(CopyProgress::shows(progress.summary(), t0 + std::chrono::seconds(9)));
}

TEST(CopyIn, TheViewShowsNameAndPercentThenGoes) {
    QWidget window;
    window.resize(900, 600);
    auto* view = new CopyProgressView(&window);
    window.show();
    // The start is set one second back, so the view is past the threshold at its first refresh.
    const int id = CopyProgress::shared().begin("Holiday.mov", 1000, CopyProgress::Clock::now() - std::chrono::seconds(1));
    CopyProgress::shared().advance(id, 420);
    view->refresh();
    EXPECT_TRUE(view->isVisible());
    EXPECT_TRUE(view->text().contains("Holiday.mov") && view->text().contains("42")) << view->text().toStdString();
    EXPECT_NEAR(view->fraction(), 0.42, 1e-9);
    const QString gallery = QCoreApplication::applicationDirPath() + "/../gallery";
    QDir().mkpath(gallery);
    window.grab().save(gallery + "/copy-progress.png");
    // The shared progress outlives this test, and a copy left open would still be counted in the
    // import test below.
    CopyProgress::shared().end(id);
    view->refresh();
    EXPECT_FALSE(view->isVisible());
}

TEST(CopyIn, ImportingIntoAProjectReportsTheCopy) {
    QTemporaryDir dir;
    const fs::path root = fs::path(dir.path().toStdString()) / "home";
    const fs::path source = writeFile(fs::path(dir.path().toStdString()) / "clip.mp4", 12u << 20);
    FileProjectRepository repo(FileProjectRepository::AfterLoad{}, [root] { return root; });
    int begun = 0;
    CopyProgress::shared().setOnBegin([&] { ++begun; });
    const std::string copy = tessaro::test::runTask(repo.importMedia("prj_00000000000001", source.string()));
    // Lets work queued on the event loop run before the callback is removed and the count is read.
    QCoreApplication::processEvents();
    // The callback refers to a local variable, so it must be removed from the shared object before
    // the test returns.
    CopyProgress::shared().setOnBegin({});
    EXPECT_EQ(begun, 1);
    EXPECT_EQ(CopyProgress::shared().summary().count, 0);
    EXPECT_EQ(fs::file_size(copy), fs::file_size(source));
    EXPECT_FALSE(fs::exists(copy + ".part"));
}

}  // namespace
