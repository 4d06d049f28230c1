// The real program started offscreen: the automation snapshot shows the window's content size,
// the default one or the "QAWindowSize" override from the preference store.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QThread>

namespace {

QSize snapSize(const QString& home, const QByteArray& prefs) {
    QDir().mkpath(home);
    QFile qa(home + "/qa.json");
    qa.open(QIODevice::WriteOnly);
    qa.write(R"({"skipSplash":true,"snaps":[[1500,"home"]]})");
    qa.close();
    if (!prefs.isEmpty()) {
        QFile p(home + "/prefs.json");
        p.open(QIODevice::WriteOnly);
        p.write(prefs);
    }
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TESSARO_HOME", home);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("TESSARO_AUTOMATION", "1");
    // Its hand-over socket goes into the test's own folder, not the shared runtime folder.
    const QString runtime = home + "/runtime";
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert("XDG_RUNTIME_DIR", runtime);
    program.setProcessEnvironment(env);
    program.start(QCoreApplication::applicationDirPath() + "/tessaro", {});
    if (!program.waitForStarted(5000)) return {};
    const QString snap = home + "/snaps/home.png";
    QElapsedTimer clock;
    clock.start();
    QSize size;
    while (clock.elapsed() < 20000 && program.state() == QProcess::Running) {
        if (QFile::exists(snap)) {
            QThread::msleep(200);  // the file is complete once written and renamed
            size = QImageReader(snap).size();
            if (size.isValid()) break;
        }
        QThread::msleep(50);
    }
    program.kill();
    program.waitForFinished(5000);
    return size;
}

TEST(WindowSnap, DefaultContentSizeAndTheAutomationOverride) {
    const QString root = QString::fromUtf8(qgetenv("TESSARO_TEST_ROOT"));
    EXPECT_EQ(snapSize(root + "/snap-default", {}), QSize(1360, 860));
    EXPECT_EQ(snapSize(root + "/snap-override", R"({"QAWindowSize":"1280x720"})"), QSize(1280, 720));
}

}  // namespace
