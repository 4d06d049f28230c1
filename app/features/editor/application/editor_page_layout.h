// The editor page's layout maths: which layout a window gets and the bounds
// of the four regions the user may resize. Every lower bound is at or below
// its upper bound, so no window size gives an invalid clamp.
#pragma once

#include <optional>

namespace tessaro {

enum class EditorLayoutClass { compact, regular, wide };

struct EditorRange {
    double def = 0;
    double min = 0;
    double max = 0;
    // The stored size, or the default, held within the bounds.
    double pick(std::optional<double> stored) const;
    bool operator==(const EditorRange&) const = default;
};

struct EditorPageLayout {
    static constexpr double kCompactBelow = 720;
    static constexpr double kWideFrom = 1200;
    static constexpr double kThreeColumnsFrom = 1100;
    static constexpr double kShortBelow = 560;

    static EditorLayoutClass classOf(double w);
    static bool compact(double w) { return classOf(w) == EditorLayoutClass::compact; }
    static bool threeColumns(double w) { return !compact(w) && w >= kThreeColumnsFrom; }
    static bool shortCompact(double h) { return h < kShortBelow; }
    // The preview's fixed height in the short compact layout.
    static double shortPreviewHeight(double h);

    // The timeline's natural base height before the layers are counted.
    static double desktopTimelineBase(double w) { return classOf(w) == EditorLayoutClass::wide ? 190 : 170; }
    static constexpr double kCompactTimelineBase = 124;

    // `natural` is the view's own height for the layers (not yet clamped).
    static EditorRange desktopTimeline(double h, double natural);
    static EditorRange compactTimeline(double h, double natural, bool toolOpen);

    static double columnCap(double w);
    static double rightWidth(double w, std::optional<double> stored);
    static double leftWidth(double w, std::optional<double> stored);
    // The compact tool panel card's largest height.
    static double compactPanelMax(double h);
};

}  // namespace tessaro
