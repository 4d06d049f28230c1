// Colours of the layer model: 32-bit ARGB values, their "#RRGGBB" /
// "#AARRGGBB" text form, and the WCAG 2.0 luminance and contrast ratio.
#pragma once

#include "model/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessaro {

// Alpha in the top byte, then red, green, blue.
using Argb = std::uint32_t;

// "#RRGGBB" when opaque, else "#AARRGGBB"; upper-case digits.
std::string hexColor(Argb c);

// An integer (its low 32 bits) or a text of 3, 6 or 8 hexadecimal digits with
// an optional leading "#" and surrounding blanks; nothing for anything else.
std::optional<Argb> parseHexColor(const Json& value);
std::optional<Argb> parseHexColor(std::string_view text);
inline std::optional<Argb> parseHexColor(const std::string& text) {
    return parseHexColor(std::string_view(text));
}
inline std::optional<Argb> parseHexColor(const char* text) {
    return parseHexColor(std::string_view(text));
}

// WCAG 2.0 relative luminance, 0..1; alpha is ignored.
// The colour with its alpha replaced by `alpha` (0..1, clamped).
Argb withAlpha(Argb c, double alpha);

double relativeLuminance(Argb c);
// WCAG 2.0 contrast ratio, 1..21, symmetric.
double contrastRatio(Argb a, Argb b);

// A colour read tolerantly from `key`: anything unreadable gives `def`.
Argb readColor(const Json& obj, std::string_view key, Argb def);

}  // namespace tessaro
