/*
 * Works out new grades from filter choices as plain functions, with a small editor class that
 * applies them to its own copy and reports the result. A slider drag needs one intensityStart for
 * the undo checkpoint, then intensityChanged for each movement.
 */
#include "features/effects/application/filter_pick.h"

#include "core/ui/haptics.h"

#include <algorithm>
#include <cmath>

namespace tessaro {

const GradeFilter* selectedFilter(const ColorGrade& g) {
    return g.hasFilter() ? GradeFilters::byId(*g.filter()) : nullptr;
}

FilterFamily initialFilterFamily(const ColorGrade& g) {
    const GradeFilter* f = selectedFilter(g);
    return f ? f->family : FilterFamily::natural;
}

ColorGrade pickFilter(const ColorGrade& g, std::string_view id) {
    if (g.filter() && *g.filter() == id) return g.withFilter(std::nullopt, 1);
    // A filter at 40 % passes its 0.4 on to the next preset, but one stored at 0 % does not count
    // as set, so the new one starts at 1.0.
    return g.withFilter(std::string(id), g.hasFilter() ? g.filterAmount() : 1.0);
}

ColorGrade filterWithIntensity(const ColorGrade& g, double percent) {
    if (!g.filter() || !std::isfinite(percent)) return g;
    return g.withFilter(*g.filter(), std::clamp(std::round(percent), 0.0, 100.0) / 100);
}

FilterGridLayout filterGridLayout(double width, double minTile, double gap) {
    if (!std::isfinite(width) || width <= 0) return {1, 0};
    // Adding one gap to the width lets each column count as tile plus gap: with the default sizes,
    // 360 gives 368 / 88, so 4 columns of (360 - 24) / 4 = 84. A width below one tile still gives
    // one column.
    const int cols = std::max(1, static_cast<int>(std::floor((width + gap) / (minTile + gap))));
    return {cols, std::max(0.0, (width - gap * (cols - 1)) / cols)};
}

void FilterLibraryEdit::handOver(const ColorGrade& g) {
    grade_ = g;
    if (cb_.onChanged) cb_.onChanged(g, false);
}

void FilterLibraryEdit::pick(std::string_view id) {
    if (cb_.onCheckpoint) cb_.onCheckpoint();
    handOver(pickFilter(grade_, id));
}

void FilterLibraryEdit::remove() {
    Haptics::tap();
    if (cb_.onCheckpoint) cb_.onCheckpoint();
    handOver(grade_.withFilter(std::nullopt, 1));
}

void FilterLibraryEdit::intensityStart() {
    if (cb_.onCheckpoint) cb_.onCheckpoint();
}

void FilterLibraryEdit::intensityChanged(double percent) { handOver(filterWithIntensity(grade_, percent)); }

}  // namespace tessaro
