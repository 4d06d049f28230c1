/*
 * Pure layout arithmetic without widgets or state, so equal inputs give equal results.
 */
#include "core/ui/panel_layout.h"

#include <algorithm>
#include <cmath>

namespace tessaro {

std::optional<double> tabsExpandedShare(std::optional<double> width, int count) {
    if (!width || !std::isfinite(*width) || count <= 0) return std::nullopt;
    // With four tabs, 182 px gives (182 - 6) / 4 = 44, just enough; 181 px gives 43.75 and so
    // none.
    const double share = (*width - 2 * kTabsPadding) / count;
    if (share < kTabMinShare) return std::nullopt;
    return share;
}

GridLayout gridLayout(std::optional<double> width, int itemCount, double minTileWidth, double gap, int maxColumns) {
    GridLayout g;
    g.width = width && std::isfinite(*width) ? *width : 3 * minTileWidth;
    const double per = minTileWidth + gap;
    // One gap is added because n tiles have n - 1 gaps: 320 px with tiles of 100 and gap 10 gives
    // floor(330 / 110) = 3.
    int cols = per > 0 ? static_cast<int>(std::floor((g.width + gap) / per)) : 1;
    const int hi = std::max(1, std::min(std::max(itemCount, 1), maxColumns));
    cols = std::min(std::max(cols, 1), hi);
    g.columns = cols;
    g.tileWidth = (g.width - gap * (cols - 1)) / cols;
    g.rows = itemCount <= 0 ? 0 : (itemCount + cols - 1) / cols;
    return g;
}

QString langOf(const QLocale& locale) {
    // QLocale resolves legacy codes to their current language on parsing.
    return QLocale::languageToCode(locale.language());
}

double tilePreviewHeight(double width) { return std::clamp(0.72 * width, 44.0, 72.0); }

}  // namespace tessaro
