/*
 * Checks a date-time value that holds a moment in microseconds and a flag for UTC or local:
 * writing and reading ISO 8601 text, zone conversion, carrying of calendar fields, arithmetic and
 * exchange with Qt. Each test runs in a fixture that first replaces the process's TZ with one
 * fixed rule and afterwards puts the old state back, so expected local readings do not depend on
 * the machine. Many checks go through the text form, since it shows both the fields and the zone
 * flag. TZ belongs to the whole process, so these tests must not share it with threads that use
 * local time.
 */
#include "toolkit/base/date_time.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <cstdlib>
#include <ctime>
#include <string>

using tk::DateTime;

namespace {

// Pins the local zone to Central European time (UTC+1, UTC+2 in summer) through a
// POSIX rule, which needs no zone database.
class DateTimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The value is copied at once, because the setenv below may invalidate the pointer getenv
        // returned.
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
        // Kept apart from saved_ because an empty TZ and an absent one are different states, and
        // TearDown must restore the right one.
        hadTz_ = std::getenv("TZ") != nullptr;
        // POSIX counts offsets westwards, so CET-1 means one hour ahead of UTC. Summer time runs
        // from the last Sunday in March, at the default 02:00, to the last Sunday in October at
        // 03:00.
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        // Makes the C library read the new TZ now instead of keeping a zone it loaded earlier.
        tzset();
    }
    void TearDown() override {
        if (hadTz_) setenv("TZ", saved_.c_str(), 1);
        else unsetenv("TZ");
        // Loads the restored zone, so later tests in the same process do not go on with the
        // Central European rule.
        tzset();
    }

private:
    std::string saved_;
    bool hadTz_ = false;
};

TEST_F(DateTimeTest, WritesIso8601WithMillisecondsAndMicrosecondsOnlyWhenSet) {
    struct Case {
        DateTime t;
        const char* text;
    };
    // Three decimals are the minimum and six appear once the microsecond part is not zero: 0 ms
    // and 7 us give .000007. Years outside 0 to 9999 take a sign and six digits. One microsecond
    // before the epoch must borrow through every field, down to 23:59:59.999999 on the last day of
    // 1969.
    const Case cases[] = {
        {DateTime::utc(2025, 3, 7, 14, 5, 9, 123), "2025-03-07T14:05:09.123Z"},
        {DateTime::utc(2025, 3, 7, 14, 5, 9, 123, 456), "2025-03-07T14:05:09.123456Z"},
        {DateTime::utc(2025, 3, 7, 14, 5, 9, 0, 7), "2025-03-07T14:05:09.000007Z"},
        {DateTime::utc(2025, 3, 7), "2025-03-07T00:00:00.000Z"},
        {DateTime::local(2025, 3, 7, 14, 5, 9, 123), "2025-03-07T14:05:09.123"},
        {DateTime::local(2025, 7, 1, 23, 59, 59, 999, 999), "2025-07-01T23:59:59.999999"},
        {DateTime::utc(5, 1, 2), "0005-01-02T00:00:00.000Z"},
        {DateTime::utc(10000, 1, 1), "+010000-01-01T00:00:00.000Z"},
        {DateTime::utc(-1, 12, 31), "-000001-12-31T00:00:00.000Z"},
        {DateTime::fromMicrosecondsSinceEpoch(-1, true), "1969-12-31T23:59:59.999999Z"},
        {DateTime::fromMicrosecondsSinceEpoch(0, true), "1970-01-01T00:00:00.000Z"},
        {DateTime::fromMicrosecondsSinceEpoch(0, false), "1970-01-01T01:00:00.000"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.t.toIso8601String(), c.text);
}

TEST_F(DateTimeTest, ParsesTheLenientFormsAndWritesThemBackInTheirZone) {
    struct Case {
        const char* in;
        const char* out;
        bool utc;
    };
    // Digits past the sixth decimal are cut, not rounded. An offset is subtracted and the result
    // becomes UTC: 14:05:09+02:00 is 12:05:09Z, and 01:00:00-0530 is 06:30:00Z. Text without a
    // zone stays local, and 24:00:00 means midnight of the next day.
    const Case cases[] = {
        {"2025-03-07T14:05:09.123", "2025-03-07T14:05:09.123", false},
        {"2025-03-07T14:05:09.123456Z", "2025-03-07T14:05:09.123456Z", true},
        {"2025-03-07", "2025-03-07T00:00:00.000", false},
        {"2025-03-07 14:05", "2025-03-07T14:05:00.000", false},
        {"2025-03-07T14", "2025-03-07T14:00:00.000", false},
        {"20250307T140509", "2025-03-07T14:05:09.000", false},
        {"20250307", "2025-03-07T00:00:00.000", false},
        {"2025-03-07t14:05:09,5z", "2025-03-07T14:05:09.500Z", true},
        {"2025-03-07T14:05:09.1234567Z", "2025-03-07T14:05:09.123456Z", true},
        {"2025-03-07T14:05:09+02:00", "2025-03-07T12:05:09.000Z", true},
        {"2025-03-07T01:00:00-0530", "2025-03-07T06:30:00.000Z", true},
        {"2025-03-07T23:00:00 +01", "2025-03-07T22:00:00.000Z", true},
        {"2025-03-07T23:00:00 Z", "2025-03-07T23:00:00.000Z", true},
        {"2024-12-31T24:00:00Z", "2025-01-01T00:00:00.000Z", true},
        {"2024-02-29", "2024-02-29T00:00:00.000", false},
        {"+012025-03-07T00:00:00Z", "+012025-03-07T00:00:00.000Z", true},
        {"-000001-12-31T00:00:00Z", "-000001-12-31T00:00:00.000Z", true},
        // A summer time is read in summer time.
        {"2025-07-01T12:00:00", "2025-07-01T12:00:00.000", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        const auto t = DateTime::tryParse(c.in);
        ASSERT_TRUE(t.has_value());
        EXPECT_EQ(t->isUtc(), c.utc);
        EXPECT_EQ(t->toIso8601String(), c.out);
        // Equality includes the zone flag, so this also shows that the written text carries the
        // zone.
        EXPECT_EQ(DateTime::parse(c.out), *t);
    }
    // The offset follows the date: noon is two hours ahead of UTC in July and one hour ahead in
    // January.
    EXPECT_EQ(DateTime::parse("2025-07-01T12:00:00").toUtc().toIso8601String(), "2025-07-01T10:00:00.000Z");
    EXPECT_EQ(DateTime::parse("2025-01-01T12:00:00").toUtc().toIso8601String(), "2025-01-01T11:00:00.000Z");
}

TEST_F(DateTimeTest, RejectsMalformedAndOutOfRangeText) {
    // Text is held to real calendar values, unlike the field constructors, which carry 13 months
    // or day 0 over. Hour 24 is taken only as exactly 24:00:00, and blanks around the text are
    // refused.
    const char* bad[] = {
        "", "2025", "2025-3-7", "2025-03", "2025-13-01", "2025-00-10", "2023-02-29", "2025-04-31",
        "2025-03-07T", "2025-03-07T25:00", "2025-03-07T14:60", "2025-03-07T14:05:61",
        "2025-03-07T24:00:01", "2025-03-07T14:05:09.", "2025-03-07Z", "2025-03-07T14:05:09+2",
        "2025-03-07T14:05:09+24:00", "2025-03-07T14:05:09 junk", " 2025-03-07", "2025-03-07 ",
        "2025-03-07T14:", "2025-03-07T14:05:", "abcd-ef-gh", "1234567-01-01",
        // Beyond what microseconds since the epoch can count.
        "999999-12-31T23:59:59.999Z", "-999999-01-01", "+300000-01-01T00:00:00", "-280000-06-30Z",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        // Both entry points must agree: where tryParse gives an empty optional, parse throws.
        EXPECT_FALSE(DateTime::tryParse(text).has_value());
        EXPECT_THROW(DateTime::parse(text), tk::DateTimeParseError);
    }
    // The widest years that fit still read and write back.
    for (const char* text : {"+275000-01-01T00:00:00.000Z", "-271000-12-31T23:59:59.999Z"}) {
        const auto t = DateTime::tryParse(text);
        ASSERT_TRUE(t) << text;
        EXPECT_EQ(t->toIso8601String(), text);
    }
    try {
        DateTime::parse("nope");
        FAIL();
    } catch (const tk::DateTimeParseError& e) {
        // The exception keeps the rejected input unchanged and also quotes it in its message.
        EXPECT_EQ(e.text(), "nope");
        EXPECT_NE(std::string(e.what()).find("nope"), std::string::npos);
    }
}

TEST_F(DateTimeTest, LocalAndUtcViewsShareTheMomentButNotEquality) {
    const DateTime summer = DateTime::local(2025, 7, 1, 12);
    const DateTime winter = DateTime::local(2025, 1, 1, 12);
    EXPECT_EQ(summer.timeZoneOffsetSeconds(), 7200);
    EXPECT_EQ(winter.timeZoneOffsetSeconds(), 3600);
    EXPECT_EQ(summer.toUtc().hour(), 10);
    EXPECT_EQ(summer.toUtc().timeZoneOffsetSeconds(), 0);

    const DateTime u = summer.toUtc();
    // The two values name one instant but differ in their zone flag, so isAtSameMomentAs holds
    // while == does not. Converting back to local restores full equality.
    EXPECT_TRUE(u.isAtSameMomentAs(summer));
    EXPECT_NE(u, summer);
    EXPECT_EQ(u.toLocal(), summer);
    EXPECT_EQ(u.toLocal().toIso8601String(), "2025-07-01T12:00:00.000");
    // A default value is the epoch in UTC, not in local time.
    EXPECT_EQ(DateTime(), DateTime::fromMicrosecondsSinceEpoch(0, true));

    // Readings the clock skips or shows twice when daylight saving starts and ends.
    EXPECT_EQ(DateTime::local(2025, 3, 30, 2, 30).toIso8601String(), "2025-03-30T03:30:00.000");
    // On 26 October 02:30 happens twice, at 00:30 and 01:30 UTC. The expected result is the second
    // one, in winter time.
    EXPECT_EQ(DateTime::local(2025, 10, 26, 2, 30).toUtc().toIso8601String(), "2025-10-26T01:30:00.000Z");
    EXPECT_EQ(DateTime::local(2025, 10, 26, 3, 30).toUtc().toIso8601String(), "2025-10-26T02:30:00.000Z");
    // Noon in June 1500 is one hour ahead of UTC, not two, so the summer rule is not applied to
    // that year.
    EXPECT_EQ(DateTime::local(1500, 6, 1, 12).toUtc().toIso8601String(), "1500-06-01T11:00:00.000Z");
}

TEST_F(DateTimeTest, CalendarFieldsCarryOverAndArithmeticIsInMicroseconds) {
    // Month 13 is January of the next year and month 0 December of the one before. Day 0 is the
    // last day of the previous month, and 1000 ms become one second.
    EXPECT_EQ(DateTime::utc(2025, 13, 1), DateTime::utc(2026, 1, 1));
    EXPECT_EQ(DateTime::utc(2025, 3, 0), DateTime::utc(2025, 2, 28));
    EXPECT_EQ(DateTime::utc(2024, 1, 1, 0, 0, 0, 1000), DateTime::utc(2024, 1, 1, 0, 0, 1));
    EXPECT_EQ(DateTime::utc(2024, 0, 1), DateTime::utc(2023, 12, 1));

    const DateTime t = DateTime::utc(2024, 2, 28, 23, 59, 59, 999, 999);
    // One microsecond carries through every field at once and lands on the leap day.
    const DateTime next = t + std::chrono::microseconds(1);
    EXPECT_EQ(next.toIso8601String(), "2024-02-29T00:00:00.000Z");
    EXPECT_EQ((next - t).count(), 1);
    EXPECT_EQ((t - next).count(), -1);
    // 86,400,000 ms are exactly one day, so the late evening of the 28th becomes that of the 29th.
    EXPECT_EQ(t.addMilliseconds(86'400'000).day(), 29);
    EXPECT_EQ((next - std::chrono::hours(24)).toIso8601String(), "2024-02-28T00:00:00.000Z");
    EXPECT_TRUE(t < next);
    EXPECT_TRUE(t.isBefore(next));
    EXPECT_TRUE(next.isAfter(t));
    EXPECT_EQ(t.compareTo(next), -1);
    // compareTo looks at the moment alone, so a UTC value and its local view compare as 0 although
    // == tells them apart.
    EXPECT_EQ(next.compareTo(next.toLocal()), 0);

    const DateTime fields = DateTime::utc(2025, 3, 7, 14, 5, 9, 123, 456);
    EXPECT_EQ(fields.year(), 2025);
    EXPECT_EQ(fields.month(), 3);
    EXPECT_EQ(fields.day(), 7);
    EXPECT_EQ(fields.hour(), 14);
    EXPECT_EQ(fields.minute(), 5);
    EXPECT_EQ(fields.second(), 9);
    EXPECT_EQ(fields.millisecond(), 123);
    EXPECT_EQ(fields.microsecond(), 456);
    EXPECT_EQ(fields.weekday(), 5);  // a Friday
    // Conversion to milliseconds rounds down: -1 us gives -1 ms, where plain integer division
    // would give 0.
    EXPECT_EQ(DateTime::fromMicrosecondsSinceEpoch(-1, true).millisecondsSinceEpoch(), -1);
}

// The calendar maths against Qt's over four centuries either side of the epoch.
TEST_F(DateTimeTest, UtcCalendarAgreesWithQt) {
    // The step is about 31 years and not a whole number of days, so the 25 samples differ in time
    // of day as well as in date.
    for (std::int64_t ms = -12'000'000'000'000; ms < 12'000'000'000'000; ms += 987'654'321'011) {
        const DateTime t = DateTime::fromMillisecondsSinceEpoch(ms, true);
        const QDateTime q = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
        // The samples are whole milliseconds, so both sides write exactly three decimals.
        ASSERT_EQ(QString::fromStdString(t.toIso8601String()), q.toString(Qt::ISODateWithMs)) << ms;
        ASSERT_EQ(t.weekday(), q.date().dayOfWeek()) << ms;
    }
}

TEST_F(DateTimeTest, ConvertsToAndFromQDateTime) {
    const DateTime u = DateTime::utc(2025, 3, 7, 14, 5, 9, 123);
    EXPECT_EQ(u.toQDateTime().timeSpec(), Qt::UTC);
    // QDateTime counts in milliseconds, so the round trip is exact only for values without
    // microseconds, such as these.
    EXPECT_EQ(DateTime::fromQDateTime(u.toQDateTime()), u);
    const DateTime l = DateTime::local(2025, 7, 1, 12);
    EXPECT_EQ(l.toQDateTime().time().hour(), 12);
    EXPECT_EQ(DateTime::fromQDateTime(l.toQDateTime()), l);
}

TEST_F(DateTimeTest, NowIsLocalAndCurrent) {
    const DateTime now = DateTime::now();
    EXPECT_FALSE(now.isUtc());
    EXPECT_TRUE(DateTime::nowUtc().isUtc());
    // The two clocks are read one after the other; five seconds leave room for a slow machine
    // while still exposing a wrong unit or zone.
    EXPECT_LT(std::llabs(now.millisecondsSinceEpoch() - QDateTime::currentMSecsSinceEpoch()), 5000);
}

}  // namespace
