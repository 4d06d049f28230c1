// The export queue with a scripted runner and the real one.
#include <gtest/gtest.h>

#include <QFile>
#include <QTest>

#include <regex>
#include <string>
#include <vector>

#include "core/app_log.h"
#include "features/export/application/export_queue.h"
#include "features/export/application/export_runner.h"
#include "features/export/application/export_slot.h"
#include "scripted_engine.h"
#include "support/app_log_lines.h"
#include "toolkit/channels/method_channel.h"
#include "support/page_player.h"

namespace tessaro {

namespace export_queue_test {
namespace {

using test::ScriptedEngine;

// The number of clips appears in the queue's start line, which is how the log check tells two jobs
// apart.
ProjectPtr project(int clips = 2) {
    std::vector<SegmentPtr> track;
    for (int i = 0; i < clips; ++i) track.push_back(Segment::fromJson(Json::parse(R"({"src":"a","s":0,"e":1000})")));
    return Project::make({.id = "p1",
                          .sources = {MediaSource::fromJson(Json{{"id", "a"}, {"path", "/m/a.mp4"}, {"durationMs", 6000}})},
                          .timeline = Timeline(std::move(track))});
}

using tessaro_test::waitFor;

// Streams the test drives by hand instead of the engine.
struct ScriptedRunner {
    struct Run {
        tk::StreamController<double> out;
        tk::Completer<std::string> output;
        ProjectPtr project;
    };
    std::vector<std::shared_ptr<Run>> runs;
    // The returned function captures this, so the ScriptedRunner has to outlive the queue; the
    // tests declare it first.
    ExportQueue::Runner fn() {
        return [this](std::shared_ptr<MediaEngine>, ProjectPtr p, ExportQuality, std::optional<ExportOptions>) {
            auto r = std::make_shared<Run>();
            r->project = p;
            // Added when the queue starts a job, so the size of runs is the number of jobs started
            // so far.
            runs.push_back(r);
            return ExportRun{r->out.stream(), r->output.future()};
        };
    }
    void finish(std::size_t i, const std::string& path) {
        // The path is completed before the stream closes, so it is ready by the time the queue
        // sees the end of the run.
        runs[i]->output.complete(path);
        runs[i]->out.add(1.0);
        runs[i]->out.close();
    }
};

class ExportQueueTest : public ::testing::Test {
protected:
    void SetUp() override { AppLog::init(); }
};

TEST_F(ExportQueueTest, JobsRunStrictlyInTurnWithQuarterLogLines) {
    auto engine = std::make_shared<ScriptedEngine>();
    tk::LocalMessengerPair pair;
    ScriptedRunner runner;
    ExportQueue queue(engine, pair.app(), runner.fn());
    const std::string a = queue.add(project(3), ExportOptions{});
    const std::string b = queue.add(project(1), ExportOptions{}.copyWith({.format = ExportFormat::mp4Hevc}));
    const std::regex idForm("^x[0-9]+$");
    EXPECT_TRUE(std::regex_match(a, idForm));
    EXPECT_NE(a, b) << "ids differ even within one microsecond";
    // Checked without waiting: the first job starts inside add, while the second stays queued
    // behind it.
    ASSERT_EQ(runner.runs.size(), 1u);
    EXPECT_EQ(queue.state()[0].status, ExportJobStatus::running);
    EXPECT_EQ(queue.state()[1].status, ExportJobStatus::queued);

    // Marks where this test's lines continue, so that those logged earlier, the first start line
    // among them, are left out of the comparison.
    const auto before = test::appLogLines("export queue: ").size();
    // A line is written on entering a new quarter: 0.0 logs 0 %, 0.1 is still in the same quarter,
    // 0.3 logs 30 % and 0.8 logs 80 %, skipping the third quarter. finish then brings 100 %.
    for (double p : {0.0, 0.1, 0.3, 0.8}) runner.runs[0]->out.add(p);
    ASSERT_TRUE(waitFor([&] { return queue.state()[0].progress == 0.8; }));
    runner.finish(0, "/cache/export-a.mp4");
    ASSERT_TRUE(waitFor([&] { return runner.runs.size() == 2; }));
    EXPECT_EQ(queue.state()[0].status, ExportJobStatus::done);
    EXPECT_EQ(queue.state()[0].path, "/cache/export-a.mp4");
    EXPECT_EQ(queue.state()[1].status, ExportJobStatus::running);

    runner.runs[1]->out.addError(std::make_exception_ptr(std::runtime_error("export: reader failed: disk")));
    // A run that fails closes its stream without completing output, so the queue has to settle the
    // job from the error.
    runner.runs[1]->out.close();
    ASSERT_TRUE(waitFor([&] { return queue.state()[1].status == ExportJobStatus::failed; }));
    EXPECT_EQ(queue.state()[1].error, "export: reader failed: disk");
    EXPECT_FALSE(queue.running());

    const auto lines = test::appLogLines("export queue: ");
    const std::vector<std::string> mine(lines.begin() + static_cast<long>(before), lines.end());
    EXPECT_EQ(mine, (std::vector<std::string>{"export queue: mp4H264 0 %", "export queue: mp4H264 30 %",
                                              "export queue: mp4H264 80 %", "export queue: mp4H264 100 %",
                                              "export queue: mp4H264 done \u2192 /cache/export-a.mp4",
                                              "export queue: start mp4Hevc (1 clips)",
                                              "export queue: mp4Hevc failed: export: reader failed: disk"}));
    // Guards the index below: with before at 0, the unsigned subtraction would wrap around to a
    // huge number.
    ASSERT_GE(before, 1u);
    EXPECT_EQ(lines[before - 1], "export queue: start mp4H264 (3 clips)");

    // Clears the failed job along with the done one.
    queue.clearFinished();
    EXPECT_TRUE(queue.state().empty());
}

TEST_F(ExportQueueTest, CancellingSendsExportCancelOnlyForTheRunningJob) {
    auto engine = std::make_shared<ScriptedEngine>();
    tk::LocalMessengerPair pair;
    int cancels = 0;
    // The channel object is a temporary, so the test relies on the messenger keeping the handler
    // after it is gone; otherwise cancels would stay at 0.
    tk::MethodChannel("kalvio/engine", pair.platform())
        .setMethodCallHandler([&](const tk::MethodCall& call, std::unique_ptr<tk::MethodResult> r) {
            if (call.method == "exportCancel") ++cancels;
            r->error("boom");  // a failing cancel changes nothing
        });
    ScriptedRunner runner;
    ExportQueue queue(engine, pair.app(), runner.fn());
    const std::string a = queue.add(project(), ExportOptions{});
    const std::string b = queue.add(project(), ExportOptions{});
    const std::string c = queue.add(project(), ExportOptions{});
    // A queued job has nothing running in the engine, so just its status changes. The short wait
    // below gives a wrongly sent exportCancel time to arrive.
    queue.cancel(b);
    QTest::qWait(20);
    EXPECT_EQ(cancels, 0);
    EXPECT_EQ(queue.state()[1].status, ExportJobStatus::cancelled);

    queue.cancel(a);
    ASSERT_TRUE(waitFor([&] { return cancels == 1; }));
    EXPECT_EQ(queue.state()[0].status, ExportJobStatus::cancelled);
    // The engine then fails the pending export: logged, the job stays cancelled, the next one starts.
    runner.runs[0]->out.addError(std::make_exception_ptr(std::runtime_error("export: reader failed: cancelled")));
    runner.runs[0]->out.close();
    ASSERT_TRUE(waitFor([&] { return runner.runs.size() == 2; }));
    EXPECT_EQ(queue.state()[0].status, ExportJobStatus::cancelled);
    // The late engine error must not be attached to a job the user had already cancelled.
    EXPECT_FALSE(queue.state()[0].error);
    EXPECT_EQ(queue.state()[2].status, ExportJobStatus::running);
    EXPECT_EQ(runner.runs.size(), 2u) << "the cancelled queued job never started";

    // An unknown id is ignored. clearFinished then removes both cancelled jobs and leaves the
    // running one in place.
    queue.cancel("nope");
    queue.clearFinished();
    ASSERT_EQ(queue.state().size(), 1u);
    EXPECT_EQ(queue.state()[0].id, c);
}

TEST_F(ExportQueueTest, ADirectExportWaitsForTheRunningJobAndKeepsItsOwnPath) {
    auto engine = std::make_shared<ScriptedEngine>();
    tk::LocalMessengerPair pair;
    // No runner is passed, so the queue uses its real one and the job arrives at the scripted
    // engine.
    ExportQueue queue(engine, pair.app());
    queue.add(project(), ExportOptions{});
    ASSERT_TRUE(waitFor([&] { return engine->exports.size() == 1; }));

    // Started outside the queue while the queue's job is still open in the engine, so the two have
    // to share one turn.
    ExportRun direct = runExport(engine, project(), ExportQuality::hd1080, ExportOptions{}, pair.app());
    std::vector<double> seen;
    bool done = false;
    auto sub = direct.progress.listen([&](const double& v) { seen.push_back(v); }, {}, [&] { done = true; });
    // Progress of the queued job, which must not leak into the direct export's stream.
    engine->progress(0, 0.4);
    QTest::qWait(20);
    EXPECT_TRUE(seen.empty()) << "the direct export has not reached the engine yet";
    EXPECT_EQ(engine->exports.size(), 1u);

    // Answering the first export ends its turn, and the direct one then reaches the engine as
    // number 1.
    engine->answer(0, "/cache/queued.mp4");
    ASSERT_TRUE(waitFor([&] { return engine->exports.size() == 2; }));
    engine->progress(1, 0.25);
    engine->answer(1, "/cache/direct.mp4");
    ASSERT_TRUE(waitFor([&] { return done; }));
    // Just its own 0.25 and the closing 1.0; the 0.4 sent earlier belonged to the other job.
    EXPECT_EQ(seen, (std::vector<double>{0.25, 1.0}));
    EXPECT_EQ(queue.state()[0].path, "/cache/queued.mp4");
    // Read without waiting, so the path has to be set by the time the progress stream ends.
    EXPECT_EQ(direct.output.result(), "/cache/direct.mp4");
}

}  // namespace

}  // namespace export_queue_test
}  // namespace tessaro
