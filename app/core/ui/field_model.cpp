/*
 * Decides what a number or timecode field does with submitted text: read it, clamp it to the
 * range, format it again and report it only if it differs from the current value. Unreadable text
 * reports nothing and brings back the current value's text. The functions keep no state, so the
 * field passes in its value and limits each time.
 */
#include "core/ui/field_model.h"

#include "core/ui/kit_format.h"
#include "core/utils/timecode.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace tessaro {

std::optional<double> readTypedNumber(const std::string& text) {
    std::string cleaned;
    cleaned.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // U+2212 MINUS SIGN, which the timeline writes and users paste.
        if (text.compare(i, 3, "\xE2\x88\x92") == 0) {
            cleaned += '-';
            // The loop's own step skips the third byte.
            i += 2;
            continue;
        }
        const char c = text[i];
        if (c == ',') {
            cleaned += '.';
        } else if ((c >= '0' && c <= '9') || c == '.' || c == '-') {
            cleaned += c;
        }
    }
    if (cleaned.empty()) return std::nullopt;
    double v = 0;
    const char* first = cleaned.data();
    const char* last = first + cleaned.size();
    const auto [ptr, ec] = std::from_chars(first, last, v, std::chars_format::fixed);
    // A leftover means a misplaced sign or a second separator: "1.234,5" becomes "1.234.5", stops
    // at the second point and is refused.
    if (ec != std::errc() || ptr != last || !std::isfinite(v)) return std::nullopt;
    return v;
}

FieldSubmit submitNumber(const std::string& text, double value, const NumberFieldSpec& spec) {
    auto v = readTypedNumber(text);
    if (!v) return {std::nullopt, fixedDecimals(value, spec.decimals)};
    const double accepted = std::min(std::max(*v, spec.min), spec.max);
    FieldSubmit out{std::nullopt, fixedDecimals(accepted, spec.decimals)};
    // Typing 250 over 100 with a maximum of 100 shows 100 again and reports nothing.
    if (accepted != value) out.report = accepted;
    return out;
}

std::optional<std::string> numberTextOnRebuild(bool focused, double oldValue, double newValue, int decimals) {
    if (focused) return std::nullopt;
    // Compared as shown, so a change too small for the decimals leaves the text alone.
    auto a = fixedDecimals(oldValue, decimals);
    auto b = fixedDecimals(newValue, decimals);
    if (a == b) return std::nullopt;
    return b;
}

TimecodeSubmit submitTimecode(const std::string& text, std::int64_t value, double fps, std::int64_t min,
                              std::int64_t max) {
    auto t = parseFrames(text, fps);
    // Only unreadable text sets the error; a time out of range is clamped without one.
    if (!t) return {std::nullopt, formatFrames(value, fps), true};
    const auto accepted = std::min(std::max(*t, min), max);
    TimecodeSubmit out{std::nullopt, formatFrames(accepted, fps), false};
    if (accepted != value) out.report = accepted;
    return out;
}

}  // namespace tessaro
