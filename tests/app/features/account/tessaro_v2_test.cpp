// The "/v2" client against a fake service on 127.0.0.1.
#include "features/account/data/tessaro_v2.h"
#include "features/ai/domain/ai_errors.h"
#include "l10n/l10n.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTimer>

#include "account_test_util.h"
#include "toolkit/async/fake_scheduler.h"

using namespace tessaro;
using tessaro::test::ApiRig;
using tessaro::test::FakeHttpServer;
using tessaro::test::runTask;

namespace {

// Returns the ApiError a task ended with. If the task succeeds, the failure is recorded and a
// placeholder with status -1 comes back, so the test goes on and its later checks fail too. Other
// exception types pass through.
ApiError apiFailure(QCoro::Task<Json> task) {
    try {
        runTask(std::move(task));
    } catch (const ApiError& e) {
        return e;
    }
    ADD_FAILURE() << "no ApiError";
    return ApiError(-1, "none");
}

// Gives each test a signed-in client. Members are built in order, so rig and header must stay
// above v2, which uses them. The key source reads header at each call, so a test can set or change
// the key after construction.
struct V2Fixture : ::testing::Test {
    ApiRig rig;
    std::optional<std::string> header;
    std::shared_ptr<TessaroV2> v2 = std::make_shared<TessaroV2>(rig.api, "fr", [this]() -> QCoro::Task<std::optional<std::string>> {
        co_return header;
    });
    V2Fixture() { rig.signIn("acc-1", "ref-1"); }
};

TEST_F(V2Fixture, CommandBodyAndOwnKeyHeader) {
    rig.server.route("POST", "/v2/ai/command", FakeHttpServer::Response::json({{"ops", Json::array()}}));
    // Missing attachments and an empty layer id both leave their key out of the body, rather than
    // sending null or an empty list.
    runTask(v2->command("p1", "Make it pop", 1234, std::nullopt, std::string()));
    auto r = rig.server.lastRequest();
    EXPECT_EQ(r.body, R"({"project_id":"p1","text":"Make it pop","at_ms":1234})");
    EXPECT_FALSE(r.hasHeader("X-Tessaro-Llm-Key"));
    EXPECT_EQ(r.header("Accept-Language"), "fr");

    header = "openai sk-abc";
    v2->setLang("it");
    runTask(v2->command("p1", "t", 5, Json{"m1", "m2"}, std::string("lyr_1")));
    r = rig.server.lastRequest();
    // Parsed into the sorted JSON type, so this compares content only; the find comparison after
    // it checks the order in the text.
    EXPECT_EQ(r.json(), nlohmann::json::parse(
                            R"({"project_id":"p1","text":"t","at_ms":5,"selection":["lyr_1"],"attachments":["m1","m2"]})"));
    EXPECT_LT(r.body.find("selection"), r.body.find("attachments"));
    EXPECT_EQ(r.header("X-Tessaro-Llm-Key"), "openai sk-abc");
    EXPECT_EQ(r.header("Accept-Language"), "it");

    // No other operation carries the key, and a failure that echoes it does not repeat it.
    rig.server.route("POST", "/v2/ai/translate", FakeHttpServer::Response::json({}));
    runTask(v2->translate("p1", "en"));
    EXPECT_FALSE(rig.server.lastRequest().hasHeader("X-Tessaro-Llm-Key"));
    // The reply echoes the key without its "openai" prefix, so the secret part has to be
    // recognised by itself, not just the whole header value.
    rig.server.route("POST", "/v2/ai/command",
                     FakeHttpServer::Response::json({{"error", "bad_key"}, {"message", "key sk-abc refused"},
                                                     {"detail", "sk-abc"}}, 403));
    const ApiError e = apiFailure(v2->command("p1", "t", 0));
    const std::string details = v2ErrorDetails(std::make_exception_ptr(e)).value_or("");
    EXPECT_EQ(details.find("sk-abc"), std::string::npos) << details;
    EXPECT_EQ(std::string(e.what()).find("sk-abc"), std::string::npos);
    rig.server.route("POST", "/v2/app/errors", FakeHttpServer::Response::json({}));
    // The key sits in the message, in the context and in the trace text, and must be gone from all
    // of them before the report is sent.
    runTask(v2->reportError("failed with sk-abc", {{"k", "sk-abc"}}, "at sk-abc", "assistant"));
    EXPECT_EQ(rig.server.lastRequest().body.find("sk-abc"), std::string::npos);
}

TEST_F(V2Fixture, ListsRepliesAndFailures) {
    rig.server.route("GET", "/v2/ai/jobs", FakeHttpServer::Response::json({{"jobs", {{{"id", "j1"}}}}}));
    EXPECT_EQ(runTask(v2->jobs()), Json::parse(R"([{"id":"j1"}])"));
    EXPECT_EQ(rig.server.lastRequest().target, "/v2/ai/jobs?kind=generate&limit=10");
    runTask(v2->jobs(true));
    EXPECT_EQ(rig.server.lastRequest().target, "/v2/ai/jobs?kind=generate&active=1&limit=10");
    // A 404 on the list means there are no jobs, so it becomes an empty array and not an error.
    rig.server.route("GET", "/v2/ai/jobs", FakeHttpServer::Response::json({{"error", "not_found"}}, 404));
    EXPECT_EQ(runTask(v2->jobs()), Json::array());
    // An entry that is no object makes the whole reply invalid; it is not skipped.
    rig.server.route("GET", "/v2/ai/jobs", FakeHttpServer::Response::json({{"jobs", {1}}}));
    EXPECT_THROW(runTask(v2->jobs()), FormatError);

    rig.server.route("GET", "/v2/voices", FakeHttpServer::Response::json({{"other", 1}}));
    EXPECT_EQ(runTask(v2->voices("en")), Json::array());
    // An array, a string and an empty body are all valid replies of the wrong shape. The profile
    // becomes an empty object, so callers can look up fields without checking the type first.
    for (const char* body : {"[1,2]", "\"text\"", ""}) {
        rig.server.route("GET", "/v2/me/profile", FakeHttpServer::Response::text(body, 200, "application/json"));
        EXPECT_EQ(runTask(v2->profile()), Json::object()) << body;
    }

    rig.server.route("GET", "/v2/styles", FakeHttpServer::Response::json({{"styles", Json::array()}}));
    runTask(v2->styles());
    // The fixture is signed in, so the missing header shows that styles leaves the token out by
    // choice.
    EXPECT_FALSE(rig.server.lastRequest().hasHeader("Authorization"));

    // Ids from outside stay one path segment.
    rig.server.route("GET", "/v2/ai/jobs/*", FakeHttpServer::Response::json({{"status", "running"}}));
    // The slash and the question mark are escaped, so the id can neither climb out of
    // "/v2/ai/jobs/" nor start a query.
    runTask(v2->job("../x?y"));
    EXPECT_EQ(rig.server.lastRequest().target, "/v2/ai/jobs/..%2Fx%3Fy");
    const std::size_t sentBefore = rig.server.requestCount();
    // Escaping cannot help with these: dots are left as they are, so "." and ".." would still act
    // as path steps, and an empty id would address the list itself. They are refused before a
    // request goes out, as the unchanged count shows.
    for (const char* id : {"..", ".", ""}) EXPECT_THROW(runTask(v2->job(id)), FormatError) << id;
    EXPECT_EQ(rig.server.requestCount(), sentBefore);
    rig.server.route("DELETE", "/v2/me/sessions/*", FakeHttpServer::Response::json({}));
    runTask(v2->revokeSession("a/b"));
    EXPECT_EQ(rig.server.lastRequest().target, "/v2/me/sessions/a%2Fb");

    rig.server.route("POST", "/v2/app/errors", FakeHttpServer::Response::json({}));
    // 2500 characters go in and 2000 arrive: a long message is cut, not refused.
    runTask(v2->reportError(std::string(2500, 'e'), {{"a", 1}}, "s", "export"));
    const Json sent = rig.server.lastRequest().json();
    EXPECT_EQ(sent["error"].get<std::string>().size(), 2000u);
    // rfind with position 0 matches only at the start, so this checks that "where" comes first and
    // "error" second.
    EXPECT_EQ(rig.server.lastRequest().body.rfind(R"({"where":"export","error":)", 0), 0u);

    // The extras are laid over the named values. "lang" turns from "fr" to "en" but keeps its
    // place, "tone" is added at the end, and the null "music" is left out, as is the nullopt
    // argument.
    const Json body = TessaroV2::generateBody(30, "9:16", "fr", "A cat", "creator-pop", "motion", std::nullopt,
                                              {{"lang", "en"}, {"tone", "fun"}, {"music", nullptr}});
    EXPECT_EQ(body.dump(),
              R"({"prompt":"A cat","style":"creator-pop","lang":"en","format":"9:16","duration_s":30,"kind":"motion","tone":"fun"})");
}

TEST_F(V2Fixture, NoConnectionIsOfflineAndErrorsPassThrough) {
    rig.server.route("POST", "/v2/ai/translate",
                     FakeHttpServer::Response::json({{"error", "quota"}, {"message", "Out of credits"}}, 402));
    const ApiError quota = apiFailure(v2->translate("p", "en"));
    EXPECT_EQ(quota.status(), 402);
    EXPECT_EQ(quota.code(), "quota");

    std::string closed;
    {
        // Port 0 lets the system choose a free port. The probe closes at the end of the block, so
        // the address then belongs to nobody and a connection is refused.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closed = "http://127.0.0.1:" + std::to_string(probe.serverPort());
    }
    TessaroApi::Options o;
    o.services = WebServices{closed, closed};
    o.box = &rig.box;
    auto offline = std::make_shared<TessaroV2>(std::make_shared<TessaroApi>(o));
    const ApiError e = apiFailure(offline->styles());
    // TessaroApi reports a refused connection as a TransportError. This client turns it into an
    // ApiError with status 0, so its callers have one type to handle.
    EXPECT_EQ(e.status(), 0);
    EXPECT_EQ(e.code(), "offline");
}

TEST_F(V2Fixture, WaitJobPollsOnTheSchedulerUntilTheDeadline) {
    // Virtual time for the pauses between polls, while the HTTP exchange still runs in real time.
    tk::FakeScheduler clock;
    auto polled = std::make_shared<TessaroV2>(rig.api, "fr", TessaroV2::HeaderSource{}, &clock);
    rig.server.route("GET", "/v2/ai/jobs/j1", FakeHttpServer::Response::json({{"status", "running"}}));
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        // Moves the clock only while the wait is pausing. With a request on its way no timer is
        // pending, so virtual time stands still and the poll times do not depend on how fast the
        // server answers.
        if (clock.pendingTimers() > 0) clock.advanceToNextTimer();
    });
    tick.start(1);
    int updates = 0;
    const ApiError e = apiFailure(polled->waitJob("j1", [&](const Json&) { ++updates; }, std::chrono::seconds(10)));
    EXPECT_EQ(e.status(), 0);
    EXPECT_EQ(e.code(), "timeout");
    // Replies at 0, 2, …, 10 s are inside the deadline; the one at 12 s is past it.
    EXPECT_EQ(rig.server.requestsTo("GET", "/v2/ai/jobs/j1").size(), 7u);
    // The last reply, past the deadline, is still passed to the callback before the wait gives up.
    EXPECT_EQ(updates, 7);
    EXPECT_EQ(clock.now(), tk::Millis(12000));

    // A failed job has finished, so its record is returned like any other result. The caller must
    // look at "status", as no exception is thrown.
    rig.server.route("GET", "/v2/ai/jobs/j2", FakeHttpServer::Response::json({{"status", "failed"}, {"error", "x"}}));
    EXPECT_EQ(runTask(polled->waitJob("j2"))["status"], "failed");
}

// An action following a job holds the client, so the client cannot go while it waits; its
// provider going must still end the wait instead of leaving it to poll for nobody.
TEST_F(V2Fixture, AWaitEndsWhenItsProviderGoesThoughAnActionHoldsTheClient) {
    tk::FakeScheduler clock;
    // Must come before the container, so that the client its provider builds uses this clock.
    tk::SchedulerOverride use(clock);
    rig.server.route("GET", "/v2/ai/jobs/j1", FakeHttpServer::Response::json({{"status", "running"}}));
    auto container = std::make_unique<tk::ProviderContainer>(
        std::vector<tk::ProviderOverride>{tessaroApiProvider.overrideWithValue(rig.api)});
    // Takes the client by value, which keeps a reference in the coroutine frame. Resetting the
    // container then drops only the provider's share, and the client itself lives on.
    const auto follow = [](std::shared_ptr<TessaroV2> client) -> QCoro::Task<Json> {
        QCoro::Task<Json> waiting = client->waitJob("j1");
        co_return co_await std::move(waiting);
    };
    QCoro::Task<Json> following = follow(container->read(tessaroV2Provider));
    // A pending timer means the first reply has arrived and the wait is between two polls.
    ASSERT_TRUE(tessaro::test::spinFor([&] { return clock.pendingTimers() == 1; }));
    container.reset();
    EXPECT_EQ(clock.pendingTimers(), 0) << "the wait ended with its provider, not on a timer";
    // Checked without running the event loop or moving the clock, so the wait must have ended
    // inside the reset.
    ASSERT_TRUE(following.isReady());
    EXPECT_EQ(apiFailure(std::move(following)).code(), "stopped");
    clock.advance(tk::Millis(60000));
    // The single request is the one from before the reset; a minute of virtual time brings no
    // further poll.
    EXPECT_EQ(rig.server.requestsTo("GET", "/v2/ai/jobs/j1").size(), 1u);
}

TEST(TessaroV2Unconfigured, EveryOperationFailsAtOnce) {
    FakeHttpServer server;
    ApiRig rig;  // only for its keychain
    TessaroApi::Options o;
    o.services = WebServices{};
    o.box = &rig.box;
    // Shows whether the key source was called. Without services it must not be, because reading a
    // key that cannot be sent has no use.
    bool asked = false;
    TessaroV2 v2(std::make_shared<TessaroApi>(o), "fr", [&]() -> QCoro::Task<std::optional<std::string>> {
        asked = true;
        co_return std::string("openai k");
    });
    // Stored as functions, because a QCoro task starts as soon as it is created; this way each
    // operation runs on its turn in the loop. A new operation on the client belongs in this list.
    std::vector<std::function<QCoro::Task<Json>()>> ops = {
        [&] { return v2.command("p", "t", 0); },
        [&] { return v2.generateRaw(Json::object()); },
        [&] { return v2.jobs(); },
        [&] { return v2.job("j"); },
        [&] { return v2.waitJob("j"); },
        [&] { return v2.voices("fr"); },
        [&] { return v2.voiceover("p", "v", "fr"); },
        [&] { return v2.translate("p", "en"); },
        [&] { return v2.autoZooms("p", "medium", 0.5); },
        [&] { return v2.illustrations("p", "few"); },
        [&] { return v2.detectLanguage("p"); },
        [&] { return v2.cleanAudio("p", "m", true, false, 0.5, -14); },
        [&] { return v2.replaceElement("p", "l", std::nullopt, "s"); },
        [&] { return v2.styles(); },
        [&] { return v2.setStyle("p", "s"); },
        [&] { return v2.reportError("e", Json::object(), "", "w"); },
        [&] { return v2.publish("r", "tiktok", "c"); },
        [&] { return v2.metaConnect(); },
        [&] { return v2.socialAccounts(); },
        [&] { return v2.shareLink("p", "r"); },
        [&] { return v2.profile(); },
        [&] { return v2.updateProfile("n", std::nullopt); },
        [&] { return v2.changePassword(std::nullopt, "pw"); },
        [&] { return v2.requestEmailChange("a@b.c", std::nullopt); },
        [&] { return v2.sessions(); },
        [&] { return v2.revokeSession("s"); },
        [&] { return v2.agent(); },
        [&] { return v2.setAgent(Json::object()); },
    };
    for (std::size_t i = 0; i < ops.size(); ++i) {
        const ApiError e = apiFailure(ops[i]());
        EXPECT_EQ(e.status(), 501) << i;
        EXPECT_EQ(e.code(), "not_configured") << i;
        // Users get the same "not available" text for each operation. The index printed on failure
        // is the position in the list above.
        EXPECT_EQ(v2ErrorText(L10n::of(), std::make_exception_ptr(e)), L10n::of().errNotAvailable()) << i;
    }
    EXPECT_FALSE(asked);
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(rig.server.requestCount(), 0u);
}

}  // namespace
