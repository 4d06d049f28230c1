// A video file handed to the running program (the file manager's "Open with", a second start)
// starts a new project with it, as a drop of videos does.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include "runner/single_instance.h"
#include "support/fixtures.h"

namespace {

// Runs the built program twice as real processes that share one TESSARO_HOME. The first stays
// running and listens on a local socket; the second gets the clip's path, hands it over and exits.
// The proof is found on disk: a copy of the clip in a project's media folder, and a single project
// folder.
QString handOverProgram() { return QCoreApplication::applicationDirPath() + "/tessaro"; }

template <typename F>
bool pumpUntil(F done, int ms) {
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    tick.start(50);
    // Checked before the loop starts, so a condition that already holds costs no wait; after a
    // timeout the last check decides.
    if (!done()) loop.exec();
    return done();
}

// The copies of `name` in any project's media folder under `home`.
QStringList copiesOf(const QString& home, const QString& name) {
    QStringList out;
    QDirIterator it(home, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        // A copy is stored under a prefix and an underscore: for clip.mp4, a path such as
        // media/1_clip.mp4 counts and media/clip.mp4 does not.
        if (p.contains("/media/") && p.endsWith("_" + name)) out << p;
    }
    return out;
}

TEST(VideoHandOver, AVideoGivenToTheRunningProgramStartsAProjectWithIt) {
    const std::filesystem::path clip = tessaro::test::Fixtures::video({});
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TESSARO_HOME", home.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");

    QProcess first;
    first.setProcessEnvironment(env);
    first.start(handOverProgram(), {});
    ASSERT_TRUE(first.waitForStarted(10000));
    // The running program answers later starts once it listens.
    const QString socket = runner::SingleInstance::socketName(home.path().toStdString());
    // A started process may not listen yet. A second start made too early would find no one to
    // hand over to, so connections are tried until one succeeds.
    ASSERT_TRUE(pumpUntil(
        [&] {
            QLocalSocket probe;
            probe.connectToServer(socket);
            return probe.waitForConnected(100);
        },
        60000));

    const QString video = QString::fromStdString(clip.string());
    const QString name = QString::fromStdString(clip.filename().string());
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(handOverProgram(), {video});
    const bool handedOver = second.waitForFinished(30000);
    if (!handedOver) {
        second.kill();
        second.waitForFinished();
    }
    EXPECT_TRUE(handedOver && second.exitCode() == 0) << "the second start did not hand over";
    // The second process may exit before the first has finished copying, hence a wait of its own.
    const bool copied = pumpUntil([&] { return !copiesOf(home.path(), name).isEmpty(); }, 60000);
    // Ended before the assertion, so a failure leaves no child running and its whole error output
    // can be read into the message.
    first.kill();
    first.waitForFinished(10000);
    ASSERT_TRUE(copied) << "the running program did not take the video; its log:\n"
                        << QString::fromUtf8(first.readAllStandardError()).toStdString();
    QStringList projects = QDir(home.path() + "/projects").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    EXPECT_EQ(projects.size(), 1);
}

}  // namespace
