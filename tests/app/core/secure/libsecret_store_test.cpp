// The real Secret Service, in a private D-Bus session with its own keyring: the test
// program runs itself again inside `dbus-run-session` with gnome-keyring unlocked.
#include "core/secure/secret_store.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "../../../toolkit/channels/channel_test_util.h"
#include "core/secure/secure_box.h"
#include "support/keyring_session.h"
#include "toolkit/channels/channel_errors.h"

namespace libsecret_store_test {

using namespace tessaro;
using tessaro::test::inKeyringSession;
using tessaro::test::runInKeyringSession;
using tk::testing::awaitTask;

namespace {

constexpr const char* kChildFlag = "TESSARO_KEYRING_CHILD";

// Gives the task a result, 0, so that awaitTask has a value to return. The task is a parameter and
// not a capture because parameters live in the coroutine's frame, while captures would go with the
// temporary lambda. Exceptions pass through co_await, which the EXPECT_THROW checks below need.
void run(QCoro::Task<> task) {
    awaitTask([](QCoro::Task<> t) -> QCoro::Task<int> {
        co_await std::move(t);
        co_return 0;
    }(std::move(task)));
}

TEST(LibsecretStore, KeepsSecretsInAPrivateKeyring) {
    // The parent process starts the child and returns; the checks below run in the child. The name
    // given must match this test's suite and name, or the child would not run it.
    if (!inKeyringSession(kChildFlag)) {
        runInKeyringSession(kChildFlag, "LibsecretStore.KeepsSecretsInAPrivateKeyring");
        return;
    }

    LibsecretStore store("app.tessaro.test");
    LibsecretStore other("app.tessaro.test.other");
    EXPECT_EQ(awaitTask(store.read("tessaro.access")), std::nullopt);
    run(store.write("tessaro.access", "tok-1"));
    run(store.write("tessaro.access", "tok-2"));  // replaces
    run(other.write("tessaro.access", "elsewhere"));
    EXPECT_EQ(awaitTask(store.read("tessaro.access")), "tok-2");
    EXPECT_EQ(awaitTask(other.read("tessaro.access")), "elsewhere");
    run(store.remove("tessaro.access"));
    run(store.remove("tessaro.access"));  // removing nothing is fine
    EXPECT_EQ(awaitTask(store.read("tessaro.access")), std::nullopt);
    EXPECT_EQ(awaitTask(other.read("tessaro.access")), "elsewhere");

    const std::string unicode = R"({"name":"Zoë 🎬"})";
    run(store.write("tessaro.user", unicode));
    EXPECT_EQ(awaitTask(store.read("tessaro.user")), unicode);
}

TEST(LibsecretStore, WithoutASecretServiceEveryCallFails) {
    // The child has a working service, so this test is for the parent alone.
    if (inKeyringSession(kChildFlag)) GTEST_SKIP();
    const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    QTemporaryDir nowhere;
    // The folder is empty, so there is no socket at this path and connecting must fail.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + nowhere.path().toUtf8() + "/no-bus");
    LibsecretStore store("app.tessaro.test");
    EXPECT_THROW(awaitTask(store.read("tessaro.access")), tk::PlatformError);
    EXPECT_THROW(run(store.write("tessaro.access", "x")), tk::PlatformError);
    // A null value means the variable was not set, which differs from an empty one; later tests in
    // this process need the old state back.
    if (saved.isNull()) {
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    } else {
        qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
    }
}

}  // namespace

}  // namespace libsecret_store_test
