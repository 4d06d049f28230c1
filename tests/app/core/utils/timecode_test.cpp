#include "core/utils/timecode.h"

#include <gtest/gtest.h>

using namespace tessaro;
using std::chrono::microseconds;

TEST(Timecode, TruncatesAndNeverWrapsMinutes) {
    struct Case {
        long long us;
        const char* plain;
        const char* tenths;
    };
    for (const Case& c : {Case{0, "00:00", "00:00.0"}, Case{59'999'000, "00:59", "00:59.9"},
                          Case{83'460'000, "01:23", "01:23.4"}, Case{3'600'000'000, "60:00", "60:00.0"},
                          Case{4'500'099'999, "75:00", "75:00.0"}, Case{-5'000'000, "00:00", "00:00.0"}}) {
        EXPECT_EQ(formatTimecode(microseconds(c.us)), c.plain) << c.us;
        EXPECT_EQ(formatTimecode(microseconds(c.us), true), c.tenths) << c.us;
    }
}
