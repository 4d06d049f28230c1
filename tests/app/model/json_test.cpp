/*
 * Pins down the rules for reading, writing and parsing JSON. A table drives the single-value
 * readers through one adapter, which turns results into doubles so that one comparison serves
 * them. Strict readers throw FormatError on a wrong type, tolerant ones fall back to the default,
 * and both use the default for absent or null keys. The writer tests compare dumped text because
 * key order is part of the contract. The document tests cover the parser's nesting limit and what
 * its error messages may contain.
 */
#include "model/json.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>

using tessaro::FormatError;
using tessaro::Json;
namespace json = tessaro::json;

namespace {

// What one reader gives for one stored value: a result, or a format error.
struct ReadCase {
    const char* doc;      // the object holding key "k"
    const char* reader;   // reader under test
    std::optional<double> want;  // nullopt: the read must fail
};

// Maps a reader name to a call on key "k" and returns the result as a double: a bool becomes 1 or
// 0 and a string its length. The defaults are picked to be recognisable, such as -1, -1.5 or the
// four letters of "dflt", so a fallback can be told from a value that was read.
double run(const char* reader, const Json& o) {
    const std::string r = reader;
    if (r == "int") return double(json::readInt(o, "k", -1));
    if (r == "number") return json::readNumber(o, "k", -1.5);
    if (r == "rounded") return double(json::readRounded(o, "k", -1));
    // The default is true, so a result of 0 can only come from a stored false.
    if (r == "bool") return json::readBool(o, "k", true) ? 1 : 0;
    if (r == "string") return double(json::readString(o, "k", "dflt").size());
    if (r == "tInt") return double(json::tolerantInt(o, "k", -1));
    if (r == "tNumber") return json::tolerantNumber(o, "k", -1.5);
    if (r == "tRounded") return double(json::tolerantRounded(o, "k", -1));
    if (r == "tBool") return json::tolerantBool(o, "k", true) ? 1 : 0;
    if (r == "tString") return double(json::tolerantString(o, "k", "dflt").size());
    // The last three arguments are the default, the lower bound and the upper bound.
    if (r == "clamp") return json::readClamped(o, "k", 600, 100, 4000);
    if (r == "rclamp") return double(json::readRoundedClamped(o, "k", 600, 100, 4000));
    if (r == "true") return json::isTrue(o, "k") ? 1 : 0;
    // A misspelt name in the table is reported here; without this the 0 could pass for a real
    // result.
    ADD_FAILURE() << "unknown reader " << r;
    return 0;
}

TEST(JsonReaders, FollowTheTypeRules) {
    // Two rows need care. 18446744073709551615 is 2^64 - 1, beyond a signed 64-bit integer, so it
    // is refused rather than wrapped. And 1e30 fits no integer either, yet the clamping reader
    // returns 4000, so the bound has to be applied before the conversion; the plain rounding
    // reader throws on 1e300.
    const ReadCase cases[] = {
        // absent and null take the default, for strict and tolerant readers alike
        {R"({})", "int", -1},
        {R"({"k": null})", "int", -1},
        {R"({"k": null})", "number", -1.5},
        {R"({})", "string", 4},
        {R"({"k": null})", "bool", 1},
        {R"({})", "tInt", -1},
        // integer-only: a number with a fraction is refused, even 1000.0
        {R"({"k": 1000})", "int", 1000},
        {R"({"k": -7})", "int", -7},
        {R"({"k": 1000.0})", "int", std::nullopt},
        {R"({"k": "12"})", "int", std::nullopt},
        {R"({"k": true})", "int", std::nullopt},
        {R"({"k": 18446744073709551615})", "int", std::nullopt},
        // any number: integers and fractions
        {R"({"k": 2})", "number", 2},
        {R"({"k": 0.25})", "number", 0.25},
        {R"({"k": "2"})", "number", std::nullopt},
        {R"({"k": [1]})", "number", std::nullopt},
        // rounded: halves away from zero
        {R"({"k": 1234.5})", "rounded", 1235},
        {R"({"k": -1234.5})", "rounded", -1235},
        {R"({"k": 250.49})", "rounded", 250},
        {R"({"k": 12})", "rounded", 12},
        {R"({"k": 1e300})", "rounded", std::nullopt},
        {R"({"k": "5"})", "rounded", std::nullopt},
        // bools and strings are strict about their types
        {R"({"k": false})", "bool", 0},
        {R"({"k": 1})", "bool", std::nullopt},
        {R"({"k": "ab"})", "string", 2},
        {R"({"k": 5})", "string", std::nullopt},
        // tolerant: another type counts as absent
        {R"({"k": "x"})", "tInt", -1},
        {R"({"k": 2.5})", "tInt", -1},
        {R"({"k": 9})", "tInt", 9},
        {R"({"k": "x"})", "tNumber", -1.5},
        {R"({"k": 3})", "tNumber", 3},
        {R"({"k": 2.5})", "tRounded", 3},
        {R"({"k": {}})", "tRounded", -1},
        {R"({"k": 0})", "tBool", 1},
        {R"({"k": false})", "tBool", 0},
        {R"({"k": 5})", "tString", 4},
        // clamps apply after the default; out-of-range numbers land on the bounds
        {R"({})", "clamp", 600},
        {R"({"k": 50})", "clamp", 100},
        {R"({"k": 9000.5})", "clamp", 4000},
        {R"({"k": "9"})", "clamp", std::nullopt},
        {R"({"k": 1234.5})", "rclamp", 1235},
        {R"({"k": 1e30})", "rclamp", 4000},
        {R"({"k": -1e30})", "rclamp", 100},
        // flags count only when they are the JSON value true
        {R"({"k": true})", "true", 1},
        {R"({"k": 1})", "true", 0},
        {R"({"k": "true"})", "true", 0},
    };
    for (const auto& c : cases) {
        // The rows share one loop, so the trace adds the reader and document to a failure message.
        SCOPED_TRACE(std::string(c.reader) + " " + c.doc);
        const Json o = Json::parse(c.doc);
        if (c.want) {
            EXPECT_DOUBLE_EQ(run(c.reader, o), *c.want);
        } else {
            EXPECT_THROW(run(c.reader, o), FormatError);
        }
    }
}

TEST(JsonReaders, RequiredKeysAndContainers) {
    const Json o = Json::parse(R"({"s": "a", "n": 3, "l": [1], "o": {}, "bad": 1})");
    EXPECT_EQ(json::requireString(o, "s"), "a");
    EXPECT_EQ(json::requireInt(o, "n"), 3);
    EXPECT_THROW(json::requireString(o, "missing"), FormatError);
    EXPECT_THROW(json::requireInt(o, "missing"), FormatError);
    ASSERT_NE(json::readList(o, "l"), nullptr);
    // List and object readers return pointers: null means the key is absent, while a value of the
    // wrong type throws in the strict form and gives null in the tolerant one.
    EXPECT_EQ(json::readList(o, "none"), nullptr);
    EXPECT_THROW(json::readList(o, "bad"), FormatError);
    EXPECT_THROW(json::readObject(o, "l"), FormatError);
    EXPECT_EQ(json::tolerantObject(o, "l"), nullptr);
    EXPECT_NE(json::tolerantList(o, "l"), nullptr);
    EXPECT_THROW(json::requireObject(Json::array(), "timeline"), FormatError);
    // Milliseconds are multiplied by 1000, so -1500 becomes -1,500,000 microseconds.
    EXPECT_EQ(json::requireMsAsUs(Json::parse(R"({"s": -1500})"), "s"), -1'500'000);
    // Times 1000 this is 9223372036854776000, which is 193 above the largest signed 64-bit value,
    // so the product must be checked before it is formed.
    EXPECT_THROW(json::requireMsAsUs(Json::parse(R"({"s": 9223372036854776})"), "s"), FormatError);
    EXPECT_THROW(json::requireMsAsUs(Json::parse(R"({"s": 1.0})"), "s"), FormatError);
    // The optional form tells an absent time from a stored zero.
    EXPECT_EQ(json::readOptMsAsUs(Json::parse(R"({})"), "s"), std::nullopt);
    // readers asked for keys of a value that is not an object see nothing
    EXPECT_EQ(json::readInt(Json(5), "n", 7), 7);
}

TEST(JsonReaders, ErrorNamesTheKey) {
    try {
        json::readInt(Json::parse(R"({"dur": "x"})"), "dur", 0);
        // Reached only if nothing was thrown, since FAIL() ends the test without throwing.
        FAIL() << "no error";
    } catch (const FormatError& e) {
        EXPECT_NE(std::string(e.what()).find("\"dur\""), std::string::npos) << e.what();
    }
}

// A small enum and its name table stand in for real ones. The same table serves both directions,
// name to value and value to name.
enum class Pos { top, middle, bottom };
constexpr std::array<json::EnumName<Pos>, 3> kPos{{
    {"top", Pos::top}, {"middle", Pos::middle}, {"bottom", Pos::bottom}}};

TEST(JsonReaders, EnumsByName) {
    EXPECT_EQ(json::readEnum(Json::parse(R"({"p": "top"})"), "p", kPos, Pos::bottom), Pos::top);
    // An unknown name takes the fallback even in the strict reader, whereas a value that is not a
    // string throws there.
    EXPECT_EQ(json::readEnum(Json::parse(R"({"p": "sideways"})"), "p", kPos, Pos::bottom),
              Pos::bottom);
    EXPECT_EQ(json::readEnum(Json::parse(R"({})"), "p", kPos, Pos::middle), Pos::middle);
    EXPECT_THROW(json::readEnum(Json::parse(R"({"p": 1})"), "p", kPos, Pos::bottom), FormatError);
    EXPECT_EQ(json::tolerantEnum(Json::parse(R"({"p": 1})"), "p", kPos, Pos::bottom), Pos::bottom);
    EXPECT_EQ(json::enumToName(Pos::middle, kPos), "middle");
}

TEST(JsonNumbers, RoundingHalvesAwayFromZero) {
    const std::pair<double, std::int64_t> ints[] = {
        {0.5, 1}, {-0.5, -1}, {1.5, 2}, {2.5, 3}, {-2.5, -3}, {2.4999, 2}};
    for (auto [in, want] : ints) EXPECT_EQ(json::roundHalfAway(in), want) << in;
    // 1e19 is above the signed 64-bit maximum of about 9.22e18, and converting it directly would
    // be undefined behaviour.
    EXPECT_THROW(json::roundHalfAway(1e19), FormatError);
    EXPECT_DOUBLE_EQ(json::round4(0.123456), 0.1235);
    EXPECT_DOUBLE_EQ(json::round4(3.14159), 3.1416);
    // Scaled by 10000 this is -0.5, which rounds away from zero to -1 and gives -0.0001.
    EXPECT_DOUBLE_EQ(json::round4(-0.00005), -0.0001);
    EXPECT_DOUBLE_EQ(json::roundTo(1.23456, 2), 1.23);
}

TEST(JsonWriters, ExtraKeysKeepOrderAndKnownKeysKeepTheirPlace) {
    const Json stored = Json::parse(R"({"zz": 1, "src": "m1", "aa": [2], "s": 0})");
    // The keys the program knows are taken out and the rest keep their stored order, so unknown
    // data can be written back unchanged.
    const Json extra = json::extraKeys(stored, {"src", "s"});
    EXPECT_EQ(extra.dump(), R"({"zz":1,"aa":[2]})");

    // A known key that sits among the extras keeps its position when written.
    Json out = json::objectFrom(Json::parse(R"({"a": 1, "on": "old", "b": 2})"));
    out["src"] = "m1";
    // Assigning to an existing key changes the value in place; a new key such as src goes to the
    // end.
    out["on"] = true;
    EXPECT_EQ(out.dump(), R"({"a":1,"on":true,"b":2,"src":"m1"})");

    Json w = Json::object();
    // A false condition writes nothing, and so does a value equal to its default, which leaves vol
    // alone in the output.
    json::putIf(w, "r", "silence", false);
    json::putUnlessDefault(w, "sp", 1.0, 1.0);
    json::putUnlessDefault(w, "vol", 2.0, 1.0);
    EXPECT_EQ(w.dump(), R"({"vol":2.0})");

    EXPECT_EQ(json::compactNumber(10.0).dump(), "10");
    // Whole numbers lose their fraction, and negative zero must not come out as "-0".
    EXPECT_EQ(json::compactNumber(-0.0).dump(), "0");
    EXPECT_EQ(json::compactNumber(1.3).dump(), "1.3");
}

}  // namespace

namespace {

TEST(JsonDocuments, NestingBeyondTheLimitIsAFormatError) {
    const auto nested = [](int depth, char open, char close) {
        return std::string(depth, open) + std::string(depth, close);
    };
    // The deepest allowed nesting still parses; the outermost array holds one element, the next
    // array.
    EXPECT_EQ(json::parseDocument(nested(json::kMaxDepth, '[', ']')).size(), 1u);
    // One level too many, far too many, brackets that never close, and an object that adds its own
    // level around an array. The very deep inputs would risk exhausting the stack if a recursive
    // parser met them without a depth check.
    for (const std::string& text : {nested(json::kMaxDepth + 1, '[', ']'), nested(100'000, '[', ']'),
                                    std::string(100'000, '['), R"({"a":)" + nested(600, '[', ']') + "}"}) {
        EXPECT_THROW(json::parseDocument(text), FormatError) << text.substr(0, 20);
    }
    // Brackets inside strings, escaped quotes included, do not count.
    const std::string quoted = R"({"s":"\"[[[[)" + std::string(1000, '{') + R"("})";
    // One escaped quote, 4 square brackets and 1000 braces make 1005 characters, so the string
    // arrived whole.
    EXPECT_EQ(json::parseDocument(quoted)["s"].get<std::string>().size(), 1005u);
}

TEST(JsonDocuments, ErrorsGiveThePositionButNoneOfTheText) {
    // Each text breaks the syntax, or the number range, close to a marker; the second field is the
    // part of the input that must not turn up in the error message.
    struct Case {
        const char* text;
        const char* secret;
    } cases[] = {
        {R"({"login": ["me@x.org", "hunter2secret]})", "hunter2"},
        {R"({"login": ["me@x.org", hunter2secret]})", "hunter2"},
        {R"({"pw": 1e999999, "k": "hunter2secret"})", "999999"},
        {"{\"pw\": \"hunter2\x01secret\"}", "hunter2"},
        {R"({"pw": "hunter2secret" "x"})", "hunter2"},
    };
    for (const auto& c : cases) {
        try {
            json::parseDocument(c.text);
            ADD_FAILURE() << c.text;
        } catch (const FormatError& e) {
            const std::string what = e.what();
            EXPECT_EQ(what.find(c.secret), std::string::npos) << what;
            EXPECT_EQ(what.find("secret"), std::string::npos) << what;
            // rfind with start 0 can match only at the beginning, which makes this a prefix test.
            EXPECT_EQ(what.rfind("invalid JSON", 0), 0u) << what;
        }
    }
}

}  // namespace
