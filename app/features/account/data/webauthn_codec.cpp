/*
 * Converts between WebAuthn's values and their encoded forms. JSON and base64url go through the
 * Json type and Qt, CBOR through libcbor, whose reference-counted items are held in CborItem so
 * that early returns and exceptions release them. Malformed CBOR input leads to a fallback value,
 * while malformed base64url and failed encoding throw.
 */
#include "features/account/data/webauthn_codec.h"

#include "model/json.h"

#include <QByteArray>
#include <cbor.h>

#include <memory>
#include <stdexcept>

namespace tessaro::webauthn {

namespace {

struct CborFree {
    void operator()(cbor_item_t* item) const {
        if (item) cbor_decref(&item);
    }
};
using CborItem = std::unique_ptr<cbor_item_t, CborFree>;

CborItem loadCbor(const Bytes& bytes) {
    if (bytes.empty()) return nullptr;
    cbor_load_result result;
    CborItem item(cbor_load(bytes.data(), bytes.size(), &result));
    if (result.error.code != CBOR_ERR_NONE) return nullptr;
    return item;
}

}  // namespace

std::string clientDataJson(std::string_view type, std::string_view challenge, std::string_view rpId) {
    Json j = Json::object();
    j["type"] = std::string(type);
    j["challenge"] = std::string(challenge);
    j["origin"] = "https://" + std::string(rpId);
    j["crossOrigin"] = false;
    // The signature covers a hash of exactly these bytes, so pass this string on as it is; parsing
    // and writing it again could change them.
    return j.dump();
}

std::string base64Url(std::string_view bytes) {
    const QByteArray raw(bytes.data(), static_cast<qsizetype>(bytes.size()));
    // The bytes FB FF give "-_8", where standard base64 would give "+/8=".
    return raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals).toStdString();
}

std::string base64Url(const Bytes& bytes) {
    return base64Url(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

Bytes fromBase64Url(std::string_view text) {
    std::string t(text);
    for (char& c : t) {
        // The strict decoder below knows only the URL alphabet and would reject these two
        // characters.
        if (c == '+') c = '-';
        if (c == '/') c = '_';
    }
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(t),
                                                        QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok) throw std::invalid_argument("not base64url text");
    return Bytes(decoded.decoded.begin(), decoded.decoded.end());
}

Bytes attestationObject(std::string_view fmt, const Bytes& attStmtCbor, const Bytes& authData) {
    // The size must equal the number of put() calls below, as a definite map refuses further
    // entries.
    CborItem map(cbor_new_definite_map(3));
    CborItem statement = loadCbor(attStmtCbor);
    if (!statement || !cbor_isa_map(statement.get())) statement.reset(cbor_new_definite_map(0));
    // Takes over one reference to `value`. The map adds references of its own, so k and v can
    // release theirs at the end of the call.
    auto put = [&](const char* key, cbor_item_t* value) {
        CborItem k(cbor_build_string(key));
        CborItem v(value);
        if (!cbor_map_add(map.get(), cbor_pair{k.get(), v.get()})) throw std::runtime_error("attestation object");
    };
    put("fmt", cbor_build_string(std::string(fmt).c_str()));
    // The extra reference is the one put() releases; `statement` still owns and releases its own.
    put("attStmt", cbor_incref(statement.get()));
    put("authData", cbor_build_bytestring(authData.data(), authData.size()));
    unsigned char* buffer = nullptr;
    size_t size = 0;
    const size_t length = cbor_serialize_alloc(map.get(), &buffer, &size);
    // Copied before the buffer is freed; a failed encoding has length 0 and throws only after the
    // release.
    Bytes out(buffer, buffer + length);
    free(buffer);
    if (length == 0) throw std::runtime_error("attestation object could not be encoded");
    return out;
}

Bytes unwrapByteString(const Bytes& cbor) {
    CborItem item = loadCbor(cbor);
    // A byte string in chunks has no single block of data to copy, so it is returned unchanged
    // like any other item. The definite string 43 01 02 03 yields 01 02 03.
    if (!item || !cbor_isa_bytestring(item.get()) || !cbor_bytestring_is_definite(item.get())) return cbor;
    const unsigned char* data = cbor_bytestring_handle(item.get());
    return Bytes(data, data + cbor_bytestring_length(item.get()));
}

}  // namespace tessaro::webauthn
