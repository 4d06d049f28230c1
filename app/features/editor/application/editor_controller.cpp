/*
 * Holds the open project as a shared snapshot that edits replace, which makes undo and redo stacks
 * of earlier snapshots. Edits pass through commit, which settles the undo step, publishes the new
 * state and schedules a delayed save whose outcome returns through noteSaveResult. Versions
 * written elsewhere arrive in adoptStored, which recognises the controller's own writes by
 * pointer. A gesture calls checkpoint first and then commits without history, so that it makes one
 * step at most. Store callbacks hold a weak alive_ and test it before they touch the controller.
 */
#include "features/editor/application/editor_controller.h"

#include "features/engine/data/engine_providers.h"
#include "core/app_log.h"
#include "features/projects/data/project_repository_provider.h"
#include "core/prefs/prefs_controller.h"

#include <algorithm>
#include <exception>

namespace tessaro {

const tk::NotifierProviderFamily<EditorController, std::string> editorProvider{
    [](tk::Ref& ref, const std::string& id) {
        auto c = std::make_shared<EditorController>(id, ref.read(editorStoreProvider));
        c->setServices({.repository = ref.read(projectRepositoryProvider),
                        .engine = ref.read(mediaEngineProvider),
                        .loudness = ref.read(loudnessCacheProvider)});
        // The callbacks hold a raw pointer, so they do not keep the controller alive by
        // themselves.
        ref.onDispose([raw = c.get()] { raw->dispose(); });
        // The user's undo depth and autosave, now and whenever they change.
        auto applyPrefs = [raw = c.get()](const PrefMap& values) {
            // The depth is at least 1, so the preference cannot turn undo off. A negative autosave
            // value below becomes 0, which means off.
            raw->setHistoryLimit(std::size_t(std::clamp<std::int64_t>(PrefRead::get(values, prefs::generalUndo), 1,
                                                                       std::int64_t(EditorState::kMaxHistory))));
            raw->setAutosaveSeconds(std::max<std::int64_t>(0, PrefRead::get(values, prefs::generalAutosave)));
        };
        applyPrefs(ref.read(prefsProvider));
        ref.listen(prefsProvider, [applyPrefs](const PrefMap&, const PrefMap& next) { applyPrefs(next); });
        return c;
    }};

namespace {

// Every controller of the process, for the last saves at quit (UI thread only).
std::vector<EditorController*>& liveControllers() {
    static std::vector<EditorController*> live;
    return live;
}

}  // namespace

EditorController::EditorController(std::string projectId, EditorStorePtr store)
    : tk::Notifier<EditorStatePtr>(nullptr), id_(std::move(projectId)), store_(std::move(store)) {
    load();
    // The controller lives for the whole run: changes written elsewhere must reach it, or
    // its next save would put its stale copy back over them.
    if (store_) storedWatch_ = store_->watchStored(id_, [this](const ProjectPtr& p) { adoptStored(p); });
    liveControllers().push_back(this);
}

EditorController::~EditorController() {
    *alive_ = false;
    // Leaving the list here keeps flushAllPendingSaves from calling a controller that no longer
    // exists.
    auto& live = liveControllers();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

void EditorController::load() {
    if (!store_) return;
    // A project already in memory is taken at once, so the state is set before the constructor
    // ends. Otherwise the state stays null until the store answers, which is why the other methods
    // test for it.
    if (auto list = store_->loadedProjects()) {
        for (const auto& p : *list) {
            if (p && p->id() == id_) {
                setS(EditorState::initial(p));
                return;
            }
        }
    }
    tk::Future<ProjectPtr> f = store_->get(id_);
    std::weak_ptr<bool> alive = alive_;
    f.onComplete([this, alive, f] {
        // alive must be tested first, because the other two conditions read members. A late answer
        // never replaces a state that is already set.
        if (alive.expired() || disposed_ || state()) return;
        ProjectPtr p;
        try {
            p = f.result();
        } catch (...) {
            // An unreadable project leaves the editor empty; the error goes to the log.
            AppLog::reportUncaught(std::current_exception());
            return;
        }
        if (p) setS(EditorState::initial(std::move(p)));
    });
}

ProjectPtr EditorController::project() const { return state() ? state()->project() : nullptr; }

// ---------------------------------------------------------------- history

namespace {

template <typename T>
bool sameNodes(const std::vector<std::shared_ptr<const T>>& a, const std::vector<std::shared_ptr<const T>>& b,
               const std::function<bool(const T&, const T&)>& eq) {
    if (&a == &b) return true;
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Unchanged nodes are shared between snapshots, so the pointer test settles them without
        // calling eq, and it also covers two nulls. One null against a node counts as a
        // difference.
        if (a[i] == b[i]) continue;
        if (!a[i] || !b[i] || !eq(*a[i], *b[i])) return false;
    }
    return true;
}

}  // namespace

// Decides whether a gesture really changed something. The update time is not compared, so a copy
// that differs only there counts as the same. Pointer and address tests come before comparisons by
// value, which keeps the JSON comparison to nodes that were replaced.
bool sameProjectContent(const Project& a, const Project& b) {
    if (&a == &b) return true;
    if (a.name() != b.name() || a.stage() != b.stage() || a.thumbnailPath() != b.thumbnailPath()) return false;
    const std::function<bool(const Segment&, const Segment&)> segEq = [](const Segment& x, const Segment& y) {
        return x.toJson() == y.toJson();
    };
    if (!a.timeline().isSameAs(b.timeline()) && !sameNodes(a.timeline().segments(), b.timeline().segments(), segEq))
        return false;
    const std::function<bool(const Layer&, const Layer&)> layerEq = [](const Layer& x, const Layer& y) {
        return x.toJson() == y.toJson();
    };
    if (!sameNodes(a.layers(), b.layers(), layerEq)) return false;
    const std::function<bool(const MediaSource&, const MediaSource&)> srcEq = [](const MediaSource& x,
                                                                                const MediaSource& y) { return x == y; };
    if (!sameNodes(a.sources(), b.sources(), srcEq)) return false;
    const std::function<bool(const TrackSpec&, const TrackSpec&)> trkEq = [](const TrackSpec& x, const TrackSpec& y) {
        return x == y;
    };
    if (!sameNodes(a.tracks(), b.tracks(), trkEq)) return false;
    if (!a.captions().isSameAs(b.captions()) && !(a.captions() == b.captions())) return false;
    if (&a.settings() != &b.settings() && !(a.settings() == b.settings())) return false;
    if (&a.extra() != &b.extra() && a.extra() != b.extra()) return false;
    if (&a.brand() != &b.brand() && a.brand() != b.brand()) return false;
    if (&a.subjectTracks() != &b.subjectTracks() && a.subjectTracks() != b.subjectTracks()) return false;
    return true;
}

// With history the project before this commit becomes a step at once. Without it, a pending
// checkpoint is pushed by the first commit that changes content and is then used up, so a drag of
// 50 commits gives one step.
void EditorController::commit(const ProjectPtr& project, CommitOptions o) {
    const auto& s = state();
    if (!s || !project) return;
    EditorState::Patch p{.project = project};
    ProjectStack undo = s->undoStack();
    bool pushed = false;
    if (o.history) {
        // A commit with its own step ends any gesture that changed nothing: its pending
        // checkpoint would only add a second copy of this same snapshot below it.
        checkpointAt_.reset();
        undo = EditorState::pushed(undo, s->project(), historyLimit_);
        pushed = true;
    } else if (checkpointAt_ && !sameProjectContent(*s->project(), *project)) {
        // A gesture's checkpoint becomes an undo step only once the gesture changes something.
        undo = EditorState::pushed(undo, checkpointAt_, historyLimit_);
        pushed = true;
        checkpointAt_.reset();
    }
    // Redo is emptied only together with a new step; a commit that pushes nothing leaves both
    // stacks as they are.
    if (pushed) {
        p.undo = undo;
        p.redo = EditorState::emptyStack();
    }
    const auto& cap = s->selectedCaption();
    // A caption index must stay inside the new list: index 4 is cleared when 4 captions remain.
    // Selecting a segment clears it as well.
    if (o.select || (cap && *cap >= std::int64_t(project->captions().size()))) p.clearCaption = true;
    if (o.select) p.selectedSegment = o.select;
    p.clearSelection = o.clearSelection;
    setS(s->copyWith(p));
    scheduleSave();
}

void EditorController::commitCaptions(const CaptionWords& words, CaptionOptions o) {
    if (!state()) return;
    // Read before the commit, which clears the caption selection when its index no longer fits.
    const std::optional<std::int64_t> before = state()->selectedCaption();
    commit(state()->project()->copyWith({.captions = words}), {.history = o.history});
    const auto& s = state();
    const std::optional<std::int64_t> wanted = o.select ? o.select : before;
    // An index outside the new words clears the selection and is not moved to the nearest word:
    // with 7 words, 7 is already outside. The state is set again only when the selection differs.
    if (!wanted || *wanted < 0 || *wanted >= std::int64_t(words.size())) {
        if (s->selectedCaption()) setS(s->copyWith({.clearCaption = true}));
    } else if (s->selectedCaption() != wanted) {
        setS(s->copyWith({.selectedCaption = wanted}));
    }
}

// Call it once before the first commit of a gesture; a second call replaces the pending snapshot
// with the current project.
void EditorController::checkpoint() {
    const auto& s = state();
    if (!s) return;
    // Recorded by the first commit that changes the project (see commit), so
    // a gesture that ends where it began leaves no empty step and keeps redo.
    checkpointAt_ = s->project();
}

void EditorController::batch(const std::function<void()>& fn) {
    const EditorStatePtr s0 = state();
    fn();
    const EditorStatePtr s1 = state();
    if (!s0 || !s1 || s1->project() == s0->project()) return;
    // The steps fn pushed are replaced by a single one built on the stack from before it. With
    // undo [A] and project B, commits of C, D and E leave undo [A, B] and project E, so one undo
    // returns to B.
    setS(s1->copyWith({.undo = EditorState::pushed(s0->undoStack(), s0->project(), historyLimit_),
                       .redo = EditorState::emptyStack()}));
}

void EditorController::undo() {
    const auto& s = state();
    if (!s || !s->canUndo()) return;
    // A checkpoint left pending would let the next commit push a snapshot from before this undo.
    checkpointAt_.reset();
    auto rest = std::make_shared<std::vector<ProjectPtr>>(s->undo().begin(), s->undo().end() - 1);
    ProjectPtr back = s->undo().back();
    // With undo [A, B] and project C, B becomes current, A stays in undo and C goes onto redo. The
    // selected segment is dropped, as its index may name another segment or none in the older
    // project.
    setS(s->copyWith({.project = back,
                      .undo = ProjectStack(std::move(rest)),
                      .redo = EditorState::pushed(s->redoStack(), s->project(), historyLimit_),
                      .clearSelection = true}));
    scheduleSave();
}

void EditorController::redo() {
    const auto& s = state();
    if (!s || !s->canRedo()) return;
    checkpointAt_.reset();
    // The mirror of undo: the project being left goes onto the undo stack, and the remaining redo
    // steps are kept so that redo can be repeated.
    auto rest = std::make_shared<std::vector<ProjectPtr>>(s->redo().begin(), s->redo().end() - 1);
    ProjectPtr next = s->redo().back();
    setS(s->copyWith({.project = next,
                      .undo = EditorState::pushed(s->undoStack(), s->project(), historyLimit_),
                      .redo = ProjectStack(std::move(rest)),
                      .clearSelection = true}));
    scheduleSave();
}

void EditorController::updateProject(const std::function<ProjectPtr(const ProjectPtr&)>& fn) {
    if (!state()) return;
    // If fn returns null, commit ignores it and nothing changes.
    commit(fn(state()->project()));
}

void EditorController::rememberOwnSave(const ProjectPtr& p) {
    // Holding a share keeps the snapshot's address from being reused, so a pointer match in
    // adoptStored really means the same save.
    ownSaves_.push_back(p);
    // Saves land in order within a few turns; a short memory is enough.
    if (ownSaves_.size() > 16) ownSaves_.erase(ownSaves_.begin());
}

void EditorController::adoptStored(const ProjectPtr& stored) {
    const auto& s = state();
    if (disposed_ || !s || !stored || stored == s->project() || stored->id() != id_) return;
    // A save of ours can be reported after the user has edited further; adopting it would put that
    // older version back on screen.
    if (std::find(ownSaves_.begin(), ownSaves_.end(), stored) != ownSaves_.end()) return;
    // Only a strictly newer version is taken, so on equal times the project in the editor stays.
    if (stored->updatedAt().microsecondsSinceEpoch() <= s->project()->updatedAt().microsecondsSinceEpoch()) return;
    // Taken as it is: no step, and nothing of a gesture in progress is recorded under it.
    checkpointAt_.reset();
    EditorState::Patch p{.project = stored};
    const auto& cap = s->selectedCaption();
    if (cap && *cap >= std::int64_t(stored->captions().size())) p.clearCaption = true;
    // No save is scheduled here, because the version came from the store.
    setS(s->copyWith(p));
}

// ---------------------------------------------------------------- autosave

void EditorController::noteSaveResult(const ProjectPtr& saved, const tk::Future<bool>& f) {
    // Kept so that flushPendingSave can wait for a write that is still running.
    lastSave_ = f;
    std::weak_ptr<bool> alive = alive_;
    f.onComplete([this, alive, saved, f] {
        if (alive.expired() || !state()) return;
        try {
            // The value is not used; the call is there to rethrow a failed save into the handlers
            // below.
            f.result();
            // Only a save of what is on screen now clears an earlier failure.
            if (state()->saveError() && state()->project() == saved) setS(state()->copyWith({.clearSaveError = true}));
        } catch (const std::exception& e) {
            AppLog::write("project save failed: " + std::string(e.what()));
            setS(state()->copyWith({.saveError = std::string(e.what())}));
        } catch (...) {
            setS(state()->copyWith({.saveError = std::string("unknown error")}));
        }
    });
}

void EditorController::setAutosaveSeconds(std::int64_t seconds) {
    if (seconds == autosaveSeconds_) return;
    autosaveSeconds_ = seconds;
    // Only 0 acts on running timers. Any other value is first used by the next scheduleSave, and
    // turning autosave on does not itself schedule a save.
    if (seconds == 0) {
        saveTimer_.cancel();
        syncTimer_.cancel();
    }
}

void EditorController::scheduleSave() {
    if (disposed_ || !store_) return;
    // Autosave off: the edits wait for saveNow or for the editor to close.
    if (autosaveSeconds_ == 0) return;
    auto& sched = tk::Scheduler::current();
    const auto now = sched.now();
    // Marks the first edit not yet handed to the store; later edits leave it alone, so the wait is
    // measured from the oldest one.
    if (!unsavedSince_) unsavedSince_ = now;
    // Edits that keep coming never push the save further out than the longest lag allowed.
    const tk::Millis longest = autosaveSeconds_ > 0 ? tk::Millis(autosaveSeconds_ * 1000) : kMaxSaveLag;
    const tk::Millis waited = now - *unsavedSince_;
    // With autosave at 5 s and 4.8 s gone since the first unsaved edit, the delay is at most 200
    // ms, and once the limit has passed it is 0. A setting below 0 uses kMaxSaveLag as the limit.
    const tk::Millis delay = std::clamp(longest - waited, tk::Millis(0), kSaveDelay);
    saveTimer_ = sched.timer(delay, [this] {
        // Reset before the write, so that an edit made while it runs starts a new waiting period.
        unsavedSince_.reset();
        if (!state()) return;
        // The project is read when the timer fires, so the edits made up to then go out in one
        // write.
        ProjectPtr p = state()->project();
        tk::Future<bool> f;
        try {
            // Noted before the write, so the watcher already knows the snapshot if the store
            // reports it during the call.
            rememberOwnSave(p);
            f = store_->upsert(p);
        } catch (const std::exception& e) {
            // A store that fails before it starts: the project stays unsaved.
            setS(state()->copyWith({.saveError = std::string(e.what())}));
            return;
        }
        noteSaveResult(p, f);
    });
    // Syncing has its own delay and does not wait for the save's result; a project at another
    // stage than ready is skipped when the timer fires.
    syncTimer_ = sched.timer(kSyncDelay, [this] {
        if (!state()) return;
        ProjectPtr p = state()->project();
        if (p->stage() == ProjectStage::ready) store_->syncProject(p);
    });
}

// Writes at once, whatever the autosave setting. The future gives false when there is no project
// or store, true after a successful write, and the store's error after a failed one.
tk::Future<bool> EditorController::saveNow() {
    // The pending timer would otherwise write the same project a second time.
    saveTimer_.cancel();
    unsavedSince_.reset();
    tk::Completer<bool> done;
    if (!state() || !store_) {
        done.complete(false);
        return done.future();
    }
    ProjectPtr p = state()->project();
    rememberOwnSave(p);
    tk::Future<bool> f = store_->upsert(p);
    noteSaveResult(p, f);
    std::weak_ptr<bool> alive = alive_;
    f.onComplete([this, alive, p, f, done]() mutable {
        try {
            f.result();
        } catch (...) {
            done.completeError(std::current_exception());
            return;
        }
        // Only the sync needs a living controller. The future is completed either way, so a caller
        // is not left waiting when the controller has gone.
        if (!alive.expired() && store_ && p->stage() == ProjectStage::ready) store_->syncProject(p);
        done.complete(true);
    });
    return done.future();
}

// A waiting save is started now, and a write already running is returned as it is. With neither,
// the caller gets a completed future and can wait on the result in the same way.
tk::Future<bool> EditorController::flushPendingSave() {
    if (!disposed_ && saveTimer_.isActive()) return saveNow();
    if (lastSave_.isValid() && !lastSave_.isCompleted()) return lastSave_;
    tk::Completer<bool> done;
    done.complete(true);
    return done.future();
}

// Starts the saves without waiting for them. Each future can fail separately, so the caller has to
// handle errors one by one.
std::vector<tk::Future<bool>> EditorController::flushAllPendingSaves() {
    std::vector<tk::Future<bool>> out;
    // A copy: a save may complete (and a controller go) while the list is walked.
    const std::vector<EditorController*> live = liveControllers();
    for (EditorController* c : live) out.push_back(c->flushPendingSave());
    return out;
}

void EditorController::dispose() {
    if (disposed_) return;
    // Set before the last write, so that scheduleSave and adoptStored do nothing from here on.
    disposed_ = true;
    saveTimer_.cancel();
    syncTimer_.cancel();
    // The final write happens even with autosave off, and its result is not awaited here.
    if (state() && store_) store_->save(state()->project());
}

// ---------------------------------------------------------------- selection

void EditorController::select(std::optional<std::int64_t> segment) {
    const auto& s = state();
    if (!s) return;
    if (!segment) {
        setS(s->copyWith({.clearSelection = true}));
        return;
    }
    setS(s->copyWith({.selectedSegment = segment, .clearCaption = true}));
}

void EditorController::selectLayer(std::optional<std::string> id, bool additive) {
    const auto& s = state();
    if (!s) return;
    if (!id) {
        setS(s->copyWith({.clearLayer = true}));
        return;
    }
    std::vector<std::string> mates;
    if (LayerPtr l = s->project()->layer(*id)) {
        auto g = l->extra().find("group");
        // A "group" value that is not a string counts as no group, so such a layer is selected
        // alone.
        if (g != l->extra().end() && g->is_string()) {
            const std::string gid = g->get<std::string>();
            for (const auto& other : s->project()->layers()) {
                if (other->id() == *id) continue;
                auto og = other->extra().find("group");
                if (og != other->extra().end() && og->is_string() && og->get<std::string>() == gid)
                    mates.push_back(other->id());
            }
        }
    }
    auto addUnique = [](std::vector<std::string>& v, const std::string& x) {
        if (std::find(v.begin(), v.end(), x) == v.end()) v.push_back(x);
    };
    // A plain selection replaces the earlier one: the layer becomes the main one and its group
    // mates go into multi.
    if (!additive || !s->selectedLayer()) {
        std::vector<std::string> multi;
        for (const auto& m : mates) addUnique(multi, m);
        setS(s->copyWith({.selectedLayer = *id, .multi = multi, .clearSelection = true, .clearCaption = true}));
        return;
    }
    const std::vector<std::string> sel = s->selection();
    const bool inSel = std::find(sel.begin(), sel.end(), *id) != sel.end();
    // Adding a new layer makes it the main one and moves the earlier selection and its mates into
    // multi. Adding the main layer again takes the same path, so it stays selected.
    if (!inSel || *s->selectedLayer() == *id) {
        std::vector<std::string> multi;
        for (const auto& x : sel) {
            if (x != *id) addUnique(multi, x);
        }
        for (const auto& m : mates) {
            if (m != *id) addUnique(multi, m);
        }
        setS(s->copyWith({.selectedLayer = *id, .multi = multi, .clearSelection = true}));
        return;
    }
    // A layer selected beside the main one is toggled off together with its mates. With main A,
    // multi B and C, and B and C grouped, adding B leaves only A.
    std::vector<std::string> multi;
    for (const auto& x : s->multi()) {
        if (x == *id || std::find(mates.begin(), mates.end(), x) != mates.end()) continue;
        multi.push_back(x);
    }
    setS(s->copyWith({.multi = multi}));
}

void EditorController::selectLayers(const std::vector<std::string>& ids) {
    const auto& s = state();
    if (!s) return;
    if (ids.empty()) {
        setS(s->copyWith({.clearLayer = true}));
        return;
    }
    std::vector<std::string> multi;
    for (std::size_t i = 1; i < ids.size(); ++i) {
        // The first id is the main layer and repeats are dropped: a, b, a, c gives main a with
        // multi b and c.
        if (ids[i] == ids[0] || std::find(multi.begin(), multi.end(), ids[i]) != multi.end()) continue;
        multi.push_back(ids[i]);
    }
    setS(s->copyWith({.selectedLayer = ids[0], .multi = multi, .clearSelection = true, .clearCaption = true}));
}

void EditorController::selectAllLayers() {
    const auto& s = state();
    if (!s) return;
    std::vector<std::string> ids;
    for (const auto& l : s->project()->layers()) {
        // Only text and image layers that are not locked are taken. If there are none, the empty
        // list makes selectLayers clear the layer selection.
        if ((l->asText() || l->asImage()) && !l->locked()) ids.push_back(l->id());
    }
    selectLayers(ids);
}

void EditorController::selectCaption(std::optional<std::int64_t> index) {
    const auto& s = state();
    if (!s) return;
    if (!index) {
        if (s->selectedCaption()) setS(s->copyWith({.clearCaption = true}));
        return;
    }
    // An index outside the captions is ignored and the current selection stays, unlike an absent
    // index, which clears the caption.
    if (*index < 0 || *index >= std::int64_t(s->project()->captions().size())) return;
    // A caption is selected on its own, so the segment and the layers are cleared in the same
    // state change.
    setS(s->copyWith({.selectedCaption = index, .clearSelection = true, .clearLayer = true}));
}

}  // namespace tessaro
