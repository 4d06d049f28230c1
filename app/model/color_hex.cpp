/*
 * Converts 32-bit ARGB colours to and from text and JSON, and measures luminance and contrast.
 * Reading is tolerant: the JSON overload hands strings to the text parser, and readColor turns a
 * missing key or a failed parse into the caller's default. Text written by hexColor parses back to
 * the same value, because six digits are read as opaque.
 */
#include "model/color_hex.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tessaro {

std::string hexColor(Argb c) {
    // Room for "#", eight digits and the terminating zero.
    char buf[10];
    if ((c >> 24) == 0xFF) {
        std::snprintf(buf, sizeof buf, "#%06X", static_cast<unsigned>(c & 0xFFFFFF));
    } else {
        std::snprintf(buf, sizeof buf, "#%08X", static_cast<unsigned>(c));
    }
    return buf;
}

std::optional<Argb> parseHexColor(std::string_view s) {
    auto blank = [](char ch) {
        return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v';
    };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    if (!s.empty() && s.front() == '#') s.remove_prefix(1);
    std::string digits;
    if (s.size() == 3) {
        // Doubles each digit, so "f80" becomes "ff8800" and then gains its alpha below like any
        // six-digit text.
        for (char ch : s) digits.append(2, ch);
    } else {
        digits = std::string(s);
    }
    if (digits.size() == 6) digits = "FF" + digits;
    if (digits.size() != 8) return std::nullopt;
    Argb v = 0;
    for (char ch : digits) {
        int d;
        if (ch >= '0' && ch <= '9') d = ch - '0';
        else if (ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
        else return std::nullopt;
        v = (v << 4) | static_cast<Argb>(d);
    }
    return v;
}

std::optional<Argb> parseHexColor(const Json& value) {
    if (value.is_number_unsigned()) return static_cast<Argb>(value.get<std::uint64_t>());
    // A negative number wraps modulo 2^32, so -1 reads as 0xFFFFFFFF, opaque white.
    if (value.is_number_integer()) return static_cast<Argb>(value.get<std::int64_t>());
    if (value.is_string()) return parseHexColor(std::string_view(value.get_ref<const std::string&>()));
    return std::nullopt;
}

double relativeLuminance(Argb c) {
    auto lin = [](unsigned byte) {
        const double v = byte / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin((c >> 16) & 0xFF) + 0.7152 * lin((c >> 8) & 0xFF) + 0.0722 * lin(c & 0xFF);
}

double contrastRatio(Argb a, Argb b) {
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    const double hi = la > lb ? la : lb;
    const double lo = la > lb ? lb : la;
    // The 0.05 terms keep the divisor above zero for black: white on black is 1.05 / 0.05 = 21.
    return (hi + 0.05) / (lo + 0.05);
}

Argb readColor(const Json& obj, std::string_view key, Argb def) {
    const Json* v = json::find(obj, key);
    if (!v) return def;
    return parseHexColor(*v).value_or(def);
}

Argb withAlpha(Argb c, double alpha) {
    // Rounds to the nearest step: 0.5 gives 127.5 and is stored as 128.
    const auto a = static_cast<Argb>(std::lround(std::clamp(alpha, 0.0, 1.0) * 255.0));
    return (a << 24) | (c & 0x00FFFFFFu);
}

}  // namespace tessaro
