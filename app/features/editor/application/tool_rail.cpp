/*
 * Decides what the tool rail shows and what choosing a tool does. The active tool lives in two
 * places, railModeNotifier for hand and eyedropper and the canvas tool for brush and pen, and
 * selectRailTool resets one whenever it sets the other. The remaining tools, apart from select,
 * only run a callback from the host. makeRailHost builds those callbacks from the page's current
 * state, and railActionHandlers wraps the same selection logic for the keyboard, so both have to
 * be built again when that state changes.
 */
#include "features/editor/application/tool_rail.h"

#include "features/editor/application/editor_chrome_toolbar.h"
#include "core/ui/haptics.h"
#include "features/editor/application/editor_chrome_sidebar.h"
#include "features/editor/application/editor_controller.h"
#include "features/editor/application/panel_notifiers.h"
#include "features/catalog/domain/shape_vocabulary.h"
#include "l10n/l10n.h"

namespace tessaro {

std::string_view railToolName(RailTool tool) {
    switch (tool) {
        case RailTool::select: return "select";
        case RailTool::hand: return "hand";
        case RailTool::brush: return "brush";
        case RailTool::pen: return "pen";
        case RailTool::shapes: return "shapes";
        case RailTool::text: return "text";
        case RailTool::crop: return "crop";
        case RailTool::split: return "split";
        case RailTool::mask: return "mask";
        case RailTool::eyedropper: return "eyedropper";
    }
    // Reached only by a value outside the enum. With no default case, compilers can warn when a
    // new tool is left out of the switch.
    return "select";
}

QString railToolLabel(RailTool tool, const L10n& l10n) {
    switch (tool) {
        case RailTool::select: return l10n.railSelect();
        case RailTool::hand: return l10n.railHand();
        case RailTool::brush: return l10n.railBrush();
        case RailTool::pen: return l10n.railPen();
        case RailTool::shapes: return l10n.railShapes();
        case RailTool::text: return l10n.railText();
        case RailTool::crop: return l10n.railCrop();
        case RailTool::split: return l10n.railSplit();
        case RailTool::mask: return l10n.railMask();
        case RailTool::eyedropper: return l10n.railEyedropper();
    }
    return {};
}

const char* railToolIcon(RailTool tool) {
    switch (tool) {
        case RailTool::select: return "near_me";
        case RailTool::hand: return "pan_tool";
        case RailTool::brush: return "brush";
        case RailTool::pen: return "gesture";
        case RailTool::shapes: return "category";
        case RailTool::text: return "title";
        case RailTool::crop: return "crop";
        case RailTool::split: return "content_cut";
        case RailTool::mask: return "vignette";
        case RailTool::eyedropper: return "colorize";
    }
    return "help";
}

std::optional<EditorAction> railToolAction(RailTool tool) {
    switch (tool) {
        case RailTool::select: return EditorAction::toolSelect;
        case RailTool::hand: return EditorAction::toolHand;
        case RailTool::brush: return EditorAction::toolBrush;
        case RailTool::pen: return EditorAction::toolPen;
        case RailTool::shapes: return EditorAction::toolShapes;
        // Text and split map to general editor actions instead of tool actions, and mask has no
        // action at all, so railKeyOf finds no shortcut to show for it.
        case RailTool::text: return EditorAction::addText;
        case RailTool::crop: return EditorAction::toolCrop;
        case RailTool::split: return EditorAction::split;
        case RailTool::mask: return std::nullopt;
        case RailTool::eyedropper: return EditorAction::toolEyedropper;
    }
    return std::nullopt;
}

ValueNotifier<std::optional<RailTool>>& railModeNotifier() {
    // Created on first use and shared by every caller, so the mode belongs to the whole process
    // and not to one page or rail.
    static ValueNotifier<std::optional<RailTool>> n{std::nullopt};
    return n;
}

bool railFits(bool compactLayout) { return !compactLayout; }

RailTool activeRailTool() {
    // The mode wins over the canvas tool, which is why selectRailTool must clear it before brush
    // or pen can show as active.
    if (const auto& mode = railModeNotifier().value()) return *mode;
    switch (canvasToolNotifier().value()) {
        case CanvasTool::pen: return RailTool::pen;
        case CanvasTool::brush: return RailTool::brush;
        case CanvasTool::select: break;
    }
    return RailTool::select;
}

// Select, hand, eyedropper, brush and pen change the active tool; the others run their callback
// and leave the mode and canvas tool as they were. With toggle set, choosing hand, eyedropper,
// brush or pen while it is active goes back to select.
void selectRailTool(RailTool tool, const ToolRailHost& host, bool toggle) {
    auto& mode = railModeNotifier();
    auto setMode = [&](RailTool m) {
        // The canvas tool goes back to select so that brush or pen does not stay active underneath
        // the hand or eyedropper.
        DrawingTools::activate(CanvasTool::select);
        mode.setValue(toggle && mode.value() == m ? std::nullopt : std::optional<RailTool>(m));
    };
    auto drawing = [&](CanvasTool t) {
        mode.setValue(std::nullopt);
        // Compares with the current canvas tool: with toggle, choosing brush while brush is on
        // activates select, and choosing pen instead switches straight to pen.
        DrawingTools::activate(toggle && canvasToolNotifier().value() == t ? CanvasTool::select : t);
    };
    auto run = [](const std::function<void()>& fn) {
        // Callbacks may be empty, as crop and mask are when they have no target, and calling an
        // empty std::function would throw.
        if (fn) fn();
    };
    switch (tool) {
        case RailTool::select:
            mode.setValue(std::nullopt);
            DrawingTools::activate(CanvasTool::select);
            break;
        case RailTool::hand: setMode(RailTool::hand); break;
        case RailTool::eyedropper: setMode(RailTool::eyedropper); break;
        case RailTool::brush: drawing(CanvasTool::brush); break;
        case RailTool::pen: drawing(CanvasTool::pen); break;
        case RailTool::shapes: run(host.openShapes); break;
        case RailTool::text: run(host.text); break;
        case RailTool::crop: run(host.crop); break;
        case RailTool::split: run(host.split); break;
        case RailTool::mask: run(host.mask); break;
    }
}

// An empty crop or mask callback is itself the disabled signal. The other tools count as enabled
// whether or not their callback is set.
bool railToolEnabled(RailTool tool, const ToolRailHost& host) {
    if (tool == RailTool::crop) return static_cast<bool>(host.crop);
    if (tool == RailTool::mask) return static_cast<bool>(host.mask);
    return true;
}

QString railButtonLabel(RailTool tool, const ToolRailHost& host, const L10n& l10n) {
    if (tool == RailTool::crop && !host.crop) return l10n.railCropUnavailable();
    if (tool == RailTool::mask && !host.mask) return l10n.railMaskUnavailable();
    return railToolLabel(tool, l10n);
}

std::optional<QString> railKeyOf(RailTool tool, const ShortcutBindings& bindings, bool singleKeys) {
    const auto action = railToolAction(tool);
    if (!action) return std::nullopt;
    const auto& combos = bindings.of(*action);
    // With single keys on, a combination without modifiers is preferred wherever it stands in the
    // list. For bindings Ctrl+B then B, the button shows B; with single keys off it shows Ctrl+B.
    if (singleKeys) {
        for (const auto& c : combos) {
            if (!c.meta && !c.shift && !c.alt && !c.control) return c.label();
        }
    }
    for (const auto& c : combos) {
        // With single keys off, bare characters are passed over, so a tool bound only to B shows
        // no key. With them on, this loop is the fallback and takes the first combination.
        if (!singleKeys && c.isBareCharacter()) continue;
        return c.label();
    }
    return std::nullopt;
}

std::map<EditorAction, std::function<void()>> railActionHandlers(const ToolRailHost& host,
                                                                 std::function<void()> toggleRail) {
    std::map<EditorAction, std::function<void()>> out;
    for (RailTool t : kRailTools) {
        // These three get no entry, so merging the map brings no handler for adding text or
        // splitting.
        if (t == RailTool::text || t == RailTool::split || t == RailTool::mask) continue;
        const auto action = railToolAction(t);
        if (!action) continue;
        if (t == RailTool::crop && !host.crop) {
            // The action stays in the map with an empty handler instead of being left out, which
            // marks it as present but without effect.
            out[*action] = nullptr;
            continue;
        }
        // The host is copied into each handler, so the handler keeps the callbacks of this build
        // even after the caller's host is gone. Toggle is on, so pressing a tool's key again
        // switches it off.
        out[*action] = [t, host] { selectRailTool(t, host, true); };
    }
    out[EditorAction::toggleTools] = std::move(toggleRail);
    return out;
}

std::optional<std::int64_t> railTargetClip(const EditorState& state, Micros playhead) {
    if (!state.project()) return std::nullopt;
    const Timeline& tl = state.project()->timeline();
    // A valid selection decides alone: if it is a gap the result is none, with no fallback to the
    // playhead. Only a missing or out-of-range selection moves on to the playhead.
    if (const auto sel = state.selectedSegment(); sel && *sel >= 0 && *sel < static_cast<std::int64_t>(tl.size())) {
        if (tl[static_cast<std::size_t>(*sel)]->isGap()) return std::nullopt;
        return *sel;
    }
    const auto loc = tl.locate(playhead);
    if (!loc || tl[loc->index]->isGap()) return std::nullopt;
    return static_cast<std::int64_t>(loc->index);
}

const std::array<const char*, 7>& railQuickShapes() {
    // railShapeIcon compares against these exact strings; a kind added here without a matching
    // line there gets the generic category icon.
    static const std::array<const char*, 7> kinds = {"rect", "rounded", "ellipse", "triangle", "star", "arrow", "line"};
    return kinds;
}

const char* railShapeIcon(std::string_view kind) {
    if (kind == "rect") return "crop_square";
    if (kind == "rounded") return "rounded_corner";
    if (kind == "ellipse") return "circle";
    if (kind == "triangle") return "change_history";
    if (kind == "star") return "star";
    if (kind == "arrow") return "arrow_forward";
    if (kind == "line") return "horizontal_rule";
    return "category";
}

// Each call takes a fresh layer id, so two shapes of the same kind stay separate layers. Times are
// in milliseconds, unlike the microsecond playhead, and the caller is responsible for their order
// and range.
std::shared_ptr<const ImageLayer> railShapeLayer(const std::string& kind, std::int64_t startMs, std::int64_t endMs) {
    Layer::Common c;
    c.id = newLayerId();
    c.start = startMs;
    c.end = endMs;
    c.z = 0;
    ImageLayer::Fields f;
    f.x = 0.5;
    f.y = 0.4;
    // A line starts at 0.5 and every other kind at 0.28.
    f.scale = kind == "line" ? 0.5 : 0.28;
    f.rot = 0;
    f.opacity = 1;
    f.blend = "normal";
    f.anim.inId = "pop";
    f.anim.outId = "fade";
    f.anim.loopId = "none";
    f.anim.dur = 350;
    f.anim.loopSpeed = 1;
    f.anim.amount = 1;
    ShapeSpec s;
    s.kind = kind;
    s.fill = 0xFFFFD60A;
    s.stroke = 0xFFFFFFFF;
    s.strokeWidth = 0;
    s.strokePosition = "center";
    s.aspect = shapeDefaultAspect(kind);
    // Aspect and parameters come from the shape vocabulary for this kind, while the other fields
    // of the spec start the same for every kind.
    s.params = std::make_shared<const PropMap>(shapeDefaultParams(kind));
    s.radius = 0.18;
    s.gradAngle = 90;
    s.closed = true;
    s.brushWidth = 0.02;
    f.shape = s;
    return ImageLayer::make(std::move(c), std::move(f));
}

std::string addRailShape(EditorController& controller, Micros playhead, const std::string& kind) {
    const auto project = controller.project();
    const std::int64_t total = project ? project->timeline().duration() / kMicrosPerMs : 0;
    // Both the track length and the playhead are converted from microseconds to milliseconds
    // before the slot is computed. Without a project the length is 0.
    const auto [start, end] = contentSlot(kRailShapeSlotMs, total, playhead / kMicrosPerMs);
    auto layer = railShapeLayer(kind, start, end);
    controller.addLayer(layer);
    Haptics::medium();
    return layer->id();
}

ToolRailHost makeRailHost(const RailHostInputs& in) {
    ToolRailHost host;
    host.text = in.openTextPanel;
    host.openShapes = in.openShapesEntry;
    host.addShape = in.addShape;
    auto split = in.split;
    // Wrapped so that host.split is set even when no split command is registered; pressing it then
    // does nothing. This differs from crop and mask, where an empty callback disables the button.
    host.split = [split] {
        if (split) split();
    };
    if (in.state && in.showCrop) {
        if (const auto target = railTargetClip(*in.state, in.playhead)) {
            // The clip index is fixed at build time, so a host kept after the selection or
            // playhead moves would still crop the earlier clip.
            host.crop = [f = in.showCrop, index = *target] { f(index); };
        }
    }
    const ProjectPtr project = in.state ? in.state->project() : nullptr;
    // Both arms convert to one temporary optional, and binding it to a const reference keeps it
    // alive to the end of the function.
    const auto& selected = in.state ? in.state->selectedLayer() : std::nullopt;
    if (project && selected) {
        const LayerPtr layer = project->layer(*selected);
        // A selected id that no longer resolves to a layer, or one that is not an image layer,
        // leaves mask empty.
        if (layer && layer->asImage()) {
            // The panel closes only outside the three-column layout and only if it was open when
            // the host was built; the callback does not look again.
            const bool closePanel = !in.threeColumns && in.toolPanelOpen;
            host.mask = [closePanel, close = in.closeToolPanel] {
                railInspectorTab().setState(std::string("mask"));
                if (closePanel && close) close();
            };
        }
    }
    return host;
}

}  // namespace tessaro
