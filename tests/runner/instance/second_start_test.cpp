// The real program started a second time on the same application-support folder hands its
// package over to the running one and exits.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTimer>

#include "core/app_dirs.h"
#include "runner/single_instance.h"

namespace {

QString programPath() { return QCoreApplication::applicationDirPath() + "/tessaro"; }

TEST(SecondStart, HandsThePackageToTheRunningProgramAndExitsZero) {
    ASSERT_TRUE(QFile::exists(programPath())) << programPath().toStdString();
    // This test process plays the running program on the same TESSARO_HOME.
    runner::SingleInstance first(runner::SingleInstance::socketName(tessaro::AppDirs::support()));
    std::vector<QStringList> received;
    ASSERT_TRUE(first.listen([&](const QStringList& args) { received.push_back(args); }));

    const QString package = QString::fromUtf8(qgetenv("TESSARO_TEST_ROOT")) + "/film.tessaro";
    QFile(package).open(QIODevice::WriteOnly);
    QProcess second;
    second.setProgram(programPath());
    second.setArguments({package, "tessaro://project/1", "--verbose"});
    second.start();
    QEventLoop loop;
    QObject::connect(&second, &QProcess::finished, &loop, &QEventLoop::quit);
    // The bound only guards against a second start that never ends (it would keep running).
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(second.state(), QProcess::NotRunning);
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], (QStringList{package, "tessaro://project/1"}));
    if (second.state() != QProcess::NotRunning) second.kill();
}

TEST(SecondStart, OversizedMessagesAreDropped) {
    runner::SingleInstance first(runner::SingleInstance::socketName(tessaro::AppDirs::support()) + "-cap");
    int calls = 0;
    ASSERT_TRUE(first.listen([&](const QStringList&) { ++calls; }));
    QLocalSocket socket;
    socket.connectToServer(runner::SingleInstance::socketName(tessaro::AppDirs::support()) + "-cap");
    ASSERT_TRUE(socket.waitForConnected(1000));
    QByteArray header(4, '\0');
    header[0] = 0x7f;  // far beyond the limit
    socket.write(header + QByteArray(1024, 'x'));
    socket.flush();
    QEventLoop loop;
    QObject::connect(&socket, &QLocalSocket::disconnected, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(socket.state(), QLocalSocket::UnconnectedState);
    EXPECT_EQ(calls, 0);
}

}  // namespace
