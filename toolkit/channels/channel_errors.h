// What a method call can end with besides a value.
#pragma once

#include <stdexcept>
#include <string>

#include "toolkit/channels/encodable_value.h"

namespace tk {

// The other side answered with an error {code, message, details}.
class PlatformError : public std::runtime_error {
public:
    PlatformError(std::string code, std::string message = {}, EncodableValue details = {});

    const std::string& code() const { return code_; }
    const std::string& message() const { return message_; }
    const EncodableValue& details() const { return details_; }

private:
    std::string code_;
    std::string message_;
    EncodableValue details_;
};

// Nothing handles the channel, or its handler does not implement the method.
class NotImplementedError : public std::runtime_error {
public:
    NotImplementedError(std::string channel, std::string method);

    const std::string& channel() const { return channel_; }
    const std::string& method() const { return method_; }

private:
    std::string channel_;
    std::string method_;
};

}  // namespace tk
