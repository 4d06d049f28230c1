// The colour picker's decisions: the swatch strip, what a tap, a slider or
// a hex entry gives, and the slider's thumb and press maths.
#pragma once

#include "core/ui/gradient_edit.h"
#include "model/color_hex.h"
#include "toolkit/state/notifier.h"

#include <optional>
#include <string>
#include <vector>

namespace tessaro {

const std::vector<Argb>& kvPalette();

// The colour the editor's rail sampler last picked without applying it; every picker shows it
// first. Created on first use holding none.
tk::Notifier<std::optional<Argb>>& pickedColorNotifier();

// Same red, green and blue.
inline bool sameColor(Argb a, Argb b) { return (a & 0xFFFFFFu) == (b & 0xFFFFFFu); }
inline Argb withAlphaOf(Argb c, Argb alphaFrom) { return (alphaFrom & 0xFF000000u) | (c & 0xFFFFFFu); }

// The sample first, then the caller's swatches, then the palette, each colour once.
std::vector<Argb> swatchStrip(std::optional<Argb> picked, const std::vector<Argb>& swatches);

// What the caller receives for a choice while `value` is shown: none when the
// colour would not change (no empty undo step).
std::optional<Argb> colorChange(Argb chosen, Argb value);

Argb hueChanged(Argb value, double t);
Argb saturationChanged(Argb value, double t);
Argb lightnessChanged(Argb value, double t);
Argb opacityChanged(Argb value, double t);
// Track colours of the four sliders.
std::vector<Argb> hueTrack();
std::vector<Argb> saturationTrack(Argb value);
std::vector<Argb> lightnessTrack(Argb value);
std::vector<Argb> opacityTrack(Argb value);

inline constexpr double kSliderThumb = 22;
// Left edge of the thumb; a track narrower than the thumb puts it at 0.
double sliderThumbLeft(double value, double width);
double sliderValueAt(double x, double width);

// Whether a typed hex text applies at once (6 or 8 digits).
bool hexAppliesLive(const std::string& text);
// The colour a hex entry gives; without showAlpha it keeps value's alpha.
std::optional<Argb> hexEntry(const std::string& text, Argb value, bool showAlpha);

}  // namespace tessaro
