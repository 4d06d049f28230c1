/*
 * Holds the editor page's view state and links the controller, the player and the host window.
 * Changes from the user update the view state or the controller, and then ask the host to rebuild
 * where the page must be redrawn. setSize works out the timeline ranges and column widths from the
 * window size, the project and the stored splits, so it runs again after a split changes. Split
 * sizes follow a drag in memory and are written to the store when it ends or is reset. Host
 * callbacks are optional and are tested before use.
 */
#include "features/editor/application/editor_page_model.h"

#include <algorithm>
#include <cmath>

#include "core/app_log.h"
#include "core/ui/haptics.h"
#include "features/editor/application/timeline_geometry.h"
#include "core/prefs/key_value_store.h"
#include "core/prefs/prefs_controller.h"
#include "l10n/l10n.h"

namespace tessaro {

namespace editor_page_model_impl {
namespace {

// This list and kToolNames run in parallel and must be changed together. Names are found by the
// enum's numeric value, so both must also follow the order in which EditorTool declares its
// values.
constexpr std::array<EditorTool, 14> kTools = {
    EditorTool::media,    EditorTool::ai,      EditorTool::cut,   EditorTool::transitions, EditorTool::captions,
    EditorTool::text,     EditorTool::effects, EditorTool::stickers, EditorTool::audio,    EditorTool::speed,
    EditorTool::brand,    EditorTool::format,  EditorTool::reframe, EditorTool::background};

constexpr std::array<std::string_view, 14> kToolNames = {
    "media", "ai",    "cut",   "transitions", "captions", "text",    "effects",
    "stickers", "audio", "speed", "brand",     "format",   "reframe", "background"};

}  // namespace
}  // namespace editor_page_model_impl

using namespace editor_page_model_impl;

const std::array<EditorTool, 14>& allEditorTools() { return kTools; }

std::string_view editorToolName(EditorTool t) { return kToolNames[static_cast<std::size_t>(t)]; }

// The match is exact, including case; an unknown name gives no tool.
std::optional<EditorTool> editorToolFromName(std::string_view name) {
    for (std::size_t i = 0; i < kToolNames.size(); ++i)
        if (kToolNames[i] == name) return kTools[i];
    // Automation names the audio panel after its sidebar entry.
    if (name == "music") return EditorTool::audio;
    return std::nullopt;
}

// Layer kinds without a tool of their own give nothing, and the callers then leave the open tool
// alone.
std::optional<EditorTool> editorToolForLayer(LayerKind kind) {
    switch (kind) {
        case LayerKind::text: return EditorTool::text;
        case LayerKind::image: return EditorTool::stickers;
        case LayerKind::effect: return EditorTool::effects;
        case LayerKind::audio: return EditorTool::audio;
        default: return std::nullopt;
    }
}

// These strings are the keys under which sizes are stored, so changing one makes sizes saved under
// the old key go unread.
std::string_view editorSplitKey(EditorSplit s) {
    switch (s) {
        case EditorSplit::timelineDesktop: return "editor.split.timeline.desktop";
        case EditorSplit::timelineCompact: return "editor.split.timeline.compact";
        case EditorSplit::panel: return "editor.split.panel";
        case EditorSplit::left: return "editor.split.left";
    }
    return "";
}

EditorPageModel::EditorPageModel(tk::ProviderContainer& container, EditorController& controller,
                                 EditorPagePlayer& player, EditorPageHost host)
    : container_(container), ctl_(controller), player_(player), host_(std::move(host)) {
    // The callback holds this object's address, which is why the destructor cancels the watcher.
    watcher_ = player_.listen([this] { watchOutPoint(); });
}

// The alive flag is cleared first, so that anything woken by the completion below already finds
// the page gone.
EditorPageModel::~EditorPageModel() {
    *alive_ = false;
    watcher_.cancel();
    // Whatever still waits for the blank set-up wakes up, sees the page gone and ends.
    if (!blankSettled_.isCompleted()) blankSettled_.complete(false);
    sleeps_.stop();
}

void EditorPageModel::rebuild() const {
    if (host_.rebuild) host_.rebuild();
}

void EditorPageModel::toast(const QString& text, const std::string& icon) const {
    if (host_.toast) host_.toast(text, icon);
}

void EditorPageModel::hostCommand(const Command& c) const {
    if (c) c();
}

std::int64_t EditorPageModel::playheadMs() const { return toMs(player_.position()); }

std::vector<std::string> EditorPageModel::selection() const {
    const auto s = ctl_.state();
    return s ? s->selection() : std::vector<std::string>{};
}

// ---- build ----

void EditorPageModel::setSize(double w, double h) {
    // The width must be stored before the ranges are worked out, because naturalDesktopTimeline
    // reads it to choose its base height. The compact range also depends on whether a tool is
    // open.
    v_.width = w;
    v_.height = h;
    v_.desktopTimeline = EditorPageLayout::desktopTimeline(h, naturalDesktopTimeline());
    v_.compactTimeline = EditorPageLayout::compactTimeline(h, naturalCompactTimeline(), v_.openTool.has_value());
    v_.leftWidth = EditorPageLayout::leftWidth(w, v_.splits.left);
    v_.rightWidth = EditorPageLayout::rightWidth(w, v_.splits.panel);
}

double EditorPageModel::naturalDesktopTimeline() const {
    const auto p = project();
    if (!p) return 170;
    // The preference is held to 14 to 44 before use, so a stored 60 counts as 44.
    const double rowH = double(std::clamp<std::int64_t>(readPref(container_, prefs::editorRowH), 14, 44));
    TimelineHeightOptions o{.free = true, .hasCaptions = !v_.captionBlocks.empty(), .mainTrackFirst = false,
                            .tracks = p->trackLayout()};
    return timelineHeightFor(p->layers(), EditorPageLayout::desktopTimelineBase(v_.width), rowH, o);
}

double EditorPageModel::naturalCompactTimeline() const {
    const auto p = project();
    if (!p) return EditorPageLayout::kCompactTimelineBase;
    const double rowH = double(std::clamp<std::int64_t>(readPref(container_, prefs::editorRowH), 14, 44));
    return timelineHeightFor(p->layers(), EditorPageLayout::kCompactTimelineBase, rowH);
}

bool EditorPageModel::refreshCaptionBlocks() {
    const auto p = project();
    if (!p) return false;
    // Blocks are made from the words and the caption settings, so both form the key. While neither
    // has changed the blocks are kept and false is returned; true means that they were made again.
    if (captionKey_ && captionKey_->first == p->captions() && captionKey_->second == p->settings().captions())
        return false;
    captionKey_ = std::make_pair(p->captions(), p->settings().captions());
    v_.captionBlocks = p->settings().captions().blocks(p->captions());
    return true;
}

void EditorPageModel::setOpenTool(std::optional<EditorTool> t) {
    v_.openTool = t;
    // The stylus's "previous tool" is the last different tool that was open.
    if (v_.openTool != v_.lastTool) {
        // Opening a tool from the closed state keeps the previous one. Text then audio makes text
        // the previous tool; closing audio makes it audio, and opening cut after that leaves it at
        // audio.
        if (v_.lastTool) v_.previousTool = v_.lastTool;
        v_.lastTool = v_.openTool;
    }
    rebuild();
}

void EditorPageModel::noteSaveError() {
    const auto s = ctl_.state();
    if (!s) return;
    const auto& err = s->saveError();
    // An error is announced once, however often this is called. Storing the current value even
    // when there is none lets the same message appear again if it returns after a good save.
    if (err && err != v_.shownSaveError)
        toast(L10n::of().edSaveFailed(QString::fromStdString(*err)), "error_outline");
    v_.shownSaveError = err;
}

// ---- selection and focus ----

void EditorPageModel::selectLayer(std::optional<std::string> id) {
    // Selecting a layer drops the selected transition, so the page does not show both. Clearing
    // the layer selection leaves the transition alone.
    if (id && v_.selectedTransition) {
        v_.selectedTransition.reset();
        rebuild();
    }
    if (id && host_.focusEditor) host_.focusEditor();
    ctl_.selectLayer(id);
    // With three columns the open tool is left as it is. In narrower layouts the panel switches to
    // the tool for the layer's kind.
    if (!id || threeColumns()) return;
    const auto p = project();
    const LayerPtr layer = p ? p->layer(*id) : nullptr;
    if (!layer) return;
    const auto tool = editorToolForLayer(layer->kind());
    if (tool && tool != v_.openTool) setOpenTool(tool);
}

void EditorPageModel::editLayer(const std::string& id) {
    const auto p = project();
    const LayerPtr layer = p ? p->layer(id) : nullptr;
    if (!layer) return;
    selectLayer(id);
    // Unlike selectLayer, this opens the tool with three columns too. In narrower layouts
    // selectLayer has already done so, and the comparison avoids a second rebuild.
    const auto tool = editorToolForLayer(layer->kind());
    if (tool && tool != v_.openTool) setOpenTool(tool);
}

void EditorPageModel::selectCaption(std::optional<std::size_t> block) {
    // No block, or an index past the end, clears the caption selection.
    if (!block || *block >= v_.captionBlocks.size()) {
        ctl_.selectCaption(std::nullopt);
        return;
    }
    const auto p = project();
    if (!p) return;
    // The block's words are the very objects of the project's list.
    const auto& first = v_.captionBlocks[*block].words().front();
    // The controller selects by word, so the block is turned into the index of its first word. If
    // block 0 holds three words, block 1 gives index 3. A word that is no longer in the project
    // leaves the selection unchanged.
    const auto& words = p->captions();
    const auto it = std::find(words.begin(), words.end(), first);
    if (it == words.end()) return;
    if (host_.focusEditor) host_.focusEditor();
    ctl_.selectCaption(std::int64_t(it - words.begin()));
    if (!threeColumns() && v_.openTool != EditorTool::captions) setOpenTool(EditorTool::captions);
}

// ---- split sizes ----

namespace editor_page_model_impl {
namespace {

// Returns a reference into the splits, so callers can read, set or reset the size through it.
std::optional<double>& splitSlot(EditorSplits& s, EditorSplit which) {
    switch (which) {
        case EditorSplit::timelineDesktop: return s.timelineDesktop;
        case EditorSplit::timelineCompact: return s.timelineCompact;
        case EditorSplit::panel: return s.panel;
        case EditorSplit::left: break;
    }
    return s.left;
}

}  // namespace
}  // namespace editor_page_model_impl

void EditorPageModel::loadSplits(const KeyValueStore& store) {
    for (EditorSplit which : {EditorSplit::timelineDesktop, EditorSplit::timelineCompact, EditorSplit::panel,
                              EditorSplit::left}) {
        const auto key = editorSplitKey(which);
        std::optional<double> value = store.getDouble(key);
        // A whole number written by hand reads as an int.
        if (!value)
            if (auto i = store.getInt(key)) value = double(*i);
        // The value is kept as stored, without clamping. Bounds are applied when sizes are worked
        // out, so a size from a large window survives a visit to a small one.
        splitSlot(v_.splits, which) = value;
    }
    setSize(v_.width, v_.height);
    rebuild();
}

void EditorPageModel::splitStart() { v_.splitDragging = true; }

// The delta is positive towards the right or down. The left column grows with it, while the
// timeline and the right panel, whose handles lie on their near edge, shrink: a right panel of 300
// with delta 20 becomes 280.
void EditorPageModel::splitDelta(EditorSplit which, double delta) {
    const double cap = EditorPageLayout::columnCap(v_.width);
    auto& slot = splitSlot(v_.splits, which);
    switch (which) {
        case EditorSplit::timelineDesktop: {
            const auto& r = v_.desktopTimeline;
            slot = std::clamp(slot.value_or(r.def) - delta, r.min, r.max);
            break;
        }
        case EditorSplit::timelineCompact: {
            const auto& r = v_.compactTimeline;
            slot = std::clamp(slot.value_or(r.def) - delta, r.min, r.max);
            break;
        }
        // Columns start from the width on screen, not the stored one. With 560 stored but 330
        // shown, a delta of -10 gives 320 at once.
        case EditorSplit::left: slot = std::clamp(v_.leftWidth + delta, 240.0, cap); break;
        case EditorSplit::panel: slot = std::clamp(v_.rightWidth - delta, 240.0, cap); break;
    }
    setSize(v_.width, v_.height);
    rebuild();
}

namespace editor_page_model_impl {
namespace {

// Having no value removes the key, so the default applies on the next load. A failed write is only
// logged, and the size stays in use for the session.
void storeSplit(KeyValueStore& store, EditorSplit which, std::optional<double> value) {
    try {
        if (value)
            store.setDouble(editorSplitKey(which), *value);
        else
            store.remove(editorSplitKey(which));
    } catch (...) {
        AppLog::write("split size not stored: " + AppLog::describe(std::current_exception()));
    }
}

}  // namespace
}  // namespace editor_page_model_impl

// The size is written once, when the drag ends, and not on each step. The rebuild comes first, so
// the page is updated before the store is touched.
void EditorPageModel::splitEnd(EditorSplit which, KeyValueStore& store) {
    v_.splitDragging = false;
    rebuild();
    storeSplit(store, which, splitSlot(v_.splits, which));
}

// Emptying the slot before setSize lets the columns fall back to their default widths.
void EditorPageModel::splitReset(EditorSplit which, KeyValueStore& store) {
    splitSlot(v_.splits, which).reset();
    setSize(v_.width, v_.height);
    rebuild();
    storeSplit(store, which, std::nullopt);
}

}  // namespace tessaro
