#pragma once

#include <string>
#include <vector>

#include "toolkit/channels/encodable_value.h"

namespace kalvio {

// One audio effect as a segment or an audio clip of the export spec names it.
struct AudioFxSpec {
    std::string id;
    float intensity = 1.f;     // 0..1
    tk::EncodableMap params;   // the effect's own parameters

    // Any value (absent allowed): a list of maps gives one spec per map with a
    // non-empty string "id" ("i" intensity limited to 0..1, default 1; "p" the
    // parameter map); anything else gives an empty list. Never fails.
    static std::vector<AudioFxSpec> parse(const tk::EncodableValue& value);

    bool operator==(const AudioFxSpec&) const = default;
};

}  // namespace kalvio
