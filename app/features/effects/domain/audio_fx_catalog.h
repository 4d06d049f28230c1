// The audio effects the editor offers, with their defaults, and the
// compressor and equaliser presets.
#pragma once

#include "model/audio_fx.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro {

enum class AudioFxCategory { creative, clean, eq, dynamics };

// "AudioFxCategory." followed by the value name.
std::string audioFxCategoryName(AudioFxCategory c);

struct AudioFxDef {
    std::string id;
    AudioFxCategory category;
    std::string icon;  // icon name in the design system's set
    double defaultIntensity;
    bool hasIntensity;  // the intensity is a meaningful amount for this effect
    Json defaultParams;

    AudioFx create() const;
};

struct CompressorPreset {
    std::string_view name;
    double th, ratio, att, rel;
};

struct EqPreset {
    std::string_view name;
    std::array<double, 10> gains;
};

struct AudioFxCatalog {
    // The fourteen definitions in catalogue order.
    static const std::vector<AudioFxDef>& all();
    static const AudioFxDef* byId(std::string_view id);
    static std::vector<AudioFxDef> creative();

    static const std::vector<CompressorPreset>& compressorPresets();
    static const std::vector<EqPreset>& eqPresets();

    // The first preset whose four values each lie within 0.01 of the
    // effect's; a value missing from the effect does not count against it.
    static std::optional<std::string> compressorPresetOf(const AudioFx& fx);
    // Ten band gains in dB, each clamped to -12..12; zeros for what is missing.
    static std::array<double, 10> eqGains(const AudioFx* fx);
    static std::optional<std::string> eqPresetOf(const std::array<double, 10>& gains);
    // Semitones in -12..12.
    static double pitchOf(const AudioFx* fx);
};

}  // namespace tessaro
