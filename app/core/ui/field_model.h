// What the number and timecode fields do with a submitted text: read, clamp,
// the canonical text, and whether anything is reported.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tessaro {

struct NumberFieldSpec {
    double min = 0;
    double max = 1;
    int decimals = 0;
};

// The text cleaned as typed numbers are: U+2212 and "," read as "-" and ".",
// anything but digits, "." and "-" dropped; then read whole. None when unreadable.
std::optional<double> readTypedNumber(const std::string& text);

struct FieldSubmit {
    std::optional<double> report;  // the accepted value, when it differs from the shown one
    std::string text;               // what the field shows afterwards
};
FieldSubmit submitNumber(const std::string& text, double value, const NumberFieldSpec& spec);
// The text the field shows after a new value arrives from outside; none keeps the current text.
std::optional<std::string> numberTextOnRebuild(bool focused, double oldValue, double newValue, int decimals);

struct TimecodeSubmit {
    std::optional<std::int64_t> report;
    std::string text;
    bool error = false;
};
TimecodeSubmit submitTimecode(const std::string& text, std::int64_t value, double fps, std::int64_t min,
                              std::int64_t max);

}  // namespace tessaro
