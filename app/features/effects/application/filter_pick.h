// The filter library's rules, free of widgets: which preset is selected, which family opens
// first, what a tap on a tile or the intensity controls make of the grade, and the grid.
#pragma once

#include "model/grade_filters.h"

#include <functional>

namespace tessaro {

// The grade's preset while it counts as a filter (a known id above 0 %), else nullptr.
const GradeFilter* selectedFilter(const ColorGrade& g);
// The selected preset's family, else natural.
FilterFamily initialFilterFamily(const ColorGrade& g);
// A tap on a tile: the stored preset clears, another one keeps the current amount while a
// filter is set, else starts at 100 %.
ColorGrade pickFilter(const ColorGrade& g, std::string_view id);
// The intensity slider (rounded to whole percent) or the typed percentage, on the same preset.
ColorGrade filterWithIntensity(const ColorGrade& g, double percent);

struct FilterGridLayout {
    int columns = 1;
    double tileWidth = 0;
};
// Columns of at least `minTile` with `gap` between them, sharing `width` equally.
FilterGridLayout filterGridLayout(double width, double minTile = 80, double gap = 8);

// Each edit is one undo step: the checkpoint, then the grade with history off.
class FilterLibraryEdit {
public:
    struct Callbacks {
        std::function<void(const ColorGrade&, bool history)> onChanged;
        std::function<void()> onCheckpoint;
    };
    explicit FilterLibraryEdit(Callbacks cb) : cb_(std::move(cb)) {}
    void setGrade(const ColorGrade& g) { grade_ = g; }
    const ColorGrade& grade() const { return grade_; }

    void pick(std::string_view id);
    void remove();
    void intensityStart();
    void intensityChanged(double percent);

private:
    void handOver(const ColorGrade& g);
    Callbacks cb_;
    ColorGrade grade_;
};

}  // namespace tessaro
