/*
 * Turns effect ids and effect categories into text supplied by the given L10n. Ids are plain
 * strings, so they go through a lookup table that falls back to the id itself; categories are an
 * enum, so a switch is enough. The table holds accessors instead of finished texts, so the result
 * follows whichever L10n object the caller passes in.
 */
#include "features/effects/presentation/effect_labels.h"

#include "l10n/l10n.h"

#include <unordered_map>

namespace tessaro {

// The match is exact and case-sensitive: beatPulse is found, while beat_pulse is not and would
// come back as the raw id. The accessors return references, but the caller gets its own QString.
QString effectLabel(const L10n& l10n, std::string_view id) {
    using Message = const QString& (L10n::*)() const;
    // Built on the first call and reused afterwards. The string_view keys point at string
    // literals, which live as long as the program; a key taken from a temporary string would
    // dangle here. The values are member function pointers with no L10n bound to them yet.
    static const std::unordered_map<std::string_view, Message> messages = {
        {"zoom_in", &L10n::fxZoomIn},
        {"zoom_out", &L10n::fxZoomOut},
        {"punch_in", &L10n::fxPunchIn},
        {"shake", &L10n::fxShake},
        {"ken_burns", &L10n::fxKenBurns},
        {"spin_in", &L10n::fxSpinIn},
        {"bounce", &L10n::fxBounce},
        {"sway", &L10n::fxSway},
        {"zoom_pulse", &L10n::fxZoomPulse},
        {"drift", &L10n::fxDrift},
        {"roll", &L10n::fxRoll},
        {"speed_blur", &L10n::fxSpeedBlur},
        {"speed_ramp", &L10n::fxSpeedRamp},
        {"handheld", &L10n::fxHandheld},
        {"beatPulse", &L10n::fxBeatPulse},
        {"earthquake", &L10n::fxEarthquake},
        {"flash", &L10n::fxFlash},
        {"dip", &L10n::fxDip},
        {"zoom_blur", &L10n::fxZoomBlur},
        {"whip", &L10n::fxWhip},
        {"fade_in", &L10n::fxFadeIn},
        {"fade_out", &L10n::fxFadeOut},
        {"light_leak", &L10n::fxLightLeak},
        {"blur", &L10n::fxBlur},
        {"grain", &L10n::fxGrain},
        {"vignette", &L10n::fxVignette},
        {"bw", &L10n::fxBw},
        {"sepia", &L10n::fxSepia},
        {"contrast", &L10n::fxContrast},
        {"saturate", &L10n::fxSaturate},
        {"warm", &L10n::fxWarm},
        {"cool", &L10n::fxCool},
        {"sharpen", &L10n::fxSharpen},
        {"duotone", &L10n::fxDuotone},
        {"adjust", &L10n::fxAdjust},
        {"lut", &L10n::fxLut},
        {"teal_orange", &L10n::fxTealOrange},
        {"matte_fade", &L10n::fxMatteFade},
        {"cross_process", &L10n::fxCrossProcess},
        {"invert", &L10n::fxInvert},
        {"hue_shift", &L10n::fxHueShift},
        {"vintage", &L10n::fxVintage},
        {"noir_hc", &L10n::fxNoirHc},
        {"cinema", &L10n::fxCinema},
        {"retro70", &L10n::fxRetro70},
        {"pastel", &L10n::fxPastel},
        {"vivid", &L10n::fxVivid},
        {"cold_steel", &L10n::fxColdSteel},
        {"golden_hour", &L10n::fxGoldenHour},
        {"bleach_bypass", &L10n::fxBleachBypass},
        {"kodachrome", &L10n::fxKodachrome},
        {"polaroid", &L10n::fxPolaroid},
        {"moody", &L10n::fxMoody},
        {"lofi", &L10n::fxLofi},
        {"dramatic", &L10n::fxDramatic},
        {"soft_glow", &L10n::fxSoftGlow},
        {"chromatic", &L10n::fxChromatic},
        {"halftone", &L10n::fxHalftone},
        {"kaleidoscope", &L10n::fxKaleidoscope},
        {"edges", &L10n::fxEdges},
        {"infrared", &L10n::fxInfrared},
        {"cyberpunk", &L10n::fxCyberpunk},
        {"nightVision", &L10n::fxNightVision},
        {"tiltShift", &L10n::fxTiltShift},
        {"bokeh", &L10n::fxBokeh},
        {"sunsetWash", &L10n::fxSunsetWash},
        {"film8mm", &L10n::fxFilm8mm},
        {"glitch", &L10n::fxGlitch},
        {"rgb_split", &L10n::fxRgbSplit},
        {"vhs", &L10n::fxVhs},
        {"pixelate", &L10n::fxPixelate},
        {"mirror", &L10n::fxMirror},
        {"strobe", &L10n::fxStrobe},
        {"chroma_shift", &L10n::fxChromaShift},
        {"scanlines", &L10n::fxScanlines},
        {"bad_signal", &L10n::fxBadSignal},
        {"crt", &L10n::fxCrt},
        {"letterbox", &L10n::fxLetterbox},
        {"film_frame", &L10n::fxFilmFrame},
        {"light_rays", &L10n::fxLightRays},
        {"color_flash", &L10n::fxColorFlash},
        {"rain", &L10n::fxRain},
        {"snow", &L10n::fxSnow},
        {"confetti", &L10n::fxConfetti},
        {"spotlight", &L10n::fxSpotlight},
    };
    const auto it = messages.find(id);
    // The length is passed along because a string_view need not end in a zero byte. An empty id
    // gives an empty string.
    if (it == messages.end()) return QString::fromUtf8(id.data(), static_cast<qsizetype>(id.size()));
    return (l10n.*(it->second))();
}

QString effectCategoryLabel(const L10n& l10n, EffectCategory category) {
    switch (category) {
        case EffectCategory::motion: return l10n.fxCatMotion();
        case EffectCategory::transition: return l10n.fxCatTransition();
        case EffectCategory::look: return l10n.fxCatLook();
        case EffectCategory::glitch: return l10n.fxCatGlitch();
        case EffectCategory::overlay: return l10n.fxCatOverlay();
    }
    // Reached when the value matches no case, such as an integer cast to the enum. Leaving out a
    // default lets compilers that check enum coverage point at a category added without a label.
    return {};
}

}  // namespace tessaro
