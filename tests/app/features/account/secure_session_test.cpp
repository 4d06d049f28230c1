// The sign-in keys in the real Secret Service: the test program runs itself again inside
// `dbus-run-session` with its own unlocked gnome-keyring.
#include "core/secure/secret_store.h"
#include "features/account/application/account_controller.h"

#include <gtest/gtest.h>

#include "account_test_util.h"
#include "support/keyring_session.h"

using namespace tessaro;
using namespace tessaro::test;
using Response = FakeHttpServer::Response;

namespace {

// Passed both to the check and to the launcher, so the second run can tell that it is the inner
// one.
constexpr const char* kChild = "TESSARO_ACCOUNT_KEYRING_CHILD";

TEST(AccountKeychain, SignInStoresFourKeysAndOfflineLogoutRemovesThem) {
    // The first run starts the program again inside the keyring session and returns; the rest of
    // the body belongs to that inner run. The filter has to match this suite's name, otherwise the
    // inner run would select no test.
    if (!inKeyringSession(kChild)) {
        runInKeyringSession(kChild, "AccountKeychain.*");
        return;
    }

    // Opened before anything touches a secret, so the search at the end covers the sign-in as well
    // as the logout.
    LogCapture log;
    QTemporaryDir dir;
    auto prefs = std::make_shared<KeyValueStore>(std::filesystem::path(dir.path().toStdString()) / "prefs.json");
    tk::LocalMessengerPair pair;
    SecureBox box({.normal = std::make_shared<LibsecretStore>("app.tessaro.test.account"),
                   .legacy = std::make_shared<LibsecretStore>("app.tessaro.test.account.legacy"),
                   .prefs = prefs,
                   .messenger = &pair.app()});
    FakeHttpServer server;
    auto api = std::make_shared<TessaroApi>(
        TessaroApi::Options{.services = WebServices{server.baseUrl(), server.baseUrl()}, .box = &box});
    AccountDeps deps;
    deps.api = api;
    deps.prefs = prefs;
    AccountController account(std::move(deps));
    server.route("POST", "/auth/password",
                 Response::json({{"access_token", "secret-access-123"}, {"refresh_token", "secret-refresh-456"},
                                 {"user", {{"id", "u1"}, {"email", "a@b.c"}}}}));
    ASSERT_TRUE(runTask(account.signInEmail("a@b.c", "secret-password-789")));
    EXPECT_EQ(runTask(box.read("tessaro.access")), "secret-access-123");
    EXPECT_EQ(runTask(box.read("tessaro.refresh")), "secret-refresh-456");
    // The reply carries no expiry field, yet an expiry entry is stored along with the user.
    EXPECT_TRUE(runTask(box.read("tessaro.exp")));
    EXPECT_TRUE(runTask(box.read("tessaro.user")));

    // Sign out with the service gone.
    auto offline = std::make_shared<TessaroApi>(
        TessaroApi::Options{.services = WebServices{"http://127.0.0.1:1", "http://127.0.0.1:1"}, .box = &box});
    // Restoring works from the stored keys alone, which proves they were there before the logout.
    ASSERT_EQ(runTask(offline->restore())->id, "u1");
    AccountDeps offlineDeps;
    offlineDeps.api = offline;
    AccountController signingOut(std::move(offlineDeps));
    runTask(signingOut.logout());
    for (const char* key : {"tessaro.access", "tessaro.refresh", "tessaro.exp", "tessaro.user"}) {
        // An unreachable service must not keep the keys alive: signing out clears them locally in
        // any case.
        EXPECT_EQ(runTask(box.read(key)), std::nullopt) << key;
    }
    // Writes out pending values first, so the search looks at the current file.
    prefs->flush();
    QFile prefsFile(dir.path() + "/prefs.json");
    const QByteArray stored = prefsFile.open(QIODevice::ReadOnly) ? prefsFile.readAll() : QByteArray();
    for (const char* secret : {"secret-access-123", "secret-refresh-456", "secret-password-789"}) {
        EXPECT_EQ(log.text().find(secret), std::string::npos) << secret;
        EXPECT_FALSE(stored.contains(secret)) << secret;
    }
}

}  // namespace
