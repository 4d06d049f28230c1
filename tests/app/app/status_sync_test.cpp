/*
 * Drives the desktop status sync, the transcription provider and the file queue, and checks what
 * comes out of them. For the status sync, job changes, desktop actions and links go in, and
 * pushes, window commands and router paths come out through a recording host. Timed steps run on a
 * fake scheduler, so a wait ends when a test advances the clock and not when real time passes. The
 * shared preference store and the running jobs are process-wide, which is why the fixture replaces
 * the one before each test and ends the other after it.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include "app/app_providers.h"
#include "app/desktop_status_sync.h"
#include "core/app_log.h"
#include "features/projects/application/projects_controller.h"
#include "core/prefs/key_value_store.h"
#include "toolkit/async/fake_scheduler.h"
#include "toolkit/async/stream.h"

using namespace tessaro;

namespace {

// Stands in for the desktop side and keeps what it is told. Its coroutines never suspend, so a
// call is already recorded when it returns and the tests can read the lists without waiting for
// the host.
class RecordingDesktopHost : public DesktopHost {
public:
    QCoro::Task<> status(tk::EncodableMap s) override {
        pushes.push_back(std::move(s));
        co_return;
    }
    QCoro::Task<> window(std::string command) override {
        windows.push_back(command);
        co_return;
    }
    QCoro::Task<std::optional<SysMetrics>> metrics() override { co_return std::nullopt; }
    QCoro::Task<> quitNow() override {
        ++quits;
        co_return;
    }
    tk::Stream<DesktopAction> actions() const override { return actions_.stream(); }
    tk::Notifier<bool>& visible() override { return visible_; }

    std::vector<tk::EncodableMap> pushes;
    std::vector<std::string> windows;
    int quits = 0;
    tk::StreamController<DesktopAction> actions_ = tk::StreamController<DesktopAction>::broadcast();
    tk::Notifier<bool> visible_{true};
};

class StatusSyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the store is replaced, so that both the folder lookup and prefs.json point
        // into this test's own temporary folder.
        qputenv("TESSARO_HOME", dir.path().toUtf8());
        KeyValueStore::setShared(
            std::make_shared<KeyValueStore>(std::filesystem::path(dir.path().toStdString()) / "prefs.json"));
    }
    // Jobs outlive the fixture. The empty key is the one these tests pass to start, so a job left
    // running here cannot make the next test's quit question see work.
    void TearDown() override { LiveActivity::end("", true); }

    QTemporaryDir dir;
    // Declared before everything that may set timers on it. Members are destroyed in reverse, so
    // the host, router and container go first, then the override, and the clock last.
    tk::FakeScheduler clock;
    tk::SchedulerOverride useClock{clock};
    tk::ProviderContainer container{{mediaEngineProvider.overrideWithValue(nullptr)}};
    tk::Router router{tk::RouterConfig{.routes = {{"/"}, {"/editor/:id"}, {"/process/:id"}}}};
    RecordingDesktopHost host;
};

TEST_F(StatusSyncTest, BurstOfChangesGivesOnePushAfterTheLast) {
    DesktopStatusSync sync(&host, container, router, nullptr);
    // Lets any push caused by the start go out, then drops it, so that the count further down
    // belongs to the burst alone.
    clock.advance(tk::Millis(300));
    host.pushes.clear();

    LiveActivity::start("export", "", "Film");
    // Nine updates 10 ms apart, with i running from 0 to 8: the last one comes 90 ms after the
    // start and carries 0.1 * 8 = 0.8.
    for (int i = 0; i < 9; ++i) {
        clock.advance(tk::Millis(10));
        LiveActivity::update("", 0.1 * i);
    }
    // The 250 ms count from the last change. Counted from the first one, the push would come 160
    // ms after the last update and already be there at 249.
    clock.advance(tk::Millis(249));
    EXPECT_TRUE(host.pushes.empty());
    clock.advance(tk::Millis(1));
    ASSERT_EQ(host.pushes.size(), 1u);
    EXPECT_EQ(host.pushes[0].find("renders")->asInt(), 1);
    EXPECT_DOUBLE_EQ(std::get<tk::EncodableMap>(std::get<tk::EncodableList>(host.pushes[0].find("jobs")->variant())[0].variant())
                         .find("progress")
                         ->asDouble(),
                     0.8);
}

TEST_F(StatusSyncTest, QuitRulesAndActions) {
    DesktopStatusSync sync(&host, container, router, nullptr);
    // Starts the question and returns what it has answered once the microtasks have run. A
    // question still open gives nullopt, which equals neither true nor false, so it fails the
    // comparison instead of blocking the test.
    auto answer = [&](QCoro::Task<bool> t) {
        std::optional<bool> out;
        auto run = [&out](QCoro::Task<bool> task) -> QCoro::Task<> { out = co_await std::move(task); };
        unawaited(run(std::move(t)));
        clock.flushMicrotasks();
        return out;
    };
    // Nothing running: quit without asking.
    EXPECT_EQ(answer(sync.confirmQuit()), std::optional<bool>(true));
    // Running work and no place to show the sheet: refused, and the hidden window is shown.
    LiveActivity::start("analyze", "", "Clip");
    host.visible_.setState(false);
    EXPECT_EQ(answer(sync.confirmQuit()), std::optional<bool>(false));
    EXPECT_EQ(host.windows, std::vector<std::string>{"show"});
    // A refusal must not leave the question open, or the sync would still count as asking.
    EXPECT_FALSE(sync.asking());

    // No project has this id, so the action must leave the route where it was.
    sync.onAction(DesktopAction{"openProject", {{"id", "missing"}}});
    EXPECT_EQ(router.current().path, "/");
}

TEST_F(StatusSyncTest, NewPresentationMakesABlankProjectAndOpensItsEditor) {
    DesktopStatusSync sync(&host, container, router, nullptr);
    sync.onAction(DesktopAction{"newPresentation", {}});
    // The project is saved off the UI thread; the bound only guards against hanging.
    for (int i = 0; i < 3000 && router.current().path == "/"; ++i) {
        // Two kinds of waiting are needed: the flush runs continuations queued on the fake clock,
        // while qWait runs the real event loop for the save's result. 3000 rounds of 10 ms give up
        // after about 30 seconds.
        clock.flushMicrotasks();
        QTest::qWait(10);
    }
    const auto projects = container.read(projectsProvider).list();
    ASSERT_EQ(projects.size(), 1u);
    EXPECT_EQ(projects[0]->name(), "Présentation");
    // The id in the route is compared with the stored one, so the editor has opened on the project
    // that was saved.
    EXPECT_EQ(router.current().path, "/editor/" + projects[0]->id());
}

TEST_F(StatusSyncTest, OpenFileGoesToTheQueueOnlyWithAWindowAndLinksBringItForward) {
    std::vector<std::string> queued;
    {
        // No window to open it in: nothing.
        DesktopStatusSync headless(&host, container, router, nullptr);
        headless.setOpenFile([&](const std::string& p) { queued.push_back(p); });
        headless.onAction(DesktopAction{"openFile", {{"path", "/a.tessaro"}}});
        EXPECT_TRUE(queued.empty());
    }
    // The sync without a window has ended with its scope, so from here just one sync uses the
    // host.
    QWidget window;
    DesktopStatusSync sync(&host, container, router, &window);
    sync.setOpenFile([&](const std::string& p) { queued.push_back(p); });
    sync.onAction(DesktopAction{"openFile", {{"path", "/b.tessaro"}}});
    // An empty path and a missing one are both dropped, which leaves the one real path in the
    // queue.
    sync.onAction(DesktopAction{"openFile", {{"path", ""}}});
    sync.onAction(DesktopAction{"openFile", {}});
    EXPECT_EQ(queued, std::vector<std::string>{"/b.tessaro"});

    auto links = tk::StreamController<std::string>::broadcast();
    sync.followLinks(links.stream());
    // Earlier actions may have sent window commands too. Clearing them leaves the two links to
    // account for the two "show" entries.
    host.windows.clear();
    links.add("tessaro://project/prj_1");
    links.add("https://example.org/p/prj_2");
    clock.flushMicrotasks();
    EXPECT_EQ(host.windows, (std::vector<std::string>{"show", "show"}));
    // Nothing is expected after this: the test passes if the error is taken in by the listener and
    // does not escape from the flush.
    links.addError(std::make_exception_ptr(std::runtime_error("stream broke")));
    clock.flushMicrotasks();
}

TEST_F(StatusSyncTest, TranscriptionServiceFollowsOnlyTheEngine) {
    tk::ProviderContainer c{{mediaEngineProvider.overrideWithValue(nullptr)}};
    auto first = c.read(transcriptionServiceProvider);
    EXPECT_EQ(first->typeName(), "HybridTranscriptionService");
    auto sub = c.listen(transcriptionServiceProvider, [](const auto&, const auto&) {});
    // A setting other than the engine changes. Comparing the service itself, not its type name,
    // shows that it was kept and not rebuilt as the same type.
    c.notifier(appSettingsProvider).setDeviceShare(0.7);
    EXPECT_EQ(c.read(transcriptionServiceProvider), first);
    c.notifier(appSettingsProvider).setEngine(TranscriptionEngine::local);
    EXPECT_NE(c.read(transcriptionServiceProvider), first);
    EXPECT_EQ(c.read(transcriptionServiceProvider)->typeName(), "FallbackTranscriptionService");
}

}  // namespace

#include "app/file_queue.h"

namespace {

TEST(FileQueueTest, WaitsOutSplashAndSignInThenOpensInOrder) {
    tk::FakeScheduler clock;
    tk::SchedulerOverride use(clock);
    tk::Router router{tk::RouterConfig{.routes = {{"/"}, {"/splash"}, {"/login"}}, .initialLocation = "/splash"}};
    std::vector<std::string> opened;
    FileQueue files(router, [&](std::string path) -> QCoro::Task<> {
        opened.push_back(path);
        co_return;
    });
    files.queue("/a.tessaro");
    files.queue("/b.tessaro");
    // A full second on the splash, and another on the sign-in page, must open nothing, so the wait
    // has no time limit that lets files through early.
    clock.advance(tk::Millis(1000));
    EXPECT_TRUE(opened.empty());
    router.go("/login");
    clock.advance(tk::Millis(1000));
    EXPECT_TRUE(opened.empty());
    router.go("/");
    // Reaching home is enough: both files open within 400 ms, in the order they were queued.
    clock.advance(tk::Millis(400));
    EXPECT_EQ(opened, (std::vector<std::string>{"/a.tessaro", "/b.tessaro"}));
    // With the route already open the file goes straight through; the clock is not moved before
    // the check.
    files.queue("/c.tessaro");
    EXPECT_EQ(opened.back(), "/c.tessaro");
}

TEST(FileQueueTest, GoingAwayWhileWaitingForTheRouteEndsTheWait) {
    tk::FakeScheduler clock;
    tk::SchedulerOverride use(clock);
    tk::Router router{tk::RouterConfig{.routes = {{"/"}, {"/splash"}}, .initialLocation = "/splash"}};
    std::vector<std::string> opened;
    // Held by pointer so that the test can destroy the queue in the middle of its wait.
    auto files = std::make_unique<FileQueue>(router, [&](std::string path) -> QCoro::Task<> {
        opened.push_back(path);
        co_return;
    });
    files->queue("/a.tessaro");
    ASSERT_EQ(clock.pendingTimers(), 1);
    files.reset();
    // Checked before the clock moves again, so a timer that would merely run out later does not
    // pass.
    EXPECT_EQ(clock.pendingTimers(), 0) << "the wait ended with its queue, not on a timer";
    // Home is the route the wait was for. Were any of it still alive, the file would open during
    // these five seconds.
    router.go("/");
    clock.advance(tk::Millis(5000));
    EXPECT_TRUE(opened.empty());
}

}  // namespace
