/*
 * Checks how page changes turn into animation, from pure functions up to a live widget. The curves
 * and the choice of transition are tested with plain values, then a RouterView follows a Router: a
 * push, pop or go changes the stack, and the view builds or reuses pages and moves their looks
 * with the clock. Time comes from a FakeScheduler, so a transition stands still until advance() is
 * called.
 */
#include "toolkit/async/fake_scheduler.h"
#include "toolkit/router/page_transition.h"
#include "toolkit/router/router_view.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

TEST(PageTransitionTest, LooksFollowTheEnterAndCoverCurves) {
    const tk::PageTransition tr;
    EXPECT_NEAR(tk::easeOut(0.5), 0.68464, 1e-3);
    EXPECT_NEAR(tk::easeOut(0.25), 0.37814, 1e-3);
    struct Case {
        // Here t is how far a page has entered and s how far another one covers it, both from 0 to
        // 1 before easing.
        double t, s, scale, opacity;
    };
    // Easing lifts 0.5 to 0.68464, so half way in the scale is 0.94 + 0.06 * 0.68464, about 0.981,
    // and a half covered page has opacity 1 - 0.4 * 0.68464, about 0.726.
    const std::vector<Case> cases = {
        {0.0, 0.0, 0.94, 0.0},                       // entering page at the start
        {1.0, 0.0, 1.0, 1.0},                        // at rest
        {1.0, 1.0, 0.96, 0.6},                       // fully covered
        {0.5, 0.0, 0.94 + 0.06 * 0.68464, 0.68464},  // half way in
        {1.0, 0.5, 1.0 - 0.04 * 0.68464, 1.0 - 0.4 * 0.68464},
    };
    for (const auto& c : cases) {
        const auto look = tk::pageLook(c.t, c.s, tr);
        EXPECT_NEAR(look.scale, c.scale, 1e-3) << c.t << "," << c.s;
        EXPECT_NEAR(look.opacity, c.opacity, 1e-3) << c.t << "," << c.s;
    }
}

TEST(PageTransitionTest, PlansForwardReverseOrNothing) {
    using K = tk::TransitionPlan::Kind;
    struct Case {
        // Page keys from the bottom of the stack to the top.
        std::vector<std::string> before, after;
        K kind;
        // The two pages that move. In a reverse plan top is the page that leaves, not the new top
        // of the stack.
        std::string top, under;
    };
    // A new top key means forward, even if the stack shrinks as with "/login"; a top that was
    // already in the old stack means reverse. The first page ever shown gets no transition.
    const std::vector<Case> cases = {
        {{}, {"/"}, K::none, "", ""},
        {{"/"}, {"/"}, K::none, "", ""},
        {{"/"}, {"/", "/e#1"}, K::forward, "/e#1", "/"},
        {{"/", "/e#1"}, {"/"}, K::reverse, "/e#1", "/"},
        {{"/", "/e#1", "/f#2"}, {"/"}, K::reverse, "/f#2", "/"},
        {{"/", "/e#1"}, {"/login"}, K::forward, "/login", "/e#1"},
    };
    for (const auto& c : cases) {
        const auto plan = tk::planTransition(c.before, c.after);
        EXPECT_EQ(plan.kind, c.kind);
        EXPECT_EQ(plan.top, c.top);
        EXPECT_EQ(plan.under, c.under);
    }
}

std::unique_ptr<QWidget> label(const tk::RouteState& st) {
    auto l = std::make_unique<QLabel>(QString::fromStdString(st.location));
    // The name holds the path without its query, which lets the tests tell pages apart.
    l->setObjectName(QString::fromStdString(st.path));
    return l;
}

TEST(RouterViewTest, BuildsPagesKeepsCoveredOnesAndAnimatesOnFakeTime) {
    tk::FakeScheduler scheduler;
    tk::SchedulerOverride use(scheduler);
    int builds = 0;
    auto counting = [&](const tk::RouteState& st) {
        ++builds;
        return label(st);
    };
    // The false on /login switches its transition off; the other two routes keep the default.
    tk::Router router({.routes = {{"/", counting}, {"/editor/:id", counting}, {"/login", counting, false}}});
    tk::RouterView view(router);
    view.resize(320, 200);
    view.show();

    // A QPointer turns null when its widget is destroyed, which separates a hidden page from a
    // deleted one.
    QPointer<QWidget> home = view.currentPage();
    ASSERT_TRUE(home);
    EXPECT_EQ(home->objectName(), "/");
    EXPECT_FALSE(view.isAnimating());

    router.push("/editor/7");
    QPointer<QWidget> editor = view.currentPage();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->objectName(), "/editor/7");
    EXPECT_TRUE(view.isAnimating());
    EXPECT_NEAR(view.topLook().scale, 0.94, 1e-6);
    // Still inside the push transition; the next advance brings the total to 390 ms, past its end.
    scheduler.advance(190ms);
    EXPECT_GT(view.topLook().opacity, 0.5);
    EXPECT_LT(view.underLook().scale, 1.0);
    scheduler.advance(200ms);
    EXPECT_FALSE(view.isAnimating());
    EXPECT_TRUE(editor->isVisible());
    EXPECT_FALSE(home->isVisible());
    EXPECT_TRUE(home);  // covered, not destroyed
    EXPECT_EQ(editor->size(), view.size());

    router.pop();
    EXPECT_TRUE(view.isAnimating());
    // The page returned to is current at once, while the popped one is still animating out.
    EXPECT_EQ(view.currentPage(), home.data());
    scheduler.advance(130ms);
    // Uncovering runs the cover curve backwards, from 0.96 up to 1.0.
    EXPECT_GT(view.underLook().scale, 0.96);
    EXPECT_LT(view.underLook().scale, 1.0);
    scheduler.advance(140ms);
    EXPECT_FALSE(view.isAnimating());
    EXPECT_TRUE(home->isVisible());
    // No event loop runs here, so deferred deletions have to be delivered by hand before the
    // pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(editor);  // the popped page is gone
    // One build each for home and editor; the pop reused the covered home page.
    EXPECT_EQ(builds, 2);

    // A route without transition appears at once; going back to "/" builds it afresh.
    router.go("/login");
    EXPECT_FALSE(view.isAnimating());
    EXPECT_EQ(view.currentPage()->objectName(), "/login");
    router.go("/");
    EXPECT_TRUE(view.isAnimating());
    // /login and the fresh "/" add two builds to the earlier two.
    EXPECT_EQ(builds, 4);
    // Navigating again mid-transition settles the first one.
    router.push("/editor/8");
    scheduler.advance(1s);
    EXPECT_EQ(view.currentPage()->objectName(), "/editor/8");
    EXPECT_TRUE(view.currentPage()->isVisible());
}

TEST(RouterViewTest, InstantModeSkipsTransitionsAndEndsARunningOne) {
    tk::FakeScheduler scheduler;
    tk::SchedulerOverride use(scheduler);
    tk::Router router({.routes = {{"/", label}, {"/editor/:id", label}}});
    tk::RouterView view(router);
    view.resize(320, 200);
    view.show();

    router.push("/editor/1");
    ASSERT_TRUE(view.isAnimating());
    // Switching to instant finishes the running transition at once and leaves its target page
    // showing.
    view.setInstant(true);
    EXPECT_FALSE(view.isAnimating());
    EXPECT_TRUE(view.currentPage()->isVisible());

    router.push("/editor/2");
    EXPECT_FALSE(view.isAnimating());
    EXPECT_TRUE(view.currentPage()->isVisible());
    router.pop();
    EXPECT_FALSE(view.isAnimating());
    EXPECT_EQ(view.currentPage()->objectName(), "/editor/1");

    // Transitions work again from the next navigation on.
    view.setInstant(false);
    router.pop();
    EXPECT_TRUE(view.isAnimating());
}

}  // namespace
