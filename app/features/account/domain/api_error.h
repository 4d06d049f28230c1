// Failures of the web-service client. An error reply of a service is an ApiError; a request
// that got no usable reply (no connection, a time-out, a broken transfer) is a TransportError;
// an error reply whose fields have the wrong types is a MalformedReply. Callers treat the last
// two alike ("network", "offline").
#pragma once

#include "model/json.h"
#include "core/net/transport_error.h"

#include <optional>
#include <stdexcept>
#include <string>

namespace tessaro {

class ApiError : public std::exception {
public:
    ApiError(int status, std::string code, std::optional<std::string> message = std::nullopt,
             std::optional<Json> body = std::nullopt);

    int status() const { return status_; }
    const std::string& code() const { return code_; }
    const std::optional<std::string>& message() const { return message_; }
    // The decoded error reply when it was a JSON object.
    const std::optional<Json>& body() const { return body_; }

    // "ApiError(401, signed_out)" or "ApiError(400, invalid_email: Bad address)"
    const char* what() const noexcept override { return text_.c_str(); }

private:
    int status_;
    std::string code_;
    std::optional<std::string> message_;
    std::optional<Json> body_;
    std::string text_;
};

// A reply that does not have the shape the client needs (an error reply whose "error" is not
// text, a token reply without its tokens, a project reply that is not an object).
class MalformedReply : public std::runtime_error {
public:
    explicit MalformedReply(const std::string& message) : std::runtime_error("malformed reply: " + message) {}
};

// The codes of the client's own failures.
namespace apiCodes {
inline constexpr const char* signedOut = "signed_out";
inline constexpr const char* notConfigured = "not_configured";
inline constexpr const char* downloadFailed = "download_failed";
inline constexpr const char* uploadUrlMissing = "upload_url_missing";
inline constexpr const char* uploadIdMissing = "upload_id_missing";
inline constexpr const char* uploadFailed = "upload_failed";
}  // namespace apiCodes

}  // namespace tessaro
