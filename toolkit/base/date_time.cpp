/*
 * Converts between calendar fields, ISO 8601 text and a count of microseconds since the epoch.
 * Fields given by a caller or read from text meet in wallMicros, which counts them as if they were
 * UTC; local readings then go through localWallToUtcMicros. The accessors and the text output go
 * the other way through fields(), which adds the zone offset and splits the result. The stored
 * count is a UTC moment for local times too, so the flag changes how it is shown, not when it is.
 * Divisions of signed counts round down, which keeps moments before 1970 correct.
 */
#include "toolkit/base/date_time.h"

#include <QDateTime>

#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace tk {

namespace {

constexpr std::int64_t kMicrosPerSecond = 1'000'000;
constexpr std::int64_t kSecondsPerDay = 86'400;
// The moments a DateTime holds: 100,000,000 days either side of the epoch (about
// 273,790 years), so every calendar field, offset and sum stays well inside 64 bits.
constexpr std::int64_t kMaxDays = 100'000'000;

// C++ division rounds toward zero, so the quotient is lowered by one when the signs differ and a
// remainder is left: -1 / 1000 gives 0, floorDiv gives -1.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// For a positive b the result lies in 0..b-1, also for a negative a: floorMod(-1, 7) is 6.
std::int64_t floorMod(std::int64_t a, std::int64_t b) { return a - floorDiv(a, b) * b; }

// Proleptic Gregorian calendar; day 0 is 1970-01-01.
std::int64_t daysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d) {
    // Years are counted from March, so a leap day falls at the end of the year and shifts no later
    // month. January and February belong to the year before.
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = floorDiv(y, 400);
    const std::int64_t yoe = y - era * 400;
    // Day of the March-based year, from 0: March 1 gives 0 and January 1 gives 306.
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // A 400-year era has 146097 days. 719468 is the day number of 1970-01-01 counted from March 1
    // of year 0, which makes that date day 0.
    return era * 146097 + doe - 719468;
}

void civilFromDays(std::int64_t z, std::int64_t& y, int& m, int& d) {
    z += 719468;
    const std::int64_t era = floorDiv(z, 146097);
    const std::int64_t doe = z - era * 146097;
    // Takes the leap days out before dividing by 365. The last term matters only on the final day
    // of an era: 146096 must give year 399, not 400.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2 ? 1 : 0);
}

bool isLeap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1..12, since it indexes the table unchecked.
int daysInMonth(std::int64_t y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// Microseconds of a wall-clock reading as if it were UTC; every field may overflow.
std::int64_t wallMicros(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour,
                        std::int64_t minute, std::int64_t second, std::int64_t micros) {
    // Counting months from 0 lets them carry into the year: month 13 becomes January of the next
    // year, month 0 December of the year before.
    const std::int64_t m0 = month - 1;
    year += floorDiv(m0, 12);
    // Days count from the first of the month, so day 0 is the last day of the previous month.
    const std::int64_t days = daysFromCivil(year, floorMod(m0, 12) + 1, 1) + (day - 1);
    // Checked before scaling: 100,000,001 days are about 8.64e18 microseconds, still below the
    // 64-bit limit of about 9.22e18.
    if (days < -kMaxDays - 1 || days > kMaxDays + 1) throw std::out_of_range("date out of range");
    const std::int64_t secs = days * kSecondsPerDay + hour * 3600 + minute * 60 + second;
    return secs * kMicrosPerSecond + micros;
}

// Seconds east of UTC at the given moment, or 0 when the conversion fails.
std::int64_t localOffsetAt(std::int64_t utcSecs) {
    const std::time_t t = static_cast<std::time_t>(utcSecs);
    std::tm tm{};
    return localtime_r(&t, &tm) != nullptr ? tm.tm_gmtoff : 0;
}

// The UTC moment of a local wall-clock reading: the offset at a first guess, then the
// offset at the moment that guess gives. A reading inside a daylight-saving gap lands
// after the gap; one inside an overlap means the later of its two moments.
std::int64_t localWallToUtcMicros(std::int64_t wall) {
    const std::int64_t wallSecs = floorDiv(wall, kMicrosPerSecond);
    const std::int64_t micros = floorMod(wall, kMicrosPerSecond);
    // This lookup takes the wall reading for UTC, so near a zone change it can pick the wrong
    // offset. If a zone goes from +1 to +2 hours at 01:00 UTC, a reading of 01:30 first gets +2
    // and the guess 23:30; the offset there is +1, giving 00:30 UTC.
    const std::int64_t guess = wallSecs - localOffsetAt(wallSecs);
    const std::int64_t secs = wallSecs - localOffsetAt(guess);
    return secs * kMicrosPerSecond + micros;
}

// Reads forward through text it does not own. A failed accept or digits leaves the position
// unchanged, so the caller can try something else.
class Cursor {
public:
    explicit Cursor(std::string_view s, std::size_t pos = 0) : s_(s), pos_(pos) {}
    bool atEnd() const { return pos_ >= s_.size(); }
    char peek() const { return atEnd() ? '\0' : s_[pos_]; }
    bool accept(char c) {
        // The atEnd test keeps a '\0' argument from matching the value peek returns at the end.
        if (peek() != c || atEnd()) return false;
        ++pos_;
        return true;
    }
    bool isDigit() const { return !atEnd() && s_[pos_] >= '0' && s_[pos_] <= '9'; }
    // Exactly n digits.
    bool digits(int n, int& out) {
        if (pos_ + n > s_.size()) return false;
        int v = 0;
        for (int i = 0; i < n; ++i) {
            const char c = s_[pos_ + i];
            if (c < '0' || c > '9') return false;
            v = v * 10 + (c - '0');
        }
        pos_ += n;
        out = v;
        return true;
    }
    std::size_t pos() const { return pos_; }

private:
    std::string_view s_;
    std::size_t pos_;
};

// The defaults stand for parts the text leaves out, so a date alone means midnight.
struct Parsed {
    std::int64_t year = 0;
    int month = 1, day = 1, hour = 0, minute = 0, second = 0, micros = 0;
    bool zoned = false;
    int offsetMinutes = 0;
};

// Everything after a year of the given length must match.
std::optional<Parsed> parseAfterYear(std::string_view s, std::size_t yearStart, int yearLen,
                                     bool negative) {
    Parsed p;
    std::int64_t year = 0;
    // The caller must have checked that these yearLen characters are digits.
    for (int i = 0; i < yearLen; ++i) year = year * 10 + (s[yearStart + i] - '0');
    p.year = negative ? -year : year;

    Cursor c(s, yearStart + yearLen);
    // Both date separators are optional, independently of each other.
    c.accept('-');
    if (!c.digits(2, p.month)) return std::nullopt;
    c.accept('-');
    if (!c.digits(2, p.day)) return std::nullopt;

    if (!c.atEnd()) {
        if (!(c.accept('T') || c.accept('t') || c.accept(' '))) return std::nullopt;
        if (!c.digits(2, p.hour)) return std::nullopt;
        // A colon promises more digits: "14" is a valid time, "14:" is not.
        const bool colon1 = c.accept(':');
        if (c.isDigit()) {
            if (!c.digits(2, p.minute)) return std::nullopt;
            const bool colon2 = c.accept(':');
            if (c.isDigit()) {
                if (!c.digits(2, p.second)) return std::nullopt;
                if (c.accept('.') || c.accept(',')) {
                    if (!c.isDigit()) return std::nullopt;
                    // The first digit counts 100000 microseconds, so ",5" gives 500000. After six
                    // digits the scale is 0 and further digits add nothing.
                    int scale = 100000;
                    while (c.isDigit()) {
                        int digit = 0;
                        c.digits(1, digit);
                        p.micros += digit * scale;
                        scale /= 10;
                    }
                }
            } else if (colon2) {
                return std::nullopt;
            }
        } else if (colon1) {
            return std::nullopt;
        }

        if (!c.atEnd()) {
            // A blank with no zone after it fails below.
            c.accept(' ');
            if (c.accept('Z') || c.accept('z')) {
                p.zoned = true;
            } else {
                const bool plus = c.accept('+');
                if (!plus && !c.accept('-')) return std::nullopt;
                int oh = 0, om = 0;
                if (!c.digits(2, oh)) return std::nullopt;
                const bool colon = c.accept(':');
                if (c.isDigit()) {
                    if (!c.digits(2, om)) return std::nullopt;
                } else if (colon) {
                    return std::nullopt;
                }
                if (oh > 23 || om > 59) return std::nullopt;
                p.zoned = true;
                // The sign covers hours and minutes alike: "-05:30" is -330.
                p.offsetMinutes = (plus ? 1 : -1) * (oh * 60 + om);
            }
        }
    }
    // Leftover text rejects this year length, and parseFields tries a shorter one.
    if (!c.atEnd()) return std::nullopt;

    // Must come before the day check, which uses the month as a table index.
    if (p.month < 1 || p.month > 12) return std::nullopt;
    if (p.day < 1 || p.day > daysInMonth(p.year, p.month)) return std::nullopt;
    if (p.minute > 59 || p.second > 59) return std::nullopt;
    // Hour 24 is accepted only as exactly 24:00, which wallMicros carries to midnight of the next
    // day.
    if (p.hour > 24 || (p.hour == 24 && (p.minute || p.second || p.micros))) return std::nullopt;
    return p;
}

std::optional<Parsed> parseFields(std::string_view s) {
    std::size_t start = 0;
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        start = 1;
    }
    std::size_t run = 0;
    while (start + run < s.size() && s[start + run] >= '0' && s[start + run] <= '9') ++run;
    // The year takes as many digits as it can while the rest still matches
    // ("20250307" is year 2025, month 03, day 07).
    for (int len = static_cast<int>(std::min<std::size_t>(run, 6)); len >= 4; --len) {
        // For "20250307", six and five digits leave too few for month and day, so four matches. A
        // run of fewer than four digits never enters the loop.
        if (auto p = parseAfterYear(s, start, len, negative)) return p;
    }
    return std::nullopt;
}

void appendPadded(std::string& out, std::int64_t v, int width) {
    // The width is a minimum: longer numbers are written in full.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*lld", width, static_cast<long long>(v));
    out += buf;
}

}  // namespace

// Keeps its own copy of the text, as the view may not outlive the exception.
DateTimeParseError::DateTimeParseError(std::string_view text)
    : std::runtime_error("invalid date-time: \"" + std::string(text) + "\""), text_(text) {}

DateTime DateTime::now() {
    const auto d = std::chrono::system_clock::now().time_since_epoch();
    return DateTime(std::chrono::duration_cast<Micros>(d).count(), false);
}

DateTime DateTime::nowUtc() { return now().toUtc(); }

DateTime DateTime::fromMicrosecondsSinceEpoch(std::int64_t us, bool isUtc) {
    return DateTime(us, isUtc);
}

DateTime DateTime::fromMillisecondsSinceEpoch(std::int64_t ms, bool isUtc) {
    return DateTime(ms * 1000, isUtc);
}

DateTime DateTime::utc(int year, int month, int day, int hour, int minute, int second,
                       int millisecond, int microsecond) {
    // Milliseconds are widened before the multiplication, which could overflow an int: 3,000,000
    // ms are already 3e9 microseconds.
    return DateTime(wallMicros(year, month, day, hour, minute, second,
                               std::int64_t(millisecond) * 1000 + microsecond),
                    true);
}

DateTime DateTime::local(int year, int month, int day, int hour, int minute, int second,
                         int millisecond, int microsecond) {
    const std::int64_t wall = wallMicros(year, month, day, hour, minute, second,
                                         std::int64_t(millisecond) * 1000 + microsecond);
    return DateTime(localWallToUtcMicros(wall), false);
}

std::optional<DateTime> DateTime::tryParse(std::string_view text) {
    const auto p = parseFields(text);
    if (!p) return std::nullopt;
    // Six-digit years reach past what microseconds since the epoch can count.
    const std::int64_t days = daysFromCivil(p->year, p->month, p->day);
    // This range is one day tighter than the one in wallMicros, so a parsed date is refused here
    // without an exception from there.
    if (days < -kMaxDays || days > kMaxDays) return std::nullopt;
    const std::int64_t wall =
        wallMicros(p->year, p->month, p->day, p->hour, p->minute, p->second, p->micros);
    if (p->zoned) {
        // Local time minus offset gives UTC: 14:00+02:00 is stored as 12:00. The offset itself is
        // not kept.
        return DateTime(wall - std::int64_t(p->offsetMinutes) * 60 * kMicrosPerSecond, true);
    }
    return DateTime(localWallToUtcMicros(wall), false);
}

DateTime DateTime::parse(std::string_view text) {
    if (auto t = tryParse(text)) return *t;
    throw DateTimeParseError(text);
}

std::int64_t DateTime::millisecondsSinceEpoch() const { return floorDiv(us_, 1000); }

DateTime::Fields DateTime::fields() const {
    // Zeroed so that the offset stays 0 for UTC times and when the local conversion fails.
    Fields f{};
    const std::int64_t secs = floorDiv(us_, kMicrosPerSecond);
    f.micros = static_cast<int>(floorMod(us_, kMicrosPerSecond));
    std::int64_t wallSecs = secs;
    if (!utc_) {
        const std::time_t t = static_cast<std::time_t>(secs);
        std::tm tm{};
        if (localtime_r(&t, &tm) != nullptr) {
            f.offset = static_cast<int>(tm.tm_gmtoff);
            wallSecs = secs + tm.tm_gmtoff;
        }
    }
    const std::int64_t days = floorDiv(wallSecs, kSecondsPerDay);
    const std::int64_t sod = floorMod(wallSecs, kSecondsPerDay);
    civilFromDays(days, f.year, f.month, f.day);
    f.hour = static_cast<int>(sod / 3600);
    f.minute = static_cast<int>(sod / 60 % 60);
    f.second = static_cast<int>(sod % 60);
    // 1970-01-01 was a Thursday.
    f.weekday = static_cast<int>(floorMod(days + 3, 7)) + 1;
    return f;
}

// Each of these accessors works out all the fields again, including the zone lookup for local
// times.
int DateTime::year() const { return static_cast<int>(fields().year); }
int DateTime::month() const { return fields().month; }
int DateTime::day() const { return fields().day; }
int DateTime::hour() const { return fields().hour; }
int DateTime::minute() const { return fields().minute; }
int DateTime::second() const { return fields().second; }
// The fraction is split in two: 123456 microseconds read as 123 here and 456 from microsecond().
int DateTime::millisecond() const { return fields().micros / 1000; }
int DateTime::microsecond() const { return fields().micros % 1000; }
int DateTime::weekday() const { return fields().weekday; }
int DateTime::timeZoneOffsetSeconds() const { return fields().offset; }

std::string DateTime::toIso8601String() const {
    const Fields f = fields();
    std::string out;
    out.reserve(32);
    if (f.year >= 0 && f.year <= 9999) {
        appendPadded(out, f.year, 4);
    } else {
        // The sign is written apart so that it does not use up one of the six digits: year -5
        // becomes "-000005".
        out += f.year < 0 ? '-' : '+';
        appendPadded(out, f.year < 0 ? -f.year : f.year, 6);
    }
    out += '-';
    appendPadded(out, f.month, 2);
    out += '-';
    appendPadded(out, f.day, 2);
    out += 'T';
    appendPadded(out, f.hour, 2);
    out += ':';
    appendPadded(out, f.minute, 2);
    out += ':';
    appendPadded(out, f.second, 2);
    out += '.';
    appendPadded(out, f.micros / 1000, 3);
    if (f.micros % 1000 != 0) appendPadded(out, f.micros % 1000, 3);
    // A local time carries no mark, so parsing its text applies the zone of the machine that reads
    // it.
    if (utc_) out += 'Z';
    return out;
}

QDateTime DateTime::toQDateTime() const {
    return QDateTime::fromMSecsSinceEpoch(millisecondsSinceEpoch(), utc_ ? Qt::UTC : Qt::LocalTime);
}

DateTime DateTime::fromQDateTime(const QDateTime& dt) {
    // The moment is kept, but any time spec other than Qt::UTC, a fixed offset included, becomes
    // local.
    return DateTime(dt.toMSecsSinceEpoch() * 1000, dt.timeSpec() == Qt::UTC);
}

}  // namespace tk
