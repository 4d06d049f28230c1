// Passkeys: the failures of the two ceremonies, a passkey as the service lists it, and what
// the program asks of an authenticator (WebAuthn's JSON forms on both sides).
#pragma once

#include "model/json.h"
#include "toolkit/base/date_time.h"

#include <QCoro/QCoroTask>

#include <optional>
#include <stdexcept>
#include <string>

namespace tessaro {

// A ceremony that failed, with a short code ("passkey_failed", "passkey_unsupported",
// "passkey_none", "passkey_exists", "passkey_unknown", "account_disabled", "too_many_passkeys"…).
class PasskeyFailure : public std::exception {
public:
    explicit PasskeyFailure(std::string code, std::optional<std::string> message = std::nullopt);
    const std::string& code() const { return code_; }
    const std::optional<std::string>& message() const { return message_; }
    const char* what() const noexcept override { return text_.c_str(); }  // "PasskeyFailure(code: message)"

private:
    std::string code_;
    std::optional<std::string> message_;
    std::string text_;
};

// The user (or the system) ended the ceremony; never shown.
class PasskeyCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "PasskeyCancelled"; }
};

struct PasskeyInfo {
    std::string id;
    std::string name;
    std::optional<std::string> provider{};
    std::optional<std::string> platform{};
    std::optional<tk::DateTime> createdAt{};   // local
    std::optional<tk::DateTime> lastUsedAt{};  // local
    bool synced = false;

    static PasskeyInfo fromJson(const Json& obj);
};

// What an authenticator reports when it fails.
class AuthenticatorError : public std::runtime_error {
public:
    enum class Kind { cancelled, timeout, unsupported, domain, noCredentials, excluded, syncUnavailable, other };
    AuthenticatorError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// The credential fields in WebAuthn's JSON form (base64url texts).
struct PasskeyAssertion {
    std::string id, rawId, clientDataJSON, authenticatorData, signature, userHandle;
    Json clientExtensionResults;  // null: none
};

struct PasskeyAttestation {
    std::string id, rawId, clientDataJSON, attestationObject;
    Json transports = Json::array();
    Json clientExtensionResults;  // null: none
};

class PasskeyAuthenticator {
public:
    virtual ~PasskeyAuthenticator() = default;
    // `request` is the service's "publicKey" request options, unchanged.
    virtual QCoro::Task<PasskeyAssertion> authenticate(Json request, bool mediationOptional) = 0;
    // `request` is the service's "publicKey" creation options, unchanged.
    virtual QCoro::Task<PasskeyAttestation> create(Json request) = 0;
    virtual QCoro::Task<bool> available() = 0;
};

}  // namespace tessaro
