#include "core/theme/kv_theme.h"

#include "core/theme/kv_timing.h"

namespace tessaro {
namespace {
// The first build of the root widget sets the user's choice; until then the app
// is dark, as its splash and editor are.
bool lightFlagValue = false;
int depthValue = 0;
int darkScopes = 0;
}  // namespace

void KvThemeChanges::increment() {
    ++value_;
    emit changed(value_);
}

void KvTheme::setLight(bool light) {
    if (light == lightFlagValue) return;
    const bool wasLight = isLight();
    lightFlagValue = light;
    if (isLight() != wasLight) changes().increment();
}

void KvTheme::enterDark() { ++depthValue; }

void KvTheme::exitDark() {
    if (depthValue == 0) return;
    --depthValue;
    if (lightFlagValue && depthValue == 0) {
        KvTiming::current().afterNextFrame([] { changes().increment(); });
    }
}

bool KvTheme::lightFlag() { return lightFlagValue; }
int KvTheme::forcedDarkDepth() { return depthValue; }
bool KvTheme::isLight() { return lightFlagValue && depthValue == 0 && darkScopes == 0; }

KvTheme::DarkScope::DarkScope() { ++darkScopes; }
KvTheme::DarkScope::~DarkScope() { --darkScopes; }

KvThemeChanges& KvTheme::changes() {
    static auto* notifier = new KvThemeChanges;
    return *notifier;
}

void KvTheme::resetForTests() {
    lightFlagValue = false;
    depthValue = 0;
}

}  // namespace tessaro
