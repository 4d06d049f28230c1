// App's end of the host's "tessaro/links" channel: one stream of incoming links (the app's
// "tessaro:" scheme and web links), for the project links and the shell. start() asks the host
// once for "initialLink" (the link the program was started with) and passes it on; every later
// link arrives as a "link" call from the host.
#pragma once

#include "toolkit/async/stream.h"
#include "toolkit/channels/binary_messenger.h"
#include "toolkit/channels/method_channel.h"

#include <memory>
#include <string>

namespace tessaro {

inline constexpr const char* kLinksChannel = "tessaro/links";

class AppLinks {
public:
    explicit AppLinks(tk::BinaryMessenger& messenger = tk::appMessenger());
    ~AppLinks();
    AppLinks(const AppLinks&) = delete;
    AppLinks& operator=(const AppLinks&) = delete;

    // The process's links, over the app messenger.
    static AppLinks& shared();

    // Broadcast: listen before start(), or the initial link passes unseen.
    tk::Stream<std::string> links() const { return links_.stream(); }
    // Asks for the initial link once; later calls do nothing.
    void start();

private:
    tk::MethodChannel channel_;
    tk::StreamController<std::string> links_ = tk::StreamController<std::string>::broadcast();
    bool started_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tessaro
