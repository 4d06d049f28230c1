#pragma once
// A point in time with microsecond precision that is either a local time (the
// machine's time zone) or a UTC time, with the ISO 8601 text form used by the
// stored documents: "2025-03-07T14:05:09.123" (local), "...123456" when the
// microseconds are not zero, and a trailing "Z" for UTC.

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

class QDateTime;

namespace tk {

class DateTimeParseError : public std::runtime_error {
public:
    explicit DateTimeParseError(std::string_view text);
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

class DateTime {
public:
    using Micros = std::chrono::microseconds;

    // The epoch, in UTC.
    DateTime() = default;

    static DateTime now();     // local
    static DateTime nowUtc();  // UTC

    static DateTime fromMicrosecondsSinceEpoch(std::int64_t us, bool isUtc = false);
    static DateTime fromMillisecondsSinceEpoch(std::int64_t ms, bool isUtc = false);

    // Calendar fields; values beyond their range carry over (month 13 is January of
    // the next year, second 60 the next minute), as in the usual date arithmetic.
    // std::out_of_range for moments more than 100,000,000 days from the epoch.
    static DateTime utc(int year, int month = 1, int day = 1, int hour = 0, int minute = 0,
                        int second = 0, int millisecond = 0, int microsecond = 0);
    static DateTime local(int year, int month = 1, int day = 1, int hour = 0, int minute = 0,
                          int second = 0, int millisecond = 0, int microsecond = 0);

    // Lenient ISO 8601: "2025-03-07", "2025-03-07 14:05", "20250307T140509",
    // "2025-03-07T14:05:09,5", fractions of any length (digits past the sixth are
    // dropped), and "Z", "z" or an offset "+hh", "+hhmm", "+hh:mm" (optionally after a
    // blank). Without a zone the result is local; with one it is UTC.
    // Out-of-range fields (month 13, minute 60) and moments more than 100,000,000 days
    // from the epoch do not parse.
    static DateTime parse(std::string_view text);  // throws DateTimeParseError
    static std::optional<DateTime> tryParse(std::string_view text);

    std::int64_t microsecondsSinceEpoch() const { return us_; }
    std::int64_t millisecondsSinceEpoch() const;  // floor
    bool isUtc() const { return utc_; }

    DateTime toUtc() const { return DateTime(us_, true); }
    DateTime toLocal() const { return DateTime(us_, false); }

    int year() const;
    int month() const;        // 1..12
    int day() const;          // 1..31
    int hour() const;         // 0..23
    int minute() const;       // 0..59
    int second() const;       // 0..59
    int millisecond() const;  // 0..999
    int microsecond() const;  // 0..999
    int weekday() const;      // 1 = Monday … 7 = Sunday
    // Seconds east of UTC in effect at this moment (0 for UTC times).
    int timeZoneOffsetSeconds() const;

    // "yyyy-MM-ddTHH:mm:ss.mmm" + "uuu" when the microseconds are not zero + "Z" for
    // UTC. Years outside 0..9999 are written with a sign and six digits.
    std::string toIso8601String() const;

    DateTime add(Micros d) const { return DateTime(us_ + d.count(), utc_); }
    DateTime addMicroseconds(std::int64_t us) const { return DateTime(us_ + us, utc_); }
    DateTime addMilliseconds(std::int64_t ms) const { return DateTime(us_ + ms * 1000, utc_); }
    Micros difference(const DateTime& other) const { return Micros(us_ - other.us_); }

    bool isBefore(const DateTime& o) const { return us_ < o.us_; }
    bool isAfter(const DateTime& o) const { return us_ > o.us_; }
    bool isAtSameMomentAs(const DateTime& o) const { return us_ == o.us_; }
    int compareTo(const DateTime& o) const { return us_ < o.us_ ? -1 : (us_ > o.us_ ? 1 : 0); }

    // Equal means the same moment and the same zone kind; ordering is by moment only.
    bool operator==(const DateTime& o) const { return us_ == o.us_ && utc_ == o.utc_; }
    bool operator<(const DateTime& o) const { return us_ < o.us_; }
    bool operator>(const DateTime& o) const { return us_ > o.us_; }
    bool operator<=(const DateTime& o) const { return us_ <= o.us_; }
    bool operator>=(const DateTime& o) const { return us_ >= o.us_; }

    friend DateTime operator+(const DateTime& t, Micros d) { return t.add(d); }
    friend DateTime operator-(const DateTime& t, Micros d) { return t.add(-d); }
    friend Micros operator-(const DateTime& a, const DateTime& b) { return a.difference(b); }

    // Millisecond precision on the Qt side.
    QDateTime toQDateTime() const;
    static DateTime fromQDateTime(const QDateTime& dt);

private:
    DateTime(std::int64_t us, bool utc) : us_(us), utc_(utc) {}

    struct Fields {
        std::int64_t year;
        int month, day, hour, minute, second, micros, weekday, offset;
    };
    Fields fields() const;

    std::int64_t us_ = 0;
    bool utc_ = true;
};

}  // namespace tk
