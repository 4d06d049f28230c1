/*
 * Holds the effect definitions and the compressor and equaliser presets as static tables, and
 * reads bounded values out of an effect's JSON parameters. The tables are built on first use and
 * handed out by reference, while create copies a definition's defaults into a fresh effect. Preset
 * lookup works backwards, comparing an effect's numbers with the table, so a preset is recognised
 * by its values and not by a stored name.
 */
#include "features/effects/domain/audio_fx_catalog.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tessaro {

std::string audioFxCategoryName(AudioFxCategory c) {
    // Indexed by the enum's number, so this order must follow the declaration of AudioFxCategory.
    static constexpr const char* names[] = {"creative", "clean", "eq", "dynamics"};
    return std::string("AudioFxCategory.") + names[static_cast<int>(c)];
}

AudioFx AudioFxDef::create() const {
    AudioFx fx;
    fx.id = id;
    fx.intensity = defaultIntensity;
    fx.params = defaultParams;
    return fx;
}

const std::vector<AudioFxDef>& AudioFxCatalog::all() {
    using C = AudioFxCategory;
    // Being static and const, the vector never reallocates, which keeps the pointers from byId
    // valid. A repeated id would be hidden behind the first.
    static const std::vector<AudioFxDef> defs = {
        {"echo", C::creative, "graphic_eq", 0.4, true, Json{{"ms", 320}, {"fb", 0.35}}},
        {"reverb", C::creative, "church", 0.35, true, Json{{"size", 0.5}}},
        {"robot", C::creative, "smart_toy", 0.8, true, Json{{"hz", 90}}},
        {"telephone", C::creative, "phone_in_talk", 1.0, true, Json::object()},
        {"radio", C::creative, "radio", 0.8, true, Json::object()},
        {"lofi", C::creative, "album", 0.6, true, Json::object()},
        {"chipmunk", C::creative, "pets", 0.5, true, Json::object()},
        {"deep", C::creative, "record_voice_over", 0.5, true, Json::object()},
        {"denoise", C::clean, "noise_aware", 0.6, true, Json{{"profileMs", 300}}},
        {"deesser", C::clean, "sentiment_satisfied", 0.5, true, Json::object()},
        {"normalize", C::clean, "equalizer", 1.0, false, Json{{"lufs", -14}}},
        {"eq", C::eq, "tune", 1.0, false, Json{{"g", Json::array({0, 0, 0, 0, 0, 0, 0, 0, 0, 0})}}},
        {"pitch", C::eq, "height", 1.0, false, Json{{"st", 0}}},
        {"compressor", C::dynamics, "compress", 1.0, false,
         Json{{"th", -18}, {"ratio", 3}, {"att", 10}, {"rel", 150}}},
    };
    return defs;
}

const AudioFxDef* AudioFxCatalog::byId(std::string_view id) {
    for (const auto& d : all()) {
        if (d.id == id) return &d;
    }
    return nullptr;
}

// Returns copies, so changing the result does not touch the catalogue.
std::vector<AudioFxDef> AudioFxCatalog::creative() {
    std::vector<AudioFxDef> out;
    for (const auto& d : all()) {
        if (d.category == AudioFxCategory::creative) out.push_back(d);
    }
    return out;
}

const std::vector<CompressorPreset>& AudioFxCatalog::compressorPresets() {
    // The numbers are th, ratio, att and rel, in that order.
    static const std::vector<CompressorPreset> presets = {
        {"light", -12, 2, 20, 200},
        {"voice", -18, 3, 10, 150},
        {"podcast", -20, 4, 5, 120},
        {"strong", -24, 6, 3, 100},
    };
    return presets;
}

const std::vector<EqPreset>& AudioFxCatalog::eqPresets() {
    static const std::vector<EqPreset> presets = {
        {"flat", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"voice", {-6, -4, -2, 0, 2, 3, 3, 2, 1, 0}},
        {"music", {3, 2, 1, 0, -1, 0, 1, 2, 3, 3}},
        {"podcast", {-8, -5, -1, 1, 2, 2, 3, 2, 0, -2}},
        {"bass", {6, 5, 4, 2, 0, -1, -1, 0, 0, 0}},
    };
    return presets;
}

std::optional<std::string> AudioFxCatalog::compressorPresetOf(const AudioFx& fx) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A missing value is NaN, which never counts as differing.
    const auto differs = [](double a, double b) { return std::abs(a - b) > 0.01; };
    // With NaN as the fallback, an effect that has none of the four values matches the first
    // preset, "light".
    const double th = fx.num("th", nan), ratio = fx.num("ratio", nan), att = fx.num("att", nan),
                 rel = fx.num("rel", nan);
    for (const auto& p : compressorPresets()) {
        if (differs(p.th, th) || differs(p.ratio, ratio) || differs(p.att, att) || differs(p.rel, rel)) continue;
        return std::string(p.name);
    }
    return std::nullopt;
}

std::array<double, 10> AudioFxCatalog::eqGains(const AudioFx* fx) {
    std::array<double, 10> gains{};
    if (!fx) return gains;
    const Json* g = json::find(fx->params, "g");
    if (!g || !g->is_array()) return gains;
    // Surplus elements are ignored and a short list leaves zeros: [15, "x", -3] gives 12, 0, -3
    // and then seven zeros.
    for (std::size_t i = 0; i < 10 && i < g->size(); ++i) {
        const Json& v = (*g)[i];
        gains[i] = v.is_number() ? std::clamp(v.get<double>(), -12.0, 12.0) : 0.0;
    }
    return gains;
}

std::optional<std::string> AudioFxCatalog::eqPresetOf(const std::array<double, 10>& gains) {
    for (const auto& p : eqPresets()) {
        bool match = true;
        // Stops at the first band that is off. A NaN gain fails this test, unlike in
        // compressorPresetOf. All zeros, which eqGains also returns for a null effect, give
        // "flat".
        for (std::size_t i = 0; i < 10 && match; ++i) match = std::abs(gains[i] - p.gains[i]) <= 0.01;
        if (match) return std::string(p.name);
    }
    return std::nullopt;
}

double AudioFxCatalog::pitchOf(const AudioFx* fx) {
    if (!fx) return 0;
    // An effect without "st" reads as 0, the same as no effect.
    return std::clamp(fx->num("st", 0), -12.0, 12.0);
}

}  // namespace tessaro
