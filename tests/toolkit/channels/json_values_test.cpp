/*
 * Checks conversion between JSON documents and EncodableValue in both directions, including values
 * that one side cannot hold. The ordered JSON type is used because key order counts both in map
 * equality and in the dumped text.
 */
#include "toolkit/channels/json_values.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tk;
using Json = nlohmann::ordered_json;

namespace {

TEST(JsonValues, DocumentsConvertWithOrderAndIntegerWidths) {
    const Json doc = Json::parse(R"({"z": 1, "a": [true, null, 2.5, "s"], "big": 5000000000,
                                     "neg": -3, "huge": 18446744073709551615, "m": {"k": {}}})");
    const EncodableValue v = encodableFromJson(doc);
    // Integers take the narrowest fitting type: -3 is an int32, while 5000000000 exceeds
    // 2147483647 and becomes an int64.
    const EncodableValue expected = EncodableMap{
        {"z", 1},
        {"a", EncodableList{true, EncodableValue(), 2.5, "s"}},
        {"big", int64_t{5000000000}},
        {"neg", -3},
        {"huge", 18446744073709551615.0},  // past int64: kept as a number, not wrapped
        {"m", EncodableMap{{"k", EncodableMap{}}}},
    };
    EXPECT_EQ(v, expected);

    Json back = jsonFromEncodable(v);
    back["huge"] = doc["huge"];  // the one place precision was given up
    EXPECT_EQ(back.dump(), doc.dump());
}

TEST(JsonValues, ChannelOnlyValuesAndRefusals) {
    EXPECT_EQ(jsonFromEncodable(std::vector<float>{0.5f, 1.f}).dump(), "[0.5,1.0]");
    EXPECT_EQ(jsonFromEncodable(EncodableBytes{0, 255}).dump(), "[0,255]");
    // JSON keys must be strings, so an integer key is written as text; a fractional key is
    // refused, as is infinity, which JSON cannot express.
    EXPECT_EQ(jsonFromEncodable(EncodableMap{{7, "x"}}).dump(), R"({"7":"x"})");
    EXPECT_THROW(jsonFromEncodable(EncodableMap{{1.5, "x"}}), std::invalid_argument);
    EXPECT_THROW(jsonFromEncodable(std::numeric_limits<double>::infinity()), std::invalid_argument);
}

}  // namespace
