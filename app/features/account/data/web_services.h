// The base addresses of the two web services, read once at start from TESSARO_AUTH_URL
// (authorization) and TESSARO_API_URL (API). Tokens travel with every request, so an
// address must use https; plain http is accepted only for a loopback host (tests).
// An address that is missing or refused leaves its service unconfigured.
#pragma once

#include <optional>
#include <string>

namespace tessaro {

struct WebServices {
    std::string authBase;  // empty: not configured
    std::string apiBase;   // empty: not configured

    bool hasAuth() const { return !authBase.empty(); }
    bool hasApi() const { return !apiBase.empty(); }

    // The base address without a trailing "/", or nothing when `value` is not an absolute
    // https address (http on 127.0.0.1 or localhost) without user information.
    static std::optional<std::string> acceptBase(const std::string& value);

    // From the environment now; a refused address writes one log line naming the variable.
    static WebServices fromEnvironment();
    // The addresses of this run, read on first use.
    static const WebServices& current();
};

}  // namespace tessaro
