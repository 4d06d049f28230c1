// The caption faces register on a worker a while after the start. A program that ends while
// they still do must end cleanly: the copy of this test program run below ends as soon as the
// first face is in, with the rest still registering.
#include "features/captions/render/caption_fonts.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFontDatabase>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <cstring>

namespace caption_fonts_test {

using namespace tessaro;

namespace {

constexpr const char* kChild = "TESSARO_CAPTION_FONTS_CHILD";

TEST(CaptionFontsShutdown, ProgramEndingWhileFacesRegisterExitsCleanly) {
    if (qEnvironmentVariableIsSet(kChild)) {
        const qsizetype before = QFontDatabase::families().size();
        CaptionFonts::loadInBackground();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFontDatabase::families().size() > before; }, 30000))
            << "no caption face was registered";
        return;
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChild, "1");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=CaptionFontsShutdown.ProgramEndingWhileFacesRegisterExitsCleanly"});
    ASSERT_TRUE(child.waitForFinished(120000)) << "the program did not end within two minutes";
    const std::string out = child.readAll().toStdString();
    if (child.exitStatus() == QProcess::CrashExit) {
        FAIL() << "the program crashed as it ended: " << strsignal(child.exitCode()) << "\n" << out;
    }
    EXPECT_EQ(child.exitCode(), 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

}  // namespace

}  // namespace caption_fonts_test
