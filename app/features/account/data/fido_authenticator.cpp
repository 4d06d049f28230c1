/*
 * Answers passkey requests with a security key through libfido2. FidoAuthenticator hands a request
 * to withPin(), which runs runAssert or runCreate on a worker thread, because those calls block
 * until the key answers. Each run checks the request, opens the first key found, performs the
 * ceremony and encodes the result as base64url. Failures become AuthenticatorError, cross back
 * from the worker as values and are thrown again in the coroutine. When the key wants a PIN, the
 * whole run is repeated once with it.
 */
#include "features/account/data/fido_authenticator.h"

#include "features/account/data/webauthn_codec.h"
#include "toolkit/base/digest.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrent>
#include <fido.h>

#include <memory>
#include <mutex>
#include <vector>

namespace tessaro {

namespace {

using webauthn::Bytes;
using Kind = AuthenticatorError::Kind;

// libfido2 has to be initialised before its other calls. Workers can arrive here at the same time,
// hence call_once.
void fidoInitOnce() {
    static std::once_flag once;
    std::call_once(once, [] { fido_init(0); });
}

// Sorts libfido2 codes into the kinds PasskeyService::map() knows. The text has to keep the
// fido_strerr part, because withPin() searches it to recognise a wanted PIN. That code counts as
// cancelled, which is what the caller sees when no PIN can be asked for. Codes not listed, such as
// a wrong PIN, become other.
AuthenticatorError fidoError(int code, const std::string& what) {
    const std::string text = what + ": " + fido_strerr(code);
    switch (code) {
        case FIDO_ERR_KEEPALIVE_CANCEL:
        case FIDO_ERR_OPERATION_DENIED:
        case FIDO_ERR_PIN_REQUIRED:
            return AuthenticatorError(Kind::cancelled, text);
        case FIDO_ERR_ACTION_TIMEOUT:
        case FIDO_ERR_USER_ACTION_TIMEOUT:
        case FIDO_ERR_TIMEOUT:
            return AuthenticatorError(Kind::timeout, text);
        case FIDO_ERR_NO_CREDENTIALS:
            return AuthenticatorError(Kind::noCredentials, text);
        case FIDO_ERR_CREDENTIAL_EXCLUDED:
            return AuthenticatorError(Kind::excluded, text);
        case FIDO_ERR_UNSUPPORTED_OPTION:
        case FIDO_ERR_UNSUPPORTED_ALGORITHM:
        case FIDO_ERR_UNSUPPORTED_EXTENSION:
        case FIDO_ERR_INVALID_COMMAND:
            return AuthenticatorError(Kind::unsupported, text);
        default:
            return AuthenticatorError(Kind::other, text);
    }
}

// The first security key present, opened; an unsupported failure when there is none.
struct Device {
    fido_dev_t* dev = nullptr;
    Device() {
        fidoInitOnce();
        fido_dev_info_t* list = fido_dev_info_new(16);
        std::size_t found = 0;
        if (!list) throw AuthenticatorError(Kind::other, "out of memory");
        const int r = fido_dev_info_manifest(list, 16, &found);
        std::string path;
        // The path belongs to the list, so it is copied into a string before the list is freed.
        if (r == FIDO_OK && found > 0) path = fido_dev_info_path(fido_dev_info_ptr(list, 0));
        fido_dev_info_free(&list, 16);
        if (path.empty()) throw AuthenticatorError(Kind::unsupported, "no security key is connected");
        dev = fido_dev_new();
        const int o = fido_dev_open(dev, path.c_str());
        if (o != FIDO_OK) {
            // A constructor that throws gets no destructor call, so the handle is released here by
            // hand.
            fido_dev_free(&dev);
            throw fidoError(o, "security key");
        }
    }
    ~Device() {
        if (dev) {
            fido_dev_close(dev);
            fido_dev_free(&dev);
        }
    }
};

std::string text(const Json& obj, std::string_view key) { return json::tolerantString(obj, key); }

// The decoded bytes of a required field. An empty or undecodable value throws an
// AuthenticatorError that names the field, so the decoder's own exception type does not leave this
// function.
Bytes bytesOf(const Json& obj, std::string_view key) {
    const std::string t = text(obj, key);
    if (t.empty()) throw AuthenticatorError(Kind::other, "request without " + std::string(key));
    try {
        return webauthn::fromBase64Url(t);
    } catch (const std::exception&) {
        throw AuthenticatorError(Kind::other, std::string(key) + " is not base64url");
    }
}

// Only "required" insists on user verification. "preferred", "discouraged" and a missing value all
// leave the option out, so the key follows its own default.
fido_opt_t uvOf(const std::string& v) {
    if (v == "required") return FIDO_OPT_TRUE;
    return FIDO_OPT_OMIT;
}

// The input of either ceremony, creation included. The PIN is empty on the first attempt and set
// on the second.
struct AssertJob {
    Json request;
    std::optional<std::string> pin;
};

PasskeyAssertion runAssert(const AssertJob& job) {
    const Json& req = job.request;
    const std::string rpId = text(req, "rpId");
    if (rpId.empty()) throw AuthenticatorError(Kind::unsupported, "request without rpId");
    const std::string challenge = text(req, "challenge");
    bytesOf(req, "challenge");  // a challenge that is not base64url is refused before the key is asked
    // This exact string is hashed for the key and returned to the service. The signature covers
    // the hash, so building or formatting the text a second time could make the check fail.
    const std::string clientData = webauthn::clientDataJson("webauthn.get", challenge, rpId);
    const auto hash = tk::sha256(clientData);

    // Opened only after rpId and challenge have passed. Being declared before the assertion, it is
    // closed after the assertion is freed.
    Device d;
    fido_assert_t* a = fido_assert_new();
    // Holds the address of the pointer, which is what fido_assert_free takes, and frees the
    // assertion on each way out, exceptions included.
    std::unique_ptr<fido_assert_t*, void (*)(fido_assert_t**)> guard(&a, fido_assert_free);
    // The first failure stays in r and skips the remaining setters; it is thrown once, after the
    // last of them.
    int r = fido_assert_set_rp(a, rpId.c_str());
    if (r == FIDO_OK) r = fido_assert_set_clientdata_hash(a, hash.data(), hash.size());
    // Without any allowed credential the key looks for one it stores itself for this rpId.
    if (const Json* allow = json::tolerantList(req, "allowCredentials")) {
        for (const Json& c : *allow) {
            if (!c.is_object()) continue;
            const Bytes id = bytesOf(c, "id");
            if (r == FIDO_OK) r = fido_assert_allow_cred(a, id.data(), id.size());
        }
    }
    if (r == FIDO_OK) r = fido_assert_set_uv(a, uvOf(text(req, "userVerification")));
    if (r != FIDO_OK) throw fidoError(r, "request");
    // Blocks until the key is touched, refuses or times out. A null PIN means none is offered, and
    // a key that needs one then fails with FIDO_ERR_PIN_REQUIRED.
    r = fido_dev_get_assert(d.dev, a, job.pin ? job.pin->c_str() : nullptr);
    if (r != FIDO_OK) throw fidoError(r, "sign-in");
    // Everything below reads index 0, so at least one assertion must be there; further ones are
    // not used.
    if (fido_assert_count(a) < 1) throw AuthenticatorError(Kind::noCredentials, "no credential answered");

    PasskeyAssertion out;
    const Bytes id(fido_assert_id_ptr(a, 0), fido_assert_id_ptr(a, 0) + fido_assert_id_len(a, 0));
    out.id = out.rawId = webauthn::base64Url(id);
    out.clientDataJSON = webauthn::base64Url(clientData);
    // libfido2 gives the authenticator data of an assertion wrapped as a CBOR byte string, while
    // WebAuthn expects the bare bytes, hence the unwrapping.
    const Bytes wrapped(fido_assert_authdata_ptr(a, 0), fido_assert_authdata_ptr(a, 0) + fido_assert_authdata_len(a, 0));
    out.authenticatorData = webauthn::base64Url(webauthn::unwrapByteString(wrapped));
    out.signature = webauthn::base64Url(Bytes(fido_assert_sig_ptr(a, 0), fido_assert_sig_ptr(a, 0) + fido_assert_sig_len(a, 0)));
    // Stays empty when the key names no user; PasskeyService::login() then leaves the field out.
    if (fido_assert_user_id_len(a, 0) > 0) {
        out.userHandle = webauthn::base64Url(
            Bytes(fido_assert_user_id_ptr(a, 0), fido_assert_user_id_ptr(a, 0) + fido_assert_user_id_len(a, 0)));
    }
    out.clientExtensionResults = Json::object();
    return out;
}

PasskeyAttestation runCreate(const AssertJob& job) {
    const Json& req = job.request;
    const Json* rp = json::tolerantObject(req, "rp");
    const Json* user = json::tolerantObject(req, "user");
    if (!rp || !user) throw AuthenticatorError(Kind::other, "creation request without rp or user");
    const std::string rpId = text(*rp, "id");
    if (rpId.empty()) throw AuthenticatorError(Kind::unsupported, "creation request without rp id");
    const std::string challenge = text(req, "challenge");
    bytesOf(req, "challenge");
    const std::string clientData = webauthn::clientDataJson("webauthn.create", challenge, rpId);
    const auto hash = tk::sha256(clientData);

    // Takes the first type in the request's order that is one of the three: for -37, -257, -7 that
    // is -257 (RS256), although -7 (ES256) would fit as well. Zero means none was found.
    int alg = 0;
    if (const Json* params = json::tolerantList(req, "pubKeyCredParams")) {
        for (const Json& p : *params) {
            const auto a = json::tolerantInt(p, "alg", 0);
            if (a == COSE_ES256 || a == COSE_EDDSA || a == COSE_RS256) {
                alg = static_cast<int>(a);
                break;
            }
        }
    }
    if (alg == 0) throw AuthenticatorError(Kind::unsupported, "no key type the security key can make");

    Device d;
    fido_cred_t* c = fido_cred_new();
    // Frees the credential on each way out, as in runAssert.
    std::unique_ptr<fido_cred_t*, void (*)(fido_cred_t**)> guard(&c, fido_cred_free);
    const Bytes userId = bytesOf(*user, "id");
    const std::string rpName = text(*rp, "name"), userName = text(*user, "name"),
                      displayName = text(*user, "displayName");
    int r = fido_cred_set_type(c, alg);
    if (r == FIDO_OK) r = fido_cred_set_clientdata_hash(c, hash.data(), hash.size());
    if (r == FIDO_OK) r = fido_cred_set_rp(c, rpId.c_str(), rpName.empty() ? nullptr : rpName.c_str());
    if (r == FIDO_OK) {
        r = fido_cred_set_user(c, userId.data(), userId.size(), userName.c_str(),
                               displayName.empty() ? nullptr : displayName.c_str(), nullptr);
    }
    // A key that already holds one of these refuses with FIDO_ERR_CREDENTIAL_EXCLUDED, which
    // PasskeyService reports as passkey_exists.
    if (const Json* exclude = json::tolerantList(req, "excludeCredentials")) {
        for (const Json& e : *exclude) {
            if (!e.is_object()) continue;
            const Bytes id = bytesOf(e, "id");
            if (r == FIDO_OK) r = fido_cred_exclude(c, id.data(), id.size());
        }
    }
    if (const Json* sel = json::tolerantObject(req, "authenticatorSelection")) {
        const std::string resident = text(*sel, "residentKey");
        // "preferred" is treated like "required": the credential is stored on the key, so it can
        // later be found without a list of allowed ids. Otherwise the option is not set.
        if (r == FIDO_OK && (resident == "required" || resident == "preferred" || json::isTrue(*sel, "requireResidentKey"))) {
            r = fido_cred_set_rk(c, FIDO_OPT_TRUE);
        }
        if (r == FIDO_OK) r = fido_cred_set_uv(c, uvOf(text(*sel, "userVerification")));
    }
    if (r != FIDO_OK) throw fidoError(r, "request");
    r = fido_dev_make_cred(d.dev, c, job.pin ? job.pin->c_str() : nullptr);
    if (r != FIDO_OK) throw fidoError(r, "creation");

    PasskeyAttestation out;
    const Bytes id(fido_cred_id_ptr(c), fido_cred_id_ptr(c) + fido_cred_id_len(c));
    out.id = out.rawId = webauthn::base64Url(id);
    out.clientDataJSON = webauthn::base64Url(clientData);
    const Bytes attStmt(fido_cred_attstmt_ptr(c), fido_cred_attstmt_ptr(c) + fido_cred_attstmt_len(c));
    // The raw form carries no CBOR wrapping, so unlike in runAssert nothing is unwrapped.
    const Bytes authData(fido_cred_authdata_raw_ptr(c), fido_cred_authdata_raw_ptr(c) + fido_cred_authdata_raw_len(c));
    const char* fmt = fido_cred_fmt(c);
    out.attestationObject = webauthn::base64Url(webauthn::attestationObject(fmt ? fmt : "none", attStmt, authData));
    // Fixed, not asked from the key; PasskeyService::register_() passes it on to the service.
    out.transports = Json::array({"usb"});
    out.clientExtensionResults = Json::object();
    return out;
}

// Only lists the devices and opens none, so no touch or PIN is needed. A failed allocation or
// listing counts as no key.
bool anyKeyPresent() {
    fidoInitOnce();
    fido_dev_info_t* list = fido_dev_info_new(16);
    if (!list) return false;
    std::size_t found = 0;
    const int r = fido_dev_info_manifest(list, 16, &found);
    fido_dev_info_free(&list, 16);
    return r == FIDO_OK && found > 0;
}

class FidoAuthenticator final : public PasskeyAuthenticator {
public:
    explicit FidoAuthenticator(PinProvider pin) : pin_(std::move(pin)) {}

    // The flag is ignored; the request alone decides what the key is asked.
    QCoro::Task<PasskeyAssertion> authenticate(Json request, bool) override {
        QCoro::Task<PasskeyAssertion> t = withPin<PasskeyAssertion>(std::move(request), &runAssert);
        co_return co_await std::move(t);
    }
    QCoro::Task<PasskeyAttestation> create(Json request) override {
        QCoro::Task<PasskeyAttestation> t = withPin<PasskeyAttestation>(std::move(request), &runCreate);
        co_return co_await std::move(t);
    }
    QCoro::Task<bool> available() override {
        // Listing devices can take a while, so it runs on a worker as well.
        QFuture<bool> f = QtConcurrent::run(&anyKeyPresent);
        co_return co_await f;
    }

private:
    // Runs on a worker (the key waits for a touch); a key that wants its PIN is asked again with it.
    template <typename T>
    struct Outcome {
        // Set only on success; withPin() tests it before it looks at the other fields.
        std::optional<T> value;
        Kind kind = Kind::other;
        std::string message;
        bool pinRequired = false;
    };

    // Runs on a worker (the key waits for a touch); a key that wants its PIN is asked again with it.
    // Failures travel back as values: QtConcurrent carries only its own exception type.
    template <typename T>
    QCoro::Task<T> withPin(Json request, T (*fn)(const AssertJob&)) {
        AssertJob job{std::move(request), std::nullopt};
        for (int attempt = 0; attempt < 2; ++attempt) {
            // The worker gets its own copy of the job, so setting the PIN below cannot touch data
            // it reads.
            QFuture<Outcome<T>> f = QtConcurrent::run([job, fn] {
                Outcome<T> o;
                try {
                    o.value = fn(job);
                } catch (const AuthenticatorError& e) {
                    o.kind = e.kind();
                    o.message = e.what();
                    o.pinRequired = o.message.find(fido_strerr(FIDO_ERR_PIN_REQUIRED)) != std::string::npos;
                } catch (const std::exception& e) {
                    // Other exceptions keep the preset kind other and bring only their text.
                    o.message = e.what();
                }
                return o;
            });
            Outcome<T> o = co_await f;
            if (o.value) co_return std::move(*o.value);
            // A second attempt needs all three: this was the first, a PIN provider was given, and
            // the key wanted a PIN. A failure on the second attempt is therefore thrown as it is,
            // so a mistyped PIN is not asked for again.
            if (!(attempt == 0 && pin_ && o.pinRequired)) throw AuthenticatorError(o.kind, o.message);
            QCoro::Task<std::optional<std::string>> asking = pin_();
            job.pin = co_await std::move(asking);
            // No PIN means the user gave up, and PasskeyService turns that into PasskeyCancelled.
            if (!job.pin) throw AuthenticatorError(Kind::cancelled, "no PIN given");
        }
        throw AuthenticatorError(Kind::other, "the security key refused the PIN");
    }

    PinProvider pin_;
};

}  // namespace

// The provider may be empty; a key that wants a PIN then ends the ceremony as cancelled.
std::shared_ptr<PasskeyAuthenticator> makeFidoAuthenticator(PinProvider pin) {
    return std::make_shared<FidoAuthenticator>(std::move(pin));
}

}  // namespace tessaro
