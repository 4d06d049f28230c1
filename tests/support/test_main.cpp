// Every test program starts here: a private home for all stores and caches,
// and Qt on the offscreen platform so widget tests need no display.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);

    QTemporaryDir home(QDir::tempPath() + "/tessaro-test-XXXXXX");
    home.setAutoRemove(std::getenv("TESSARO_KEEP_TEST_HOME") == nullptr);
    const QByteArray root = home.path().toUtf8();
    for (const char* sub : {"data", "cache", "config", "runtime", "videos", "home"}) {
        QDir().mkpath(home.path() + "/" + sub);
    }
    qputenv("TESSARO_TEST_ROOT", root);
    qputenv("TESSARO_HOME", root + "/data/Tessaro");
    qputenv("XDG_DATA_HOME", root + "/data");
    qputenv("XDG_CACHE_HOME", root + "/cache");
    qputenv("XDG_CONFIG_HOME", root + "/config");
    qputenv("XDG_VIDEOS_DIR", root + "/videos");
    qputenv("HOME", root + "/home");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // No sound device unless a test starts its own server: a sound client must
    // not reach the user's server or spawn one.
    qputenv("PULSE_SERVER", "unix:" + root + "/runtime/no-sound-server");

    QApplication app(argc, argv);
    QApplication::setApplicationName("Tessaro");
    return RUN_ALL_TESTS();
}
