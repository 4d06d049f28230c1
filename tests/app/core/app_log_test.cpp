/*
 * Checks the application log by writing through AppLog's static functions into a temporary
 * directory and reading app.log back as text. The log belongs to the process rather than to a
 * test, so a test opens it with init and the fixture closes it again. Several tests read the file
 * while the log is still open, which means an entry has to be on disk by the time write returns.
 */
#include "core/app_log.h"

#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <fstream>
#include <regex>

#include "toolkit/base/files.h"

using namespace tessaro;

namespace {

class AppLogTest : public ::testing::Test {
protected:
    void TearDown() override { AppLog::shutdown(); }
    std::filesystem::path dir() const { return dir_.path().toStdString(); }
    std::string logText() const { return tk::readFile(dir() / "app.log"); }

    QTemporaryDir dir_;
};

TEST_F(AppLogTest, WritesTimestampedLinesOnlyAfterInit) {
    AppLog::write("before init");
    EXPECT_EQ(AppLog::path(), std::nullopt);
    AppLog::init(dir());
    EXPECT_EQ(AppLog::path(), dir() / "app.log");
    AppLog::write("open file: /tmp/a.tessaro");
    AppLog::write("second");
    const std::string text = logText();
    EXPECT_EQ(text.find("before init"), std::string::npos);
    // regex_match has to consume the whole file, so an extra entry or a missing newline fails too.
    // The fraction may have three or six digits.
    const std::regex line(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})? open file: /tmp/a\.tessaro\n)"
                          R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})? second\n$)");
    EXPECT_TRUE(std::regex_match(text, line)) << text;
}

TEST_F(AppLogTest, TheLogIsReadableByItsOwnerOnly) {
    // A failed stat gives 0, so a missing file cannot pass the comparison with 0600.
    const auto mode = [&] {
        struct stat st {};
        return ::stat((dir() / "app.log").c_str(), &st) == 0 ? (st.st_mode & 0777) : 0u;
    };
    AppLog::init(dir());
    AppLog::write("first");
    EXPECT_EQ(mode(), 0600u);
    AppLog::shutdown();
    // A log an older version left open to everyone is closed at the next start.
    ::chmod((dir() / "app.log").c_str(), 0644);
    AppLog::init(dir());
    EXPECT_EQ(mode(), 0600u);
    EXPECT_NE(logText().find("first"), std::string::npos);
}

TEST_F(AppLogTest, EmptiesOnlyALogLargerThanTheLimitAtStart) {
    // The limit itself is still allowed: a file of exactly that size survives init, and one byte
    // more is cut to 0. Nothing is written before the size is read, so init must add no entry of
    // its own.
    for (std::uintmax_t size : {AppLog::kMaxBytesAtStart, AppLog::kMaxBytesAtStart + 1}) {
        std::ofstream(dir() / "app.log", std::ios::binary | std::ios::trunc) << std::string(size, 'x');
        AppLog::init(dir());
        const bool kept = size == AppLog::kMaxBytesAtStart;
        EXPECT_EQ(std::filesystem::file_size(dir() / "app.log"), kept ? size : 0u) << size;
        AppLog::shutdown();
    }
}

QtMessageHandler g_seenBy = nullptr;
int g_previousCalls = 0;
void countingHandler(QtMsgType, const QMessageLogContext&, const QString&) { ++g_previousCalls; }

TEST_F(AppLogTest, FrameworkErrorsBecomeTwoPartEntriesAndReachThePreviousHandler) {
    // The counting handler must be in place before init, which takes over from it and forwards to
    // it. It goes away only after shutdown has given the handler back.
    g_seenBy = qInstallMessageHandler(countingHandler);
    g_previousCalls = 0;
    AppLog::init(dir());
    qCritical("layout failed");
    qWarning("tk::QtScheduler: scheduled work threw: boom");
    qWarning("channel tessaro/files: method open failed: bad path");
    qWarning("an ordinary warning");
    AppLog::shutdown();
    qInstallMessageHandler(g_seenBy);

    // All four messages are forwarded, including the ordinary warning that stays out of the log.
    // The warnings share one severity and category, so their text decides which are logged.
    EXPECT_EQ(g_previousCalls, 4);
    const std::string text = logText();
    EXPECT_NE(text.find(" Qt error: layout failed\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" Qt error: tk::QtScheduler: scheduled work threw: boom\n"), std::string::npos);
    EXPECT_NE(text.find(" Qt error: channel tessaro/files: method open failed: bad path\n"), std::string::npos);
    EXPECT_EQ(text.find("ordinary"), std::string::npos);
}

Q_LOGGING_CATEGORY(engineExportLog, "kalvio.export")
Q_LOGGING_CATEGORY(otherLog, "elsewhere")

TEST_F(AppLogTest, EngineReportsBecomePlainLines) {
    AppLog::init(dir());
    qCWarning(engineExportLog, "export: no hardware encoder h264_vaapi opens; using the software encoder libx264");
    qCInfo(engineExportLog, "export: hardware encoder hevc_vaapi");
    qCWarning(otherLog, "not ours");
    AppLog::shutdown();

    const std::string text = logText();
    EXPECT_NE(text.find(" export: no hardware encoder h264_vaapi opens; using the software encoder libx264\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(" export: hardware encoder hevc_vaapi\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Qt error"), std::string::npos) << text;
    EXPECT_EQ(text.find("not ours"), std::string::npos) << text;
}

TEST_F(AppLogTest, FailedDetachedTaskIsLoggedAsUncaught) {
    AppLog::init(dir());
    unawaited([]() -> QCoro::Task<int> {
        throw std::runtime_error("sync lost");
        // Never reached, but it makes the lambda a coroutine. Without it the exception would leave
        // the call itself instead of being stored in the task.
        co_return 1;
    }());
    EXPECT_NE(logText().find(" Uncaught: sync lost"), std::string::npos);
}

}  // namespace
