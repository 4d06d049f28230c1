// The page's action handlers and key map, the host commands, the stylus and
// the work-area watcher.
#include <QKeyEvent>
#include <algorithm>
#include <cmath>
#include <set>

#include "core/app_log.h"
#include "core/ui/haptics.h"
#include "features/editor/application/drawing_tools.h"
#include "features/editor/application/editor_page_model.h"
#include "model/work_area.h"
#include "core/prefs/prefs_controller.h"
#include "l10n/l10n.h"
#include "l10n/settings_strings.h"

namespace tessaro {

namespace editor_page_keys_impl {
namespace {

// One thirtieth of a second in microseconds. The frame steps use it whatever the project's own
// frame rate is, so a ten-frame step moves 333,330 microseconds.
constexpr Micros kFrame = 33'333;
// One day in milliseconds. jumpCut ignores layer ends at or beyond it, so a layer that long adds
// only its start as a stop.
constexpr std::int64_t kDayMs = 86'400'000;

}  // namespace
}  // namespace editor_page_keys_impl

using namespace editor_page_keys_impl;

// Builds the table of what can run right now. Some entries depend on the project, the undo state
// or the host callbacks at the time of the call, so the table has to be built again when those
// change.
std::map<EditorAction, Command> EditorPageModel::actionHandlers() {
    using A = EditorAction;
    std::map<EditorAction, Command> h;
    const auto p = project();
    // Used below only to test whether undo and redo are registered; the handlers themselves go
    // through cmd.
    const EditorCommands& host = AppCommands::instance().editor();
    // Host commands are looked up when the key runs: the registration follows each build by a frame.
    auto cmd = [](Command EditorCommands::*member) {
        // Captures which member to read, not its present value. The command is copied before it
        // runs, so it stays valid even if running it registers a new set.
        return [member] {
            const Command c = AppCommands::instance().editor().*member;
            if (c) c();
        };
    };
    const auto hostPlay = cmd(&EditorCommands::playPause), hostSplit = cmd(&EditorCommands::split),
               hostBack = cmd(&EditorCommands::stepBack), hostFwd = cmd(&EditorCommands::stepForward),
               hostExport = cmd(&EditorCommands::exportProject);
    auto sel = [this] { return selection(); };

    // The shuttle ends first, or its timer would go on seeking backwards against the playback.
    h[A::playPause] = [this, hostPlay] {
        stopShuttle();
        hostPlay();
    };
    h[A::shuttleBack] = [this] { shuttleBack(); };
    // One key with two uses: it ends a running shuttle, and with none running it toggles playback.
    h[A::shuttleStop] = [this, hostPlay] {
        if (v_.shuttleSpeed != 0)
            stopShuttle();
        else
            hostPlay();
    };
    h[A::shuttlePlay] = [this] { shuttlePlay(); };
    h[A::stepBack] = hostBack;
    h[A::stepForward] = hostFwd;
    h[A::stepBack10] = [this] { step(-10 * kFrame); };
    h[A::stepForward10] = [this] { step(10 * kFrame); };
    h[A::goStart] = [this] { player_.seek(0); };
    h[A::goEnd] = [this] { player_.seek(player_.duration()); };
    h[A::prevCut] = [this] { jumpCut(-1); };
    h[A::nextCut] = [this] { jumpCut(1); };
    h[A::markIn] = [this] { markIn(); };
    h[A::markOut] = [this] { markOut(); };
    h[A::goIn] = [this] {
        // The work area is kept in milliseconds while the player seeks in microseconds, hence the
        // conversion.
        if (auto p = project()) player_.seek(fromMs(ProjectWorkArea::workArea(*p).in));
    };
    h[A::goOut] = [this] {
        if (auto p = project()) player_.seek(fromMs(ProjectWorkArea::workArea(*p).out));
    };
    // Left out when there is no work area, so the key is then unbound rather than bound to
    // something that does nothing.
    if (p && ProjectWorkArea::hasWorkArea(*p)) h[A::clearInOut] = [this] { clearInOut(); };
    h[A::marker] = [this] { toggleMarker(); };
    h[A::loopWorkArea] = [this] { toggleLoop(); };
    // Bound while the command is registered, or about to be for the state this build shows.
    const auto s = ctl_.state();
    if (host.undo || (s && s->canUndo())) h[A::undo] = cmd(&EditorCommands::undo);
    if (host.redo || (s && s->canRedo())) h[A::redo] = cmd(&EditorCommands::redo);
    h[A::split] = hostSplit;
    // The modifier is asked for when the action runs, and a host without the callback counts as
    // not held.
    h[A::delete_] = [this] { deleteSelection(host_.altHeld && host_.altHeld()); };
    h[A::cut] = [this, sel] { ctl_.cutLayers(sel()); };
    h[A::copy] = [this, sel] { ctl_.copyLayers(sel()); };
    h[A::paste] = [this] { ctl_.pasteLayers(playheadMs()); };
    h[A::duplicate] = [this] {
        if (auto s = ctl_.state(); s && s->selectedLayer()) ctl_.duplicateLayer(*s->selectedLayer());
    };
    h[A::copyStyle] = [this, sel] {
        if (auto s = sel(); !s.empty()) ctl_.copyStyle(s.front());
    };
    h[A::pasteStyle] = [this, sel] { ctl_.pasteStyle(sel()); };
    h[A::group] = [this, sel] { (void)ctl_.group(sel()); };
    h[A::ungroup] = [this, sel] { ctl_.ungroup(sel()); };
    h[A::addText] = [this] { setOpenTool(EditorTool::text); };
    h[A::snap] = [this] { toggleSnap(); };
    h[A::ripple] = [this] { toggleRipple(); };
    h[A::selectAll] = [this] { ctl_.selectAllLayers(); };
    h[A::nextLayer] = [this] { cycleLayer(1); };
    h[A::prevLayer] = [this] { cycleLayer(-1); };
    h[A::edit] = [this, sel] {
        if (auto s = sel(); !s.empty()) editLayer(s.front());
    };
    // Each press undoes one level, in this order: the rail's mode, full screen, the selected layer
    // and, with no layer selected, the open tool. Reordering the tests changes what the first
    // press closes.
    h[A::deselect] = [this] {
        if (host_.railModeActive && host_.railModeActive()) {
            if (host_.clearRailMode) host_.clearRailMode();
        } else if (v_.fullScreen) {
            v_.fullScreen = false;
            rebuild();
        } else if (!(ctl_.state() && ctl_.state()->selectedLayer())) {
            setOpenTool(std::nullopt);
        } else {
            ctl_.selectLayer(std::nullopt);
        }
    };
    // Reads a flag from the first selected layer only; no project, no selection or an unknown id
    // gives false. Lock and hide apply the opposite of that one value to the whole selection, so
    // with the first layer unlocked and the second locked, both end up locked.
    auto flagOf = [this](bool (Layer::*get)() const) {
        const auto s = selection();
        const auto p = project();
        const LayerPtr l = p && !s.empty() ? p->layer(s.front()) : nullptr;
        return l ? ((*l).*get)() : false;
    };
    h[A::lock] = [this, sel, flagOf] {
        if (auto s = sel(); !s.empty()) ctl_.setLocked(s, !flagOf(&Layer::locked));
    };
    h[A::hide] = [this, sel, flagOf] {
        if (auto s = sel(); !s.empty()) ctl_.setHidden(s, !flagOf(&Layer::hidden));
    };
    h[A::fullscreen] = [this] {
        v_.fullScreen = !v_.fullScreen;
        rebuild();
    };
    h[A::uiBigger] = [this] {
        if (host_.uiScaleBy) host_.uiScaleBy(0.0425);
    };
    h[A::uiSmaller] = [this] {
        if (host_.uiScaleBy) host_.uiScaleBy(-0.0425);
    };
    h[A::uiReset] = [this] {
        if (host_.uiScaleReset) host_.uiScaleReset();
    };
    if (host_.openShortcuts) h[A::shortcuts] = host_.openShortcuts;
    if (host_.openSettings) h[A::settings] = host_.openSettings;
    // The rail's handlers (its tools and its toggle) go over the page's.
    if (host_.railFits && host_.railFits()) h[A::toggleTools] = [this] { toggleRail(); };
    // Entries assigned after this loop, such as zoom, save and export, replace the rail's for the
    // same action.
    if (host_.railHandlers)
        for (auto& [a, fn] : host_.railHandlers()) h[a] = fn;
    if (host_.zoomIn) h[A::zoomIn] = host_.zoomIn;
    if (host_.zoomOut) h[A::zoomOut] = host_.zoomOut;
    if (host_.zoomFit) h[A::zoomFit] = host_.zoomFit;
    h[A::save] = [this] { unawaited(saveNow()); };
    h[A::export_] = hostExport;
    if (host_.exportPackage) h[A::exportPackage] = host_.exportPackage;
    // Drops empty functions, so a key present in the table has something to call. Wrapped host
    // commands are never empty and stay, even while the host has none registered.
    for (auto it = h.begin(); it != h.end();) it = it->second ? std::next(it) : h.erase(it);
    return h;
}

// Builds the key map and keeps it in keyMap_, where onKey searches from the front. Order is
// therefore priority: the configured bindings come first, and the fixed keys appended below act
// only where no earlier entry accepts the event.
ShortcutMap EditorPageModel::shortcuts() {
    const bool single = readPref(container_, prefs::keysSingle);
    const ShortcutBindings bindings = container_.read(shortcutBindingsProvider);
    auto handlers = actionHandlers();
    AppCommands::instance().setEditorActions(handlers);
    ShortcutMap map = buildShortcutMap(bindings, handlers, single);
    // The delete keys with Alt close the space, as the menus' hint says.
    if (handlers.count(EditorAction::delete_))
        for (const KeyCombo& c : bindings.of(EditorAction::delete_)) {
            // Combinations that already include Alt need no second form, and bare characters are
            // skipped while single keys are turned off. A plain Delete binding, for example, gains
            // Alt+Delete.
            if (c.alt || (c.isBareCharacter() && !single)) continue;
            KeyActivator a = c.toActivator();
            a.alt = true;
            map.emplace_back(a, [this] { deleteSelection(true); });
        }
    const std::array<std::pair<std::uint64_t, std::pair<double, double>>, 4> arrows = {{
        {keys::kArrowLeft, {-1, 0}}, {keys::kArrowRight, {1, 0}}, {keys::kArrowUp, {0, -1}}, {keys::kArrowDown, {0, 1}}}};
    // Each arrow with Alt moves the selection by one unit, and with Shift as well by ten.
    for (const auto& [key, d] : arrows) {
        const auto [dx, dy] = d;
        map.emplace_back(KeyActivator{.key = key, .alt = true}, [this, dx, dy] { nudge(dx, dy); });
        map.emplace_back(KeyActivator{.key = key, .shift = true, .alt = true},
                         [this, dx, dy] { nudge(10 * dx, 10 * dy); });
    }
    if (single) {
        const std::array<EditorTool, 9> digitTools = {EditorTool::media,    EditorTool::ai,   EditorTool::cut,
                                                      EditorTool::transitions, EditorTool::captions, EditorTool::text,
                                                      EditorTool::effects, EditorTool::stickers, EditorTool::audio};
        for (std::size_t i = 0; i < digitTools.size(); ++i) {
            const EditorTool tool = digitTools[i];
            // The index is added to the character '1', so index 0 gives key 1 for media and index
            // 8 gives key 9 for audio. Pressing the digit of the tool that is already open closes
            // it.
            map.emplace_back(KeyActivator{.key = std::uint64_t('1' + i)}, [this, tool] {
                setOpenTool(v_.openTool == tool ? std::nullopt : std::optional<EditorTool>(tool));
            });
        }
    }
    keyMap_ = map;
    return map;
}

// Returns true when the key has been used. While a text field has the focus no shortcut runs, so
// typed letters reach the field; Escape alone is taken, to hand the focus back to the page.
bool EditorPageModel::onKey(const QKeyEvent& event) {
    if (event.type() != QEvent::KeyPress) return false;
    if (host_.isTypingInField && host_.isTypingInField()) {
        if (event.key() == Qt::Key_Escape) {
            if (host_.focusBody) host_.focusBody();
            return true;
        }
        return false;
    }
    // A callback may rebuild the map: run a copy of the winner.
    for (const auto& [activator, fn] : keyMap_) {
        if (!activator.accepts(event)) continue;
        const auto run = fn;
        // A matching entry uses up the key even if its function is empty; later entries are not
        // tried.
        if (run) run();
        return true;
    }
    return false;
}

// ---- actions ----

void EditorPageModel::step(Micros d) {
    // Stepping pauses playback and keeps the target within the media: ten frames back from 100,000
    // microseconds lands on 0. The inner max keeps the upper bound from falling below the lower
    // one, which std::clamp does not allow.
    if (player_.playing()) player_.pause();
    player_.seek(std::clamp<Micros>(player_.position() + d, 0, std::max<Micros>(player_.duration(), 0)));
}

void EditorPageModel::shuttleBack() {
    if (player_.playing()) player_.pause();
    // Repeated presses give speeds 1, 2, 4 and 8, and then stay at 8.
    v_.shuttleSpeed = v_.shuttleSpeed == 0 ? 1 : std::min(2 * v_.shuttleSpeed, 8);
    // Reverse play is a series of seeks. Each 50 ms tick goes back 50 ms times the speed, so speed
    // 1 is about real time and speed 4 moves 200 ms per tick. The speed is read at each tick.
    shuttleTimer_ = tk::Scheduler::current().periodic(tk::Millis(50), [this] {
        const Micros t = player_.position() - fromMs(50) * v_.shuttleSpeed;
        if (t > 0) {
            player_.seek(t);
        } else {
            // On reaching the start the shuttle ends itself, otherwise the timer would keep
            // seeking to 0.
            player_.seek(0);
            stopShuttle();
        }
    });
    rebuild();
}

// Forward has no speed steps: it ends any reverse shuttle and plays normally.
void EditorPageModel::shuttlePlay() {
    stopShuttle();
    if (!player_.playing()) player_.play();
}

void EditorPageModel::stopShuttle() {
    // The timer and the speed are reset together, because a speed of 0 is how the other handlers
    // recognise that no shuttle is running.
    shuttleTimer_ = tk::ScopedTask();
    v_.shuttleSpeed = 0;
}

void EditorPageModel::jumpCut(int direction) {
    const auto p = project();
    if (!p) return;
    // The set sorts the stops and merges duplicates, such as a layer that starts exactly on a cut.
    // The timeline's start and end are always among them.
    std::set<std::int64_t> points{0, toMs(p->timeline().duration())};
    for (Micros c : p->timeline().cutPoints()) points.insert(toMs(c));
    for (const auto& l : p->layers()) {
        points.insert(l->start());
        if (l->end() < kDayMs) points.insert(l->end());
    }
    const std::int64_t at = playheadMs();
    std::optional<std::int64_t> target;
    if (direction < 0) {
        // A stop must be more than 1 ms away, so rounding to milliseconds cannot hold the playhead
        // on the cut it already sits on. From 5000, going back skips 4999 and accepts 4998.
        for (auto it = points.rbegin(); it != points.rend(); ++it)
            if (*it < at - 1) {
                target = *it;
                break;
            }
    } else {
        for (std::int64_t x : points)
            if (x > at + 1) {
                target = x;
                break;
            }
    }
    // With no stop left in that direction nothing happens, and playback is not paused either.
    if (!target) return;
    if (player_.playing()) player_.pause();
    player_.seek(fromMs(*target));
}

void EditorPageModel::markIn() {
    ctl_.setWorkAreaIn(playheadMs());
    Haptics::tap();
}

void EditorPageModel::markOut() {
    ctl_.setWorkAreaOut(playheadMs());
    Haptics::tap();
}

void EditorPageModel::clearInOut() {
    ctl_.clearWorkArea();
    Haptics::tap();
}

void EditorPageModel::toggleMarker() {
    const auto p = project();
    const double fps = p ? p->settings().frameRate() : 30;
    // Passes the length of one frame in whole milliseconds: 33 at 30 fps, 42 at 24 fps. A missing
    // project or a rate of zero or less falls back to 30, which also avoids dividing by zero.
    ctl_.toggleMarker(playheadMs(), std::llround(1000.0 / (fps > 0 ? fps : 30)));
    Haptics::tap();
}

void EditorPageModel::toggleLoop() {
    const auto p = project();
    if (!p) return;
    ctl_.setLoopWorkArea(!WorkAreaSettings::loopWorkArea(p->settings()));
    Haptics::tap();
}

// Deletes one kind of thing per call, taking the first that applies: transition, caption block,
// layers, then timeline segment. A remembered transition or caption that no longer resolves falls
// through to the next kind.
void EditorPageModel::deleteSelection(bool alt) {
    const auto s = ctl_.state();
    const auto p = project();
    if (!s || !p) return;
    if (v_.selectedTransition && hasTransition(*v_.selectedTransition)) {
        removeTransition(*v_.selectedTransition);
        return;
    }
    if (s->selectedCaption()) {
        if (auto block = ctl_.captionBlockAt(s->selectedCaption())) {
            Haptics::medium();
            ctl_.deleteCaptionBlock(*block);
            return;
        }
    }
    if (s->selectedLayer()) {
        Haptics::medium();
        // Locked layers are filtered out. The function returns after this branch even if all were
        // locked, so a selected segment is never deleted in their place.
        std::vector<std::string> ids;
        for (const auto& id : s->selection())
            if (auto l = p->layer(id); l && !l->locked()) ids.push_back(id);
        ctl_.removeLayers(ids);
        return;
    }
    // The index is checked against the timeline before use, since it is signed and comes from the
    // selection state.
    if (auto seg = s->selectedSegment(); seg && *seg >= 0 && std::size_t(*seg) < p->timeline().size()) {
        Haptics::medium();
        // A clip leaves a gap only when neither Alt nor the ripple setting is on. A gap is itself
        // always removed outright, as replacing it with another would change nothing.
        const bool ripple = readPref(container_, prefs::editorRipple);
        if (!p->timeline()[std::size_t(*seg)]->isGap() && !alt && !ripple)
            ctl_.removeSegmentLeavingGap(*seg);
        else
            ctl_.removeSegment(*seg);
    }
}

void EditorPageModel::cycleLayer(int direction) {
    const auto p = project();
    if (!p || p->layers().empty()) return;
    const auto& layers = p->layers();
    const auto sel = selection();
    long i = -1;
    if (!sel.empty())
        for (std::size_t k = 0; k < layers.size(); ++k)
            if (layers[k]->id() == sel.front()) {
                i = long(k);
                break;
            }
    const long n = long(layers.size());
    // With nothing selected, forward starts at the first layer and backward at the last. Adding n
    // is needed because % keeps the sign in C++: from index 0 of 4 going back, -1 becomes 3.
    const long target = i < 0 ? (direction < 0 ? n - 1 : 0) : (((i + direction) % n) + n) % n;
    selectLayer(layers[std::size_t(target)]->id());
}

void EditorPageModel::nudge(double dx, double dy) {
    const auto p = project();
    const auto sel = selection();
    if (!p || sel.empty()) return;
    // Converts pixels at this reference size into fractions of the frame. If the width is 1080, a
    // step of 10 becomes about 0.0093.
    const auto [w, h] = p->settings().pixelSize(1080);
    ctl_.nudge(sel, dx / double(w), dy / double(h));
}

void EditorPageModel::toggleSnap() {
    setPref(container_, prefs::editorSnap, !readPref(container_, prefs::editorSnap));
    Haptics::tap();
}

void EditorPageModel::toggleRipple() {
    setPref(container_, prefs::editorRipple, !readPref(container_, prefs::editorRipple));
    Haptics::tap();
}

void EditorPageModel::toggleRail() { setPref(container_, prefs::editorToolRail, !readPref(container_, prefs::editorToolRail)); }

QCoro::Task<> EditorPageModel::saveNow() {
    // Held by the coroutine itself, because the page may be gone by the time the save finishes.
    const auto alive = alive_;
    std::exception_ptr failed;
    try {
        auto saved = ctl_.saveNow();
        co_await saved;
    } catch (...) {
        // The error is kept rather than reported here, so the check that the page still exists
        // comes before the toast in both outcomes.
        failed = std::current_exception();
    }
    if (!*alive) co_return;
    // A failed explicit save must not pass for a saved project.
    if (failed) {
        const std::string why = AppLog::describe(failed);
        AppLog::write("save failed: " + why);
        toast(L10n::of().edSaveFailed(QString::fromStdString(why)), "error_outline");
        co_return;
    }
    toast(st("ks.saved"), "check_circle");
}

// ---- commands, stylus, loop ----

void EditorPageModel::splitCommand() {
    Haptics::medium();
    const Micros t = player_.position();
    const std::int64_t ms = toMs(t);
    const auto s = ctl_.state();
    const auto p = project();
    // The selected layer is split only if the playhead lies strictly inside it. For a layer from
    // 1000 to 3000 ms, a playhead at 1000 goes to the timeline split below instead.
    if (s && p && s->selectedLayer())
        if (auto l = p->layer(*s->selectedLayer()); l && l->start() < ms && ms < l->end()) {
            ctl_.splitLayerAt(l->id(), ms);
            return;
        }
    ctl_.splitAt(t);
}

// Replaces the whole command set with one built from the current state. Undo and redo stay empty
// when there is nothing to undo or redo, which is what actionHandlers tests, so this must run
// again after such changes.
void EditorPageModel::registerCommands() {
    const auto s = ctl_.state();
    EditorCommands c;
    if (s && s->canUndo()) c.undo = [this] { ctl_.undo(); };
    if (s && s->canRedo()) c.redo = [this] { ctl_.redo(); };
    c.playPause = [this] { player_.toggle(); };
    c.split = [this] { splitCommand(); };
    if (s && s->selectedSegment()) {
        // The index is captured by value, so the command keeps toggling this segment until the
        // commands are registered again.
        const std::int64_t seg = *s->selectedSegment();
        c.toggleSegment = [this, seg] { ctl_.toggleSegment(seg); };
    }
    if (host_.openExportSheet) c.exportProject = host_.openExportSheet;
    c.stepBack = [this] { step(-kFrame); };
    c.stepForward = [this] { step(kFrame); };
    AppCommands::instance().set(std::move(c));
}

void EditorPageModel::onPencil(PencilAction action) {
    if (!*alive_) return;
    // While drawing, every action except none switches between pen and brush, whatever the gesture
    // is otherwise set to do.
    if (action != PencilAction::none && DrawingTools::isDrawing()) {
        DrawingTools::togglePenBrush();
        Haptics::tap();
        return;
    }
    const auto s = ctl_.state();
    const auto p = project();
    if (!s || !p) return;
    switch (action) {
        case PencilAction::split: {
            Haptics::medium();
            const auto hover = PencilService::instance().hoverTime;
            // The time under a hovering stylus takes precedence over the playhead, so a split can
            // be made without moving the playhead first.
            const Micros t = hover ? Micros(hover->count()) : player_.position();
            const std::int64_t ms = toMs(t);
            if (s->selectedLayer())
                if (auto l = p->layer(*s->selectedLayer()); l && l->start() <= ms && ms < l->end()) {
                    ctl_.splitLayerAt(l->id(), ms);
                    return;
                }
            ctl_.splitAt(t);
            return;
        }
        case PencilAction::previousTool:
            Haptics::tap();
            setOpenTool(v_.previousTool);
            return;
        case PencilAction::playPause: player_.toggle(); return;
        case PencilAction::undo:
            if (s->canUndo()) ctl_.undo();
            return;
        default: return;
    }
}

// Compares the player's position and playing state with those of the previous call, then either
// loops the work area or stops at its out point. Crossings are found from that memory, so each
// path has to update it.
void EditorPageModel::watchOutPoint() {
    const bool playing = player_.playing();
    if (onPlaying) onPlaying(playing);
    const std::int64_t pos = toMs(player_.position());
    const auto p = project();
    auto remember = [this](std::int64_t at) {
        v_.watchLastMs = at;
        v_.watchWasPlaying = player_.playing();
    };
    if (!p || ProjectWorkArea::compositionMs(*p) <= 0) {
        remember(pos);
        return;
    }
    const auto [in, out] = ProjectWorkArea::workArea(*p);
    const std::int64_t dur = toMs(player_.duration());
    // The out point may lie past the end of the media, and playback can never reach it there, so
    // the loop turns at whichever comes first.
    const std::int64_t end = std::min(out, dur);
    const std::int64_t last = v_.watchLastMs;
    const bool was = v_.watchWasPlaying;
    // Areas shorter than 100 ms are not looped; they go on to the stop at the out point below.
    if (WorkAreaSettings::loopWorkArea(p->settings()) && end - in >= 100) {
        // Three cases lead back to the in point. With in at 2000 and end at 5000: playback crosses
        // 4970; playback has just stopped at 4920 or later, as when the media runs out; or
        // playback starts before 2000 or from 4970 on.
        const bool jump = (playing && pos >= end - 30 && last < end - 30) || (!playing && was && pos >= end - 80) ||
                          (playing && !was && (pos < in || pos >= end - 30));
        if (jump) {
            // The memory holds the in point first: the seek's own notification must not jump again.
            v_.watchLastMs = in;
            v_.watchWasPlaying = true;
            player_.seek(fromMs(in));
            if (!player_.playing()) player_.play();
            remember(in);
            return;
        }
        remember(pos);
        return;
    }
    // Stops only on a crossing: with out at 5000, going from 4980 to 5010 pauses and returns to
    // 5000. Playback started at or beyond the out point runs on.
    if (out < dur && playing && pos >= out && last < out) {
        // Set before pausing and seeking, so a notification raised by either does not count as
        // another crossing.
        v_.watchLastMs = out;
        player_.pause();
        player_.seek(fromMs(out));
    }
    remember(pos);
}

}  // namespace tessaro
