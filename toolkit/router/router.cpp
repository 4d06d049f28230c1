/*
 * Keeps a stack of pages addressed by location strings. Navigating to a location first resolves it
 * through redirects and route patterns, then builds a new stack for setStack(), which swaps it in,
 * completes the futures of dropped pages and notifies listeners. Resolving comes first, so a
 * location that throws leaves the stack as it was. Page keys tie this together: they decide
 * whether a page survives a change and which waiting push() caller gets its result.
 */
#include "toolkit/router/router.h"

#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <utility>

namespace tk {

namespace {

// Empty segments are dropped, so "//a//b" equals "/a/b" and "/" has no segments.
std::vector<std::string> splitPath(const std::string& path) {
    std::vector<std::string> parts;
    std::string cur;
    for (char ch : path) {
        if (ch == '/') {
            if (!cur.empty()) parts.push_back(std::move(cur));
            cur.clear();
        } else {
            cur += ch;
        }
    }
    if (!cur.empty()) parts.push_back(std::move(cur));
    return parts;
}

std::string decode(const std::string& s) {
    return QUrl::fromPercentEncoding(QByteArray::fromStdString(s)).toStdString();
}

}  // namespace

Router::Router(RouterConfig config) : config_(std::move(config)) {
    auto first = resolve(config_.initialLocation);
    stack_.push_back({first.state, first.route, first.state.location});
    if (config_.refreshListenable) {
        refreshSub_ = config_.refreshListenable->addListener([this] { refresh(); });
    }
}

Router::~Router() {
    // Stops refreshes before the pages are finished; callers still waiting on a push then get an
    // empty result.
    refreshSub_.cancel();
    for (auto& e : stack_) finishPage(e, {});
}

RouteState Router::match(const std::string& location) const {
    RouteState st;
    // Split off the query by hand: QUrl would read "a:b" paths as a scheme.
    const auto q = location.find('?');
    const auto hash = location.find('#');
    // npos is the largest value, so min() also works when either mark is absent.
    // "/items/5/?a=1#top" ends up as location "/items/5?a=1"; the fragment is discarded.
    std::string rawPath = location.substr(0, std::min(q, hash));
    std::string rawQuery;
    if (q != std::string::npos && (hash == std::string::npos || q < hash)) {
        rawQuery = location.substr(q + 1, hash == std::string::npos ? std::string::npos : hash - q - 1);
    }
    if (rawPath.empty() || rawPath.front() != '/') rawPath.insert(rawPath.begin(), '/');
    while (rawPath.size() > 1 && rawPath.back() == '/') rawPath.pop_back();
    st.location = rawQuery.empty() ? rawPath : rawPath + "?" + rawQuery;
    st.path = decode(rawPath);

    if (!rawQuery.empty()) {
        const QUrlQuery query(QString::fromStdString(rawQuery));
        for (const auto& [k, v] : query.queryItems(QUrl::FullyDecoded)) {
            st.queryParameters.emplace(k.toStdString(), v.toStdString());  // keeps the first
        }
    }

    // Splits the raw path and decodes afterwards, so an escaped slash stays inside its segment:
    // "/files/a%2Fb" matches "/files/:name" with name "a/b". Literal segments are compared
    // undecoded.
    const auto segments = splitPath(rawPath);
    for (const auto& route : config_.routes) {
        const auto pattern = splitPath(route.path);
        if (pattern.size() != segments.size()) continue;
        std::map<std::string, std::string> params;
        bool ok = true;
        for (std::size_t i = 0; i < pattern.size() && ok; ++i) {
            if (pattern[i].size() > 1 && pattern[i].front() == ':') {
                params[pattern[i].substr(1)] = decode(segments[i]);
            } else {
                ok = pattern[i] == segments[i];
            }
        }
        // The first match wins, so "/items/new" must be listed before "/items/:id" to be
        // reachable.
        if (ok) {
            st.pattern = route.path;
            st.pathParameters = std::move(params);
            return st;
        }
    }
    return st;
}

Router::Resolved Router::resolve(const std::string& location, bool allowFallback) const {
    std::string target = location;
    try {
        for (int hops = 0;; ++hops) {
            RouteState st = match(target);
            std::optional<std::string> next;
            if (config_.redirect) next = config_.redirect(st);
            // A redirect to the current location means stay. Running it through match() normalizes
            // it first, so "/login/" equals "/login" and does not loop.
            if (next && match(*next).location != st.location) {
                // With a limit of 5, five redirects are followed and a sixth throws.
                if (hops >= config_.redirectLimit) throw RouteError("too many redirects from " + location);
                target = *next;
                continue;
            }
            for (const auto& r : config_.routes) {
                if (st.matched() && r.path == st.pattern) return {std::move(st), &r};
            }
            throw RouteError("no route for " + st.location);
        }
    } catch (const std::exception&) {
        if (!allowFallback || !config_.errorLocation) throw;
        // The fallback is off for this second attempt, so an error location that fails itself
        // throws instead of recursing forever.
        return resolve(*config_.errorLocation, false);
    }
}

void Router::setStack(std::vector<PageEntry> next) {
    // The new stack is in place before dropped pages are finished, so code reacting to their
    // results sees the new state.
    std::vector<PageEntry> old = std::exchange(stack_, std::move(next));
    for (auto& e : old) {
        bool kept = false;
        for (const auto& n : stack_) kept = kept || n.key == e.key;
        if (!kept) finishPage(e, {});
    }
    notifyListeners();
}

void Router::go(const std::string& location) {
    auto r = resolve(location);
    // The bare location as key lets a base page survive going to the same place, while pushed
    // pages are dropped.
    setStack({PageEntry{r.state, r.route, r.state.location}});
}

Future<std::any> Router::push(const std::string& location) {
    auto r = resolve(location);
    // The serial keeps two pushes of one location apart, for example "/a#1" and "/a#2", so each
    // has its own result.
    PageEntry entry{r.state, r.route, r.state.location + "#" + std::to_string(++pushSerial_)};
    Completer<std::any> done;
    results_.emplace(entry.key, done);
    auto next = stack_;
    next.push_back(std::move(entry));
    setStack(std::move(next));
    return done.future();
}

void Router::replace(const std::string& location) {
    auto r = resolve(location);
    auto next = stack_;
    // The base page is keyed by its location, as after go(); a page above it is always a new page.
    std::string key = next.size() == 1 ? r.state.location : r.state.location + "#" + std::to_string(++pushSerial_);
    next.back() = PageEntry{r.state, r.route, std::move(key)};
    setStack(std::move(next));
}

bool Router::pop(std::any result) {
    if (!canPop()) return false;
    auto next = stack_;
    PageEntry top = std::move(next.back());
    next.pop_back();
    // Must precede setStack(), which finishes dropped pages with an empty result; by then this
    // page's entry is gone, so the caller keeps the real one.
    finishPage(top, std::move(result));
    setStack(std::move(next));
    return true;
}

void Router::refresh() {
    auto r = resolve(location());
    // An unchanged location leaves the stack alone and notifies nobody; a new redirect replaces
    // the whole stack with one page.
    if (r.state.location != location()) setStack({PageEntry{r.state, r.route, r.state.location}});
}

void Router::finishPage(PageEntry& entry, std::any result) {
    auto it = results_.find(entry.key);
    // Pages opened by go(), replace() or the constructor have no caller waiting.
    if (it == results_.end()) return;
    auto completer = std::move(it->second);
    // Removed before completing, so finishing the same key again does nothing.
    results_.erase(it);
    if (!completer.isCompleted()) completer.complete(std::move(result));
}

}  // namespace tk
