/*
 * Merges the start link and later links from the host into one broadcast stream. The constructor
 * installs the handler for later links; start asks for the first one, and its reply feeds the same
 * stream.
 */
#include "core/desktop/app_links.h"

namespace tessaro {

AppLinks::AppLinks(tk::BinaryMessenger& messenger) : channel_(kLinksChannel, messenger) {
    channel_.setMethodCallHandler([this, alive = std::weak_ptr<bool>(alive_)](
                                      const tk::MethodCall& call, std::unique_ptr<tk::MethodResult> result) {
        if (alive.expired()) return result->notImplemented();
        if (call.method != "link") return result->notImplemented();
        // An empty or non-text link is dropped, yet the host still gets a success answer.
        if (call.arguments.isString() && !call.arguments.asString().empty()) links_.add(call.arguments.asString());
        result->success();
    });
}

AppLinks::~AppLinks() {
    // Makes the weak pointers expire, so a late reply returns before it touches this object.
    alive_.reset();
    channel_.setMethodCallHandler({});
}

AppLinks& AppLinks::shared() {
    static AppLinks* links = new AppLinks();
    return *links;
}

void AppLinks::start() {
    if (started_) return;
    // Set before the request, so a second start during the wait does not ask again.
    started_ = true;
    channel_.invokeMethod("initialLink", {}, [this, alive = std::weak_ptr<bool>(alive_)](tk::MethodResponse r) {
        if (alive.expired()) return;
        // A host without links (or without a start link) answers nothing: no link.
        if (r.isSuccess() && r.value.isString() && !r.value.asString().empty()) links_.add(r.value.asString());
    });
}

}  // namespace tessaro
