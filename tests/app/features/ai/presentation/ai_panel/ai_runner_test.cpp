// The runner every AI tab shares, against a fake service and a real editor controller.
#include <gtest/gtest.h>

#include "features/ai/application/ai_runner.h"
#include "features/ai/application/ai_style_logic.h"
#include "features/ai/domain/ai_errors.h"

#include "ai_panel_rig.h"

using namespace tessaro;
using namespace tessaro::test;

namespace {

// The caller picks the layer id, so a test can look the layer up in the project afterwards.
Json addText(const std::string& id) {
    return Json{{"op", "add_layer"}, {"layer", {{"id", id}, {"type", "text"}, {"text", "Hi"}}}};
}

// Runs a task started by the runner to its end.
void finish(const std::function<bool()>& done) { ASSERT_TRUE(spinFor(done)); }

}  // namespace

TEST(AiReplyOps, ReadsOpsThenResultOpsOnlyWhenOpsIsAbsentOrNull) {
    const Json op = addText("a");
    struct Case {
        Json reply;
        bool found;
    };
    const std::vector<Case> cases = {
        {Json{{"ops", Json::array()}}, false},
        {Json{{"ops", Json::object()}}, false},
        {Json{{"ops", "x"}}, false},
        {Json{{"result", {{"ops", Json::array({op})}}}}, true},
        {Json{{"ops", nullptr}, {"result", {{"ops", Json::array({op})}}}}, true},
        // An "ops" that is present but unusable is not replaced by the result's.
        {Json{{"ops", Json::array()}, {"result", {{"ops", Json::array({op})}}}}, false},
        {Json{{"result", "x"}}, false},
        {Json::array({op}), false},
    };
    for (const auto& c : cases) EXPECT_EQ(aiReplyOps(c.reply).has_value(), c.found) << c.reply.dump();
}

TEST(AiRunner, AppliesOnlyUsableOpsAsOneUndoStepWithOneHaptic) {
    AiRig rig;
    AiRunner runner(*rig.container, rig.projectId);
    // Taken as a baseline, so the checks measure what applyOps adds and not what the rig's setup
    // may have left.
    const std::size_t undo0 = rig.ctl().state()->undo().size();
    EXPECT_FALSE(runner.applyOps(Json{{"ops", Json::array()}}));
    EXPECT_FALSE(runner.applyOps(Json{{"ops", Json::object()}}));
    EXPECT_EQ(*rig.haptics, 0);
    EXPECT_EQ(rig.ctl().state()->undo().size(), undo0);

    // Two operations in one reply give one undo step and one haptic, so a single undo has to
    // remove both layers.
    EXPECT_TRUE(runner.applyOps(Json{{"result", {{"ops", Json::array({addText("a"), addText("b")})}}}}));
    EXPECT_EQ(*rig.haptics, 1);
    EXPECT_EQ(rig.ctl().state()->undo().size(), undo0 + 1);
    EXPECT_TRUE(rig.project()->layer("a") && rig.project()->layer("b"));
    rig.ctl().undo();
    EXPECT_FALSE(rig.project()->layer("a") || rig.project()->layer("b"));
}

TEST(AiRunner, BusyIgnoresASecondRunAndTheActionSendsOnce) {
    AiRig rig;
    rig.signInUser();
    rig.server.route("POST", "/v2/ai/command", Response::json({{"ops", Json::array({addText("n1")})}}));
    int changes = 0;
    AiRunner runner(*rig.container, rig.projectId, [&] { ++changes; });
    AiRunner* r = &runner;
    TessaroV2* v2 = rig.v2.get();
    const std::string id = rig.projectId;
    auto action = [r, v2, id]() -> QCoro::Task<> {
        // The project is synced before the command, so that the service works on the current
        // state. A false answer means the runner already holds the error, and the action just
        // ends.
        if (!co_await r->ensureSynced()) co_return;
        QCoro::Task<Json> calling = v2->command(id, "go", 0);
        const Json reply = co_await std::move(calling);
        r->applyOps(reply);
    };
    unawaited(runner.run(action));
    // Busy is set before run() returns, with no turn of the event loop. That is what makes the
    // second call below bounce off.
    EXPECT_TRUE(runner.state().busy);
    unawaited(runner.run(action));
    finish([&] { return !runner.state().busy; });
    // The second run is dropped, not queued: one command and one sync are all that reach the
    // service.
    EXPECT_EQ(rig.server.requestsTo("POST", "/v2/ai/command").size(), 1u);
    EXPECT_EQ(rig.server.requestsTo("PUT", "/v1/projects/" + rig.projectId).size(), 1u);
    EXPECT_TRUE(rig.project()->layer("n1"));
    EXPECT_FALSE(runner.state().error);
    // At least two notices: one when the run begins and one when it ends.
    EXPECT_GE(changes, 2);
}

TEST(AiRunner, SignedOutOrNoServiceStopsBeforeAnyRequestWithoutRetry) {
    struct Case {
        bool configured;
        const char* text;
    };
    for (const Case c : {Case{true, "Sign in to your Tessaro account to use AI."},
                         Case{false, "This feature is not available at the moment."}}) {
        AiRig rig(nullptr, c.configured);
        // Signed in for this case, so that the refusal comes from the missing service and not from
        // the missing session.
        if (!c.configured) rig.signInUser();
        // Setup and sign-in may have sent requests of their own; clearing them lets the count
        // below cover the run alone.
        rig.server.clearRequests();
        AiRunner runner(*rig.container, rig.projectId);
        bool proceeded = false;
        AiRunner* r = &runner;
        unawaited(runner.run([r, &proceeded]() -> QCoro::Task<> {
            if (co_await r->ensureSynced()) proceeded = true;
        }));
        finish([&] { return !runner.state().busy; });
        EXPECT_FALSE(proceeded);
        EXPECT_EQ(runner.state().error.value_or(""), c.text);
        EXPECT_FALSE(runner.state().retryable);
        EXPECT_FALSE(runner.state().details);
        EXPECT_EQ(rig.server.requestCount(), 0u);
    }
}

TEST(AiRunner, FailuresMapToTextRetryAndDetails) {
    AiRig rig;
    rig.signInUser();
    // The first sync fails, the retry goes through.
    int puts = 0;
    rig.server.route("PUT", "/v1/projects/" + rig.projectId, [&puts](const FakeHttpServer::Request&) {
        // The counter goes up with each PUT: the first sees 0 and gets a 500, later ones get a
        // revision.
        return puts++ == 0 ? Response::json({{"error", "boom"}}, 500) : Response::json({{"rev", 2}});
    });
    AiRunner runner(*rig.container, rig.projectId);
    AiRunner* r = &runner;
    int ran = 0;
    auto action = [r, &ran]() -> QCoro::Task<> {
        if (!co_await r->ensureSynced()) co_return;
        ++ran;
    };
    unawaited(runner.run(action));
    finish([&] { return !runner.state().busy; });
    // The failed sync ended the action before its own work, so the counter is still 0. The retry
    // runs the same action from the top and brings it to 1.
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(runner.state().error.value_or(""), v2ErrorMessage(ProjectSyncError::pointer()));
    EXPECT_TRUE(runner.state().retryable);
    unawaited(runner.retry());
    finish([&] { return !runner.state().busy; });
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(runner.state().error);

    // A job the service reports failed: its sentence, its details, no retry.
    unawaited(runner.run([]() -> QCoro::Task<> {
        // Thrown from inside the action, so run() has to catch it and turn it into state.
        aiThrowIfJobFailed(Json{{"status", "failed"}, {"message", "The voice could not be made."}});
        co_return;
    }));
    finish([&] { return !runner.state().busy; });
    EXPECT_TRUE(runner.state().error.has_value());
    // The generic sentence would mean that the job's failure was not recognised.
    EXPECT_NE(*runner.state().error, L10n::of().genErrUnexpected());
    ASSERT_TRUE(runner.state().details);
    EXPECT_NE(runner.state().details->find("job_failed"), std::string::npos);
    EXPECT_FALSE(runner.state().retryable);
}

TEST(AiRunner, AnActionOutlivesItsRunnerAndStillCommits) {
    AiRig rig;
    auto runner = std::make_unique<AiRunner>(*rig.container, rig.projectId);
    tk::Completer<bool> gate;
    std::string id = rig.projectId;
    tk::ProviderContainer* c = rig.container.get();
    std::weak_ptr<const bool> alive = runner->alive();
    bool sawDead = false;
    // The lambda is a temporary, and a coroutine lambda's captures live in the lambda object, not
    // in the coroutine. Whoever runs it has to keep that object until the coroutine ends, even
    // past the runner's own life. The body itself reaches the project through the container and
    // never touches the runner.
    unawaited(runner->run([gate, c, id, alive, &sawDead]() mutable -> QCoro::Task<> {
        co_await gate.future();
        // Either sign counts as dead: the flag is gone, or it is still there and says false.
        sawDead = alive.expired() || !*alive.lock();
        c->notifier(editorProvider(id)).applyAiOps(Json::array({addText("late")}));
    }));
    // The action is parked at the gate now, so the runner disappears in the middle of a run;
    // completing the gate then lets the action go on.
    runner.reset();
    gate.complete(true);
    // The layer is added right after sawDead is set, with no wait between, so it is in place once
    // this returns.
    finish([&] { return sawDead; });
    EXPECT_TRUE(rig.project()->layer("late"));
}

TEST(AiReaders, JobIdsProgressAndMediaFiles) {
    EXPECT_EQ(aiJobId(Json{{"job_id", "j1"}, {"id", "x"}}).value_or(""), "j1");
    EXPECT_EQ(aiJobId(Json{{"id", "x"}}).value_or(""), "x");
    EXPECT_FALSE(aiJobId(Json{{"status", "done"}}));
    struct P {
        double progress;
        const char* shown;
    };
    // The percentage is rounded, halves upwards: 0.426 gives 42.6 and shows 43, 0.125 gives 12.5
    // and shows 13. At 0 the label stands without a number.
    for (const P p : {P{0.426, "Working 43 %"}, P{0.125, "Working 13 %"}, P{0.406, "Working 41 %"},
                      P{1.0, "Working 100 %"}, P{0.0, "Working"}})
        EXPECT_EQ(aiProgressLabel("Working", p.progress), p.shown) << p.progress;
    // A progress sent as text is not converted; it counts as 0.
    EXPECT_EQ(aiProgressOf(Json{{"progress", "0.5"}}), 0.0);

    // The id becomes a file name, so separators, dots, spaces and accented letters are refused.
    // That keeps the path inside the media folder.
    for (const char* bad : {"", "../x", "a/b", "a.b", "..", "é", "a b"})
        EXPECT_FALSE(aiMediaFile("/p/media", bad, ".png")) << bad;
    EXPECT_FALSE(aiMediaFile("/p/media", std::string(129, 'a'), ".png"));
    // The longest id accepted is 128 characters; 129 is refused above.
    EXPECT_EQ(aiMediaFile("/p/media", std::string(128, 'a'), ".png").value_or(""), "/p/media/" + std::string(128, 'a') + ".png");
    // A slash at the end of the folder is not doubled.
    EXPECT_EQ(aiMediaFile("/p/media/", "m_1-B", ".png").value_or(""), "/p/media/m_1-B.png");
}

TEST(AiStylePicks, ANewerPickMakesTheRunningStepStaleAndRunsAfterIt) {
    const VideoStyle a = VideoStyle::fromJson({{"id", "a"}});
    const VideoStyle b = VideoStyle::fromJson({{"id", "b"}});
    const VideoStyle c = VideoStyle::fromJson({{"id", "c"}});
    AiStylePicks picks;
    // True means that no step is running and the caller may start this one now.
    ASSERT_TRUE(picks.pick(a));
    const int first = picks.ticket();
    // Picks during the step wait; the last one wins.
    EXPECT_FALSE(picks.pick(b));
    // c takes the waiting place from b, which will never run.
    EXPECT_FALSE(picks.pick(c));
    EXPECT_TRUE(picks.stale(first));
    // Ending a step hands over the waiting pick, which at once counts as the running one with a
    // ticket that is not stale.
    const auto next = picks.finished();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->id(), "c");
    EXPECT_FALSE(picks.stale(picks.ticket()));
    // With nothing waiting, the same call returns nothing and leaves the queue idle.
    EXPECT_FALSE(picks.finished());
    EXPECT_FALSE(picks.running());
    EXPECT_EQ(aiProjectStyleId(*Project::make({.id = newProjectId(), .name = "x"})), std::nullopt);
}
