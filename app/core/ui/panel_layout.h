// Layout maths of the panel kit: when tabs share the width, the responsive
// grid's columns, and the language code panels pass to the catalog.
#pragma once

#include <QLocale>
#include <QString>

#include <optional>

namespace tessaro {

inline constexpr double kTabsPadding = 3;
inline constexpr double kTabMinShare = 44;

// The share of each segment when the bar is one equal-width row; none for the
// scrolling form (too narrow, or an unbounded width).
std::optional<double> tabsExpandedShare(std::optional<double> width, int count);

struct GridLayout {
    int columns = 1;
    double tileWidth = 0;
    int rows = 0;
    double width = 0;
};
// An unbounded width (none) lays out 3 × minTileWidth.
GridLayout gridLayout(std::optional<double> width, int itemCount, double minTileWidth, double gap,
                      int maxColumns = 12);

// The primary language subtag of `locale`, deprecated subtags replaced ("iw" → "he").
QString langOf(const QLocale& locale);

// The library tile's preview height for a tile width.
double tilePreviewHeight(double width);

}  // namespace tessaro
