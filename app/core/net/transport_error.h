// A request that got no usable reply: no connection, a clock that ran out, a transfer that
// broke off, a reply larger than its limit, a redirect that was not followed, or an address
// the program does not talk to. Callers treat every kind alike ("network", "offline"); the
// text says which it was.
#pragma once

#include <stdexcept>
#include <string>

namespace tessaro {

class TransportError : public std::runtime_error {
public:
    enum class Kind {
        connect,   // no connection to the service (refused, unknown host, TLS, proxy)
        timeout,   // the connection, the reply head, the data or the whole exchange did not come in time
        protocol,  // the transfer broke off or made no sense
        tooLarge,  // the reply is larger than what it may carry (or than the free space)
        redirect,  // the service answered with a redirect, which is not followed
        refused,   // the address is not one the program talks to (https, or http on a loopback host)
    };
    TransportError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

}  // namespace tessaro
