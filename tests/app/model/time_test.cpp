// The two time units at the seams: microseconds (main track) and milliseconds (layers,
// captions) must not pass for each other, and convert only when asked to.
#include "model/time.h"

#include <gtest/gtest.h>

#include <functional>
#include <type_traits>

namespace tessaro {
namespace {

// A seek callback of one unit cannot be fed, or be built from a handler, of the other.
static_assert(!std::is_convertible_v<Millis, Micros>);
static_assert(!std::is_convertible_v<Micros, Millis>);
static_assert(!std::is_constructible_v<std::function<void(Millis)>, void (*)(Micros)>);
static_assert(!std::is_constructible_v<std::function<void(Micros)>, void (*)(Millis)>);
static_assert(!std::is_invocable_v<std::function<void(Millis)>, Micros>);

TEST(TimeUnits, ConvertExplicitlyAndTruncateTowardZero) {
    EXPECT_EQ(toMicros(Millis{1500}), 1'500'000);
    EXPECT_EQ(toMicros(Millis{-2}), -2000);
    EXPECT_EQ(toMillis(1'999'999), Millis{1999});
    EXPECT_EQ(toMillis(-1'999), Millis{-1});
    EXPECT_EQ(toMillis(toMicros(Millis{42})), Millis{42});
}

}  // namespace
}  // namespace tessaro
