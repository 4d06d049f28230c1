/*
 * Pins down the binary format that messages and method calls use. Values are encoded and decoded
 * again to show that nothing is lost, and tables fix the exact bytes, the size prefixes and the
 * inputs that must throw CodecError. Method calls and envelopes are sequences of the same encoded
 * values, so the last test builds on the format that the earlier ones establish. The codecs are
 * reached through shared instances.
 */
#include "toolkit/channels/standard_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "toolkit/channels/channel_errors.h"

using namespace tk;

namespace {

using Bytes = std::vector<uint8_t>;

const StandardMessageCodec& codec() { return StandardMessageCodec::instance(); }

// Comparing the result with the input also checks the type, so an int64 of 5 that came back as an
// int32 would fail.
EncodableValue roundTrip(const EncodableValue& v) { return codec().decodeMessage(codec().encodeMessage(v)); }

TEST(StandardMessageCodec, EveryKindOfValueRoundTrips) {
    // The strings of 253, 254 and 70000 bytes cover the three forms of the size prefix.
    const std::vector<EncodableValue> values = {
        EncodableValue(),
        true,
        false,
        0,
        -1,
        std::numeric_limits<int32_t>::min(),
        std::numeric_limits<int32_t>::max(),
        int64_t{5},  // stays 64-bit although it fits in 32
        std::numeric_limits<int64_t>::min(),
        std::numeric_limits<int64_t>::max(),
        0.0,
        -0.5,
        1e300,
        std::numeric_limits<double>::infinity(),
        "",
        "héllo wörld ✓",
        std::string(253, 'a'),
        std::string(254, 'b'),
        std::string(70000, 'c'),
        EncodableBytes{},
        EncodableBytes{0, 1, 254, 255},
        std::vector<int32_t>{1, -2, 3},
        std::vector<int64_t>{std::numeric_limits<int64_t>::min(), 0},
        std::vector<float>{0.5f, -1.25f, 3.0f},
        std::vector<double>{},
        std::vector<double>{1.5, -2.25},
        EncodableList{},
        EncodableList{1, "two", 3.0, EncodableValue(), EncodableList{true}},
        EncodableMap{},
        // Key order is part of the value.
        EncodableMap{{"z", 1}, {"a", 2}, {"m", EncodableMap{{"inner", std::vector<float>{1.f}}}}},
        EncodableMap{{1, "int key"}, {EncodableValue(), "null key"}, {"s", EncodableValue()}},
    };
    for (const EncodableValue& v : values) {
        // The text is cut to 80 characters so that the 70000-byte string does not flood a failure
        // message.
        SCOPED_TRACE(v.toDebugString().substr(0, 80));
        EXPECT_EQ(roundTrip(v), v);
        // Inside a list the alignment padding starts at another offset.
        EncodableValue nested = EncodableList{"x", v, 7};
        // In the list, v starts at offset 5, after two list bytes and three for "x". A double
        // there gets 2 padding bytes instead of the 7 it has alone. The trailing 7 shows that
        // decoding v stopped exactly at its end.
        EXPECT_EQ(roundTrip(nested), nested);
    }
    // Kept out of the table because NaN does not equal itself.
    EncodableValue nan = roundTrip(std::nan(""));
    EXPECT_TRUE(nan.isDouble() && std::isnan(nan.get<double>()));
}

TEST(StandardMessageCodec, ByteExactEncodings) {
    struct Case {
        const char* name;
        EncodableValue value;
        Bytes bytes;
    };
    // A type byte comes first, then the payload with its lowest byte first. Typed lists write
    // their count and then pad to the element size: the int32 list has 2 bytes of header and 2
    // zeros, so its numbers start at offset 4.
    const std::vector<Case> cases = {
        {"null", EncodableValue(), {0}},
        {"true", true, {1}},
        {"false", false, {2}},
        {"int32", 0x01020304, {3, 4, 3, 2, 1}},
        {"negative int32", -2, {3, 0xfe, 0xff, 0xff, 0xff}},
        {"int64", int64_t{0x0102030405060708}, {4, 8, 7, 6, 5, 4, 3, 2, 1}},
        // The double is aligned to 8 from the buffer start: 7 zero bytes after the type byte.
        {"double", 1.0, {6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f}},
        {"string", "hi", {7, 2, 'h', 'i'}},
        {"utf-8 string", "é", {7, 2, 0xc3, 0xa9}},
        {"bytes", EncodableBytes{9, 8}, {8, 2, 9, 8}},
        {"int32 list", std::vector<int32_t>{1, 2}, {9, 2, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}},
        {"int64 list", std::vector<int64_t>{1}, {10, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
        {"float32 list", std::vector<float>{1.0f}, {14, 1, 0, 0, 0, 0, 0x80, 0x3f}},
        {"float64 list", std::vector<double>{2.0}, {11, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40}},
        {"list", EncodableList{true, EncodableValue()}, {12, 2, 1, 0}},
        {"map keeps order", EncodableMap{{"b", 1}, {"a", false}},
         {13, 2, 7, 1, 'b', 3, 1, 0, 0, 0, 7, 1, 'a', 2}},
        // A double inside a list: padding counts from the buffer start (offset 3 → 8).
        {"nested double", EncodableList{2.0}, {12, 1, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(codec().encodeMessage(c.value), c.bytes);
        EXPECT_EQ(codec().decodeMessage(c.bytes), c.value);
    }
}

TEST(StandardMessageCodec, SizePrefixes) {
    struct Case {
        size_t length;
        Bytes prefix;  // after the type byte
    };
    // Lengths up to 253 take one byte, because 254 and 255 announce a 2-byte or 4-byte length.
    // 0xffff is the last to fit in two bytes; 0x10000 needs four, written as 0, 0, 1, 0.
    for (const Case& c : std::vector<Case>{{253, {253}},
                                           {254, {254, 254, 0}},
                                           {0xffff, {254, 0xff, 0xff}},
                                           {0x10000, {255, 0, 0, 1, 0}}}) {
        SCOPED_TRACE(c.length);
        Bytes encoded = codec().encodeMessage(EncodableBytes(c.length, 7));
        // Must hold before the next line, which would otherwise build iterators past the end. For
        // length 254 the total is 1 + 3 + 254 = 258.
        ASSERT_EQ(encoded.size(), 1 + c.prefix.size() + c.length);
        EXPECT_EQ(Bytes(encoded.begin() + 1, encoded.begin() + 1 + c.prefix.size()), c.prefix);
    }
}

TEST(StandardMessageCodec, MalformedInputIsRefused) {
    // Most rows promise more data than they hold: the typed list announces three int32 but carries
    // one, and the huge prefix claims 0xffffffff elements with none behind it. The last row is a
    // complete null followed by a spare byte.
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"unknown type", {5}},
        {"unknown type 15", {15}},
        {"truncated int32", {3, 1, 2}},
        {"truncated double padding", {6, 0, 0}},
        {"string longer than message", {7, 5, 'a'}},
        {"huge size prefix", {12, 255, 0xff, 0xff, 0xff, 0xff}},
        {"typed list runs past end", {9, 3, 0, 0, 1, 0, 0, 0}},
        {"map missing value", {13, 1, 0}},
        {"trailing bytes", {0, 0}},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        EXPECT_THROW(codec().decodeMessage(bytes), CodecError);
    }
    // An empty message is not an error: it stands for null.
    EXPECT_EQ(codec().decodeMessage(Bytes{}), EncodableValue());

    // Hostile nesting fails cleanly instead of exhausting the stack.
    Bytes deep;
    // Each round opens a list with a single element, so the lists nest 100000 deep.
    for (int i = 0; i < 100000; ++i) {
        deep.push_back(12);
        deep.push_back(1);
    }
    // A null as the innermost element completes the message, so depth is the only reason left to
    // refuse it.
    deep.push_back(0);
    EXPECT_THROW(codec().decodeMessage(deep), CodecError);
}

TEST(StandardMethodCodec, CallsAndEnvelopes) {
    const StandardMethodCodec& methods = StandardMethodCodec::instance();

    MethodCall call{"probe", EncodableMap{{"path", "/a.mov"}}};
    Bytes encoded = methods.encodeMethodCall(call);
    // The name, then the arguments, each as a plain value.
    Bytes expected = codec().encodeMessage("probe");
    // writeValue appends to the buffer, so the arguments follow directly after the encoded name.
    codec().writeValue(expected, call.arguments);
    EXPECT_EQ(encoded, expected);
    EXPECT_EQ(methods.decodeMethodCall(encoded), call);
    // These bytes are two complete values, an int32 and a null, so the refusal is about the name
    // not being a string.
    EXPECT_THROW(methods.decodeMethodCall(Bytes{3, 1, 0, 0, 0, 0}), CodecError);

    // The leading 0 marks success, and the 1 after it is the encoded true.
    EXPECT_EQ(methods.encodeSuccessEnvelope(true), (Bytes{0, 1}));
    EXPECT_EQ(methods.decodeEnvelope(methods.encodeSuccessEnvelope(EncodableList{1, 2.5})), (EncodableList{1, 2.5}));

    Bytes error = methods.encodeErrorEnvelope("export", "disk full", 7);
    // The leading 1 marks an error. Code, message and details follow as plain values: two strings
    // with their lengths 6 and 9, then 7 as an int32.
    EXPECT_EQ(error, (Bytes{1, 7, 6, 'e', 'x', 'p', 'o', 'r', 't', 7, 9, 'd', 'i', 's', 'k', ' ', 'f', 'u', 'l', 'l',
                            3, 7, 0, 0, 0}));
    try {
        methods.decodeEnvelope(error);
        FAIL() << "no error";
    } catch (const PlatformError& e) {
        EXPECT_EQ(e.code(), "export");
        EXPECT_EQ(e.message(), "disk full");
        EXPECT_EQ(e.details(), EncodableValue(7));
    }
    // An empty message travels as null.
    EXPECT_EQ(methods.encodeErrorEnvelope("x", "", {}), (Bytes{1, 7, 1, 'x', 0, 0}));
    // The first byte must be 0 or 1.
    EXPECT_THROW(methods.decodeEnvelope(Bytes{2, 0}), CodecError);
    // Unlike an empty message, an empty envelope is refused, since it has no marker byte.
    EXPECT_THROW(methods.decodeEnvelope(Bytes{}), CodecError);
    EXPECT_THROW(methods.decodeEnvelope(Bytes{1, 3, 1, 0, 0, 0, 0, 0}), CodecError);  // code not a string
}

}  // namespace
