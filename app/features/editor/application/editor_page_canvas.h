// The page's side of the layer canvas: every callback the canvas reports a gesture through,
// built for the time t the preview shows. A transform on a layer that animates its transform
// sets a keyframe at t; otherwise the base values change. Continuous gestures open one undo
// step (gesture start) and then change the project without history.
#pragma once

#include <QPointF>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "features/editor/application/editor_controller.h"
#include "core/ui/library_drag.h"
#include "model/shape.h"

namespace tessaro {

struct EditorCanvasWiring {
    std::function<void(const std::string&)> onSelect, onSelectAdditive, onEdit, onEditText, onUnlock, onDuplicate;
    std::function<void()> onEmptyTap, onGestureStart;
    std::function<void(QPointF, std::optional<std::string>)> onContextMenu;
    std::function<void(const std::string&, std::size_t)> onToggleKeyword;
    std::function<void(const std::string&, const LayerTransform&)> onTransform;
    std::function<void(const std::string&, double scale, double stretch)> onResize;
    std::function<void(const std::vector<std::string>&, double, double)> onMoveOthers;
    std::function<void(const MediaDrag&, double, double)> onMediaDrop;
    // The shape library's drag: a kind and its parameters.
    std::function<void(const std::string& kind, const Json& params, double, double)> onShapeDrop;
    std::function<void(const ShapeSpec&, double, double, double)> onDrawingFinished;
    std::function<void(const std::string&, const ShapeSpec&)> onShapeEdited;
};

// The keyword list of a text layer with the word at `index` toggled (none when nothing changes).
std::optional<KeywordList> editorToggledKeywords(const TextLayer& layer, std::size_t index);

}  // namespace tessaro
