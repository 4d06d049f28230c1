/*
 * Checks identifiers, base-36 text and random draws. Exact results come from sources with known
 * output, either replayed values or a fixed seed, while the secure source is checked only for
 * properties that hold whatever it returns.
 */
#include "toolkit/base/random.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <regex>
#include <set>

namespace {

TEST(Uuid, IsVersionFourInCanonicalFormAndUnique) {
    // The fixed 4 is the version digit, and the group starting with 8, 9, a or b holds the variant
    // bits.
    const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    std::set<std::string> seen;
    for (int i = 0; i < 2000; ++i) {
        const std::string id = tk::uuidV4();
        ASSERT_TRUE(std::regex_match(id, form)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 2000u);
}

TEST(Base36, EncodesAndDecodes) {
    struct Case {
        std::uint64_t value;
        const char* text;
    };
    // Digits run from 0 to 9 and then a to z, so zz is 35 * 36 + 35 = 1295.
    const Case cases[] = {
        {0, "0"}, {9, "9"}, {10, "a"}, {35, "z"}, {36, "10"}, {1295, "zz"},
        {1'741'356'309'123'456ull, "h59c1lyq2o"}, {UINT64_MAX, "3w5e11264sgsf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tk::toBase36(c.value), c.text);
        EXPECT_EQ(tk::fromBase36(c.text), c.value);
    }
    EXPECT_EQ(tk::fromBase36("ZZ"), 1295u);
    // The second entry is one above UINT64_MAX, so decoding must notice overflow and not wrap
    // round to 0.
    for (const char* bad : {"", "3w5e11264sgsg", "zzzzzzzzzzzzzz", "a-b", " 1", "1.5"}) {
        EXPECT_FALSE(tk::fromBase36(bad).has_value()) << bad;
    }
}

// Replays fixed 64-bit values, to see how draws are turned into results.
class ScriptedRandom final : public tk::Random {
public:
    explicit ScriptedRandom(std::deque<std::uint64_t> values) : values_(std::move(values)) {}
    // Serves one eight-byte value per call in native byte order. A failed ASSERT returns early and
    // leaves the output unwritten.
    void fill(std::uint8_t* out, std::size_t n) override {
        ASSERT_EQ(n, sizeof(std::uint64_t));
        ASSERT_FALSE(values_.empty());
        std::memcpy(out, &values_.front(), n);
        values_.pop_front();
    }
    bool isSecure() const override { return false; }
    std::size_t left() const { return values_.size(); }

private:
    std::deque<std::uint64_t> values_;
};

TEST(Random, NextIntRejectsDrawsThatWouldBiasTheResult) {
    // Only one full run of 2^63 + 1 values fits in 64 bits. Reducing the first draw, 2^63 + 5,
    // would give 4 and favour small results, so it is dropped and the 7 is used.
    const std::uint64_t max = (1ull << 63) + 1;
    ScriptedRandom r({(1ull << 63) + 5, 7});
    EXPECT_EQ(r.nextInt(max), 7u);
    EXPECT_EQ(r.left(), 0u);

    ScriptedRandom pow2({UINT64_MAX});
    // Four divides 2^64 evenly, so even the largest draw is accepted, and its remainder is 3.
    EXPECT_EQ(pow2.nextInt(4), 3u);
    // The script is empty by now, so the zero limit has to be refused before a value is drawn.
    EXPECT_THROW(pow2.nextInt(0), std::invalid_argument);

    ScriptedRandom d({0, UINT64_MAX});
    EXPECT_EQ(d.nextDouble(), 0.0);
    // Dividing the largest draw by 2^64 in floating point would round up to 1.0, which the range
    // excludes.
    EXPECT_LT(d.nextDouble(), 1.0);
}

TEST(Random, SeededSequencesRepeatAndSpreadEvenly) {
    tk::SeededRandom a(42), b(42), c(43);
    const auto sa = a.bytes(64);
    EXPECT_EQ(sa, b.bytes(64));
    EXPECT_NE(sa, c.bytes(64));

    int counts[36] = {};
    tk::SeededRandom r(7);
    // Each of the 36 results is expected 1000 times. The limits lie more than six standard
    // deviations away, and the fixed seed makes the counts repeat.
    for (int i = 0; i < 36'000; ++i) ++counts[r.nextInt(36)];
    for (int n : counts) {
        EXPECT_GT(n, 800);
        EXPECT_LT(n, 1200);
    }
}

TEST(Random, SecureStringsUseOnlyTheAlphabetAndAllOfIt) {
    EXPECT_TRUE(tk::secureRandom().isSecure());
    const std::string s = tk::randomString(4000);
    EXPECT_EQ(s.size(), 4000u);
    // Comparing sets checks both directions: no foreign character, and none of the alphabet left
    // out.
    EXPECT_EQ(std::set<char>(s.begin(), s.end()), std::set<char>(tk::kLowerAlnum.begin(), tk::kLowerAlnum.end()));
    EXPECT_EQ(tk::randomString(5, "x"), "xxxxx");
    EXPECT_EQ(tk::randomString(0), "");
    EXPECT_THROW(tk::randomString(3, ""), std::invalid_argument);
    EXPECT_NE(tk::secureRandomBytes(32), tk::secureRandomBytes(32));
    EXPECT_EQ(tk::secureRandomBytes(100'000).size(), 100'000u);
}

}  // namespace
