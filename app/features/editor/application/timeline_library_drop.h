// Where a library item (transition, text, effect, sound) dragged over the
// timeline would land, and what the view draws while it hovers. Pure: the
// view passes its timeline, lanes and viewport; the editor applies the
// resulting target.
#pragma once

#include "features/editor/application/timeline_controllers.h"
#include "features/editor/domain/drop_plan.h"
#include "core/ui/library_drag.h"

#include <QColor>
#include <QPointF>
#include <QRectF>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessaro {

struct TimelineDropScene {
    const Timeline& timeline;
    const TrackLayout& tracks;
    const TimelineViewport& viewport;
    const LayerList& layers;
    Micros position = 0;  // the playhead
    bool snap = false;
    bool compact = false;
};

// A cut that can take a transition, with its view x.
struct TimelineJunction {
    std::size_t index = 0;
    double x = 0;
};

class TimelineLibraryDrop {
public:
    explicit TimelineLibraryDrop(const TimelineDropScene& scene) : s_(scene) {}

    LibraryDropTarget resolveLibrary(const LibraryDrag& drag, QPointF p) const;

    double libOffset() const;
    bool onMainRow(double y) const;
    // (output start, output length) of a segment, in ms.
    std::pair<std::int64_t, std::int64_t> clipSpan(std::size_t index) const;
    std::vector<TimelineJunction> junctions(double originX) const;
    std::int64_t maxTransitionMs(std::size_t index) const;
    // (start, snapped): the start or end of the item moved onto the nearest
    // candidate within 8 pixels.
    std::pair<std::int64_t, bool> snapDrop(std::int64_t atMs, std::int64_t lenMs) const;
    // Whether a media-bin clip dropped here goes on the main track.
    bool dropOnMain(QPointF p) const;
    // The output time a non-library drop at x lands on.
    Micros dropTime(double x) const;

private:
    LibraryDropTarget place(std::int64_t tMs, std::int64_t len, const std::string& kind, bool main,
                            std::optional<std::string> trackId, std::optional<std::int64_t> newTrackAt) const;
    TimelineDropScene s_;  // a handful of references: copied so a temporary scene is safe
};

// The message key of the hint chip; empty: no chip.
std::string libraryDropLabelKey(const LibraryDrag& drag, const LibraryDropTarget& target);
// How many haptic ticks a hover move from `prev` to `next` gives.
int libraryHoverTicks(const std::optional<LibraryDropTarget>& prev, const LibraryDropTarget& next);

// One painted piece of the drop feedback.
struct LibraryOverlayPiece {
    enum class Shape { box, line, ghost, timeChip, labelChip, laneTint };
    Shape shape = Shape::box;
    std::string key{};  // empty: not keyed
    QRectF rect;
    QColor fill;
    QColor border{};
    double borderW = 0;
    double radius = 0;
    std::string text{};
    QColor ink{};  // text colour
};

// `label` answers a message key with its text (empty for unknown keys).
std::vector<LibraryOverlayPiece> libraryOverlay(const TimelineDropScene& scene, const LibraryDrag& drag,
                                                const LibraryDropTarget& target, QPointF pointer,
                                                const std::function<std::string(const std::string&)>& label);

}  // namespace tessaro
