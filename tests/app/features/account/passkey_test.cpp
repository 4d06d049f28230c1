/*
 * Checks the passkey ceremonies against a fake HTTP server and a scripted authenticator, then the
 * WebAuthn encoding helpers by themselves. In a ceremony the service fetches options from the
 * server, hands them to the authenticator and posts its answer back; the tests look at what each
 * step received and which error comes out when one breaks. Server routes and the fake's fields are
 * changed between calls on the same service, so the blocks within a test depend on their order.
 * The codec test decodes with libcbor what the helpers encode, and the other way round.
 */
#include "features/account/application/passkey_service.h"
#include "features/account/data/webauthn_codec.h"

#include <gtest/gtest.h>

#include <cbor.h>

#include "account_test_util.h"

using namespace tessaro;
using namespace tessaro::test;
using Response = FakeHttpServer::Response;

namespace {

// Stands in for a security key: it counts calls, keeps the last request and returns whatever its
// fields hold at that moment, so a test can change the answer between two calls.
struct FakeAuthenticator : PasskeyAuthenticator {
    int asked = 0, availability = 0;
    // While set, both ceremonies throw it after counting the call and recording the request. It
    // stays in force until it is replaced or reset.
    std::optional<AuthenticatorError> fail;
    PasskeyAssertion assertion{"cid", "cid", "cdj", "ad", "sig", "", Json()};
    // The 7 among the transports is deliberately not a string; the creation test checks that it is
    // dropped.
    PasskeyAttestation attestation{"nid", "nid", "cdj", "ao", Json::array({"usb", 7, "nfc"}), Json()};
    Json lastRequest;

    QCoro::Task<PasskeyAssertion> authenticate(Json request, bool) override {
        ++asked;
        lastRequest = request;
        // This is a coroutine, so the exception is held in the task and reaches the service when
        // it awaits the result.
        if (fail) throw *fail;
        co_return assertion;
    }
    QCoro::Task<PasskeyAttestation> create(Json request) override {
        ++asked;
        lastRequest = request;
        if (fail) throw *fail;
        co_return attestation;
    }
    QCoro::Task<bool> available() override {
        ++availability;
        co_return false;
    }
};

// Name E explicitly; T is deduced from the task. The caught exception is returned by value for the
// caller to inspect. An exception of another type passes through, and a task that succeeds records
// a failure and throws, since there is no E to return.
template <typename E, typename T>
E failure(QCoro::Task<T> task) {
    try {
        runTask(std::move(task));
    } catch (const E& e) {
        return e;
    }
    ADD_FAILURE() << "no failure of the expected type";
    throw std::runtime_error("no failure");
}

TEST(PasskeyService, SignInCeremony) {
    ApiRig rig;
    auto fake = std::make_shared<FakeAuthenticator>();
    PasskeyService service(rig.api, fake);

    // These options lack a challenge_id, so the sign-in must stop before the authenticator is
    // asked.
    rig.server.route("POST", "/auth/passkey/options", Response::json({{"publicKey", {{"challenge", "c"}}}}));
    const PasskeyFailure none = failure<PasskeyFailure>(service.login());
    EXPECT_EQ(none.code(), "passkey_failed");
    EXPECT_EQ(none.message(), "no options");
    EXPECT_EQ(fake->asked, 0);

    rig.server.route("POST", "/auth/passkey/options",
                     Response::json({{"challenge_id", "ch1"}, {"publicKey", {{"challenge", "c"}, {"rpId", "x"}}}}));
    // The server's "unknown_passkey" comes out as the code "passkey_unknown", with the server's
    // message kept.
    rig.server.route("POST", "/auth/passkey/login", Response::json({{"error", "unknown_passkey"}, {"message", "who?"}}, 400));
    const PasskeyFailure unknown = failure<PasskeyFailure>(service.login());
    EXPECT_EQ(unknown.code(), "passkey_unknown");
    EXPECT_EQ(unknown.message(), "who?");
    // The authenticator is given only the inner publicKey object; the challenge_id stays with the
    // service, which returns it with the login request.
    EXPECT_EQ(fake->lastRequest, Json({{"challenge", "c"}, {"rpId", "x"}}));
    const Json sent = rig.server.lastRequest().json();
    EXPECT_EQ(sent["challenge_id"], "ch1");
    EXPECT_EQ(sent["client_id"], "tessaro-app");
    EXPECT_EQ(sent["credential"]["type"], "public-key");
    // The user handle is left out when the authenticator gives none, and appears once the fake
    // supplies "uh" below.
    EXPECT_FALSE(sent["credential"]["response"].contains("userHandle"));
    // The extension results go out as an empty object, not as null, when the fake sets none.
    EXPECT_EQ(sent["credential"]["clientExtensionResults"], Json::object());

    rig.server.route("POST", "/auth/passkey/login", Response::json({{"access_token", "a"}, {"refresh_token", "r"},
                                                                     {"user", {{"id", "pk-user"}}}}));
    fake->assertion.userHandle = "uh";
    EXPECT_EQ(runTask(service.login()).id, "pk-user");
    EXPECT_EQ(rig.server.lastRequest().json()["credential"]["response"]["userHandle"], "uh");

    struct Case {
        AuthenticatorError::Kind kind;
        std::optional<std::string> code;  // none: cancelled
    };
    using K = AuthenticatorError::Kind;
    // Cancelling and timing out both end as PasskeyCancelled, which carries no code to check here;
    // the other kinds become a PasskeyFailure with a code of their own.
    for (const Case& c : {Case{K::cancelled, std::nullopt}, Case{K::timeout, std::nullopt},
                         Case{K::unsupported, "passkey_unsupported"}, Case{K::noCredentials, "passkey_none"},
                         Case{K::excluded, "passkey_exists"}, Case{K::other, "passkey_failed"}}) {
        // Replaced on each turn. The routes still answer as before, so the error can only come
        // from the authenticator.
        fake->fail = AuthenticatorError(c.kind, "key said no");
        if (c.code) {
            EXPECT_EQ(failure<PasskeyFailure>(service.login()).code(), *c.code);
        } else {
            failure<PasskeyCancelled>(service.login());
        }
    }
}

TEST(PasskeyService, CreationCeremonyListAndSupport) {
    ApiRig rig;
    rig.signIn("acc", "ref");
    auto fake = std::make_shared<FakeAuthenticator>();
    // A cell shared by two services. The empty optional means not asked yet, which keeps it
    // distinct from a stored false.
    auto support = std::make_shared<std::optional<bool>>();
    PasskeyService service(rig.api, fake, support);
    rig.server.route("POST", "/auth/passkeys/options", Response::json({{"challenge_id", "c2"}, {"publicKey", Json::object()}}));
    // Loosely typed fields: the number 12 becomes the id "12", the string "true" does not count as
    // a boolean and gives false, and an unreadable date is left empty.
    rig.server.route("POST", "/auth/passkeys",
                     Response::json({{"data", {{"id", 12}, {"name", "Key"}, {"synced", "true"}, {"created_at", "nope"}}}}));
    const PasskeyInfo info = runTask(service.register_());
    EXPECT_EQ(info.id, "12");
    EXPECT_FALSE(info.synced);
    EXPECT_FALSE(info.createdAt);
    const Json sent = rig.server.lastRequest().json();
    EXPECT_EQ(sent["platform"], "linux");
    EXPECT_EQ(sent["credential"]["response"]["transports"], Json({"usb", "nfc"}));
    // Creating a passkey belongs to a signed-in account, so both the options request and the
    // creation request carry the access token.
    for (const auto& r : rig.server.requests()) EXPECT_EQ(r.header("authorization"), "Bearer acc") << r.method << " " << r.target;

    // This server code is passed on unchanged, unlike "unknown_passkey" at sign-in.
    rig.server.route("POST", "/auth/passkeys", Response::json({{"error", "too_many_passkeys"}}, 400));
    EXPECT_EQ(failure<PasskeyFailure>(service.register_()).code(), "too_many_passkeys");

    rig.server.route("GET", "/auth/passkeys", Response::json({{"data", {{{"id", "a"}, {"last_used_at", "2025-01-02T03:04:05Z"}}}}}));
    const auto list = runTask(service.list());
    ASSERT_EQ(list.size(), 1u);
    ASSERT_TRUE(list[0].lastUsedAt);
    // The server sends the time in UTC, marked by the Z; the list holds it as local time.
    EXPECT_FALSE(list[0].lastUsedAt->isUtc());

    EXPECT_FALSE(runTask(service.supported()));
    PasskeyService another(rig.api, fake, support);
    EXPECT_FALSE(runTask(another.supported()));
    // The second service reused the answer in the shared cell, even though that answer was false.
    EXPECT_EQ(fake->availability, 1);
}

TEST(WebAuthnCodec, ClientDataAndAttestationDecodeBack) {
    const std::string cd = webauthn::clientDataJson("webauthn.create", "Y2hhbA", "auth.example.com");
    const Json parsed = Json::parse(cd);
    // Json keeps keys in the order they were written, so comparing the dump checks the order of
    // the fields as well as their values.
    EXPECT_EQ(parsed.dump(),
              R"({"type":"webauthn.create","challenge":"Y2hhbA","origin":"https://auth.example.com","crossOrigin":false})");
    EXPECT_EQ(webauthn::fromBase64Url(webauthn::base64Url(cd)), webauthn::Bytes(cd.begin(), cd.end()));

    // An attestation statement as a key encodes it: {"alg": -7, "sig": h'0102'}.
    cbor_item_t* stmt = cbor_new_definite_map(2);
    // CBOR stores a negative integer as -1 - n, so 6 encodes -7. The map takes its own reference
    // to each item and cbor_move gives up the builder's, so releasing the map later frees them
    // all.
    cbor_map_add(stmt, {cbor_move(cbor_build_string("alg")), cbor_move(cbor_build_negint8(6))});
    const unsigned char sig[] = {1, 2};
    cbor_map_add(stmt, {cbor_move(cbor_build_string("sig")), cbor_move(cbor_build_bytestring(sig, 2))});
    unsigned char* buf = nullptr;
    size_t size = 0;
    // The return value n is the number of bytes written, so the copy is made with n and not with
    // the buffer size.
    const size_t n = cbor_serialize_alloc(stmt, &buf, &size);
    const webauthn::Bytes stmtBytes(buf, buf + n);
    free(buf);
    cbor_decref(&stmt);

    const webauthn::Bytes authData = {9, 8, 7, 6};
    // The statement goes in already encoded and must be embedded as a map, not wrapped as a byte
    // string; the type check on the second value below depends on this.
    const webauthn::Bytes object = webauthn::attestationObject("packed", stmtBytes, authData);
    cbor_load_result res;
    cbor_item_t* root = cbor_load(object.data(), object.size(), &res);
    ASSERT_EQ(res.error.code, CBOR_ERR_NONE);
    ASSERT_TRUE(cbor_isa_map(root));
    ASSERT_EQ(cbor_map_size(root), 3u);
    cbor_pair* pairs = cbor_map_handle(root);
    // libcbor strings do not end in a null character, so the length has to be passed along.
    auto key = [&](int i) {
        return std::string(reinterpret_cast<const char*>(cbor_string_handle(pairs[i].key)), cbor_string_length(pairs[i].key));
    };
    EXPECT_EQ(key(0), "fmt");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(cbor_string_handle(pairs[0].value)), cbor_string_length(pairs[0].value)),
              "packed");
    EXPECT_EQ(key(1), "attStmt");
    ASSERT_TRUE(cbor_isa_map(pairs[1].value));
    EXPECT_EQ(cbor_map_size(pairs[1].value), 2u);
    EXPECT_EQ(key(2), "authData");
    ASSERT_TRUE(cbor_isa_bytestring(pairs[2].value));
    EXPECT_EQ(webauthn::Bytes(cbor_bytestring_handle(pairs[2].value),
                              cbor_bytestring_handle(pairs[2].value) + cbor_bytestring_length(pairs[2].value)),
              authData);
    // The pairs point into root, so it is released only after the last check.
    cbor_decref(&root);

    // libfido2 hands authenticator data over as a CBOR byte string.
    cbor_item_t* wrapped = cbor_build_bytestring(authData.data(), authData.size());
    unsigned char* wbuf = nullptr;
    size_t wsize = 0;
    const size_t wn = cbor_serialize_alloc(wrapped, &wbuf, &wsize);
    // The four bytes are encoded as five, one header byte and the data; unwrapping gives the four
    // back.
    EXPECT_EQ(webauthn::unwrapByteString(webauthn::Bytes(wbuf, wbuf + wn)), authData);
    free(wbuf);
    cbor_decref(&wrapped);
}

}  // namespace
