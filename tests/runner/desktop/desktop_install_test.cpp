// The program as the desktop and the terminal meet it: what scripts/install-desktop installs
// (command, launcher entry, package type, icons) and the command line's own answers.
#include <gtest/gtest.h>

#include <malloc.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMimeDatabase>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <map>
#include <optional>

#include "runner/host.h"

namespace {

QString programPath() { return QCoreApplication::applicationDirPath() + "/tessaro"; }

struct ProcessResult {
    int exitCode = -1;
    QString out;
    QString err;
};

ProcessResult run(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    ProcessResult r;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// No display at all: a program that started its window would fail here.
QProcessEnvironment headless(const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "TESSARO_HOME"}) env.remove(name);
    env.insert("HOME", home);
    env.insert("XDG_DATA_HOME", home + "/share");
    env.insert("XDG_CONFIG_HOME", home + "/config");
    env.insert("XDG_CACHE_HOME", home + "/cache");
    env.insert("XDG_RUNTIME_DIR", home + "/run");
    return env;
}

TEST(CommandLine, HelpAndVersionPrintAndExitBeforeTheProgramStarts) {
    QTemporaryDir home;
    QProcessEnvironment env = headless(home.path());
    env.insert("LANG", "C.UTF-8");
    const ProcessResult version = run(programPath(), {"--version"}, env);
    EXPECT_EQ(version.exitCode, 0) << version.err.toStdString();
    EXPECT_TRUE(version.out.startsWith("Tessaro ")) << version.out.toStdString();
    EXPECT_EQ(version.out.count('\n'), 1);

    struct Case {
        QStringList args;
        QString lang;
        QString expected;
    };
    for (const Case& c : {Case{{"--help"}, "C.UTF-8", "Usage: tessaro"}, Case{{"-h"}, "en_GB.UTF-8", "--version"},
                          Case{{"some.tessaro", "--help"}, "fr_FR.UTF-8", "Utilisation : tessaro"},
                          Case{{"--help"}, "nl_NL.UTF-8", "Toont deze hulp"}}) {
        QProcessEnvironment e = env;
        e.insert("LANG", c.lang);
        const ProcessResult help = run(programPath(), c.args, e);
        EXPECT_EQ(help.exitCode, 0) << c.args.join(' ').toStdString() << ": " << help.err.toStdString();
        EXPECT_TRUE(help.out.contains(c.expected)) << help.out.toStdString();
    }
    // Nothing of the program ran: no folder was made, no instance listens.
    EXPECT_FALSE(QFileInfo::exists(home.path() + "/share/tessaro"));
    EXPECT_FALSE(QFileInfo::exists(home.path() + "/config/tessaro"));
    EXPECT_FALSE(QFileInfo::exists(home.path() + "/cache/tessaro"));
}

class DesktopInstall : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The test main points XDG_DATA_HOME into the test's own folder; the MIME database of
        // this process reads it there.
        data_ = qEnvironmentVariable("XDG_DATA_HOME");
        bin_ = qEnvironmentVariable("TESSARO_TEST_ROOT") + "/bin";
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_BIN_HOME", bin_);
        const ProcessResult r = run("bash", {QStringLiteral(TESSARO_SOURCE_DIR) + "/scripts/install-desktop", programPath()}, env);
        exitCode_ = r.exitCode;
        log_ = r.out + r.err;
    }
    void SetUp() override { ASSERT_EQ(exitCode_, 0) << log_.toStdString(); }
    static inline QString data_, bin_, log_;
    static inline int exitCode_ = -1;
};

TEST_F(DesktopInstall, TheLauncherEntryValidatesAndStartsTheInstalledCommand) {
    const QString entry = data_ + "/applications/tessaro.desktop";
    const ProcessResult check = run("desktop-file-validate", {entry}, QProcessEnvironment::systemEnvironment());
    EXPECT_EQ(check.exitCode, 0) << "desktop-file-validate (desktop-file-utils): " << (check.out + check.err).toStdString();
    EXPECT_TRUE(check.out.isEmpty() && check.err.isEmpty()) << (check.out + check.err).toStdString();

    QFile f(entry);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains("\nExec=\"" + bin_ + "/tessaro\" %U\n")) << text.toStdString();
    EXPECT_FALSE(text.contains(QCoreApplication::applicationDirPath())) << "the entry names the build folder";
    EXPECT_TRUE(text.contains("MimeType=application/x-tessaro;x-scheme-handler/tessaro;"));

    // The command starts this build.
    const ProcessResult version = run(bin_ + "/tessaro", {"--version"}, headless(QDir::tempPath()));
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(version.out.startsWith("Tessaro ")) << version.out.toStdString();
}

TEST_F(DesktopInstall, IconsComeInTheFixedSizesAndAsSvg) {
    EXPECT_TRUE(QFileInfo::exists(data_ + "/icons/hicolor/scalable/apps/tessaro.svg"));
    for (int size : {16, 24, 32, 48, 64, 128, 256, 512}) {
        const QString png = QStringLiteral("%1/icons/hicolor/%2x%2/apps/tessaro.png").arg(data_).arg(size);
        QImage image(png);
        ASSERT_FALSE(image.isNull()) << png.toStdString();
        EXPECT_EQ(image.size(), QSize(size, size));
        // The rounded black square: a transparent corner, dark inside its lower-left corner.
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
        EXPECT_LT(qGray(image.pixel(int(size * 0.15), int(size * 0.85))), 40) << size;
    }
}

void writeZip(const QString& path, const QByteArray& firstName) {
    // A local file header with the given first entry name; enough for a content check.
    QByteArray bytes("PK\x03\x04", 4);
    bytes += QByteArray(22, '\0');
    bytes += char(firstName.size()) + QByteArray(1, '\0') + QByteArray(2, '\0');
    bytes += firstName + QByteArray("{}");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

TEST_F(DesktopInstall, APackageIsKnownByItsNameAndByItsContent) {
    QTemporaryDir dir;
    writeZip(dir.path() + "/named.tessaro", "manifest.json");
    writeZip(dir.path() + "/renamed-package", "manifest.json");
    writeZip(dir.path() + "/other-archive", "readme.txt");
    struct Case {
        QString file;
        QString type;
    };
    // What the desktop's file manager sees: GIO over the shared MIME database (gio, from
    // libglib2.0-bin). Qt's own database takes the first match of the first folder, not the
    // highest priority across folders, so it cannot answer for the desktop.
    for (const Case& c : {Case{"named.tessaro", "application/x-tessaro"}, Case{"renamed-package", "application/x-tessaro"},
                          Case{"other-archive", "application/zip"}}) {
        const ProcessResult r = run("gio", {"info", "-a", "standard::content-type", dir.path() + "/" + c.file},
                                    QProcessEnvironment::systemEnvironment());
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.contains("standard::content-type: " + c.type + "\n")) << c.file.toStdString() << ": " << r.out.toStdString();
    }
    const QMimeType package = QMimeDatabase().mimeTypeForName("application/x-tessaro");
    ASSERT_TRUE(package.isValid());
    EXPECT_TRUE(package.inherits("application/zip"));
}

TEST(PlatformChoice, WaylandWhenTheSessionIsAndThePortalThemeOnDesktops) {
    struct Case {
        std::map<std::string, QString> env;
        bool wayland, portal;
        std::optional<QString> platform, theme;
    };
    const QString both = "wayland;xcb";
    const std::vector<Case> cases{
        {{{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}}, true, true, both, "xdgdesktopportal"},
        {{{"XDG_SESSION_TYPE", "wayland"}}, true, false, both, std::nullopt},
        // Without the plug-in the session runs through XWayland, with the portal's dialogs still.
        {{{"WAYLAND_DISPLAY", "wayland-0"}}, false, true, std::nullopt, "xdgdesktopportal"},
        {{{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "x11"}}, true, true, std::nullopt, "xdgdesktopportal"},
        // What the user set stays; headless platforms keep Qt's own theme.
        {{{"WAYLAND_DISPLAY", "w"}, {"QT_QPA_PLATFORM", "xcb"}}, true, true, std::nullopt, "xdgdesktopportal"},
        {{{"QT_QPA_PLATFORM", "offscreen"}}, true, true, std::nullopt, std::nullopt},
        {{{"DISPLAY", ":0"}, {"QT_QPA_PLATFORMTHEME", "gtk3"}}, true, true, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto env = [&c](const char* name) {
            auto it = c.env.find(name);
            return it == c.env.end() ? QString() : it->second;
        };
        const runner::PlatformChoice choice = runner::choosePlatform(env, c.wayland, c.portal);
        EXPECT_EQ(choice.platform, c.platform);
        EXPECT_EQ(choice.theme, c.theme);
    }
}

// Freed picture buffers kept in glibc's arenas stayed resident after an export, and every export
// in a session began higher than the one before. Sizes run downwards and each comes twice, as
// glibc's own threshold rises to the size of each mapped buffer freed.
TEST(HostSetUp, PictureSizedBuffersGoBackToTheSystemWhenFreed) {
    runner::setUpHost(*qobject_cast<QApplication*>(QCoreApplication::instance()));
    for (const size_t mb : {33, 33, 8, 8, 3, 3, 1, 1}) {
        const size_t bytes = mb << 20;
        const size_t mapped = mallinfo2().hblkhd;
        void* p = std::malloc(bytes);
        ASSERT_NE(p, nullptr);
        *static_cast<volatile char*>(p) = 1;
        EXPECT_GE(mallinfo2().hblkhd, mapped + bytes) << mb << " MB";
        std::free(p);
        EXPECT_EQ(mallinfo2().hblkhd, mapped) << mb << " MB";
    }
}

}  // namespace
