/*
 * Converts audio effects between JSON and values, makes changed copies of them, and edits effect
 * chains held as plain vectors. Lists are read and written through the single-effect functions.
 * Changes are made on copies, so the caller's effect or chain stays as it was.
 */
#include "model/audio_fx.h"

#include <algorithm>
#include <functional>

namespace tessaro {

std::optional<AudioFx> AudioFx::fromJson(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    auto id = json::tolerantOptString(value, "id");
    if (!id || id->empty()) return std::nullopt;
    AudioFx fx;
    fx.id = std::move(*id);
    fx.intensity = std::clamp(json::readNumber(value, "i", 1), 0.0, 1.0);
    if (const Json* p = json::tolerantObject(value, "p")) fx.params = *p;
    return fx;
}

Json AudioFx::toJson() const {
    Json o = Json::object();
    o["id"] = id;
    o["i"] = json::roundTo(intensity, 3);
    // An absent "p" reads back as the default empty object, so leaving out empty parameters loses
    // nothing.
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

AudioFx AudioFx::copyWith(const Patch& p) const {
    AudioFx fx = *this;
    // The value is taken as given; the clamp to 0..1 belongs to fromJson.
    if (p.intensity) fx.intensity = *p.intensity;
    if (p.params) fx.params = *p.params;
    return fx;
}

AudioFx AudioFx::withParam(std::string_view key, Json value) const {
    AudioFx fx = *this;
    // Parameters that are not an object are replaced by an empty one, so that the assignment by
    // key has an object to write into.
    if (!fx.params.is_object()) fx.params = Json::object();
    fx.params[std::string(key)] = std::move(value);
    return fx;
}

double AudioFx::num(std::string_view key, double fallback) const {
    const Json* v = json::find(params, key);
    return v && v->is_number() ? v->get<double>() : fallback;
}

namespace {

// Numbers compare by value whatever their JSON type; objects ignore key order.
bool sameValue(const Json& a, const Json& b) {
    // 1 and 1.0 are equal here. This holds at every depth, because lists and objects compare their
    // elements through this same function.
    if (a.is_number() && b.is_number()) return a.get<double>() == b.get<double>();
    if (a.is_array() && b.is_array()) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!sameValue(a[i], b[i])) return false;
        }
        return true;
    }
    if (a.is_object() && b.is_object()) {
        // With equal sizes, finding each key of a in b is enough: b has no room for an extra key.
        if (a.size() != b.size()) return false;
        for (auto it = a.begin(); it != a.end(); ++it) {
            const auto other = b.find(it.key());
            if (other == b.end() || !sameValue(*it, *other)) return false;
        }
        return true;
    }
    return a == b;
}

}  // namespace

bool AudioFx::operator==(const AudioFx& o) const {
    return id == o.id && intensity == o.intensity && sameValue(params, o.params);
}

std::size_t AudioFx::hash() const {
    std::size_t h = std::hash<std::string>{}(id);
    h = h * 31 + std::hash<double>{}(intensity);
    // Only the number of parameters enters the hash, not their values. Parameters that operator==
    // treats as equal, such as 1 and 1.0, therefore hash alike; effects that differ only in a
    // parameter value collide and are told apart by operator==.
    return h * 31 + params.size();
}

std::vector<AudioFx> AudioFxList::put(const std::vector<AudioFx>& list, const AudioFx& fx) {
    std::vector<AudioFx> out;
    for (const auto& e : list) {
        // All entries with the id go, duplicates included: putting a into the chain a, b, a gives
        // b, a.
        if (e.id != fx.id) out.push_back(e);
    }
    out.push_back(fx);
    return out;
}

std::vector<AudioFx> AudioFxList::without(const std::vector<AudioFx>& list, std::string_view id) {
    std::vector<AudioFx> out;
    for (const auto& e : list) {
        if (e.id != id) out.push_back(e);
    }
    return out;
}

// The result points into `list`, so it lasts only until that vector changes or is destroyed. If
// ids repeat, the first entry is returned.
const AudioFx* AudioFxList::byId(const std::vector<AudioFx>& list, std::string_view id) {
    for (const auto& e : list) {
        if (e.id == id) return &e;
    }
    return nullptr;
}

}  // namespace tessaro
