#include "keyring_session.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace tessaro::test {

bool inKeyringSession(const char* childFlag) { return qEnvironmentVariableIsSet(childFlag); }

QString runInKeyringSession(const char* childFlag, const QString& gtestFilter) {
    if (QStandardPaths::findExecutable("dbus-run-session").isEmpty() ||
        QStandardPaths::findExecutable("gnome-keyring-daemon").isEmpty()) {
        // GTEST_SKIP returns from a void function only; the skip still marks the calling test.
        [] { GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon is not installed"; }();
        return {};
    }
    QTemporaryDir runtime;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(childFlag, "1");
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start("dbus-run-session",
                {"--", "sh", "-c",
                 "printf 'test' | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec \"$0\" "
                 "--gtest_filter=" + gtestFilter,
                 QCoreApplication::applicationFilePath()});
    if (!child.waitForFinished(60000)) {
        ADD_FAILURE() << "the keyring session did not finish within a minute";
        return {};
    }
    const QString out = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
    return out;
}

}  // namespace tessaro::test
