// Generation jobs against a fake service, with every wait on a fake clock.
#include "features/ai/application/generations.h"

#include "core/app_log.h"
#include "features/account/data/server_project_import.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <atomic>
#include <fstream>
#include <sstream>

#include "../../account/account_test_util.h"
#include "toolkit/async/fake_scheduler.h"

using namespace tessaro;
using tessaro::test::ApiRig;
using tessaro::test::FakeHttpServer;
using tessaro::test::runTask;
using tessaro::test::spinFor;
using Response = FakeHttpServer::Response;

namespace {

// Keys in `extra` are copied over the base object one by one, so an `extra` that itself holds
// "status" would replace `s`.
Response status(const std::string& s, Json extra = Json::object()) {
    Json body = {{"status", s}};
    for (auto it = extra.begin(); it != extra.end(); ++it) body[it.key()] = *it;
    return Response::json(body);
}

// Members are destroyed in reverse order of declaration, so their order matters: `clock` is
// declared before `v2`, which keeps a pointer to it, and `announced` before `eventSub`, whose
// listener writes to it. The controller `c` comes last because its dependencies capture `this` and
// use nearly everything above it.
struct GenRig : ::testing::Test {
    QTemporaryDir logDir;
    ApiRig rig;
    tk::FakeScheduler clock;
    // The client starts in French and shares the fixture's clock. A generate body with another
    // "lang" then shows up as a change in `v2->lang()`.
    std::shared_ptr<TessaroV2> v2 = std::make_shared<TessaroV2>(rig.api, "fr", TessaroV2::HeaderSource{}, &clock);
    std::shared_ptr<GenEventController> events = std::make_shared<GenEventController>();
    std::vector<GenEventPtr> announced;
    tk::Subscription eventSub = events->listen([this](const GenEventPtr&, const GenEventPtr& e) { announced.push_back(e); });
    bool signedIn = true;
    // Holds the callback the controller registered through `watchSignedIn`, and is empty while
    // nobody listens. Tests call it by hand to play a sign-in or sign-out.
    std::function<void(bool)> signInChanged;
    tk::DateTime now = tk::DateTime::local(2026, 12, 16, 12);
    // One entry per import attempt, failed ones included, in fake time. Its size is also the
    // attempt number handed to `importFails`, so clearing it starts the numbering at 1 again.
    std::vector<tk::Millis> importTimes;
    std::vector<std::string> importedIds;
    // Called with the 1-based attempt number before an import returns. A test makes that attempt
    // fail by throwing from here; the default lets each attempt pass.
    std::function<void(int)> importFails = [](int) {};
    std::vector<std::string> localIds;
    std::unique_ptr<GenerationsController> c;

    // Only routes and the log are set up here. The controller is built later by `make()`, which
    // leaves a test time to change preferences, `localIds` or `signedIn` first.
    GenRig() {
        AppLog::init(logDir.path().toStdString());
        rig.signIn("acc", "ref");
        rig.server.route("GET", "/v2/ai/jobs", Response::json({{"jobs", Json::array()}}));
        rig.server.route("POST", "/v2/app/errors", Response::json({}));
    }
    // The controller goes first, while the log, the clock and the captured members are still there
    // for whatever its teardown does; only then is the log closed.
    ~GenRig() override {
        c.reset();
        AppLog::shutdown();
    }

    // Builds the controller from the fixture's members as they are at this moment. Anything it
    // reads at start, such as the kept job list, must be in place before this call.
    void make() {
        GenerationsDeps d;
        d.v2 = v2;
        d.prefs = rig.prefs;
        d.events = events;
        d.signedIn = [this] { return signedIn; };
        d.watchSignedIn = [this](std::function<void(bool)> fn) {
            signInChanged = std::move(fn);
            // When the controller drops the subscription the stored callback is cleared, so a test
            // cannot call into a controller that has gone.
            return tk::Subscription([this] { signInChanged = nullptr; });
        };
        d.importProject = [this](std::string id) -> QCoro::Task<ProjectPtr> {
            // The time is recorded before `importFails` may throw, so failed attempts are counted
            // too and the gaps between entries are the retry waits.
            importTimes.push_back(clock.now());
            importFails(int(importTimes.size()));
            // The "local-" prefix tells the imported project from the server's id: "srv-1" comes
            // back as "local-srv-1".
            co_return Project::make({.id = "local-" + id, .name = "Generated"});
        };
        d.upsert = [this](ProjectPtr p) -> QCoro::Task<> {
            importedIds.push_back(p->id());
            co_return;
        };
        d.localProjectIds = [this]() -> QCoro::Task<std::vector<std::string>> { co_return localIds; };
        d.now = [this] { return now; };
        d.scheduler = &clock;
        c = std::make_unique<GenerationsController>(std::move(d));
        // Runs what the constructor queued on the fake clock, so a kept list has been restored by
        // the time `make()` returns.
        clock.flushMicrotasks();
    }

    // Answers the job's polls from a script, the last entry repeating.
    void script(const std::string& job, std::vector<Response> replies) {
        // The replies and the counter are shared pointers because the route's handler lives on
        // after this function returns. Each call to `script` makes a new counter, so scripting a
        // job again starts from the first entry of the new list.
        auto list = std::make_shared<std::vector<Response>>(std::move(replies));
        auto n = std::make_shared<std::atomic<int>>(0);
        rig.server.route("GET", "/v2/ai/jobs/" + job, [list, n](const FakeHttpServer::Request&) {
            const int i = n->fetch_add(1);
            // The index stops at the last entry: with two replies, polls 0, 1, 2, 3 get entries 0,
            // 1, 1, 1. `replies` must not be empty, since `size() - 1` would then wrap round and
            // the lookup would read past the end.
            return (*list)[std::min<std::size_t>(std::size_t(i), list->size() - 1)];
        });
    }
    std::size_t polls(const std::string& job) { return rig.server.requestsTo("GET", "/v2/ai/jobs/" + job).size(); }

    // Runs until `done` holds, moving the fake clock to the next timer whenever the program
    // sleeps and no request is on its way.
    bool runUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
        // The clock stands still while a request is in flight, so a fake wait cannot run out just
        // because the real reply needs a moment. `timeoutMs` limits the spinning itself and has
        // nothing to do with fake time; when it runs out the result is false.
        return spinFor(
            [&] {
                if (done()) return true;
                if (rig.server.inFlight() == 0 && clock.pendingTimers() > 0) clock.advanceToNextTimer();
                return done();
            },
            timeoutMs);
    }
    // The fake time of each of the job's first `n` polls.
    std::vector<std::int64_t> pollTimes(const std::string& job, std::size_t n) {
        std::vector<std::int64_t> times;
        for (std::size_t k = 1; k <= n; ++k) {
            // The clock moves only while exactly `k - 1` polls have arrived. The count is read
            // again right before the step, because poll `k` may have come in since the first
            // check, and a further step would record a time later than the poll's own.
            EXPECT_TRUE(spinFor([&] {
                if (polls(job) >= k) return true;
                if (rig.server.inFlight() == 0 && clock.pendingTimers() > 0 && polls(job) == k - 1) {
                    clock.advanceToNextTimer();
                }
                return polls(job) >= k;
            })) << "poll " << k;
            times.push_back(clock.now().count());
        }
        return times;
    }
    // Routes the generate reply and runs `start` to its end. Polling begins from there, so the
    // job's replies have to be scripted before this is called.
    Generation started(const std::string& job, Json body = {{"prompt", "A cat"}, {"lang", "en"}, {"format", "1:1"}}) {
        rig.server.route("POST", "/v2/ai/generate", Response::json({{"job_id", job}}));
        return runTask(c->start(body));
    }
    // Reads the whole file again on each call, so a text taken earlier does not show lines written
    // since.
    std::string log() {
        std::ifstream in(logDir.filePath("app.log").toStdString());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // `value()` throws if the job is not in the list. A wait for a job that has yet to appear must
    // check `byJob` first.
    GenStatus statusOf(const std::string& job) { return c->byJob(job).value().status; }
};

// Gives one entry fewer than it gets: times 0, 1500, 3900 become gaps 1500, 2400. Empty or
// single-entry input gives an empty result.
std::vector<std::int64_t> diffs(const std::vector<std::int64_t>& t) {
    std::vector<std::int64_t> out;
    for (std::size_t i = 1; i < t.size(); ++i) out.push_back(t[i] - t[i - 1]);
    return out;
}

TEST_F(GenRig, FailingPollsBackOffAndOneGoodReplyResetsTheRhythm) {
    make();
    script("j1", {Response::json({}, 500), Response::json({}, 500), Response::json({}, 500), Response::json({}, 500),
                  Response::json({}, 500), Response::json({}, 500), status("running", {{"progress", 0.25}, {"message", "voice"}})});
    const Generation g = started("j1");
    EXPECT_EQ(g.status, GenStatus::queued);
    EXPECT_EQ(v2->lang(), "en");
    EXPECT_EQ(rig.server.requestsTo("POST", "/v2/ai/generate").size(), 1u);
    // Nine polls give eight gaps. The wait after the first failure is 1500 ms and grows by a
    // factor of 1.6: 2400, 3840, 6144, 9830. The next step would be about 15729 and is held at
    // 15000. The seventh poll gets the first good reply, so the last two gaps are back at 1500.
    EXPECT_EQ(diffs(pollTimes("j1", 9)), (std::vector<std::int64_t>{1500, 2400, 3840, 6144, 9830, 15000, 1500, 1500}));
    EXPECT_EQ(statusOf("j1"), GenStatus::running);
    EXPECT_EQ(c->byJob("j1")->progress, 0.25);
    EXPECT_EQ(c->byJob("j1")->step, "voice");
    const std::string text = log();
    EXPECT_NE(text.find("generate: job j1 started"), std::string::npos);
    EXPECT_NE(text.find("generate: job j1 poll error 500 http_500 (x1)"), std::string::npos);
    // Failures in a row are counted, but not each one is logged: the first and the sixth have a
    // line, while the second and the fifth must not.
    EXPECT_NE(text.find("generate: job j1 poll error 500 http_500 (x6)"), std::string::npos);
    EXPECT_EQ(text.find("(x2)"), std::string::npos);
    EXPECT_EQ(text.find("(x5)"), std::string::npos);
}

TEST_F(GenRig, GoingAwayWakesTheSleepingPollSoItsFrameEnds) {
    make();
    script("j1", {status("running")});
    started("j1");
    // Waits for the exact state under test: the first poll answered, no request under way, and the
    // one pending timer being the poll's sleep.
    ASSERT_TRUE(spinFor([&] { return polls("j1") == 1 && rig.server.inFlight() == 0 && clock.pendingTimers() == 1; }));
    EXPECT_TRUE(c->polling("j1"));
    c.reset();
    EXPECT_EQ(clock.pendingTimers(), 0) << "the poll's wait ended with its controller, not on a timer nobody runs";
    // A minute is well beyond the longest wait between polls, 15000 ms, so a poll that had
    // outlived the controller would show up as a second request.
    clock.advance(tk::Millis(60000));
    EXPECT_EQ(polls("j1"), 1u);
}

TEST_F(GenRig, APollRefusedFor401PausesUntilSignIn) {
    make();
    script("j1", {Response::json({{"error", "unauthenticated"}}, 401), status("running")});
    started("j1");
    ASSERT_TRUE(runUntil([&] { return polls("j1") == 1 && !c->polling("j1"); }));
    // A 401 says something about the session, not the job, so the status stays as it was and only
    // the polling stops.
    EXPECT_EQ(statusOf("j1"), GenStatus::queued);
    EXPECT_NE(log().find("generate: job j1 poll 401, paused until signed in"), std::string::npos);

    // The refused token ended the session; the user signs in again.
    rig.signIn("acc-2", "ref-2");
    ASSERT_TRUE(signInChanged);
    // The new tokens are stored before the callback runs, because the resumed poll goes out with
    // them and gets the second scripted reply.
    signInChanged(true);
    ASSERT_TRUE(runUntil([&] { return polls("j1") >= 2 && statusOf("j1") == GenStatus::running; }));
    EXPECT_TRUE(c->polling("j1"));
}

TEST_F(GenRig, AFinishedJobIsImportedWithRetries) {
    make();
    script("j1", {status("done", {{"result", {{"project_id", "srv-1"}}}})});
    // A transport error is worth another try, so attempts 1 and 2 fail and the third goes through.
    importFails = [](int attempt) {
        if (attempt <= 2) throw TransportError(TransportError::Kind::connect, "refused");
    };
    started("j1");
    ASSERT_TRUE(runUntil([&] { return statusOf("j1") == GenStatus::done; }));
    ASSERT_EQ(importTimes.size(), 3u);
    EXPECT_EQ(importTimes[1] - importTimes[0], tk::Millis(2000));
    // The wait doubles from 2000 to 4000 ms. Together they make the 6000 ms the log line below
    // reports, since the import itself takes no fake time.
    EXPECT_EQ(importTimes[2] - importTimes[1], tk::Millis(4000));
    EXPECT_EQ(importedIds, std::vector<std::string>{"local-srv-1"});
    EXPECT_EQ(c->byJob("j1")->projectId, "srv-1");
    // Listeners hear of the job once, when it has settled, and not for each failed attempt.
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0]->generation.status, GenStatus::done);
    EXPECT_NE(log().find("generate: job j1 \u2192 srv-1 imported in 6000 ms"), std::string::npos);
    EXPECT_NE(log().find("generate: import srv-1 attempt 2 failed"), std::string::npos);
    // Each failed import attempt sends its own report, so two failures make two requests. They are
    // not part of the awaited work, hence the spin.
    EXPECT_TRUE(spinFor([&] { return rig.server.requestsTo("POST", "/v2/app/errors").size() == 2; }, 1000))
        << rig.server.requestsTo("POST", "/v2/app/errors").size();
    EXPECT_EQ(rig.server.requestsTo("POST", "/v2/app/errors")[0].json()["where"], "generate_import");

    // An unreadable project stops at once; retry imports it again without a new job.
    script("j2", {status("done", {{"project_id", "srv-2"}})});
    importTimes.clear();
    // The list of attempts was just cleared, so the first import of j2 is attempt 1 again and the
    // one made by `retry` is attempt 2, which passes.
    importFails = [](int attempt) {
        if (attempt == 1) throw ProjectOpenError("srv-2", "unreadable");
    };
    started("j2");
    ASSERT_TRUE(runUntil([&] { return statusOf("j2") == GenStatus::openFailed; }));
    EXPECT_EQ(importTimes.size(), 1u);
    EXPECT_EQ(announced.back()->generation.job, "j2");
    runTask(c->retry("j2"));
    EXPECT_EQ(statusOf("j2"), GenStatus::done);
    // One generate request for each job and none for the retry, so opening the project again does
    // not start a second generation.
    EXPECT_EQ(rig.server.requestsTo("POST", "/v2/ai/generate").size(), 2u);
    // The last report is on its way; let it land so no client outlives the server.
    EXPECT_TRUE(spinFor([&] { return rig.server.requestsTo("POST", "/v2/app/errors").size() == 3; }));
    spinFor([] { return false; }, 50);
}

TEST_F(GenRig, ServerFailuresEndTheJobAndCannotForgeLogLines) {
    make();
    // The error text carries a line break followed by what looks like the start of a log entry.
    // Written raw, it would appear as an entry of its own.
    script("j1", {status("failed", {{"error", "GPU melted\n2026-01-01T00:00:00.000 forged line"}})});
    started("j1");
    ASSERT_TRUE(runUntil([&] { return statusOf("j1") == GenStatus::failed; }));
    ASSERT_EQ(announced.size(), 1u);
    const std::string text = log();
    // The break must be in the file as a backslash and an "n", which keeps the whole message on
    // one line.
    EXPECT_NE(text.find("generate: job j1 failed: GPU melted\\n2026-01-01T00:00:00.000 forged line"), std::string::npos);
    EXPECT_EQ(text.find("\n2026-01-01T00:00:00.000 forged"), std::string::npos);

    // A job that is "done" but names no project has nothing to import, so it ends as failed. The
    // long note checks that the reply is cut before it is logged.
    script("j2", {status("done", {{"note", std::string(3000, 'z')}})});
    started("j2");
    ASSERT_TRUE(runUntil([&] { return statusOf("j2") == GenStatus::failed; }));
    const std::string after = log();
    const auto at = after.find("generate: job j2 done without project_id: ");
    ASSERT_NE(at, std::string::npos);
    // The line's fixed text takes 42 characters, so a reply cut at 500 characters ends well below
    // 600.
    EXPECT_LT(after.find('\n', at) - at, 600u);

    // Unlike a 500, which is polled again after a wait, a 404 ends the job at the first reply.
    script("j3", {Response::json({{"error", "not_found"}}, 404)});
    started("j3");
    ASSERT_TRUE(runUntil([&] { return statusOf("j3") == GenStatus::failed; }));
    EXPECT_NE(log().find("generate: job j3 poll 404, stop"), std::string::npos);
}

TEST_F(GenRig, TheListSurvivesARestartAndSignOutEmptiesIt) {
    const tk::DateTime old = now.add(std::chrono::hours(-72));
    const tk::DateTime recent = now.add(std::chrono::hours(-1));
    // The four entries differ in age and status: r1 and f1 are both 72 hours old, but only the
    // failed one is dropped on restore, as r1 may still be running on the server. The seen and
    // done d1 is recent and is still listed at first.
    Json kept = Json::array();
    kept.push_back({{"job", "r1"}, {"prompt", "old running"}, {"at", old.toIso8601String()}, {"status", "running"}});
    kept.push_back({{"job", "f1"}, {"at", old.toIso8601String()}, {"status", "failed"},
                    {"err", {{"s", 0}, {"c", "timeout"}, {"m", nullptr}}}});
    kept.push_back({{"job", "d1"}, {"at", recent.toIso8601String()}, {"status", "done"}, {"seen", true}});
    kept.push_back({{"job", "i1"}, {"at", recent.toIso8601String()}, {"status", "importing"}, {"project", "srv-i"}});
    rig.prefs->setString(kGenJobsKey, kept.dump());
    script("r1", {status("running")});
    script("i1", {status("running")});
    make();
    std::vector<std::string> jobs;
    for (const Generation& g : c->list()) jobs.push_back(g.job);
    EXPECT_EQ(jobs, (std::vector<std::string>{"r1", "d1", "i1"}));
    // The import of i1 was cut off, so the job comes back as running and the next poll can find
    // the result again. No reply has been handled yet at this point, so the status comes from the
    // restore.
    EXPECT_EQ(statusOf("i1"), GenStatus::running);
    EXPECT_TRUE(runUntil([&] { return polls("r1") >= 1 && polls("i1") >= 1; }));

    c->markSeen("r1");  // any change saves; done and seen ones are dropped then
    const Json saved = Json::parse(*rig.prefs->getString(kGenJobsKey));
    // r1 is seen as well but still running, so it stays. Of the three listed jobs only d1 is both
    // done and seen.
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0]["job"], "r1");
    EXPECT_EQ(saved[0]["seen"], true);
    EXPECT_EQ(saved[1]["job"], "i1");

    signInChanged(false);
    EXPECT_TRUE(c->list().empty());
    // Signing out writes an empty list over the kept one, so the next start does not bring the old
    // jobs back.
    EXPECT_EQ(*rig.prefs->getString(kGenJobsKey), "[]");
}

TEST_F(GenRig, AnUnreadableKeptListRestoresNothing) {
    // The first entry is fine by itself, but the second has no job id, and one bad entry discards
    // the whole list.
    rig.prefs->setString(kGenJobsKey, R"([{"job":"a1","status":"running"},{"prompt":"no job"}])");
    make();
    // `restored()` turns true after a failed restore too, so code waiting for it is not held up by
    // a bad list.
    EXPECT_TRUE(c->restored());
    EXPECT_TRUE(c->list().empty());
    EXPECT_NE(log().find("generations restore: "), std::string::npos);
}

TEST_F(GenRig, RefreshAdoptsServerJobs) {
    const auto created = [&](int hoursAgo) { return now.add(std::chrono::hours(-hoursAgo)).toIso8601String(); };
    const Json active = {{"jobs", {{{"id", "a1"}, {"prompt", "Adopted"}, {"progress", 0.4}, {"message", "music"}}}}};
    // Only d9 qualifies for recovery. The project of d8 is already on the device, d7 was made 60
    // hours ago, and f6 failed even though it names a project.
    const Json recentJobs = {{"jobs",
                              {{{"id", "d9"}, {"status", "done"}, {"result", {{"project_id", "srv9"}}}, {"created_at", created(1)}},
                               {{"id", "d8"}, {"status", "done"}, {"project_id", "here"}, {"created_at", created(1)}},
                               {{"id", "d7"}, {"status", "done"}, {"project_id", "srv7"}, {"created_at", created(60)}},
                               {{"id", "f6"}, {"status", "failed"}, {"project_id", "srv6"}, {"created_at", created(1)}}}}};
    // Both lists come from the same path, and the query value "active" picks the one to send. The
    // lambda copies them, so the handler does not depend on this function's locals.
    rig.server.route("GET", "/v2/ai/jobs", [=](const FakeHttpServer::Request& r) {
        return Response::json(r.queryValue("active") == "1" ? active : recentJobs);
    });
    script("a1", {status("running")});
    localIds = {"here"};
    // The controller is built signed out, so the refresh is started by the sign-in below and not
    // by construction. The flag has to be true before the callback runs, as the controller may ask
    // for it.
    signedIn = false;
    make();
    signedIn = true;
    signInChanged(true);
    // `byJob` is checked first because d9 is missing from the list until the refresh has answered,
    // and `statusOf` would throw.
    ASSERT_TRUE(runUntil([&] { return c->byJob("d9") && statusOf("d9") == GenStatus::done; }));
    std::vector<std::string> jobs;
    for (const Generation& g : c->list()) jobs.push_back(g.job);
    EXPECT_EQ(jobs, (std::vector<std::string>{"d9", "a1"}));
    EXPECT_EQ(c->byJob("a1")->step, "music");
    EXPECT_TRUE(c->byJob("a1")->body.empty());
    EXPECT_NE(log().find("generate: recovering finished job d9 \u2192 srv9"), std::string::npos);
    EXPECT_TRUE(runUntil([&] { return polls("a1") >= 1; }));

    // An adopted job has no body to start again.
    script("a1", {Response::json({}, 404)});
    ASSERT_TRUE(runUntil([&] { return statusOf("a1") == GenStatus::failed; }));
    runTask(c->retry("a1"));
    EXPECT_EQ(statusOf("a1"), GenStatus::failed);
    // The retry returns without sending anything: with an empty body there is no request to
    // repeat, and the job stays failed.
    EXPECT_EQ(rig.server.requestsTo("POST", "/v2/ai/generate").size(), 0u);
}

TEST_F(GenRig, AStartWithoutAJobIdAddsNothing) {
    make();
    // The reply names the job "id" instead of "job_id", and both are accepted. The second reply
    // has neither, so `start` throws and the list keeps its one job.
    rig.server.route("POST", "/v2/ai/generate", Response::json({{"id", "j7"}}));
    EXPECT_EQ(runTask(c->start({{"prompt", "x"}})).job, "j7");
    rig.server.route("POST", "/v2/ai/generate", Response::json({{"queued", true}}));
    EXPECT_ANY_THROW(runTask(c->start({{"prompt", "y"}})));
    EXPECT_EQ(c->list().size(), 1u);
}

// With default `WebServices` the client has no service to talk to. The kept job is still listed,
// but it is not polled, and the rig's server is there to show that no request was made.
TEST(GenerationsUnconfigured, NothingStartsPollsOrIsAdopted) {
    ApiRig rig;
    TessaroApi::Options o;
    o.services = WebServices{};
    o.box = &rig.box;
    tk::FakeScheduler clock;
    rig.prefs->setString(kGenJobsKey, R"([{"job":"r1","status":"running","at":"2026-12-16T11:00:00.000"}])");
    GenerationsDeps d;
    d.v2 = std::make_shared<TessaroV2>(std::make_shared<TessaroApi>(o), "fr", TessaroV2::HeaderSource{}, &clock);
    d.prefs = rig.prefs;
    d.events = std::make_shared<GenEventController>();
    d.signedIn = [] { return false; };
    d.localProjectIds = []() -> QCoro::Task<std::vector<std::string>> { co_return std::vector<std::string>{}; };
    d.scheduler = &clock;
    GenerationsController c(std::move(d));
    clock.flushMicrotasks();
    EXPECT_EQ(c.list().size(), 1u);
    EXPECT_FALSE(c.polling("r1"));
    // A plain try block is used so that the error's code can be checked; getting past `start`
    // without an exception is itself a failure.
    try {
        runTask(c.start({{"prompt", "x"}}));
        ADD_FAILURE() << "started";
    } catch (const ApiError& e) {
        EXPECT_EQ(e.code(), "not_configured");
    }
    runTask(c.refreshFromServer());
    EXPECT_EQ(c.list().size(), 1u);
    EXPECT_EQ(rig.server.requestCount(), 0u);
}

}  // namespace
