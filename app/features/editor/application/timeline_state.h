// What the timeline remembers between builds (scroll aside, which the
// viewport holds): the gesture in progress with its anchors, the hover, the
// open name fields, the last tap; the inputs the pointer code reads; the
// callbacks it reports through; and the follow-playhead rule.
#pragma once

#include "model/caption.h"
#include "features/editor/application/timeline_geometry.h"
#include "toolkit/input/pointer_event.h"

#include <QPointF>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tessaro {

// The view's inputs that gestures read. The view refreshes it at every build.
struct TimelineInputs {
    Timeline timeline;
    LayerList layers;
    TrackLayout tracks;
    std::vector<CaptionLine> captions;
    Micros position = 0;
    bool desktop = true;
    double rowHeight = 22;
    bool snap = true;
    std::optional<std::size_t> selectedSegment{};
    std::optional<std::size_t> selectedCaption{};
    std::optional<std::string> selectedLayer{};
    std::set<std::string> multiSelection{};
    std::optional<std::pair<std::int64_t, std::int64_t>> workArea{};
    std::int64_t compositionMs = 0;
    std::vector<std::int64_t> markers{};
    Micros previewDuration = 0;
    // The length of a media source by id; none when unknown.
    std::function<std::optional<Micros>(const std::string&)> sourceDuration{};
};

// Every edit and selection leaves the timeline through these; the editor page
// wires them. Empty members are simply not called.
struct TimelineCallbacks {
    std::function<void(Micros)> onSeek;
    std::function<void(std::optional<Micros>)> onHover;
    std::function<void(std::optional<std::size_t>)> onSelectSegment;
    std::function<void(std::size_t)> onToggleSegment;
    std::function<void(std::optional<std::string>)> onSelectLayer;
    std::function<void(const std::string&)> onToggleLayer;
    std::function<void(const std::vector<std::string>&)> onSelectLayers;
    std::function<void(std::optional<std::size_t>)> onSelectCaption;
    std::function<void()> onEditStart;
    std::function<void()> onCaptionEditStart;
    std::function<void()> onWorkAreaEditStart;
    std::function<void(std::size_t, Micros, Micros)> onTrimSegment;
    std::function<void(std::size_t, Micros)> onMoveSegment;
    std::function<void(const std::string&, std::int64_t, std::int64_t)> onMoveLayer;
    std::function<void(const std::string&, std::int64_t, std::int64_t)> onTrimLayer;
    std::function<void(std::size_t, std::int64_t, std::int64_t)> onRetimeCaption;
    std::function<void(std::int64_t, std::int64_t)> onWorkArea;
    std::function<void(std::int64_t)> onCompositionMs;
    std::function<void(const std::string&, int)> onMoveTrack;
    std::function<void(double)> onRowHeight;
    std::function<void()> onClearWorkArea;
    // Global position, clip or layer under it (at most one of them).
    std::function<void(QPointF, std::optional<std::size_t>, std::optional<std::string>)> onContextMenu;
    std::function<void(QPointF, const std::string&)> onTrackMenu;
    std::function<void(std::size_t, const std::string&)> onCaptionText;
    std::function<void(std::size_t)> onTransitionTap;
};

// Gesture kinds: which drag runs.
namespace drag_kind {
inline constexpr int none = 0;  // also pan and pinch
inline constexpr int barMove = 1, barStart = 2, barEnd = 3;
inline constexpr int clipStart = 4, clipEnd = 5, clipMove = 6;
inline constexpr int marquee = 7, laneReorder = 8, playhead = 9, rulerScrub = 10, trackpad = 11;
inline constexpr int captionMove = 12, captionStart = 13, captionEnd = 14;
inline constexpr int workMove = 15, workIn = 16, workOut = 17, compositionEnd = 18;
}  // namespace drag_kind

struct TimelineState {
    Micros lastPos = 0;
    int pointers = 0;
    bool panning = false;
    std::optional<double> rulerZoom{};
    double rulerDy = 0;
    double startZoom = 60;
    Micros startPos = 0;
    double panDx = 0;
    double startScrollX = 0;
    std::int64_t lastSecond = -1;
    int dragKind = 0;
    int capIndex = -1;
    std::int64_t capStartMs = 0, capEndMs = 0;
    std::optional<std::size_t> editingCaption{};
    int moveIndex = -1;
    double moveDx = 0;
    double moveStartX = 0;
    std::optional<std::int64_t> moveAt{};
    std::optional<std::size_t> moveSlot{};
    int trimIndex = -1;
    Micros trimStart = 0, trimEnd = 0;
    double wheelDx = 0, wheelDy = 0;
    int wheelAxis = 0;
    int trackFrom = -1;
    double trackDy = 0;
    std::optional<int> trackTo{};
    std::optional<std::string> renamingTrack{};
    std::optional<QPointF> hoverAt{};
    std::optional<QPointF> downAt{};
    double dragOrigin = 0;
    tk::input::PointerKind pointerKind = tk::input::PointerKind::touch;
    std::int64_t segStartMs = 0, edgeMs = 0, segLenMs = 0;
    std::optional<double> trimOrigin{};
    std::optional<std::string> dragLayer{};
    std::int64_t layerStartMs = 0, layerEndMs = 0;
    double dragDx = 0;
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> coMoved{};
    QPointF marqueeFrom, marqueeTo;
    double startRowH = 22;
    std::optional<std::int64_t> snapAt{};
    std::int64_t workIn = 0, workOut = 0, workComp = 0;
    double workOrigin = 0;
    std::optional<QPointF> rulerDownAt{};
    // A drag opens its undo step only at its first real change.
    bool editStarted = false;
};

// Follow playhead (free layout): re-anchors `scrollX` when the playhead at
// `next` has left the visible content, 12 % in when moving forward, 88 % in
// when moving back. Off while panning by hand and before the first layout.
// True when it moved the view.
bool timelineFollow(double& scrollX, double playheadContentX, Micros next, Micros old, bool panning, double viewW,
                    double headerW);

}  // namespace tessaro
