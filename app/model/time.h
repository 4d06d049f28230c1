// Time in the document: the main track counts signed 64-bit microseconds in memory
// (whole milliseconds in project.json); layers and captions count milliseconds.
#pragma once

#include <chrono>
#include <cstdint>

namespace tessaro {

// A duration or time point in microseconds.
using Micros = std::int64_t;
inline constexpr Micros kMicrosPerMs = 1000;
constexpr Micros fromMs(std::int64_t ms) { return ms * kMicrosPerMs; }
// Truncates toward zero.
constexpr std::int64_t toMs(Micros us) { return us / kMicrosPerMs; }

// Nearest whole microsecond, halves away from zero.
Micros roundMicros(double us);

// Milliseconds where a time crosses from one part to another (layer and caption times, the
// panels that seek to them): a type of its own, so a millisecond value neither fits a
// microsecond parameter nor takes one. Stored JSON keeps its plain integers.
using Millis = std::chrono::milliseconds;
constexpr Micros toMicros(Millis t) { return fromMs(t.count()); }
// Truncates toward zero.
constexpr Millis toMillis(Micros us) { return Millis{toMs(us)}; }

}  // namespace tessaro
