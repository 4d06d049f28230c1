#include "features/account/application/account_controller.h"
#include "features/account/application/sign_in_flows.h"

#include <gtest/gtest.h>

#include "account_test_util.h"

using namespace tessaro;
using namespace tessaro::test;
using Response = FakeHttpServer::Response;

namespace {

TEST(AccountController, RestoreKeepsTheUserOfflineAndEndsARefusedSession) {
    {  // No connection: the stored user stays, no error.
        TessaroApi::Options o;
        AccountRig rig(o);
        rig.signIn("a", "r");
        TessaroApi offline({.services = WebServices{"http://127.0.0.1:1", "http://127.0.0.1:1"}, .box = &rig.box});
        AccountDeps deps;
        deps.api = std::shared_ptr<TessaroApi>(&offline, [](TessaroApi*) {});
        AccountController c(std::move(deps));
        drive(c.restore());
        EXPECT_TRUE(c.state().ready);
        ASSERT_TRUE(c.state().user);
        EXPECT_EQ(c.state().user->id, "u1");
        EXPECT_FALSE(c.state().error);
    }
    struct Case {
        const char* what;
        int tokenStatus;  // 0: no refresh needed
        int meStatus;
    };
    for (const Case k : {Case{"refresh refused", 401, 200}, Case{"me refused", 0, 401}}) {
        SCOPED_TRACE(k.what);
        AccountRig rig;
        rig.signIn("a", "r", k.tokenStatus ? -1 : 3600);
        if (k.tokenStatus) rig.server.route("POST", "/token", Response::json({{"error", "invalid_grant"}}, k.tokenStatus));
        rig.server.route("GET", "/v1/me", Response::json({{"error", "unauthorized"}}, k.meStatus));
        drive(rig.account->restore());
        EXPECT_EQ(rig.account->state(), AccountState::signedOutReady());
        EXPECT_TRUE(rig.keychain->items.empty());
        EXPECT_FALSE(rig.api->hasTokens());
    }
}

TEST(AccountController, SignInFailuresBecomeCodes) {
    LogCapture log;
    AccountRig rig;
    rig.server.route("POST", "/auth/password", Response::json({{"error", "invalid_credentials"}}, 401));
    EXPECT_FALSE(runTask(rig.account->signInEmail("  a@b.c ", "pw")));
    EXPECT_EQ(rig.account->state().error, "invalid_credentials");
    EXPECT_FALSE(rig.account->state().busy);
    EXPECT_EQ(rig.server.lastRequest().json()["email"], "a@b.c");
    EXPECT_EQ(log.text().find("sign-in failed"), std::string::npos);

    // The next attempt starts clean; a dead connection is "network" with one log line.
    TessaroApi dead({.services = WebServices{"http://127.0.0.1:1", "http://127.0.0.1:1"}, .box = &rig.box});
    AccountDeps deps;
    deps.api = std::shared_ptr<TessaroApi>(&dead, [](TessaroApi*) {});
    AccountController offline(std::move(deps));
    offline.setState(rig.account->state());
    EXPECT_FALSE(runTask(offline.signInEmail("a@b.c", "pw")));
    EXPECT_EQ(offline.state().error, "network");
    EXPECT_NE(log.text().find("sign-in failed: "), std::string::npos);
    EXPECT_EQ(log.text().find("pw"), std::string::npos);

    rig.server.route("POST", "/auth/register", Response::json({{"access_token", "a"}, {"refresh_token", "r"},
                                                                {"user", {{"id", "u9"}, {"email", "n@b.c"}}}}));
    EXPECT_TRUE(runTask(rig.account->register_("n@b.c", "secret12", std::nullopt, "fr")));
    EXPECT_EQ(rig.server.lastRequest().body, R"({"email":"n@b.c","password":"secret12","lang":"fr","client_id":"tessaro-app"})");
    EXPECT_EQ(rig.account->state().user->id, "u9");
    EXPECT_FALSE(rig.account->state().error);
}

TEST(AccountController, BrowserSignInFollowsThePageBackWithPkce) {
    AccountRig rig;
    rig.serveAuthorize();
    rig.serveTokens("acc-w", "ref-w", false);
    rig.server.route("GET", "/v1/me", Response::json({{"user", {{"id", "u-web"}, {"email", "w@b.c"}}}}));
    EXPECT_TRUE(runTask(rig.account->signInWeb()));
    EXPECT_EQ(rig.account->state().user->id, "u-web");
    EXPECT_EQ(rig.browser.scheme, "tessaro");

    const auto page = rig.server.requestsTo("GET", "/authorize");
    ASSERT_EQ(page.size(), 1u);
    const auto token = rig.server.requestsTo("POST", "/token");
    ASSERT_EQ(token.size(), 1u);
    const std::string verifier = callbackParameters("?" + token[0].body).at(3).second;
    EXPECT_EQ(TessaroApi::pkceFromVerifier(verifier).challenge, page[0].queryValue("code_challenge"));
    EXPECT_EQ(token[0].body, "grant_type=authorization_code&client_id=tessaro-app&code=code-1&code_verifier=" +
                                 verifier + "&redirect_uri=tessaro%3A%2F%2Foauth%2Fcallback");
    // "/v1/me" was asked with the new token, which is held only now.
    EXPECT_EQ(rig.server.lastRequest().header("authorization"), "Bearer acc-w");
    EXPECT_EQ(rig.keychain->items["tessaro.access"], "acc-w");
    EXPECT_EQ(rig.keychain->items["tessaro.user"].find("u-web") != std::string::npos, true);
}

// The browser's answer comes after whoever started the sign-in has thrown the controller away
// (a deep link's sign-in when its window closes): the session still lands in the keychain and
// nothing touches the controller that has gone.
TEST(AccountController, ASignInAnsweredAfterItsControllerHasGoneTouchesNothing) {
    AccountRig rig;
    rig.serveAuthorize();
    rig.serveTokens("acc-late", "ref-late", false);
    rig.server.route("GET", "/v1/me", Response::json({{"user", {{"id", "u-late"}, {"email", "l@b.c"}}}}));
    std::vector<std::optional<std::string>> seen;
    tk::Subscription listening =
        rig.account->listen([&](const AccountState&, const AccountState& next) {
            seen.push_back(next.user ? std::optional(next.user->id) : std::nullopt);
        });
    QCoro::Task<bool> signingIn = rig.account->signInWeb();
    ASSERT_EQ(seen.size(), 1u);  // busy, before the browser answers
    listening.cancel();
    std::weak_ptr<AccountController> gone = rig.account;
    rig.account.reset();
    ASSERT_TRUE(gone.expired());
    EXPECT_TRUE(runTask(std::move(signingIn)));
    EXPECT_EQ(rig.keychain->items["tessaro.access"], "acc-late");
    EXPECT_EQ(seen.size(), 1u);
}

TEST(AccountController, BrowserSignInRefusals) {
    struct Case {
        const char* what;
        std::function<void(AccountRig&)> arrange;
        std::optional<std::string> error;
        bool tokenAsked;
    };
    const std::vector<Case> cases = {
        {"another attempt's state", [](AccountRig& r) { r.serveAuthorize("c", "someone-else"); }, "state_mismatch", false},
        {"closed sheet", [](AccountRig& r) { r.browser.cancel = true; }, std::nullopt, false},
        {"missing state", [](AccountRig& r) { r.browser.callback = "tessaro://oauth/callback?code=c"; }, "state_mismatch", false},
        {"service error", [](AccountRig& r) {
             r.serveAuthorize();
             r.server.route("POST", "/token", Response::json({{"error", "invalid_grant"}}, 400));
         }, "invalid_grant", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AccountRig rig;
        c.arrange(rig);
        EXPECT_FALSE(runTask(rig.account->signInWeb()));
        EXPECT_EQ(rig.account->state().error, c.error);
        EXPECT_EQ(rig.server.requestsTo("POST", "/token").size(), c.tokenAsked ? 1u : 0u);
        EXPECT_TRUE(rig.keychain->items.empty());
    }
}

TEST(AccountController, AFailedExchangeLeavesTheSessionInUse) {
    AccountRig rig;
    rig.signIn("mine", "my-refresh");
    rig.account->setState(AccountState{.user = TessaroUser{.id = "u1"}, .busy = false, .error = std::nullopt, .ready = true});
    rig.serveAuthorize();
    rig.serveTokens("theirs", "their-refresh", false);
    rig.server.route("GET", "/v1/me", Response::json({{"error", "boom"}}, 500));
    EXPECT_FALSE(runTask(rig.account->signInWeb()));
    EXPECT_EQ(rig.account->state().error, "boom");
    EXPECT_EQ(rig.api->tokens()->access, "mine");
    EXPECT_EQ(rig.keychain->items["tessaro.access"], "mine");
    rig.server.route("GET", "/v2/x", Response::json({}));
    runTask(rig.api->request("GET", "/v2/x"));
    EXPECT_EQ(rig.server.lastRequest().header("authorization"), "Bearer mine");
}

TEST(AccountController, DirectSignInCallbacks) {
    LogCapture log;
    struct Case {
        std::string query;  // after the state
        std::optional<std::string> error;
        bool logged;
    };
    const std::vector<Case> cases = {
        {"&error=access_denied", std::nullopt, false},
        {"", "google_failed", false},
        {"&error=account_disabled", "account_disabled", true},
        {"&error=server_error&error_description=line1%0Aline2", "google_failed", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        AccountRig rig;
        rig.server.route("GET", "/auth/google/start", [&c](const FakeHttpServer::Request& r) {
            Response res = Response::text("", 302);
            EXPECT_EQ(r.queryValue("ret"), "app");
            EXPECT_EQ(r.queryValue("lang"), "nl");
            res.headers = {{"Location", "tessaro://oauth/callback?state=" + r.queryValue("state") + c.query}};
            return res;
        });
        const std::size_t before = log.text().size();
        EXPECT_FALSE(runTask(rig.account->signInGoogle("nl")));
        EXPECT_EQ(rig.account->state().error, c.error);
        const std::string added = log.text().substr(before);
        EXPECT_EQ(added.find("google direct: ") != std::string::npos, c.logged) << added;
    }
    // The description's line break is written escaped: one log line.
    EXPECT_NE(log.text().find("google direct: server_error line1\\x0aline2"), std::string::npos);
    EXPECT_EQ(logSafe(std::string(800, 'a')).size(), 500u);
}

TEST(AccountController, LogoutOfflineStillEndsTheSession) {
    AccountRig rig;
    rig.signIn("a", "r");
    TessaroApi offline({.services = WebServices{"http://127.0.0.1:1", "http://127.0.0.1:1"}, .box = &rig.box});
    runTask(offline.restore());
    AccountDeps deps;
    deps.api = std::shared_ptr<TessaroApi>(&offline, [](TessaroApi*) {});
    AccountController c(std::move(deps));
    c.setState(AccountState{.user = TessaroUser{.id = "u1"}, .error = "x", .ready = true});
    drive(c.logout());
    EXPECT_EQ(c.state(), AccountState::signedOutReady());
    EXPECT_TRUE(rig.keychain->items.empty());
    EXPECT_FALSE(offline.hasTokens());
}

TEST(AccountController, WithoutAnAuthorizationServiceItIsReadyAndSignedOut) {
    ApiRig rig;
    TessaroApi bare({.services = WebServices{}, .box = &rig.box});
    AccountDeps deps;
    deps.api = std::shared_ptr<TessaroApi>(&bare, [](TessaroApi*) {});
    AccountController c(std::move(deps));
    c.build();
    EXPECT_EQ(c.state(), AccountState::signedOutReady());
    EXPECT_FALSE(runTask(c.signInEmail("a@b.c", "pw")));
    EXPECT_EQ(c.state().error, "not_configured");
}

}  // namespace

namespace {

TEST(WebAuthSession, EndsWithCanceledOnTimeOutAndCancelAndDropsLateAnswers) {
    tk::LocalMessengerPair pair;
    tk::MethodChannel host(kWebAuthChannel, pair.platform());
    std::vector<std::unique_ptr<tk::MethodResult>> held;
    host.setMethodCallHandler([&](const tk::MethodCall&, std::unique_ptr<tk::MethodResult> r) { held.push_back(std::move(r)); });
    HostWebAuthSession session(pair.app(), std::chrono::milliseconds(150));
    try {
        runTask(session.authenticate("https://auth.example.com/authorize", "tessaro"));
        ADD_FAILURE() << "no time-out";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("CANCELED"), std::string::npos);
    }
    ASSERT_EQ(held.size(), 1u);
    held[0]->success(std::string("tessaro://oauth/callback?code=late"));  // dropped

    bool failed = false;
    unawaited([](HostWebAuthSession& s, bool& f) -> QCoro::Task<> {
        try {
            std::string url = "https://auth.example.com/authorize";
            std::string scheme = "tessaro";
            co_await s.authenticate(std::move(url), std::move(scheme));
        } catch (const WebAuthCancelled&) {
            f = true;
        }
    }(session, failed));
    ASSERT_TRUE(spinFor([&] { return held.size() == 2; }));
    session.cancel();
    EXPECT_TRUE(spinFor([&] { return failed; }));
    held[1]->success(std::string("tessaro://oauth/callback?code=late"));
    held.clear();
}

}  // namespace

namespace {

TEST(AccountController, AccountActionsAndTheirBodies) {
    AccountRig rig;
    rig.signIn("a", "r");
    rig.account->setState(AccountState{.user = TessaroUser{.id = "u1"}, .busy = false, .error = std::nullopt, .ready = true});

    rig.server.route("POST", "/v1/support", Response::json({{"ok", true}}));
    EXPECT_TRUE(runTask(rig.account->sendSupport("Help", "It broke", std::string("log lines"))));
    const Json support = rig.server.lastRequest().json();
    EXPECT_EQ(support["subject"], "Help");
    EXPECT_EQ(support["logs"], "log lines");
    EXPECT_EQ(support["app"], "tessaro");
    EXPECT_EQ(support["device"].get<std::string>().rfind("linux ", 0), 0u);

    rig.server.route("POST", "/auth/forgot", Response::json({{"error", "rate_limited"}}, 429));
    EXPECT_FALSE(runTask(rig.account->forgot(" a@b.c ", "it")));
    EXPECT_EQ(rig.server.lastRequest().body, R"({"email":"a@b.c","lang":"it"})");
    EXPECT_FALSE(rig.account->state().error);  // forgot never touches the state

    rig.server.route("DELETE", "/v1/me", Response::json({{"error", "busy"}}, 503));
    EXPECT_FALSE(runTask(rig.account->deleteAccount()));
    EXPECT_EQ(rig.account->state().error, "busy");
    EXPECT_EQ(rig.keychain->items.size(), 4u);
    rig.server.route("DELETE", "/v1/me", Response::text("", 204));
    EXPECT_TRUE(runTask(rig.account->deleteAccount()));
    EXPECT_EQ(rig.account->state(), AccountState::signedOutReady());
    EXPECT_TRUE(rig.keychain->items.empty());
}

}  // namespace
