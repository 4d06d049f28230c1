// The processing screen's run without widgets (fake pipeline, fake time, a recording
// task indicator, a haptics spy, a counting store), and the screen itself over it.
#include "features/processing/application/processing_run.h"
#include "features/processing/presentation/processing_screen.h"

#include "core/theme/kv_theme.h"
#include "core/ui/haptics.h"
#include "toolkit/async/fake_scheduler.h"
#include "toolkit/async/future.h"

#include <gtest/gtest.h>

#include <QTest>

#include <stdexcept>

using namespace tessaro;

namespace {

// The id is "p1" unless a test replaces the project, because the rig's load answers only when the
// stored id equals the one the run asks for. A non-empty extra steers the route taken at the end.
ProjectPtr project(Json extra = Json::object(), std::string name = "Trip") {
    return Project::make({.id = "p1", .name = std::move(name), .stage = ProjectStage::imported, .extra = std::move(extra)});
}

// Stands in for what a pipeline event carries: the base project moved to another stage. Tests keep
// the returned pointer and later compare it with the saved one, so they can tell which of several
// snapshots was written.
ProjectPtr snapshot(const ProjectPtr& base, ProjectStage stage, std::optional<std::string> thumb = std::nullopt) {
    return base->copyWith({.stage = stage, .thumbnailPath = std::move(thumb)});
}

// Everything the run touches, recorded.
struct Rig {
    // The scheduler must be declared before the override that refers to it. Members are destroyed
    // in reverse order, so the override is gone before the scheduler dies.
    tk::FakeScheduler sched;
    tk::SchedulerOverride use{sched};
    ProjectPtr stored = project();
    bool loadThrows = false;
    tk::StreamController<PipelineProgress> pipeline;
    int pipelinesMade = 0;
    bool cancelled = false;
    std::vector<ProjectPtr> saves;
    int failSaves = 0;  // the next n saves throw
    std::vector<std::string> live;  // "start kind label name", "update label 0.25", "end label ok"
    bool taskIsCurrent = true;
    std::vector<std::string> routes;
    std::vector<HapticKind> haptics;

    Rig() {
        // The sink is global and captures this rig, so the destructor has to clear it; otherwise a
        // later haptic would write into a dead object. Only one rig can record at a time, which is
        // why the looping tests build theirs inside the loop body.
        Haptics::setSink([this](HapticKind k) { haptics.push_back(k); });
        pipeline.setOnCancel([this] { cancelled = true; });
    }
    ~Rig() { Haptics::setSink(nullptr); }

    // The callbacks capture the rig itself, so the rig must outlive any run or screen built from
    // them. Each test declares the rig first for that reason.
    ProcessingDeps deps() {
        ProcessingDeps d;
        // Being a coroutine, this reports its exception when the task is awaited, not when load is
        // called. An id that doesn't match gives null, the second way an open can fail.
        d.load = [this](std::string id) -> QCoro::Task<ProjectPtr> {
            if (loadThrows) throw std::runtime_error("unreadable project.json");
            co_return stored && stored->id() == id ? stored : nullptr;
        };
        d.pipeline = [this](ProjectPtr) {
            ++pipelinesMade;
            return pipeline.stream();
        };
        d.save = [this](ProjectPtr p) -> QCoro::Task<> {
            // A failing save uses up one count and records nothing. With failSaves at 1 the first
            // attempt throws and the next one lands in saves.
            if (failSaves > 0) {
                --failSaves;
                throw std::runtime_error("disk full");
            }
            saves.push_back(p);
            co_return;
        };
        d.live.start = [this](const std::string& k, const std::string& l, const std::string& n) {
            live.push_back("start " + k + " " + l + " " + n);
        };
        d.live.update = [this](const std::string& l, double v) {
            // QString::number prints up to six significant digits without trailing zeros, so 0.025
            // is logged as "0.025" and 1.0 as "1". Expected strings have to be written that way.
            live.push_back("update " + l + " " + QString::number(v).toStdString());
        };
        d.live.end = [this](const std::string& l, bool ok) { live.push_back("end " + l + (ok ? " ok" : " unfinished")); };
        d.live.isCurrent = [this](const std::string&, const std::string&) { return taskIsCurrent; };
        d.replaceRoute = [this](const std::string& r) { routes.push_back(r); };
        return d;
    }
    // Flushing right after the add lets the run handle the event before the test's next check or
    // event; nothing moves on this scheduler until it is driven.
    void send(PipelineStep step, double fraction, ProjectPtr p) {
        pipeline.add({step, fraction, std::move(p)});
        sched.flushMicrotasks();
    }
    int count(HapticKind k) const { return int(std::count(haptics.begin(), haptics.end(), k)); }
};

TEST(ProcessingProgress, OverallRowsAndRoute) {
    EXPECT_DOUBLE_EQ(overallProgress(PipelineStep::analyze, 0), 0);
    // Four steps share the bar equally: captions is the third, so half of it gives (2 + 0.5) / 4 =
    // 0.625.
    EXPECT_DOUBLE_EQ(overallProgress(PipelineStep::captions, 0.5), 0.625);
    EXPECT_DOUBLE_EQ(overallProgress(PipelineStep::done, 1), 1);

    const auto rows = stepRows(PipelineStep::cut, 0.4);
    // Rows before the current step are full, the current one carries the given fraction, and those
    // after it wait at 0.
    EXPECT_EQ(rows[0].state, StepRowState::done);
    EXPECT_DOUBLE_EQ(rows[0].fraction, 1);
    EXPECT_EQ(rows[1].state, StepRowState::running);
    EXPECT_DOUBLE_EQ(rows[1].fraction, 0.4);
    EXPECT_EQ(rows[2].state, StepRowState::pending);
    EXPECT_DOUBLE_EQ(rows[3].fraction, 0);
    for (const auto& r : stepRows(PipelineStep::done, 1)) EXPECT_EQ(r.state, StepRowState::done);
    EXPECT_EQ(stepPercentText(0.426), "43 %");

    // The event after a step's last source: that step is through and the next one works, so no
    // running row reads "100 %".
    const auto through = stepRows(PipelineStep::analyze, 1.0);
    EXPECT_EQ(through[0].state, StepRowState::done);
    EXPECT_EQ(through[1].state, StepRowState::running);
    EXPECT_DOUBLE_EQ(through[1].fraction, 0);
    EXPECT_EQ(through[2].state, StepRowState::pending);
    // The last step has no successor to hand over to, so at 1.0 no row is left running and all
    // read done.
    for (const auto& r : stepRows(PipelineStep::reframe, 1.0)) EXPECT_EQ(r.state, StepRowState::done);
    for (PipelineStep step : {PipelineStep::analyze, PipelineStep::cut, PipelineStep::captions, PipelineStep::reframe}) {
        for (double fraction : {0.0, 0.5, 1.0}) {
            for (const auto& r : stepRows(step, fraction)) {
                if (r.state == StepRowState::running) EXPECT_NE(stepPercentText(r.fraction), "100 %");
            }
        }
    }

    // The montage route needs a "montage" entry and no "montageDone". Having both, or only the
    // second, leads to the editor.
    const struct {
        const char* extra;
        const char* route;
    } cases[] = {
        {R"({})", "/editor/p1"},
        {R"({"montage":{"t":"vlog"}})", "/montage/p1"},
        {R"({"montage":{"t":"vlog"},"montageDone":"a"})", "/editor/p1"},
        {R"({"montageDone":"b"})", "/editor/p1"},
    };
    for (const auto& c : cases) EXPECT_EQ(routeAfterProcessing(*project(Json::parse(c.extra))), c.route) << c.extra;
}

TEST(ProcessingRun, NoSourcesGoStraightToDoneAndTheEditor) {
    Rig rig;
    ProcessingRun run("p1", rig.deps());
    run.start();
    // Start only sets the load going. The flush lets it finish and the run subscribe, so that the
    // event sent next has a listener.
    rig.sched.flushMicrotasks();
    ASSERT_EQ(run.phase(), ProcessingRun::Phase::running);
    const ProjectPtr last = snapshot(rig.stored, ProjectStage::ready);
    rig.send(PipelineStep::done, 1.0, last);
    // The done event alone doesn't finish the run; the closing of the stream does, and that is
    // when the save, the route and the final haptic follow.
    rig.pipeline.close();
    rig.sched.flushMicrotasks();

    EXPECT_EQ(run.phase(), ProcessingRun::Phase::finished);
    for (const auto& r : run.rows()) EXPECT_EQ(r.state, StepRowState::done);
    EXPECT_DOUBLE_EQ(run.overall(), 1);
    ASSERT_EQ(rig.saves.size(), 1u);
    EXPECT_EQ(rig.saves[0], last);
    EXPECT_EQ(rig.routes, std::vector<std::string>{"/editor/p1"});
    EXPECT_EQ(rig.live.front(), "start analyze Analyzing videos Trip");
    EXPECT_EQ(rig.live.back(), "end Edit ready ok");
    EXPECT_EQ(rig.count(HapticKind::heavy), 1);
}

TEST(ProcessingRun, StepChangesTickUpdatesFollowMovesAndOnlyTheLastSnapshotIsSaved) {
    Rig rig;
    // The empty name makes the live task fall back to "Untitled", and the montage entry without
    // "montageDone" sends the finished run to the montage route.
    rig.stored = project(Json::parse(R"({"montage":{"t":"vlog"}})"), "");
    ProcessingRun run("p1", rig.deps());
    run.start();
    rig.sched.flushMicrotasks();
    const ProjectPtr base = rig.stored;
    // Overall 0.0025, 0.0125, 0.0175 (too close to the last sent), then 0.025.
    rig.send(PipelineStep::analyze, 0.01, snapshot(base, ProjectStage::processing));
    EXPECT_EQ(rig.count(HapticKind::light), 0);  // the first event
    rig.send(PipelineStep::analyze, 0.05, snapshot(base, ProjectStage::processing, "/t/thumb.jpg"));
    EXPECT_EQ(run.thumbnailPath(), "/t/thumb.jpg");
    rig.send(PipelineStep::analyze, 0.07, snapshot(base, ProjectStage::processing, "/t/other.jpg"));
    EXPECT_EQ(run.thumbnailPath(), "/t/thumb.jpg");  // the first one stays
    rig.send(PipelineStep::analyze, 0.1, snapshot(base, ProjectStage::processing));
    rig.send(PipelineStep::cut, 1.0, snapshot(base, ProjectStage::processing));
    rig.send(PipelineStep::captions, 1.0, snapshot(base, ProjectStage::processing));
    rig.send(PipelineStep::reframe, 1.0, snapshot(base, ProjectStage::processing));
    const ProjectPtr last = snapshot(base, ProjectStage::ready);
    rig.send(PipelineStep::done, 1.0, last);
    // Done has arrived but the stream is still open, so nothing may be written yet.
    EXPECT_TRUE(rig.saves.empty());
    rig.pipeline.close();
    rig.sched.flushMicrotasks();

    // One light tick for each change of step: analyze to cut, to captions, to reframe, to done.
    // The first event and the repeats within analyze give none.
    EXPECT_EQ(rig.count(HapticKind::light), 4);
    EXPECT_EQ(rig.count(HapticKind::heavy), 1);
    // An update goes out only once the overall value has moved far enough from the last one sent,
    // not from the last event. After 0.0025, 0.0175 is 0.015 away and is skipped, while 0.025 is
    // 0.0225 away and passes. Finished steps keep their own label, such as cut at (1 + 1) / 4 =
    // 0.5, and done adds no update because 1 has already been sent.
    const std::vector<std::string> expected{"start analyze Analyzing videos Untitled",
                                            "update Analyzing videos 0.0025",
                                            "update Analyzing videos 0.025",
                                            "update Cutting silences and scenes 0.5",
                                            "update Transcribing and captioning 0.75",
                                            "update Reframing on the subject 1",
                                            "end Edit ready ok"};
    EXPECT_EQ(rig.live, expected);
    ASSERT_EQ(rig.saves.size(), 1u);
    EXPECT_EQ(rig.saves[0], last);
    EXPECT_EQ(rig.routes, std::vector<std::string>{"/montage/p1"});
}

TEST(ProcessingRun, LeavingMidRunSavesNothingStopsThePipelineAndEndsOnlyItsOwnTask) {
    for (const bool stillCurrent : {true, false}) {
        Rig rig;
        rig.taskIsCurrent = stillCurrent;
        {
            // The inner block destroys the run halfway through captions while the rig lives on, so
            // what the destructor did can be checked afterwards.
            ProcessingRun run("p1", rig.deps());
            run.start();
            rig.sched.flushMicrotasks();
            rig.send(PipelineStep::captions, 0.5, snapshot(rig.stored, ProjectStage::processing));
        }
        EXPECT_TRUE(rig.cancelled);
        // Closing the stream is what normally triggers the save, so doing it after the run is gone
        // shows that no late listener writes or routes.
        rig.pipeline.close();
        rig.sched.flushMicrotasks();
        EXPECT_TRUE(rig.saves.empty());
        EXPECT_TRUE(rig.routes.empty());
        ASSERT_FALSE(rig.live.empty());
        // rfind with position 0 matches only at the start of the string, which makes it a prefix
        // test.
        const bool ended = rig.live.back().rfind("end ", 0) == 0;
        // When another task has taken over the indicator, isCurrent says false and the run must
        // leave it alone; ending it would close someone else's task.
        EXPECT_EQ(ended, stillCurrent) << rig.live.back();
        if (stillCurrent) { EXPECT_EQ(rig.live.back(), "end Transcribing and captioning unfinished"); }
    }
}

TEST(ProcessingRun, AFailedSaveKeepsTheEditAndRoutesOnlyAfterTheRetrySucceeds) {
    Rig rig;
    rig.failSaves = 1;
    ProcessingRun run("p1", rig.deps());
    run.start();
    rig.sched.flushMicrotasks();
    const ProjectPtr last = snapshot(rig.stored, ProjectStage::ready);
    rig.send(PipelineStep::done, 1.0, last);
    rig.pipeline.close();
    rig.sched.flushMicrotasks();
    EXPECT_EQ(run.phase(), ProcessingRun::Phase::saveFailed);
    ASSERT_TRUE(run.saveError());
    // The message of the thrown exception must survive into the error text.
    EXPECT_NE(run.saveError()->find("disk full"), std::string::npos);
    EXPECT_TRUE(rig.routes.empty());
    EXPECT_EQ(rig.count(HapticKind::heavy), 0);
    ASSERT_FALSE(rig.live.empty());
    EXPECT_EQ(rig.live.back().rfind("end", 0), std::string::npos);  // the task still shows

    // The pipeline has already closed and isn't run again, so the retry can only write the
    // snapshot the run kept from the done event.
    run.retrySave();
    rig.sched.flushMicrotasks();
    ASSERT_EQ(rig.saves.size(), 1u);
    EXPECT_EQ(rig.saves[0], last);
    EXPECT_EQ(run.phase(), ProcessingRun::Phase::finished);
    EXPECT_EQ(rig.routes, std::vector<std::string>{"/editor/p1"});
}

TEST(ProcessingRun, AProjectThatCannotBeOpenedStartsNothing) {
    for (const bool throws : {false, true}) {
        Rig rig;
        rig.loadThrows = throws;
        // One pass has load return null, the other has it throw; both must end in openFailed
        // before a pipeline or a live task exists.
        if (!throws) rig.stored = nullptr;
        ProcessingRun run("p1", rig.deps());
        run.start();
        rig.sched.flushMicrotasks();
        EXPECT_EQ(run.phase(), ProcessingRun::Phase::openFailed);
        EXPECT_EQ(rig.pipelinesMade, 0);
        EXPECT_TRUE(rig.live.empty());
    }
}

TEST(ProcessingScreen, DrawsDarkShowsEveryRowDoneAndRestoresTheDepth) {
    Rig rig;
    KvTheme::resetForTests();
    // Light is chosen on purpose: isLight turning false below can then only come from the screen
    // forcing dark while it exists.
    KvTheme::setLight(true);
    {
        ProcessingScreen screen("p1", rig.deps());
        screen.resize(1360, 860);
        EXPECT_EQ(KvTheme::forcedDarkDepth(), 1);
        EXPECT_FALSE(KvTheme::isLight());
        rig.sched.flushMicrotasks();
        rig.send(PipelineStep::done, 1.0, snapshot(rig.stored, ProjectStage::ready));
        // The bar animates towards its target on the fake clock, so time has to pass its full
        // duration, plus a small margin, before the shown value is exactly 1.
        rig.sched.advance(tk::Millis{ProcessingScreen::kBarMs + 20});
        EXPECT_DOUBLE_EQ(screen.shownProgress(), 1.0);
        for (int i = 0; i < 4; ++i) {
            auto* row = screen.findChild<QWidget*>(QString("processing-step-%1").arg(i));
            ASSERT_NE(row, nullptr);
        }
        EXPECT_EQ(screen.run().rows()[3].state, StepRowState::done);
        // Leaving before the end: the pipeline stops; nothing is written.
    }
    rig.sched.flushMicrotasks();
    EXPECT_TRUE(rig.cancelled);
    EXPECT_TRUE(rig.saves.empty());
    // The forced depth is shared state; if the screen left it at 1, whatever is drawn next would
    // stay dark.
    EXPECT_EQ(KvTheme::forcedDarkDepth(), 0);
    KvTheme::resetForTests();
}

TEST(ProcessingScreen, OpenFailureOffersTheWayBack) {
    Rig rig;
    rig.stored = nullptr;
    ProcessingScreen screen("p1", rig.deps());
    int back = 0;
    screen.setOnBack([&] { ++back; });
    screen.resize(800, 600);
    // isVisible is true only if the parents are shown too, so the check on the failure box needs
    // the screen itself to be shown.
    screen.show();
    rig.sched.flushMicrotasks();
    auto* box = screen.findChild<QWidget*>("processing-open-failed");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    auto* button = screen.findChild<QWidget*>("processing-back");
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    rig.sched.flushMicrotasks();
    EXPECT_EQ(back, 1);
}

}  // namespace
