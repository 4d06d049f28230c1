// The sign-in gate: a mirror of the account state (none until the stored session is restored,
// then whether a user is signed in) and the router's redirect that sends a signed-out user to
// "/login" and a freshly signed-in user back where they were going. Without an authorization
// service the gate stays open and nothing redirects.
#pragma once

#include "features/account/domain/account_state.h"
#include "toolkit/router/router.h"
#include "toolkit/state/notifier.h"

#include <optional>
#include <string>

namespace tessaro {

using AuthGate = tk::Notifier<std::optional<bool>>;

// The gate of the run; none at start. The application root keeps it with gateValueOf.
AuthGate& authGate();
std::optional<bool> gateValueOf(const AccountState& state);

// The redirect of the run: reads authGate(), the automation hooks' "noLogin" and whether an
// authorization service is configured.
std::optional<std::string> authRedirect(const std::string& location);
std::optional<std::string> authRedirect(const tk::RouteState& state);

// The same decision with everything it depends on given; `open` means no redirect at all.
std::optional<std::string> authRedirectFor(const std::string& location, std::optional<bool> gate, bool open);

// Every character but A–Z a–z 0–9 - _ . ! ~ * ' ( ) as %XX: one URL component.
std::string encodeUriComponent(const std::string& text);

}  // namespace tessaro
