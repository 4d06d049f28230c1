// The host's channels as App meets them: App's stand-in talks over tk::appMessenger() to the
// channels the real main window registered on tk::platformMessenger().
#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>

#include <cstdlib>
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

// Exercises the host's method channels from the app's side, with one main window shared by the
// tests. callHost sends a single call and spins the event loop until the reply is in, while
// AppDesktopStandIn takes the calls that go the other way. Because the window and
// DesktopBridge::shared() outlive each test, a test that changes the busy count, the appearance, a
// handler or the scheduler puts it back at its end. Handlers that capture a test's locals must be
// gone before those locals are.
runner::MainWindow& hostWindow() {
    // Built on the first call and never deleted, so tests can run singly or together, and no
    // window is torn down between them.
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
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    tick.start();
    // The condition is tried before the loop is entered, as a reply may already be there, and once
    // more after it, so the result is right even when the time limit ended the loop.
    if (!done()) loop.exec();
    return done();
}

tk::MethodResponse callHost(const std::string& channelName, const std::string& method, tk::EncodableValue args = {}) {
    std::optional<tk::MethodResponse> response;
    tk::MethodChannel channel(channelName, tk::appMessenger());
    // The callback writes to a local, so the function has to spin the loop here and not return
    // before the reply.
    channel.invokeMethod(method, std::move(args), [&](tk::MethodResponse r) { response = std::move(r); });
    EXPECT_TRUE(pumpUntil([&] { return response.has_value(); })) << channelName << " " << method;
    // A missing reply fails the expectation above and then reads as notImplemented, so callers can
    // go on without a check of their own. A real notImplemented answer differs in that the
    // expectation passes.
    return response.value_or(tk::MethodResponse::notImplemented());
}

// App's end of "tessaro/desktop", recording what the host sends.
struct AppDesktopStandIn {
    tk::MethodChannel channel{"tessaro/desktop", tk::appMessenger()};
    std::vector<tk::MethodCall> calls;
    std::function<void(std::unique_ptr<tk::MethodResult>&)> onConfirm;
    AppDesktopStandIn() {
        // Records the call before answering it, so a waiting test sees it in calls. Without
        // onConfirm each call is answered with success, and the host is not left waiting.
        channel.setMethodCallHandler([this](const tk::MethodCall& call, std::unique_ptr<tk::MethodResult> result) {
            calls.push_back(call);
            if (call.method == "confirmQuit" && onConfirm) return onConfirm(result);
            result->success();
        });
    }
    // The handler captures this, so it must be taken off before the object goes.
    ~AppDesktopStandIn() { channel.setMethodCallHandler({}); }
    // Keeps the order of arrival and leaves out other methods, so tests can compare the whole
    // sequence of shown and hidden reports.
    std::vector<bool> visibles() const {
        std::vector<bool> out;
        for (const auto& c : calls)
            if (c.method == "visible") out.push_back(c.arguments.asBool());
        return out;
    }
};

TEST(HostStart, RegistersThePluginsInOrderAndEveryChannel) {
    hostWindow();
    const std::vector<std::string> expected = {
        "AppLinksPlugin", "DesktopDropPlugin", "WebViewWindowPlugin", "DeviceInfoPlugin", "FilePickerPlugin",
        "FileSelectorPlugin", "SecureStoragePlugin", "WebAuthPlugin", "GoogleSignInPlugin", "PackageInfoPlugin",
        "PasskeysPlugin", "KalvioEnginePlugin", "SharePlugin", "SharedPreferencesPlugin", "AppleSignInPlugin",
        "UrlLauncherPlugin", "VideoPlayerPlugin", "WindowToFrontPlugin"};
    // Compares the whole list: a plug-in added, dropped or moved in the registration must be
    // changed here too.
    EXPECT_EQ(runner::registeredPluginNames(), expected);
    for (const char* name : {"tessaro/links", "tessaro/webauth", "tessaro/window", "tessaro/system", "tessaro/keychain",
                             "tessaro/desktop", "kalvio/engine"}) {
        EXPECT_TRUE(tk::platformMessenger().hasMessageHandler(name)) << name;
    }
    EXPECT_EQ(tk::AppView::current(), hostWindow().appView());
    EXPECT_EQ(hostWindow().appView()->hostWindow(), &hostWindow());
    EXPECT_EQ(hostWindow().windowTitle(), "Tessaro");
    EXPECT_EQ(hostWindow().minimumSize(), QSize(900, 620));
}

TEST(HostStart, AppRootMountsIntoTheView) {
    auto* root = new QWidget;
    hostWindow().appView()->setRoot(root);
    // window() climbs the parent chain, so this holds only if setRoot has put the widget inside
    // the main window.
    EXPECT_EQ(root->window(), &hostWindow());
    EXPECT_EQ(hostWindow().appView()->root(), root);
}

TEST(DesktopChannel, StatusAndWindowArgumentsFallBackWithoutFailing) {
    hostWindow();
    struct Case {
        tk::EncodableValue status;
        int busy;
    };
    // The order matters, as the count is kept between calls. 2.5 is cut to 2; the list is not a
    // map and leaves that 2 standing; the text "3" is not parsed and gives 0, as does a map
    // without the key; 1 shows that the count can still rise afterwards.
    const std::vector<Case> cases = {
        {tk::EncodableMap{{"busy", 2.5}}, 2},
        {tk::EncodableList{tk::EncodableValue(5)}, 2},  // not a map: unchanged
        {tk::EncodableMap{{"busy", "3"}}, 0},
        {tk::EncodableMap{}, 0},
        {tk::EncodableMap{{"busy", 1}}, 1},
    };
    for (const auto& c : cases) {
        auto r = callHost("tessaro/desktop", "status", c.status);
        EXPECT_TRUE(r.isSuccess());
        EXPECT_TRUE(r.value.isNull());
        EXPECT_EQ(DesktopBridge::shared().busy(), c.busy);
    }
    bool shown = hostWindow().isVisible();
    // A number is no window command: it is answered with success and null, and the window stays as
    // it was.
    auto r = callHost("tessaro/desktop", "window", tk::EncodableValue(7));
    EXPECT_TRUE(r.isSuccess() && r.value.isNull());
    EXPECT_EQ(hostWindow().isVisible(), shown);
    EXPECT_EQ(callHost("tessaro/desktop", "nope").kind, tk::MethodResponse::Kind::notImplemented);
    auto metrics = callHost("tessaro/desktop", "metrics");
    EXPECT_TRUE(metrics.value["cores"].asInt() >= 1);
    // The bridge is shared, and a busy count left above 0 would make a later quit ask first.
    callHost("tessaro/desktop", "status", tk::EncodableMap{{"busy", 0}});
}

TEST(DesktopChannel, WithoutAnAppAnswerTheHostAsksItself) {
    hostWindow();
    std::vector<QStringList> asked;
    runner::setQuitQuestion(
        [&](const QString& title, const QString& quit, const QString& cancel, std::function<void(bool)> answer) {
            asked.push_back({title, quit, cancel});
            answer(false);  // the user cancels: nothing quits
        });
    callHost("tessaro/desktop", "status", tk::EncodableMap{{"busy", 2}});
    runner::requestTerminate();
    pumpUntil([&] { return asked.size() == 1; });
    // The "cancel" text is left out on purpose: each string falls back by itself, so the second
    // question mixes the French title and button with the English "Cancel".
    tk::EncodableMap strings{{"quitTitle", "Quitter ?"}, {"quitAnyway", "Quitter"}};
    callHost("tessaro/desktop", "status", tk::EncodableMap{{"busy", 1}, {"strings", strings}});
    runner::requestTerminate();
    pumpUntil([&] { return asked.size() == 2; });
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], (QStringList{"Quit Tessaro?", "Quit Anyway", "Cancel"}));
    EXPECT_EQ(asked[1], (QStringList{"Quitter ?", "Quitter", "Cancel"}));
    // A refused question must not leave the permission to quit behind, or the next close would go
    // through unasked.
    EXPECT_FALSE(DesktopBridge::shared().allowQuit());
    EXPECT_TRUE(hostWindow().isVisible());
    // The question captures asked, which ends with this test.
    runner::setQuitQuestion({});
}

TEST(DesktopChannel, CloseInFullScreenReportsHiddenOnlyAfterLeavingIt) {
    hostWindow();
    AppDesktopStandIn app;
    hostWindow().showFullScreen();
    pumpUntil([] { return hostWindow().isFullScreen(); });
    // Drops what was sent while the window was going full screen, so only reports caused by the
    // hiding are compared.
    app.calls.clear();
    // What closing does while a tray icon can bring the window back (offscreen has no tray,
    // where closing is a quit).
    DesktopBridge::shared().hideMainWindow();
    pumpUntil([&] { return !app.visibles().empty(); });
    EXPECT_FALSE(hostWindow().isFullScreen());
    EXPECT_FALSE(hostWindow().isVisible());
    // Exactly one report, and by the time it is here the window has left full screen and is
    // hidden; a report sent at the start of the change would fail the two checks above.
    EXPECT_EQ(app.visibles(), std::vector<bool>{false});
    DesktopBridge::shared().command("show");
    pumpUntil([&] { return app.visibles().size() == 2; });
    EXPECT_EQ(app.visibles(), (std::vector<bool>{false, true}));
}

TEST(StatusPanel, OpensWithFiguresRefreshesWhileOpenAndForwardsActions) {
    hostWindow();
    ASSERT_TRUE(pumpUntil([] { return DesktopBridge::shared().panel() != nullptr; }));
    tk::FakeScheduler clock;
    // Replaces the scheduler so the 2 s refresh can be stepped by hand. pumpUntil runs on Qt
    // timers and still goes by real time.
    tk::Scheduler* previous = tk::Scheduler::setCurrent(&clock);
    DesktopBridge& bridge = DesktopBridge::shared();
    // The figure is emptied before each step, so a value found afterwards can only come from a new
    // sample.
    bridge.model().sysMemTotal.reset();
    bridge.togglePanel();
    EXPECT_TRUE(bridge.panel()->isVisible());
    EXPECT_TRUE(bridge.model().sysMemTotal.has_value());  // sampled on opening
    bridge.model().sysMemTotal.reset();
    clock.advance(tk::Millis(2000));
    EXPECT_TRUE(bridge.model().sysMemTotal.has_value());  // and every 2 s

    AppDesktopStandIn app;
    // Hidden first, to show that an action from the panel closes the panel and also brings the
    // main window back.
    hostWindow().hide();
    bridge.perform("openProject", tk::EncodableMap{{"id", "p7"}});
    EXPECT_FALSE(bridge.panel()->isVisible());
    EXPECT_TRUE(hostWindow().isVisible());
    bridge.model().sysMemTotal.reset();
    // Two refresh periods, so a timer that was still running would have filled the figure again.
    clock.advance(tk::Millis(4000));
    EXPECT_FALSE(bridge.model().sysMemTotal.has_value());  // closed: no more samples
    pumpUntil([&] {
        // The window's return may send "visible" as well, so the action is looked for by its
        // method and not by its position.
        for (const auto& c : app.calls)
            if (c.method == "action") return true;
        return false;
    });
    tk::MethodCall action;
    for (const auto& c : app.calls)
        if (c.method == "action") action = c;
    EXPECT_EQ(action.arguments["action"].asString(), "openProject");
    EXPECT_EQ(action.arguments["id"].asString(), "p7");
    // The scheduler in use points at the local clock, so the earlier one goes back before the
    // clock is destroyed.
    tk::Scheduler::setCurrent(previous);
}

TEST(SystemChannel, OpenUrlTakesOnlyHttpsAndMailtoAsWritten) {
    hostWindow();
    std::vector<QUrl> opened;
    // Records the address in place of opening it. Returning true reports success, so a false
    // answer in the cases below comes from the channel's own refusal.
    runner::setUrlHandler([&](const QUrl& u) {
        opened.push_back(u);
        return true;
    });
    struct Case {
        tk::EncodableValue arg;
        bool result;
    };
    const std::vector<Case> cases = {
        {"http://x", false},          {"mailto:a@b.c", true},     {"https://example.org/a", true},
        {"HTTPS://example.org", false}, {"file:///etc/passwd", false}, {"javascript:alert(1)", false},
        {tk::EncodableValue(3), false}, {"", false},
    };
    for (const auto& c : cases) {
        auto r = callHost("tessaro/system", "openUrl", c.arg);
        EXPECT_EQ(r.value.asBool(), c.result) << c.arg.asString();
    }
    // Two cases expect true, so two addresses were handed on; a refused one that still got through
    // would raise the count.
    EXPECT_EQ(opened.size(), 2u);
    auto updates = callHost("tessaro/system", "updates");
    // The arguments of asBool and asDouble are the opposite of what is expected, so a missing
    // value cannot pass for the right answer.
    EXPECT_FALSE(updates.value["available"].asBool(true));
    EXPECT_EQ(updates.value["lastCheck"].asDouble(1), 0.0);
    EXPECT_FALSE(callHost("tessaro/system", "checkForUpdates").value.asBool(true));
    runner::setUrlHandler({});
}

TEST(SystemChannel, MenuBarTextFollowsTheAppearanceChosenInTheProgram) {
    auto& window = hostWindow();
    QMenuBar* bar = window.menuBar();
    QMenu* menu = bar->addMenu(QStringLiteral("WWWWWW"));
    // The darkest and the lightest grey over the menu's title as drawn.
    auto greys = [&] {
        bar->adjustSize();
        const QImage img = bar->grab().toImage();
        // Cut to the picture, since pixel() must not be asked for points outside it.
        const QRect title = bar->actionGeometry(menu->menuAction()).intersected(img.rect());
        // Start values from the far ends: an empty title area leaves 255 and 0, which fails the
        // checks of either appearance instead of passing unseen.
        int lo = 255, hi = 0;
        for (int y = title.top(); y <= title.bottom(); ++y)
            for (int x = title.left(); x <= title.right(); ++x) {
                const int g = qGray(img.pixel(x, y));
                lo = std::min(lo, g);
                hi = std::max(hi, g);
            }
        return std::pair<int, int>{lo, hi};
    };
    // Light comes twice, so the change is tested in both directions and not just from the starting
    // state.
    for (const char* name : {"light", "dark", "light"}) {
        callHost("tessaro/system", "appearance", tk::EncodableValue(std::string(name)));
        // Styles draw menu titles in the window or in the button text colour (a desktop's
        // platform theme does the latter): both must stand out from the bar.
        const QPalette pal = bar->palette();
        // Contrast is measured against the bar's own background: with a background of 30, a text
        // grey of 151 passes (121) and 150 does not (120).
        const int bg = qGray(pal.color(QPalette::Window).rgb());
        for (auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
            EXPECT_GT(std::abs(qGray(pal.color(role).rgb()) - bg), 120) << name << " role " << int(role);
        const auto [lo, hi] = greys();
        if (std::string(name) == "light") {
            EXPECT_GT(hi, 200) << "light background";
            EXPECT_LT(lo, 110) << "dark text on the light menu bar";
        } else {
            EXPECT_LT(lo, 60) << "dark background";
            EXPECT_GT(hi, 150) << "light text on the dark menu bar";
        }
    }
    callHost("tessaro/system", "appearance", tk::EncodableValue(std::string("dark")));
    // The window is shared, so the menu made for this test is taken off the bar and then deleted.
    bar->removeAction(menu->menuAction());
    delete menu;
}

TEST(FilesChannel, PackagesOpenedBeforeReadyWaitAndComeInOrder) {
    hostWindow();
    // A messenger pair and bridge of its own, so the queue starts empty and nothing reaches the
    // main window's channels.
    tk::LocalMessengerPair pair;
    runner::FilesBridge files;
    files.registerWith(pair.platform());
    // True as soon as one item is taken, even though the picture is dropped. Extensions match in
    // either case, so v.MP4 and c.TESSARO are kept.
    EXPECT_TRUE(files.handleOpen({QUrl::fromLocalFile("/tmp/a.tessaro"), QUrl::fromLocalFile("/tmp/b.png"),
                                  QUrl::fromLocalFile("/tmp/v.MP4"), QUrl::fromLocalFile("/tmp/c.TESSARO")}));
    // False when nothing fits: a tessaro: link is not a file, and a picture alone is not enough.
    EXPECT_FALSE(files.handleOpen({QUrl("tessaro://project/1"), QUrl::fromLocalFile("/tmp/x.png")}));
    tk::MethodChannel channel("tessaro/files", pair.app());
    std::vector<tk::EncodableValue> replies;
    channel.invokeMethod("ready", {}, [&](tk::MethodResponse r) { replies.push_back(r.value); });
    // The first "ready" empties the queue and the second gets an empty list, so a file is not
    // opened twice.
    channel.invokeMethod("ready", {}, [&](tk::MethodResponse r) { replies.push_back(r.value); });
    pumpUntil([&] { return replies.size() == 2; });
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].asListOf<std::string>(),
              (std::vector<std::string>{"/tmp/a.tessaro", "/tmp/v.MP4", "/tmp/c.TESSARO"}));
    EXPECT_EQ(replies[1].size(), 0u);

    std::vector<tk::EncodableValue> opened;
    channel.setMethodCallHandler([&](const tk::MethodCall& call, std::unique_ptr<tk::MethodResult> r) {
        if (call.method == "open") opened.push_back(call.arguments);
        r->success();
    });
    // After "ready" nothing is queued any more: the file goes to App at once as an "open" call.
    files.handleOpen({QUrl::fromLocalFile("/tmp/d.tessaro")});
    pumpUntil([&] { return !opened.empty(); });
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].asListOf<std::string>(), std::vector<std::string>{"/tmp/d.tessaro"});
    channel.setMethodCallHandler({});
}

TEST(LinksAndSignIn, InitialLinkAndBrowserSignInAnsweredByTheFirstLinkOfItsScheme) {
    hostWindow();
    runner::AppLinksPlugin::shared().setLaunchArguments({"--x", "/p/a.tessaro", "tessaro://open/7", "tessaro://b"});
    EXPECT_EQ(callHost("tessaro/links", "initialLink").value.asString(), "tessaro://open/7");

    std::vector<QUrl> opened;
    runner::setUrlHandler([&](const QUrl& u) {
        opened.push_back(u);
        return true;
    });
    tk::MethodChannel auth("tessaro/webauth", tk::appMessenger());
    std::optional<tk::MethodResponse> first, second;
    tk::EncodableMap args{{"url", "https://login.example/a"}, {"callbackUrlScheme", "tessaro"}};
    // Sent directly and not through callHost, which would wait for a reply that comes only when
    // the sign-in ends.
    auth.invokeMethod("authenticate", tk::EncodableValue(args), [&](tk::MethodResponse r) { first = r; });
    // The second request must meet a sign-in that is already running, or it would not show that a
    // new one cancels the old.
    pumpUntil([&] { return runner::WebAuthPlugin::shared().running(); });
    auth.invokeMethod("authenticate", tk::EncodableValue(args), [&](tk::MethodResponse r) { second = r; });
    pumpUntil([&] { return first.has_value(); });
    ASSERT_TRUE(first);
    EXPECT_EQ(first->errorCode, "CANCELED");
    // A link of another scheme is not taken, and the second sign-in goes on waiting for its own.
    EXPECT_FALSE(runner::WebAuthPlugin::shared().offerLink("other://x"));
    runner::routeIncomingLink("tessaro://auth?code=1");
    pumpUntil([&] { return second.has_value(); });
    ASSERT_TRUE(second);
    // The link comes back whole, query included, as that is where the sign-in's code is.
    EXPECT_EQ(second->value.asString(), "tessaro://auth?code=1");
    // Each of the two requests opened its page, the cancelled one too.
    EXPECT_EQ(opened.size(), 2u);

    tk::EncodableMap plain{{"url", "http://login.example/a"}, {"callbackUrlScheme", "tessaro"}};
    auto refused = callHost("tessaro/webauth", "authenticate", tk::EncodableValue(plain));
    EXPECT_EQ(refused.kind, tk::MethodResponse::Kind::error);
    // Still two: an http address is refused with an error before anything is opened.
    EXPECT_EQ(opened.size(), 2u);
    runner::setUrlHandler({});
}

}  // namespace
