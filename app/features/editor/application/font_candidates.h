// The font picker's lists: the families offered (brand font, project fonts,
// the built-in families, each once), their categories and the filter.
#pragma once

#include <QString>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro {

enum class FontCategory { all, sans, serif, display, script, mono };

inline constexpr std::array<FontCategory, 6> kFontCategories{FontCategory::all,     FontCategory::sans,
                                                             FontCategory::serif,   FontCategory::display,
                                                             FontCategory::script,  FontCategory::mono};

// "FontCategory.all" and so on.
std::string fontCategoryName(FontCategory c);

const std::vector<std::string>& builtinFontFamilies();

// serif, display, script or mono by exact name; everything else sans.
FontCategory categoryOf(std::string_view family);

std::vector<std::string> fontCandidates(const std::vector<std::string>& families,
                                        const std::optional<std::string>& brandFont);
// Candidates of the category whose name holds the query, case-insensitively.
std::vector<std::string> shownFamilies(const std::vector<std::string>& candidates, FontCategory category,
                                       const QString& query);
// The layer's text on one line, or "Aa Bb 123" when blank.
QString fontSampleText(const QString& sample);

// The tile grid: columns of tiles at most 190 wide, 8 apart, 70 high.
struct FontGridMetrics {
    int columns = 1;
    double tileWidth = 0;
    static constexpr double maxTile = 190, gap = 8, tileHeight = 70, boxHeight = 232;
    double rowStride() const { return tileHeight + gap; }
    double contentHeight(int count) const;
};
FontGridMetrics fontGridFor(double width);

}  // namespace tessaro
