// Pages other features build for a route ("/process/:id", "/generate", …). The root asks here
// before falling back to its placeholder page.
#pragma once

#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace tk {
class ProviderContainer;
class Router;
struct RouteState;
}  // namespace tk

namespace tessaro {

using RoutePageFactory =
    std::function<std::unique_ptr<QWidget>(tk::ProviderContainer& container, tk::Router& router, const tk::RouteState& state)>;

// Keyed by the route's pattern.
std::map<std::string, RoutePageFactory>& routePageFactories();

}  // namespace tessaro
