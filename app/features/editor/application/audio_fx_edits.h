#pragma once
// What the audio effect editor decides, without widgets: the effect-list edits every control
// sends, the equaliser and pitch rules, and the value texts.
#include <QString>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/audio_fx.h"

namespace tessaro {

class L10n;

// The label of an effect id; other ids (including "pitch") come back unchanged.
QString audioFxLabel(std::string_view id, const L10n& l10n);

// The editor's halves: volume, equaliser, pitch and clean-up; creative effects.
enum class AudioFxPart { sound, creative };

using AudioFxChain = std::vector<AudioFx>;

struct AudioFxEdits {
    // A new effect of that id with the catalog's defaults (an empty id when unknown).
    static AudioFx fresh(std::string_view id);
    // Switch on: a new catalog effect appended last; off: every effect of that id removed.
    static AudioFxChain toggled(const AudioFxChain& list, std::string_view id, bool on);

    // The pitch slider at `value`: the new list to send, or nothing when the rounded shift does
    // not change (a drag within one semitone sends nothing).
    static std::optional<AudioFxChain> pitchMoved(const AudioFxChain& list, double value);
    // Creative chips: every non-creative effect kept in order, plus a new one unless "none".
    static AudioFxChain creativeChosen(const AudioFxChain& list, std::string_view id);
    // The first creative effect of the list.
    static const AudioFx* currentCreative(const AudioFxChain& list);
    static bool isCreative(std::string_view id);
    // The compressor with a preset's four values laid over its parameters.
    static AudioFx withCompressorPreset(const AudioFx& fx, std::string_view preset);

    // Equaliser gains: all within 0.01 of 0 removes "eq" (when present; nothing to send
    // otherwise), else "eq" put with the gains rounded to one decimal.
    static std::optional<AudioFxChain> eqSet(const AudioFxChain& list, const std::array<double, 10>& gains);
    static std::array<double, 10> eqPresetGains(std::string_view preset);
};

// The gain of a 64-point-high vertical band slider at y points from its top: 0.5 dB steps,
// |g| < 0.75 snapping to 0.
double eqGainAt(double y, double height = 64);
// "+3 dB", "−2.5 dB", "0 dB".
QString eqGainText(double gain);
// "31", "125", "1k", "16k".
QString eqBandCaption(int hz);
inline constexpr std::array<int, 10> kEqBandHz{31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};

// "+3", "0", "−2" (the rounded shift).
QString pitchNumber(double semitones);
// One decimal and " s".
QString fadeSecondsText(int ms);
int fadeRounded(double ms);
// "−14 LUFS".
QString lufsText(double lufs);
// The value times 100, rounded, and " %".
QString percentText(double v);
// The noise-profile line of a denoise effect.
QString noiseProfileText(const AudioFx& denoise, const L10n& l10n);

// Whether the apply-to-all action shows.
bool applyAllShown(bool hasAction, bool hasLabel, const AudioFxChain& list, int fadeInMs, int fadeOutMs);

}  // namespace tessaro
