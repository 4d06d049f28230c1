#pragma once
// Haptic feedback. Linux desktops have no haptic device, so the platform sink does
// nothing; the switch and the sink seam keep callers and tests honest.
#include <functional>

namespace tessaro {

enum class HapticKind { light, medium, heavy, selection };

class Haptics {
public:
    // Follows the preference "general.haptics" (default true).
    static bool enabled;

    static void light();
    static void medium();
    static void heavy();
    static void tap();  // selection click

    // Replaces the platform sink (nullptr restores the no-op); tests count calls here.
    static void setSink(std::function<void(HapticKind)> sink);
};

}  // namespace tessaro
