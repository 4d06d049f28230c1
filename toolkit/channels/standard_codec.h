// The standard message codec: the byte form of EncodableValues.
//
// Channels inside the process move values and never need it; it exists for
// values that leave the process or must be stored byte for byte. Wire form:
// one type byte per value (0 null, 1 true, 2 false, 3 int32, 4 int64,
// 6 float64, 7 string, 8 bytes, 9 int32 list, 10 int64 list, 11 float64 list,
// 12 list, 13 map, 14 float32 list); sizes as one byte below 254, else 254 +
// uint16, else 255 + uint32; little-endian; doubles and typed-list elements
// aligned to their element size from the start of the buffer. Integers keep
// their declared width (an int64 is written as type 4 whatever its value).
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "toolkit/channels/encodable_value.h"
#include "toolkit/channels/method_call.h"

namespace tk {

// Malformed or truncated input.
class CodecError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class StandardMessageCodec {
public:
    static const StandardMessageCodec& instance();

    std::vector<uint8_t> encodeMessage(const EncodableValue& value) const;
    // An empty buffer is null. Throws CodecError on bad or trailing bytes.
    EncodableValue decodeMessage(std::span<const uint8_t> bytes) const;

    // Building blocks for envelopes: append one value / read one value at `pos`.
    void writeValue(std::vector<uint8_t>& out, const EncodableValue& value) const;
    EncodableValue readValue(std::span<const uint8_t> bytes, size_t& pos) const;
};

class StandardMethodCodec {
public:
    static const StandardMethodCodec& instance();

    // The encoded method name, then the encoded arguments.
    std::vector<uint8_t> encodeMethodCall(const MethodCall& call) const;
    MethodCall decodeMethodCall(std::span<const uint8_t> bytes) const;

    // Byte 0, then the value.
    std::vector<uint8_t> encodeSuccessEnvelope(const EncodableValue& result) const;
    // Byte 1, then code, message (null when empty) and details.
    std::vector<uint8_t> encodeErrorEnvelope(const std::string& code, const std::string& message,
                                             const EncodableValue& details) const;
    // The value of a success envelope; throws PlatformError for an error
    // envelope and CodecError for anything else.
    EncodableValue decodeEnvelope(std::span<const uint8_t> bytes) const;
};

}  // namespace tk
