/*
 * Converts audio effects and whole chains to and from JSON, keeping list order and dropping
 * elements that lack a usable id.
 */
#include "features/effects/domain/audio_fx.h"

#include <algorithm>

namespace tessaro {

std::optional<AudioFx> AudioFx::fromJson(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    auto id = json::tolerantOptString(value, "id");
    if (!id || id->empty()) return std::nullopt;
    AudioFx fx;
    fx.id = std::move(*id);
    fx.intensity = std::clamp(json::readNumber(value, "i", 1), 0.0, 1.0);
    // Without an object here the params stay the empty default, which toJson leaves out again.
    if (const Json* p = json::tolerantObject(value, "p")) fx.params = *p;
    return fx;
}

Json AudioFx::toJson() const {
    Json o = Json::object();
    o["id"] = id;
    // 0.12345 is written as 0.123, so an intensity with more decimals comes back slightly changed.
    o["i"] = json::roundTo(intensity, 3);
    if (params.is_object() && !params.empty()) o["p"] = params;
    return o;
}

std::vector<AudioFx> AudioFx::listFrom(const Json& value) {
    std::vector<AudioFx> out;
    if (!value.is_array()) return out;
    for (const Json& e : value) {
        if (auto fx = fromJson(e)) out.push_back(std::move(*fx));
    }
    return out;
}

Json AudioFx::listJson(const std::vector<AudioFx>& list) {
    Json a = Json::array();
    for (const auto& fx : list) a.push_back(fx.toJson());
    return a;
}

}  // namespace tessaro
