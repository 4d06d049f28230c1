// The real program started a second time on the same application-support folder hands its
// package over to the running one and exits.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <memory>

#include "core/app_dirs.h"
#include "runner/single_instance.h"

namespace {

QString programPath() { return QCoreApplication::applicationDirPath() + "/tessaro"; }

TEST(SecondStart, HandsThePackageToTheRunningProgramAndExitsZero) {
    ASSERT_TRUE(QFile::exists(programPath())) << programPath().toStdString();
    // This test process plays the running program on the same TESSARO_HOME.
    runner::SingleInstance first(runner::SingleInstance::socketName(tessaro::AppDirs::support()),
                                 runner::SingleInstance::lockPath(tessaro::AppDirs::support()));
    ASSERT_TRUE(first.tryLock());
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

// The running program is frozen (stopped, or busy listing projects) for longer than a start
// waits for an answer: the start neither takes its place nor runs beside it; it hands over,
// once, when the program answers.
TEST(SecondStart, ARunningProgramThatIsSlowToAnswerIsWaitedForNotTakenOver) {
    ASSERT_TRUE(QFile::exists(programPath())) << programPath().toStdString();
    runner::SingleInstance first(runner::SingleInstance::socketName(tessaro::AppDirs::support()),
                                 runner::SingleInstance::lockPath(tessaro::AppDirs::support()));
    ASSERT_TRUE(first.tryLock());
    std::vector<QStringList> received;
    ASSERT_TRUE(first.listen([&](const QStringList& args) { received.push_back(args); }));
    QProcess second;
    second.setProgram(programPath());
    second.setArguments({"tessaro://project/2"});
    second.start();
    ASSERT_TRUE(second.waitForStarted(5000));
    // This program answers nothing for far longer than the 2 s a start waits for an answer.
    QThread::msleep(5000);
    EXPECT_EQ(second.state(), QProcess::Running);
    QEventLoop loop;
    QObject::connect(&second, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    if (second.state() != QProcess::NotRunning) loop.exec();
    EXPECT_EQ(second.state(), QProcess::NotRunning);
    EXPECT_EQ(second.exitCode(), 0);
    // Let any second delivery arrive before counting.
    QEventLoop settle;
    QTimer::singleShot(300, &settle, &QEventLoop::quit);
    settle.exec();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], QStringList{"tessaro://project/2"});
    if (second.state() != QProcess::NotRunning) second.kill();
    second.waitForFinished(5000);
}

// Only the lock's holder listens; a start that lost the race never removes the holder's socket.
TEST(SecondStart, OnlyTheLockHolderListensOrRemovesTheSocket) {
    const QString dir = QString::fromUtf8(qgetenv("TESSARO_TEST_ROOT")) + "/lock-race";
    const QString name = runner::SingleInstance::socketName(tessaro::AppDirs::support()) + "-race";
    const QString lock = dir + "/instance.lock";
    auto a = std::make_unique<runner::SingleInstance>(name, lock);
    runner::SingleInstance b(name, lock);
    ASSERT_TRUE(a->tryLock());
    EXPECT_FALSE(b.tryLock());
    int calls = 0;
    ASSERT_TRUE(a->listen([&](const QStringList&) { ++calls; }));
    EXPECT_FALSE(b.listen([](const QStringList&) {}));
    // a's socket is still there and answers.
    QLocalSocket socket;
    socket.connectToServer(name);
    EXPECT_TRUE(socket.waitForConnected(1000));
    socket.abort();
    // Once a's program is gone, b takes over.
    a.reset();
    EXPECT_TRUE(b.tryLock());
    EXPECT_TRUE(b.listen([](const QStringList&) {}));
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
