// The program's one route table, its start location and the page transition.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "toolkit/router/page_transition.h"
#include "toolkit/router/router.h"

namespace tessaro {

struct QaHooks;

// The paths of the table, in order.
const std::vector<std::string>& appRoutePaths();

// "/" with the automation's skipSplash, else "/splash".
std::string appInitialLocation(const QaHooks& hooks);

// Scale about the centre and opacity of a page: `t` its own animation value, `s` the value of
// the page pushed on top of it.
tk::PageTransition appPageTransition();

// The table with every page built by `build` (route pattern, state); the sign-in redirect
// refreshed on the gate; an unroutable location goes to "/".
tk::RouterConfig appRouterConfig(const QaHooks& hooks, std::function<std::unique_ptr<QWidget>(const tk::RouteState&)> build);

}  // namespace tessaro
