// Which editor the selection inspector shows for an editor state, its key and
// the panel heading, and the texts of the project and gap summaries.
#pragma once

#include "features/editor/application/editor_state.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <string>

namespace tessaro {

class EditorController;
class L10n;

enum class InspectorKind { nothing, caption, gap, clip, project, text, image, effect, audio, unknownLayer };

struct InspectorChoice {
    InspectorKind kind = InspectorKind::nothing;
    // "cap<word>", "clip<index>" or the layer id; empty for the gap and project editors.
    std::string key;
    std::int64_t index = -1;  // caption word or segment index
    LayerPtr layer;
    SegmentPtr segment;
    MediaSourcePtr source;
};

// First rule that applies: caption block, resolved layer, gap or clip, project.
InspectorChoice chooseInspector(const EditorController& ctl, const EditorStatePtr& state);

// The message key of the heading ("capBlock", "toolText", …).
std::string inspectorTitleKey(const EditorState& state);
QString inspectorTitle(const L10n& l10n, const EditorState& state);

// "1080p · 30 frame rate".
QString projectFormatLine(const L10n& l10n, const EditSettings& settings);
// The music's name, else the last part of its path; nothing without a track.
std::optional<std::string> musicLabel(const MusicSettings& music);

}  // namespace tessaro
