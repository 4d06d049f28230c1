/*
 * Puts the text of an ApiError together once, in the constructor, so that what() can hand out a
 * pointer without allocating.
 */
#include "features/account/domain/api_error.h"

namespace tessaro {

ApiError::ApiError(int status, std::string code, std::optional<std::string> message, std::optional<Json> body)
    : status_(status), code_(std::move(code)), message_(std::move(message)), body_(std::move(body)) {
    text_ = "ApiError(" + std::to_string(status_) + ", " + code_;
    if (message_) text_ += ": " + *message_;
    text_ += ")";
}

}  // namespace tessaro
