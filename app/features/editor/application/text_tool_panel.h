// The text tool panel's decisions without its widgets: when the panel is the
// selected layer's inspector, the text layers it adds (from a template, the
// first preset or a saved style) and the rows of the project's texts. The
// inspector rule, the time slot and the add-then-preview step are shared with
// the stickers panel.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "features/catalog/domain/app_catalog.h"
#include "features/editor/application/editor_controller.h"
#include "features/editor/application/user_styles.h"

namespace tessaro {

// The layer whose inspector fills a tool panel: the selected layer when it is
// of `kind` and the selection inspector has no column of its own.
std::optional<std::string> panelInspectedLayer(const EditorState& state, LayerKind kind, bool threeColumns);

// Start and end (ms) of `lengthMs` of new content at the playhead, inside the timeline.
std::pair<std::int64_t, std::int64_t> panelSlot(const Project& project, std::int64_t playheadMs,
                                                std::int64_t lengthMs);

// What a panel does with the preview after adding a layer.
struct PanelPlayback {
    std::function<void(Millis)> seek;
    std::function<void()> play;
};
// Adds the layer (selected), a medium haptic, then, when asked, the preview
// seeks to its start and plays.
void addPanelLayer(EditorController& ctl, const LayerPtr& layer, const PanelPlayback& playback, bool preview);

// The text a new text layer starts with, before a template or style.
std::shared_ptr<const TextLayer> newTextLayer(std::string id, const std::string& text,
                                              std::pair<std::int64_t, std::int64_t> slot);
// The "Add text" template: the first built-in preset as a catalog entry.
CatalogEntry firstTextPresetEntry();
// The layer a template adds: the default text (in capitals when the template's
// sample is all capitals) restyled by the template.
std::shared_ptr<const TextLayer> textLayerFromTemplate(const CatalogEntry& entry, std::string id,
                                                       const std::string& defaultText,
                                                       std::pair<std::int64_t, std::int64_t> slot);
// Adds what a template or the "Add text" button makes: 3000 ms at the playhead,
// selected, a medium haptic, then the preview plays it. For every picker of
// text templates (the grid in the panel among them).
void addTextTemplate(EditorController& ctl, const CatalogEntry& entry, std::int64_t playheadMs,
                     const std::string& defaultText, const PanelPlayback& playback);
// The layer a saved style adds.
LayerPtr textLayerFromStyle(const UserStyle& style, std::string id, const std::string& defaultText,
                            std::pair<std::int64_t, std::int64_t> slot);

struct ProjectTextRow {
    std::string id;
    QString text;   // one line
    QString start;  // "12.3 s"
    std::int64_t startMs = 0;
    bool operator==(const ProjectTextRow&) const = default;
};
// Every text layer in project order.
std::vector<ProjectTextRow> projectTextRows(const Project& project);
// A start time in seconds with one decimal and " s".
QString panelSecondsLabel(std::int64_t ms);

}  // namespace tessaro
