// The page's side of the timeline: every callback the timeline view reports
// an edit through, with its history rule (continuous gestures call a
// checkpoint once, then history-free steps, so a drag undoes in one step),
// and the lookups it reads (labels, source sizes, the selected caption block).
#pragma once

#include <QPointF>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "features/editor/application/editor_controller.h"
#include "features/editor/domain/drop_plan.h"
#include "core/ui/library_drag.h"

namespace tessaro {

class EditorPageModel;

struct EditorTimelineWiring {
    std::function<void(std::optional<std::size_t>)> onSelectCaption;
    std::function<void(std::size_t, std::int64_t, std::int64_t)> onRetimeCaption;
    std::function<void()> onCaptionCheckpoint;
    std::function<void(std::size_t, const std::string&)> onCaptionText;
    std::function<void(std::size_t, Micros)> onMoveSegment;
    std::function<void(const std::string&, const std::string&)> onRenameTrack;
    std::function<void(const std::string&, const TrackStatePatch&)> onTrackState;
    std::function<void(const std::string&, std::int64_t)> onMoveTrack;
    std::function<std::string(const std::string&)> onAddTrack;
    std::function<void(const std::vector<std::string>&)> onSelectLayers;
    std::function<void(QPointF, const std::string&)> onTrackMenu;
    std::function<void(double)> onRowHeight;
    std::function<void(std::size_t)> onAddTransition;
    std::function<void(const LibraryDrag&, const LibraryDropTarget&)> onLibraryDrop;
    std::function<void(std::optional<std::size_t>)> onSelectTransition;
    std::function<void(std::size_t)> onOpenTransition;
    std::function<void(std::size_t, std::int64_t)> onTransitionDuration;
    std::function<void()> onTransitionCheckpoint;
    std::function<void(QPointF, std::size_t)> onTransitionMenu;
    std::function<void()> onImport;
    std::function<void(std::size_t, Micros, Micros)> onTrimSegment;
    std::function<void(std::optional<Micros>)> onHoverTime;
    std::function<void(const std::string&)> onToggleLayer;
    std::function<void(QPointF, std::optional<std::size_t>, std::optional<std::string>)> onContextMenu;
    std::function<void(std::optional<std::string>)> onSelectLayer;
    std::function<void(const std::string&, std::int64_t, std::int64_t)> onLayerTiming;
    std::function<void(const std::string&, std::int64_t, std::int64_t)> onTrimLayer;
    std::function<void()> onLayerCheckpoint;
    std::function<void(Micros)> onSeek;
    std::function<void()> onWorkAreaCheckpoint;
    std::function<void(std::int64_t, std::int64_t)> onWorkArea;
    std::function<void(std::int64_t)> onCompositionMs;
    std::function<void()> onClearWorkArea;
    std::function<void(std::size_t)> onToggleSegment;
    std::function<void(std::optional<std::size_t>)> onSelectSegment;

    std::function<std::string(const std::string&)> label;
    std::function<std::optional<std::string>(const std::string&)> sourcePath;
    std::function<std::optional<Micros>(const std::string&)> sourceDuration;
    std::function<double(const std::string&)> sourceAspect;
};

// Width over height, turned a quarter for rotations that are not a multiple of 180°;
// 16/9 without the source or with a side of 0.
double editorSourceAspect(const Project& project, const std::string& sourceId);
// The timeline's label texts ("video", "dropTransition", "still:<id>", "clip:<id>", …).
std::string editorTimelineLabel(const Project& project, const std::string& key);
// The block that starts with the selected caption word, if any.
std::optional<std::size_t> editorCaptionBlockIndex(const EditorState& state, const Project& project,
                                                   const std::vector<CaptionLine>& blocks);

}  // namespace tessaro
