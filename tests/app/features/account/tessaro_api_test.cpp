/*
 * Exercises TessaroApi over HTTP against a fake local server, checking both what the caller gets
 * back and what the server recorded. A test builds an ApiRig, seeds a session with signIn where it
 * needs one, scripts replies with route or enqueue, and runs the client's coroutines to their end
 * from plain test code. The session is shared state: a refresh through "/token" rewrites the
 * tokens in the client and in the keychain, so counting "/token" requests shows whether one took
 * place. Expected failures go through failureOf, which turns the thrown exception into a value to
 * inspect.
 */
#include "features/account/data/tessaro_api.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "account_test_util.h"

using namespace tessaro;
using namespace tessaro::test;
using Response = FakeHttpServer::Response;

namespace {

// Runs the task and hands back the exception it ended with, so a test can check its fields. E is
// named by the caller and T is deduced. Only E and types derived from it are caught; another
// exception passes through and fails the test by itself.
template <typename E, typename T>
E failureOf(QCoro::Task<T> task) {
    try {
        runTask(std::move(task));
    } catch (const E& e) {
        return e;
    }
    // ADD_FAILURE records the failure but does not leave the function. The throw is needed because
    // there is no E to return, and E need not be default constructible.
    ADD_FAILURE() << "the call did not fail as expected";
    throw std::runtime_error("the call did not fail as expected");
}

TEST(TessaroApiClient, HeadersAndBodiesFollowTheirPrecedence) {
    ApiRig rig;
    rig.signIn("acc-1", "ref-1");
    rig.server.route("*", "/v2/echo", Response::json({{"ok", true}}));

    TessaroApi::RequestOptions o;
    // "b" is given before "a" on purpose: the body must keep insertion order, and a client that
    // sorted its keys would send "a" first.
    o.json = Json{{"b", 1}, {"a", "é"}};
    o.query = TextPairs{{"q", "a b&c"}, {"z", "1"}};
    o.lang = "nl";
    // Each entry meets a rival: "accept" differs in case from the client's own header,
    // "Accept-Language" competes with lang "nl", and "authorization" with the session's token.
    // Names must match without regard to case, or both versions would be sent.
    o.headers = {{"accept", "text/plain"}, {"Accept-Language", "es"}, {"authorization", "Bearer forged"}};
    // The path brings its own query here. Once o.query is set it replaces that query instead of
    // being joined to it, so "dropped=1" never reaches the server.
    const Json reply = runTask(rig.api->request("POST", "/v2/echo?dropped=1", o));
    EXPECT_EQ(reply, Json({{"ok", true}}));

    const auto r = rig.server.lastRequest();
    EXPECT_EQ(r.target, "/v2/echo?q=a+b%26c&z=1");
    EXPECT_EQ(r.header("X-Tessaro-Client"), "app");
    EXPECT_EQ(r.header("Accept"), "text/plain");          // a given header replaces the client's
    EXPECT_EQ(r.header("Accept-Language"), "es");         // the later entry wins
    EXPECT_EQ(r.header("authorization"), "Bearer acc-1");  // the token always comes last
    EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(r.body, R"({"b":1,"a":"é"})");

    // Unauthenticated form requests: no token, no charset, map order, blanks as "+".
    rig.server.route("POST", "/token", Response::json({{"access_token", "acc-2"}, {"refresh_token", "ref-2"}}));
    // Only the expiry is spoilt; the access and refresh tokens stored by signIn stay. The session
    // therefore still loads, but "acc-1" may no longer be used and "ref-1" has to be exchanged.
    rig.keychain->items["tessaro.exp"] = "garbage";
    runTask(rig.api->restore());  // unreadable expiry: already expired
    runTask(rig.api->request("GET", "/v2/echo"));
    const auto token = rig.server.requestsTo("POST", "/token");
    // An ASSERT, since token[0] is read below and must exist.
    ASSERT_EQ(token.size(), 1u);
    // The fields stand in the order they were given, which is not alphabetical.
    EXPECT_EQ(token[0].body, "grant_type=refresh_token&client_id=tessaro-app&refresh_token=ref-1");
    EXPECT_EQ(token[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_FALSE(token[0].hasHeader("authorization"));
    EXPECT_EQ(rig.server.lastRequest().header("authorization"), "Bearer acc-2");
    EXPECT_EQ(rig.keychain->items["tessaro.refresh"], "ref-2");
    // A literal "+" has to become %2B because a bare one means a blank. "é" is two bytes in UTF-8
    // and so gives two escapes, while "~" is left as it is.
    EXPECT_EQ(TessaroApi::formEncode("a b+c/é~"), "a+b%2Bc%2F%C3%A9~");
}

TEST(TessaroApiClient, TokensExpiringWithinAMinuteAreRefreshedFirst) {
    ApiRig rig;
    // The third argument sets the expiry 30 seconds ahead. The token is still valid, but it falls
    // inside the one-minute margin and must be exchanged before "/v1/me" is sent.
    rig.signIn("old", "ref", 30);
    rig.serveRefresh("new");
    rig.server.route("GET", "/v1/me", Response::json({{"user", {{"id", "u1"}, {"email", "a@b.c"}}}}));
    const TessaroUser u = runTask(rig.api->me());
    EXPECT_EQ(u.id, "u1");
    ASSERT_EQ(rig.server.requestsTo("POST", "/token").size(), 1u);
    EXPECT_EQ(rig.server.lastRequest().header("authorization"), "Bearer new");
    // No "refresh_token" in the reply keeps the old one; no "expires_in" gives an hour.
    EXPECT_EQ(rig.api->tokens()->refresh, "ref");
    // The new token must reach the keychain as well as memory, or a later restore would bring back
    // the old one.
    EXPECT_EQ(rig.keychain->items["tessaro.access"], "new");
}

TEST(TessaroApiClient, ConcurrentRequestsShareOneRefresh) {
    ApiRig rig;
    rig.signIn("old", "ref", -10);
    Response slow = Response::json({{"access_token", "new"}, {"expires_in", 3600}});
    // Holds the refresh open for 150 ms, so the second and third requests find it still running
    // and have to join it. A client without sharing would send three refreshes.
    slow.delay = std::chrono::milliseconds(150);
    rig.server.route("POST", "/token", slow);
    rig.server.route("GET", "/v2/x", Response::json({{"ok", 1}}));

    // The client comes in as a parameter because parameters are copied into the coroutine frame,
    // while captures would live in the lambda object. QCoro tasks start when called, so all three
    // requests are under way before the first co_await.
    auto all = [](std::shared_ptr<TessaroApi> api) -> QCoro::Task<> {
        QCoro::Task<Json> a = api->request("GET", "/v2/x");
        QCoro::Task<Json> b = api->request("GET", "/v2/x");
        QCoro::Task<Json> c = api->request("GET", "/v2/x");
        co_await std::move(a);
        co_await std::move(b);
        co_await std::move(c);
    };
    drive(all(rig.api));
    EXPECT_EQ(rig.server.requestsTo("POST", "/token").size(), 1u);
    const auto calls = rig.server.requestsTo("GET", "/v2/x");
    ASSERT_EQ(calls.size(), 3u);
    // Joining the refresh is not enough: the waiting requests must also pick up its result instead
    // of the token they started with.
    for (const auto& r : calls) EXPECT_EQ(r.header("authorization"), "Bearer new");
}

TEST(TessaroApiClient, A401IsRetriedOnceAfterOneRefresh) {
    ApiRig rig;
    rig.signIn("stale", "ref");
    rig.serveRefresh("fresh");
    // The queued replies are meant for "/v2/a", which has no route. The refresh between the two
    // attempts is answered by its own route, so it does not use up the second queued reply.
    rig.server.enqueue(Response::json({{"error", "token_revoked"}}, 401));
    rig.server.enqueue(Response::json({{"ok", true}}));
    EXPECT_EQ(runTask(rig.api->request("GET", "/v2/a")), Json({{"ok", true}}));
    EXPECT_EQ(rig.server.requestsTo("POST", "/token").size(), 1u);
    EXPECT_EQ(rig.server.lastRequest().header("authorization"), "Bearer fresh");

    // Sets the counts back to zero, so the figures below cover the second round alone.
    rig.server.clearRequests();
    rig.server.enqueue(Response::json({{"error", "nope"}, {"message", "gone"}}, 401));
    rig.server.enqueue(Response::json({{"error", "still_nope"}}, 401));
    const ApiError e = failureOf<ApiError>(rig.api->request("GET", "/v2/a"));
    // The sequence is GET, refresh, GET, and the second 401 is final. The error describes the last
    // reply, hence "still_nope" and not "nope", and the counts are one refresh and two GETs. A
    // client that retried on every 401 could loop here.
    EXPECT_EQ(e.status(), 401);
    EXPECT_EQ(e.code(), "still_nope");
    EXPECT_EQ(rig.server.requestsTo("POST", "/token").size(), 1u);
    EXPECT_EQ(rig.server.requestsTo("GET", "/v2/a").size(), 2u);

    // A wrong password is no reason to refresh.
    rig.server.clearRequests();
    // The rig still holds a refresh token, so a refresh would be possible; login must pass the 401
    // on regardless.
    rig.server.route("POST", "/auth/password", Response::json({{"error", "invalid_credentials"}}, 401));
    EXPECT_EQ(failureOf<ApiError>(rig.api->login("a@b.c", "pw")).code(), "invalid_credentials");
    EXPECT_TRUE(rig.server.requestsTo("POST", "/token").empty());
}

TEST(TessaroApiClient, ARefusedRefreshEndsTheSessionOthersKeepIt) {
    struct Case {
        int status;
        bool cleared;
    };
    // 400 and 401 mean the refresh token itself was refused, so the session is dropped. A 503 says
    // nothing about the token, so the session stays for a later attempt.
    for (const Case c : {Case{400, true}, Case{401, true}, Case{503, false}}) {
        SCOPED_TRACE(c.status);
        // A fresh rig for each case, because a cleared session would otherwise carry over into the
        // next one.
        ApiRig rig;
        rig.signIn("old", "ref", -5);
        int clearedCalls = 0;
        auto sub = rig.api->onSessionCleared([&] { ++clearedCalls; });
        rig.server.route("POST", "/token", Response::json({{"error", "invalid_grant"}}, c.status));
        const ApiError e = failureOf<ApiError>(rig.api->request("GET", "/v2/a"));
        // The caller sees the same 401 "signed_out" in all three cases, even when "/token"
        // answered 503. Whether the session survived has to be read from hasTokens or from the
        // callback.
        EXPECT_EQ(e.status(), 401);
        EXPECT_EQ(e.code(), "signed_out");
        // Without a usable token the original request is not sent at all.
        EXPECT_TRUE(rig.server.requestsTo("GET", "/v2/a").empty());
        EXPECT_EQ(rig.keychain->items.empty(), c.cleared);
        EXPECT_EQ(rig.api->hasTokens(), !c.cleared);
        EXPECT_EQ(clearedCalls, c.cleared ? 1 : 0);
        // All four stored entries must survive, not just the refresh token.
        if (!c.cleared) { EXPECT_EQ(rig.keychain->items.size(), 4u); }
    }
}

TEST(TessaroApiClient, RepliesDecodeAndErrorsCarryTheirCodes) {
    ApiRig rig;
    struct Case {
        Response reply;
        Json decoded;            // for statuses below 400
        std::string code;        // for error statuses
        bool body;               // the error keeps a body map
    };
    // A good reply decodes to null when empty, to a string when it is not JSON, and otherwise to
    // its JSON. An error takes its code from "error" and falls back to "http_" plus the status:
    // the 429 carries only "message", so its code is "http_429", yet its object is still kept as
    // the body.
    const std::vector<Case> cases = {
        {Response::text("", 204), Json(), "", false},
        {Response::text("hello", 200), Json("hello"), "", false},
        {Response::json({1, 2}), Json({1, 2}), "", false},
        {Response::text("", 500), {}, "http_500", false},
        {Response::text("<html>", 502), {}, "http_502", false},
        {Response::json({{"message", "slow down"}}, 429), {}, "http_429", true},
        {Response::json({{"error", "busy"}, {"message", "later"}}, 503), {}, "busy", true},
    };
    for (const Case& c : cases) {
        rig.server.enqueue(c.reply);
        if (c.reply.status < 400) {
            // No session exists in this rig, so auth is switched off; otherwise the missing token
            // would decide the outcome before the reply could.
            EXPECT_EQ(runTask(rig.api->request("GET", "/v2/d", {.auth = false})), c.decoded);
        } else {
            const ApiError e = failureOf<ApiError>(rig.api->request("GET", "/v2/d", {.auth = false}));
            EXPECT_EQ(e.status(), c.reply.status);
            EXPECT_EQ(e.code(), c.code);
            EXPECT_EQ(e.body().has_value(), c.body);
        }
    }
    // "error" is present but is a number. That counts as a broken reply with its own exception
    // type, not as a missing code that falls back to "http_400".
    rig.server.enqueue(Response::json({{"error", 5}}, 400));
    failureOf<MalformedReply>(rig.api->request("GET", "/v2/d", {.auth = false}));
    EXPECT_STREQ(ApiError(400, "x", "why").what(), "ApiError(400, x: why)");
}

TEST(TessaroApiClient, UnconfiguredServicesFailAtOnceWithoutSending) {
    ApiRig rig;
    // Built without service addresses, so each call has to fail before it reaches the network.
    TessaroApi bare({.services = WebServices{}, .box = &rig.box});
    const ApiError e = failureOf<ApiError>(bare.request("GET", "/v2/x", {.auth = false}));
    EXPECT_EQ(e.status(), 501);
    EXPECT_EQ(e.code(), "not_configured");
    EXPECT_EQ(failureOf<ApiError>(bare.login("a@b.c", "pw")).code(), "not_configured");
    EXPECT_EQ(rig.server.requestCount(), 0u);

    // The accepted form loses its trailing slash, so paths starting with "/" can be appended.
    // Plain http passes only for the loopback hosts here, and a user name in the address or
    // another scheme gives nullopt.
    EXPECT_EQ(WebServices::acceptBase("https://api.example.com/"), "https://api.example.com");
    EXPECT_EQ(WebServices::acceptBase("http://127.0.0.1:8080"), "http://127.0.0.1:8080");
    EXPECT_EQ(WebServices::acceptBase("http://localhost/base"), "http://localhost/base");
    EXPECT_EQ(WebServices::acceptBase("http://api.example.com"), std::nullopt);
    EXPECT_EQ(WebServices::acceptBase("https://user:pw@api.example.com"), std::nullopt);
    EXPECT_EQ(WebServices::acceptBase("ftp://api.example.com"), std::nullopt);
}

TEST(TessaroApiClient, TransportFailuresAreTheirOwnKind) {
    TessaroApi::Options quick;
    // The 300 ms is the limit for the response head, kept short so that the hanging request fails
    // quickly.
    quick.timeouts = HttpTimeouts{std::chrono::milliseconds(2000), std::chrono::milliseconds(300), {}};
    ApiRig rig(quick);
    Response hang;
    hang.neverAnswer = true;
    rig.server.route("GET", "/v2/hang", hang);
    const TransportError t = failureOf<TransportError>(rig.api->request("GET", "/v2/hang", {.auth = false}));
    EXPECT_EQ(t.kind(), TransportError::Kind::timeout);

    // Only the head is timed: a body that trickles in slower than the head limit still arrives.
    Response trickle;
    trickle.chunks = {"[1,", "2,", "3]"};
    // Three chunks have two gaps of 200 ms, so the body ends after 400 ms at the earliest, past
    // the 300 ms limit.
    trickle.chunkDelay = std::chrono::milliseconds(200);
    rig.server.route("GET", "/v2/slow", trickle);
    EXPECT_EQ(runTask(rig.api->request("GET", "/v2/slow", {.auth = false})), Json({1, 2, 3}));

    // Nothing is expected to listen on port 1, so the connection is refused at once. That must be
    // reported as connect, apart from the timeout above.
    TessaroApi nowhere({.services = WebServices{"http://127.0.0.1:1", "http://127.0.0.1:1"}, .box = &rig.box});
    EXPECT_EQ(failureOf<TransportError>(nowhere.request("GET", "/v2/x", {.auth = false})).kind(),
              TransportError::Kind::connect);
}

TEST(TessaroApiClient, ConditionalGetPassesNotModifiedThrough) {
    ApiRig rig;
    Response notModified = Response::text("", 304);
    notModified.headers = {{"ETag", "\"v7\""}};
    rig.server.route("GET", "/v2/catalog", notModified);
    // The tag is sent exactly as given, quotes included, since the quotes are part of an ETag.
    const auto c = runTask(rig.api->getConditional("\"v6\"", {{"lang", "fr"}}));
    // A 304 comes back as a result and is not thrown. The body is null, so the caller has to go on
    // using the copy it holds, and the tag is the one from this reply.
    EXPECT_EQ(c.status, 304);
    EXPECT_TRUE(c.body.is_null());
    EXPECT_EQ(c.etag, "\"v7\"");
    const auto r = rig.server.lastRequest();
    EXPECT_EQ(r.header("If-None-Match"), "\"v6\"");
    EXPECT_EQ(r.target, "/v2/catalog?lang=fr");
    EXPECT_FALSE(r.hasHeader("authorization"));

    rig.server.route("GET", "/v2/catalog", Response::json({{"error", "x"}}, 500));
    const ApiError e = failureOf<ApiError>(rig.api->getConditional(std::nullopt, {}));
    // Unlike request, this call does not take the code from the body: "error" is "x", but the code
    // is built from the status and there is no message.
    EXPECT_EQ(e.code(), "http_500");
    EXPECT_FALSE(e.message().has_value());
}

TEST(TessaroApiClient, DownloadsAppearOnlyWhenComplete) {
    TessaroApi::Options quick;
    // Limits the silence between two pieces of a download, not its whole length. The stalled reply
    // below pauses for 1500 ms and so exceeds it.
    quick.downloadClocks.idle = std::chrono::milliseconds(400);
    ApiRig rig(quick);
    rig.signIn("acc", "ref");
    const QString root = rig.dir.path() + "/dl";
    // Neither "dl" nor "deep" exists yet, so the download has to create them, but only once there
    // is something to store.
    const std::string target = (root + "/deep/file.bin").toStdString();

    rig.server.route("GET", "/missing", Response::text("no", 404));
    SCOPED_TRACE("missing");
    const ApiError e = failureOf<ApiError>(rig.api->download(rig.server.url("/missing"), target));
    EXPECT_EQ(e.status(), 404);
    EXPECT_EQ(e.code(), "download_failed");
    EXPECT_FALSE(QFileInfo::exists(root));

    const std::string payload(300000, 'x');
    rig.server.route("GET", "/ok", Response::text(payload, 200, "application/octet-stream"));
    drive(rig.api->download(rig.server.url("/ok"), target));
    EXPECT_EQ(QFileInfo(QString::fromStdString(target)).size(), 300000);
    const auto r = rig.server.lastRequest();
    // Downloads take a full URL that may point to another host, so neither the token nor the
    // client header goes along, although the rig is signed in.
    EXPECT_FALSE(r.hasHeader("authorization"));
    EXPECT_FALSE(r.hasHeader("X-Tessaro-Client"));

    Response cut = Response::text(std::string(200000, 'y'), 200, "application/octet-stream");
    // The connection closes after 1000 of 200000 bytes. This must surface as a transport failure,
    // as a short file would otherwise pass for a complete one.
    cut.cutBodyAfter = 1000;
    rig.server.route("GET", "/cut", cut);
    SCOPED_TRACE("cut");
    failureOf<TransportError>(rig.api->download(rig.server.url("/cut"), target));
    SCOPED_TRACE("stall");

    Response stall;
    stall.chunks = {"abc", "def"};
    stall.chunkDelay = std::chrono::milliseconds(1500);
    rig.server.route("GET", "/stall", stall);
    EXPECT_EQ(failureOf<TransportError>(rig.api->download(rig.server.url("/stall"), target)).kind(),
              TransportError::Kind::timeout);
    // The earlier complete file is still there, whole.
    QFile kept(QString::fromStdString(target));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll().toStdString(), payload);
    // Hidden files are listed too, so a leftover partial file is counted whatever its name. Only
    // file.bin may remain after the two broken downloads.
    EXPECT_EQ(QDir(root + "/deep").entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(TessaroApiClient, PkceAndStateHaveTheirForms) {
    // A published verifier and challenge pair, which pins the S256 rule: the challenge is the
    // unpadded base64url form of the verifier's SHA-256 digest.
    const Pkce known = TessaroApi::pkceFromVerifier("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
    EXPECT_EQ(known.challenge, "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    const Pkce a = TessaroApi::pkce(), b = TessaroApi::pkce();
    // 32 bytes take 43 characters in base64url without padding: 256 bits at 6 bits each, rounded
    // up. A SHA-256 digest has that size, so the challenge is as long.
    EXPECT_EQ(a.verifier.size(), 43u);
    EXPECT_EQ(a.challenge.size(), 43u);
    EXPECT_NE(a.verifier, b.verifier);
    EXPECT_EQ(a.verifier.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    EXPECT_EQ(TessaroApi::randomState().size(), 11u);

    ApiRig rig;
    const std::string base = rig.server.baseUrl();
    // Compared as whole strings, so the order of the parameters and the escaping of the redirect
    // address are both fixed here.
    EXPECT_EQ(rig.api->authorizeUrl("CH", "ST"),
              base + "/authorize?client_id=tessaro-app&redirect_uri=tessaro%3A%2F%2Foauth%2Fcallback"
                     "&response_type=code&code_challenge=CH&code_challenge_method=S256&state=ST");
    EXPECT_EQ(rig.api->directStartUrl("google", "CH", "ST", "fr"),
              base + "/auth/google/start?ret=app&client_id=tessaro-app&redirect_uri=tessaro%3A%2F%2Foauth%2Fcallback"
                     "&code_challenge=CH&code_challenge_method=S256&state=ST&lang=fr");
}

TEST(TessaroApiClient, RestoreAndUserRecords) {
    ApiRig rig;
    // An access token alone makes no session: without a refresh token, restore leaves the client
    // signed out.
    rig.keychain->items["tessaro.access"] = "a";
    EXPECT_EQ(runTask(rig.api->restore()), std::nullopt);
    EXPECT_FALSE(rig.api->hasTokens());

    rig.keychain->items["tessaro.refresh"] = "r";
    EXPECT_EQ(runTask(rig.api->restore()), std::nullopt);  // tokens, but no stored user
    ASSERT_TRUE(rig.api->hasTokens());
    // No expiry was stored, and that counts as expired, so the token is exchanged before its first
    // use.
    EXPECT_TRUE(rig.api->tokens()->expired());

    // Fields that are absent get defaults, false for the flags and null for the locale, and toJson
    // writes all six in a fixed order.
    const TessaroUser u = TessaroUser::fromJson(Json{{"id", "u"}, {"email", "e"}, {"name", nullptr}});
    EXPECT_EQ(u.toJson().dump(),
              R"({"id":"u","email":"e","name":null,"emailVerified":false,"hasPassword":false,"locale":null})");
    EXPECT_THROW(TessaroUser::fromJson(Json{{"emailVerified", "yes"}}), FormatError);
}

// Asks once and records how it ended; holds the client only by address, so the test can drop it.
QCoro::Task<> askOnce(TessaroApi* api, std::string path, bool* ended, std::string* failure) {
    // The results are written through pointers after the caller has moved on, so both targets must
    // outlive the coroutine. Catching here lets ended be set whether the request succeeds or
    // fails.
    try {
        QCoro::Task<Json> asking = api->request("GET", path, {});
        co_await std::move(asking);
    } catch (const std::exception& e) {
        *failure = e.what();
    }
    *ended = true;
}

TEST(TessaroApiClient, GoingAwayEndsTheRequestsStillOnTheirWay) {
    ApiRig rig;
    rig.signIn("acc", "ref");
    rig.server.route("GET", "/v2/held", Response{.neverAnswer = true});
    bool ended = false;
    std::string failure;
    QCoro::Task<> asking = askOnce(rig.api.get(), "/v2/held", &ended, &failure);
    // Waits until the server really holds the request; otherwise the reset might end a call that
    // was never sent.
    ASSERT_TRUE(spinFor([&] { return rig.server.inFlight() == 1; }));
    EXPECT_FALSE(ended);
    // askOnce has only the raw address, so this drops the client while its request is pending. The
    // flag is checked right after, without running the event loop, so the coroutine must be
    // resumed with an exception during the reset itself.
    rig.api.reset();
    EXPECT_TRUE(ended) << "the awaiting coroutine returns instead of staying suspended for good";
    EXPECT_FALSE(failure.empty());
}

}  // namespace
