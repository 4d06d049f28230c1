// The tool rail's decisions: its ten tools, the hand and eyedropper mode,
// which tool shows as active, what choosing a tool does, the shortcut text
// each button shows, the keyboard handlers and the layer a quick shape adds.
#pragma once

#include "features/editor/application/drawing_tools.h"
#include "features/editor/application/editor_state.h"
#include "model/timeline.h"
#include "core/shortcuts/editor_actions.h"
#include "features/editor/shortcuts/shortcut_bindings.h"
#include "model/layer.h"

#include <QString>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tessaro {

class L10n;

enum class RailTool { select, hand, brush, pen, shapes, text, crop, split, mask, eyedropper };

inline constexpr std::array<RailTool, 10> kRailTools = {
    RailTool::select, RailTool::hand,  RailTool::brush, RailTool::pen,  RailTool::shapes,
    RailTool::text,   RailTool::crop,  RailTool::split, RailTool::mask, RailTool::eyedropper};

std::string_view railToolName(RailTool tool);
QString railToolLabel(RailTool tool, const L10n& l10n);
const char* railToolIcon(RailTool tool);
std::optional<EditorAction> railToolAction(RailTool tool);

// Hand or eyedropper while that mode is on; empty otherwise.
ValueNotifier<std::optional<RailTool>>& railModeNotifier();

// What the page hands the rail at each build. An empty crop or mask means
// the tool has nothing to act on.
struct ToolRailHost {
    std::function<void()> text;
    std::function<void()> openShapes;
    std::function<void(const std::string&)> addShape;
    std::function<void()> split;
    std::function<void()> crop{};
    std::function<void()> mask{};
};

// False in the compact layout; this is a desktop, so true otherwise.
bool railFits(bool compactLayout);
RailTool activeRailTool();
void selectRailTool(RailTool tool, const ToolRailHost& host, bool toggle = false);
bool railToolEnabled(RailTool tool, const ToolRailHost& host);
// The button's label: the unavailable texts for a disabled crop or mask.
QString railButtonLabel(RailTool tool, const ToolRailHost& host, const L10n& l10n);

// The combination shown on the button, by this system's key names.
std::optional<QString> railKeyOf(RailTool tool, const ShortcutBindings& bindings, bool singleKeys);

// Keyboard handlers the page merges into its own; an empty handler does nothing.
std::map<EditorAction, std::function<void()>> railActionHandlers(const ToolRailHost& host,
                                                                 std::function<void()> toggleRail);

// The segment crop and similar clip tools target: the selected one, else the
// one under the playhead; never a gap.
std::optional<std::int64_t> railTargetClip(const EditorState& state, Micros playhead);

// The quick shapes of the shapes menu, in order.
const std::array<const char*, 7>& railQuickShapes();
const char* railShapeIcon(std::string_view kind);
std::shared_ptr<const ImageLayer> railShapeLayer(const std::string& kind, std::int64_t startMs, std::int64_t endMs);
inline constexpr std::int64_t kRailShapeSlotMs = 3000;

class EditorController;

// Adds a quick shape in a 3 s slot at the playhead, kept inside the main
// track, with a medium haptic; the new layer's id.
std::string addRailShape(EditorController& controller, Micros playhead, const std::string& kind);

// What the page knows when it builds the rail's host.
struct RailHostInputs {
    EditorStatePtr state;
    Micros playhead = 0;
    std::function<void()> openTextPanel;
    std::function<void()> openShapesEntry;
    std::function<void(const std::string&)> addShape;
    std::function<void()> split;  // the registered split command, if any
    std::function<void(std::int64_t)> showCrop;
    bool threeColumns = false;
    bool toolPanelOpen = false;
    std::function<void()> closeToolPanel;
};
// The host of one page build: crop only with a target clip, mask only with
// a picture or shape selected.
ToolRailHost makeRailHost(const RailHostInputs& in);

}  // namespace tessaro
