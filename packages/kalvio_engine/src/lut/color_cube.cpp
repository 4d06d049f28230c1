/*
 * Turns the text of a .cube table into a ColorCube and applies such a cube to a frame. Reading
 * goes from bytes to lines checked as UTF-8, then to trimmed fields and numbers, and a cube comes
 * out only when the row count matches the declared size. Bad text comes back as an empty optional,
 * not as an exception. Applying looks encoded colours up in the table and mixes the result with
 * the input.
 */
#include "lut/color_cube.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>

#include "effects/pixel_ops.h"

namespace kalvio {

namespace {

// Decodes one UTF-8 character at `i`; false on a malformed sequence.
bool nextCodePoint(std::string_view s, size_t& i, uint32_t& cp) {
    const auto b = static_cast<unsigned char>(s[i]);
    int len;
    // The smallest value allowed for each length rejects overlong forms: C0 8A would decode to
    // 0x0A, below the two-byte minimum of 0x80, and so cannot pass as a line break.
    uint32_t min;
    if (b < 0x80) {
        cp = b, len = 1, min = 0;
    } else if ((b & 0xE0) == 0xC0) {
        cp = b & 0x1F, len = 2, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        cp = b & 0x0F, len = 3, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        cp = b & 0x07, len = 4, min = 0x10000;
    } else {
        return false;
    }
    if (i + len > s.size()) return false;
    for (int k = 1; k < len; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) return false;
        // Each continuation byte adds six bits: C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
        cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
    return true;
}

bool isLineBreak(uint32_t cp) {
    return cp == 0x0A || cp == 0x0B || cp == 0x0C || cp == 0x0D || cp == 0x85 || cp == 0x2028 || cp == 0x2029;
}

// Lines of the text split at every line-break character, empty ones dropped;
// none when the text is not valid UTF-8.
std::optional<std::vector<std::string_view>> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0, i = 0;
    while (i < text.size()) {
        // nextCodePoint moves i past the character, so its first byte is remembered to end the
        // line before the break.
        const size_t at = i;
        uint32_t cp;
        if (!nextCodePoint(text, i, cp)) return std::nullopt;
        if (isLineBreak(cp)) {
            if (at > start) lines.push_back(text.substr(start, at - start));
            start = i;
        }
    }
    if (text.size() > start) lines.push_back(text.substr(start));
    return lines;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Fields separated by runs of spaces or tabs.
std::vector<std::string_view> fields(std::string_view s) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && isBlank(s[i])) ++i;
        const size_t b = i;
        while (i < s.size() && !isBlank(s[i])) ++i;
        if (i > b) out.push_back(s.substr(b, i - b));
    }
    return out;
}

std::optional<float> parseFloat(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    float v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole field must be used up: 0.5x stops at the x and is no number.
    if (s.empty() || ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<long long> parseInt(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    long long v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

}  // namespace

std::optional<ColorCube> ColorCube::parse(std::string_view text) {
    // A byte-order mark is part of the encoding, not of the first line.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    auto lines = splitLines(text);
    if (!lines) return std::nullopt;
    long long n = 0;
    std::vector<float> data;
    for (std::string_view raw : *lines) {
        const std::string_view line = trimmed(raw);
        if (line.empty() || startsWith(line, "#") || startsWith(line, "TITLE") || startsWith(line, "DOMAIN")) {
            continue;
        }
        if (startsWith(line, "LUT_3D_SIZE")) {
            const auto parts = fields(line);
            // A missing or unreadable size becomes 0 and fails the range check below. A later size
            // line replaces an earlier one.
            n = parseInt(parts.back()).value_or(0);
            continue;
        }
        float v[3];
        int count = 0;
        for (std::string_view f : fields(line)) {
            // Fields that are not numbers are passed over, so a row with a trailing word still
            // gives its three values. Counting goes on past 3 so that longer rows can be told
            // apart and dropped.
            if (auto x = parseFloat(f)) {
                if (count < 3) v[count] = *x;
                ++count;
            }
        }
        // The alpha of 1 only fills the entry up to the four floats that lookup loads at once.
        if (count == 3) data.insert(data.end(), {v[0], v[1], v[2], 1.f});
    }
    // Sizes whose table would not fit in memory are as invalid as short tables.
    if (n < 2 || n > 1024) return std::nullopt;
    // N = 2 needs 8 rows, or 32 floats. lookup reads the table without bounds checks and relies on
    // this match.
    if (static_cast<long long>(data.size()) != n * n * n * 4) return std::nullopt;
    ColorCube cube;
    cube.size = static_cast<int>(n);
    cube.data = std::move(data);
    return cube;
}

std::optional<ColorCube> ColorCube::readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return parse(text);
}

void applyCube(cv::Mat& frame, const ColorCube& cube, float amount) {
    // lookup needs two entries per axis; an empty cube leaves the frame as it is.
    if (cube.size < 2) return;
    px::encodedColor(frame, [&](float* c) {
        // lookup overwrites its argument, so it gets a copy and c keeps the input for the mix.
        float o[3] = {c[0], c[1], c[2]};
        cube.lookup(o);
        px::mixEncoded(c, o, amount);
    });
}

}  // namespace kalvio
