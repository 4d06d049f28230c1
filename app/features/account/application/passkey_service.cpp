/*
 * Runs each passkey ceremony in three steps: fetch options from the API, let the authenticator
 * answer them, and send the answer back with the challenge id that came with the options.
 * Authenticator failures go through map(), and refusals of the last step are turned into
 * PasskeyFailure codes there. Listing, renaming and deleting pass straight to the API. The
 * availability answer is kept in a shared slot, so services given the same slot share one answer.
 */
#include "features/account/application/passkey_service.h"

namespace tessaro {

// Named, not unnamed: the ceremony coroutines' frames hold one.
namespace passkey_service_impl {

// The two halves of the options: the id goes back to the service with the finished credential, the
// request goes to the authenticator.
struct CeremonyOptions {
    std::string challengeId;
    Json request;
};

}  // namespace passkey_service_impl

using passkey_service_impl::CeremonyOptions;

namespace {

CeremonyOptions ceremonyOptions(const Json& options) {
    CeremonyOptions o;
    const Json* id = options.is_object() ? json::find(options, "challenge_id") : nullptr;
    // An id that is not a string is kept as its JSON text: the number 42 becomes "42".
    if (id) o.challengeId = id->is_string() ? id->get<std::string>() : id->dump();
    const Json* pk = options.is_object() ? json::find(options, "publicKey") : nullptr;
    // Stops before the authenticator is asked, because without the id the finished credential
    // could not be matched to its challenge.
    if (o.challengeId.empty() || !pk || !pk->is_object()) throw PasskeyFailure("passkey_failed", "no options");
    o.request = *pk;
    return o;
}

// The credential as the service takes it, around the ceremony's own `response`.
template <typename Ceremony>
Json passkeyCredentialOf(const Ceremony& a, Json response) {
    Json credential = Json::object();
    credential["id"] = a.id;
    credential["rawId"] = a.rawId;
    credential["type"] = "public-key";
    credential["response"] = std::move(response);
    // Anything but an object is replaced by an empty one, so the field is present in the
    // credential with the same JSON type.
    credential["clientExtensionResults"] =
        a.clientExtensionResults.is_object() ? a.clientExtensionResults : Json::object();
    return credential;
}

}  // namespace

PasskeyService::PasskeyService(std::shared_ptr<TessaroApi> api, std::shared_ptr<PasskeyAuthenticator> authenticator,
                               std::shared_ptr<std::optional<bool>> support)
    : api_(std::move(api)), auth_(std::move(authenticator)), support_(std::move(support)) {}

// Rethrows the failure to learn its type, then throws what the caller should see. A cancel and a
// timeout both become PasskeyCancelled, which carries no code; the other kinds become a
// PasskeyFailure. An exception that is not an AuthenticatorError leaves unchanged. A new kind
// without its own case ends as passkey_failed.
void PasskeyService::map(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const AuthenticatorError& e) {
        using K = AuthenticatorError::Kind;
        switch (e.kind()) {
            case K::cancelled:
            case K::timeout:
                throw PasskeyCancelled();
            case K::unsupported:
                throw PasskeyFailure("passkey_unsupported", e.what());
            case K::domain:
                throw PasskeyFailure("passkey_domain", e.what());
            case K::noCredentials:
                throw PasskeyFailure("passkey_none");
            case K::excluded:
                throw PasskeyFailure("passkey_exists");
            case K::syncUnavailable:
                throw PasskeyFailure("passkey_google");
            case K::other:
                break;
        }
        throw PasskeyFailure("passkey_failed", e.what());
    }
}

QCoro::Task<TessaroUser> PasskeyService::login() {
    QCoro::Task<Json> asking = api_->passkeyLoginOptions();
    const Json options = co_await std::move(asking);
    const CeremonyOptions o = ceremonyOptions(options);
    PasskeyAssertion a;
    std::exception_ptr failure;
    try {
        QCoro::Task<PasskeyAssertion> signing = auth_->authenticate(o.request, true);
        a = co_await std::move(signing);
    } catch (const AuthenticatorError&) {
        failure = std::current_exception();
    }
    // map() does not return, so past this line the assertion is complete.
    if (failure) map(failure);

    Json response = Json::object();
    response["clientDataJSON"] = a.clientDataJSON;
    response["authenticatorData"] = a.authenticatorData;
    response["signature"] = a.signature;
    // The handle is optional in an assertion; an empty one is left out rather than sent as an
    // empty string.
    if (!a.userHandle.empty()) response["userHandle"] = a.userHandle;
    Json credential = passkeyCredentialOf(a, std::move(response));

    std::optional<ApiError> refused;
    TessaroUser user;
    try {
        QCoro::Task<TessaroUser> signingIn = api_->passkeyLogin(o.challengeId, std::move(credential));
        user = co_await std::move(signingIn);
    } catch (const ApiError& e) {
        refused = e;
    }
    if (refused) {
        const std::string& c = refused->code();
        // Two refusals keep a meaning of their own: unknown_passkey becomes passkey_unknown and
        // account_disabled stays as it is. Any other code becomes passkey_failed, and the
        // service's message goes along in each case.
        throw PasskeyFailure(c == "unknown_passkey"    ? "passkey_unknown"
                             : c == "account_disabled" ? "account_disabled"
                                                       : "passkey_failed",
                             refused->message());
    }
    co_return user;
}

QCoro::Task<PasskeyInfo> PasskeyService::register_() {
    QCoro::Task<Json> asking = api_->passkeyRegisterOptions();
    const Json options = co_await std::move(asking);
    const CeremonyOptions o = ceremonyOptions(options);
    PasskeyAttestation a;
    std::exception_ptr failure;
    try {
        QCoro::Task<PasskeyAttestation> creating = auth_->create(o.request);
        a = co_await std::move(creating);
    } catch (const AuthenticatorError&) {
        failure = std::current_exception();
    }
    // As in login(), nothing is sent to the service unless the authenticator has finished.
    if (failure) map(failure);

    Json transports = Json::array();
    // A value that is not an array gives an empty list, and entries that are not strings are
    // dropped: ["usb", 3] is sent as ["usb"].
    if (a.transports.is_array()) {
        for (const Json& t : a.transports) {
            if (t.is_string()) transports.push_back(t);
        }
    }
    Json response = Json::object();
    response["clientDataJSON"] = a.clientDataJSON;
    response["attestationObject"] = a.attestationObject;
    response["transports"] = std::move(transports);
    Json credential = passkeyCredentialOf(a, std::move(response));

    std::optional<ApiError> refused;
    Json stored;
    try {
        QCoro::Task<Json> registering = api_->passkeyRegister(o.challengeId, std::move(credential), platformLabel);
        stored = co_await std::move(registering);
    } catch (const ApiError& e) {
        refused = e;
    }
    if (refused) {
        const std::string& c = refused->code();
        // already_registered shares passkey_exists with the excluded failure in map(), so a
        // duplicate gives the same code whether the service or the authenticator finds it.
        throw PasskeyFailure(c == "already_registered"    ? "passkey_exists"
                             : c == "too_many_passkeys" ? "too_many_passkeys"
                                                        : "passkey_failed",
                             refused->message());
    }
    co_return PasskeyInfo::fromJson(stored);
}

QCoro::Task<std::vector<PasskeyInfo>> PasskeyService::list() {
    QCoro::Task<Json> asking = api_->passkeys();
    const Json data = co_await std::move(asking);
    std::vector<PasskeyInfo> out;
    for (const Json& e : data) out.push_back(PasskeyInfo::fromJson(e));
    co_return out;
}

// Nothing is translated here: a refusal reaches the caller as the API client threw it.
QCoro::Task<> PasskeyService::rename(std::string id, std::string name) {
    QCoro::Task<> t = api_->passkeyRename(std::move(id), std::move(name));
    co_await std::move(t);
}

QCoro::Task<> PasskeyService::delete_(std::string id) {
    QCoro::Task<> t = api_->passkeyDelete(std::move(id));
    co_await std::move(t);
}

// The first answer is stored in support_ and later calls return it without asking the
// authenticator. A check that throws counts as false and is stored too. Calls that overlap before
// the first answer each ask for themselves.
QCoro::Task<bool> PasskeyService::supported() {
    if (*support_) co_return **support_;
    bool answer = false;
    try {
        QCoro::Task<bool> asking = auth_->available();
        answer = co_await std::move(asking);
    } catch (...) {
        answer = false;
    }
    *support_ = answer;
    co_return answer;
}

}  // namespace tessaro
