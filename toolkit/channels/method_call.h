// One call on a method channel: a method name and its arguments.
#pragma once

#include <string>

#include "toolkit/channels/encodable_value.h"

namespace tk {

struct MethodCall {
    std::string method;
    EncodableValue arguments;

    // Argument lookup by key; null when the arguments are not a map or lack the key.
    const EncodableValue& operator[](std::string_view key) const { return arguments[key]; }
    // The arguments as a map; an empty map for anything else (null included).
    const EncodableMap& argumentsMap() const { return arguments.asMap(); }

    bool operator==(const MethodCall&) const = default;
};

}  // namespace tk
