#include "keyring_session.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>
#include <cstring>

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
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << "the keyring session itself crashed\n" << out.toStdString();
    // dbus-run-session hands on its child's death by a signal as 128 + the signal: named here,
    // as a crash while the program ends comes after the tests' own verdict.
    const int code = child.exitCode();
    if (code > 128 && code < 128 + NSIG) {
        ADD_FAILURE() << "the test program died of signal " << code - 128 << " (" << strsignal(code - 128)
                      << ")\n" << out.toStdString();
    } else {
        EXPECT_EQ(code, 0) << out.toStdString();
    }
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
    return out;
}

}  // namespace tessaro::test
