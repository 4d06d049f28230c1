/*
 * Holds the route-page registry as a function-local static, created on first call.
 */
#include "features/shell/presentation/route_pages.h"

namespace tessaro {

std::map<std::string, RoutePageFactory>& routePageFactories() {
    static std::map<std::string, RoutePageFactory> instance;
    return instance;
}

}  // namespace tessaro
