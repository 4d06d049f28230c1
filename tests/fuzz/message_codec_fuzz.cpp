// The standard message codec's reader: any bytes decode to a value whose encoding
// decodes and encodes to the same bytes (values are compared as bytes: NaN is not equal
// to itself), or fail with an exception.
#include "toolkit/channels/standard_codec.h"

#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const tk::StandardMessageCodec codec;
    const std::span<const std::uint8_t> bytes(data, size);
    tk::EncodableValue value;
    try {
        value = codec.decodeMessage(bytes);
    } catch (const std::exception&) {
        return 0;
    }
    const std::vector<std::uint8_t> encoded = codec.encodeMessage(value);
    if (codec.encodeMessage(codec.decodeMessage(encoded)) != encoded) std::abort();
    try {
        (void)tk::StandardMethodCodec().decodeMethodCall(bytes);
    } catch (const std::exception&) {
    }
    try {
        (void)tk::StandardMethodCodec().decodeEnvelope(bytes);
    } catch (const std::exception&) {
    }
    return 0;
}
