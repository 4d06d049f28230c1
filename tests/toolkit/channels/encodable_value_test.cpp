/*
 * Checks how EncodableValue picks its type, converts numbers, looks things up and compares, with
 * no channel or event loop involved. Two tables cover type selection and the number readers, and
 * each row carries a name that shows up in a failure. The map and list tests then use those
 * readers to inspect what a lookup returned. Equality covers the stored type as well as the
 * number, and several expectations depend on that.
 */
#include "toolkit/channels/encodable_value.h"

#include <gtest/gtest.h>

#include <QtGlobal>
#include <cmath>
#include <limits>

using namespace tk;

namespace {

TEST(EncodableValue, LiteralsPickTheExpectedType) {
    struct Case {
        const char* name;
        EncodableValue value;
        EncodableType type;
    };
    // The rows are filled by implicit conversion, so overload choice itself is under test. A C
    // string, for example, converts to bool by a built-in conversion, which C++ prefers over one
    // through std::string unless a better overload exists.
    const std::vector<Case> cases = {
        {"default", EncodableValue(), EncodableType::null},
        {"nullptr", nullptr, EncodableType::null},
        {"bool", true, EncodableType::boolean},
        {"int", 7, EncodableType::int32},
        {"int16", int16_t{7}, EncodableType::int32},
        {"uint32 keeps its value", uint32_t{0xFF000000u}, EncodableType::int64},
        {"long", 7L, EncodableType::int64},
        {"qint64", qint64{7}, EncodableType::int64},
        {"float", 0.5f, EncodableType::float64},
        {"double", 0.5, EncodableType::float64},
        {"c string", "x", EncodableType::string},
        {"std::string", std::string("x"), EncodableType::string},
        {"float32 list", std::vector<float>{1.f}, EncodableType::float32List},
        {"list", EncodableList{1, "a"}, EncodableType::list},
        {"map", EncodableMap{{"a", 1}}, EncodableType::map},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value.type(), c.type) << c.name;
    }
    // 0xFF000000 is 4278190080, above the int32 maximum of 2147483647; stored in 32 bits it would
    // read back negative.
    EXPECT_EQ(EncodableValue(uint32_t{0xFF000000u}).asInt(), 0xFF000000LL);
}

TEST(EncodableValue, LenientNumberReaders) {
    struct Case {
        const char* name;
        EncodableValue value;
        int64_t asInt;
        double asDouble;
        uint32_t asUint32;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The fallbacks are -1, -1.0 and 77, so a row that shows them was not read as a number.
    // asUint32 matches the low 32 bits of asInt: 1 << 40 gives 0, -2 gives 0xFFFFFFFE, and the
    // saturated int64 maximum gives 0xFFFFFFFF.
    const std::vector<Case> cases = {
        {"int32", 8, 8, 8.0, 8},
        {"int64", int64_t{1} << 40, int64_t{1} << 40, 1099511627776.0, 0},
        {"real truncates toward zero", 50.7, 50, 50.7, 50},
        {"negative real truncates toward zero", -2.9, -2, -2.9, 0xFFFFFFFEu},
        {"colour as int64", int64_t{0xFF102030}, 0xFF102030, 4279246896.0, 0xFF102030u},
        {"huge real saturates", 1e30, std::numeric_limits<int64_t>::max(), 1e30, 0xFFFFFFFFu},
        {"NaN is no number", nan, -1, -1.0 /* unused */, 77},
        {"bool is no number", true, -1, -1.0, 77},
        {"string is no number", "8", -1, -1.0, 77},
        {"null", EncodableValue(), -1, -1.0, 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.asInt(-1), c.asInt);
        // NaN never equals itself, so that row cannot use EXPECT_EQ. isDouble comes first because
        // get<double>() throws on a value of another type.
        if (!c.value.isDouble() || !std::isnan(c.value.get<double>())) {
            EXPECT_EQ(c.value.asDouble(-1.0), c.asDouble);
        }
        EXPECT_EQ(c.value.asUint32(77), c.asUint32);
    }
    EXPECT_EQ(EncodableValue(1).asBool(true), true);  // not a bool: the default
    EXPECT_EQ(EncodableValue(false).asBool(true), false);
    // An int32 is not turned into text, so the default comes back instead of "3".
    EXPECT_EQ(EncodableValue(3).asString("none"), "none");
}

TEST(EncodableValue, MapsKeepInsertionOrderAndLookUpByString) {
    // The second "z" overwrites the first one's value but keeps its place, which leaves two
    // entries with z = 3 in front.
    EncodableMap m{{"z", 1}, {"a", 2}, {"z", 3}};
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m.begin()->first, EncodableValue("z"));
    EXPECT_EQ(m.begin()->second, EncodableValue(3));

    // Indexing with an unknown key appends an entry, so "m" ends up last.
    m["m"] = "new";
    m.set("a", 20);  // replaced in place
    std::vector<std::string> keys;
    for (const auto& [k, v] : m) keys.push_back(k.asString());
    EXPECT_EQ(keys, (std::vector<std::string>{"z", "a", "m"}));
    EXPECT_TRUE(m.erase("z"));
    EXPECT_FALSE(m.erase("z"));
    EXPECT_EQ(m.begin()->first, EncodableValue("a"));

    // Order is part of equality.
    EXPECT_NE((EncodableMap{{"a", 1}, {"b", 2}}), (EncodableMap{{"b", 2}, {"a", 1}}));

    // Non-string keys are found only by an equal value.
    EncodableMap mixed{{1, "one"}, {"1", "text one"}};
    EXPECT_EQ(*mixed.find(EncodableValue(1)), EncodableValue("one"));
    EXPECT_EQ(*mixed.find("1"), EncodableValue("text one"));
    // The stored key is an int32, and an int64 of the same number is a different key.
    EXPECT_EQ(mixed.find(EncodableValue(int64_t{1})), nullptr);

    const EncodableValue args = EncodableMap{{"path", "/a.mov"}, {"opts", EncodableMap{{"fps", 30}}}};
    EXPECT_EQ(args["path"].asString(), "/a.mov");
    EXPECT_EQ(args["opts"]["fps"].asInt(), 30);
    // A missing key yields a null value, and indexing null yields null again, so lookups can be
    // chained without a check at each step.
    EXPECT_TRUE(args["missing"]["deeper"].isNull());
    EXPECT_TRUE(EncodableValue("not a map")["x"].isNull());
    EXPECT_TRUE(args.contains("opts"));
    EXPECT_TRUE(args.asList().empty());
}

TEST(EncodableValue, StrictAccessAndWholeListConversion) {
    EncodableValue v = "text";
    EXPECT_EQ(v.get<std::string>(), "text");
    EXPECT_THROW(v.get<int32_t>(), EncodableTypeError);
    // getIf reports a type mismatch with a null pointer where get throws.
    EXPECT_EQ(v.getIf<double>(), nullptr);

    EncodableValue list = EncodableList{1, int64_t{2}, 3.5};
    EXPECT_EQ(list[2], EncodableValue(3.5));
    // An index past either end yields null rather than an error.
    EXPECT_TRUE(list[3].isNull());
    EXPECT_TRUE(list[-1].isNull());
    // Integers of both widths widen to double here, so a mixed numeric list still converts.
    EXPECT_EQ(list.asListOf<double>(), (std::vector<double>{1, 2, 3.5}));
    // One element of another kind voids the whole list.
    EXPECT_EQ(list.asListOf<int64_t>(), std::nullopt);
    EXPECT_EQ((EncodableValue(EncodableList{"a", 1}).asListOf<std::string>()), std::nullopt);
    EXPECT_EQ((EncodableValue(EncodableList{"a", "b"}).asListOf<std::string>()),
              (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(EncodableValue(std::vector<float>{0.5f}).asListOf<double>(), std::vector<double>{0.5});
    EXPECT_EQ(EncodableValue(std::vector<float>{0.5f}).asListOf<int64_t>(), std::nullopt);
    // An empty list converts to an empty vector, whereas null is not a list and gives nullopt.
    EXPECT_EQ(EncodableValue(EncodableList{}).asListOf<bool>(), std::vector<bool>{});
    EXPECT_EQ(EncodableValue().asListOf<bool>(), std::nullopt);
}

}  // namespace
