// The rows of the timeline's header column: what each shows (name, colour,
// aggregated lock/hide/mute state) and its switches, whose taps send the
// inverse of the lane's own flag.
#pragma once

#include "features/editor/application/editor_controller.h"
#include "model/lanes.h"

#include <QColor>
#include <QRectF>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessaro {

// One row of the header column: the main track, the caption row or a lane, with its switches.
struct TrackRow {
    std::string laneId;  // empty for the main track and the caption row
    std::string name;
    QColor colour;
    bool locked = false;
    bool hidden = false;  // visual lanes only
    bool muted = false;   // audio lanes and the main track
    bool solo = false;
    bool audio = false;
    bool dimmed() const { return hidden || muted; }
};

// The kind icon of a lane's header (a Material icon name): by its id for the default lanes,
// else by kind.
const char* timelineLaneIcon(const TrackSpec& lane);
// The stripe colour of a lane: by its id for the default lanes, else by kind.
QColor laneStripeColour(const TrackSpec& lane);
TrackRow laneRow(const TrackLayout& tracks, const TrackSpec& lane, std::string name);
// What a lane is called: its own name when set, the label of a default lane id, else the generic
// word and its position from 1 ("Track 3" for the lane at index 2).
std::string timelineTrackName(const TrackSpec& lane, std::size_t index,
                              const std::function<std::string(const std::string&)>& label);
// Muted when every clip is a gap or silent (and there is one).
bool mainTrackMuted(const Timeline& timeline);

enum class HeaderSwitch { lock, hide, mute, solo };

struct HeaderButton {
    HeaderSwitch which = HeaderSwitch::lock;
    QRectF rect;
    bool active = false;
    bool accent = false;     // the solo button's on state is drawn in the accent
    const char* tipKey = ""; // "lockTrack", "hideTrack", "muteTrack", "soloTrack"
};

// The switches of a lane row, right-aligned in `row`: lock, then hide
// (visual) or mute (audio), then solo; 18 × 18 each.
std::vector<HeaderButton> headerButtons(const TrackRow& row, QRectF box);
// What a tap on a switch sends: the inverse of the lane's own flag, not of
// the shown state (which may come from its layers).
TrackStatePatch headerSwitchPatch(const TrackSpec& lane, HeaderSwitch which);

// The work area in the free layout: shades over the time outside it, the 12-pixel bar under
// the ruler from the header edge, the composition-end line, and the label of a running drag.
// All x in the view's coordinates.
struct WorkAreaInputs {
    double headerW = 148, rulerH = 22, width = 0;
    double inX = 0, outX = 0;
    double endX = 0;      // the composition end, placed like the in and out points
    int dragKind = 0;     // the running drag: 15 move, 16 in edge, 17 out edge, 18 composition end
    std::int64_t inMs = 0, outMs = 0, compositionMs = 0;
};
struct WorkAreaPieces {
    std::optional<QRectF> shadeLeft, shadeRight;  // from below the bar to the bottom (height left to the view)
    std::optional<double> endLineX;                // left of the 1-pixel composition-end line
    QRectF bar;
    std::optional<QRectF> labelBox;
    std::string label;
};
WorkAreaPieces workAreaPieces(const WorkAreaInputs& in, double height);

}  // namespace tessaro
