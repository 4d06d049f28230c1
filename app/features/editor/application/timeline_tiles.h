// What the timeline's clip tiles, layer bars, transition blocks and
// scrollbar show and where, as plain values the painters draw and the
// hit tests read. No painting here.
#pragma once

#include "features/editor/application/timeline_library_drop.h"

#include <QColor>
#include <QRectF>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessaro {

// The trim-handle width in a box W wide: at most (W − 2) / 2, at least 3,
// in that order (a box narrower than 8 px still gets 3 px handles).
double tileHandleWidth(double handleWidth, double boxW);

// "» 2×", "» 1.50×", "◐ 0.50×"; none at speed 1.
std::optional<std::string> speedBadgeText(double speed);

// What a main-track clip tile shows.
struct SegmentTileLook {
    double h = 3;           // handle width
    double waveStrip = 0;   // height of the waveform strip at the bottom
    double visibleW = 0;    // width not under the header column
    bool title = false;     // the title row
    bool length = false;    // the output length in the title row
    bool muteMark = false;
    bool grips = false;     // grips on the handles
    std::optional<std::string> speedBadge;
    double textLeft = 0;    // the title row's left, from the tile's left
    double textRight = 0;   // and its right inset
};
SegmentTileLook segmentTileLook(const Segment& segment, double width, double height, double handleWidth, int handles,
                                double hiddenLeft, bool hasWaveLevels);

// One thumbnail slot of a filmstrip: its index from the tile's start, its x
// within the tile and the source time it shows.
struct FilmstripSlot {
    int index = 0;
    double x = 0;
    std::int64_t sourceMs = 0;
    bool operator==(const FilmstripSlot&) const = default;
};
struct FilmstripPlan {
    double thumbW = 24;
    std::vector<FilmstripSlot> thumbs;
};
inline constexpr int kFilmstripMaxSlots = 400;
inline constexpr int kFilmstripDecodeWidth = 180;
// Slots are numbered from the tile's start; only those over [visibleFrom,
// visibleTo) (tile coordinates) are made, at most 400 of them, so a long
// clip zoomed in still shows pictures wherever it is scrolled.
FilmstripPlan planFilmstrip(double tileW, double tileH, double aspect, double pixelsPerSecond, std::int64_t inPointMs,
                            double speed, double visibleFrom, double visibleTo);

// A layer bar's kind look.
struct LayerKindLook {
    const char* icon = "layers";
    std::string fallbackName;
    QColor colour;
};
LayerKindLook layerKindLook(const Layer& layer);
// The name a bar shows.
std::string layerBarName(const Layer& layer);
// Hidden, or a suggested sound effect.
bool layerBarDimmed(const Layer& layer);
inline constexpr std::int64_t kOpenEndedLayerMs = 86400000;

struct LayerBarLook {
    double h = 3;
    double padding = 5;
    bool content = false;   // icon and name
    bool length = false;
    bool ticks = false;     // keyframe marks
    bool grips = false;
    bool dimmed = false;
};
LayerBarLook layerBarLook(const Layer& layer, double width, double handleWidth, int handles);
// The x of each keyframe mark within a bar W wide.
std::vector<double> keyframeTickXs(const Layer& layer, double width);

// ---- transition blocks ----

struct TransitionBlock {
    std::size_t cut = 0;
    std::int64_t ms = 0;
    QRectF rect;
    bool selected = false;
    std::optional<std::string> text{};  // "0.6 s" when there is room
    std::string key() const { return "tr-block-" + std::to_string(cut); }
    // Handle boxes, shown when selected or hovered.
    QRectF handle(int side, bool touch) const;
};

struct TransitionBlockInput {
    double originX = 0;
    double viewW = 0;
    double headerW = 0;
    double mainTop = 0;
    double mainH = 0;
    std::optional<std::size_t> selectedTransition{};
    std::optional<std::size_t> trCut{};
    std::optional<std::int64_t> trMs{};
};
std::vector<TransitionBlock> transitionBlocks(const TimelineDropScene& scene, const TransitionBlockInput& in);

// A handle drag of one transition's length. The editor's undo step opens
// only just before the first real change, so a grab let go unchanged
// leaves no empty step behind.
class TransitionLengthDrag {
public:
    TransitionLengthDrag(std::size_t cut, std::int64_t storedMs, std::int64_t maxMs)
        : cut_(cut), stored_(storedMs), max_(maxMs) {}

    struct Step {
        bool editStart = false;            // open the undo step first
        std::optional<std::int64_t> ms{};  // the new length to report
    };
    Step move(double dx, int side, double zoom);

    std::size_t cut() const { return cut_; }
    std::int64_t shownMs() const { return live_.value_or(stored_); }
    bool changed() const { return started_; }

private:
    std::size_t cut_;
    std::int64_t stored_;
    std::int64_t max_;
    std::optional<std::int64_t> live_;
    bool started_ = false;
};

// ---- the scrollbar ----

struct ScrollbarGeometry {
    QRectF track;
    QRectF thumb;
};
// `box` is the bar's box; a non-finite fraction places nothing.
std::optional<ScrollbarGeometry> scrollbarGeometry(QRectF box, double position, double visible, bool active);
// The fractions of the desktop layout; none when they would not be finite.
std::optional<std::pair<double, double>> scrollbarFractions(double scrollX, double contentW, double visibleW);

// The thin bar under the free layout's lanes, from the header column to the right edge, there
// only while the content is wider than the view: its thumb drags, its track jumps.
struct TimelineScrollbar {
    static constexpr double kHeight = 7;
    QRectF box;
    double position = 0;  // scroll fraction
    double visible = 1;   // the view's share of the content
    // None when the content fits the view or the fractions would not be finite.
    static std::optional<TimelineScrollbar> of(double headerW, QSizeF view, double scrollX, double contentW);
    // Whether x (view coordinates) lies on the thumb.
    bool onThumb(double x) const;
    // The fraction of the track at x: where a press on the track jumps to.
    double fractionAt(double x) const;
};

}  // namespace tessaro
