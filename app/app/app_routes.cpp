/*
 * Turns the fixed list of paths into the router's configuration. Each path gets the same page
 * builder, so that builder has to tell the pages apart by the state it is handed. The automation
 * hooks choose the start location, and the sign-in gate is behind both the redirect and its
 * refresh.
 */
#include "app/app_routes.h"

#include <QWidget>

#include "core/qa_hooks.h"
#include "core/theme/kv_spring.h"
#include "features/account/application/auth_gate.h"

namespace tessaro {

const std::vector<std::string>& appRoutePaths() {
    static const std::vector<std::string> paths{"/login",    "/splash",       "/",
                                                "/account",  "/settings",     "/generate",
                                                "/process/:id", "/montage/:id", "/editor/:id"};
    return paths;
}

std::string appInitialLocation(const QaHooks& hooks) { return hooks.skipSplash ? "/" : "/splash"; }

tk::PageTransition appPageTransition() {
    tk::PageTransition t;
    t.forward = tk::Millis(380);
    t.reverse = tk::Millis(260);
    // The spring is looked up at each evaluation instead of being captured once.
    t.growCurve = [](double v) { return kvSpring()(v); };
    t.fadeCurve = tk::easeOut;
    t.enterScale = 0.94;
    t.coveredScale = 0.96;
    t.coveredOpacity = 0.6;
    return t;
}

tk::RouterConfig appRouterConfig(const QaHooks& hooks,
                                 std::function<std::unique_ptr<QWidget>(const tk::RouteState&)> build) {
    tk::RouterConfig config;
    for (const auto& path : appRoutePaths()) {
        tk::Route route;
        route.path = path;
        // Copied, not moved: the next turn of the loop needs the same builder.
        route.builder = build;
        // The splash and the sign-in screen come and go at once.
        route.animated = path != "/splash" && path != "/login";
        config.routes.push_back(std::move(route));
    }
    config.initialLocation = appInitialLocation(hooks);
    config.redirect = [](const tk::RouteState& state) { return authRedirect(state); };
    // Held by address, so the gate has to outlive the router built from this configuration.
    config.refreshListenable = &authGate();
    config.errorLocation = "/";
    return config;
}

}  // namespace tessaro
