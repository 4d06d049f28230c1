#pragma once

#include "toolkit/input/pointer_event.h"

#include <chrono>

// The numbers every recognizer of the dense views shares. Distances are logical pixels.
namespace tk::input {

using namespace std::chrono_literals;

// A tap (and a long press) is lost once the pointer strays this far from where it went down.
inline constexpr double kTouchSlop = 18.0;
inline constexpr double kPreciseSlop = 1.0;  // mouse and trackpad
// A pan or scale is accepted once the focal point travels this far (or the span changes by the
// scale slop).
inline constexpr double kPanSlop = 36.0;
inline constexpr double kPrecisePanSlop = 2.0;
inline constexpr double kScaleSlop = 18.0;
inline constexpr double kPreciseScaleSlop = 1.0;

inline constexpr Millis kLongPressTimeout = 500ms;
// How long a touch or stylus must rest before a delayed drag (library tiles) takes the pointer.
inline constexpr Millis kDelayedDragTimeout = 300ms;
inline constexpr Millis kDoubleTapTimeout = 320ms;
inline constexpr double kDoubleTapSlop = 24.0;

// Velocity is fitted over the samples of this window; older ones are ignored.
inline constexpr Millis kVelocityWindow = 100ms;
// A pause longer than this before the release means the pointer stopped: no velocity.
inline constexpr Millis kVelocityStopGap = 40ms;
inline constexpr double kMinFlingVelocity = 50.0;    // px/s
inline constexpr double kMaxFlingVelocity = 8000.0;  // px/s

// A wheel notch (angleDelta 120) scrolls this many pixels.
inline constexpr double kWheelNotchPixels = 50.0;

inline double tapSlopFor(PointerKind k) {
    return (k == PointerKind::mouse || k == PointerKind::trackpad) ? kPreciseSlop : kTouchSlop;
}
inline double panSlopFor(PointerKind k) {
    return (k == PointerKind::mouse || k == PointerKind::trackpad) ? kPrecisePanSlop : kPanSlop;
}
inline double scaleSlopFor(PointerKind k) {
    return (k == PointerKind::mouse || k == PointerKind::trackpad) ? kPreciseScaleSlop : kScaleSlop;
}

}  // namespace tk::input
