// Items dragged from the editor's libraries (transitions, text templates,
// effects, sounds) and dropped on the timeline: a transition at a cut, or a
// new layer on the target's lane (a new lane when asked), as one undo step.
#pragma once

#include "features/editor/application/editor_controller.h"
#include "features/editor/domain/drop_plan.h"
#include "core/ui/library_drag.h"

#include <optional>
#include <string>

namespace tessaro {

// The new layer's id, or none (a transition, an invalid target, a sound
// without a local file). `text` is the default text of a new text layer.
std::optional<std::string> applyLibraryDrop(EditorController& controller, const LibraryDrag& drag,
                                            const LibraryDropTarget& target, const std::string& text,
                                            const std::optional<std::string>& soundFile);

}  // namespace tessaro
