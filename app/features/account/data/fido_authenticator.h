// Passkeys on Linux: a CTAP2 security key over USB through libfido2. The program acts as the
// WebAuthn client: it builds the client data for the service's relying party, lets the key sign
// its hash, and answers in WebAuthn's JSON forms. Synced platform passkeys and phone sign-in do
// not exist here. A key that wants its PIN asks the PIN provider (none given: the ceremony ends
// as cancelled).
#pragma once

#include "features/account/domain/passkey.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tessaro {

using PinProvider = std::function<QCoro::Task<std::optional<std::string>>()>;

std::shared_ptr<PasskeyAuthenticator> makeFidoAuthenticator(PinProvider pin = {});

}  // namespace tessaro
