/*
 * Assembles the font families offered for choice, narrows them by category and query, and works
 * out the sample text and tile grid to show them with. fontCandidates makes the ordered list
 * without duplicates, and shownFamilies filters such a list without changing its order. Categories
 * come from fixed lists of names, not from the fonts themselves, so a new built-in family needs an
 * entry in categoryOf unless it is a sans.
 */
#include "features/editor/application/font_candidates.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace tessaro {
namespace font_candidates_impl {
namespace {

// The comparison is exact, including case and spaces.
bool inList(std::string_view name, std::initializer_list<std::string_view> list) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

}  // namespace
}  // namespace font_candidates_impl

std::string fontCategoryName(FontCategory c) {
    switch (c) {
        case FontCategory::all: return "FontCategory.all";
        case FontCategory::sans: return "FontCategory.sans";
        case FontCategory::serif: return "FontCategory.serif";
        case FontCategory::display: return "FontCategory.display";
        case FontCategory::script: return "FontCategory.script";
        case FontCategory::mono: return "FontCategory.mono";
    }
    // Reached only by a value outside the enumerators. With no default case, compilers can warn
    // when a new category is not handled.
    return "FontCategory.all";
}

const std::vector<std::string>& builtinFontFamilies() {
    // Built once on first use, so the returned reference stays valid between calls.
    static const std::vector<std::string> list{
        "Poppins", "Montserrat", "Inter", "Rubik", "Space Grotesk", "Anton", "Bebas Neue", "Oswald",
        "Archivo Black", "Righteous", "Bangers", "Playfair Display", "DM Serif Display", "Lobster", "Pacifico",
        "Caveat", "Permanent Marker", "Abril Fatface", "Alfa Slab One", "Barlow Condensed",
        "Big Shoulders Display", "Black Ops One", "Bricolage Grotesque", "Bungee", "DM Sans", "Dancing Script",
        "EB Garamond", "Fredoka", "Indie Flower", "Kanit", "Lexend", "Libre Baskerville", "Lora", "Manrope",
        "Monoton", "Nunito", "Outfit", "Plus Jakarta Sans", "Press Start 2P", "Raleway", "Roboto Mono",
        "Satisfy", "Shrikhand", "Sora", "Space Mono", "Syne", "Teko", "Unbounded", "Urbanist", "Work Sans"};
    return list;
}

// A name found in none of the lists counts as sans, which covers "Inter" as well as brand or added
// families that are unknown here.
FontCategory categoryOf(std::string_view f) {
    using font_candidates_impl::inList;
    if (inList(f, {"Playfair Display", "DM Serif Display", "Lora", "EB Garamond", "Libre Baskerville",
                   "Abril Fatface", "Alfa Slab One"})) {
        return FontCategory::serif;
    }
    if (inList(f, {"Anton", "Bebas Neue", "Oswald", "Archivo Black", "Righteous", "Bangers", "Teko", "Unbounded",
                   "Big Shoulders Display", "Bungee", "Black Ops One", "Monoton", "Press Start 2P", "Shrikhand",
                   "Barlow Condensed", "Kanit", "Syne", "Lobster", "Fredoka"})) {
        return FontCategory::display;
    }
    if (inList(f, {"Pacifico", "Caveat", "Permanent Marker", "Dancing Script", "Satisfy", "Indie Flower"})) {
        return FontCategory::script;
    }
    if (inList(f, {"Roboto Mono", "Space Mono"})) return FontCategory::mono;
    return FontCategory::sans;
}

std::vector<std::string> fontCandidates(const std::vector<std::string>& families,
                                        const std::optional<std::string>& brandFont) {
    std::vector<std::string> out;
    std::set<std::string> seen;
    // The set only detects repeats; the vector keeps the order, which a set would sort away. Brand
    // font "Inter" with families "Lora" and "Inter" gives Inter, Lora, Poppins and so on, and
    // Inter is not repeated from the built-in list.
    auto push = [&](const std::string& f) {
        if (seen.insert(f).second) out.push_back(f);
    };
    if (brandFont) push(*brandFont);
    for (const auto& f : families) push(f);
    for (const auto& f : builtinFontFamilies()) push(f);
    return out;
}

std::vector<std::string> shownFamilies(const std::vector<std::string>& candidates, FontCategory category,
                                       const QString& query) {
    const QString q = query.toLower();
    std::vector<std::string> out;
    for (const auto& f : candidates) {
        if (category != FontCategory::all && categoryOf(f) != category) continue;
        // Matches anywhere in the name, ignoring case: "mono" finds Monoton, Roboto Mono and Space
        // Mono. An empty query lets everything through.
        if (!q.isEmpty() && !QString::fromStdString(f).toLower().contains(q)) continue;
        out.push_back(f);
    }
    return out;
}

QString fontSampleText(const QString& sample) {
    // Text of nothing but whitespace would leave the tiles blank, so it gets the stock sample as
    // well.
    if (sample.trimmed().isEmpty()) return QStringLiteral("Aa Bb 123");
    QString s = sample;
    // Line breaks become spaces, which keeps the sample on one line.
    s.replace('\n', ' ');
    return s;
}

double FontGridMetrics::contentHeight(int count) const {
    // Division rounded up: 7 tiles in 3 columns take 3 rows. `columns` must be at least 1, which
    // fontGridFor ensures.
    const int rows = (count + columns - 1) / columns;
    // n rows have n - 1 gaps between them; with no tiles the height is 0 rather than a negative
    // gap.
    return rows <= 0 ? 0 : rows * tileHeight + (rows - 1) * gap;
}

FontGridMetrics fontGridFor(double width) {
    FontGridMetrics m;
    // Rounding up keeps tiles from exceeding maxTile. If maxTile were 190 and the gap 10, a width
    // of 500 would give 510 / 200, so 3 columns of 160 each.
    m.columns = std::max(1, static_cast<int>(std::ceil((width + FontGridMetrics::gap) /
                                                       (FontGridMetrics::maxTile + FontGridMetrics::gap))));
    // A width too small for the gaps gives 0 instead of a negative tile.
    m.tileWidth = std::max(0.0, (width - (m.columns - 1) * FontGridMetrics::gap) / m.columns);
    return m;
}

}  // namespace tessaro
