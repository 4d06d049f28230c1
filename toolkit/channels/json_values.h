// Moving between JSON documents and channel values. Maps keep their key order
// both ways; JSON integers become int32 when they fit, else int64 (the width
// the standard codec would pick for them).
#pragma once

#include <nlohmann/json.hpp>

#include "toolkit/channels/encodable_value.h"

namespace tk {

EncodableValue encodableFromJson(const nlohmann::ordered_json& json);

// Typed lists become arrays of numbers and bytes an array of 0–255. Map keys
// must be strings or integers (written as their decimal text); other keys and
// non-finite doubles throw std::invalid_argument, as JSON cannot hold them.
nlohmann::ordered_json jsonFromEncodable(const EncodableValue& value);

}  // namespace tk
