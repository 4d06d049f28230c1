/*
 * Exercises tk::Router without any widgets, first its pattern matching alone, then navigation
 * through a fixture whose redirect depends on a three-state gate. A navigation hands its target to
 * gateRedirect, which may send it elsewhere, and a change of the gate runs the same redirect again
 * on the current location. Pushed pages return tasks whose results arrive only when the fake
 * scheduler's microtasks are flushed, so the tests flush before they check completion.
 */
#include "toolkit/async/fake_scheduler.h"
#include "toolkit/router/router.h"
#include "toolkit/state/notifier.h"

#include <gtest/gtest.h>

#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

std::vector<tk::Route> appRoutes() {
    return {{"/"}, {"/login"}, {"/splash"}, {"/settings"}, {"/editor/:id"}, {"/a/:x/b/:y"}};
}

TEST(RouterMatchTest, ReadsPathAndQueryParameters) {
    tk::Router r({.routes = appRoutes()});
    struct Case {
        std::string location;
        std::string pattern;  // empty: no match
        std::map<std::string, std::string> path;
        std::map<std::string, std::string> query;
        // Expected st.location: a trailing slash goes, while escapes and repeated query keys stay,
        // so "/editor/p%201/" becomes "/editor/p%201".
        std::string canonical;
    };
    // Parameter values come out decoded, and the first value of a repeated query key wins: section
    // is "audio", not "other". Patterns are case-sensitive and must cover the whole path, so
    // neither "/editor" nor "/editor/1/more" fits "/editor/:id".
    const std::vector<Case> cases = {
        {"/", "/", {}, {}, "/"},
        {"/editor/p1", "/editor/:id", {{"id", "p1"}}, {}, "/editor/p1"},
        {"/editor/p%201/", "/editor/:id", {{"id", "p 1"}}, {}, "/editor/p%201"},
        {"/settings?section=audio&x=1&section=other", "/settings", {}, {{"section", "audio"}, {"x", "1"}},
         "/settings?section=audio&x=1&section=other"},
        {"/login?from=%2Feditor%2F7%3Fa%3Db", "/login", {}, {{"from", "/editor/7?a=b"}},
         "/login?from=%2Feditor%2F7%3Fa%3Db"},
        {"/a/1/b/2", "/a/:x/b/:y", {{"x", "1"}, {"y", "2"}}, {}, "/a/1/b/2"},
        {"/editor", "", {}, {}, "/editor"},
        {"/editor/1/more", "", {}, {}, "/editor/1/more"},
        {"/Settings", "", {}, {}, "/Settings"},
        {"/a/1/c/2", "", {}, {}, "/a/1/c/2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        const auto st = r.match(c.location);
        EXPECT_EQ(st.pattern, c.pattern);
        EXPECT_EQ(st.matched(), !c.pattern.empty());
        EXPECT_EQ(st.pathParameters, c.path);
        EXPECT_EQ(st.queryParameters, c.query);
        EXPECT_EQ(st.location, c.canonical);
    }
}

// A sign-in gate like the program's: none while unknown, then signed in or out.
std::optional<std::string> gateRedirect(const std::optional<bool>& gate, const tk::RouteState& st) {
    // Returning nullopt leaves the location as it is. The splash page is exempt in each gate
    // state.
    if (st.path == "/splash" || !gate) return std::nullopt;
    if (!*gate && st.path != "/login") {
        // The whole location is percent-encoded so that its own "?" and "&" stay inside the from
        // value. The root needs no from, because signing in without one leads to "/" anyway.
        return st.location == "/" ? "/login" : "/login?from=" + QUrl::toPercentEncoding(QString::fromStdString(st.location)).toStdString();
    }
    if (*gate && st.path == "/login") {
        // The router has already decoded the query, so the value is usable as a location without
        // further work.
        auto it = st.queryParameters.find("from");
        return it == st.queryParameters.end() ? std::string("/") : it->second;
    }
    return std::nullopt;
}

class RouterTest : public ::testing::Test {
protected:
    tk::FakeScheduler scheduler;
    // Declared after the scheduler, so the override ends before the scheduler it points to is
    // destroyed.
    tk::SchedulerOverride use{scheduler};
    tk::Notifier<std::optional<bool>> gate{std::nullopt};

    // The result captures this and points at gate, so a router made from it must not outlive the
    // fixture.
    tk::RouterConfig config(std::string initial = "/") {
        return {.routes = appRoutes(),
                .initialLocation = std::move(initial),
                .redirect = [this](const tk::RouteState& st) { return gateRedirect(gate.state(), st); },
                .refreshListenable = &gate,
                .errorLocation = "/"};
    }
};

TEST_F(RouterTest, RedirectRunsOnNavigationAndAgainWhenTheGateChanges) {
    tk::Router r(config());
    int changes = 0;
    auto sub = r.addListener([&] { ++changes; });
    EXPECT_EQ(r.location(), "/");  // gate unknown: no redirect

    gate.setState(false);
    EXPECT_EQ(r.location(), "/login");
    r.go("/editor/p1");
    EXPECT_EQ(r.location(), "/login?from=%2Feditor%2Fp1");
    EXPECT_EQ(r.current().queryParameters.at("from"), "/editor/p1");

    // The redirect runs on the current /login location and follows its from value back to the
    // editor.
    gate.setState(true);
    EXPECT_EQ(r.location(), "/editor/p1");
    EXPECT_EQ(r.current().pathParameters.at("id"), "p1");
    // One change each for the gate closing, the go() and the gate opening: a redirected navigation
    // reports only where it ends.
    EXPECT_EQ(changes, 3);
    gate.setState(true);  // no change, no refresh
    EXPECT_EQ(changes, 3);
}

TEST_F(RouterTest, UnroutableLocationsGoToTheErrorLocation) {
    // Starting at /splash shows that the fallback goes to errorLocation and does not just stay
    // put.
    tk::Router r(config("/splash"));
    r.go("/nowhere");
    EXPECT_EQ(r.location(), "/");

    tk::RouterConfig strict = config();
    // Without an errorLocation, go() throws and the router keeps its current location.
    strict.errorLocation.reset();
    tk::Router s(std::move(strict));
    EXPECT_THROW(s.go("/nowhere"), tk::RouteError);
    EXPECT_EQ(s.location(), "/");

    tk::RouterConfig looping = config();
    // /settings and /login send to each other for ever, so the router has to give up and use
    // errorLocation, which this redirect lets through.
    looping.redirect = [](const tk::RouteState& st) -> std::optional<std::string> {
        return st.path == "/settings" ? "/login" : st.path == "/login" ? std::optional<std::string>("/settings") : std::nullopt;
    };
    tk::Router l(std::move(looping));
    l.go("/settings");
    EXPECT_EQ(l.location(), "/");
}

// Runs up to the co_await at once, so the page is on the stack when the call returns. The frame
// keeps only a reference to the router, which must outlive the task.
QCoro::Task<std::optional<std::string>> openPicker(tk::Router& r) {
    std::string location = "/settings?section=audio";
    auto result = co_await r.push(std::move(location));
    co_return tk::resultAs<std::string>(result);
}

TEST_F(RouterTest, PushDeliversThePoppedValueToItsCaller) {
    tk::Router r(config());
    // The last remaining page cannot be popped.
    EXPECT_FALSE(r.canPop());
    EXPECT_FALSE(r.pop());
    auto task = openPicker(r);
    EXPECT_TRUE(r.canPop());
    EXPECT_EQ(r.location(), "/settings?section=audio");
    EXPECT_EQ(r.stack().size(), 2u);

    EXPECT_TRUE(r.pop(std::string("picked")));
    EXPECT_EQ(r.location(), "/");
    EXPECT_FALSE(task.isReady());  // delivered asynchronously
    scheduler.flushMicrotasks();
    ASSERT_TRUE(task.isReady());
    std::optional<std::string> got;
    // The task is already complete, so then() runs the callback before it returns.
    task.then([&](std::optional<std::string> v) { got = v; });
    EXPECT_EQ(got, "picked");
}

TEST_F(RouterTest, PagesRemovedWithoutPopCompleteEmptyAndKeysFollowIdentity) {
    tk::Router r(config());
    const std::string homeKey = r.stack().front().key;
    auto first = r.push("/editor/1");
    auto second = r.push("/editor/1");
    EXPECT_NE(r.stack()[1].key, r.stack()[2].key);  // each push is a page of its own

    // Only the top page is exchanged: its push completes without a value, while the covered first
    // push keeps waiting.
    r.replace("/editor/2");
    scheduler.flushMicrotasks();
    ASSERT_TRUE(second.isCompleted());
    EXPECT_FALSE(second.result().has_value());
    EXPECT_FALSE(first.isCompleted());
    EXPECT_EQ(r.location(), "/editor/2");
    EXPECT_EQ(r.stack().size(), 3u);

    // Going to "/" removes both pages above home, which completes the first push as well.
    r.go("/");
    scheduler.flushMicrotasks();
    ASSERT_TRUE(first.isCompleted());
    EXPECT_FALSE(first.result().has_value());
    ASSERT_EQ(r.stack().size(), 1u);
    EXPECT_EQ(r.stack().front().key, homeKey);  // the same location keeps its page
}

}  // namespace
