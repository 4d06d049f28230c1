/*
 * Turns durations into clock text, and frame-based text back into milliseconds. formatTimecode
 * works in integers and truncates, while formatFrames and parseFrames go through doubles and round
 * to whole frames or milliseconds. The parser checks the shape of the text before it computes
 * anything, and none of the functions keeps state between calls.
 */
#include "core/utils/timecode.h"

#include "model/json.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace tessaro {

namespace {

std::string framePad2(std::int64_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02lld", static_cast<long long>(v));
    return buf;
}

bool allFrameDigits(std::string_view s) {
    // all_of is true for an empty range, so the empty test is what makes "1::2" and ".5" fail.
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Adds up in a double, so a very long run of digits grows huge or infinite instead of overflowing
// an integer; the limits in parseFrames then turn it away.
double frameDigitsValue(std::string_view s) {
    double v = 0;
    for (char c : s) v = v * 10 + (c - '0');
    return v;
}

}  // namespace

std::string formatTimecode(std::chrono::microseconds duration, bool tenths) {
    const long long us = duration.count() < 0 ? 0 : duration.count();
    const long long ms = us / 1000;
    const long long minutes = ms / 60000;
    const long long seconds = (ms / 1000) % 60;
    char buf[48];
    if (tenths) {
        std::snprintf(buf, sizeof buf, "%02lld:%02lld.%lld", minutes, seconds, (ms % 1000) / 100);
    } else {
        std::snprintf(buf, sizeof buf, "%02lld:%02lld", minutes, seconds);
    }
    return buf;
}

std::string formatFrames(std::int64_t ms, double fps) {
    // The negated comparison also catches NaN, which fps <= 0 would let through.
    if (!(fps > 0)) fps = 30;
    // The whole time becomes a frame count before it is split, so rounding up carries into the
    // seconds: 999 ms at 30 fps is 29.97, rounded to 30 frames, and reads "00:01.00".
    const std::int64_t frames = json::roundHalfAway(double(ms) / 1000.0 * fps);
    // A rate below half a frame per second would round to no frames at all.
    const std::int64_t f = std::max<std::int64_t>(json::roundHalfAway(fps), 1);
    const std::int64_t seconds = frames / f;
    const std::int64_t ff = frames % f;
    const std::int64_t h = seconds / 3600;
    const std::int64_t mm = (seconds / 60) % 60;
    const std::int64_t ss = seconds % 60;
    std::string text = framePad2(mm) + ":" + framePad2(ss) + "." + framePad2(ff);
    return h == 0 ? text : std::to_string(h) + ":" + text;
}

std::optional<std::int64_t> parseFrames(std::string_view text, double fps) {
    std::string s(text);
    const char* ws = " \t\n\r\f\v";
    const auto b = s.find_first_not_of(ws);
    if (b == std::string::npos) return std::nullopt;
    s = s.substr(b, s.find_last_not_of(ws) - b + 1);
    std::replace(s.begin(), s.end(), ',', '.');

    std::string_view rest = s;
    std::string_view frac;
    if (const auto dot = rest.find('.'); dot != std::string_view::npos) {
        frac = rest.substr(dot + 1);
        rest = rest.substr(0, dot);
        if (frac.size() < 1 || frac.size() > 3 || !allFrameDigits(frac)) return std::nullopt;
    }
    std::vector<std::string_view> groups;
    std::size_t from = 0;
    while (true) {
        const auto colon = rest.find(':', from);
        groups.push_back(rest.substr(from, colon == std::string_view::npos ? std::string_view::npos : colon - from));
        if (colon == std::string_view::npos) break;
        from = colon + 1;
    }
    if (groups.size() > 3) return std::nullopt;
    for (auto g : groups) {
        if (!allFrameDigits(g)) return std::nullopt;
    }
    if (!(fps > 0)) fps = 30;
    const double f = frac.empty() ? 0 : frameDigitsValue(frac);
    // A frame number equal to the rounded rate still passes: "1.30" at 30 fps gives 2000 ms.
    if (f > double(json::roundHalfAway(fps))) return std::nullopt;
    double h = 0, m = 0, sec = 0;
    if (groups.size() == 3) {
        h = frameDigitsValue(groups[0]);
        m = frameDigitsValue(groups[1]);
        sec = frameDigitsValue(groups[2]);
    } else if (groups.size() == 2) {
        m = frameDigitsValue(groups[0]);
        sec = frameDigitsValue(groups[1]);
    } else {
        sec = frameDigitsValue(groups[0]);
    }
    // Groups are not held below 60, so "90" is 90000 ms. "1:02.15" at 30 fps gives 62 * 1000 + 15
    // * 1000 / 30 = 62500.
    const double ms = (h * 3600 + m * 60 + sec) * 1000 + f * 1000 / fps;
    // Texts naming times beyond any composition are no timecode.
    if (!(ms < 9e15)) return std::nullopt;
    return json::roundHalfAway(ms);
}

}  // namespace tessaro
