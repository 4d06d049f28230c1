// The quit handshake in a program of its own: once the quit ends the event loop no other
// loop of the process runs again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QUrl>
#include <optional>

#include "core/prefs/key_value_store.h"
#include "runner/app_delegate.h"
#include "runner/desktop_bridge.h"
#include "runner/files_bridge.h"
#include "runner/generated_plugins.h"
#include "runner/main_window.h"
#include "toolkit/async/fake_scheduler.h"
#include "toolkit/channels/method_channel.h"
#include "toolkit/embedding/app_view.h"

namespace {

using runner::DesktopBridge;

// Plays App's part of the quit handshake on the "tessaro/desktop" channel against the real
// DesktopBridge and main window. callHost sends a call as App would and spins the loop until the
// reply comes; AppDesktopStandIn receives what the host sends and can hold back its answer. The
// test reports running work, asks to quit, waits for the host's question, then sends "quitNow"
// while that question is still open. hostWindow builds a single window on first use and never
// deletes it.
runner::MainWindow& hostWindow() {
    static runner::MainWindow* window = [] {
        auto* w = new runner::MainWindow();
        w->awakeFromNib();
        w->show();
        return w;
    }();
    return *window;
}

// Spins the loop until `done` holds or a second passes.
template <typename F>
bool pumpUntil(F done, int ms = 1000) {
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    // The loop is the timer's context, so a pending timeout is dropped when the loop goes out of
    // scope.
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    tick.start();
    // A condition that already holds skips the loop. It is asked once more at the end, so a
    // timeout gives false unless it has just come true.
    if (!done()) loop.exec();
    return done();
}

tk::MethodResponse callHost(const std::string& channelName, const std::string& method, tk::EncodableValue args = {}) {
    std::optional<tk::MethodResponse> response;
    tk::MethodChannel channel(channelName, tk::appMessenger());
    channel.invokeMethod(method, std::move(args), [&](tk::MethodResponse r) { response = std::move(r); });
    EXPECT_TRUE(pumpUntil([&] { return response.has_value(); })) << channelName << " " << method;
    return response.value_or(tk::MethodResponse::notImplemented());
}

// App's end of "tessaro/desktop", recording what the host sends.
struct AppDesktopStandIn {
    tk::MethodChannel channel{"tessaro/desktop", tk::appMessenger()};
    std::vector<tk::MethodCall> calls;
    // Gets the result by reference so that a test can move it out and leave the question
    // unanswered.
    std::function<void(std::unique_ptr<tk::MethodResult>&)> onConfirm;
    AppDesktopStandIn() {
        channel.setMethodCallHandler([this](const tk::MethodCall& call, std::unique_ptr<tk::MethodResult> result) {
            calls.push_back(call);
            if (call.method == "confirmQuit" && onConfirm) return onConfirm(result);
            result->success();
        });
    }
    // The handler holds this, so it is removed before the object goes.
    ~AppDesktopStandIn() { channel.setMethodCallHandler({}); }
    std::vector<bool> visibles() const {
        std::vector<bool> out;
        for (const auto& c : calls)
            if (c.method == "visible") out.push_back(c.arguments.asBool());
        return out;
    }
};

TEST(DesktopChannel, BusyQuitAsksAppThenQuitNowRepliesBeforeTheLoopEnds) {
    hostWindow();
    AppDesktopStandIn app;
    callHost("tessaro/desktop", "status", tk::EncodableMap{{"busy", 2}});
    // Hidden first, so the visibility check below shows that the quit brought the window back.
    hostWindow().hide();
    std::unique_ptr<tk::MethodResult> held;
    app.onConfirm = [&](std::unique_ptr<tk::MethodResult>& r) { held = std::move(r); };

    QEventLoop loop;
    bool ended = false;
    QTimer::singleShot(0, [] { DesktopBridge::shared().command("quit"); });
    // Once the question has gone out (a busy machine may take a while to send it).
    QTimer asked;
    QObject::connect(&asked, &QTimer::timeout, &loop, [&] {
        if (!held) return;
        asked.stop();
        // Still running after the question went out.
        EXPECT_TRUE(hostWindow().isVisible());
        ASSERT_TRUE(held);
        EXPECT_FALSE(DesktopBridge::shared().allowQuit());
        std::vector<std::string> order;
        tk::MethodChannel channel("tessaro/desktop", tk::appMessenger());
        channel.invokeMethod("quitNow", {}, [&order](tk::MethodResponse) { order.push_back("reply"); });
        QEventLoop inner;
        // Adds "timeout" to the list if the quit does not end the loop within 30 s, so the
        // comparison fails rather than the test hanging.
        QTimer::singleShot(30000, &inner, [&] { order.push_back("timeout"); inner.quit(); });
        inner.exec();  // the quit ends this loop
        order.push_back("loop ended");
        EXPECT_EQ(order, (std::vector<std::string>{"reply", "loop ended"}));
        ended = true;
        loop.quit();
    });
    asked.start(10);
    // Longer than the inner 30 s, so a stuck inner loop is reported by its own list first.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_TRUE(ended);
    ASSERT_FALSE(app.calls.empty());
    bool askedApp = false;
    for (const auto& c : app.calls) askedApp |= c.method == "confirmQuit";
    EXPECT_TRUE(askedApp);
    EXPECT_TRUE(DesktopBridge::shared().allowQuit());
}

}  // namespace
