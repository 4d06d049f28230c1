// The timed effects an effect layer can carry, in catalogue order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tessaro {

enum class EffectCategory { motion, transition, look, glitch, overlay };

// "EffectCategory." followed by the value name.
std::string effectCategoryName(EffectCategory c);

struct EffectDef {
    std::string id;
    EffectCategory category;
    std::string icon;  // icon name in the design system's set
    int defaultMs;
    // Transition-like: added centred on the nearest cut.
    bool onCut = false;
    double defaultIntensity = 0.6;
    // Only "mirror" has no intensity control.
    bool hasIntensity = true;
    // Carried through catalogue overrides; no decision is taken on it.
    bool reservedFlag = false;
};

struct EffectCatalog {
    static const std::vector<EffectDef>& all();
    // nullptr for an id outside the catalogue.
    static const EffectDef* byId(std::string_view id);
};

}  // namespace tessaro
