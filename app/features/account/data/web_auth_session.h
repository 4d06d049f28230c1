// The browser sign-in sheet: the host's "tessaro/webauth" channel opens the address in the
// system browser and answers "authenticate" with the first callback link of the scheme (it
// reaches the running program through the scheme handler and the single-instance socket).
// App stops waiting after 300 s or on cancel(), failing with "CANCELED", and drops a late answer.
#pragma once

#include "toolkit/async/future.h"
#include "toolkit/channels/binary_messenger.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace tessaro {

inline constexpr const char* kWebAuthChannel = "tessaro/webauth";

// The session ended without a callback; the text always holds "CANCELED".
class WebAuthCancelled : public std::runtime_error {
public:
    explicit WebAuthCancelled(const std::string& why) : std::runtime_error("CANCELED: " + why) {}
};

class WebAuthSession {
public:
    virtual ~WebAuthSession() = default;
    // The full callback address.
    virtual QCoro::Task<std::string> authenticate(std::string url, std::string callbackScheme) = 0;
    // Ends a running authenticate with WebAuthCancelled.
    virtual void cancel() = 0;
};

class HostWebAuthSession final : public WebAuthSession {
public:
    explicit HostWebAuthSession(tk::BinaryMessenger& messenger = tk::appMessenger(),
                                std::chrono::milliseconds limit = std::chrono::seconds(300));
    QCoro::Task<std::string> authenticate(std::string url, std::string callbackScheme) override;
    void cancel() override;

private:
    tk::BinaryMessenger& messenger_;
    std::chrono::milliseconds limit_;
    std::shared_ptr<tk::Completer<std::string>> running_;
};

}  // namespace tessaro
