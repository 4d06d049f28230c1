// The real Secret Service, in a private D-Bus session with its own keyring: the test
// program runs itself again inside `dbus-run-session` with gnome-keyring unlocked.
#include "core/secure/secret_store.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "../../../toolkit/channels/channel_test_util.h"
#include "core/secure/secure_box.h"
#include "toolkit/channels/channel_errors.h"

using namespace tessaro;
using tk::testing::awaitTask;

namespace {

constexpr const char* kChildFlag = "TESSARO_KEYRING_CHILD";

void run(QCoro::Task<> task) {
    awaitTask([](QCoro::Task<> t) -> QCoro::Task<int> {
        co_await std::move(t);
        co_return 0;
    }(std::move(task)));
}

TEST(LibsecretStore, KeepsSecretsInAPrivateKeyring) {
    if (!qEnvironmentVariableIsSet(kChildFlag)) {
        if (QStandardPaths::findExecutable("dbus-run-session").isEmpty() ||
            QStandardPaths::findExecutable("gnome-keyring-daemon").isEmpty()) {
            GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon is not installed";
        }
        QTemporaryDir runtime;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kChildFlag, "1");
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start("dbus-run-session",
                    {"--", "sh", "-c",
                     "printf 'test' | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec \"$0\" "
                     "--gtest_filter=LibsecretStore.KeepsSecretsInAPrivateKeyring",
                     QCoreApplication::applicationFilePath()});
        ASSERT_TRUE(child.waitForFinished(60000));
        const QString out = QString::fromUtf8(child.readAll());
        EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
        EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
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
    if (qEnvironmentVariableIsSet(kChildFlag)) GTEST_SKIP();
    const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    QTemporaryDir nowhere;
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + nowhere.path().toUtf8() + "/no-bus");
    LibsecretStore store("app.tessaro.test");
    EXPECT_THROW(awaitTask(store.read("tessaro.access")), tk::PlatformError);
    EXPECT_THROW(run(store.write("tessaro.access", "x")), tk::PlatformError);
    if (saved.isNull()) {
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    } else {
        qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
    }
}

}  // namespace
