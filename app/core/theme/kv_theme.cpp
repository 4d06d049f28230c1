#include "core/theme/kv_theme.h"

#include "toolkit/async/scheduler.h"

namespace tessaro {
namespace {
// The first build of the root widget sets the user's choice; until then the app
// is dark, as its splash and editor are.
bool lightFlagValue = false;
int depthValue = 0;
int darkScopes = 0;
}  // namespace

void KvTheme::setLight(bool light) {
    if (light == lightFlagValue) return;
    const bool wasLight = isLight();
    lightFlagValue = light;
    if (isLight() != wasLight) changes().setState(changes().state() + 1);
}

void KvTheme::enterDark() { ++depthValue; }

void KvTheme::exitDark() {
    if (depthValue == 0) return;
    --depthValue;
    if (lightFlagValue && depthValue == 0) {
        tk::Scheduler::current().afterNextFrame([] { changes().setState(changes().state() + 1); });
    }
}

bool KvTheme::lightFlag() { return lightFlagValue; }
int KvTheme::forcedDarkDepth() { return depthValue; }
bool KvTheme::isLight() { return lightFlagValue && depthValue == 0 && darkScopes == 0; }

KvTheme::DarkScope::DarkScope() { ++darkScopes; }
KvTheme::DarkScope::~DarkScope() { --darkScopes; }

tk::Notifier<int>& KvTheme::changes() {
    static auto* notifier = new tk::Notifier<int>(0);
    return *notifier;
}

void KvTheme::resetForTests() {
    lightFlagValue = false;
    depthValue = 0;
}

}  // namespace tessaro
