/*
 * Reads the loosely typed effect list of the export spec into typed specs, skipping or defaulting
 * what does not fit instead of failing.
 */
#include "audio/audio_fx_spec.h"

#include <algorithm>
#include <cmath>

namespace kalvio {

std::vector<AudioFxSpec> AudioFxSpec::parse(const tk::EncodableValue& value) {
    std::vector<AudioFxSpec> out;
    const auto maps = value.asListOf<tk::EncodableMap>();
    if (!maps) return out;
    const auto textKeys = [](const tk::EncodableMap& m) {
        return std::all_of(m.begin(), m.end(), [](const auto& entry) { return entry.first.isString(); });
    };
    // One map with a non-string key rejects the whole list, whereas a missing or empty "id" below
    // skips only its own map.
    if (!std::all_of(maps->begin(), maps->end(), textKeys)) return out;
    for (const tk::EncodableMap& m : *maps) {
        const tk::EncodableValue* id = m.find("id");
        if (!id || !id->isString() || id->get<std::string>().empty()) continue;
        AudioFxSpec spec;
        spec.id = id->get<std::string>();
        if (const tk::EncodableValue* i = m.find("i"); i && i->isNumber() && !std::isnan(i->asDouble()))
            spec.intensity = static_cast<float>(std::clamp(i->asDouble(), 0.0, 1.0));
        // A parameter map with a non-string key is ignored, but the effect itself is kept.
        if (const tk::EncodableValue* p = m.find("p"); p && p->isMap() && textKeys(p->asMap()))
            spec.params = p->asMap();
        out.push_back(std::move(spec));
    }
    return out;
}

}  // namespace kalvio
