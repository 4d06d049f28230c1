// What the editor page does without its widgets: the view state, the shared
// selection and focus operations, the action handlers and the key map, the
// host commands, the stylus and the work-area watcher, the split sizes, the
// drops, the blank set-up and the automation. The page widget is a thin
// view over one of these; tests drive it directly.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/commands.h"
#include "core/pencil_service.h"
#include "features/editor/application/editor_controller.h"
#include "features/editor/application/editor_page_canvas.h"
#include "features/editor/application/editor_page_layout.h"
#include "features/editor/application/editor_page_timeline.h"
#include "features/editor/application/library_drop.h"
#include "features/editor/domain/drop_plan.h"
#include "features/export/application/export_runner.h"
#include "features/editor/shortcuts/shortcut_bindings.h"
#include "toolkit/async/delay.h"
#include "toolkit/async/future.h"
#include "toolkit/async/scheduler.h"
#include "toolkit/async/subscription.h"
#include "toolkit/state/provider.h"

class QKeyEvent;

namespace tessaro {

class KeyValueStore;

enum class EditorTool {
    media, ai, cut, transitions, captions, text, effects, stickers, audio, speed, brand, format, reframe, background
};
const std::array<EditorTool, 14>& allEditorTools();
std::string_view editorToolName(EditorTool t);
std::optional<EditorTool> editorToolFromName(std::string_view name);
// The panel that edits a layer of this kind, when there is one.
std::optional<EditorTool> editorToolForLayer(LayerKind kind);

// The page's handle on the preview player (the engine's player in the app, a fake in tests).
class EditorPagePlayer {
public:
    virtual ~EditorPagePlayer() = default;
    virtual Micros position() const = 0;
    virtual Micros duration() const = 0;
    virtual bool playing() const = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void seek(Micros t) = 0;
    virtual tk::Subscription listen(std::function<void()> fn) = 0;
    void toggle() { playing() ? pause() : play(); }
};

// The four sizes the split handles set; none is the layout's default.
struct EditorSplits {
    std::optional<double> timelineDesktop, timelineCompact, panel, left;
    bool operator==(const EditorSplits&) const = default;
};
enum class EditorSplit { timelineDesktop, timelineCompact, panel, left };
std::string_view editorSplitKey(EditorSplit s);

// A timeline drop position (the fields of the timeline's resolved drop read here).
struct EditorDropAt {
    Micros at = 0;
    bool main = true;
    std::optional<std::string> track{};
    std::optional<std::int64_t> newTrackAt{};
    std::string kind = "visual";
};

// What the page asks of its surroundings; every member may stay empty.
struct EditorPageHost {
    std::function<void()> rebuild;
    // A short message; `icon` is a Material icon name.
    std::function<void(const QString& text, const std::string& icon)> toast;
    std::function<bool()> isTypingInField;
    std::function<void()> focusEditor;
    std::function<void()> focusBody;
    std::function<void()> openExportSheet;
    // The export sheet in its advanced form with the automation's options.
    std::function<void(const std::optional<Json>& options)> openExportSheetAuto;
    std::function<void()> openSettings;
    std::function<void()> openShortcuts;
    std::function<void()> exportPackage;
    std::function<void()> projectInfo;
    std::function<void()> relink;
    std::function<bool()> railFits;
    // The tool rail's own handlers (tools, toggleTools); merged over the page's.
    std::function<std::map<EditorAction, Command>()> railHandlers;
    std::function<bool()> railModeActive;
    std::function<void()> clearRailMode;
    std::function<void()> zoomIn, zoomOut, zoomFit;
    std::function<void(double)> uiScaleBy;
    std::function<void()> uiScaleReset;
    // The running-task indicator and the export used by the automation export.
    std::function<void(const std::string& kind, const QString& label, const QString& detail)> liveStart;
    std::function<void(const QString& label, double progress)> liveUpdate;
    std::function<void(const QString& label, bool success)> liveEnd;
    // Whether Alt is held now (a delete then closes the space).
    std::function<bool()> altHeld;
};

struct EditorPageView {
    std::optional<EditorTool> openTool;
    std::optional<EditorTool> lastTool;
    std::optional<EditorTool> previousTool;
    bool started = false;
    bool fullScreen = false;
    EditorSplits splits;
    bool splitDragging = false;
    std::optional<std::size_t> selectedTransition;
    int shuttleSpeed = 0;
    std::int64_t watchLastMs = 0;
    bool watchWasPlaying = false;
    std::vector<CaptionLine> captionBlocks;
    double width = 1360, height = 860;
    // The layout's own bounds of the last build, used by the split drags.
    EditorRange desktopTimeline, compactTimeline;
    double leftWidth = 320, rightWidth = 300;
    // The last save failure shown, so each new one is shown once.
    std::optional<std::string> shownSaveError;
};

class EditorPageModel {
public:
    EditorPageModel(tk::ProviderContainer& container, EditorController& controller, EditorPagePlayer& player,
                    EditorPageHost host = {});
    ~EditorPageModel();

    EditorPageView& view() { return v_; }
    const EditorPageView& view() const { return v_; }
    EditorPageHost& host() { return host_; }
    EditorController& controller() { return ctl_; }
    tk::ProviderContainer& container() { return container_; }
    EditorPagePlayer& player() { return player_; }
    ProjectPtr project() const { return ctl_.project(); }
    std::vector<std::string> selection() const;
    bool threeColumns() const { return EditorPageLayout::threeColumns(v_.width); }
    bool compact() const { return EditorPageLayout::compact(v_.width); }

    // ---- build ----
    // The width and height the page lays out in; recomputes the layout bounds.
    void setSize(double w, double h);
    double naturalDesktopTimeline() const;
    double naturalCompactTimeline() const;
    // The caption blocks follow the words and caption settings; true when they were remade.
    bool refreshCaptionBlocks();
    void setOpenTool(std::optional<EditorTool> t);
    // Shows a background save failure once per new error.
    void noteSaveError();

    // ---- selection and focus ----
    void selectLayer(std::optional<std::string> id);
    void editLayer(const std::string& id);
    void selectCaption(std::optional<std::size_t> block);

    // ---- keys and actions ----
    std::map<EditorAction, Command> actionHandlers();
    // The key map; publishes the handlers to the command registry.
    ShortcutMap shortcuts();
    // True when the event ran a callback (or was the Escape out of a text field).
    bool onKey(const QKeyEvent& event);
    const ShortcutMap& keyMap() const { return keyMap_; }

    void step(Micros d);
    void shuttleBack();
    void shuttlePlay();
    void stopShuttle();
    void jumpCut(int direction);
    void markIn();
    void markOut();
    void clearInOut();
    void toggleMarker();
    void toggleLoop();
    // `alt`: the Alt key is held (deletes with ripple).
    void deleteSelection(bool alt = false);
    void cycleLayer(int direction);
    void nudge(double dx, double dy);
    void toggleSnap();
    void toggleRipple();
    void toggleRail();
    QCoro::Task<> saveNow();
    // ---- commands, stylus, loop ----
    void registerCommands();
    void splitCommand();
    void onPencil(PencilAction action);
    void watchOutPoint();

    // ---- split sizes ----
    void loadSplits(const KeyValueStore& store);
    void splitStart();
    void splitDelta(EditorSplit which, double delta);
    void splitEnd(EditorSplit which, KeyValueStore& store);
    void splitReset(EditorSplit which, KeyValueStore& store);

    // ---- canvas ----
    // The canvas callbacks for a canvas built at composition time t (ms).
    EditorCanvasWiring canvasWiring(std::int64_t t);

    // ---- timeline ----
    EditorTimelineWiring timelineWiring();
    bool hasTransition(std::size_t cut) const;
    void selectTransition(std::optional<std::size_t> cut);
    void openTransition(std::size_t cut);
    void removeTransition(std::size_t cut);
    void selectSegment(std::optional<std::size_t> index);
    // Rounded, 14..44, stored when it changed.
    void setRowH(double height);
    // Picks media files to import; the app's file dialog, a list in tests.
    std::function<QCoro::Task<std::vector<std::string>>()> pickMediaFiles;
    // Menus the timeline asks for (global position).
    std::function<void(QPointF, std::optional<std::size_t>, std::optional<std::string>)> timelineMenu;
    std::function<void(QPointF, const std::string&)> trackMenu;
    std::function<void(QPointF, std::size_t)> transitionMenu;
    // A caption block dragged to these output times (ms); at least 200 ms long in source time.
    void retimeCaption(std::size_t block, std::int64_t startMs, std::int64_t endMs);
    // Imports the files and inserts them at the playhead.
    QCoro::Task<> importAndInsert(std::vector<std::string> paths);

    // ---- drops ----
    struct DropPlace {
        std::optional<DropZone> zone;
        std::optional<EditorDropAt> at;
        std::optional<std::pair<double, double>> canvasPoint;
    };
    QCoro::Task<> dropFiles(std::vector<std::string> paths, DropPlace place);
    void placeOnCanvas(const MediaSourceList& sources, std::pair<double, double> point);
    void placeOnTimeline(const MediaSourceList& sources, const EditorDropAt& info);
    // Applies a library drop; answers the layer it made, if any.
    std::optional<std::string> dropLibrary(const LibraryDrag& drag, const LibraryDropTarget& target,
                                           const std::optional<std::string>& soundRef = std::nullopt);

    // ---- blank set-up, tour, automation ----
    QCoro::Task<> initBlank();
    // Completes once the blank set-up has laid out its content, or found nothing to do.
    tk::Future<bool> blankSettled() const { return blankSettled_.future(); }
    // After the preview's first load: the "seekMs" seek, the tour, then the automation run.
    void afterLoad();
    void runAutomation();
    // The demo content first ("v2demo" waits for its logo), then the rest of the run.
    QCoro::Task<> automationRun();
    void startTour();
    QCoro::Task<> qaMultitrack();
    QCoro::Task<> qaExport();
    // The options of an automation export queued by format name; none for other names.
    static std::optional<ExportOptions> qaExportOptions(const std::string& formatName, bool multitrack);
    // Queues the automation's "exportFormats".
    void qaQueueExports(bool multitrack);
    std::function<void(const ProjectPtr&, const ExportOptions&)> queueExport;
    // The export behind the automation export (the engine's runner in the app).
    std::function<ExportRun(const ProjectPtr&)> runExport;
    // Told on every player notification whether it plays (the filmstrip pauses its work).
    std::function<void(bool)> onPlaying;

    bool alive() const { return *alive_; }
    const std::shared_ptr<bool>& aliveFlag() const { return alive_; }

private:
    void rebuild() const;
    void toast(const QString& text, const std::string& icon) const;
    void hostCommand(const Command& c) const;
    std::int64_t playheadMs() const;

    tk::ProviderContainer& container_;
    EditorController& ctl_;
    EditorPagePlayer& player_;
    EditorPageHost host_;
    EditorPageView v_;
    ShortcutMap keyMap_;
    tk::ScopedTask shuttleTimer_;
    tk::ScopedTask tourTimer_;
    tk::ScopedTask demoTour_;
    tk::Subscription watcher_;
    std::optional<std::pair<CaptionWords, CaptionSettings>> captionKey_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    tk::Completer<bool> blankSettled_;
    tk::StopSource sleeps_;  // wakes the automation's pauses when the page goes
};

}  // namespace tessaro
