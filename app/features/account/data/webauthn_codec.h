// WebAuthn's byte forms as a security key's client builds them: the client data JSON whose
// SHA-256 the key signs, base64url texts, and the CBOR attestation object.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro::webauthn {

using Bytes = std::vector<std::uint8_t>;

// {"type":…,"challenge":…,"origin":"https://"+rpId,"crossOrigin":false}, in that order.
std::string clientDataJson(std::string_view type, std::string_view challenge, std::string_view rpId);

std::string base64Url(const Bytes& bytes);
std::string base64Url(std::string_view bytes);
// Accepts padded and unpadded text, and the standard alphabet's "+" and "/".
Bytes fromBase64Url(std::string_view text);

// The CBOR map {"fmt": fmt, "attStmt": <attStmt>, "authData": <bytes>}; `attStmtCbor` is the
// attestation statement as the key encoded it (a CBOR map; empty means none: {}).
Bytes attestationObject(std::string_view fmt, const Bytes& attStmtCbor, const Bytes& authData);

// The contents of a CBOR byte string (libfido2 hands authenticator data over in that form);
// the input itself when it is not one.
Bytes unwrapByteString(const Bytes& cbor);

}  // namespace tessaro::webauthn
