/*
 * Builds the regions of the editor page as widgets and keeps them current. Most regions start from
 * a props value computed from the page's model, controller and player, and follow() computes it
 * again when the editor state, the page build or the language changes. User actions go the other
 * way, through callbacks in the props that call the model, controller or player. The listeners
 * here that read the page first check the model's alive flag. The tool rail and the library strip
 * also share one memory of the last opened entry, stored on the page.
 */
#include "features/editor/presentation/editor_regions.h"


#include <QObject>
#include <QPointer>
#include <memory>
#include <vector>

#include "core/app_log.h"
#include "features/editor/application/drawing_tools.h"
#include "features/editor/application/editor_chrome_sidebar.h"
#include "features/editor/application/editor_chrome_toolbar.h"
#include "features/editor/application/editor_controller.h"
#include "features/editor/application/editor_page_canvas.h"
#include "features/editor/application/editor_page_model.h"
#include "features/editor/application/native_preview_player.h"
#include "features/editor/application/tool_rail.h"
#include "features/editor/presentation/canvas/preview_view.h"
#include "features/editor/presentation/canvas/resource_meter.h"
#include "features/editor/presentation/chrome/compact_tool_bar.h"
#include "features/editor/presentation/chrome/editor_toolbar.h"
#include "features/editor/presentation/chrome/editor_top_bar.h"
#include "features/editor/presentation/chrome/editor_transport.h"
#include "features/editor/presentation/chrome/library_strip.h"
#include "features/editor/presentation/chrome/tool_rail_overlay.h"
#include "features/editor/presentation/chrome/tool_rail_view.h"
#include "features/editor/presentation/drawing/drawing_hookup.h"
#include "features/editor/presentation/editor_screen.h"
#include "features/editor/presentation/panels/effects_library.h"
#include "features/editor/presentation/panels/content_tool_panels.h"
#include "features/editor/presentation/panels/tool_panels/tool_panel_host.h"
#include "features/editor/presentation/panels/inspector_panel.h"
#include "features/editor/presentation/shortcuts_editor.h"
#include "features/editor/shortcuts/shortcut_bindings.h"
#include "features/projects/domain/project_repository.h"
#include "core/prefs/prefs_controller.h"
#include "features/projects/presentation/package_sheets.h"
#include "l10n/l10n.h"
#include "toolkit/async/scheduler.h"
#include "toolkit/router/router.h"

namespace tessaro {
namespace editor_regions_impl {
namespace {

// Keeps a region's subscriptions as long as the region lives; the region's props carry texts,
// so a language change reaching the region builds them again.
class RegionLink : public QObject {
public:
    explicit RegionLink(QWidget* owner) : QObject(owner) {}
    std::vector<tk::Subscription> subs;
    std::function<void()> onLanguage;

    // QWidget passes a language change on to its child objects, which is how this plain QObject
    // receives it.
    bool event(QEvent* e) override {
        if (e->type() == QEvent::LanguageChange && onLanguage) onLanguage();
        return QObject::event(e);
    }
};

// Runs `refresh` now and on every change the region follows: the editor's
// state, the page build and, when asked, the player. Nothing runs once the
// page's model is gone (the page tears down its regions last).
void follow(QWidget* w, EditorScreen& page, std::function<void()> refresh, bool player = false) {
    auto* link = new RegionLink(w);
    // Held weakly, so a listener does not keep the flag alive. An expired flag and one set to
    // false both stop the refresh.
    std::weak_ptr<bool> alive = page.model().aliveFlag();
    auto guarded = [alive, refresh = std::move(refresh)] {
        if (auto a = alive.lock(); a && *a) refresh();
    };
    // The old and new states are ignored; the refresh reads what it needs from the page, so one
    // function serves every source.
    link->subs.push_back(page.container().listen(editorProvider(page.projectId()),
                                                 [guarded](const EditorStatePtr&, const EditorStatePtr&) { guarded(); }));
    link->subs.push_back(page.built().addListener(guarded));
    if (player) link->subs.push_back(page.playerHandle().listen(guarded));
    link->onLanguage = guarded;
    // Runs once straight away, so the region is up to date before its builder returns.
    guarded();
}

bool hasHistory(const EditorStatePtr& s, bool redo) {
    // With no state yet, both undo and redo count as empty.
    if (!s) return false;
    return redo ? !s->redo().empty() : !s->undo().empty();
}

// The callbacks capture the model and the controller by reference, so the bar must not be used
// after the page is gone. The values, such as the title and the undo flags, are a snapshot that
// follow() renews.
EditorTopBarProps topBarProps(EditorScreen& page, DesktopHost* host) {
    EditorPageModel& m = page.model();
    EditorController& c = page.controller();
    const EditorStatePtr s = c.state();
    EditorTopBarProps p;
    p.title = s && s->project() ? QString::fromStdString(s->project()->name()) : QString();
    p.canUndo = hasHistory(s, false);
    p.canRedo = hasHistory(s, true);
    p.dense = !m.compact();
    // The host's hooks are optional and are tested at the press, so they can be set after the bar
    // is built.
    p.settings = [&m] {
        if (m.host().openSettings) m.host().openSettings();
    };
    // Pops when there is a page to return to and otherwise goes to the root, so the button also
    // works when the editor is the first page.
    p.back = [r = page.router()] {
        if (!r) return;
        if (r->canPop())
            r->pop();
        else
            r->go("/");
    };
    p.undo = [&c] { c.undo(); };
    p.redo = [&c] { c.redo(); };
    p.exportProject = [&m] {
        if (m.host().openExportSheet) m.host().openExportSheet();
    };
    // A guarded pointer, which turns null when the page is destroyed and makes the menu callback
    // do nothing.
    QPointer<EditorScreen> self(&page);
    p.projectMenu = [self](QPoint global) {
        if (self) self->projectMenu(global);
    };
    p.fullScreen = [&m] {
        m.view().fullScreen = !m.view().fullScreen;
        // The full-screen flag is a plain field that notifies nobody, so the rebuild is asked for
        // explicitly.
        if (m.host().rebuild) m.host().rebuild();
    };
    if (host)
        p.resourceMeter = [host](QWidget* parent, double size) -> QWidget* {
            return new ResourceMeter(host, tk::Scheduler::current(), size, parent);
        };
    return p;
}

EditorTransportProps transportProps(EditorScreen& page) {
    EditorPagePlayer& pl = page.playerHandle();
    EditorPageModel& m = page.model();
    EditorTransportProps p;
    p.playing = pl.playing();
    p.position = pl.position();
    p.duration = pl.duration();
    p.playPause = [&pl] { pl.toggle(); };
    p.split = [&m] { m.splitCommand(); };
    p.dense = !m.compact();
    return p;
}

// Collects one set of inputs and derives the left and right button lists from it, so both sides
// reflect the same state, tool and preferences.
EditorToolbarProps toolbarProps(EditorScreen& page) {
    EditorPagePlayer& pl = page.playerHandle();
    EditorPageModel& m = page.model();
    auto& container = page.container();
    ToolbarInputs in;
    in.state = page.controller().state();
    in.controller = &page.controller();
    in.canvasTool = canvasToolNotifier().value();
    in.playhead = pl.position();
    in.duration = pl.duration();
    in.snap = readPref(container, prefs::editorSnap);
    in.ripple = readPref(container, prefs::editorRipple);
    in.split = [&m] { m.splitCommand(); };
    in.deleteSelection = [&m] { m.deleteSelection(); };
    in.seek = [&pl](Micros t) { pl.seek(t); };
    in.toggleSnap = [&m] { m.toggleSnap(); };
    in.toggleRipple = [&m] { m.toggleRipple(); };
    const L10n& l10n = L10n::of();
    EditorToolbarProps p;
    p.left = toolbarLeftList(l10n, in);
    p.right = toolbarRightList(l10n, in);
    p.zoom = &page.zoom();
    p.timecode = transportTimecode(pl.position(), pl.duration());
    p.playing = pl.playing();
    p.playPause = [&pl] { pl.toggle(); };
    return p;
}

// What the library strip opened last; the page keeps only the tool.
struct SidebarMemory {
    std::optional<SidebarEntry> entry;
    // The remembered entry counts only while its tool is the open one. If another tool is opened
    // elsewhere, the entry is left out but stays stored, and it counts again once its tool is
    // back.
    SidebarOpenState current(const EditorPageModel& m) const {
        SidebarOpenState s{.openTool = m.view().openTool};
        if (entry && entry->tool == s.openTool) s.openEntry = entry;
        return s;
    }
};

// As a child of the page it gives the memory the page's lifetime, and sidebarMemoryOf() finds it
// by the object name set here, so the two names must match. The shared pointer lets callbacks hold
// the memory itself instead of the holder.
class SidebarMemoryHolder : public QObject {
public:
    explicit SidebarMemoryHolder(QObject* parent) : QObject(parent) { setObjectName("editor-sidebar-memory"); }
    std::shared_ptr<SidebarMemory> mem = std::make_shared<SidebarMemory>();
};

void openEntry(EditorPageModel& m, SidebarMemory& mem, const std::string& id) {
    const auto entry = sidebarEntryById(id);
    // An unknown id changes nothing.
    if (!entry) return;
    const SidebarOpenState next = openSidebarEntry(mem.current(m), *entry);
    // Stored before setOpenTool(), so a refresh set off by the tool change already sees the new
    // entry.
    mem.entry = next.openEntry;
    m.setOpenTool(next.openTool);
}

void toggleTool(EditorPageModel& m, EditorTool tool) {
    // Choosing the open tool closes it; choosing another one replaces it.
    m.setOpenTool(m.view().openTool == tool ? std::nullopt : std::optional<EditorTool>(tool));
}

// Used both for the rail's display and, in buildToolRailRegion(), for the page's key handlers, so
// buttons and keys act through a host made in the same way.
ToolRailProps railProps(EditorScreen& page, const std::shared_ptr<SidebarMemory>& mem) {
    EditorPageModel& m = page.model();
    EditorController& c = page.controller();
    EditorPagePlayer& pl = page.playerHandle();
    RailHostInputs in;
    in.state = c.state();
    in.playhead = pl.position();
    in.openTextPanel = [&m] { m.setOpenTool(EditorTool::text); };
    // Like a tap on the strip's tile: a second press closes the entry again.
    in.openShapesEntry = [&m, mem] { openEntry(m, *mem, "shapes"); };
    // Reads the position at the press, unlike in.playhead, which is fixed when the props are
    // built.
    in.addShape = [&c, &pl](const std::string& kind) { (void)addRailShape(c, pl.position(), kind); };
    in.split = [&m] { m.splitCommand(); };
    in.threeColumns = m.threeColumns();
    in.toolPanelOpen = m.view().openTool.has_value();
    in.closeToolPanel = [&m] { m.setOpenTool(std::nullopt); };
    ToolRailProps p;
    p.host = makeRailHost(in);
    p.bindings = page.container().read(shortcutBindingsProvider);
    p.singleKeys = readPref(page.container(), prefs::keysSingle);
    return p;
}

// Maps the page model's wiring for the time ms onto the canvas's callbacks. Without an editor
// state the project and the selection keep their defaults, while tool, brush and callbacks are
// still filled in.
LayerCanvasProps canvasProps(EditorScreen& page, std::int64_t ms) {
    const EditorStatePtr s = page.controller().state();
    const EditorCanvasWiring w = page.model().canvasWiring(ms);
    LayerCanvasProps p;
    if (s) {
        p.project = s->project();
        p.selectedLayer = s->selectedLayer();
        p.multi = s->multi();
    }
    p.timeMs = ms;
    p.tool = canvasToolNotifier().value();
    p.brush = brushSettingsNotifier().value();
    p.onDuplicate = w.onDuplicate;
    p.onUnlock = w.onUnlock;
    p.onEdit = w.onEdit;
    p.onResize = w.onResize;
    p.onAddShape = w.onDrawingFinished;
    p.onShapeChanged = w.onShapeEdited;
    // Handlers that need their arguments adapted are wrapped only if they are set; otherwise the
    // prop would hold a lambda that calls an empty target.
    if (w.onShapeDrop)
        p.onDropShape = [f = w.onShapeDrop](const ShapeDrag& d, double x, double y) { f(d.kind, d.params, x, y); };
    p.onDropMedia = w.onMediaDrop;
    p.onToggleSelect = w.onSelectAdditive;
    p.onNudge = w.onMoveOthers;
    if (w.onToggleKeyword)
        p.onKeyword = [f = w.onToggleKeyword](const LayerId& id, int word) {
            // A negative index is dropped here, because the conversion to std::size_t would turn
            // -1 into a huge number.
            if (word >= 0) f(id, std::size_t(word));
        };
    if (w.onContextMenu)
        p.onContextMenu = [f = w.onContextMenu](QPoint global, const std::optional<LayerId>& id) {
            f(QPointF(global), id);
        };
    p.onSelect = w.onSelect;
    p.onTransform = w.onTransform;
    p.onCheckpoint = w.onGestureStart;
    p.onEmptyTap = w.onEmptyTap;
    p.onEditText = w.onEditText;
    return p;
}

QWidget* makePreview(EditorScreen& page, QWidget* parent) {
    auto* view = new PreviewView(tk::Scheduler::current(), parent);
    view->setPlayer(&page.player());
    EditorScreen* pg = &page;
    // The view asks for its props with the time it needs them for, so they are computed from the
    // state at that moment instead of being pushed.
    view->setCanvasProps([pg](std::int64_t ms) { return canvasProps(*pg, ms); });
    // Shared on purpose: follow() gives each listener its own copy of the refresh function, and
    // the copies must compare against the same last project.
    auto lastProject = std::make_shared<ProjectPtr>();
    follow(view, page, [view, pg, lastProject] {
        const EditorStatePtr s = pg->controller().state();
        const ProjectPtr p = s ? s->project() : nullptr;
        // Passes the project on only when it differs from the last one, so a refresh for a new
        // selection merely redraws. The first run starts from null, so a state without a project
        // skips setProject().
        if (p != *lastProject) {
            *lastProject = p;
            view->setProject(p);
        }
        view->setCaptionLines(pg->model().view().captionBlocks);
        // The canvas reads the selection and the tool through its props.
        view->sourceChanged();
    });
    // The tool and the brush live in notifiers that follow() does not listen to. They change
    // neither the project nor the captions, so a redraw is enough.
    auto* link = new RegionLink(view);
    std::weak_ptr<bool> alive = page.model().aliveFlag();
    auto redraw = [view, alive] {
        if (auto a = alive.lock(); a && *a) view->sourceChanged();
    };
    link->subs.push_back(canvasToolNotifier().addListener(redraw));
    link->subs.push_back(brushSettingsNotifier().addListener(redraw));
    // The pen and the brush on this preview; after the listeners above, so a tool change reaches the canvas first.
    attachDrawing(page, *view);
    return view;
}

// What the rail's colour pick captures the layers from ("rail-canvas"): the preview region, which
// paints the layer canvas within itself; null while the page has none.
QWidget* RailCanvasBoundary(EditorScreen& page) { return page.region("preview"); }

QWidget* makeRailOverlay(EditorScreen& page, QWidget* parent) {
    EditorPagePlayer& pl = page.playerHandle();
    EditorScreen* pg = &page;
    ToolRailOverlayProps props;
    // The overlay gets functions instead of values, so it reads the player when it needs to.
    // Seeking takes milliseconds from the overlay and converts them to the player's microseconds.
    props.player = RailOverlayPlayer{
        .position = [&pl] { return pl.position(); },
        .duration = [&pl] { return pl.duration(); },
        .playing = [&pl] { return pl.playing(); },
        .pause = [&pl] { pl.pause(); },
        .toggle = [&pl] { pl.toggle(); },
        .seek = [&pl](Millis t) { pl.seek(toMicros(t)); },
    };
    // Looked up at each call, because the preview region may not exist yet when the overlay is
    // built.
    props.canvas = [pg]() -> QWidget* { return RailCanvasBoundary(*pg); };
    props.controller = [pg]() -> EditorController* { return &pg->controller(); };
    auto* overlay = new ToolRailOverlay(std::move(props), nullptr, parent);
    // The overlay lies over the preview: it takes the pointer only while the
    // hand or the eyedropper is on, so the canvas keeps its own gestures.
    auto passThrough = [overlay] {
        overlay->setAttribute(Qt::WA_TransparentForMouseEvents, !railModeNotifier().value().has_value());
    };
    auto* link = new RegionLink(overlay);
    // Needs no alive check: the function touches only the overlay, which owns the link, and the
    // mode notifier.
    link->subs.push_back(railModeNotifier().addListener(passThrough));
    // Sets the starting state; the listener covers the changes after it. With no mode on, the
    // overlay lets the pointer through.
    passThrough();
    return overlay;
}

}  // namespace
}  // namespace editor_regions_impl

using namespace editor_regions_impl;

QWidget* buildTopBarRegion(EditorScreen& page, DesktopHost* host, QWidget* parent) {
    auto* bar = new EditorTopBar(topBarProps(page, host), parent);
    EditorScreen* pg = &page;
    // The refresh uses a plain page pointer, which is valid because follow() tests the alive flag
    // before each run.
    follow(bar, page, [bar, pg, host] { bar->setProps(topBarProps(*pg, host)); });
    return bar;
}

QWidget* buildTransportRegion(EditorScreen& page, QWidget* parent) {
    auto* bar = new EditorTransport(transportProps(page), parent);
    EditorScreen* pg = &page;
    // The last argument also follows the player, since the position and the play state are part of
    // these props.
    follow(bar, page, [bar, pg] { bar->setProps(transportProps(*pg)); }, true);
    return bar;
}

QWidget* buildToolbarRegion(EditorScreen& page, QWidget* parent) {
    auto* bar = new EditorToolbar(toolbarProps(page), parent);
    EditorScreen* pg = &page;
    follow(bar, page, [bar, pg] { bar->setProps(toolbarProps(*pg)); });
    auto* link = new RegionLink(bar);
    std::weak_ptr<bool> alive = page.model().aliveFlag();
    // The player is not followed through follow() here, so that a moving playhead updates only the
    // timecode and the play state and does not rebuild both button lists.
    link->subs.push_back(page.playerHandle().listen([bar, pg, alive] {
        auto a = alive.lock();
        if (!a || !*a) return;
        EditorPagePlayer& pl = pg->playerHandle();
        bar->setPlayer(transportTimecode(pl.position(), pl.duration()), pl.playing());
    }));
    // The canvas tool is an input to the button lists, so a change of tool needs the full props.
    link->subs.push_back(canvasToolNotifier().addListener([bar, pg, alive] {
        if (auto a = alive.lock(); a && *a) bar->setProps(toolbarProps(*pg));
    }));
    return bar;
}

QWidget* buildCompactToolBarRegion(EditorScreen& page, QWidget* parent) {
    EditorPageModel* m = &page.model();
    auto* bar = new CompactToolBar(m->view().openTool, [m](EditorTool t) { toggleTool(*m, t); }, parent);
    // A press only changes the model; the highlight is then taken from the model's open tool,
    // which also covers tools opened from elsewhere.
    follow(bar, page, [bar, m] { bar->setActive(m->view().openTool); });
    return bar;
}

namespace editor_regions_impl {

// One memory per page, shared by the rail and the strip.
std::shared_ptr<SidebarMemory> sidebarMemoryOf(EditorScreen& page) {
    auto* holder = page.findChild<SidebarMemoryHolder*>("editor-sidebar-memory", Qt::FindDirectChildrenOnly);
    // Whichever of the rail and the strip is built first creates the holder, and the other finds
    // it.
    if (!holder) holder = new SidebarMemoryHolder(&page);
    return holder->mem;
}

}  // namespace editor_regions_impl

QWidget* buildToolRailRegion(EditorScreen& page, QWidget* parent) {
    const auto mem = sidebarMemoryOf(page);
    auto* rail = new ToolRail(railProps(page, mem), parent);
    EditorScreen* pg = &page;
    follow(rail, page, [rail, pg, mem] { rail->setProps(railProps(*pg, mem)); });
    // The page's keys reach the rail's tools too.
    page.model().host().railHandlers = [pg, mem] {
        std::map<EditorAction, Command> out;
        const ToolRailHost host = railProps(*pg, mem).host;
        EditorPageModel* m = &pg->model();
        for (auto& [a, fn] : railActionHandlers(host, [m] { m->toggleRail(); })) out[a] = fn;
        return out;
    };
    // These two hooks let the page ask whether a rail mode is on and end it; an empty optional
    // stands for no mode.
    page.model().host().railModeActive = [] { return railModeNotifier().value().has_value(); };
    page.model().host().clearRailMode = [] { railModeNotifier().setValue(std::nullopt); };
    return rail;
}

QWidget* buildRailOverlayRegion(EditorScreen& page, QWidget* parent) { return makeRailOverlay(page, parent); }

QWidget* buildLibraryRegion(EditorScreen& page, QWidget* parent) {
    const auto mem = sidebarMemoryOf(page);
    EditorPageModel* m = &page.model();
    // Serves both the constructor and the later refreshes. The texts are read inside it, so a
    // language change yields new labels, and the selection comes from the shared memory, so an
    // entry opened from the rail counts here too.
    auto props = [m, mem] {
        const L10n& l10n = L10n::of();
        LibraryStripProps p;
        p.selectedId = sidebarSelectedId(mem->current(*m));
        p.onSelect = [m, mem](const std::string& id) { openEntry(*m, *mem, id); };
        p.library = stripLibraryItems(l10n);
        p.project = stripProjectItems(l10n);
        return p;
    };
    auto* strip = new LibraryStrip(props(), parent);
    follow(strip, page, [strip, props] { strip->setProps(props()); });
    return strip;
}

QWidget* buildPreviewRegion(EditorScreen& page, QWidget* parent) { return makePreview(page, parent); }

}  // namespace tessaro
