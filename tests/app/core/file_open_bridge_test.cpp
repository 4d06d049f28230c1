/*
 * Checks how files enter the app: paths and URLs opened from outside, the native file dialog, and
 * the image widget that loads from disk. FileOpenBridge sorts arrivals into project packages and
 * videos, drops repeats, and asks the host for waiting files with a "ready" call that it retries
 * on a timer. The tests play the host on the platform end of a messenger pair and move time by
 * hand with a fake scheduler, so retry delays and the repeat window take no real time.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <fstream>

#include "../../toolkit/channels/channel_test_util.h"
#include "core/app_log.h"
#include "core/file_open_bridge.h"
#include "core/native_pickers.h"
#include "toolkit/async/fake_scheduler.h"
#include "toolkit/base/files.h"

using namespace tessaro;
using tk::EncodableList;
using tk::EncodableValue;
using tk::testing::awaitTask;
using tk::testing::drainEvents;
using tk::testing::spinUntil;

namespace {

// The launch arguments and the log are static, so both are reset around each test. The scheduler
// override is declared after the clock it points to and is therefore undone before the clock is
// destroyed.
class IntakeTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppLog::init(support());
        FileOpenBridge::launchArgs().clear();
    }
    void TearDown() override {
        AppLog::shutdown();
        FileOpenBridge::launchArgs().clear();
    }
    std::filesystem::path support() const { return dir.path().toStdString(); }
    std::string log() const { return tk::tryReadFile(support() / "app.log").value_or(""); }
    // Lets channel replies (Qt events) and fake-time work run until both are idle.
    void settle() {
        // A reply can queue a microtask and a microtask can send another message, so the two are
        // drained in turn. Fake time does not move here.
        for (int i = 0; i < 5; ++i) {
            drainEvents();
            clock.flushMicrotasks();
        }
    }
    static int count(const std::string& text, const std::string& needle) {
        int n = 0;
        for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
        return n;
    }

    QTemporaryDir dir;
    tk::FakeScheduler clock;
    tk::SchedulerOverride useClock{clock};
    tk::LocalMessengerPair pair;
};

TEST_F(IntakeTest, KeepsOnlyPackagesAsLocalPaths) {
    FileOpenBridge bridge(pair.app());
    // The escaped space is decoded, and the extension matches in any case while the path keeps its
    // spelling. The last entry is a file URL too, but it names another machine and so has no local
    // path.
    for (const char* text : {"file:///tmp/My%20Film.tessaro", "/home/u/TRIP.TESSARO", "/home/u/clip.mp4",
                             "tessaro://project/abc123", "https://example.com/p/abc", "file://host/x.tessaro"}) {
        bridge.add(text);
    }
    EXPECT_EQ(bridge.takePending(), (std::vector<std::string>{"/tmp/My Film.tessaro", "/home/u/TRIP.TESSARO"}));
    EXPECT_TRUE(bridge.takePending().empty());
    EXPECT_NE(log().find(" open file: /tmp/My Film.tessaro\n"), std::string::npos);
}

TEST_F(IntakeTest, VideosOfOneArrivalGoTogetherAsADropOfVideosWould) {
    FileOpenBridge bridge(pair.app());
    // One addAll call makes one group of videos in arrival order. The package goes to its own
    // queue and the text file is dropped.
    bridge.addAll({"/home/u/a.mp4", "file:///home/u/B.MOV", "/home/u/notes.txt", "/home/u/p.tessaro", "/home/u/c.mkv"});
    EXPECT_EQ(bridge.takePending(), std::vector<std::string>{"/home/u/p.tessaro"});
    EXPECT_EQ(bridge.takePendingVideos(),
              (std::vector<std::vector<std::string>>{{"/home/u/a.mp4", "/home/u/B.MOV", "/home/u/c.mkv"}}));
    // The same file again within the repeat window is the same open event.
    bridge.addAll({"/home/u/a.mp4", "/home/u/d.webm"});
    EXPECT_EQ(bridge.takePendingVideos(), (std::vector<std::vector<std::string>>{{"/home/u/d.webm"}}));
    // The only video here is a repeat, as the fake clock has not moved. The result must be no
    // group at all, not an empty one.
    bridge.addAll({"/home/u/a.mp4", "/home/u/notes.txt"});
    EXPECT_TRUE(bridge.takePendingVideos().empty());
}

TEST_F(IntakeTest, OneOpenEventArrivingThreeWaysIsDeliveredOnce) {
    tk::MethodChannel host(kFilesChannel, pair.platform());
    host.setMethodCallHandler([](const tk::MethodCall& call, std::unique_ptr<tk::MethodResult> result) {
        // The 42 is not a path and must be skipped without spoiling the rest of the list.
        if (call.method == "ready") return result->success(EncodableList{"/p/a.tessaro", 42});
        result->notImplemented();
    });
    // The same package arrives as a launch argument, in the answer to "ready" and in an "open"
    // call, the last time as a URL. Repeats are therefore found after conversion to a local path.
    FileOpenBridge::launchArgs() = {"/p/a.tessaro"};
    FileOpenBridge bridge(pair.app());
    std::vector<std::string> got;
    auto sub = bridge.opened().listen([&](const std::string& p) { got.push_back(p); });
    bridge.start();
    // A second start must not deliver anything again.
    bridge.start();
    awaitTask(host.invokeMethod("open", EncodableList{"file:///p/a.tessaro", "/p/b.tessaro"}));
    settle();
    EXPECT_EQ(got, (std::vector<std::string>{"/p/a.tessaro", "/p/b.tessaro"}));

    // The repeat window is 3000 ms from the delivery. The repeat at 2999 ms is dropped and does
    // not extend the window, or the one a millisecond later would be dropped as well.
    clock.advance(tk::Millis(2999));
    awaitTask(host.invokeMethod("open", EncodableList{"/p/a.tessaro"}));
    settle();
    EXPECT_EQ(got.size(), 2u);
    clock.advance(tk::Millis(1));
    awaitTask(host.invokeMethod("open", EncodableList{"/p/a.tessaro"}));
    settle();
    EXPECT_EQ(got.size(), 3u);
    EXPECT_TRUE(bridge.takePending().empty());
}

TEST_F(IntakeTest, HandshakeRetriesWhileTheHostHasNoHandlerThenGivesUp) {
    int readies = 0;
    tk::MethodChannel host(kFilesChannel, pair.platform());
    host.setMethodCallHandler([&](const tk::MethodCall&, std::unique_ptr<tk::MethodResult> result) {
        ++readies;
        result->notImplemented();
    });
    FileOpenBridge bridge(pair.app());
    bridge.start();
    for (int i = 0; i < 30; ++i) {
        settle();
        clock.advance(FileOpenBridge::kReadyRetryDelay);
    }
    // One first attempt and 20 retries. The loop runs 30 rounds to show that the calls really
    // stop.
    EXPECT_EQ(readies, 21);
    EXPECT_EQ(count(log(), " files bridge: native channel missing\n"), 1);

    // The host's handler arriving late answers one of the retries.
    FileOpenBridge late(tk::appMessenger());
    tk::MethodChannel lateHost(kFilesChannel, tk::platformMessenger());
    late.start();
    for (int i = 0; i < 3; ++i) {
        settle();
        clock.advance(FileOpenBridge::kReadyRetryDelay);
    }
    lateHost.setMethodCallHandler([](const tk::MethodCall&, std::unique_ptr<tk::MethodResult> result) {
        result->success(EncodableList{"/late/x.tessaro"});
    });
    for (int i = 0; i < 3; ++i) {
        settle();
        clock.advance(FileOpenBridge::kReadyRetryDelay);
    }
    EXPECT_EQ(late.takePending(), std::vector<std::string>{"/late/x.tessaro"});
    // The default messengers outlast this test, so the handler is taken off them.
    lateHost.setMethodCallHandler({});
}

// The retry wait's frame is woken while the bridge is still being destroyed: it must end
// there, asking nothing of the bridge.
TEST_F(IntakeTest, ABridgeGoingAwayDuringTheHandshakeRetryEndsIt) {
    int readies = 0;
    tk::MethodChannel host(kFilesChannel, pair.platform());
    host.setMethodCallHandler([&](const tk::MethodCall&, std::unique_ptr<tk::MethodResult> result) {
        ++readies;
        result->notImplemented();
    });
    auto bridge = std::make_unique<FileOpenBridge>(pair.app());
    bridge->start();
    // Waits until the first refusal has come back and the bridge sleeps on its retry timer.
    // Destroying it earlier would miss the case under test.
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return clock.pendingTimers() == 1;
    }));
    bridge.reset();
    EXPECT_EQ(clock.pendingTimers(), 0) << "the wait ended with its bridge, not on a timer";
    for (int i = 0; i < 5; ++i) {
        settle();
        clock.advance(FileOpenBridge::kReadyRetryDelay);
    }
    EXPECT_EQ(readies, 1);
}

TEST_F(IntakeTest, OtherHandshakeFailuresAreLoggedOnce) {
    int readies = 0;
    tk::MethodChannel host(kFilesChannel, pair.platform());
    host.setMethodCallHandler([&](const tk::MethodCall&, std::unique_ptr<tk::MethodResult> result) {
        ++readies;
        // An error reply proves that a handler exists, so unlike notImplemented it is not retried.
        result->error("busy", "not now");
    });
    FileOpenBridge bridge(pair.app());
    bridge.start();
    for (int i = 0; i < 5; ++i) {
        settle();
        clock.advance(FileOpenBridge::kReadyRetryDelay);
    }
    EXPECT_EQ(readies, 1);
    EXPECT_EQ(count(log(), " files bridge: "), 1);
}

TEST_F(IntakeTest, PickerReturnsChosenLocalPathsOrNothing) {
    std::ofstream(support() / "a.m4a") << "x";
    std::ofstream(support() / "b.m4a") << "x";
    // Extensions are accepted with or without the leading dot.
    EXPECT_EQ(pickFilters(PickType::custom, {".png", "jpg"}), QStringList{"Files (*.png *.jpg)"});
    EXPECT_TRUE(pickFilters(PickType::audio).front().contains("*.m4a"));

    auto answer = [&](bool accept) {
        // The pick blocks the test until the dialog closes, so the answer is queued beforehand and
        // runs inside the event loop of that wait. The flag is copied because the parameter is
        // gone by then.
        QTimer::singleShot(0, [&, accept] {
            // The open dialog: an earlier pick's dialog may still wait for its deferred delete.
            QFileDialog* dialog = nullptr;
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) dialog = d;
            }
            ASSERT_NE(dialog, nullptr);
            if (!accept) return dialog->reject();
            dialog->setDirectory(QString::fromStdString(support().string()));
            // Quoted names separated by spaces are how the dialog's name field takes several
            // files.
            dialog->selectFile("\"a.m4a\" \"b.m4a\"");
            // The slot is protected in QFileDialog, so it is called by name.
            QMetaObject::invokeMethod(dialog, "accept");
        });
    };
    answer(true);
    auto picked = awaitTask(pickPaths(PickType::audio));
    std::sort(picked.begin(), picked.end());
    EXPECT_EQ(picked, (std::vector<std::string>{(support() / "a.m4a").string(), (support() / "b.m4a").string()}));
    answer(false);
    EXPECT_TRUE(awaitTask(pickPaths(PickType::audio)).empty());

    EXPECT_EQ(xfilePath(QUrl("file:///tmp/a%20b.png")), "/tmp/a b.png");
    EXPECT_EQ(xfilePath(QUrl("https://example.com/a.png")), std::nullopt);
}

TEST_F(IntakeTest, FileImageDecodesAtTheCacheWidthAndFits) {
    QImage source(400, 200, QImage::Format_RGB32);
    source.fill(Qt::red);
    const QString path = QString::fromStdString((support() / "pic.png").string());
    ASSERT_TRUE(source.save(path));
    KvFileImage image(path, BoxFit::cover, 100);
    ASSERT_TRUE(spinUntil([&] { return !image.image().isNull(); }));
    // The width is brought to 100 and the height follows the shape of the picture: 200 * 100 / 400
    // = 50.
    EXPECT_EQ(image.image().size(), QSize(100, 50));

    // contain takes the smaller scale, 100/400, giving 100x50 with 25 free above. cover takes the
    // larger, 100/200, giving 200x100 with 50 cut off on the left. scaleDown never enlarges, so
    // 40x20 is only centred.
    EXPECT_EQ(KvFileImage::fittedRect({400, 200}, {0, 0, 100, 100}, BoxFit::contain), QRectF(0, 25, 100, 50));
    EXPECT_EQ(KvFileImage::fittedRect({400, 200}, {0, 0, 100, 100}, BoxFit::cover), QRectF(-50, 0, 200, 100));
    EXPECT_EQ(KvFileImage::fittedRect({40, 20}, {0, 0, 100, 100}, BoxFit::scaleDown), QRectF(30, 40, 40, 20));

    // Without gapless playback a new path blanks the picture until it has loaded.
    image.setPath(QString::fromStdString((support() / "missing.png").string()));
    EXPECT_TRUE(image.image().isNull());
}

}  // namespace
