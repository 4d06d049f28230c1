// Sign-in and generation from end to end: the real root offscreen against a fake service on
// 127.0.0.1, with the real keychain in a private D-Bus session (each test runs in a copy of
// this program inside its own session with a fresh keyring).
#include <gtest/gtest.h>

#include "app/tessaro_root.h"
#include "core/commands.h"
#include "core/qa_hooks.h"
#include "core/secure/secure_box.h"
#include "features/account/data/web_auth_session.h"
#include "features/account/presentation/account_section.h"
#include "features/account/presentation/account_sign_in.h"
#include "features/ai/presentation/generating_tile.h"
#include "features/ai/presentation/generation_banner.h"
#include "features/projects/presentation/home_screen.h"
#include "features/projects/presentation/project_grid_view.h"
#include "core/prefs/key_value_store.h"
#include "core/ui/settings_kit.h"
#include "core/ui/kv_button.h"
#include "support/keyring_session.h"
#include "support/page_player.h"
#include "support/task_runner.h"
#include "support/root_window.h"
#include "toolkit/channels/method_channel.h"

#include "fake_tessaro_service.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

namespace signin_e2e_test {

using namespace tessaro;
using namespace tessaro::test;

namespace {

// The same name goes to inKeyringSession and runInKeyringSession. Each test asks the first whether
// it is already in the private session, and if not it has the second run it again there and
// returns.
constexpr const char* kChild = "TESSARO_SIGNIN_E2E_CHILD";

// Sign-in round trips through the fake service take longer than a page's own waits.
template <typename Pred>
bool waitFor(Pred pred, int ms = 15000) {
    // The namespace has to be spelled out: a bare waitFor here would find this wrapper and call
    // itself without end.
    return tessaro_test::waitFor(std::move(pred), ms);
}

// What the keyring holds for the program, as the desktop's own tool lists it.
QString keyringListing() {
    // Both output streams are joined, so an entry is found whichever one the tool prints it on. An
    // empty listing can also come from a tool that did not start, so the tests that check for
    // absence check for presence as well.
    QProcess tool;
    tool.start("secret-tool", {"search", "--all", "service", QString::fromUtf8(SecureBox::kService.data())});
    tool.waitForFinished(10000);
    return QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError());
}

// The keyring of the private session outlives one test program's run: each test starts signed out.
void clearKeyring() {
    // Matches on the same service attribute as keyringListing, so what is cleared here is what the
    // listing would show. The exit status is not looked at, and an empty keyring is no error.
    QProcess tool;
    tool.start("secret-tool", {"clear", "service", QString::fromUtf8(SecureBox::kService.data())});
    tool.waitForFinished(10000);
}

// One run of the program in a private home, pointed at the fake.
struct ProgramRun {
    // Declared first because support is initialised from its path, and so destroyed last: the home
    // folder is still there while the window and the container go down.
    QTemporaryDir dir;
    std::filesystem::path support{dir.path().toStdString()};
    std::unique_ptr<tk::ProviderContainer> container;
    std::unique_ptr<QMainWindow> window;
    // Borrowed from mountRoot and not deleted here. Do not use it once the window has been reset.
    TessaroRoot* root = nullptr;

    // Takes the hooks as JSON text. Mounting the root comes after the environment, preferences,
    // keyring and hooks are in place, because the root may read any of them as it starts.
    ProgramRun(const FakeTessaroService& fake, const std::string& qa) {
        qputenv("TESSARO_HOME", dir.path().toUtf8());
        // Read once per process: both services live on the one fake.
        qputenv("TESSARO_AUTH_URL", QByteArray::fromStdString(fake.server.baseUrl()));
        qputenv("TESSARO_API_URL", QByteArray::fromStdString(fake.server.baseUrl()));
        // Replaces the process-wide store with one in this run's own folder, so preferences set by
        // an earlier run in the same process do not carry over.
        KeyValueStore::setShared(std::make_shared<KeyValueStore>(support / "prefs.json"));
        // Must come before the root is mounted: a session left in the keyring could take the
        // program past the login page the tests wait for.
        clearKeyring();
        tk::writeFileAtomically(support / "qa.json", qa);
        // Reads the qa.json just written to the same folder, so these two lines cannot change
        // places.
        QaHooks::load(support, /*automation=*/true);
        container = std::make_unique<tk::ProviderContainer>();
        window = std::make_unique<QMainWindow>();
        root = tessaro_test::mountRoot(*window, *container);
        // Qt gives keyboard focus within the active window, and offscreen there is no window
        // manager to activate one.
        QApplication::setActiveWindow(window.get());
    }
    // Members are destroyed only after this body has run, so without the explicit resets the hooks
    // and commands would be reset under a live window. The window goes before the container its
    // root was built on.
    ~ProgramRun() {
        window.reset();
        container.reset();
        QaHooks::resetForTest();
        AppCommands::instance().resetForTest();
    }
    // Asks the router afresh at each call, so it can be polled inside waitFor.
    std::string path() const { return root->appRouter().current().path; }
    template <typename T = QWidget>
    T* find(const char* name) const {
        // Takes the first visible widget that has both the name and the type, passing over hidden
        // ones of the same name. The cast looks at the C++ type, so it also works for classes
        // without a meta-object of their own.
        for (QWidget* w : window->findChildren<QWidget*>(name))
            if (auto* t = dynamic_cast<T*>(w); t && w->isVisible()) return t;
        // Null means "not there yet", which lets callers use the result directly as a waiting
        // condition.
        return nullptr;
    }
};

// A null widget fails the test, but the ASSERT returns from this helper only and the calling test
// goes on.
void click(QWidget* w) {
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// Selecting everything and pressing Backspace empties the field first, so a second call replaces
// the text instead of adding to it. Real key events are sent, so the field reacts as it does to a
// person typing.
void typeInto(SField* field, const QString& text) {
    ASSERT_NE(field, nullptr);
    field->lineEdit()->selectAll();
    QTest::keyClick(field->lineEdit(), Qt::Key_Backspace);
    QTest::keyClicks(field->lineEdit(), text);
}

// Tries a wrong password and then the right one on the same panel, and lists the keyring after
// each, so that the entry can be tied to the accepted attempt.
TEST(SignInEndToEnd, PasswordSignInFromTheGate) {
    // Outside the private session this only starts the copy; everything below runs in the copy.
    // The string has to stay equal to the test's full name, as it picks what the copy runs.
    if (!inKeyringSession(kChild)) {
        runInKeyringSession(kChild, "SignInEndToEnd.PasswordSignInFromTheGate");
        return;
    }
    // Declared before the run so that it is destroyed after it: the service is there for as long
    // as the program may call it.
    FakeTessaroService fake;
    ProgramRun run(fake, R"({"skipSplash": true})");
    ASSERT_TRUE(waitFor([&] { return run.path() == "/login"; }));
    LoginScreen* login = nullptr;
    // The pointer is assigned inside the condition, so after the wait it holds the screen found by
    // the last poll.
    ASSERT_TRUE(waitFor([&] { return (login = run.find<LoginScreen>("login-screen")) != nullptr; }));
    AccountSignIn* panel = login->panel();

    typeInto(panel->emailField(), FakeTessaroService::kEmail);
    typeInto(panel->passwordField(), "not-the-password");
    click(panel->primaryButton());
    // The message shows that the refusal has arrived. The checks below would prove nothing if made
    // while the request was still under way.
    ASSERT_TRUE(waitFor([&] { return panel->errorText() == "Wrong e-mail or password."; }));
    auto* error = panel->findChild<QWidget*>("signin-error");
    ASSERT_TRUE(error && error->isVisible());
    // Both positions are mapped into the panel's coordinates to be comparable. Since y grows
    // downwards, a greater value puts the message below the password field.
    EXPECT_GT(error->mapTo(panel, QPoint()).y(), panel->passwordField()->mapTo(panel, QPoint()).y());
    EXPECT_EQ(run.path(), "/login");
    EXPECT_FALSE(keyringListing().contains("tessaro.access"));

    typeInto(panel->passwordField(), FakeTessaroService::kPassword);
    click(panel->primaryButton());
    ASSERT_TRUE(waitFor([&] { return run.path() == "/"; }));
    // One request for the refused attempt and one for the accepted one, so neither click sent its
    // form twice.
    ASSERT_EQ(fake.server.requestsTo("POST", "/auth/password").size(), 2u);
    // The session went to the keyring, never next to the preferences.
    EXPECT_TRUE(keyringListing().contains("tessaro.access"));
    // The file may not have been written in this run, and then there is nothing to search.
    if (std::filesystem::exists(run.support / "prefs.json")) {
        EXPECT_EQ(tk::readFile(run.support / "prefs.json").find("acc-1"), std::string::npos);
    }
}

// The test plays the host's side of the web sign-in channel: the button's call is caught and kept,
// the address is read from it, and the answer is sent as the browser's redirect would bring it.
// The account page and signing out follow in the same session.
TEST(SignInEndToEnd, CodeSignInAccountPageAndSignOut) {
    if (!inKeyringSession(kChild)) {
        runInKeyringSession(kChild, "SignInEndToEnd.CodeSignInAccountPageAndSignOut");
        return;
    }
    FakeTessaroService fake;
    // The host's browser sheet: holds the call until the test answers it.
    std::string opened;
    // Keeping the result without answering leaves the program's call open, so the wait sheet can
    // be examined. It lives outside the inner block because the handler refers to it until it is
    // removed.
    std::unique_ptr<tk::MethodResult> pending;
    tk::MethodChannel webauth(kWebAuthChannel, tk::platformMessenger());
    webauth.setMethodCallHandler([&](const tk::MethodCall& call, std::unique_ptr<tk::MethodResult> result) {
        opened = call.arguments["url"].asString();
        pending = std::move(result);
    });
    {
        // The inner block ends the program's run before the handler is taken away, so a call made
        // while closing still finds one.
        ProgramRun run(fake, R"({"skipSplash": true})");
        ASSERT_TRUE(waitFor([&] { return run.path() == "/login"; }));
        LoginScreen* login = nullptr;
        ASSERT_TRUE(waitFor([&] { return (login = run.find<LoginScreen>("login-screen")) != nullptr; }));
        click(login->panel()->findChild<ProviderButton*>("signin-google"));

        // The wait sheet is up while the browser is.
        QWidget* sheet = nullptr;
        // Looked up from the window and not from the login screen, so it does not matter which of
        // them is the sheet's parent.
        ASSERT_TRUE(waitFor([&] { return (sheet = run.window->findChild<QWidget*>("signin-wait")) != nullptr; }));
        bool saysWait = false;
        for (QWidget* w : sheet->findChildren<QWidget*>())
        if (auto* t = dynamic_cast<SText*>(w)) saysWait |= t->text() == "Finish signing in in your browser.";
        EXPECT_TRUE(saysWait);
        // The handler fills in the address before it stores the result, so once a result is
        // pending the address is ready to read.
        ASSERT_TRUE(waitFor([&] { return pending != nullptr; }));
        const QUrl address(QString::fromStdString(opened));
        EXPECT_EQ(address.path(), "/auth/google/start");
        // An OAuth client compares the state that comes back with the one it sent, so the test has
        // to return the value from the opened address: state=abc there gives code=code-7&state=abc
        // in the callback.
        const QString state = QUrlQuery(address).queryItemValue("state");
        ASSERT_FALSE(state.isEmpty());
        pending->success(tk::EncodableValue("tessaro://oauth/callback?code=code-7&state=" + state.toStdString()));
        pending.reset();

        ASSERT_TRUE(waitFor([&] { return run.path() == "/"; }));
        EXPECT_TRUE(waitFor([&] { return run.window->findChild<QWidget*>("signin-wait") == nullptr; }));
        // The code from the callback was exchanged once, and with the grant type meant for codes.
        ASSERT_EQ(fake.server.requestsTo("POST", "/token").size(), 1u);
        EXPECT_NE(fake.server.requestsTo("POST", "/token")[0].body.find("grant_type=authorization_code"),
                  std::string::npos);

        // Settings, then its account section.
        AppCommands::instance().openSettings();
        // The path can change while the page is still sliding in. Waiting for the animation lets
        // the click below land on a page at rest.
        ASSERT_TRUE(waitFor([&] { return run.path() == "/settings" && !run.root->routerView().isAnimating(); }));
        QWidget* accountNav = nullptr;
        ASSERT_TRUE(waitFor([&] { return (accountNav = run.find("settings-nav-account")) != nullptr; }));
        click(accountNav);
        // Looked up at each use, since a page may be replaced while the account loads; the
        // conditions below test it for null before reading from it.
        auto page = [&] { return run.find<SignedInPage>("account-signed-in"); };
        ASSERT_TRUE(waitFor([&] { return page() != nullptr; }));
        EXPECT_TRUE(waitFor([&] { return page() && page()->field("acc-name")->text() == "Ann Lee"; }));
        EXPECT_TRUE(waitFor([&] { return run.find("acc-verified") != nullptr; }));
        QStringList devices;
        // The list is emptied at every poll, or rows seen twice would add up. Until the page and
        // its group exist it stays empty, and the wait goes on until exactly two titled rows are
        // there.
        ASSERT_TRUE(waitFor([&] {
            QWidget* group = page() ? page()->findChild<QWidget*>("acc-devices") : nullptr;
            devices.clear();
            // The kit's rows have no meta-object of their own: tell them apart by their type.
            for (QWidget* w : group ? group->findChildren<QWidget*>() : QList<QWidget*>())
                if (auto* row = dynamic_cast<SRow*>(w); row && row->titleText()) devices << row->titleText()->text();
            return devices.size() == 2;
        }));
        EXPECT_EQ(devices, (QStringList{"ThinkPad X1 · linux", "iPhone 15 · ios"}));

        // Signing out goes back to the gate and leaves nothing in the keyring.
        EXPECT_TRUE(keyringListing().contains("tessaro.access"));
        QWidget* signOut = nullptr;
        ASSERT_TRUE(waitFor([&] { return (signOut = run.find("acc-sign-out")) != nullptr; }));
        click(signOut);
        ASSERT_TRUE(waitFor([&] { return run.path() == "/login"; }));
        // The shorter prefix covers every entry whose name begins that way, not just the access
        // one. It is polled because the change of path alone does not show that the keyring has
        // been emptied.
        EXPECT_TRUE(waitFor([&] { return !keyringListing().contains("tessaro."); })) << keyringListing().toStdString();
        EXPECT_EQ(fake.server.requestsTo("POST", "/revoke").size(), 1u);
    }
    // The handler holds references to locals of this test, so it has to be gone before they are.
    webauth.setMethodCallHandler(nullptr);
}

// The automation's sign-in and prompt: the job's tile while it runs, then the banner once the
// finished project is in the library.
TEST(GenerationEndToEnd, TileWhileRunningThenTheReadyBanner) {
    if (!inKeyringSession(kChild)) {
        runInKeyringSession(kChild, "GenerationEndToEnd.TileWhileRunningThenTheReadyBanner");
        return;
    }
    FakeTessaroService fake;
    fake.serveProject();
    // Nested braces with two strings make a JSON array, so "login" holds the address and the
    // password in that order.
    const Json qa{{"skipSplash", true},
                  {"login", {FakeTessaroService::kEmail, FakeTessaroService::kPassword}},
                  {"genPrompt", "A night walk through Lisbon, in three short scenes"}};
    ProgramRun run(fake, qa.dump());
    ASSERT_TRUE(waitFor([&] { return run.path() == "/"; }));
    // Pages may be built again as the account settles: look them up each time.
    auto grid = [&]() -> ProjectGridView* {
        auto* home = run.find<HomeScreen>("home");
        return home ? home->grid() : nullptr;
    };
    // Kept in a named string because the waiting condition uses its c_str() at every poll.
    const std::string tileName = std::string("gen-") + FakeTessaroService::kJob;
    ASSERT_TRUE(waitFor([&] { return run.find<GeneratingTile>(tileName.c_str()) != nullptr; }));
    EXPECT_TRUE(waitFor([&] { return grid() && grid()->leadingTiles() == 1; }));
    const auto generated = fake.server.requestsTo("POST", "/v2/ai/generate");
    ASSERT_EQ(generated.size(), 1u);
    EXPECT_EQ(generated[0].json()["prompt"], "A night walk through Lisbon, in three short scenes");
    // At least one poll has been answered while the job was still running, so finishing it below
    // is a change the program has to notice.
    ASSERT_TRUE(waitFor([&] { return fake.polls >= 1; }));

    fake.jobDone = true;
    // Found by type and whether visible or not, so it can be fetched before it has anything to
    // show.
    auto* banner = run.window->findChild<GenerationBanner*>();
    ASSERT_NE(banner, nullptr);
    // Given twice the usual time, as the next poll, the download and the import all come before
    // this title.
    ASSERT_TRUE(waitFor([&] { return banner->title() == "Your video is ready"; }, 30000));
    // Waits for the fade-in to be all but complete, with a margin instead of an exact comparison
    // of floating-point values.
    EXPECT_TRUE(waitFor([&] { return banner->opacity() > 0.99; }));
    // The tile gave its cell to the imported project, whose media came down from the fake.
    EXPECT_TRUE(waitFor([&] { return grid() && grid()->leadingTiles() == 0; }));
    EXPECT_EQ(fake.server.requestsTo("GET", "/files/clip.mp4").size(), 1u);

    // Open takes it to its editor.
    click(banner->button());
    EXPECT_TRUE(waitFor([&] { return run.path() == std::string("/editor/") + FakeTessaroService::kProject; }));
}

// Not a check but a tool: with TESSARO_GEN_SNAPS_OUT set, runs the real program against the
// fake and leaves its snapshots of the sign-in and generation screens in that folder, to be
// looked at. Each snapshot must at least not be one flat colour.
TEST(GenerationSnapshots, RealProgramAgainstTheFake) {
    // Checked before anything is started, so an ordinary test run skips at once. The copy in the
    // keyring session makes the same check, so it needs the variable too.
    const QString out = qEnvironmentVariable("TESSARO_GEN_SNAPS_OUT");
    if (out.isEmpty()) GTEST_SKIP() << "set TESSARO_GEN_SNAPS_OUT to a folder to take the snapshots";
    if (!inKeyringSession(kChild)) {
        runInKeyringSession(kChild, "GenerationSnapshots.RealProgramAgainstTheFake");
        return;
    }
    const QString program = QCoreApplication::applicationDirPath() + "/tessaro";
    if (!QFileInfo::exists(program)) GTEST_SKIP() << "build the tessaro target first";
    QDir().mkpath(out);
    FakeTessaroService fake;
    fake.serveProject();
    const Json login{FakeTessaroService::kEmail, FakeTessaroService::kPassword};

    // One start of the program: qa becomes its qa.json and prefs its prefs.json. Empty prefs write
    // no file, so that run starts on the defaults.
    struct Shot {
        std::string name;
        Json qa;
        Json prefs;
    };
    // Json::array is spelled out because with bare nested braces the library decides for itself
    // between an array and an object. The second entry of each pair is the name of the picture
    // awaited below.
    const Json snapsTileBanner = Json::array({Json::array({5000, "tile"}), Json::array({9500, "banner"})});
    // Snapshot names must differ across the whole list, as they become file names in one folder.
    // The login shot stands first: the shots share a keyring that is not cleared between them, and
    // a later start might find a session there.
    const std::vector<Shot> shots{
        {"login", {{"skipSplash", true}, {"snaps", Json::array({Json::array({3000, "login"})})}}, Json::object()},
        {"home", {{"skipSplash", true}, {"login", login}, {"genPrompt", "A night walk through Lisbon"},
                  {"snaps", snapsTileBanner}}, Json::object()},
        {"account", {{"skipSplash", true}, {"login", login}, {"route", "/account"}, {"snaps", Json::array({Json::array({5000, "account"})})}},
         Json::object()},
        {"generate-dark", {{"skipSplash", true}, {"login", login}, {"route", "/generate"},
                           {"snaps", Json::array({Json::array({5000, "generate-dark"})})}}, Json::object()},
        {"generate-light", {{"skipSplash", true}, {"login", login}, {"route", "/generate"},
                            {"snaps", Json::array({Json::array({5000, "generate-light"})})}}, {{"pref.look.theme", "light"}}},
        {"generate-1105", {{"skipSplash", true}, {"login", login}, {"route", "/generate"},
                           {"snaps", Json::array({Json::array({5000, "generate-1105"})})}}, {{"ui.scale", 1.105}}},
        {"generate-899", {{"skipSplash", true}, {"login", login}, {"route", "/generate"}, {"viewport", {899, 860}},
                          {"snaps", Json::array({Json::array({5000, "generate-899"})})}}, Json::object()},
        {"generate-compact", {{"skipSplash", true}, {"login", login}, {"route", "/generate"}, {"viewport", {700, 900}},
                              {"snaps", Json::array({Json::array({5000, "generate-compact"})})}}, Json::object()},
    };
    for (const Shot& shot : shots) {
        QTemporaryDir home;
        const std::filesystem::path support(home.path().toStdString());
        tk::writeFileAtomically(support / "qa.json", shot.qa.dump());
        if (!shot.prefs.empty()) tk::writeFileAtomically(support / "prefs.json", shot.prefs.dump());
        // One fake serves all the shots, so the job is set back to running; otherwise the "home"
        // shot would leave it finished for those after it.
        fake.jobDone = false;
        fake.polls = 0;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TESSARO_HOME", home.path());
        env.insert("TESSARO_AUTH_URL", QString::fromStdString(fake.server.baseUrl()));
        env.insert("TESSARO_API_URL", QString::fromStdString(fake.server.baseUrl()));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("TESSARO_AUTOMATION", "1");
        QProcess app;
        app.setProcessEnvironment(env);
        // The program's error output goes straight to the test's own, so its messages can be read
        // when a picture fails to appear.
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(program, {});
        ASSERT_TRUE(app.waitForStarted(10000));
        const Json& snaps = shot.qa["snaps"];
        // Pictures are awaited in the order listed. "tile" has to come before "banner", because
        // only its arrival lets the job finish.
        for (const Json& snap : snaps) {
            const std::string name = snap[1].get<std::string>();
            const QString file = QString::fromStdString((support / "snaps" / (name + ".png")).string());
            const bool taken = waitFor([&] { return QFileInfo::exists(file); }, 30000);
            EXPECT_TRUE(taken) << name;
            // Leaves only the loop over pictures, so the program is still stopped below and the
            // next shot gets its turn.
            if (!taken) break;
            // The job finishes once its running tile is on record.
            if (name == "tile") fake.jobDone = true;
            // A snapshot appears whole: written to a temporary file, then renamed.
            const QImage image(file);
            // Compares every fifth pixel in both directions with the top left one and stops at the
            // first difference. An image that did not load has no size, so the loops never run and
            // the check fails.
            bool varied = false;
            for (int y = 0; y < image.height() && !varied; y += 5)
                for (int x = 0; x < image.width() && !varied; x += 5) varied = image.pixel(x, y) != image.pixel(0, 0);
            EXPECT_TRUE(varied) << name;
            // QFile::copy does not overwrite, so a picture from an earlier run has to be removed
            // first.
            QFile::remove(out + "/" + QString::fromStdString(name) + ".png");
            QFile::copy(file, out + "/" + QString::fromStdString(name) + ".png");
        }
        // The program is ended by force, then waited for, so that it should be gone before its
        // home folder is deleted at the end of this turn.
        app.kill();
        app.waitForFinished(5000);
    }
}

}  // namespace

}  // namespace signin_e2e_test
