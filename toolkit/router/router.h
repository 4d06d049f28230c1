#pragma once

#include "toolkit/async/future.h"
#include "toolkit/async/subscription.h"
#include "toolkit/state/listenable.h"

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class QWidget;

namespace tk {

// What a location resolved to: its parts and, when a route matched, that route's parameters.
struct RouteState {
    std::string location{};  // path plus query, as navigated to (a trailing "/" dropped)
    std::string path;      // decoded path
    std::map<std::string, std::string> pathParameters;      // decoded ":name" segments
    std::map<std::string, std::string> queryParameters;     // decoded; the first value of a repeated name
    std::string pattern;   // the matched route's path; empty when no route matched
    bool matched() const { return !pattern.empty(); }
};

using PageBuilder = std::function<std::unique_ptr<QWidget>(const RouteState&)>;

struct Route {
    std::string path;  // "/editor/:id"; a segment starting with ':' takes any non-empty segment
    PageBuilder builder{};
    bool animated = true;  // false: the page appears and goes at once
};

class RouteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct RouterConfig {
    std::vector<Route> routes{};
    std::string initialLocation = "/";
    // Called with every location being navigated to; a location returned replaces it.
    std::function<std::optional<std::string>(const RouteState&)> redirect{};
    // When it notifies, the redirect runs again for the current location.
    Listenable* refreshListenable = nullptr;
    // Where a location that no route matches (or whose redirect throws or loops) goes; without
    // one, navigating there throws RouteError.
    std::optional<std::string> errorLocation{};
    int redirectLimit = 5;
};

// One page on the router's stack.
struct PageEntry {
    RouteState state{};
    const Route* route = nullptr;
    // Same key, same page: a location reached again by go() keeps its page; every push is a new page.
    std::string key{};
};

// Maps locations to pages on a stack. Runs on the UI thread; listeners hear of every stack change.
class Router : public ChangeNotifier {
public:
    explicit Router(RouterConfig config);
    ~Router() override;

    // Replaces the whole stack by the page of `location` (after the redirect).
    void go(const std::string& location);
    // Adds the page of `location` on top; the future completes with the value given to pop(),
    // or an empty value when the page leaves the stack any other way.
    Future<std::any> push(const std::string& location);
    // Replaces the top page by the page of `location`.
    void replace(const std::string& location);
    bool canPop() const { return stack_.size() > 1; }
    // Removes the top page, handing `result` to its push(); false (and nothing changes) on the last page.
    bool pop(std::any result = {});
    // Runs the redirect again for the current location and goes where it says.
    void refresh();

    const RouteState& current() const { return stack_.back().state; }
    const std::string& location() const { return current().location; }
    const std::vector<PageEntry>& stack() const { return stack_; }

    // Matching alone: no redirect, no navigation.
    RouteState match(const std::string& location) const;

private:
    struct Resolved {
        RouteState state{};
        const Route* route;
    };
    Resolved resolve(const std::string& location, bool allowFallback = true) const;
    void finishPage(PageEntry& entry, std::any result);
    void setStack(std::vector<PageEntry> next);

    RouterConfig config_;
    std::vector<PageEntry> stack_;
    std::map<std::string, Completer<std::any>> results_;  // by page key
    std::uint64_t pushSerial_ = 0;
    Subscription refreshSub_;
};

// Helper for push results: the popped value as T, or none when it is empty or of another type.
template <typename T>
std::optional<T> resultAs(const std::any& result) {
    if (const T* v = std::any_cast<T>(&result)) return *v;
    return std::nullopt;
}

}  // namespace tk
