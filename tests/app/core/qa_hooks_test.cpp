/*
 * Checks the automation file qa.json: QaHooks::load reads it from the support folder into the
 * current hooks, leaves a qa.json.used in its place and logs a summary, while a malformed or
 * unwanted file stays where it is with a log line saying why. QaSnap takes the timed screenshots
 * the file can ask for. The load tests put a file in place, load it, and then look at the hooks,
 * the folder and app.log; the last test starts the whole program and watches the same files from
 * outside.
 */
#include "core/qa_hooks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <fstream>

#include "../../toolkit/channels/channel_test_util.h"
#include "core/app_log.h"
#include "core/qa_snap.h"
#include "toolkit/async/fake_scheduler.h"
#include "toolkit/base/files.h"

using namespace tessaro;

namespace {

// The hooks, the log and the snapshot root are shared by the whole process, so TearDown puts them
// back. Automation is switched on here because load ignores the file without it.
class QaHooksTest : public ::testing::Test {
protected:
    void SetUp() override {
        QaHooks::resetForTest();
        AppLog::init(support());
        qputenv("TESSARO_AUTOMATION", "1");
    }
    void TearDown() override {
        qunsetenv("TESSARO_AUTOMATION");
        AppLog::shutdown();
        QaHooks::resetForTest();
        QaSnap::setRoot(nullptr);
    }
    std::filesystem::path support() const { return dir.path().toStdString(); }
    void place(const std::string& text) const { std::ofstream(support() / "qa.json") << text; }
    std::string log() const { return tk::tryReadFile(support() / "app.log").value_or(""); }

    QTemporaryDir dir;
};

TEST_F(QaHooksTest, NoFileMeansDefaultsAndNoLogLine) {
    QaHooks::load(support());
    EXPECT_FALSE(QaHooks::current().skipSplash);
    EXPECT_TRUE(QaHooks::current().snaps.empty());
    EXPECT_EQ(log(), "");
}

TEST_F(QaHooksTest, LoadReadsRenamesAndSummarizes) {
    place(R"({"skipSplash": true, "snaps": [[1500, "home"], [200, "early"]], "demo": ["/m/a.mp4", "/m/b.mp4"],
              "tool": "captions", "seekMs": 2500, "openLatest": true, "viewport": [390, 844.5, 1],
              "wa": [1000.4, 2999.5], "create": "big", "montage": {"t": "travel"}, "route": null,
              "mtmedia": ["/x.mov", 3, true], "exportFormats": ["gif"], "export": true})");
    QaHooks::load(support());
    const QaHooks& h = QaHooks::current();
    EXPECT_TRUE(h.skipSplash);
    EXPECT_EQ(h.snaps, (std::vector<std::pair<std::int64_t, std::string>>{{1500, "home"}, {200, "early"}}));
    EXPECT_EQ(h.demo.size(), 2u);
    EXPECT_EQ(h.seekMs, 2500);
    EXPECT_EQ(h.viewport, (std::vector<double>{390, 844.5, 1}));  // kept; screens use exactly two only
    // Fractions are rounded to the nearest whole number: 1000.4 gives 1000 and 2999.5 gives 3000.
    EXPECT_EQ(h.wa, std::make_pair(std::int64_t{1000}, std::int64_t{3000}));
    EXPECT_EQ(h.create, std::nullopt);  // not an object: ignored
    EXPECT_EQ((*h.montage)["t"], "travel");
    EXPECT_EQ(h.route, std::nullopt);
    // mtmedia turns numbers and bools into text, unlike demo, where a number makes the whole file
    // fail.
    EXPECT_EQ(h.mtmedia, (std::vector<std::string>{"/x.mov", "3", "true"}));
    EXPECT_TRUE(h.exportNow);

    EXPECT_FALSE(std::filesystem::exists(support() / "qa.json"));
    EXPECT_TRUE(std::filesystem::exists(support() / "qa.json.used"));
    EXPECT_NE(log().find(" qa hooks: demo=2 tool=captions seek=2500 open=true tour=false\n"), std::string::npos)
        << log();
}

TEST_F(QaHooksTest, OnlyARunStartedForAutomationActsOnTheFile) {
    struct Case {
        const char* env;  // TESSARO_AUTOMATION, or none
        std::vector<std::string> args;
        bool acts;
    };
    // "1" in the variable or --automation in the arguments turns automation on; "0", "yes" and
    // ordinary arguments do not.
    const std::vector<Case> cases{
        {nullptr, {}, false}, {"0", {}, false}, {"yes", {"tessaro", "film.tessaro"}, false},
        {"1", {}, true},      {nullptr, {"--automation"}, true},
    };
    for (const Case& c : cases) {
        QaHooks::resetForTest();
        std::filesystem::remove(support() / "qa.json.used");
        if (c.env) qputenv("TESSARO_AUTOMATION", c.env); else qunsetenv("TESSARO_AUTOMATION");
        place(R"({"skipSplash": true, "demo": ["/home/me/.ssh/id_ed25519"]})");
        const std::string before = log();
        QaHooks::load(support(), QaHooks::automationRequested(c.args));
        // The log grows from case to case, so just the part written by this load is examined.
        const std::string added = log().substr(before.size());
        const std::string label = std::string(c.env ? c.env : "-") + " " + std::to_string(c.args.size());
        EXPECT_EQ(QaHooks::current().skipSplash, c.acts) << label;
        EXPECT_EQ(QaHooks::current().demo.size(), c.acts ? 1u : 0u) << label;
        EXPECT_EQ(std::filesystem::exists(support() / "qa.json"), !c.acts) << label;
        EXPECT_EQ(added.find("automation: acting on qa.json") != std::string::npos, c.acts) << added;
        EXPECT_EQ(added.find("qa.json ignored: automation is off") != std::string::npos, !c.acts) << added;
    }
}

TEST(QaViewport, BoundedToTheScreenAndAtLeastOnePixel) {
    struct Case {
        QSizeF wanted;
        QSize bound;
        QSize laidOut;
    };
    // Each side is held between 1 and the bound: 1e300 by 390.4 in 800 by 600 gives 800 by 390.
    // 1e300 does not fit an int, so it has to be limited before the conversion. A default QSize is
    // -1 by -1, and 1 by 1 still results.
    for (const Case& c : std::vector<Case>{{{899, 600}, {1360, 860}, {899, 600}},
                                           {{100000, 100000}, {1920, 1080}, {1920, 1080}},
                                           {{1e300, 390.4}, {800, 600}, {800, 390}},
                                           {{0, -5}, {800, 600}, {1, 1}},
                                           {{500, 500}, {}, {1, 1}}}) {
        EXPECT_EQ(QaHooks::boundedViewport(c.wanted, c.bound), c.laidOut) << c.wanted.width() << "x" << c.wanted.height();
    }
}

TEST_F(QaHooksTest, WrongTypesFailTheWholeFileAndKeepIt) {
    // The faults range from a fractional seekMs and a snap without a name to an array at the top
    // level and JSON that breaks off. One fault rejects the file as a whole, and it is not
    // renamed.
    for (const char* bad : {R"({"seekMs": 1500.5})", R"({"skipSplash": "yes"})", R"({"demo": ["a", 1]})",
                            R"({"snaps": [[1.5, "x"]]})", R"({"snaps": [[100]]})", R"({"wa": ["a", "b"]})",
                            R"({"viewport": [1, "2"]})", R"([1, 2])", R"({"tool": )"}) {
        place(bad);
        QaHooks::load(support());
        EXPECT_FALSE(QaHooks::current().skipSplash) << bad;
        EXPECT_TRUE(std::filesystem::exists(support() / "qa.json")) << bad;
        EXPECT_NE(log().rfind(" qa hooks error: "), std::string::npos) << bad;
    }
    // The summary starts with "qa hooks: " and errors with "qa hooks error: ", so no match means
    // no summary was logged for a rejected file.
    EXPECT_EQ(log().find("qa hooks: "), std::string::npos);
    // Shapes that are ignored rather than fatal.
    place(R"({"wa": [1], "create": "x", "exportAuto": 3, "login": ["only@one"]})");
    QaHooks::load(support());
    EXPECT_EQ(QaHooks::current().wa, std::nullopt);
    EXPECT_EQ(QaHooks::current().login->size(), 1u);
}

TEST_F(QaHooksTest, AMalformedFileNeverPutsItsPasswordInTheLog) {
    // The first text leaves the password's quote open and the second has no quotes. JSON parsers
    // often quote the text near the error in their message, so such a message must not be logged
    // as it is.
    for (const char* bad : {R"({"login": ["me@example.com", "hunter2secret], "skipSplash": true})",
                            R"({"login": ["me@example.com", hunter2secret]})"}) {
        place(bad);
        QaHooks::load(support());
        EXPECT_NE(log().find(" qa hooks error: invalid JSON"), std::string::npos) << log();
        EXPECT_EQ(log().find("hunter2"), std::string::npos) << log();
    }
    place(R"({"x": )" + std::string(100'000, '[') + std::string(100'000, ']') + "}");
    QaHooks::load(support());
    EXPECT_NE(log().find("nested deeper"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(support() / "qa.json"));
    struct stat st {};
    ASSERT_EQ(::stat((support() / "app.log").c_str(), &st), 0);
    // The mask leaves the permission bits; 0600 lets the owner read and write and gives others
    // nothing.
    EXPECT_EQ(st.st_mode & 0777, 0600);
}

TEST_F(QaHooksTest, UsedCopyNeverHoldsTheSignInPassword) {
    place(R"({"noLogin": false, "login": ["me@example.com", "hunter2"], "route": "/settings"})");
    QaHooks::load(support());
    // The hooks in memory keep the password, while the used copy loses it and keeps the rest, such
    // as route.
    EXPECT_EQ(QaHooks::current().login, (std::vector<std::string>{"me@example.com", "hunter2"}));
    const std::string used = tk::readFile(support() / "qa.json.used");
    EXPECT_EQ(used.find("hunter2"), std::string::npos);
    EXPECT_EQ(Json::parse(used)["route"], "/settings");
    EXPECT_FALSE(std::filesystem::exists(support() / "qa.json"));
    struct stat st {};
    ASSERT_EQ(::stat((support() / "qa.json.used").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600);
}

TEST_F(QaHooksTest, SnapshotsFireOnTimeAndStayInsideTheSnapsFolder) {
    QLabel root("snapshot");
    root.resize(120, 80);
    root.show();
    QaSnap::setRoot(&root);
    tk::FakeScheduler clock;
    tk::SchedulerOverride useClock(clock);
    QaSnap::schedule({{1500, "home"}, {100, "../escape"}, {100, ""}}, support());
    clock.advance(tk::Millis(1499));
    // The fake clock decides when a snapshot is due, but saving may take real time, hence the 200
    // ms wait before concluding that nothing came.
    EXPECT_FALSE(tk::testing::spinUntil([&] { return std::filesystem::exists(support() / "snaps/home.png"); }, 200));
    clock.advance(tk::Millis(1));
    // The log line is awaited rather than the file, which could exist before it is fully written.
    ASSERT_TRUE(tk::testing::spinUntil([&] { return log().find(" qa snap home\n") != std::string::npos; }));
    const QImage png(QString::fromStdString((support() / "snaps/home.png").string()));
    EXPECT_EQ(png.size(), QSize(120, 80) * root.devicePixelRatio());
    // From snaps/, "../escape" would land here.
    EXPECT_FALSE(std::filesystem::exists(support() / "escape.png"));

    QaSnap::setRoot(nullptr);
    EXPECT_FALSE(tk::testing::awaitTask(QaSnap::capture("later", support())));
}

}  // namespace

namespace {

// The whole program, headless, acting on an automation file.
TEST(QaRun, ProgramConsumesTheFileAndSnapsTheWindow) {
    const QString program = QCoreApplication::applicationDirPath() + "/tessaro";
    if (!QFileInfo(program).isExecutable()) GTEST_SKIP() << "the tessaro program is not built";
    QTemporaryDir home;
    const std::filesystem::path support = home.path().toStdString();
    std::ofstream(support / "qa.json") << R"({"skipSplash":true,"snaps":[[1500,"home"]]})";

    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // TESSARO_HOME makes the program use the temporary folder as its support folder, and the
    // offscreen platform lets it run without a display.
    env.insert("TESSARO_HOME", home.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("TESSARO_AUTOMATION", "1");
    run.setProcessEnvironment(env);
    run.start(program, {});
    ASSERT_TRUE(run.waitForStarted());
    const bool snapped = tk::testing::spinUntil(
        [&] {
            const std::string log = tk::tryReadFile(support / "app.log").value_or("");
            return log.find(" qa snap home\n") != std::string::npos;
        },
        20000);
    // Killing comes before the assertion, so a failed wait does not leave the program running.
    run.kill();
    run.waitForFinished();
    ASSERT_TRUE(snapped);
    EXPECT_TRUE(std::filesystem::exists(support / "qa.json.used"));
    EXPECT_FALSE(std::filesystem::exists(support / "qa.json"));
    EXPECT_FALSE(QImage(QString::fromStdString((support / "snaps/home.png").string())).isNull());
    const std::string log = tk::readFile(support / "app.log");
    EXPECT_NE(log.find(" qa hooks: demo=0 tool=null seek=null open=false tour=false\n"), std::string::npos) << log;
}

}  // namespace
