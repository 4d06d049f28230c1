#pragma once
// Process-wide brightness state: the user's light choice and the number of live
// screens that demand dark. Tokens and text styles read it afresh at every read.
#include "toolkit/state/notifier.h"

namespace tessaro {

class KvTheme {
public:
    // The user's resolved choice (true = light). Notifies at once when the
    // effective brightness changes.
    static void setLight(bool light);
    // A screen that demands dark was created. Never notifies.
    static void enterDark();
    // Such a screen went away. When that makes the app light again the
    // notification comes after the next frame, never during the disposal.
    static void exitDark();

    static bool lightFlag();
    static int forcedDarkDepth();
    // The effective brightness: light only with the light flag and no forced dark.
    static bool isLight();

    // Grows by one at each change of the effective brightness that the whole
    // widget tree must pick up; listeners use the notification, not the value.
    static tk::Notifier<int>& changes();

    // While one lives, tokens read their dark values: for surfaces that are dark
    // in both themes. Paint-time only; never notifies.
    class DarkScope {
    public:
        DarkScope();
        ~DarkScope();
        DarkScope(const DarkScope&) = delete;
        DarkScope& operator=(const DarkScope&) = delete;
    };

    // Back to the process start state (dark flag, depth 0); for tests.
    static void resetForTests();
};

}  // namespace tessaro
